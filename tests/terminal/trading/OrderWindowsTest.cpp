// The windows that host an order entry, through the main frame: the trade
// view in the strip and compact layouts, the popup order window, the order
// command, the quote click and the forwarding of logins, contracts, funds
// and order returns; who deletes the order dialog and the compact panel.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTimerEvent>
#include <cstring>
#include <memory>

#include "Config.h"
#include "CoreMessages.h"
#include "MainFrame.h"
#include "MainOrderDlg.h"
#include "OrderEntryIds.h"
#include "OrderEntryTestSupport.h"
#include "QuoteViewLogic.h"
#include "SmallOrderDlg.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"
#include "TestWait.h"
#include "TradeFormView.h"
#include "TradingMessages.h"

using namespace ordertest;

namespace {

class OrderWindowsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.Clear();
    cfg.m_InterFaceSet.set_positionafterorder(-1);
    cfg.m_InterFaceSet.set_positionafterclickquotation(2);
    cfg.m_mapBatchGroup.clear();
    stub = std::make_unique<StubTrading>();
    stub->Account("S1", 100000);
    stub->Contract("stub01");
    stub->Contract("stub02");
  }
  void TearDown() override {
    UninstallWindowHandler();
    frame.reset();
    stub.reset();
    ShellTest::TearDown();
  }

  // A frame of the layout the settings give, installed as the hub.
  CMainFrame& MakeFrame(int taviOrderStype, int orderDlgShowType) {
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.set_taviorderstype(taviOrderStype);
    cfg.m_InterFaceSet.set_orderdlgshowtype(orderDlgShowType);
    frame = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    frame->setGeometry(40, 30, 760, 540);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    Settle();
    return *frame;
  }
  CMainOrderDlg* Dlg() const { return frame->OrderWindows().MainOrderDlg(); }
  CTaviOrderPanelDlg* Panel() const { return frame->OrderWindows().Panel(); }
  // A quote click as the quote tab sends it; price kGridMissingValue is none.
  void QuoteClick(const std::string& contract, double price, QuoteOrderSide side) {
    QuoteToOrder click;
    click.contract = contract;
    click.price = price;
    click.side = side;
    SendWindowMessage<WM_QUOTE_PRICE_TO_ORDER>(frame->GetSafeHwnd(), click);
    Settle();
  }
  void LoginState(const std::string& account, int isMarket) {
    AccountState state;
    state.login.set_account_no(account);
    state.logged_in = state.connected = true;
    state.is_market = isMarket;
    SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(frame->GetSafeHwnd(), state);
  }
  void FundUpdate(const std::string& account) {
    CST::FundData fund;
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapFund.Get(account, fund);
    SendWindowMessage<WM_FUND_UPDATE>(frame->GetSafeHwnd(), fund);
  }
  void OrderReturn(const std::string& account) {
    auto order = std::make_unique<CST::OrderData>();
    order->set_account_no(account);
    order->set_status("a");
    PostWindowMessage<WM_ORDER_RETURN>(frame->GetSafeHwnd(), std::make_unique<std::string>("ok"), std::move(order));
    Until([] { return PendingMessages() == 0; });
  }
  QString FocusName() const {
    QWidget* w = QApplication::focusWidget();
    if (w == nullptr) return QString();
    if (qobject_cast<QLineEdit*>(w) != nullptr && qobject_cast<QComboBox*>(w->parentWidget()) != nullptr)
      return w->parentWidget()->objectName();
    return w->objectName();
  }

  std::unique_ptr<StubTrading> stub;
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(OrderWindowsTest, StripLayoutKeepsTheDialogNinetyPixelsHighAndTakesTheForwarding) {
  CMainFrame& f = MakeFrame(0, 0);
  ASSERT_NE(nullptr, f.m_pTradeView);
  CMainOrderDlg* dlg = Dlg();
  ASSERT_NE(nullptr, dlg);
  ASSERT_TRUE(dlg->HasWindow());
  EXPECT_EQ(f.m_pTradeView, dlg->parentWidget());
  EXPECT_EQ(0, dlg->LayoutMode());
  EXPECT_EQ(CTradeFormView::Layout::kStrip, f.m_pTradeView->GetLayout());
  for (QSize size : {QSize(700, 40), QSize(900, 300)}) {
    f.m_pTradeView->resize(size);
    EXPECT_EQ(QRect(0, 0, size.width(), 90), dlg->geometry());
  }
  f.m_pTradeView->resize(760, 80);
  EXPECT_TRUE(dlg->isVisible());

  // The order command focuses the account; the popup is never made here.
  f.OnCommand(ID_MENU_ORDER);
  EXPECT_EQ(QString::number(IDC_ORDER_ACCOUNT), FocusName());
  EXPECT_EQ(nullptr, f.m_pSmallOrderDlg);

  // Logins, contract updates and funds reach the dialog.
  LoginState("S1", 0);
  LoginState(kMarketDataUser, 1);
  EXPECT_TRUE(dlg->m_cbAccount->HasItem("S1"));
  EXPECT_FALSE(dlg->m_cbAccount->HasItem(kMarketDataUser));
  stub->Contract("stub03");
  SendWindowMessage<WM_CONTRACT_UPDATE>(f.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(dlg->m_cbContract->HasItem("stub03"));

  // A quote click: contract, price and side; the focus by the setting.
  QuoteClick("stub01", 1000, QuoteOrderSide::Sell);
  EXPECT_EQ("stub01", dlg->m_cbContract->SelectedText());
  EXPECT_EQ("1000", dlg->m_editPrice->text());
  EXPECT_EQ("3-  卖", dlg->m_cbBuySell->currentText());
  EXPECT_EQ(QString::number(IDC_ORDER_PRICE), FocusName());
  QuoteClick("stub02", 1001, QuoteOrderSide::Buy);
  EXPECT_EQ("1-买", dlg->m_cbBuySell->currentText());

  dlg->m_cbAccount->SetTypedText("S1");
  FundUpdate("S1");
  EXPECT_EQ("可用资金\t100000.00", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  // An order return of the shown account asks for its funds.
  OrderReturn("S1");
  EXPECT_EQ(std::vector<std::string>{"S1"}, stub->link.fundQueries);
}

TEST_F(OrderWindowsTest, OrderReturnsWhileAFundQueryIsOutAskOnceMoreOnItsAnswer) {
  MakeFrame(0, 0);
  CMainOrderDlg* dlg = Dlg();
  ASSERT_NE(nullptr, dlg);
  LoginState("S1", 0);
  dlg->m_cbAccount->SetTypedText("S1");
  OrderReturn("S1");
  OrderReturn("S1");  // the query is out: the figures would miss this order
  OrderReturn("S1");
  EXPECT_EQ(std::vector<std::string>{"S1"}, stub->link.fundQueries);
  FundUpdate("S1");  // its answer: the one more wanted goes now
  EXPECT_EQ((std::vector<std::string>{"S1", "S1"}), stub->link.fundQueries);
  FundUpdate("S1");  // nothing came meanwhile: nothing more
  EXPECT_EQ((std::vector<std::string>{"S1", "S1"}), stub->link.fundQueries);
  OrderReturn("S1");
  EXPECT_EQ((std::vector<std::string>{"S1", "S1", "S1"}), stub->link.fundQueries);
}

TEST_F(OrderWindowsTest, PopupLayoutMakesThePopupOnFirstUse) {
  CMainFrame& f = MakeFrame(0, 1);
  CMainOrderDlg* dlg = Dlg();
  ASSERT_NE(nullptr, dlg);
  EXPECT_FALSE(dlg->HasWindow());
  EXPECT_EQ(CTradeFormView::Layout::kPopup, f.m_pTradeView->GetLayout());
  EXPECT_TRUE(f.m_pTradeView->children().isEmpty());
  EXPECT_EQ(nullptr, f.m_pSmallOrderDlg);

  f.OnCommand(ID_MENU_ORDER);
  CSmallOrderDlg* popup = f.m_pSmallOrderDlg;
  ASSERT_NE(nullptr, popup);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ("下单", popup->windowTitle());
  const QRect screen = popup->screen()->availableGeometry();
  EXPECT_EQ(QPoint(screen.x() + screen.width() - 190, screen.y() + 20), popup->frameGeometry().topLeft());
  EXPECT_EQ(QSize(190, 510), popup->size());
  ASSERT_TRUE(dlg->HasWindow());
  EXPECT_EQ(popup, dlg->parentWidget());
  EXPECT_EQ(1, dlg->LayoutMode());
  EXPECT_EQ(popup->rect(), dlg->geometry());
  EXPECT_TRUE(dlg->m_cbAccount->HasItem("S1"));
  EXPECT_TRUE(dlg->m_cbContract->HasItem("stub01"));

  // Enter on the popup does not close it; Esc in the dialog, the exit
  // button and the close box hide it; a second command shows it unmoved.
  popup->activateWindow();
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_TRUE(popup->isVisible());
  const QPoint pos = popup->pos();
  dlg->m_cbAccount->setFocus();
  QTest::keyClick(dlg->m_cbAccount, Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(popup->isVisible());
  f.OnCommand(ID_MENU_ORDER);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(pos, popup->pos());
  QTest::mouseClick(dlg->m_btnExit, Qt::LeftButton);
  EXPECT_FALSE(popup->isVisible());
  f.OnCommand(ID_MENU_ORDER);
  popup->close();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(popup, f.m_pSmallOrderDlg);
  f.OnCommand(ID_MENU_ORDER);
  EXPECT_EQ(pos, popup->pos());

  // The keep box keeps the popup on top, in place and shown.
  const QRect before = popup->geometry();
  QTest::mouseClick(dlg->m_chkKeepWindow, Qt::LeftButton, {}, QPoint(5, 10));
  Settle();
  EXPECT_TRUE(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(before, popup->geometry());
  QTest::mouseClick(dlg->m_chkKeepWindow, Qt::LeftButton, {}, QPoint(5, 10));
  Settle();
  EXPECT_FALSE(popup->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(popup->isVisible());
}

TEST_F(OrderWindowsTest, QuoteClickInThePopupLayoutShowsItAtTheFrameCornerOnScreen) {
  CMainFrame& f = MakeFrame(0, 1);
  QuoteClick("stub01", 1000, QuoteOrderSide::Sell);
  CSmallOrderDlg* popup = f.m_pSmallOrderDlg;
  ASSERT_NE(nullptr, popup);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(QSize(200, 520), popup->size());
  const QRect screen = popup->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(popup->frameGeometry())) << popup->x() << "," << popup->y();
  // The corner of a frame that does not fill the screen from its origin.
  const QPoint corner = f.mapToGlobal(QPoint(f.width() - 220, f.height() - 530));
  EXPECT_EQ(std::max(screen.left(), std::min(corner.x(), screen.right() + 1 - 200)), popup->x());
  CMainOrderDlg* dlg = Dlg();
  EXPECT_EQ("stub01", dlg->m_cbContract->SelectedText());
  EXPECT_EQ("1000", dlg->m_editPrice->text());
  EXPECT_EQ("3-  卖", dlg->m_cbBuySell->currentText());
  // Each quote click refills the accounts: typed history goes, typed text stays.
  dlg->AddAccount("S9");
  dlg->m_cbAccount->SetTypedText("S1");
  QuoteClick("stub02", 1001, QuoteOrderSide::Buy);
  EXPECT_FALSE(dlg->m_cbAccount->HasItem("S9"));
  EXPECT_EQ("S1", dlg->m_cbAccount->currentText());
  dlg->m_editVolume->setText("2");
  EXPECT_TRUE(SaveGrab(popup, "order-popup"));
}

TEST_F(OrderWindowsTest, AnyNonZeroCompactSettingGivesThePanel) {
  CMainFrame& f = MakeFrame(2, 0);
  EXPECT_EQ(nullptr, Dlg());
  CTaviOrderPanelDlg* panel = Panel();
  ASSERT_NE(nullptr, panel);
  ASSERT_TRUE(panel->HasWindow());
  EXPECT_EQ(f.m_pTradeView, panel->parentWidget());
  f.m_pTradeView->resize(300, 230);
  EXPECT_EQ(QRect(0, 0, 300, 230), panel->geometry());
  EXPECT_TRUE(panel->isVisible());

  LoginState("S1", 0);
  LoginState(kMarketDataUser, 1);
  EXPECT_TRUE(panel->m_cbAccount->HasItem("S1"));
  // The market-data login is no client account.
  EXPECT_FALSE(panel->m_cbAccount->HasItem(kMarketDataUser));
  SendWindowMessage<WM_CONTRACT_UPDATE>(f.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(panel->m_cbContract->HasItem("stub01"));

  // A quote click sets contract, price, side and focus: the price goes with
  // its own contract.
  panel->SetContract("stub02");
  QuoteClick("stub01", 1000, QuoteOrderSide::Sell);
  EXPECT_EQ("1000", panel->m_editPrice->text());
  EXPECT_TRUE(panel->m_rdSell->isChecked());
  EXPECT_EQ("stub01", panel->m_cbContract->SelectedText());
  EXPECT_EQ(QString::number(IDC_PANEL_PRICE), FocusName());
  // A contract the list does not hold still becomes the panel's, as typed.
  QuoteClick("stub09", 1001, QuoteOrderSide::Buy);
  EXPECT_EQ("stub09", panel->m_cbContract->currentText());
  EXPECT_EQ("1001", panel->m_editPrice->text());
  EXPECT_TRUE(panel->m_rdBuy->isChecked());
  // A click without a price on another contract leaves no price behind; on
  // the same contract the price stays.
  QuoteClick("stub02", kGridMissingValue, QuoteOrderSide::Buy);
  EXPECT_EQ("stub02", panel->m_cbContract->SelectedText());
  EXPECT_EQ(QString(), panel->m_editPrice->text());
  panel->m_editPrice->setText("1002");
  QuoteClick("stub02", kGridMissingValue, QuoteOrderSide::Sell);
  EXPECT_EQ("1002", panel->m_editPrice->text());
  EXPECT_TRUE(panel->m_rdSell->isChecked());

  // Funds refresh the figure; an order return of the shown account asks for funds.
  panel->m_cbAccount->SelectItem(panel->m_cbAccount->findText("S1"));
  panel->SetContract("stub01");
  panel->m_rdBuy->setChecked(true);
  panel->m_editPrice->setText("1000");
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapFund.Update("S1", [](CST::FundData& fund) {
    fund.set_avail_fund(50000);
  });
  FundUpdate("S1");
  EXPECT_EQ("50", panel->m_stFigure->text());
  OrderReturn("S1");
  EXPECT_EQ(std::vector<std::string>{"S1"}, stub->link.fundQueries);

  // No popup in this layout.
  f.OnCommand(ID_MENU_ORDER);
  EXPECT_EQ(nullptr, f.m_pSmallOrderDlg);

  // The frame's registry forgets the panel before the panel goes with its view.
  QPointer<CTaviOrderPanelDlg> watch(panel);
  delete f.m_pTradeView;
  f.m_pTradeView = nullptr;
  EXPECT_TRUE(watch.isNull());
  EXPECT_EQ(nullptr, Panel());
}

TEST_F(OrderWindowsTest, TheOrderDialogOutlivesItsHostsAndItsDeletionClearsTheRegistry) {
  CMainFrame& strip = MakeFrame(0, 0);
  QPointer<CMainOrderDlg> stripDlg(Dlg());
  ASSERT_FALSE(stripDlg.isNull());
  ASSERT_EQ(strip.m_pTradeView, stripDlg->parentWidget());
  delete strip.m_pTradeView;
  strip.m_pTradeView = nullptr;
  ASSERT_FALSE(stripDlg.isNull());
  EXPECT_EQ(nullptr, stripDlg->parentWidget());
  EXPECT_EQ(stripDlg.data(), Dlg());
  delete stripDlg.data();
  EXPECT_TRUE(stripDlg.isNull());
  EXPECT_EQ(nullptr, Dlg());
  UninstallWindowHandler();
  frame.reset();

  // The same for the popup; the frame deletes the dialog when it goes.
  CMainFrame& f = MakeFrame(0, 1);
  f.OnCommand(ID_MENU_ORDER);
  QPointer<CMainOrderDlg> popupDlg(Dlg());
  ASSERT_TRUE(popupDlg->HasWindow());
  ASSERT_EQ(f.m_pSmallOrderDlg, popupDlg->parentWidget());
  delete f.m_pSmallOrderDlg;
  f.m_pSmallOrderDlg = nullptr;
  ASSERT_FALSE(popupDlg.isNull());
  EXPECT_EQ(nullptr, popupDlg->parentWidget());
  EXPECT_EQ(popupDlg.data(), Dlg());
  UninstallWindowHandler();
  frame.reset();
  EXPECT_TRUE(popupDlg.isNull());
}

TEST_F(OrderWindowsTest, TheRegistryDeletesItsDialogOnceAndForgetsWindowsDeletedElsewhere) {
  auto windows = std::make_unique<COrderWindows>();
  QPointer<CMainOrderDlg> owned(new CMainOrderDlg(TestStore(), TestConfig()));
  windows->SetMainOrderDlg(std::unique_ptr<CMainOrderDlg>(owned.data()));
  EXPECT_EQ(owned.data(), windows->MainOrderDlg());
  windows.reset();
  EXPECT_TRUE(owned.isNull());

  COrderWindows other;
  auto* dlg = new CMainOrderDlg(TestStore(), TestConfig());
  other.SetMainOrderDlg(std::unique_ptr<CMainOrderDlg>(dlg));
  delete dlg;
  EXPECT_EQ(nullptr, other.MainOrderDlg());
  auto* panel = new CTaviOrderPanelDlg(TestStore(), TestConfig());
  other.SetPanel(panel);
  EXPECT_EQ(panel, other.Panel());
  delete panel;
  EXPECT_EQ(nullptr, other.Panel());
}

// Counts the timer events that reach the objects under a widget (a line
// edit's caret blinks on its control object, a child of the edit).
class TimerEventCount : public QObject {
 public:
  explicit TimerEventCount(QObject* root) : m_root(root) { qApp->installEventFilter(this); }
  ~TimerEventCount() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Timer) return false;
    for (QObject* o = watched; o != nullptr; o = o->parent())
      if (o == m_root) {
        ++count;
        break;
      }
    return false;
  }
  int count = 0;

 private:
  QObject* m_root;
};

// The fund refresh brings an answer of every logged-in account every few
// seconds: only what shows an account works its figures out again, and a
// burst of the shown group's answers does it twice, not once per answer.
TEST_F(OrderWindowsTest, FundAnswersWorkOutTheFiguresOnlyForWhatIsShownAndAtMostTwiceASecond) {
  stub->Account("S2", 200000);
  stub->Account("S3", 300000);
  MakeFrame(0, 0);
  CMainOrderDlg* dlg = Dlg();
  ASSERT_NE(nullptr, dlg);
  auto member = [](const char* account) {
    GroupCustInfo m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.cust, account, sizeof m.cust - 1);
    m.Hands = 1;
    return m;
  };
  CConfigManager::instance()->m_mapBatchGroup["G"] = {member("S1"), member("S2")};
  auto setFunds = [](const std::string& account, double funds) {
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapFund.Update(account, [&](CST::FundData& fund) {
      fund.set_avail_fund(funds);
    });
  };
  const int quiet = CMainOrderDlg::kFundFiguresMs + 150;

  // A plain account: another account's answer leaves its figures alone.
  dlg->m_cbAccount->SetTypedText("S1");
  dlg->SetContract("stub01");
  dlg->m_editPrice->setText("1000");
  FundUpdate("S1");
  EXPECT_EQ("可用资金\t100000.00", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  int before = dlg->FigureRecomputes();
  FundUpdate("S2");
  FundUpdate("S3");
  QTest::qWait(quiet);
  Settle();
  EXPECT_EQ(before, dlg->FigureRecomputes());
  EXPECT_EQ("可用资金\t100000.00", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  // Its own answer, even unchanged: its positions may have moved.
  FundUpdate("S1");
  EXPECT_EQ(before + 1, dlg->FigureRecomputes());
  QTest::qWait(quiet);

  // A group: an account it does not hold changes nothing, nor does an
  // unchanged answer of a member.
  dlg->m_cbAccount->SetTypedText("*G");
  dlg->SetContract("stub01");
  before = dlg->FigureRecomputes();
  FundUpdate("S3");
  setFunds("S3", 1);
  FundUpdate("S3");
  FundUpdate("S1");  // as the last answer of S1
  FundUpdate("S2");  // as the last answer of S2
  QTest::qWait(quiet);
  Settle();
  EXPECT_EQ(before, dlg->FigureRecomputes());

  // A burst of changed answers of the members: one pass at once, one more
  // when the half second is over, however many answers came.
  for (int i = 1; i <= 20; ++i) {
    const std::string account = i % 2 == 0 ? "S1" : "S2";
    setFunds(account, 1000 + i);
    FundUpdate(account);
  }
  EXPECT_EQ(before + 1, dlg->FigureRecomputes());
  EXPECT_TRUE(Until([&] { return dlg->FigureRecomputes() == before + 2; }));
  QTest::qWait(quiet);
  Settle();
  EXPECT_EQ(before + 2, dlg->FigureRecomputes());

  // The refresh button asks for fresh funds: their answers count.
  QTest::mouseClick(dlg->m_btnRefresh, Qt::LeftButton);
  before = dlg->FigureRecomputes();
  FundUpdate("S1");
  EXPECT_EQ(before + 1, dlg->FigureRecomputes());
  CConfigManager::instance()->m_mapBatchGroup.clear();
}

TEST_F(OrderWindowsTest, FiguresThatStayAsTheyWereAreNotDrawnAgain) {
  MakeFrame(0, 0);
  CMainOrderDlg* dlg = Dlg();
  ASSERT_NE(nullptr, dlg);
  dlg->m_cbAccount->SetTypedText("S1");
  dlg->SetContract("stub01");
  dlg->m_editPrice->setText("1000");
  dlg->RefreshFigures();
  Settle();
  int paints = 0;
  struct PaintCount : QObject {
    explicit PaintCount(int& n) : n(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++n;
      return false;
    }
    int& n;
  } counter(paints);
  for (QLabel* figure : dlg->m_pFigure) figure->installEventFilter(&counter);
  FundUpdate("S1");
  dlg->RefreshFigures();
  Settle();
  EXPECT_EQ(0, paints);
  EXPECT_EQ("可用资金\t100000.00", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  for (QLabel* figure : dlg->m_pFigure) figure->removeEventFilter(&counter);
}

// The two 1 s clock timers drew the same texts twice a second: one tick.
TEST_F(OrderWindowsTest, TheFrameClocksRunOnOneTickASecond) {
  CMainFrame& f = MakeFrame(0, 0);
  struct FrameTimers : QObject {
    explicit FrameTimers(QObject* frame) : frame(frame) { qApp->installEventFilter(this); }
    ~FrameTimers() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == frame && e->type() == QEvent::Timer) ++count;
      return false;
    }
    QObject* frame;
    int count = 0;
  } timers(&f);
  QTest::qWait(3200);
  EXPECT_GE(timers.count, 2);
  EXPECT_LE(timers.count, 4);
  EXPECT_FALSE(f.ClockPane(0)->text().isEmpty());
}

// The caret of the focused field stops blinking once the terminal is left
// alone, and blinks again at the next key.
TEST_F(OrderWindowsTest, TheCaretRestsWhileTheTerminalIsLeftAlone) {
  CMainFrame& f = MakeFrame(0, 0);
  CMainOrderDlg* dlg = Dlg();
  ASSERT_NE(nullptr, dlg);
  QLineEdit* edit = dlg->m_cbAccount->lineEdit();
  edit->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(Until([&] { return edit->hasFocus(); }));
  {
    TimerEventCount blinks(edit);
    QTest::qWait(1200);
    EXPECT_GE(blinks.count, 1) << "the caret blinks while the trader works";
  }
  f.CaretRest().Tick(CCaretRest::Clock::now() + CCaretRest::kIdle + std::chrono::seconds(1));
  EXPECT_TRUE(f.CaretRest().Resting());
  {
    TimerEventCount blinks(edit);
    QTest::qWait(1200);
    EXPECT_EQ(0, blinks.count);
  }
  QTest::keyClick(edit, Qt::Key_Shift);
  EXPECT_FALSE(f.CaretRest().Resting());
  {
    TimerEventCount blinks(edit);
    QTest::qWait(1200);
    EXPECT_GE(blinks.count, 1);
  }
}

}  // namespace
