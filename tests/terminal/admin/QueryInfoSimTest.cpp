// The query window end to end: the main frame as the window hub, two sample
// accounts logged in through the store to the embedded simulated exchange,
// a filled, a working and a refused order, and every page queried. The
// order, position and fund pages are grabbed to PNG files under the build
// tree (tests/screenshots).
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <memory>

#include "Hooks.h"
#include "MainFrame.h"
#include "QueryContractDlgItem.h"
#include "QueryDealDlgItem.h"
#include "QueryErrorOrderDlgItem.h"
#include "QueryFundDlgItem.h"
#include "QueryIds.h"
#include "QueryInfoDlg.h"
#include "QueryOrderDlgItem.h"
#include "QueryPositionDlgItem.h"
#include "QueryTestSupport.h"
#include "SimTestSupport.h"
#include "StoreTestAccess.h"
#include "front/SimServer.h"

using namespace querytest;

namespace {

constexpr const char* kA1 = "80010001";
constexpr const char* kA2 = "80010002";

class QueryInfoSimTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    UseQueryLayouts(Path(""));
    std::string error;
    ASSERT_TRUE(server.Start(SampleMarket(), &error)) << error;
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    SimulatedExchange::StartStore();
  }
  void TearDown() override {
    server.Stop();
    UninstallWindowHandler();
    frame.reset();
    ShellTest::TearDown();
  }
  static CGlobleData& Store() { return *CGlobleDataManager::instance(); }

  CST::ReqLogin LoginOf(const std::string& account) const { return server.TradeLogin(account); }
  static bool Send(const std::string& account, const std::string& contract, double price) {
    CST::OrderData o;
    o.set_account_no(account);
    o.set_contract(contract);
    o.set_bs_flag("0");
    o.set_eo_flag("0");
    o.set_sh_flag("0");
    o.set_vol(1);
    o.set_price(price);
    o.set_algo_no(0);
    std::string text;
    return Store().SendOrder(o, text);
  }
  // The store's order of account in contract, once it has one of these statuses.
  static bool HasOrder(const std::string& account, const std::string& contract, const std::string& statuses) {
    for (const CST::OrderData& o : query::CollectOrders(Store(), account))
      if (o.contract() == contract && o.status().size() == 1 && statuses.find(o.status()) != std::string::npos)
        return true;
    return false;
  }
  void Grab(CQueryInfoDlg& dlg, int tab, const char* name) {
    dlg.TabCtrl()->setCurrentIndex(tab);
    dlg.Page(tab)->Grid().Rebuild(1);
    Settle();
    const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(dlg.grab().save(dir + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png")));
  }
  void Query(CQueryInfoDlg& dlg) {
    QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(IDC_QUERY_BUTTON)), Qt::LeftButton);
  }

  SimulatedExchange server;
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(QueryInfoSimTest, EveryPageShowsTheExchangesData) {
  CGlobleData& store = Store();
  std::string text;
  for (const char* a : {kA1, kA2}) ASSERT_TRUE(store.Login(LoginOf(a), text)) << text;
  const size_t contracts = server->Exchange().Instruments().size();
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(kA1) && store.IsLoggedIn(kA2) && !store.IsStartingUp(kA1) && !store.IsStartingUp(kA2) &&
           StoreTestAccess(store).m_mapContract.Size() == contracts;
  }));
  CQueryInfoDlg& dlg = *frame->m_pQueryInfoDlg;
  // The contract list filled the contract boxes through the frame.
  ASSERT_TRUE(Until([&] { return dlg.OrderPage()->ContractCombo()->count() == static_cast<int>(contracts); }));

  // One filled, one working and one refused order (price off the tick).
  sim::Book book;
  book.bids[0] = {3640, 50};
  book.asks[0] = {3660, 50};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  ASSERT_TRUE(Send(kA1, "rb2410", 3660));
  ASSERT_TRUE(Send(kA2, "rb2410", 3600));
  ASSERT_TRUE(Send(kA1, "au2408", 560.01));
  ASSERT_TRUE(Until([&] {
    return HasOrder(kA1, "rb2410", "c") && HasOrder(kA2, "rb2410", "a") && HasOrder(kA1, "au2408", "e") &&
           !query::CollectDeals(store, kA1).empty();
  }));

  // Orders of both accounts: the refused one only with "所有委托单".
  frame->OnCommand(32788);
  ASSERT_TRUE(dlg.isVisible());
  Query(dlg);
  CCTComGridCtrl& orders = dlg.OrderPage()->Grid();
  auto statusOf = [](const CCTComGridCtrl& grid, size_t contractColumn, size_t statusColumn, const char* contract) {
    for (const auto& row : Rows(grid))
      if (row[contractColumn - 1] == QString::fromUtf8(contract)) return row[statusColumn - 1];
    return QStringLiteral("<none>");
  };
  EXPECT_EQ(orders.GetRowCount(), 5);
  EXPECT_EQ(statusOf(orders, 6, 7, "au2408"), QStringLiteral("<none>"));
  const std::vector<QString> accounts = Column(orders, 4);
  EXPECT_EQ(std::count(accounts.begin(), accounts.end(), QString::fromUtf8(kA1)), 1);
  EXPECT_EQ(std::count(accounts.begin(), accounts.end(), QString::fromUtf8(kA2)), 1);
  QTest::mouseClick(dlg.OrderPage()->AllOrdersCheck(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  Query(dlg);
  EXPECT_EQ(orders.GetRowCount(), 6);
  EXPECT_EQ(statusOf(orders, 6, 7, "au2408"), QStringLiteral("错误委托"));
  EXPECT_EQ(Column(orders, 3)[2], QStringLiteral("(合计)3条"));
  std::vector<QString> statuses;
  for (const auto& row : Rows(orders))
    if (row[5] == QStringLiteral("rb2410")) statuses.push_back(row[6]);
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<QString>{QStringLiteral("全部成交"), QStringLiteral("已经报入")}));
  Grab(dlg, 0, "query_orders");

  // The rejected page gives the exchange's reason.
  frame->OnCommand(32792);
  Query(dlg);
  CCTComGridCtrl& rejected = dlg.ErrorOrderPage()->Grid();
  ASSERT_EQ(rejected.GetRowCount(), 4);
  const std::vector<QString> refused = Rows(rejected)[3];
  EXPECT_EQ(refused[4], QStringLiteral("au2408"));
  EXPECT_EQ(refused[5], QStringLiteral("错误委托"));
  EXPECT_FALSE(refused[13].isEmpty());
  CST::OrderData stored;
  for (const CST::OrderData& o : query::CollectOrders(store, kA1))
    if (o.contract() == "au2408") stored = o;
  EXPECT_EQ(refused[13], FromGbk(stored.status_msg()));

  // The fill.
  frame->OnCommand(32787);
  Query(dlg);
  CCTComGridCtrl& deals = dlg.DealPage()->Grid();
  ASSERT_EQ(deals.GetRowCount(), 4);
  const std::vector<QString> fill = Rows(deals)[0];
  EXPECT_EQ(fill[2], QString::fromUtf8(kA1));
  EXPECT_EQ(fill[4], QStringLiteral("rb2410"));
  EXPECT_EQ(fill[5], QStringLiteral("买"));
  EXPECT_EQ(fill[9], QStringLiteral("3660"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(fill[0]).hasMatch())
      << fill[0].toStdString();
  // The totals below the deal (their time is empty).
  EXPECT_EQ(Column(deals, 3), (std::vector<QString>{kA1, "卖小计", "买小计", "(合计)1条"}));

  // Positions of every logged-in account, with a totals row below them.
  frame->OnCommand(32789);
  Query(dlg);
  CCTComGridCtrl& positions = dlg.PositionPage()->Grid();
  auto hasPosition = [&](const char* account, const char* contract) {
    for (const auto& row : Rows(positions))
      if (row[0] == QString::fromUtf8(account) && row[1] == QString::fromUtf8(contract)) return true;
    return false;
  };
  ASSERT_TRUE(Until([&] {
    return hasPosition(kA1, "rb2410") && hasPosition(kA1, "m2409") && hasPosition(kA2, "cu2407") &&
           hasPosition(kA2, "SR409") && positions.GetRowCount() > 0 &&
           Column(positions, 1).back() == QStringLiteral("合计");
  }));
  const std::vector<QString> total = Rows(positions).back();
  EXPECT_EQ(total[21], QStringLiteral("合计:%1").arg(positions.GetRowCount() - 1));
  Grab(dlg, 2, "query_positions");

  // Funds of both accounts and their totals.
  frame->OnCommand(32790);
  Query(dlg);
  CCTComGridCtrl& funds = dlg.FundPage()->Grid();
  ASSERT_TRUE(Until([&] { return funds.GetRowCount() == 3; }));
  EXPECT_EQ(Column(funds, 1), (std::vector<QString>{kA1, kA2, QStringLiteral("合计")}));
  EXPECT_EQ(Rows(funds)[2][13], QStringLiteral("2"));
  Grab(dlg, 3, "query_funds");

  // The sample contracts.
  frame->OnCommand(32793);
  Query(dlg);
  EXPECT_EQ(dlg.ContractPage()->Grid().GetRowCount(), static_cast<int>(contracts));
}

// Every money column of the fund page's totals row against the sum of the
// account rows above it (the cells' values, not their rounded texts).
void ExpectTotalsAreTheRowSums(const CCTComGridCtrl& grid) {
  const int rows = grid.GetRowCount();
  ASSERT_GE(rows, 2);
  std::vector<Grid_Cell_tag> total;
  grid.GetRow(static_cast<unsigned>(rows - 1), total);
  ASSERT_EQ(FromGbk(total[1].strText), QStringLiteral("合计"));
  for (size_t c = 1; c < total.size(); ++c) {
    if (total[c].cType == 'C') continue;
    double sum = 0;
    for (int r = 0; r + 1 < rows; ++r) {
      std::vector<Grid_Cell_tag> row;
      grid.GetRow(static_cast<unsigned>(r), row);
      sum += row[c].dValue;
    }
    EXPECT_NEAR(total[c].dValue, sum, 1e-6) << "data column " << c;
  }
  EXPECT_EQ(FromGbk(total[14].strText), QString::number(rows - 1));
}

// A fill changes an account's funds at the exchange; the store's periodic
// refresh (10 s after the last query) brings the new record to its row, and
// the totals row follows.
TEST_F(QueryInfoSimTest, FundTotalsFollowTheirRowsAfterTheRefresh) {
  CGlobleData& store = Store();
  std::string text;
  for (const char* a : {kA1, kA2}) ASSERT_TRUE(store.Login(LoginOf(a), text)) << text;
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(kA1) && store.IsLoggedIn(kA2) && !store.IsStartingUp(kA1) && !store.IsStartingUp(kA2);
  }));
  sim::Book book;
  book.bids[0] = {3640, 50};
  book.asks[0] = {3660, 50};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));

  CQueryInfoDlg& dlg = *frame->m_pQueryInfoDlg;
  frame->OnCommand(32790);
  Query(dlg);
  CCTComGridCtrl& funds = dlg.FundPage()->Grid();
  ASSERT_TRUE(Until([&] { return funds.GetRowCount() == 3 && Column(funds, 1).back() == QStringLiteral("合计"); }));
  ExpectTotalsAreTheRowSums(funds);
  const std::vector<QString> before = Rows(funds)[0];
  ASSERT_EQ(before[0], QString::fromUtf8(kA1));

  ASSERT_TRUE(Send(kA1, "rb2410", 3660));
  ASSERT_TRUE(Until([&] { return HasOrder(kA1, "rb2410", "c"); }));
  ASSERT_TRUE(Until([&] { return Rows(funds)[0] != before; }, std::chrono::milliseconds(30000)))
      << "no refresh changed the row";
  EXPECT_EQ(Column(funds, 1), (std::vector<QString>{kA1, kA2, QStringLiteral("合计")}));
  ExpectTotalsAreTheRowSums(funds);
  Grab(dlg, 3, "query_funds_refreshed");
}

}  // namespace
