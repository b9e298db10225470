// The deal-return view in the main frame, over the simulated exchange: live
// fills and their query copies, fills of one order, both legs of a
// self-trade, the statuses not shown, exchange numbers, and the double click
// that prepares a closing order.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "CoreMessages.h"
#include "DealReturnDlg.h"
#include "MainOrderDlg.h"
#include "ReturnViewsTestSupport.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"
#include "WindowTestHub.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2, kA3 = SimMarket::kA3;

// Records the messages of every window, then hands them to the frame.
class MessageSpy : public WindowTestHub {
 public:
  explicit MessageSpy(CMainFrame* frame) {
    route = [frame](HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
      return frame->HandleMessage(hWnd, msg, wParam, lParam);
    };
    isWindow = [frame](HWND hWnd) { return frame->IsWindow(hWnd); };
    onWakeUp = [frame] { frame->WakeUp(); };
  }
};

class DealReturnDlgTest : public ReturnFrameTest {
 protected:
  void SetUp() override {
    ReturnFrameTest::SetUp();
    ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", BookAround(3640, 3660, 100)));
  }
  CCTComGridCtrl& Grid() { return frame->m_pDealReturnView->Grid(); }

  void Deal(const CST::DealData& d) {
    PostWindowMessage<WM_DEAL_RETURN>(frame->GetSafeHwnd(), std::make_unique<CST::DealData>(d));
    Drain();
  }
  static CST::DealData Synthetic(const std::string& sysOrder, const std::string& sysMatch, const std::string& status) {
    CST::DealData d;
    d.set_account_no("R1");
    d.set_exch("SHFE");
    d.set_sys_order(sysOrder);
    d.set_sys_match(sysMatch);
    d.set_status(status);
    d.set_contract("rb2410");
    d.set_cvol(1);
    d.set_cprice(3650);
    d.set_bs_flag("0");
    d.set_eo_flag("0");
    d.set_sh_flag("0");
    d.set_local_no(5);
    d.set_match_time("10:00:00");
    return d;
  }
  // The store's fills of an order.
  static std::vector<CST::DealData> FillsOf(const CST::OrderData& order) {
    std::vector<CST::DealData> all, fills;
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapDeal.CollectMatching(DealsOf(order.account_no()), all);
    for (const CST::DealData& d : all)
      if (d.sys_order() == order.sys_order()) fills.push_back(d);
    return fills;
  }
  CST::OrderData Fill(const std::string& account, double price, int vol, const char* status = "c") {
    const std::set<std::string> earlier = SysOrdersOf(account);
    CST::OrderData o = LimitOrder(account, "rb2410", true, price, vol);
    std::string text;
    EXPECT_TRUE(CGlobleDataManager::instance()->SendOrder(o, text)) << text;
    CST::OrderData filled;
    EXPECT_TRUE(Until([&] { return NewStoredOrder(account, price, status, earlier, &filled); }));
    return filled;
  }
};

TEST_F(DealReturnDlgTest, StatusesAndExchangeNumbers) {
  MakeFrame();
  CCTComGridCtrl& grid = Grid();
  for (const char* status : {"o", "a", "d", "e", "n", "f", "q"}) Deal(Synthetic("1", status, status));
  EXPECT_EQ(0, grid.GetRowCount());
  frame->m_pDealReturnView->AddDealRow(nullptr);
  EXPECT_EQ(0, grid.GetRowCount());
  // A fill that left its order partly traded is a fill all the same.
  Deal(Synthetic("1", "p", "p"));
  EXPECT_EQ(1, grid.GetRowCount());
  EXPECT_EQ(QStringLiteral("部分成交"), Cell(grid, 0, 2));

  struct Case {
    const char* sysOrder;
    const char* sysMatch;
    const char* shownOrder;
    const char* shownMatch;
  } cases[] = {
      // As received without the padding; sorted by the value.
      {"   2001", "  9001", "2001", "9001"},
      {"", "x9", "", "x9"},
      {"abc", "12ab", "abc", "12ab"},
      {"4294967296", "12345678901234", "4294967296", "12345678901234"},
  };
  for (const Case& c : cases) {
    Deal(Synthetic(c.sysOrder, c.sysMatch, "c"));
    const int row = RowOf(grid, returnrows::DealRowKey(Synthetic(c.sysOrder, c.sysMatch, "c")));
    ASSERT_GE(row, 0) << c.sysOrder;
    EXPECT_EQ(QString::fromUtf8(c.shownOrder), Cell(grid, row, 1)) << c.sysOrder;
    EXPECT_EQ(QString::fromUtf8(c.shownMatch), Cell(grid, row, 11)) << c.sysMatch;
  }
  EXPECT_EQ(5, grid.GetRowCount());
  // Any other status is shown, and rows are never removed.
  Deal(Synthetic("3001", "9301", "b"));
  Deal(Synthetic("3001", "9301", "d"));
  EXPECT_EQ(6, grid.GetRowCount());
}

// After a restart the returns of the day arrive before the contract list:
// their prices show the decimals they have until the list comes, then their
// contract's.
TEST_F(DealReturnDlgTest, PricesShownBeforeTheContractListTakeItsDecimals) {
  MakeFrame();
  CGlobleData& store = *CGlobleDataManager::instance();
  const struct {
    const char* contract;
    int decimals;
    double price;
    const char* before;
    const char* after;
    const char* averageBefore;  // an average has no decimals of its own: 2
  } cases[] = {
      {"zf2406", 1, 3500, "3500", "3500.0", "3500.00"},  // tick 0.2
      {"zg2408", 2, 550, "550", "550.00", "550.00"},     // tick 0.02
      {"zi2409", 1, 883, "883", "883.0", "883.00"},      // tick 0.5
      {"zj2409", 1, 882.5, "882.5", "882.5", "882.50"},
  };
  for (const auto& c : cases) StoreTestAccess(store).m_mapContract.Erase(c.contract);
  int n = 0;
  for (const auto& c : cases) {
    CST::OrderData o;
    o.set_account_no("R1");
    o.set_local_no(700 + ++n);
    o.set_session_id(7);
    o.set_front_id(7);
    o.set_sys_order(std::to_string(7000 + n));
    o.set_status("p");
    o.set_contract(c.contract);
    o.set_bs_flag("0");
    o.set_eo_flag("0");
    o.set_sh_flag("0");
    o.set_price(c.price);
    o.set_cprice(c.price);
    o.set_vol(2);
    o.set_cvol(1);
    o.set_nvol(1);
    PostWindowMessage<WM_ORDER_RETURN>(frame->GetSafeHwnd(), std::make_unique<std::string>(),
                                       std::make_unique<CST::OrderData>(o));
    CST::DealData d = Synthetic(o.sys_order(), std::to_string(9700 + n), "p");
    d.set_contract(c.contract);
    d.set_cprice(c.price);
    Deal(d);
  }
  Drain();
  CCTComGridCtrl& orders = frame->m_pOrderReturnView->Grid();
  CCTComGridCtrl& deals = Grid();
  auto shown = [&](bool after) {
    int k = 0;
    for (const auto& c : cases) {
      ++k;
      const QString text = QString::fromUtf8(after ? c.after : c.before);
      const int orderRow = RowOf(orders, recordrows::RowKey({"R1", std::to_string(700 + k), "7", "7"}));
      ASSERT_GE(orderRow, 0) << c.contract;
      EXPECT_EQ(text, Cell(orders, orderRow, 8)) << c.contract << " 委托价";
      EXPECT_EQ(after ? text : QString::fromUtf8(c.averageBefore), Cell(orders, orderRow, 12))
          << c.contract << " 成交均价";
      int dealRow = -1;
      for (int i = 0; i < deals.GetRowCount(); ++i)
        if (Cell(deals, i, 11) == QString::number(9700 + k)) dealRow = i;
      ASSERT_GE(dealRow, 0) << c.contract;
      EXPECT_EQ(text, Cell(deals, dealRow, 5)) << c.contract << " 成交价";
    }
  };
  shown(false);
  for (const auto& c : cases) {
    CST::ContractData contract;
    contract.set_contract(c.contract);
    contract.set_exch("SHFE");
    contract.set_hands(10);
    contract.set_decimal(c.decimals);
    StoreTestAccess(store).m_mapContract.Set(c.contract, contract);
  }
  SendWindowMessage<WM_CONTRACT_UPDATE>(frame->GetSafeHwnd(), nullptr);
  Settle();
  shown(true);
  for (const auto& c : cases) StoreTestAccess(store).m_mapContract.Erase(c.contract);
}

TEST_F(DealReturnDlgTest, ALiveFillAndItsQueryCopyShareARow) {
  MakeFrame();
  const CST::OrderData filled = Fill(kA1, 3660, 1);
  ASSERT_TRUE(Until([&] { return Grid().GetRowCount() == 1; }));
  std::vector<CST::DealData> fills = FillsOf(filled);
  ASSERT_EQ(1u, fills.size());
  const int row = RowOf(Grid(), returnrows::DealRowKey(fills[0]));
  ASSERT_EQ(0, row);
  EXPECT_EQ(QString::fromStdString(filled.sys_order()), Cell(Grid(), 0, 1));
  EXPECT_EQ(QStringLiteral("全部成交"), Cell(Grid(), 0, 2));
  EXPECT_EQ("rb2410", Cell(Grid(), 0, 3));
  EXPECT_EQ("1", Cell(Grid(), 0, 4));
  EXPECT_EQ("3660", Cell(Grid(), 0, 5));
  EXPECT_EQ(QString::fromStdString(kA1), Cell(Grid(), 0, 6));
  EXPECT_EQ(QStringLiteral("买"), Cell(Grid(), 0, 7));
  EXPECT_EQ(QStringLiteral("开"), Cell(Grid(), 0, 8));
  EXPECT_EQ("SHFE", Cell(Grid(), 0, 13));

  // The same fill from a deal query.
  CGlobleDataManager::instance()->AddQueryDeal(fills[0]);
  PostWindowMessage<WM_DEALS_PENDING>(frame->GetSafeHwnd());
  Drain();
  EXPECT_EQ(1, Grid().GetRowCount());
}

TEST_F(DealReturnDlgTest, TwoFillsOfOneOrderGiveTwoRows) {
  MakeFrame();
  ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", BookAround(3640, 3660, 1)));
  const CST::OrderData filled = Fill(kA2, 3661, 2);
  ASSERT_TRUE(Until([&] { return FillsOf(filled).size() == 2 && Grid().GetRowCount() == 2; }));
  EXPECT_NE(Cell(Grid(), 0, 11), Cell(Grid(), 1, 11));
  EXPECT_EQ(Cell(Grid(), 0, 1), Cell(Grid(), 1, 1));
  // The first fill left the order partly traded.
  EXPECT_EQ(QStringLiteral("全部成交"), Cell(Grid(), 0, 2));
  EXPECT_EQ(QStringLiteral("部分成交"), Cell(Grid(), 1, 2));
}

TEST_F(DealReturnDlgTest, BothLegsOfASelfTradeGiveTwoRows) {
  MakeFrame();
  const CST::OrderData buy = PlaceResting(kA3, "rb2410", true, 3650, 1);
  const CST::OrderData sell = PlaceResting(kA3, "rb2410", false, 3650, 1);
  std::string why;
  ASSERT_TRUE(market->server->Exchange().CrossOrders(buy.sys_order(), sell.sys_order(), &why)) << why;
  ASSERT_TRUE(Until([&] { return Grid().GetRowCount() == 2; }));
  Drain();
  EXPECT_EQ(2, Grid().GetRowCount());
  EXPECT_EQ(Cell(Grid(), 0, 11), Cell(Grid(), 1, 11));
  EXPECT_NE(Cell(Grid(), 0, 7), Cell(Grid(), 1, 7));
  EXPECT_TRUE(SaveGrab(frame->m_pDealReturnView, QStringLiteral("deal_return_view")));
}

TEST_F(DealReturnDlgTest, DoubleClickPreparesAClosingOrder) {
  MakeFrame();
  CMainOrderDlg* dlg = frame->OrderWindows().MainOrderDlg();
  ASSERT_NE(nullptr, dlg);
  dlg->RefreshContractList();
  dlg->m_cbOpenClose->setCurrentIndex(0);
  Deal(Synthetic("2001", "9001", "c"));
  DoubleClickCell(Grid(), 0, DisplayColumnOf(Grid(), 1));
  EXPECT_EQ("rb2410", dlg->m_cbContract->SelectedText());
  EXPECT_EQ(QStringLiteral("2-  平"), dlg->m_cbOpenClose->currentText());
  // Beside the rows: nothing.
  dlg->m_cbOpenClose->setCurrentIndex(0);
  CCTComReportControl* report = Grid().GetReportCtrl();
  QTest::mouseDClick(report->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, report->viewport()->height() - 3));
  EXPECT_EQ(QStringLiteral("1-开"), dlg->m_cbOpenClose->currentText());
}

TEST_F(DealReturnDlgTest, DoubleClickInTheCompactLayoutSendsNothing) {
  MakeFrame(1);
  EXPECT_EQ(nullptr, frame->OrderWindows().MainOrderDlg());
  CTaviOrderPanelDlg* panel = frame->OrderWindows().Panel();
  ASSERT_NE(nullptr, panel);
  // The panel shows an opening buy of another contract, so that a closing
  // order for the deal's contract would show in it.
  panel->RefreshContractList();
  panel->SetContract(QStringLiteral("hc2410"));
  ASSERT_EQ("hc2410", panel->m_cbContract->SelectedText());
  panel->m_rdBuy->setChecked(true);
  panel->m_rdOpen->setChecked(true);
  panel->m_editVolume->setText(QStringLiteral("4"));
  panel->m_editPrice->setText(QStringLiteral("3500"));
  Deal(Synthetic("2001", "9001", "c"));

  // Every message the double click sends goes through the hub.
  MessageSpy spy(frame.get());
  InstallWindowHandler(frame->GetSafeHwnd(), &spy);
  QSignalSpy clicks(Grid().GetReportCtrl(), &CCTComReportControl::GridDblClick);
  DoubleClickCell(Grid(), 0, DisplayColumnOf(Grid(), 3));
  Drain();
  InstallWindowHandler(frame->GetSafeHwnd(), frame.get());

  // The double click reached the deal's row, and nothing was asked of an
  // order entry: no closing order, no order dialog made for it.
  ASSERT_EQ(1, clicks.count());
  EXPECT_EQ(0, clicks[0][0].toInt());
  EXPECT_EQ(0, spy.Count(WM_DEAL_TO_ORDER));
  EXPECT_EQ(nullptr, frame->OrderWindows().MainOrderDlg());
  EXPECT_EQ("hc2410", panel->m_cbContract->SelectedText());
  EXPECT_TRUE(panel->m_rdBuy->isChecked());
  EXPECT_TRUE(panel->m_rdOpen->isChecked());
  EXPECT_EQ("4", panel->m_editVolume->text());
  EXPECT_EQ("3500", panel->m_editPrice->text());
  EXPECT_TRUE(boxes.empty());
}

// After a restart the deal answers come in any order: the view lists the
// deals in the trading day's order from the first row on, the latest on top
// (the night before the day), and within one second by trade number, so
// that 剩余量 counts down (6 then 3 ascending); a header click turns it round.
TEST_F(DealReturnDlgTest, DealsInSessionOrderFromTheFirstRowAndAfterAHeaderClick) {
  MakeFrame();
  CCTComGridCtrl& grid = Grid();
  const size_t time = GridColumnOf(returnrows::DealColumns(), "成交时间") + 1;
  const size_t left = GridColumnOf(returnrows::DealColumns(), "剩余量") + 1;
  const size_t number = GridColumnOf(returnrows::DealColumns(), "成交号") + 1;
  const struct {
    const char* order;
    const char* match;
    const char* time;
    int left;
  } arrivals[] = {{"5", "10", "10:00:00", 3},
                  {"4", "1", "21:00:05", 0},
                  {"5", "2", "10:00:00", 6},
                  {"6", "30", "11:00:00", 0},
                  {"7", "3", "23:10:00", 0}};
  for (const auto& a : arrivals) {
    CST::DealData d = Synthetic(a.order, a.match, "p");
    d.set_trading_day("20240612");
    d.set_match_time(a.time);
    d.set_nvol(a.left);
    Deal(d);
  }
  ASSERT_EQ(5, grid.GetRowCount());
  EXPECT_EQ((QStringList{"11:00:00", "10:00:00", "10:00:00", "23:10:00", "21:00:05"}), ColumnTexts(grid, time));
  EXPECT_EQ((QStringList{"30", "10", "2", "3", "1"}), ColumnTexts(grid, number));
  ClickHeaderOf(grid, static_cast<int>(time));
  EXPECT_EQ((QStringList{"21:00:05", "23:10:00", "10:00:00", "10:00:00", "11:00:00"}), ColumnTexts(grid, time));
  EXPECT_EQ((QStringList{"1", "3", "2", "10", "30"}), ColumnTexts(grid, number));
  EXPECT_EQ((QStringList{"0", "0", "6", "3", "0"}), ColumnTexts(grid, left));
}

}  // namespace
