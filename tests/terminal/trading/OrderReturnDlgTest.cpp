// The order-return view in the main frame, over the simulated exchange:
// rows from returns and query answers, the double-click paths (immediate
// cancel, the cancel dialog, the batch dialog), the right click, the frame's
// cancel and batch-cancel commands, and the grid's settings.
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <set>

#include "BatchCancelOrderDlg.h"
#include "CancelAndChgPriceOrderDlg.h"
#include "CoreMessages.h"
#include "DealReturnDlg.h"
#include "MainOrderDlg.h"
#include "OrderReturnDlg.h"
#include "PriceCases.h"
#include "ReturnViewsTestSupport.h"
#include "StoreTestAccess.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// The first two sample accounts as strings, for the store calls and for comparing grid cells.
const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2;

// Each test builds the main frame with MakeFrame, then drives the frame's order-return view and
// reads both its grid and the deal-return grid.
class OrderReturnDlgTest : public ReturnFrameTest {
 protected:
  void SetUp() override {
    ReturnFrameTest::SetUp();
    // Every test starts from the same rb2410 book. With it, the buys at 3621 to 3634 below stay
    // resting, while the buy at 3660 crosses and fills.
    ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", BookAround(3640, 3660, 100)));
  }
  // These accessors dereference frame, so they are valid only after MakeFrame and not after
  // frame.reset().
  COrderReturnDlg& View() { return *frame->m_pOrderReturnView; }
  CCTComGridCtrl& Grid() { return View().Grid(); }
  CCTComGridCtrl& DealGrid() { return frame->m_pDealReturnView->Grid(); }

  // A return as the store posts it, through the hub.
  void Return(const CST::OrderData& o) {
    // The message is posted, not sent, so the row changes only once Drain has pumped it. The text
    // and the order go along as owned payloads.
    PostWindowMessage<WM_ORDER_RETURN>(frame->GetSafeHwnd(), std::make_unique<std::string>("ok"),
                                       std::make_unique<CST::OrderData>(o));
    Drain();
  }
  // The order belongs to account "R1" on the contract zz9999, which the store does not know. Its
  // row identity comes from local, session and front numbers, and sys_order repeats local. For
  // example, Synthetic(1, 1, "a") followed by Synthetic(1, 1, "p") is one order, not two.
  static CST::OrderData Synthetic(int local, int session, const std::string& status) {
    CST::OrderData o = LimitOrder("R1", "zz9999", true, 3725.5, 3);
    o.set_local_no(local);
    o.set_session_id(session);
    o.set_front_id(1);
    o.set_sys_order(std::to_string(local));
    o.set_status(status);
    o.set_nvol(3);
    return o;
  }
  // Waiting for the account-info record as well as the login flag means the start-up queries have
  // been answered before the test goes on.
  void LogIn(const std::string& account) {
    CGlobleData& store = *CGlobleDataManager::instance();
    std::string text;
    ASSERT_TRUE(store.Login(market->LoginOf(account), text)) << text;
    // The start-up ends with the investor's record.
    ASSERT_TRUE(Until([&] {
      return store.IsLoggedIn(account) && StoreTestAccess(store).m_mapAccountInfo.Contains(account) &&
             !store.IsStartingUp(account);
    }));
  }
  // The text LogOut returns is ignored. The only check is that the store's login flag drops.
  void LogOut(const std::string& account) {
    CST::ReqLogOut req;
    req.set_account_no(account);
    std::string text;
    CGlobleDataManager::instance()->LogOut(req, text);
    ASSERT_TRUE(Until([&] { return !CGlobleDataManager::instance()->IsLoggedIn(account); }));
  }
};

TEST_F(OrderReturnDlgTest, ReturnsSetReplaceAndRemoveRows) {
  MakeFrame();
  CCTComGridCtrl& grid = Grid();
  // "a" then "p" of one order: one row, replaced where it stands.
  Return(Synthetic(1, 1, "a"));
  Return(Synthetic(2, 1, "a"));
  CST::OrderData partly = Synthetic(1, 1, "p");
  partly.set_nvol(1);
  partly.set_cvol(2);
  Return(partly);
  // Order 2 arrived later and holds row 0, while order 1 keeps row 1. Column 3 is the status text,
  // 7 the untraded volume (1) and 11 the traded volume (2).
  ASSERT_EQ(2, grid.GetRowCount());
  EXPECT_EQ(1, RowOfOrder(partly));
  EXPECT_EQ(QStringLiteral("部分成交"), Cell(grid, 1, 3));
  EXPECT_EQ("1", Cell(grid, 1, 7));
  EXPECT_EQ("2", Cell(grid, 1, 11));
  // An unknown contract keeps the decimals of its own price.
  EXPECT_EQ("3725.5", Cell(grid, 1, 8));
  // Column 2 is the batch column, and "-" marks an order without a batch.
  EXPECT_EQ("-", Cell(grid, 1, 2));

  // Every finishing status removes the row; without a row it changes nothing.
  int local = 10;
  // For each status the same steps run: add a row, finish the order so its row goes, then send the
  // same status for local+100, which never had a row. The count must stay at 2 throughout.
  for (const char* status : {"c", "d", "b", "f", "n", "q"}) {
    Return(Synthetic(local, 1, "a"));
    ASSERT_GE(RowOfOrder(Synthetic(local, 1, "a")), 0) << status;
    Return(Synthetic(local, 1, status));
    EXPECT_EQ(-1, RowOfOrder(Synthetic(local, 1, "a"))) << status;
    EXPECT_EQ(2, grid.GetRowCount()) << status;
    Return(Synthetic(local + 100, 1, status));
    EXPECT_EQ(2, grid.GetRowCount()) << status;
    ++local;
  }
  // A rejected order keeps its row until a finishing return.
  Return(Synthetic(30, 1, "e"));
  EXPECT_EQ(QStringLiteral("错误委托"), Cell(grid, RowOfOrder(Synthetic(30, 1, "e")), 3));

  // The eo flag decides the open/close text in column 9: "2" and "4" give an empty cell, "3" gives
  // 今 and "1" gives 平. An algo that is absent or 0 shows "-" in column 2, and 12 shows "12".
  struct FlagCase {
    const char* eo;
    int algo;  // -1: absent
    const char* openClose;
    const char* batch;
  } flags[] = {{"2", -1, "", "-"}, {"4", 0, "", "-"}, {"3", 12, "今", "12"}, {"1", 1, "平", "1"}};
  for (const FlagCase& c : flags) {
    CST::OrderData o = Synthetic(local++, 1, "a");
    o.set_eo_flag(c.eo);
    // The field is cleared first so that the -1 case sends an order with no algo_no at all, rather
    // than the one Synthetic set.
    o.clear_algo_no();
    if (c.algo != -1) o.set_algo_no(c.algo);
    Return(o);
    const int row = RowOfOrder(o);
    EXPECT_EQ(QString::fromUtf8(c.openClose), Cell(grid, row, 9)) << c.eo;
    EXPECT_EQ(QString::fromUtf8(c.batch), Cell(grid, row, 2)) << c.eo;
  }
  // One local number in two sessions: two rows.
  Return(Synthetic(50, 1, "a"));
  Return(Synthetic(50, 2, "a"));
  EXPECT_GE(RowOfOrder(Synthetic(50, 1, "a")), 0);
  EXPECT_GE(RowOfOrder(Synthetic(50, 2, "a")), 0);
  // A null order posted to the frame changes nothing.
  const int rows = grid.GetRowCount();
  // A null order is tolerated and leaves the row count as it was.
  View().AddOrderRow(nullptr);
  EXPECT_EQ(rows, grid.GetRowCount());
}

// Returns of a contract the store does not know yet (after a restart, before
// the contract answer): each price with the decimals of the value itself.
TEST_F(OrderReturnDlgTest, PricesOfAnUnknownContractReadAsWritten) {
  MakeFrame();
  int local = 1;
  // Each case writes c.value as the price and expects c.text in column 8, the price column.
  for (const PriceCase& c : PriceCases()) {
    CST::OrderData o = Synthetic(local++, 1, "a");
    o.set_price(c.value);
    Return(o);
    EXPECT_EQ(QString::fromUtf8(c.text), Cell(Grid(), RowOfOrder(o), 8)) << c.what;
  }
}

TEST_F(OrderReturnDlgTest, AnOrderTypedInTheOrderEntryAppearsFillsAndLeaves) {
  MakeFrame();
  CMainOrderDlg* dlg = frame->OrderWindows().MainOrderDlg();
  ASSERT_NE(nullptr, dlg);
  dlg->AddAccount(QString::fromStdString(kA1));
  dlg->RefreshContractList();
  // The lambda fills the entry dialog the way a user would, then clicks confirm. Index 0 of
  // buy/sell is buy (column 5 shows 买) and index 0 of open/close is open (column 9 shows 开).
  auto type = [&](const QString& price) {
    dlg->m_cbAccount->setFocus();
    dlg->m_cbAccount->SetTypedText(QString::fromStdString(kA1));
    dlg->m_cbContract->SetTypedText(QStringLiteral("rb2410"));
    dlg->m_cbBuySell->setCurrentIndex(0);
    dlg->m_editPrice->setText(price);
    dlg->m_cbOpenClose->setCurrentIndex(0);
    dlg->m_editVolume->setFocus();
    dlg->m_editVolume->setText(QStringLiteral("1"));
    QTest::mouseClick(dlg->m_btnConfirm, Qt::LeftButton);
  };
  // The snapshot of numbers that already exist lets NewStoredOrder pick out only the order this
  // test sends, even when earlier rounds left orders on the account.
  const std::set<std::string> earlier = SysOrdersOf(kA1);
  type(QStringLiteral("3631"));
  CST::OrderData resting;
  // The test waits for both the store's record and the grid row, because the view is fed by
  // messages that arrive after the store has the order.
  ASSERT_TRUE(Until([&] { return NewStoredOrder(kA1, 3631, "a", earlier, &resting) && RowOfOrder(resting) >= 0; }));
  const int row = RowOfOrder(resting);
  EXPECT_EQ(QStringLiteral("已经报入"), Cell(Grid(), row, 3));
  EXPECT_EQ(QString::fromStdString(kA1), Cell(Grid(), row, 4));
  EXPECT_EQ(QStringLiteral("买"), Cell(Grid(), row, 5));
  EXPECT_EQ("rb2410", Cell(Grid(), row, 6));
  EXPECT_EQ("3631", Cell(Grid(), row, 8));
  EXPECT_EQ(QStringLiteral("开"), Cell(Grid(), row, 9));
  EXPECT_EQ("SHFE", Cell(Grid(), row, 16));

  const int deals = DealGrid().GetRowCount();
  // At 3660 the buy crosses the book. Its order finishes as "c", the deal grid gains exactly one
  // row, and the order's row leaves while the resting one stays.
  type(QStringLiteral("3660"));
  CST::OrderData filled;
  ASSERT_TRUE(
      Until([&] { return NewStoredOrder(kA1, 3660, "c", earlier, &filled) && DealGrid().GetRowCount() == deals + 1; }));
  Drain();
  EXPECT_EQ(-1, RowOfOrder(filled));
  EXPECT_GE(RowOfOrder(resting), 0);
}

TEST_F(OrderReturnDlgTest, StartUpQueryOfAnAccountWithEarlierOrdersListsEachOnce) {
  // This account is not among those logged in at start-up, so the test controls its whole day.
  const std::string account = "80010004";
  // Earlier in the day, without a frame: one resting order and one fill.
  InstallHub();
  LogIn(account);
  const CST::OrderData resting = PlaceResting(account, "rb2410", true, 3632, 1);
  const std::set<std::string> earlier = SysOrdersOf(account);
  CST::OrderData crossing = LimitOrder(account, "rb2410", true, 3660, 1);
  std::string text;
  ASSERT_TRUE(CGlobleDataManager::instance()->SendOrder(crossing, text)) << text;
  CST::OrderData filled;
  ASSERT_TRUE(Until([&] { return NewStoredOrder(account, 3660, "c", earlier, &filled); }));
  LogOut(account);
  std::vector<CST::OrderData> staleOrders;
  std::vector<CST::DealData> staleDeals;
  // Returns still queued from before the logout are discarded. The frame built later then sees
  // only what the new start-up queries bring.
  CGlobleDataManager::instance()->TakeOrderQueue(staleOrders);
  CGlobleDataManager::instance()->TakeDealQueue(staleDeals);
  // Under --gtest_repeat the account also has the orders and fills of the
  // rounds before: each is listed once as well.
  std::vector<std::string> working;
  // The expected rows are the working orders, keyed as the view keys rows. The marker orders at
  // kMarkerPrice are excluded. The keys are sorted so the comparison does not depend on row order.
  for (const CST::OrderData& o : SimMarket::OrdersOf(account))
    if (!returnrows::RemovesOrderRow(o.status()) && o.price() != SimMarket::kMarkerPrice)
      working.push_back(returnrows::OrderRowKey(o));
  std::sort(working.begin(), working.end());
  std::vector<CST::DealData> fills;
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapDeal.CollectMatching(DealsOf(account), fills);
  const int fillCount = static_cast<int>(fills.size());
  ASSERT_GE(fillCount, 1);

  // The terminal starts: the account's start-up queries fill the views.
  MakeFrame();
  LogIn(account);
  // The wait uses >= because rows can arrive in several answers. After Drain, the exact
  // comparisons show that no order or fill was listed twice.
  ASSERT_TRUE(Until([&] {
    return Grid().GetRowCount() >= static_cast<int>(working.size()) && DealGrid().GetRowCount() >= fillCount;
  }));
  Drain();
  std::vector<std::string> listed = Keys(Grid());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(working, listed);
  EXPECT_GE(RowOfOrder(resting), 0);
  ASSERT_EQ(fillCount, DealGrid().GetRowCount());
  int fillRow = -1;
  // The fill's row is found by its trimmed exchange number in column 1. Column 6 then holds the
  // account and column 5 the price.
  for (int row = 0; row < DealGrid().GetRowCount(); ++row)
    if (Cell(DealGrid(), row, 1) == QString::fromStdString(textkit::Trim(filled.sys_order()))) fillRow = row;
  ASSERT_GE(fillRow, 0);
  EXPECT_EQ(QString::fromStdString(account), Cell(DealGrid(), fillRow, 6));
  EXPECT_EQ("3660", Cell(DealGrid(), fillRow, 5));
  // Refreshing again with nothing pending changes nothing.
  SendWindowMessage<WM_REFRESH_ORDERS>(frame->GetSafeHwnd());
  PostWindowMessage<WM_DEALS_PENDING>(frame->GetSafeHwnd());
  Drain();
  EXPECT_EQ(static_cast<int>(working.size()), Grid().GetRowCount());
  EXPECT_EQ(fillCount, DealGrid().GetRowCount());
}

TEST_F(OrderReturnDlgTest, DoubleClickCancelsAtOnceWhenSetSo) {
  MakeFrame();
  // With dbclickcancel set to 1, a double click on column 6 cancels the order straight away. No
  // dialog opens and no message box appears.
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const CST::OrderData o = PlaceResting(kA1, "rb2410", true, 3633, 1);
  Drain();
  const int64_t before = Cancels(kA1);
  DoubleClickOrder(o, 6);
  EXPECT_TRUE(Until([&] { return RowOfOrder(o) == -1 && Cancels(kA1) == before + 1; }));
  EXPECT_TRUE(boxes.empty());

  // The account logged out: the store refuses and the row stays.
  const std::string account = "80010005";
  LogIn(account);
  const CST::OrderData other = PlaceResting(account, "rb2410", true, 3634, 1);
  LogOut(account);
  Drain();
  DoubleClickOrder(other, 6);
  EXPECT_EQ(QStringList{QStringLiteral("撤单失败，错误原因:客户未登录!")}, BoxTexts());
  EXPECT_GE(RowOfOrder(other), 0);
}

TEST_F(OrderReturnDlgTest, DoubleClickOpensTheCancelDialog) {
  MakeFrame();
  // Each case sets what the dialog is given. An empty newVolume keeps the untraded rest: 3 for
  // these orders. A price change cancels the order and sends it again at newPrice.
  struct Case {
    const char* name;
    double price;
    bool changePrice;
    const char* newPrice;
    const char* newVolume;  // "": keep the untraded rest
    double resentPrice;
    int resentVolume;
  } cases[] = {
      {"plain cancel", 3621, false, "", "", 0, 0},
      {"new price", 3622, true, "3623", "", 3623, 3},
      {"new price and volume", 3624, true, "3625", "1", 3625, 1},
  };
  for (const Case& c : cases) {
    const CST::OrderData o = PlaceResting(kA1, "rb2410", true, c.price, 3);
    Drain();
    // The baseline is settled before the dialog opens. A plain cancel must add no insert, and a
    // price change exactly one, the resend.
    const int64_t inserts = market->SettledInserts(kA1);
    const std::set<std::string> earlier = SysOrdersOf(kA1);
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      EXPECT_EQ(QString::fromStdString(textkit::Trim(o.sys_order())), d.m_editOrderNo->text()) << c.name;
      EXPECT_EQ(QString::fromStdString(kA1), d.m_editAccount->text());
      // rb's price has no decimals.
      EXPECT_EQ(QStringLiteral("rb2410,买入,开仓,%1,投机").arg(c.price), d.m_stDesc->text());
      if (c.changePrice) {
        ClickBox(d.m_chkChangePrice);
        QTest::keyClicks(d.m_editNewPrice, QString::fromUtf8(c.newPrice));
        // The new-volume box is ticked only when a volume is given. selectAll makes the typed text
        // replace the prefilled rest.
        if (*c.newVolume != '\0') {
          ClickBox(d.m_chkNewVolume);
          d.m_editNewVolume->selectAll();
          QTest::keyClicks(d.m_editNewVolume, QString::fromUtf8(c.newVolume));
        }
      }
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickOrder(o, 6);
    EXPECT_TRUE(driver.Done()) << c.name;
    // In every case the original order ends cancelled ("d") and its row leaves the view.
    EXPECT_TRUE(Until([&] { return StoredStatus(o) == "d" && RowOfOrder(o) == -1; })) << c.name;
    if (c.changePrice) {
      CST::OrderData resent;
      ASSERT_TRUE(Until([&] { return NewStoredOrder(kA1, c.resentPrice, "a", earlier, &resent); })) << c.name;
      EXPECT_EQ(c.resentVolume, resent.vol()) << c.name;
      // The resent order carries no batch (algo 0), so its batch cell shows "-".
      EXPECT_EQ(0, resent.algo_no()) << c.name;
      EXPECT_TRUE(Until([&] { return RowOfOrder(resent) >= 0; }));
      EXPECT_EQ("-", Cell(Grid(), RowOfOrder(resent), 2));
      EXPECT_EQ(inserts + 1, market->SettledInserts(kA1)) << c.name;
    } else {
      EXPECT_EQ(inserts, market->SettledInserts(kA1)) << c.name;
    }
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OrderReturnDlgTest, ChangeOfPriceOfAnOrderThatFinishedMeanwhileIsRefused) {
  MakeFrame();
  const CST::OrderData o = PlaceResting(kA1, "rb2410", true, 3626, 2);
  Drain();
  ModalDriver driver;
  driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
    // The order is cancelled elsewhere while the dialog is open; its row
    // leaves the view under the dialog.
    CST::OrderData cancel = OrderNameOf(o);
    std::string text;
    EXPECT_TRUE(CGlobleDataManager::instance()->SendDelOrder(cancel, text)) << text;
    EXPECT_TRUE(Until([&] { return StoredStatus(o) == "d" && RowOfOrder(o) == -1; }));
    ClickBox(d.m_chkChangePrice);
    QTest::keyClicks(d.m_editNewPrice, QStringLiteral("3627"));
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  });
  // A double click on the price column (8) opens the same cancel dialog as column 6 does.
  DoubleClickOrder(o, 8);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(QStringList{QStringLiteral("委托单的状态不允许改价!")}, BoxTexts());
}

TEST_F(OrderReturnDlgTest, DoubleClickOnABatchRow) {
  MakeFrame();
  // A fresh batch number is shared by one order on each of the two accounts, so the batch spans
  // both accounts.
  const int32_t batch = CGlobleDataManager::instance()->NewBatchNo();
  const CST::OrderData a = PlaceResting(kA1, "rb2410", true, 3627, 1, batch);
  const CST::OrderData b = PlaceResting(kA2, "rb2410", true, 3628, 1, batch);
  Drain();
  ASSERT_EQ(QString::number(batch), Cell(Grid(), RowOfOrder(a), 2));
  // The cancel count of both accounts taken together must not change, because every dialog below
  // is closed without confirming.
  const int64_t cancels = Cancels(kA1) + Cancels(kA2);

  // The status column takes the single-order path.
  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>(
        [](CCancelAndChgPriceOrderDlg& d) { QTest::mouseClick(d.m_btnCancel, Qt::LeftButton); });
    DoubleClickOrder(a, 3);
    EXPECT_TRUE(driver.Done());
  }
  // Any other column opens the batch dialog for the batch.
  for (int column : {1, 6, 16}) {
    ModalDriver driver;
    int listed = -1;
    driver.On<CBatchCancelOrderDlg>([&](CBatchCancelOrderDlg& d) {
      listed = d.Grid().GetRowCount();
      EXPECT_EQ(batch, d.m_nBatchNo);
      QTest::mouseClick(d.m_btnExit, Qt::LeftButton);
    });
    DoubleClickOrder(a, column);
    EXPECT_TRUE(driver.Done()) << column;
    EXPECT_EQ(2, listed) << column;
  }
  // The results are ignored. These calls are made for their settling, so the cancel counts
  // compared next would include anything the dialogs had sent.
  market->SettledInserts(kA1);
  market->SettledInserts(kA2);
  EXPECT_EQ(cancels, Cancels(kA1) + Cancels(kA2));
  // A double click beside the rows does nothing.
  CCTComReportControl* report = Grid().GetReportCtrl();
  // The point sits 3 pixels above the bottom of the viewport, below the two rows, so no row is
  // hit.
  QTest::mouseDClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, report->viewport()->height() - 3));
  EXPECT_TRUE(boxes.empty());
  (void)b;
}

TEST_F(OrderReturnDlgTest, RightClicksToggleTheReturnPane) {
  CMainFrame& f = MakeFrame();
  QWidget* orders = f.m_wndSplitterReturns->widget(0);
  QWidget* deals = f.m_wndSplitterReturns->widget(1);
  // The right click lands in the middle of the report viewport inside the given pane.
  auto rightClick = [](QWidget* view) {
    QWidget* viewport = view->findChildren<CCTComReportControl*>().value(0)->viewport();
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, viewport->rect().center());
  };
  // Right-clicking either pane maximizes it by hiding the other one. A second right click on the
  // same pane restores both.
  rightClick(orders);
  EXPECT_EQ(1, f.m_bReturnPaneMaximized);
  EXPECT_TRUE(deals->isHidden());
  EXPECT_FALSE(orders->isHidden());
  rightClick(orders);
  EXPECT_EQ(0, f.m_bReturnPaneMaximized);
  EXPECT_FALSE(deals->isHidden());
  rightClick(deals);
  EXPECT_EQ(1, f.m_bReturnPaneMaximized);
  EXPECT_TRUE(orders->isHidden());
  rightClick(deals);
  EXPECT_EQ(0, f.m_bReturnPaneMaximized);
  EXPECT_FALSE(orders->isHidden());
}

TEST_F(OrderReturnDlgTest, CancelAndBatchCancelCommandsActOnTheFocusedRow) {
  CMainFrame& f = MakeFrame();
  // Without a focused row: no cancel dialog; an empty batch list.
  f.OnCommand(ID_MENU_CANCEL_ORDER);
  {
    ModalDriver driver;
    int listed = -1;
    driver.On<CBatchCancelOrderDlg>([&](CBatchCancelOrderDlg& d) {
      listed = d.Grid().GetRowCount();
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    f.OnCommand(ID_MENU_BATCH_CANCEL);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(0, listed);
  }

  const CST::OrderData single = PlaceResting(kA1, "rb2410", true, 3629, 1);
  const int32_t batch = CGlobleDataManager::instance()->NewBatchNo();
  const CST::OrderData a = PlaceResting(kA1, "rb2410", true, 3630, 1, batch);
  const CST::OrderData b = PlaceResting(kA2, "rb2410", true, 3630, 1, batch);
  Drain();

  // Clicking column 0 focuses the row. The commands then act on that row alone.
  ClickCell(Grid(), RowOfOrder(single), 0);
  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      EXPECT_EQ(QString::fromStdString(single.sys_order()), d.m_editOrderNo->text());
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    f.OnCommand(ID_MENU_CANCEL_ORDER);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_TRUE(Until([&] { return RowOfOrder(single) == -1 && StoredStatus(single) == "d"; }));

  // Focusing the batch member of the second account still lists both members. Confirming cancels
  // both, so both rows leave.
  ClickCell(Grid(), RowOfOrder(b), 0);
  {
    ModalDriver driver;
    driver.On<CBatchCancelOrderDlg>([&](CBatchCancelOrderDlg& d) {
      EXPECT_EQ(2, d.Grid().GetRowCount());
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    f.OnCommand(ID_MENU_BATCH_CANCEL);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_TRUE(Until([&] { return RowOfOrder(a) == -1 && RowOfOrder(b) == -1; }));
  EXPECT_TRUE(boxes.empty());
}

// After a restart the exchange's order numbers run on past 9; however the
// texts are padded, 委托号 and 批次号 sort by value, show the text as
// received without its padding, and orders without a number or batch come
// last both ways.
TEST_F(OrderReturnDlgTest, OrderAndBatchNumbersSortByValueAndShowAsReceived) {
  MakeFrame();
  CCTComGridCtrl& grid = Grid();
  const struct {
    const char* number;
    int batch;
  } orders[] = {{"          12", 0},
                {"           7", 10},
                {"000000000010", 9},
                {"           9", 0},
                {"8", 11},
                {"           11", 2},
                {"", 0}};
  int local = 300;
  for (const auto& o : orders) {
    CST::OrderData order = Synthetic(local++, 1, "a");
    order.set_sys_order(o.number);
    order.set_algo_no(o.batch);
    Return(order);
  }
  ASSERT_EQ(7, grid.GetRowCount());
  // Sorted by value, "000000000010" falls between 9 and 11, and the empty number stays last in
  // both directions.
  ClickHeaderOf(grid, 1);  // descending first
  EXPECT_EQ((QStringList{"12", "11", "000000000010", "9", "8", "7", ""}), ColumnTexts(grid, 1));
  ClickHeaderOf(grid, 1);
  EXPECT_EQ((QStringList{"7", "8", "9", "000000000010", "11", "12", ""}), ColumnTexts(grid, 1));
  // The second click sorts ascending. The three orders with batch 0 show "-" and come last.
  ClickHeaderOf(grid, 2);
  ClickHeaderOf(grid, 2);
  const QStringList batches = ColumnTexts(grid, 2);
  EXPECT_EQ((QStringList{"2", "9", "10", "11", "-", "-", "-"}), batches);
  // The order a double click acts on is the row's record: its number is
  // still the text received.
  GridRow row = RowAt(grid, 0);
  ASSERT_GT(row.size(), 1u);
  EXPECT_EQ(row[1].strText, "11");
  CST::OrderData acted;
  ASSERT_TRUE(View().RowOrder(0, acted));
  EXPECT_EQ(acted.sys_order(), "           11");
}

TEST_F(OrderReturnDlgTest, GridsOfTheViewsAndTheirLayouts) {
  MakeFrame();
  CCTComGridCtrl& orders = Grid();
  CCTComGridCtrl& deals = DealGrid();
  EXPECT_EQ("panelorder", orders.GetGridName());
  EXPECT_EQ("paneldeal", deals.GetGridName());
  EXPECT_EQ(QString::number(IDC_ORDER_RETURN_GRID), orders.GetReportCtrl()->objectName());
  EXPECT_EQ(QString::number(IDC_DEAL_RETURN_GRID), deals.GetReportCtrl()->objectName());
  // The order grid uses 16 columns and the deal grid 14.
  EXPECT_EQ(16, orders.GetLayout().nColumnsUsed);
  EXPECT_EQ(14, deals.GetLayout().nColumnsUsed);
  // Period 0 repaints at the shortest period, never with a 0 ms timer.
  for (CCTComGridCtrl* g : {&orders, &deals}) {
    EXPECT_EQ(0, g->GetRefreshPeriod());
    EXPECT_EQ(10, g->GetReportCtrl()->GetTimerPeriod());
    EXPECT_EQ(0xBAC0BFu, g->GetReportCtrl()->GetGridLineColor());
    EXPECT_EQ(0, g->GetReportCtrl()->GetHorzGridStyle());
    EXPECT_EQ(0, g->GetReportCtrl()->GetVertGridStyle());
  }
  // The deal grid's timer id comes straight after the order grid's.
  EXPECT_GE(orders.GetTimerId(), 111);
  EXPECT_EQ(orders.GetTimerId() + 1, deals.GetTimerId());
  // The grid fills its view.
  EXPECT_EQ(View().rect(), orders.GetReportCtrl()->geometry());
  View().resize(700, 260);
  EXPECT_EQ(QRect(0, 0, 700, 260), orders.GetReportCtrl()->geometry());

  // Rows, sorted by price; then the layout is saved when the frame goes.
  for (int i = 0; i < 6; ++i) {
    CST::OrderData o =
        LimitOrder(i % 2 ? kA2 : kA1, i % 3 ? "rb2410" : "hc2410", i % 2 == 0, 3600 + 7 * ((i * 5) % 6), 1 + i);
    o.set_local_no(900 + i);
    o.set_session_id(1);
    o.set_front_id(1);
    o.set_sys_order(std::to_string(77000 + i));
    o.set_status(i == 4 ? "p" : "a");
    o.set_nvol(1 + i - (i == 4 ? 1 : 0));
    o.set_cvol(i == 4 ? 1 : 0);
    o.set_algo_no(i >= 3 ? 7 : 0);
    o.set_exch("SHFE");
    o.set_order_time("10:1" + std::to_string(i) + ":00");
    Return(o);
  }
  // The column is chosen by its GBK title. After this sort, row 0 holds the highest price, 3635,
  // from i=1.
  orders.SortByColumn(ToGbk(QStringLiteral("委托价")), 1);
  orders.Rebuild(1);
  Settle();
  EXPECT_EQ("3635", Cell(orders, 0, 8));
  EXPECT_TRUE(SaveGrab(&View(), QStringLiteral("order_return_view")));

  // Column 5 is widened to 123. Resetting frame then saves the layout, and reading the user layout
  // of "panelorder" back must show all 16 items with that width.
  orders.GetReportCtrl()->horizontalHeader()->resizeSection(5, 123);
  InstallHub();
  frame.reset();
  Grid_Panel_tag saved;
  ASSERT_TRUE(LoadGridLayout(GridLayoutPath("\\config\\ConfigList.xml"), "panelorder", false, GridLayoutKind::User,
                             GridLayoutOptions(), saved, nullptr));
  ASSERT_EQ(16u, saved.vecItems.size());
  EXPECT_EQ(123, saved.vecItems[5].nWidth);
}

// After a restart the answers come in any order: the view lists the orders
// in the trading day's order from the first row on, the latest on top (the
// night before the day, within one second by the exchange's number), and a
// click on 委托时间 turns that round, never sorting the times as text.
TEST_F(OrderReturnDlgTest, OrdersInSessionOrderFromTheFirstRowAndAfterAHeaderClick) {
  MakeFrame();
  CCTComGridCtrl& grid = Grid();
  // Each index is one more than the column's position in OrderColumns, to match the grid's column
  // index.
  const size_t time = GridColumnOf(returnrows::OrderColumns(), "委托时间") + 1;
  const size_t number = GridColumnOf(returnrows::OrderColumns(), "委托号") + 1;
  const struct {
    const char* time;
    int number;
  } arrivals[] = {{"10:18:48", 21}, {"21:27:03", 11}, {"10:18:48", 20},
                  {"00:30:00", 13}, {"23:59:59", 12}, {"9:05:00", 14}};
  int local = 700;
  for (const auto& a : arrivals) {
    CST::OrderData o = Synthetic(local++, 1, "a");
    o.set_order_date("20240612");
    o.set_order_time(a.time);
    o.set_sys_order(std::to_string(a.number));
    Return(o);
  }
  ASSERT_EQ(6, grid.GetRowCount());
  // The latest order is on top. Day-session times come before the night before, so 00:30:00 lies
  // above 23:59:59 and 21:27:03. Equal times go by number, 21 above 20, and the time shows padded
  // as 09:05:00.
  EXPECT_EQ((QStringList{"10:18:48", "10:18:48", "09:05:00", "00:30:00", "23:59:59", "21:27:03"}),
            ColumnTexts(grid, time));
  EXPECT_EQ((QStringList{"21", "20", "14", "13", "12", "11"}), ColumnTexts(grid, number));
  // One click turns the order round, oldest first, starting at 21:27:03.
  ClickHeaderOf(grid, static_cast<int>(time));
  EXPECT_EQ((QStringList{"21:27:03", "23:59:59", "00:30:00", "09:05:00", "10:18:48", "10:18:48"}),
            ColumnTexts(grid, time));
  EXPECT_EQ((QStringList{"11", "12", "13", "14", "20", "21"}), ColumnTexts(grid, number));
  // A later return finds its place.
  CST::OrderData late = Synthetic(local++, 1, "a");
  late.set_order_date("20240612");
  late.set_order_time("22:00:00");
  late.set_sys_order("15");
  Return(late);
  // The late order at 22:00:00 falls after 21:27:03 (number 11) and before 23:59:59 (number 12) in
  // the ascending view.
  EXPECT_EQ((QStringList{"11", "15", "12", "13", "14", "20", "21"}), ColumnTexts(grid, number));
}

}  // namespace
