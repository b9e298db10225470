// The query window on screen (offscreen) over records put into the store by
// hand: the window and its buttons, the frame's commands and forwarding,
// keys and the mouse wheel, the filter boxes, and each page's query, rows,
// totals and messages.
#include <tinyxml.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>
#include <memory>

#include "CTComReportControl.h"
#include "CTComVirtualRecord.h"
#include "CoreMessages.h"
#include "GridSortTestSupport.h"
#include "MainFrame.h"
#include "PriceCases.h"
#include "QueryContractDlgItem.h"
#include "QueryDealDlgItem.h"
#include "QueryErrorOrderDlgItem.h"
#include "QueryFundDlgItem.h"
#include "QueryIds.h"
#include "QueryInfoDlg.h"
#include "QueryOrderDlgItem.h"
#include "QueryPositionDlgItem.h"
#include "QueryTestSupport.h"
#include "StoreTestAccess.h"

using namespace querytest;

namespace {

// A click on the header of a data column (1 = the first), as the trader
// clicks it.
void ClickHeader(CCTComGridCtrl& grid, size_t dataColumn) {
  QHeaderView* header = grid.GetReportCtrl()->horizontalHeader();
  int display = -1;
  for (const Grid_Item_tag& item : grid.GetLayout().vecItems)
    if (item.nDataCol == static_cast<int>(dataColumn)) display = item.nIndex;
  const int logical = header->logicalIndex(display);
  grid.GetReportCtrl()->scrollTo(grid.GetReportCtrl()->model()->index(0, logical));
  const QPoint p(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, p);
}

template <class T>
T* Child(QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

class QueryInfoDlgTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    UseQueryLayouts(Path(""));
    InstallWindowHandler(hub.Handle(), &hub);
    records = std::make_unique<StoreRecords>();
  }
  void TearDown() override {
    dlg.reset();
    UninstallWindowHandler();
    records.reset();
    ShellTest::TearDown();
  }

  CQueryInfoDlg& MakeDlg() {
    dlg = std::make_unique<CQueryInfoDlg>(StoreRecords::Store());
    return *dlg;
  }
  // Shown on a page and active, so that focus moves as on a desktop.
  void ShowActive(int tab) {
    dlg->ShowPage(tab);
    QApplication::setActiveWindow(dlg.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    Settle();
  }
  static void SetText(QComboBox* combo, const QString& text) {
    combo->setFocus(Qt::OtherFocusReason);
    combo->lineEdit()->selectAll();
    combo->lineEdit()->del();
    QTest::keyClicks(combo->lineEdit(), text);
  }
  // Moves the selection by keys to the item of that text.
  static void Choose(QComboBox* combo, const QString& text) {
    const int target = combo->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    combo->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < 50 && combo->currentIndex() != target; ++i)
      QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(combo->currentIndex(), target);
  }
  void Click(int id) { QTest::mouseClick(Child<QPushButton>(dlg.get(), id), Qt::LeftButton); }
  static void Wheel(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
  }

  // A picture of the window as it shows, beside the test program (in the build tree).
  void SavePicture(const char* name) {
    Settle();
    EXPECT_TRUE(dlg->grab().save(QCoreApplication::applicationDirPath() + "/" + name)) << name;
  }

  Hub hub;
  std::unique_ptr<StoreRecords> records;
  std::unique_ptr<CQueryInfoDlg> dlg;
};

// The report's column of a caption, and the shown text of a row there.
int CaptionColumn(CCTComGridCtrl& grid, const char* caption) {
  const std::vector<Grid_Item_tag>& items = grid.GetLayout().vecItems;
  for (size_t k = 0; k < items.size(); ++k)
    if (items[k].strCaption == ToGbk(QString::fromUtf8(caption))) return static_cast<int>(k);
  ADD_FAILURE() << caption;
  return 0;
}
QString ShownAt(CCTComGridCtrl& grid, int row, const char* caption) {
  CCTComVirtualRecord* model = grid.GetRecord();
  return model->data(model->index(row, CaptionColumn(grid, caption))).toString();
}

TEST_F(QueryInfoDlgTest, BuiltHiddenWithSixPagesOnTabZero) {
  CQueryInfoDlg& d = MakeDlg();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("查询"));
  EXPECT_FALSE(d.isModal());
  EXPECT_TRUE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
  QTabWidget* tab = Child<QTabWidget>(&d, IDC_QUERY_TAB);
  ASSERT_EQ(tab, d.TabCtrl());
  const char* captions[] = {"查委托", "查成交", "查持仓", "查客户资金", "查合约", "查询错误委托"};
  const int dialogs[] = {111, 112, 113, 114, 115, 116};
  ASSERT_EQ(tab->count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tab->tabText(i), QString::fromUtf8(captions[i]));
    EXPECT_EQ(tab->widget(i), d.Page(i));
    EXPECT_EQ(tab->widget(i)->objectName(), QString::number(dialogs[i]));
  }
  EXPECT_EQ(tab->currentIndex(), 0);
  const struct {
    int id;
    const char* text;
  } buttons[] = {{IDC_QUERY_BUTTON, "查询"}, {IDC_QUERY_RESET, "复位"}, {IDC_QUERY_EXIT, "退出"}};
  for (const auto& b : buttons) {
    QPushButton* button = Child<QPushButton>(&d, b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
    EXPECT_FALSE(button->autoDefault());
  }
  // Grids by name and id from the layout files; a repaint period on every one.
  const struct {
    const char* name;
    int id;
  } grids[] = {{"querypanelorder", 1101}, {"querypaneldeal", 1108}, {"positionpanel", 1109},
               {"fundgrid", 1110},        {"contractgrid", 1111},   {"querypanelerrorder", 1112}};
  for (int i = 0; i < 6; ++i) {
    CCTComGridCtrl& grid = d.Page(i)->Grid();
    EXPECT_TRUE(grid.IsCreated()) << grids[i].name;
    EXPECT_EQ(grid.GetGridName(), grids[i].name);
    EXPECT_EQ(grid.GetReportCtrl()->objectName(), QString::number(grids[i].id));
    EXPECT_EQ(grid.GetReportCtrl()->parentWidget(), d.Page(i));
    EXPECT_EQ(grid.GetRefreshPeriod(), i == 0 ? 1000 : 0);
    EXPECT_GT(grid.GetReportCtrl()->GetTimerPeriod(), 0);
    EXPECT_EQ(grid.GetReportCtrl()->GetGridLineColor(), 0xBAC0BFu);
  }
  EXPECT_TRUE(boxes.empty());
  // Bold titles and boxes.
  for (int id : {IDC_QORDER_TITLE, IDC_QORDER_ACCOUNT, IDC_QDEAL_TITLE, IDC_QFUND_ACCOUNT, IDC_QERR_STATIC,
                 IDC_QERR_TITLE, IDC_QERR_ACCOUNT, IDC_QCONTRACT_TITLE, IDC_QCONTRACT_EXCHANGE}) {
    QWidget* w = Child<QWidget>(&d, id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w->font().weight(), QFont::Bold) << id;
    EXPECT_EQ(w->font().pixelSize(), 15) << id;
  }
}

TEST_F(QueryInfoDlgTest, ControlsFollowTheWindowSize) {
  CQueryInfoDlg& d = MakeDlg();
  d.resize(900, 600);
  ShowActive(0);
  QTabWidget* tab = d.TabCtrl();
  QPushButton* exit = Child<QPushButton>(&d, IDC_QUERY_EXIT);
  const QPoint tabFromCorner = QPoint(d.width(), d.height()) - tab->geometry().bottomRight();
  const QPoint exitFromCorner = QPoint(d.width(), d.height()) - exit->geometry().topLeft();
  d.resize(1100, 700);
  Settle();
  EXPECT_EQ(tab->geometry().topLeft(), QPoint(7, 7));
  EXPECT_EQ(QPoint(d.width(), d.height()) - tab->geometry().bottomRight(), tabFromCorner);
  EXPECT_EQ(QPoint(d.width(), d.height()) - exit->geometry().topLeft(), exitFromCorner);
  // Grids from their rows to the bottom, full width.
  const int tops[] = {120, 120, 100, 70, 60, 88};
  for (int i = 0; i < 6; ++i) {
    tab->setCurrentIndex(i);
    Settle();
    CQueryPageBase* page = d.Page(i);
    const QRect grid = page->Grid().GetReportCtrl()->geometry();
    EXPECT_EQ(grid.top(), tops[i]) << i;
    EXPECT_EQ(grid.width(), page->width()) << i;
    EXPECT_EQ(grid.height(), i == 5 ? page->height() - 115 : page->height() - tops[i]) << i;
  }
  // A small window leaves the rejected-order grid no room, never a negative height.
  d.resize(200, 120);
  Settle();
  CQueryPageBase* rejected = d.Page(5);
  EXPECT_LT(rejected->height(), 115);
  EXPECT_EQ(rejected->Grid().GetReportCtrl()->height(), 0);
}

class FrameQueryTest : public QueryInfoDlgTest {
 protected:
  void TearDown() override {
    UninstallWindowHandler();
    frame.reset();
    QueryInfoDlgTest::TearDown();
  }
  CMainFrame& MakeFrame() {
    frame = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    return *frame;
  }
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameQueryTest, CommandsShowTheirPagesAndRecordsReachThem) {
  CMainFrame& f = MakeFrame();
  EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
  CQueryInfoDlg* d = f.m_pQueryInfoDlg;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->parentWidget(), &f);
  EXPECT_FALSE(d->isVisible());
  const struct {
    int command;
    int tab;
  } commands[] = {{32788, 0}, {32787, 1}, {32789, 2}, {32790, 3}, {32793, 4}, {32792, 5}, {32788, 0}};
  for (const auto& c : commands) {
    f.OnCommand(c.command);
    EXPECT_TRUE(d->isVisible()) << c.command;
    EXPECT_EQ(d->TabCtrl()->currentIndex(), c.tab) << c.command;
  }

  // Fund and position records reach their pages, also while the window is hidden.
  d->OnHide();
  records->Account("F1");
  records->Contract("rb2410", "SHFE");
  CST::FundData fund;
  fund.set_account_no("F1");
  fund.set_avail_fund(123.5);
  SendWindowMessage<WM_FUND_UPDATE>(f.GetSafeHwnd(), fund);
  ASSERT_EQ(d->FundPage()->Grid().GetRowCount(), 1);
  EXPECT_EQ(Rows(d->FundPage()->Grid())[0][1], QStringLiteral("123.50"));
  CST::PositionData p;
  p.set_account_no("F1");
  p.set_contract("rb2410");
  p.set_bs_flag("0");
  p.set_sh_flag("0");
  p.set_total_position(2);
  SendWindowMessage<WM_POSITION_UPDATE>(f.GetSafeHwnd(), true, p);
  EXPECT_EQ(Column(d->PositionPage()->Grid(), 1), (std::vector<QString>{"F1", "合计"}));

  // A contract list refreshes the contract boxes.
  CST::ContractData last;
  SendWindowMessage<WM_CONTRACT_UPDATE>(f.GetSafeHwnd(), last);
  EXPECT_TRUE(Items(d->OrderPage()->ContractCombo()).contains(QStringLiteral("rb2410")));
  EXPECT_TRUE(Items(d->DealPage()->ContractCombo()).contains(QStringLiteral("rb2410")));
  EXPECT_TRUE(Items(d->PositionPage()->ContractCombo()).contains(QStringLiteral("rb2410")));
}

TEST_F(QueryInfoDlgTest, AccountBoxesFollowTheLastQuery) {
  CQueryInfoDlg& d = MakeDlg();
  records->Order(StoreRecords::MakeOrder("80010001", 1, "a"));
  ShowActive(0);
  for (int tab : {0, 1, 2, 3, 5}) {
    EXPECT_EQ(d.Page(tab)->AccountCombo()->currentText(), QString()) << tab;
    EXPECT_EQ(d.Page(tab)->AccountCombo()->count(), 1) << tab;
  }
  SetText(d.OrderPage()->AccountCombo(), QStringLiteral("80010001"));
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(StoreRecords::Store().m_strQueryAccount, "80010001");
  const int rows = d.OrderPage()->Grid().GetRowCount();
  EXPECT_EQ(rows, 4);
  // Shown at once, not at the order grid's next tick a second later.
  EXPECT_EQ(d.OrderPage()->Grid().GetRecord()->rowCount(), rows);

  // The deal tab shows the queried account; the contract tab changes no box.
  SetText(d.PositionPage()->AccountCombo(), QStringLiteral("typed"));
  d.TabCtrl()->setCurrentIndex(4);
  EXPECT_EQ(d.PositionPage()->AccountCombo()->currentText(), QStringLiteral("typed"));
  d.TabCtrl()->setCurrentIndex(1);
  EXPECT_EQ(d.DealPage()->AccountCombo()->currentText(), QStringLiteral("80010001"));
  EXPECT_EQ(Items(d.DealPage()->AccountCombo()), QStringList{"80010001"});
  EXPECT_EQ(d.DealPage()->AccountCombo()->currentIndex(), 0);

  // A page's command on the visible window resets the boxes and keeps the rows.
  d.ShowPage(0);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.OrderPage()->Grid().GetRowCount(), rows);
  for (int tab : {0, 1, 2, 3, 5}) EXPECT_EQ(d.Page(tab)->AccountCombo()->currentText(), QStringLiteral("80010001"));
}

TEST_F(QueryInfoDlgTest, EnterDoesNothingEscapeCloseAndExitOnlyHide) {
  CQueryInfoDlg& d = MakeDlg();
  records->Order(StoreRecords::MakeOrder("80010001", 1, "a"));
  ShowActive(0);
  Click(IDC_QUERY_BUTTON);
  const int rows = d.OrderPage()->Grid().GetRowCount();
  StoreRecords::Store().m_strQueryAccount = "before";
  // Enter in every page's boxes, the grids and the buttons.
  for (int tab = 0; tab < 6; ++tab) {
    d.TabCtrl()->setCurrentIndex(tab);
    CQueryPageBase* page = d.Page(tab);
    std::vector<QWidget*> targets = {page->Grid().GetReportCtrl(), Child<QPushButton>(&d, IDC_QUERY_BUTTON)};
    for (QComboBox* box : {page->AccountCombo(), page->ExchangeCombo(), page->ContractCombo()})
      if (box != nullptr) targets.push_back(box->lineEdit());
    for (QWidget* w : targets) {
      w->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(w, Qt::Key_Return);
      QTest::keyClick(w, Qt::Key_Enter);
      EXPECT_TRUE(d.isVisible()) << tab;
    }
  }
  EXPECT_EQ(StoreRecords::Store().m_strQueryAccount, "before");
  EXPECT_EQ(d.OrderPage()->Grid().GetRowCount(), rows);

  // Escape in a page's box hides the window.
  for (int tab = 0; tab < 6; ++tab) {
    ShowActive(tab);
    QComboBox* box = tab == 4 ? d.Page(4)->ExchangeCombo() : d.Page(tab)->AccountCombo();
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible()) << tab;
  }
  ShowActive(0);
  d.close();
  EXPECT_FALSE(d.isVisible());
  ShowActive(0);
  Click(IDC_QUERY_EXIT);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.OrderPage()->Grid().GetRowCount(), rows);
  d.ShowPage(0);
  EXPECT_EQ(d.OrderPage()->Grid().GetRowCount(), rows);
}

TEST_F(QueryInfoDlgTest, WheelOverAFocusedBoxMovesTheFocusOn) {
  CQueryInfoDlg& d = MakeDlg();
  const struct {
    int tab;
    int from;
    int to;  // IDC_QUERY_BUTTON: through WM_QUERY_SET_FOCUS
  } steps[] = {
      {0, IDC_QORDER_ACCOUNT, IDC_QORDER_EXCHANGE},  {0, IDC_QORDER_EXCHANGE, IDC_QORDER_CONTRACT},
      {0, IDC_QORDER_CONTRACT, IDC_QORDER_ALL},      {1, IDC_QDEAL_ACCOUNT, IDC_QDEAL_EXCHANGE},
      {1, IDC_QDEAL_EXCHANGE, IDC_QDEAL_CONTRACT},   {1, IDC_QDEAL_CONTRACT, IDC_QDEAL_SAME_PRICE},
      {2, IDC_QPOS_ACCOUNT, IDC_QPOS_EXCHANGE},      {2, IDC_QPOS_EXCHANGE, IDC_QPOS_CONTRACT},
      {2, IDC_QPOS_CONTRACT, IDC_QUERY_BUTTON},      {3, IDC_QFUND_ACCOUNT, IDC_QUERY_BUTTON},
      {4, IDC_QCONTRACT_EXCHANGE, IDC_QUERY_BUTTON}, {5, IDC_QERR_ACCOUNT, IDC_QUERY_BUTTON},
  };
  ShowActive(0);
  for (const auto& s : steps) {
    d.TabCtrl()->setCurrentIndex(s.tab);
    QComboBox* from = Child<QComboBox>(&d, s.from);
    from->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(from->lineEdit()->hasFocus()) << s.from;
    const int index = from->currentIndex();
    Wheel(from->lineEdit());
    PumpMessages();
    QWidget* to = Child<QWidget>(&d, s.to);
    QWidget* focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == to || (focus != nullptr && focus->parentWidget() == to)) << s.from << " -> " << s.to;
    EXPECT_EQ(from->currentIndex(), index) << s.from;
  }
  // The focus moves only through the posted message.
  d.TabCtrl()->setCurrentIndex(3);
  QComboBox* fund = d.Page(3)->AccountCombo();
  fund->setFocus(Qt::OtherFocusReason);
  Wheel(fund->lineEdit());
  EXPECT_TRUE(fund->lineEdit()->hasFocus());
  EXPECT_EQ(PendingMessages(), 1);
  PumpMessages();
  EXPECT_TRUE(Child<QPushButton>(&d, IDC_QUERY_BUTTON)->hasFocus());
}

TEST_F(QueryInfoDlgTest, AnIdleOpenWindowRepaintsNothing) {
  CQueryInfoDlg& d = MakeDlg();
  records->Order(StoreRecords::MakeOrder("80010001", 1, "a"));
  records->Contract("rb2410", "SHFE");
  ShowActive(0);
  for (int tab : {0, 4}) {
    d.TabCtrl()->setCurrentIndex(tab);
    Click(IDC_QUERY_BUTTON);
  }
  // The query's rows are shown at each grid's next tick.
  for (int tab : {0, 4}) {
    CCTComGridCtrl& grid = d.Page(tab)->Grid();
    ASSERT_TRUE(Until([&] { return grid.GetRecord()->rowCount() == grid.GetRowCount(); }));
  }
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  std::vector<std::unique_ptr<QSignalSpy>> ticks;  // of the grids of period 0: none while idle
  for (int tab = 0; tab < 6; ++tab) {
    CCTComVirtualRecord* model = d.Page(tab)->Grid().GetRecord();
    spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::dataChanged));
    spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::modelReset));
    spies.push_back(std::make_unique<QSignalSpy>(model, &QAbstractItemModel::layoutChanged));
    if (d.Page(tab)->Grid().GetRefreshPeriod() == 0)
      ticks.push_back(
          std::make_unique<QSignalSpy>(d.Page(tab)->Grid().GetReportCtrl()->RepaintTimer(), &QTimer::timeout));
  }
  ASSERT_FALSE(ticks.empty());
  QTest::qWait(1200);  // longer than the order grid's period
  for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
  for (const auto& tick : ticks) EXPECT_EQ(tick->count(), 0);
}

TEST_F(QueryInfoDlgTest, ExchangeAndContractBoxes) {
  CQueryInfoDlg& d = MakeDlg();
  for (auto c : {std::make_pair("rb2410", "SHFE"), std::make_pair("m2409", "DCE"), std::make_pair("SR409", "CZCE"),
                 std::make_pair("y2409", "DCE")})
    records->Contract(c.first, c.second);
  ShowActive(0);
  const QStringList exchanges = {"", "CFFEX", "CZCE", "DCE", "SHFE"};
  for (int tab : {0, 1, 2}) {
    EXPECT_EQ(Items(d.Page(tab)->ExchangeCombo()), exchanges) << tab;
    EXPECT_EQ(d.Page(tab)->ExchangeCombo()->currentText(), QString()) << tab;
    EXPECT_EQ(d.Page(tab)->ContractCombo()->count(), 0) << tab;
  }
  EXPECT_EQ(Items(d.Page(4)->ExchangeCombo()), (QStringList{"SHFE", "CZCE", "DCE", "CFFEX"}));
  EXPECT_EQ(d.Page(4)->ExchangeCombo()->currentText(), QString());

  d.RefreshComboLists();
  auto ours = [](const QComboBox* combo) {
    QStringList out;
    for (const QString& s : Items(combo))
      if (QStringList{"rb2410", "m2409", "SR409", "y2409"}.contains(s)) out << s;
    return out;
  };
  for (int tab : {0, 1, 2}) {
    EXPECT_EQ(ours(d.Page(tab)->ContractCombo()), (QStringList{"m2409", "rb2410", "SR409", "y2409"})) << tab;
    EXPECT_EQ(d.Page(tab)->ContractCombo()->currentText(), QString()) << tab;
  }
  // A chosen exchange lists its contracts; the empty item lists all.
  for (int tab : {0, 1, 2}) {
    d.TabCtrl()->setCurrentIndex(tab);
    Choose(d.Page(tab)->ExchangeCombo(), QStringLiteral("DCE"));
    EXPECT_EQ(Items(d.Page(tab)->ContractCombo()), (QStringList{"m2409", "y2409"})) << tab;
    Choose(d.Page(tab)->ExchangeCombo(), QString());
    EXPECT_EQ(ours(d.Page(tab)->ContractCombo()).size(), 4) << tab;
    Choose(d.Page(tab)->ExchangeCombo(), QStringLiteral("DCE"));
  }
  // A new contract list lists every contract whatever exchange is chosen.
  d.RefreshComboLists();
  for (int tab : {0, 1, 2}) EXPECT_EQ(ours(d.Page(tab)->ContractCombo()).size(), 4) << tab;
}

TEST_F(QueryInfoDlgTest, ContractEditTakesTheStoreCode) {
  CQueryInfoDlg& d = MakeDlg();
  records->Contract("rb2410", "SHFE");
  records->Contract("SR409", "CZCE");
  ShowActive(0);
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"sr409", "SR409"}, {"RB2410", "rb2410"}, {"xx1", "xx1"}, {"Rb2410", "rb2410"}};
  for (int tab : {0, 1, 2}) {
    d.TabCtrl()->setCurrentIndex(tab);
    QComboBox* box = d.Page(tab)->ContractCombo();
    for (const auto& c : cases) {
      SetText(box, QString::fromUtf8(c.typed));
      EXPECT_EQ(box->currentText(), QString::fromUtf8(c.shown)) << c.typed;
      EXPECT_EQ(box->lineEdit()->cursorPosition(), box->currentText().size()) << c.typed;
      EXPECT_FALSE(box->lineEdit()->hasSelectedText());
    }
  }
}

TEST_F(QueryInfoDlgTest, OrderPageListsTotalsAndFilters) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010001", true, "张三");
  records->Contract("au2408", "SHFE", 1000, 2, 0.02);
  CST::OrderData gold = StoreRecords::MakeOrder("80010001", 1, "a", "0", 3, "au2408");
  gold.set_price(560.1);
  records->Order(gold);
  records->Order(StoreRecords::MakeOrder("80010001", 2, "c", "0", 5));
  CST::OrderData sell = StoreRecords::MakeOrder("80010001", 3, "p", "1", 2, "unknown1", "DCE");
  sell.set_price(3.25);
  records->Order(sell);
  records->Order(StoreRecords::MakeOrder("80010001", 4, "e", "1", 7));
  records->Order(StoreRecords::MakeOrder("80010002", 1, "a", "0", 1));
  // Keys that run together: 8001/1/123/1 and 8001/11/23/1.
  CST::OrderData k1 = StoreRecords::MakeOrder("8001", 1, "n");
  k1.set_session_id(123);
  CST::OrderData k2 = StoreRecords::MakeOrder("8001", 11, "n");
  k2.set_session_id(23);
  records->Order(k1);
  records->Order(k2);
  ShowActive(0);
  CQueryOrderDlgItem* page = d.OrderPage();
  SetText(page->AccountCombo(), QStringLiteral("80010001"));
  Click(IDC_QUERY_BUTTON);
  // Totals on top (set last), then the orders, newest set first.
  const auto rows = Rows(page->Grid());
  ASSERT_EQ(rows.size(), 6u);
  // The captions count rows, the volume column adds up theirs.
  EXPECT_EQ(rows[0][2], QStringLiteral("卖小计"));
  EXPECT_EQ(rows[0][3], QStringLiteral("共1条"));
  EXPECT_EQ(rows[0][9], QStringLiteral("2"));
  EXPECT_EQ(rows[1][2], QStringLiteral("买小计"));
  EXPECT_EQ(rows[1][3], QStringLiteral("共2条"));
  EXPECT_EQ(rows[1][9], QStringLiteral("8"));
  EXPECT_EQ(rows[2][2], QStringLiteral("(合计)3条"));
  EXPECT_EQ(rows[2][9], QStringLiteral("10"));
  EXPECT_EQ(rows[3][10], QStringLiteral("3.25"));
  EXPECT_EQ(rows[3][6], QStringLiteral("部分成交"));
  EXPECT_EQ(rows[5][10], QStringLiteral("560.10"));
  EXPECT_EQ(rows[5][4], QStringLiteral("张三"));

  // "所有委托单" lists the rejected order too, whatever the other boxes say.
  SetText(page->ContractCombo(), QStringLiteral("zz"));
  QTest::mouseClick(page->AllOrdersCheck(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_TRUE(page->AllOrdersCheck()->isChecked());
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(page->Grid().GetRowCount(), 7);
  QTest::mouseClick(page->AllOrdersCheck(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(page->Grid().GetRowCount(), 3);  // totals only

  // Unchecked status items drop their orders; an empty box matches all accounts.
  SetText(page->ContractCombo(), QString());
  SetText(page->AccountCombo(), QString());
  for (int i = 0; i < 5; ++i) page->StatusList()->item(i, 0)->setCheckState(Qt::Unchecked);
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(Column(page->Grid(), 1).size(), 5u);  // the two "n" orders with colliding keys, and the totals
  EXPECT_EQ(Column(page->Grid(), 4), (std::vector<QString>{"共0条", "共2条", "", "8001", "8001"}));

  // Reset empties the boxes and the grid; the status list stays.
  SetText(page->ExchangeCombo(), QStringLiteral("DCE"));
  Click(IDC_QUERY_RESET);
  EXPECT_EQ(page->Grid().GetRowCount(), 0);
  for (QComboBox* box : {page->AccountCombo(), page->ExchangeCombo(), page->ContractCombo()})
    EXPECT_EQ(box->currentText(), QString());
  EXPECT_EQ(page->StatusList()->item(0, 0)->checkState(), Qt::Unchecked);
}

TEST_F(QueryInfoDlgTest, RejectedPageListsRefusedOrdersWithTheirReason) {
  CQueryInfoDlg& d = MakeDlg();
  CST::OrderData e = StoreRecords::MakeOrder("80010001", 1, "e", "0", 2);
  e.set_status_msg(G("CTP:资金不足"));
  records->Order(e);
  records->Order(StoreRecords::MakeOrder("80010001", 2, "q", "1", 1));
  records->Order(StoreRecords::MakeOrder("80010001", 3, "a", "0", 9));
  records->Order(StoreRecords::MakeOrder("80010002", 1, "e", "0", 4));
  ShowActive(5);
  CQueryErrorOrderDlgItem* page = d.ErrorOrderPage();
  SetText(page->AccountCombo(), QStringLiteral("80010001"));
  Click(IDC_QUERY_BUTTON);
  const auto rows = Rows(page->Grid());
  ASSERT_EQ(rows.size(), 5u);
  // Two refused orders of three lots in all.
  EXPECT_EQ(rows[2][2], QStringLiteral("(合计)2条"));
  EXPECT_EQ(rows[2][8], QStringLiteral("3"));
  EXPECT_EQ(rows[3][5], QStringLiteral("报单拒绝"));
  EXPECT_EQ(rows[4][5], QStringLiteral("错误委托"));
  EXPECT_EQ(rows[4][13], QStringLiteral("CTP:资金不足"));
  SetText(page->AccountCombo(), QString());
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(page->Grid().GetRowCount(), 6);
  Click(IDC_QUERY_RESET);
  EXPECT_EQ(page->Grid().GetRowCount(), 0);
  EXPECT_EQ(page->AccountCombo()->currentText(), QString());
}

TEST_F(QueryInfoDlgTest, DealPageNewestFirstWithTotalsLast) {
  CQueryInfoDlg& d = MakeDlg();
  const char* times[] = {"21:00:00", "9:30:00", "23:00:00", "14:00:00", "00:30:00"};
  int n = 0;
  for (const char* t : times) {
    ++n;
    records->Deal(StoreRecords::MakeDeal("80010001", std::to_string(n), t, n % 2 ? "0" : "1"));
  }
  records->Deal(StoreRecords::MakeDeal("80010001", "9", "10:00:00", "0", 1, "m2409", "DCE"));
  ShowActive(1);
  CQueryDealDlgItem* page = d.DealPage();
  SetText(page->ExchangeCombo(), QStringLiteral("SHFE"));
  Click(IDC_QUERY_BUTTON);
  // Newest first: the day's deals, then the night's that opened the day.
  const std::vector<QString> expected = {"14:00:00", "09:30:00", "00:30:00", "23:00:00", "21:00:00", "", "", ""};
  EXPECT_EQ(Column(page->Grid(), 1), expected);
  const std::vector<QString> totals = {Column(page->Grid(), 3)[5], Column(page->Grid(), 3)[6],
                                       Column(page->Grid(), 3)[7]};
  EXPECT_TRUE(std::find(totals.begin(), totals.end(), QStringLiteral("(合计)5条")) != totals.end());
  // The three check boxes change nothing.
  for (int id : {IDC_QDEAL_SAME_PRICE, IDC_QDEAL_SAME_ORDER, IDC_QDEAL_ALL}) {
    QCheckBox* box = Child<QCheckBox>(&d, id);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(Column(page->Grid(), 1), expected);
  }
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(Column(page->Grid(), 1), expected);
  SetText(page->ExchangeCombo(), QString());
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(page->Grid().GetRowCount(), 9);
}

// After a restart the exchange answers a filled order without its average
// price: the page gives the average of its fills, as the deal answers tell
// them, with the contract's decimals; an order with its own keeps it.
TEST_F(QueryInfoDlgTest, FilledOrdersShowTheAverageOfTheirFills) {
  CQueryInfoDlg& d = MakeDlg();
  records->Contract("rb2410", "SHFE", 10, 0, 1);
  records->Contract("zf2406", "CFFEX", 300, 1, 0.2);
  const struct {
    int local;
    const char* contract;
    const char* exch;
    double ownAverage;
    std::vector<std::pair<double, int>> fills;  // price, lots
    const char* shown;
  } cases[] = {
      {1, "rb2410", "SHFE", 0, {{3650, 2}, {3653, 1}}, "3651"},
      {2, "zf2406", "CFFEX", 0, {{3500.2, 1}, {3500.4, 1}, {3500.4, 1}}, "3500.3"},
      // The order's own average stands while its known fills fall short.
      {3, "rb2410", "SHFE", 3652, {{3650, 1}}, "3652"},
      {4, "rb2410", "SHFE", 0, {}, "0"},
      // A price carried by the answer (the latest trade's, after a session
      // came back) gives way to the fills that make up the traded volume.
      {5, "rb2410", "SHFE", 3653, {{3650, 2}, {3653, 1}}, "3651"},
      {6, "zf2406", "CFFEX", 0, {{3500.2, 1}}, "3500.2"},
  };
  int match = 0;
  for (const auto& c : cases) {
    CST::OrderData o = StoreRecords::MakeOrder("80010001", c.local, "c", "0", 3, c.contract, c.exch);
    o.set_order_date("20240605");
    o.set_cvol(3);
    o.set_cprice(c.ownAverage);
    records->Order(o);
    for (const auto& [price, lots] : c.fills) {
      CST::DealData deal =
          StoreRecords::MakeDeal("80010001", std::to_string(++match), "10:00:00", "0", lots, c.contract, c.exch);
      deal.set_sys_order("  " + o.sys_order());
      deal.set_trading_day("20240605");
      deal.set_cprice(price);
      records->Deal(deal);
    }
    // A fill of another day with the same order number counts for nothing.
    CST::DealData other =
        StoreRecords::MakeDeal("80010001", std::to_string(++match), "10:00:00", "0", 1, c.contract, c.exch);
    other.set_sys_order(o.sys_order());
    other.set_trading_day("20240604");
    other.set_cprice(1);
    records->Deal(other);
  }
  ShowActive(0);
  CQueryOrderDlgItem* page = d.OrderPage();
  SetText(page->AccountCombo(), QStringLiteral("80010001"));
  Click(IDC_QUERY_BUTTON);
  std::map<QString, QString> averageOf;  // 本地号 -> 成交均价
  for (const auto& row : Rows(page->Grid())) averageOf[row[2]] = row[12];
  for (const auto& c : cases) EXPECT_EQ(averageOf[QString::number(c.local)], QString::fromUtf8(c.shown)) << c.local;
}

// The exchange numbers afresh every day: the store's deals of two days with
// one order and trade number are two rows.
TEST_F(QueryInfoDlgTest, DealsOfTwoDaysWithOneNumberAreTwoRows) {
  CQueryInfoDlg& d = MakeDlg();
  for (const char* day : {"20240604", "20240605"}) {
    CST::DealData deal = StoreRecords::MakeDeal("80010001", "5", "10:00:00");
    deal.set_trading_day(day);
    records->Deal(deal);
  }
  ShowActive(1);
  CQueryDealDlgItem* page = d.DealPage();
  Click(IDC_QUERY_BUTTON);
  const std::vector<QString> matches = Column(page->Grid(), 2);
  EXPECT_EQ(std::count(matches.begin(), matches.end(), QStringLiteral("5")), 2);
}

// Deals of a contract the store does not know yet (after a restart, before
// the contract answer): each price with the decimals of the value itself.
TEST_F(QueryInfoDlgTest, DealPricesOfAnUnknownContractReadAsWritten) {
  CQueryInfoDlg& d = MakeDlg();
  const std::vector<PriceCase>& cases = PriceCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    CST::DealData deal = StoreRecords::MakeDeal("80010001", std::to_string(i + 1), "10:00:00", "0", 1, "zzprice");
    deal.set_cprice(cases[i].value);
    records->Deal(deal);
  }
  ShowActive(1);
  CQueryDealDlgItem* page = d.DealPage();
  SetText(page->ContractCombo(), QStringLiteral("zzprice"));
  Click(IDC_QUERY_BUTTON);
  std::map<QString, QString> priceOfMatch;  // 成交号 -> 成交价
  for (const auto& row : Rows(page->Grid())) priceOfMatch[row[1]] = row[9];
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(priceOfMatch[QString::number(i + 1)], QString::fromUtf8(cases[i].text)) << cases[i].what;
}

TEST_F(QueryInfoDlgTest, PositionPageQueriesAndTotalsAnswers) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010002");
  records->Account("80010001");
  records->Account("80010009", false);
  records->Contract("rb2410", "SHFE", 10);
  records->Quote("rb2410", 3510);
  ShowActive(2);
  CQueryPositionDlgItem* page = d.PositionPage();
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(records->link.positions, (std::vector<std::string>{"80010001", "80010002"}));
  auto position = [](const std::string& account, const std::string& bs, int total) {
    CST::PositionData p;
    p.set_account_no(account);
    p.set_contract("rb2410");
    p.set_exch("SHFE");
    p.set_bs_flag(bs);
    p.set_sh_flag("0");
    p.set_total_position(total);
    p.set_open_cost(35000.0 * total);
    p.set_hold_margin(100.6);
    return p;
  };
  const CST::PositionData a1 = position("80010001", "0", 2), a2 = position("80010002", "1", 1);
  page->AddPositionRow(&a1, true);
  page->AddPositionRow(&a1, true);  // answered twice
  page->AddPositionRow(&a2, true);
  const auto rows = Rows(page->Grid());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Column(page->Grid(), 1), (std::vector<QString>{"80010001", "80010002", "合计"}));
  EXPECT_EQ(rows[0][10], QStringLiteral("3500"));  // the average with rb's decimals
  EXPECT_EQ(rows[0][15], QStringLiteral("200.00"));
  EXPECT_EQ(rows[1][15], QStringLiteral("-100.00"));  // a sell at 3500 with the price at 3510
  EXPECT_EQ(rows[2][2], QStringLiteral("2"));
  EXPECT_EQ(rows[2][17], QStringLiteral("100.60"));
  EXPECT_EQ(rows[2][21], QStringLiteral("合计:2"));
  SavePicture("query-positions.png");

  // A typed contract filters records as they arrive; a filtered last record
  // still gives the listed rows their totals.
  SetText(page->AccountCombo(), QString());
  Click(IDC_QUERY_BUTTON);
  SetText(page->ContractCombo(), QStringLiteral("rb2410"));
  CST::PositionData other = position("80010001", "1", 1);
  other.set_contract("hc2410");
  page->AddPositionRow(&a1, false);
  page->AddPositionRow(&other, true);
  EXPECT_EQ(Column(page->Grid(), 1), (std::vector<QString>{"80010001", "合计"}));

  // One account that is not logged in: the reason in a box.
  SetText(page->AccountCombo(), QStringLiteral("80010009"));
  Click(IDC_QUERY_BUTTON);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("查询持仓失败，原因:客户未登录!"));
  EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
  EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
}

// The totals row as the report shows it: the three profit columns hold the
// sums of the rows above, the average prices nothing; the rows stand by
// account as the arrow on "客户号" says.
TEST_F(QueryInfoDlgTest, PositionTotalsShowTheProfitSumsAndNoAveragePrices) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010001");
  records->Account("80010002");
  records->Contract("rb2410", "SHFE", 10);
  records->Quote("rb2410", 3450);
  ShowActive(2);
  CQueryPositionDlgItem* page = d.PositionPage();
  Click(IDC_QUERY_BUTTON);
  auto position = [](const std::string& account, const std::string& bs, double hold, double drop) {
    CST::PositionData p;
    p.set_account_no(account);
    p.set_contract("rb2410");
    p.set_exch("SHFE");
    p.set_bs_flag(bs);
    p.set_sh_flag("0");
    p.set_total_position(2);
    p.set_open_cost(70000);
    p.set_position_cost(70000);
    p.set_hold_profit(hold);
    p.set_drop_profit(drop);
    return p;
  };
  const CST::PositionData rows[] = {position("80010002", "0", -12000, 300.5), position("80010001", "1", 900, -0.5),
                                    position("80010001", "0", 0, 0)};
  for (size_t i = 0; i < 3; ++i) page->AddPositionRow(&rows[i], i != 1);
  Settle();
  CCTComGridCtrl& grid = page->Grid();
  CCTComVirtualRecord* model = grid.GetRecord();
  ASSERT_EQ(model->rowCount(), 4);
  auto shown = [&](int row, const char* caption) { return ShownAt(grid, row, caption); };
  EXPECT_EQ(shown(3, "客户号"), QStringLiteral("合计"));
  for (const char* caption : {"持仓盈亏", "浮动盈亏", "平仓盈亏"}) {
    double sum = 0;
    for (int r = 0; r < 3; ++r) sum += shown(r, caption).toDouble();
    EXPECT_EQ(shown(3, caption), QString::number(sum, 'f', 2)) << caption;
  }
  EXPECT_EQ(shown(3, "持仓盈亏"), QStringLiteral("-11100.00"));
  EXPECT_EQ(shown(3, "浮动盈亏"), QStringLiteral("-1000.00"));  // -1000, +1000, -1000
  EXPECT_EQ(shown(3, "平仓盈亏"), QStringLiteral("300.00"));
  for (const char* caption : {"买开均价", "卖开均价", "买持均价", "卖持均价"}) {
    EXPECT_EQ(shown(3, caption), QString()) << caption;
    EXPECT_EQ(shown(0, caption).isEmpty(), false) << caption;
  }
  EXPECT_EQ(shown(3, "买持仓"), QStringLiteral("4"));
  // Sorted by account, ascending, as the arrow shows.
  EXPECT_EQ(Column(grid, 1), (std::vector<QString>{"80010001", "80010001", "80010002", "合计"}));
  QHeaderView* header = grid.GetReportCtrl()->horizontalHeader();
  EXPECT_EQ(GridSortArrowOnScreen(header, CaptionColumn(grid, "客户号")), '^');
  EXPECT_EQ(GridSortArrowOnScreen(header, CaptionColumn(grid, "合约")), ' ');
  SavePicture("query-position-totals.png");
}

// 查持仓 as the trader reads it: 浮动盈亏 from the open cost, not from an
// average cut to the tick, against the latest price as the market engine
// stores it (0.0000001 above the exchange's). 8 lots of T2409 (10000 a
// point) opened at 104.505 x 3, 104.510 and 104.515 x 4 (average 104.510625)
// are worth exactly 350.00 at 104.515; 5 opened at 104.540 lose 1250.00;
// 4 lots of TS2409 (20000) at 101.590 gain 160.00 at 101.592. The total is
// the sum of what the rows show, and 投保 reads as on the other grids.
TEST_F(QueryInfoDlgTest, FloatingProfitOfOffTickAveragesAsTheRowsAndTotalShowIt) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010001");
  records->Account("80010002");
  records->Contract("T2409", "CFFEX", 10000, 3, 0.005);
  records->Contract("TS2409", "CFFEX", 20000, 3, 0.002);
  records->Quote("T2409", 104.515 + 0.0000001);
  records->Quote("TS2409", 101.592 + 0.0000001);
  ShowActive(2);
  CQueryPositionDlgItem* page = d.PositionPage();
  Click(IDC_QUERY_BUTTON);
  auto position = [](const std::string& account, const std::string& code, const std::string& sh, int lots,
                     double cost) {
    CST::PositionData p;
    p.set_account_no(account);
    p.set_contract(code);
    p.set_exch("CFFEX");
    p.set_bs_flag("0");
    p.set_sh_flag(sh);
    p.set_total_position(lots);
    p.set_open_cost(cost);
    p.set_position_cost(cost);
    return p;
  };
  double eight = 0;
  for (double price : {104.505, 104.505, 104.505, 104.510, 104.515, 104.515, 104.515, 104.515})
    eight += price * 10000;  // as the exchange adds up the opens
  const CST::PositionData rows[] = {position("80010001", "T2409", "0", 8, eight),
                                    position("80010001", "TS2409", "1", 4, 101.59 * 20000 * 4),
                                    position("80010002", "T2409", "0", 5, 104.54 * 10000 * 5)};
  for (size_t i = 0; i < std::size(rows); ++i) page->AddPositionRow(&rows[i], i + 1 == std::size(rows));
  Settle();
  CCTComGridCtrl& grid = page->Grid();
  CCTComVirtualRecord* model = grid.GetRecord();
  ASSERT_EQ(model->rowCount(), 4);
  auto shown = [&](int row, const char* caption) { return ShownAt(grid, row, caption); };
  std::map<QString, QString> profitOf;  // 客户号 合约 -> 浮动盈亏
  std::map<QString, QString> hedgeOf;   // 客户号 合约 -> 投保
  for (int r = 0; r < 3; ++r) {
    const QString key = shown(r, "客户号") + " " + shown(r, "合约");
    profitOf[key] = shown(r, "浮动盈亏");
    hedgeOf[key] = shown(r, "投保");
  }
  EXPECT_EQ(profitOf[QStringLiteral("80010001 T2409")], QStringLiteral("350.00"));
  EXPECT_EQ(profitOf[QStringLiteral("80010001 TS2409")], QStringLiteral("160.00"));
  EXPECT_EQ(profitOf[QStringLiteral("80010002 T2409")], QStringLiteral("-1250.00"));
  EXPECT_EQ(shown(3, "客户号"), QStringLiteral("合计"));
  EXPECT_EQ(shown(3, "浮动盈亏"), QStringLiteral("-740.00"));
  EXPECT_EQ(hedgeOf[QStringLiteral("80010001 T2409")], QStringLiteral("投机"));
  EXPECT_EQ(hedgeOf[QStringLiteral("80010001 TS2409")], QStringLiteral("保值"));
}

TEST_F(QueryInfoDlgTest, FundPageTotalsAfterEveryAccountAnswered) {
  CQueryInfoDlg& d = MakeDlg();
  ShowActive(3);
  CQueryFundDlgItem* page = d.FundPage();
  // Nobody logged in: nothing asked, nothing listed.
  Click(IDC_QUERY_BUTTON);
  EXPECT_TRUE(records->link.funds.empty());
  EXPECT_EQ(page->Grid().GetRowCount(), 0);

  records->Account("80010002", true, "李四");
  records->Account("80010001", true, "张三");
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(records->link.funds, (std::vector<std::string>{"80010001", "80010002"}));
  auto fund = [](const std::string& account, double avail) {
    CST::FundData f;
    f.set_account_no(account);
    f.set_avail_fund(avail);
    f.set_last_remain(100000);
    f.set_hold_margin(30000);
    return f;
  };
  const CST::FundData f1 = fund("80010001", 100), refresh = fund("80010001", 999), f2 = fund("80010002", 50);
  page->AddFundRow(&f1);
  page->AddFundRow(&refresh);
  EXPECT_EQ(page->Grid().GetRowCount(), 1);
  page->AddFundRow(&f2);
  const auto rows = Rows(page->Grid());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Column(page->Grid(), 1), (std::vector<QString>{"80010001", "80010002", "合计"}));
  EXPECT_EQ(rows[0][1], QStringLiteral("999.00"));
  EXPECT_EQ(rows[0][4], QStringLiteral("30.00%"));
  EXPECT_EQ(rows[0][13], QStringLiteral("张三"));
  // The totals add what the rows show: 80010001's refresh, not its first answer.
  EXPECT_EQ(rows[2][1], QStringLiteral("1049.00"));
  // The total's own risk ratio: 60000 of 200000.
  EXPECT_EQ(rows[2][4], QStringLiteral("30.00%"));
  EXPECT_EQ(rows[2][13], QStringLiteral("2"));
  SavePicture("query-funds.png");
  // A later refresh changes a row in its place, and the totals with it.
  const CST::FundData later = fund("80010002", 70);
  page->AddFundRow(&later);
  EXPECT_EQ(Column(page->Grid(), 1), (std::vector<QString>{"80010001", "80010002", "合计"}));
  EXPECT_EQ(Column(page->Grid(), 2), (std::vector<QString>{"999.00", "70.00", "1069.00"}));

  // A typed account keeps other accounts' refreshes out.
  SetText(page->AccountCombo(), QStringLiteral("80010002"));
  Click(IDC_QUERY_BUTTON);
  page->AddFundRow(&f1);
  page->AddFundRow(&f2);
  EXPECT_EQ(Column(page->Grid(), 1), (std::vector<QString>{"80010002"}));

  // One account that is not logged in: the reason in a box.
  SetText(page->AccountCombo(), QStringLiteral("80010009"));
  Click(IDC_QUERY_BUTTON);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("查询资金失败，原因:客户未登录!"));
  EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
  EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
}

TEST_F(QueryInfoDlgTest, ResetTakesThePageSumsAwayWithTheRows) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010001");
  records->Account("80010002");
  records->Contract("rb2410", "SHFE", 10);

  // Positions: the account answered before the reset no longer counts.
  ShowActive(2);
  CQueryPositionDlgItem* positions = d.PositionPage();
  Click(IDC_QUERY_BUTTON);
  CST::PositionData p1, p2;
  for (auto* p : {&p1, &p2}) {
    p->set_contract("rb2410");
    p->set_exch("SHFE");
    p->set_sh_flag("0");
    p->set_hold_margin(100);
  }
  p1.set_account_no("80010001");
  p1.set_bs_flag("0");
  p1.set_total_position(2);
  p2.set_account_no("80010002");
  p2.set_bs_flag("1");
  p2.set_total_position(1);
  positions->AddPositionRow(&p1, true);
  ASSERT_EQ(positions->Grid().GetRowCount(), 2);
  Click(IDC_QUERY_RESET);
  EXPECT_EQ(positions->Grid().GetRowCount(), 0);
  positions->AddPositionRow(&p2, true);
  auto rows = Rows(positions->Grid());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Column(positions->Grid(), 1), (std::vector<QString>{"80010002", "合计"}));
  EXPECT_EQ(rows[1][2], QStringLiteral("0"));  // buy total
  EXPECT_EQ(rows[1][3], QStringLiteral("1"));  // sell total
  EXPECT_EQ(rows[1][17], QStringLiteral("0.00"));
  EXPECT_EQ(rows[1][18], QStringLiteral("100.00"));
  EXPECT_EQ(rows[1][21], QStringLiteral("合计:1"));

  // Funds: a pending total is given up with the rows; the next query of all
  // accounts totals again.
  ShowActive(3);
  CQueryFundDlgItem* funds = d.FundPage();
  Click(IDC_QUERY_BUTTON);
  CST::FundData f1, f2;
  f1.set_account_no("80010001");
  f1.set_avail_fund(100);
  f2.set_account_no("80010002");
  f2.set_avail_fund(50);
  funds->AddFundRow(&f1);
  Click(IDC_QUERY_RESET);
  funds->AddFundRow(&f2);
  EXPECT_EQ(Column(funds->Grid(), 1), (std::vector<QString>{"80010002"}));
  Click(IDC_QUERY_BUTTON);
  funds->AddFundRow(&f2);
  funds->AddFundRow(&f1);
  rows = Rows(funds->Grid());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0], QStringLiteral("合计"));
  EXPECT_EQ(rows[2][1], QStringLiteral("150.00"));
}

TEST_F(QueryInfoDlgTest, ContractPageByExactExchange) {
  CQueryInfoDlg& d = MakeDlg();
  records->Contract("zz01", "SHFE", 10, 1, 0.2, "甲");
  records->Contract("zz02", "DCE", 10, 0, 5, "乙");
  records->Contract("zz03", "INE", 10, 0, 1, "丙");
  ShowActive(4);
  CQueryContractDlgItem* page = d.ContractPage();
  auto ours = [&] {
    std::vector<std::vector<QString>> out;
    for (const auto& row : Rows(page->Grid()))
      if (row[2].startsWith(QStringLiteral("zz"))) out.push_back(row);
    return out;
  };
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(page->Grid().GetRowCount(), static_cast<int>(StoreTestAccess(StoreRecords::Store()).m_mapContract.Size()));
  auto all = ours();
  ASSERT_EQ(all.size(), 3u);
  // Set on top one after the other: the last code shows first.
  EXPECT_EQ(all[0], (std::vector<QString>{"INE", "未知", "zz03", "10", "1", "丙"}));
  EXPECT_EQ(all[1], (std::vector<QString>{"DCE", "大商所", "zz02", "10", "5", "乙"}));
  EXPECT_EQ(all[2], (std::vector<QString>{"SHFE", "上期所", "zz01", "10", "0.2", "甲"}));
  SetText(page->ExchangeCombo(), QStringLiteral("shfe"));
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(page->Grid().GetRowCount(), 0);
  Choose(page->ExchangeCombo(), QStringLiteral("DCE"));
  Click(IDC_QUERY_BUTTON);
  EXPECT_EQ(ours().size(), 1u);
  // A contract list does not refresh the page.
  records->Contract("zz04", "DCE");
  d.RefreshComboLists();
  EXPECT_EQ(ours().size(), 1u);
  Click(IDC_QUERY_RESET);
  EXPECT_EQ(page->Grid().GetRowCount(), 0);
  EXPECT_EQ(page->ExchangeCombo()->currentText(), QString());
}

TEST_F(QueryInfoDlgTest, ContractPageShowsTheExchangeCodeAndLongNamesWhole) {
  CQueryInfoDlg& d = MakeDlg();
  d.resize(900, 400);
  const QString name = QStringLiteral("中证1000指数2406");
  records->Contract("IM2406", "CFFEX", 200, 1, 0.2, "中证1000指数2406");
  ShowActive(4);
  CQueryContractDlgItem* page = d.ContractPage();
  Choose(page->ExchangeCombo(), QStringLiteral("CFFEX"));
  Click(IDC_QUERY_BUTTON);

  // The box's edit holds "CFFEX" in the bold 15 px font, with QLineEdit's own
  // 2 px on each side, and the box stays above the grid.
  QLineEdit* edit = page->ExchangeCombo()->lineEdit();
  EXPECT_EQ(edit->text(), QStringLiteral("CFFEX"));
  EXPECT_EQ(edit->font().pixelSize(), 15);
  EXPECT_TRUE(edit->font().bold());
  EXPECT_GT(edit->contentsRect().width() - 4, QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("CFFEX")));
  EXPECT_LE(page->ExchangeCombo()->geometry().bottom(), page->Grid().GetReportCtrl()->geometry().top());

  // The name's cell is wide enough for its text and the view's margins.
  CCTComReportControl* report = page->Grid().GetReportCtrl();
  QAbstractItemModel* model = report->model();
  QModelIndex cell;
  for (int r = 0; r < model->rowCount() && !cell.isValid(); ++r)
    for (int c = 0; c < model->columnCount(); ++c)
      if (model->index(r, c).data().toString() == name) cell = model->index(r, c);
  ASSERT_TRUE(cell.isValid());
  EXPECT_EQ(model->headerData(cell.column(), Qt::Horizontal).toString(), QStringLiteral("合约名称"));
  const int margin = report->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, report) + 1;
  const QFontMetrics metrics(cell.data(Qt::FontRole).value<QFont>());
  EXPECT_GE(report->columnWidth(cell.column()) - 2 * margin, metrics.horizontalAdvance(name));
  SavePicture("query-contracts.png");
}

TEST_F(QueryInfoDlgTest, AColumnWidthOutlivesTheWindow) {
  CQueryInfoDlg& d = MakeDlg();
  ShowActive(3);
  QHeaderView* header = d.FundPage()->Grid().GetReportCtrl()->horizontalHeader();
  header->resizeSection(1, 173);  // "可用资金"
  dlg.reset();
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(Path("config/ConfigList.xml").c_str(), TIXML_ENCODING_UTF8));
  std::string length;
  for (TiXmlElement* p = doc.RootElement()->FirstChildElement("Panel"); p; p = p->NextSiblingElement("Panel")) {
    if (std::string(p->Attribute("name")) != "fundgrid") continue;
    for (TiXmlElement* i = p->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item"))
      if (std::string(i->Attribute("name")) == "CN1") length = i->Attribute("Length");
  }
  EXPECT_EQ(length, "173");
  // And the next window shows it.
  CQueryInfoDlg& again = MakeDlg();
  EXPECT_EQ(again.FundPage()->Grid().GetReportCtrl()->horizontalHeader()->sectionSize(1), 173);
}

}  // namespace

// 查委托 and 查询错误委托 list the orders in the trading day's order from the
// answer on, the latest on top below the totals (the night before the day,
// within one second by the exchange's number), and a click on 委托时间 sorts
// them the same way, never as text. The total rows show only sums: no "0"
// under 委托号, 委托价 or 成交均价.
TEST_F(QueryInfoDlgTest, OrderPagesListTheTradingDaysOrderAndTotalsShowOnlySums) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010001", true, "张三");
  const struct {
    int local;
    const char* time;
    const char* status;
  } orders[] = {{1, "10:18:48", "a"}, {2, "21:27:03", "c"}, {3, "10:18:48", "c"}, {4, "00:30:00", "a"},
                {5, "21:27:03", "e"}, {6, "9:00:01", "e"},  {7, "21:27:03", "e"}};
  for (const auto& o : orders) {
    CST::OrderData order = StoreRecords::MakeOrder("80010001", o.local, o.status);
    order.set_order_date("20240612");
    order.set_order_time(o.time);
    records->Order(order);
  }
  struct Page {
    int tab;
    CCTComGridCtrl* grid;
    const GridColumns<query::OrderRecord>* columns;
    std::vector<QString> newestFirst;  // 委托号 below the totals
  } pages[] = {
      {0, &d.OrderPage()->Grid(), &query::OrderColumns(), {"1003", "1001", "1004", "1002"}},
      {5, &d.ErrorOrderPage()->Grid(), &query::RejectedColumns(), {"1006", "1007", "1005"}},
  };
  for (Page& page : pages) {
    SCOPED_TRACE(page.tab);
    ShowActive(page.tab);
    Click(IDC_QUERY_BUTTON);
    const size_t number = GridColumnOf(*page.columns, "委托号") + 1;
    const size_t time = GridColumnOf(*page.columns, "委托时间") + 1;
    std::vector<QString> numbers = Column(*page.grid, number);
    ASSERT_EQ(numbers.size(), page.newestFirst.size() + 3);
    EXPECT_EQ(std::vector<QString>(numbers.begin() + 3, numbers.end()), page.newestFirst);
    // No figure that is not a sum in the total rows.
    for (const char* caption : {"委托号", "委托价", "成交均价"}) {
      bool shown = false;
      for (const auto& column : *page.columns) shown = shown || std::string(column.caption) == caption;
      if (!shown) continue;
      const size_t c = GridColumnOf(*page.columns, caption);
      for (int row = 0; row < 3; ++row) EXPECT_EQ(Rows(*page.grid)[row][c], QString()) << caption << " " << row;
    }
    // A click on the time sorts by the trading day's order too (descending
    // first, then ascending); the totals stay below.
    ClickHeader(*page.grid, time);
    numbers = Column(*page.grid, number);
    EXPECT_EQ(std::vector<QString>(numbers.begin(), numbers.begin() + page.newestFirst.size()), page.newestFirst);
    ClickHeader(*page.grid, time);
    numbers = Column(*page.grid, number);
    std::vector<QString> oldestFirst(page.newestFirst.rbegin(), page.newestFirst.rend());
    EXPECT_EQ(std::vector<QString>(numbers.begin(), numbers.begin() + oldestFirst.size()), oldestFirst);
  }
}

// 查成交 within one second by the exchange's trade number (by value, not as
// text), the night before the day: newest first from the answer on, and a
// click on 成交时间 sorts the same way, either way round. The total rows
// leave empty what has no sum.
TEST_F(QueryInfoDlgTest, DealPageSortsOneSecondByTradeNumberNightBeforeDay) {
  CQueryInfoDlg& d = MakeDlg();
  records->Account("80010001");
  const struct {
    const char* match;
    const char* time;
  } deals[] = {{"2", "10:00:00"}, {"7", "21:00:05"}, {"10", "10:00:00"}, {"1", "10:00:00"}, {"3", "9:59:59"}};
  for (const auto& x : deals) records->Deal(StoreRecords::MakeDeal("80010001", x.match, x.time));
  ShowActive(1);
  CQueryDealDlgItem* page = d.DealPage();
  Click(IDC_QUERY_BUTTON);
  const size_t number = GridColumnOf(query::DealColumns(), "成交号") + 1;
  const size_t time = GridColumnOf(query::DealColumns(), "成交时间") + 1;
  // The deals' numbers in the order listed, the total rows left out.
  auto listed = [&] {
    std::vector<QString> numbers;
    for (const QString& n : Column(page->Grid(), number))
      for (const auto& x : deals)
        if (n == QString::fromUtf8(x.match)) numbers.push_back(n);
    return numbers;
  };
  const std::vector<QString> newestFirst = {"10", "2", "1", "3", "7"};
  const std::vector<QString> oldestFirst(newestFirst.rbegin(), newestFirst.rend());
  EXPECT_EQ(listed(), newestFirst);
  // The total rows below the deals show only sums: nothing under the
  // numbers, the price or the lots left.
  const auto rows = Rows(page->Grid());
  ASSERT_EQ(rows.size(), std::size(deals) + 3);
  for (const char* caption : {"成交号", "委托号", "成交价", "剩余量"}) {
    const size_t c = GridColumnOf(query::DealColumns(), caption);
    for (size_t row = std::size(deals); row < rows.size(); ++row)
      EXPECT_EQ(rows[row][c], QString()) << caption << " " << row;
  }
  // Two clicks: one way round and the other, whichever comes first.
  ClickHeader(page->Grid(), time);
  const std::vector<QString> first = listed();
  EXPECT_TRUE(first == newestFirst || first == oldestFirst) << first.front().toStdString();
  ClickHeader(page->Grid(), time);
  EXPECT_EQ(listed(), first == newestFirst ? oldestFirst : newestFirst);
}
