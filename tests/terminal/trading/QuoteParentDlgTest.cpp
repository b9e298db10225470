// A quote tab on screen (offscreen): its saved contracts, the quotes it takes
// and drops, the contract, price and side a click on each kind of column
// hands on, the keys it
// swallows, and contracts added from the add-contract box and the picker,
// which stay subscribed across restarts of the market-data front and edits
// of the other tabs.
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "CTQoTAddContractDlg.h"
#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTVirtualRecord.h"
#include "ContractGroupSetupDlg.h"
#include "GbkText.h"
#include "HLAddContractEdit.h"
#include "Hooks.h"
#include "QuoteParentDlg.h"
#include "QuoteViewLogic.h"
#include "QuoteViewTestSupport.h"
#include "SimTestSupport.h"
#include "StoreTestAccess.h"
#include "TradingMessages.h"
#include "front/SimServer.h"

using namespace quotetest;

namespace {

class QuoteParentDlgTest : public QuoteViewTest {
 protected:
  // A page inside a window of its own, which owns it.
  CQuoteParentDlg* MakePage(const char* title = "上期所", const char* grid = "SFEMarketGrid") {
    hosts.push_back(std::make_unique<QWidget>());
    QWidget* host = hosts.back().get();
    host->resize(900, 300);
    auto* page = new CQuoteParentDlg(TestStore(), TestConfig());
    page->m_strGridName = QString::fromUtf8(grid);
    page->m_strTabName = QString::fromUtf8(title);
    page->Create(host);
    page->setGeometry(0, 0, 900, 300);
    host->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host));
    Settle();
    return page;
  }
  static std::string Order(CQuoteParentDlg& page) {
    std::string out;
    for (int i = 0; i < page.Grid().GetRowCount(); ++i) {
      std::vector<Quote_Cell_tag> row;
      page.Grid().GetRow(static_cast<unsigned>(i), row);
      out += (out.empty() ? "" : ",") + row.at(0).strText;
    }
    return out;
  }
  static QString Text(CQuoteParentDlg& page, int row, int column) {
    page.Grid().Refresh(0);
    CCTQoTVirtualRecord* model = page.Grid().GetRecord();
    return model->data(model->index(row, column)).toString();
  }
  static void ClickCell(CQuoteParentDlg& page, int row, int column) {
    CCTQoTReportControl* report = page.Grid().GetReportCtrl();
    report->scrollTo(report->model()->index(row, column));
    page.Grid().SyncScrollBar(report->GetHorzOffset());
    QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                      report->visualRect(report->model()->index(row, column)).center());
  }
  std::vector<std::unique_ptr<QWidget>> hosts;
};

}  // namespace

TEST_F(QuoteParentDlgTest, SavedContractsShowInTheirOrderAndUnknownTitlesShowNone) {
  Cfg().SetQuoteTabs({{G("上期所"), {"A", "B", "C"}}, {G("自定义"), {"Z"}}});
  auto page = MakePage();
  EXPECT_EQ(page->objectName(), QStringLiteral("121"));
  EXPECT_EQ(Order(*page), "A,B,C");
  EXPECT_EQ(page->Grid().GetContractGroupName(), QStringLiteral("上期所"));
  // The report down to 20 pixels above the bottom, the bar in that strip after the box.
  CCTQoTReportControl* report = page->Grid().GetReportCtrl();
  EXPECT_EQ(report->geometry(), QRect(0, 0, 900, 280));
  EXPECT_EQ(page->ScrollBar()->geometry(), QRect(108, 280, 792, 20));
  EXPECT_EQ(page->Grid().GetAddContractDlg()->geometry().topLeft(), QPoint(0, 280));

  auto empty = MakePage("中金所", "CFFEXMarketGrid");
  EXPECT_EQ(empty->Grid().GetRowCount(), 0);
}

TEST_F(QuoteParentDlgTest, QuotesOfShownContractsOnlyWithMissingPricesEmpty) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "xx1"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  auto page = MakePage();
  CST::MarketData rb = Quote("rb2410", 3655);
  rb.set_askprice1(1.7976931348623157e308);
  rb.set_turnover(1.7976931348623157e308);
  page->OnQuote(rb);
  page->OnQuote(Quote("cu2407", 80000));  // not shown: dropped
  page->OnQuote(Quote("xx1", 12.345));    // unknown to the store: as in the book
  EXPECT_EQ(Order(*page), "rb2410,xx1");
  EXPECT_EQ(Text(*page, 0, 1), QStringLiteral("3655.0"));
  EXPECT_EQ(Text(*page, 0, 3), QString());
  EXPECT_EQ(Text(*page, 0, 16), QString());
  EXPECT_EQ(Text(*page, 1, 1), QStringLiteral("12.345"));
}

TEST_F(QuoteParentDlgTest, ClickHandsContractPriceAndSideToTheMainWindow) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "au2408", "zz9"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  StoreTestAccess(Store()).m_mapContract.Set("au2408", Contract("au2408", 2));
  CST::MarketData rb = Quote("rb2410", 3551);
  rb.set_bidprice1(3550);
  rb.set_askprice1(3552);
  StoreTestAccess(Store()).m_mapMarket.Set("rb2410", rb);
  auto page = MakePage();
  page->OnQuote(rb);
  const struct {
    int row;
    int column;
    const char* contract;
    const char* price;
    QuoteOrderSide side;
  } cases[] = {
      {0, 2, "rb2410", "3550.0", QuoteOrderSide::Sell},  // the bid: sell at it
      {0, 3, "rb2410", "3552.0", QuoteOrderSide::Buy},   // the ask: buy at it
      {0, 1, "rb2410", "3551.0", QuoteOrderSide::Buy},   // last price on any other column
      {0, 0, "rb2410", "3551.0", QuoteOrderSide::Buy},
      {1, 3, "au2408", "inf", QuoteOrderSide::Buy},  // no quote yet: no price, never 0
      {1, 2, "au2408", "inf", QuoteOrderSide::Sell},
      {2, 3, "zz9", "inf", QuoteOrderSide::Buy},  // unknown to the store
  };
  for (const auto& c : cases) {
    hub.got.clear();
    // Past the icon box of the first column.
    if (c.column == 0) {
      CCTQoTReportControl* report = page->Grid().GetReportCtrl();
      const QRect r = report->visualRect(report->model()->index(c.row, 0));
      QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 40, r.center().y()));
    } else {
      ClickCell(*page, c.row, c.column);
    }
    const auto sent = hub.Of(WM_QUOTE_PRICE_TO_ORDER);
    ASSERT_EQ(sent.size(), 1u) << c.contract << " " << c.column;
    EXPECT_EQ(sent[0].w, QString::fromLatin1(c.contract));
    EXPECT_EQ(sent[0].l, QString::fromLatin1(c.price)) << c.contract << " " << c.column;
    EXPECT_EQ(sent[0].side, c.side) << c.contract << " " << c.column;
  }
  // Without a main window nothing is sent.
  UninstallWindowHandler();
  hub.got.clear();
  ClickCell(*page, 0, 2);
  EXPECT_TRUE(hub.got.empty());
}

// The side belongs to the column, not to where it stands: with the bid
// dragged to the front, a click on the bid cell still sells at the bid and
// a click on the ask cell buys at the ask.
TEST_F(QuoteParentDlgTest, BidAndAskCellsSendTheirPriceAndSideWhereverTheColumnsStand) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  CST::MarketData rb = Quote("rb2410", 3551);
  rb.set_bidprice1(3550);
  rb.set_askprice1(3552);
  StoreTestAccess(Store()).m_mapMarket.Set("rb2410", rb);
  auto page = MakePage();
  page->OnQuote(rb);
  CCTQoTReportControl* report = page->Grid().GetReportCtrl();
  QHeaderView* header = report->horizontalHeader();
  const int bid = static_cast<int>(QuoteColumnOf("买价"));
  const int ask = static_cast<int>(QuoteColumnOf("卖价"));
  const auto clickOn = [&](int logical) {
    hub.got.clear();
    QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                      report->visualRect(report->model()->index(0, logical)).center());
    const auto sent = hub.Of(WM_QUOTE_PRICE_TO_ORDER);
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? QuoteToOrder() : sent[0].click;
  };
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "bid column first" : "as shipped");
    if (moved) {
      const auto centre = [&](int logical) {
        return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                      header->height() / 2);
      };
      const QPoint from = centre(bid);
      QWidget* area = header->viewport();
      QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, from);
      QTest::mouseMove(area, from + QPoint(-10, 0));
      QTest::mouseMove(area, QPoint(2, from.y()));
      QTest::mouseRelease(area, Qt::LeftButton, Qt::NoModifier, QPoint(2, from.y()));
      ASSERT_EQ(header->visualIndex(bid), 0);
      ASSERT_EQ(page->Grid().GetLayout().vecItems[static_cast<size_t>(bid)].nIndex, 0);
    }
    const QuoteToOrder sell = clickOn(bid);
    EXPECT_EQ(sell.contract, "rb2410");
    EXPECT_EQ(sell.price, 3550);
    EXPECT_EQ(sell.decimals, 1);
    EXPECT_EQ(sell.side, QuoteOrderSide::Sell);
    const QuoteToOrder buy = clickOn(ask);
    EXPECT_EQ(buy.contract, "rb2410");
    EXPECT_EQ(buy.price, 3552);
    EXPECT_EQ(buy.side, QuoteOrderSide::Buy);
    EXPECT_EQ(QuoteToOrderPriceText(buy), "3552.0");
  }
}

TEST_F(QuoteParentDlgTest, EnterAndEscapeDoNotCloseThePage) {
  auto page = MakePage();
  QWidget* host = page->parentWidget();
  for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    for (QWidget* target : {static_cast<QWidget*>(page), static_cast<QWidget*>(page->Grid().GetReportCtrl())}) {
      // Consumed: a key the page lets through goes on to the tab control,
      // the quote view and the frame.
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      EXPECT_TRUE(press.isAccepted()) << key;
      QTest::keyClick(target, static_cast<Qt::Key>(key));
      Settle();
      EXPECT_TRUE(page->isVisible()) << key;
      EXPECT_TRUE(page->isVisibleTo(host)) << key;
      EXPECT_EQ(page->parentWidget(), host) << key;
      EXPECT_EQ(page->result(), 0) << key;
    }
  }
}

TEST_F(QuoteParentDlgTest, ContractsFromTheBoxAndThePickerJoinForThisRunOnly) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("cu2407", Contract("cu2407", 0));
  StoreTestAccess(Store()).m_mapMarket.Set("cu2407", Quote("cu2407", 80010, 80000));
  auto page = MakePage();
  CHLAddContractEdit* edit = page->Grid().GetAddContractDlg()->GetEdit();
  boxAnswer = IDYES;
  QTest::keyClicks(edit, QStringLiteral("CU2407"));  // the store's code is found in any case
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Order(*page), "cu2407,rb2410");
  EXPECT_EQ(Text(*page, 0, 1), QStringLiteral("80010"));  // its latest quote at once

  // The picker posts by handle through the hub; the page frees the text.
  PostWindowMessage<WM_QOT_CONTRACT_ADD>(page->GetSafeHwnd(), std::make_unique<QString>(QStringLiteral("al2407")),
                                         nullptr);
  Settle();
  EXPECT_EQ(Order(*page), "al2407,cu2407,rb2410");
  // Neither is saved to the tab's list.
  ASSERT_EQ(Cfg().GetQuoteTabs().size(), 1u);
  EXPECT_EQ(Cfg().GetQuoteTabs()[0].contracts, std::vector<std::string>{"rb2410"});
  // Row clicks in the icon box and double clicks do nothing to the page.
  PostWindowMessage<WM_QOT_ROW_DBLCLK>(page->GetSafeHwnd(), std::make_unique<QString>(QStringLiteral("al2407")));
  PostWindowMessage<WM_QOT_ROW_CLICK>(page->GetSafeHwnd(), std::make_unique<QString>(QStringLiteral("al2407")));
  Settle();
  EXPECT_EQ(Order(*page), "al2407,cu2407,rb2410");
}

TEST_F(QuoteParentDlgTest, HorizontalScrollMessagesReachTheGrid) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  auto page = MakePage();
  page->OnHScroll(SB_LINERIGHT, 0, page->ScrollBar());
  EXPECT_EQ(page->Grid().GetReportCtrl()->GetHorzOffset(), 100);
  page->OnHScroll(SB_LINELEFT, 0, page->ScrollBar());
  EXPECT_EQ(page->Grid().GetReportCtrl()->GetHorzOffset(), 0);
}

// ---------------------------------------------------------------------------
// Subscriptions of the shown contracts against the simulated market-data
// front: restarts of the front, and the contract groups editor beside rows
// added for the run.

namespace {

sim::Book Book(double bid, double step) {
  sim::Book book;
  for (int i = 0; i < 5; ++i) {
    book.bids[i] = {bid - step * i, 100 + i};
    book.asks[i] = {bid + step * (i + 1), 200 + i};
  }
  return book;
}

class QuoteSubscriptionTest : public QuoteParentDlgTest {
 protected:
  void SetUp() override {
    QuoteParentDlgTest::SetUp();
    std::string error;
    ASSERT_TRUE(server.Start(SampleMarket(), &error)) << error;
    for (const char* code : {"rb2410", "cu2407", "m2409", "ag2408", "au2408"})
      StoreTestAccess(Store()).m_mapContract.Set(code, Contract(code, 0));
    SimulatedExchange::StartStore();
  }
  void TearDown() override {
    dialog.reset();
    view.reset();
    server.Stop();
    QuoteParentDlgTest::TearDown();
  }
  void LogInMarket() {
    CST::ReqLogin login = server.MarketLogin();
    std::string text;
    ASSERT_TRUE(Store().LoginMarket(login, text)) << text;
    ASSERT_TRUE(Until([&] { return Store().GetMarketState().logged_in; }));
  }
  // A contract typed into the tab's add-contract box.
  void AddFromBox(CQuoteParentDlg& page, const char* code) {
    CHLAddContractEdit* edit = page.Grid().GetAddContractDlg()->GetEdit();
    boxAnswer = IDYES;
    edit->clear();
    QTest::keyClicks(edit, QString::fromLatin1(code));
    QTest::keyClick(edit, Qt::Key_Return);
    Settle();
    ASSERT_TRUE(page.Grid().Rows().Has(code)) << code;
  }
  // True once the view's poll has put the bid into the page's row of code.
  bool Shows(CQuoteParentDlg& page, const std::string& code, double bid) {
    view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
    for (int i = 0; i < page.Grid().GetRowCount(); ++i) {
      std::vector<Quote_Cell_tag> row;
      page.Grid().GetRow(static_cast<unsigned>(i), row);
      if (row.empty() || row[0].strText != code) continue;
      for (const Quote_Cell_tag& cell : row)
        if (std::fabs(cell.dValue - bid) < 1e-6) return true;
    }
    return false;
  }
  int64_t Unsubscribes() const {
    return server->Exchange().TotalCounters().of(sim::RequestKind::UnSubscribeMarketData);
  }
  // The contract groups editor as the view opens it, shown and active.
  CContractGroupSetupDlg& OpenEditor(const char* tab) {
    dialog = std::make_unique<CContractGroupSetupDlg>(TestStore(), TestConfig());
    dialog->m_strEditTab = QString::fromUtf8(tab);
    dialog->m_pQuoteFormView = view.get();
    dialog->m_hQuoteFormView = view->GetSafeHwnd();
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return *dialog;
  }
  void ClickEditor(int id) { QTest::mouseClick(dialog->findChild<QPushButton*>(QString::number(id)), Qt::LeftButton); }
  void SelectRight(const char* code) {
    QListWidget* list = dialog->RightList();
    const QList<QListWidgetItem*> found = list->findItems(QString::fromLatin1(code), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << code;
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found.first()).center());
  }

  SimulatedExchange server;
  std::unique_ptr<CQuoteFormView> view;
  std::unique_ptr<CContractGroupSetupDlg> dialog;
};

}  // namespace

TEST_F(QuoteSubscriptionTest, ContractsAddedForTheRunMoveAgainAfterTheMarketDataFrontRestarts) {
  Cfg().SetQuoteTabs({{G("自定义"), {"rb2410"}}});
  view = MakeView();
  CQuoteParentDlg& custom = *view->Page(4);
  LogInMarket();
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", Book(3650, 1)));
  ASSERT_TRUE(Until([&] { return Shows(custom, "rb2410", 3650); }));
  AddFromBox(custom, "cu2407");
  ASSERT_TRUE(server->Exchange().SetBook("cu2407", Book(80000, 10)));
  ASSERT_TRUE(Until([&] { return Shows(custom, "cu2407", 80000); }));

  // The front goes away; a contract added meanwhile cannot be subscribed.
  const int port = server->MdPort();
  server->Md().Close();
  ASSERT_TRUE(Until([&] { return !Store().GetMarketState().connected; }));
  AddFromBox(custom, "m2409");
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", Book(3660, 1)));
  ASSERT_TRUE(server->Exchange().SetBook("cu2407", Book(80100, 10)));
  ASSERT_TRUE(server->Exchange().SetBook("m2409", Book(3410, 1)));

  // Back again: the saved contract, the one added for the run and the one
  // added while it was down all move within a few seconds.
  ASSERT_TRUE(server->Md().Open(port));
  ASSERT_TRUE(Until([&] { return Store().GetMarketState().logged_in; }));
  EXPECT_TRUE(Until([&] { return Shows(custom, "rb2410", 3660); }));
  EXPECT_TRUE(Until([&] { return Shows(custom, "cu2407", 80100); }));
  EXPECT_TRUE(Until([&] { return Shows(custom, "m2409", 3410); }));
}

TEST_F(QuoteSubscriptionTest, RemovingAContractFromOneTabNeverFreezesItInAnother) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "cu2407"}}});
  view = MakeView();
  CQuoteParentDlg& shfe = *view->Page(0);
  CQuoteParentDlg& custom = *view->Page(4);
  LogInMarket();
  AddFromBox(custom, "rb2410");
  AddFromBox(custom, "ag2408");
  ASSERT_TRUE(server->Exchange().SetBook("ag2408", Book(7800, 1)));
  ASSERT_TRUE(Until([&] { return Shows(custom, "ag2408", 7800); }));
  const int64_t unsubscribesBefore = Unsubscribes();

  // 上期所 drops rb2410, which 自定义 shows for this run.
  view->TabCtrl()->setCurrentIndex(0);
  OpenEditor("上期所");
  SelectRight("rb2410");
  ClickEditor(CContractGroupSetupDlg::IDC_BUTTON_REMOVE);
  ClickEditor(CContractGroupSetupDlg::IDC_BUTTON_SAVE);
  ASSERT_TRUE(dialog->IsSaved());
  Settle();
  ASSERT_FALSE(shfe.Grid().Rows().Has("rb2410"));
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", Book(3670, 1)));
  EXPECT_TRUE(Until([&] { return Shows(custom, "rb2410", 3670); })) << "rb2410 froze in 自定义";
  EXPECT_EQ(Unsubscribes(), unsubscribesBefore);

  // Saving 自定义 drops its rows for the run with the reload: nobody shows
  // rb2410 or ag2408 any more, and both are released.
  view->TabCtrl()->setCurrentIndex(4);
  OpenEditor("自定义");
  ClickEditor(CContractGroupSetupDlg::IDC_BUTTON_SAVE);
  ASSERT_TRUE(dialog->IsSaved());
  Settle();
  ASSERT_FALSE(custom.Grid().Rows().Has("ag2408"));
  EXPECT_TRUE(Until([&] { return Unsubscribes() > unsubscribesBefore; }));
  EXPECT_EQ(Store().ShownCount("rb2410"), 0);
  EXPECT_EQ(Store().ShownCount("ag2408"), 0);
  EXPECT_EQ(Store().ShownCount("cu2407"), 1);
  // New books of the two, then of cu2407: once cu2407's is in, theirs would
  // be too if they were still subscribed.
  server->Exchange().Flush();
  ASSERT_TRUE(server->Exchange().SetBook("ag2408", Book(7810, 1)));
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", Book(3680, 1)));
  ASSERT_TRUE(server->Exchange().SetBook("cu2407", Book(80200, 10)));
  server->Exchange().Flush();
  ASSERT_TRUE(Until([&] { return Shows(shfe, "cu2407", 80200); }));
  CST::MarketData ag, rb;
  ASSERT_TRUE(StoreTestAccess(Store()).m_mapMarket.Get("ag2408", ag));
  ASSERT_TRUE(StoreTestAccess(Store()).m_mapMarket.Get("rb2410", rb));
  EXPECT_NEAR(ag.bidprice1(), 7800, 1e-6);
  EXPECT_NEAR(rb.bidprice1(), 3670, 1e-6);
}
