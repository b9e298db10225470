// The terminal closed and started again mid-day while the embedded exchange
// keeps running, read through the real windows of the new frame: the order
// and deal views, and the query window's pages after the start-up queries.
//
// The day, played once per test program by a first run of the terminal in a
// process of its own (this program started again), for one account: an
// IF2406 buy resting at 3500.0 and an au2408 buy resting at 550.00; an i2409
// buy of 3 lots at 883.0 filled in two trades (1 lot at 882.5, then 2 at
// 883.0); a T2409 buy at 104.000 cancelled by the trader from the order view;
// a T2409 buy at 106.800 and an hc2410 buy at 4100, both beyond the day's
// limits, refused by the exchange. The first run closes as the program's exit
// does and its process ends: the library of the run after the restart knows
// nothing of the day but what the exchange answers.
//
// After the restart the day's rows come before the contract list, as they did
// for the trader: the list is asked for only by a later login.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildWait.h"
#include "DealReturnDlg.h"
#include "MainFrame.h"
#include "OrderReturnDlg.h"
#include "QueryDealDlgItem.h"
#include "QueryErrorOrderDlgItem.h"
#include "QueryIds.h"
#include "QueryInfoDlg.h"
#include "QueryOrderDlgItem.h"
#include "QueryPositionDlgItem.h"
#include "QueryTestSupport.h"
#include "ResourceIds.h"
#include "ReturnViewsTestSupport.h"
#include "SimTestSupport.h"
#include "StoreTestAccess.h"

namespace {

using returntest::Cell;
using returntest::DisplayColumnOf;
using returntest::DoubleClickCell;
using returntest::LimitOrder;

constexpr const char* kTrader = "80010010";  // no positions in the sample market
constexpr const char* kOther = "80010009";   // logs in later, asking for the contract list

// The shown rows of a grid as caption -> text (UTF-8), by the captions of its
// layout, so that a column moved or added elsewhere changes nothing here.
using ShownRow = std::map<std::string, std::string>;

std::vector<ShownRow> ShownRows(const CCTComGridCtrl& grid) {
  std::vector<ShownRow> rows;
  const std::vector<Grid_Item_tag>& items = grid.GetLayout().vecItems;
  for (int i = 0; i < grid.GetRowCount(); ++i) {
    ShownRow row;
    for (const Grid_Item_tag& item : items)
      row[FromGbk(item.strCaption).toStdString()] = Cell(grid, i, item.nDataCol).toStdString();
    rows.push_back(row);
  }
  return rows;
}

bool HasCaption(const CCTComGridCtrl& grid, const char* caption) {
  for (const Grid_Item_tag& item : grid.GetLayout().vecItems)
    if (FromGbk(item.strCaption) == QString::fromUtf8(caption)) return true;
  return false;
}

int DataColumnOf(const CCTComGridCtrl& grid, const char* caption) {
  for (const Grid_Item_tag& item : grid.GetLayout().vecItems)
    if (FromGbk(item.strCaption) == QString::fromUtf8(caption)) return item.nDataCol;
  return -1;
}

// The rows whose cells hold every given text.
std::vector<ShownRow> RowsWith(const CCTComGridCtrl& grid, const ShownRow& match) {
  std::vector<ShownRow> out;
  for (const ShownRow& row : ShownRows(grid)) {
    bool all = true;
    for (const auto& m : match) {
      const auto it = row.find(m.first);
      all = all && it != row.end() && it->second == m.second;
    }
    if (all) out.push_back(row);
  }
  return out;
}

std::string Describe(const std::vector<ShownRow>& rows) {
  std::string out;
  for (const ShownRow& row : rows) {
    out += "\n  ";
    for (const auto& cell : row) out += cell.first + "=" + cell.second + " ";
  }
  return out;
}

// A book of a bid and up to two asks.
sim::Book Book(double bid, double ask, int askVolume, double ask2 = 0, int ask2Volume = 0) {
  sim::Book book;
  book.bids[0] = sim::Level{bid, 10};
  book.asks[0] = sim::Level{ask, askVolume};
  if (ask2Volume > 0) book.asks[1] = sim::Level{ask2, ask2Volume};
  return book;
}

CGlobleData& Store() { return *CGlobleDataManager::instance(); }

void Drain() {
  Until([] { return PendingMessages() == 0; });
  querytest::Settle();
}

// What the first run of the terminal and the one after the restart share: a
// frame shown with room for rows as the main window, logins, the store's
// records of the trader.
class TerminalRun : public ShellTest {
 public:
  void TestBody() override {}

 protected:
  void Configure() {
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.Clear();
    cfg.m_InterFaceSet.set_positionafterorder(-1);
    cfg.m_InterFaceSet.set_positionafterclickquotation(-1);
    cfg.m_InterFaceSet.set_taviorderstype(0);
    cfg.m_InterFaceSet.set_orderdlgshowtype(0);
    cfg.m_OrderParametorSet.set_dbclickcancel(1);
    cfg.m_mapBatchGroup.clear();
  }
  void StartTerminal() {
    ASSERT_TRUE(SimulatedExchange::StartStore());
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    frame->setGeometry(20, 20, 1400, 800);
    frame->show();
    QApplication::setActiveWindow(frame.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    frame->m_wndSplitter->setSizes({120, 100, 420});
    frame->m_wndSplitterReturns->setSizes({900, 480});
    Drain();
  }
  // As the program's exit does it (CvantorApp::ExitInstance).
  void CloseTerminal() {
    if (frame == nullptr) return;
    while (QDialog* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dlg->QDialog::done(0);
    UninstallWindowHandler();
    frame->OrderWindows().DeleteMainOrderDlg();
    Store().Exit();
    frame.reset();
    querytest::Settle();
  }
  void LogIn(const char* account) {
    std::string text;
    ASSERT_TRUE(Store().Login(login(account), text)) << text;
    ASSERT_TRUE(Until([&] { return Store().IsLoggedIn(account) && !Store().IsStartingUp(account); })) << account;
  }
  bool ContractListIn() const { return StoreTestAccess(Store()).m_mapContract.Size() == contracts; }

  // The trader's stored order of a contract at a price; an empty record
  // while there is none.
  static CST::OrderData Stored(const char* contract, double price) {
    for (const CST::OrderData& o : ordertest::SimMarket::OrdersOf(kTrader))
      if (o.contract() == contract && o.price() == price) return o;
    return CST::OrderData();
  }
  static bool StoredWith(const char* contract, double price, const char* statuses) {
    const std::string status = Stored(contract, price).status();
    return status.size() == 1 && std::string(statuses).find(status) != std::string::npos;
  }

  // A query window page shown from the frame's menu and queried with its button.
  CCTComGridCtrl& Query(int command, CQueryPageBase* page) {
    QAction* action = frame->CommandAction(command);
    EXPECT_NE(action, nullptr) << command;
    if (action != nullptr) action->trigger();
    querytest::Settle();
    CQueryInfoDlg& dlg = *frame->m_pQueryInfoDlg;
    EXPECT_TRUE(dlg.isVisible());
    QTest::mouseClick(dlg.findChild<QPushButton*>(QString::number(IDC_QUERY_BUTTON)), Qt::LeftButton);
    querytest::Settle();
    page->Grid().Rebuild(1);
    return page->Grid();
  }
  CCTComGridCtrl& OrderView() { return frame->m_pOrderReturnView->Grid(); }
  CCTComGridCtrl& DealView() { return frame->m_pDealReturnView->Grid(); }

  std::function<CST::ReqLogin(const std::string&)> login;
  size_t contracts = 0;
  std::unique_ptr<CMainFrame> frame;
};

// The first run, in a process of its own: the day's orders, then the
// program's exit.
class FirstRun : public TerminalRun {
 public:
  void Start() { TerminalRun::SetUp(); }
  void Finish() { CloseTerminal(); }
  void Play(int tradePort, const std::string& broker, size_t contractCount) {
    login = [=](const std::string& account) {
      CST::ReqLogin req;
      req.set_account_no(account);
      req.set_password("123456");
      req.set_broker_id(broker);
      req.set_svr_ip("127.0.0.1");
      req.set_svr_port(tradePort);
      return req;
    };
    contracts = contractCount;
    Configure();
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    ASSERT_NO_FATAL_FAILURE(LogIn(kTrader));
    ASSERT_NO_FATAL_FAILURE(LogIn(kOther));
    ASSERT_TRUE(Until([&] { return ContractListIn(); }));

    const auto send = [](const char* contract, double price, int volume) {
      CST::OrderData o = LimitOrder(kTrader, contract, true, price, volume);
      std::string text;
      EXPECT_TRUE(Store().SendOrder(o, text)) << contract << " " << text;
    };
    send("IF2406", 3500.0, 1);
    send("au2408", 550.00, 1);
    send("T2409", 104.000, 1);
    send("T2409", 106.800, 1);  // beyond 106.590
    send("hc2410", 4100, 1);    // beyond 4006
    send("i2409", 883.0, 3);    // 1 lot at 882.5, then 2 at 883.0
    ASSERT_TRUE(Until([&] {
      return StoredWith("IF2406", 3500.0, "a") && StoredWith("au2408", 550.00, "a") &&
             StoredWith("T2409", 104.000, "a") && StoredWith("T2409", 106.800, "de") &&
             StoredWith("hc2410", 4100, "de") && StoredWith("i2409", 883.0, "c");
    })) << Stored("i2409", 883.0).status();

    // The trader cancels the T2409 order from its row.
    const CST::OrderData cancel = Stored("T2409", 104.000);
    const auto row = [&] { return returntest::RowOf(OrderView(), returnrows::OrderRowKey(cancel)); };
    ASSERT_TRUE(Until([&] {
      Drain();
      return row() >= 0 && Cell(OrderView(), row(), DataColumnOf(OrderView(), "委托号")).toStdString() ==
                               textkit::Trim(cancel.sys_order());
    }));
    DoubleClickCell(OrderView(), row(), DisplayColumnOf(OrderView(), DataColumnOf(OrderView(), "合约")));
    ASSERT_TRUE(Until([&] { return StoredWith("T2409", 104.000, "d"); })) << Stored("T2409", 104.000).status();

    // The two fills as the trader saw them that day.
    ASSERT_TRUE(Until([&] {
      Drain();
      return RowsWith(DealView(), {{"合约", "i2409"}, {"成交价", "882.5"}, {"状态", "部分成交"}, {"剩余量", "2"}})
                     .size() == 1 &&
             RowsWith(DealView(), {{"合约", "i2409"}, {"成交价", "883.0"}, {"状态", "全部成交"}, {"剩余量", "0"}})
                     .size() == 1;
    })) << Describe(ShownRows(DealView()));
    EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
    // And the refused orders that day's 查询错误委托 listed.
    CCTComGridCtrl& refused = Query(ID_MENU_QUERY_REJECTED, frame->m_pQueryInfoDlg->ErrorOrderPage());
    EXPECT_EQ(RowsWith(refused, {{"合约", "T2409"}, {"委托价", "106.800"}}).size(), 1u) << Describe(ShownRows(refused));
    EXPECT_EQ(RowsWith(refused, {{"合约", "hc2410"}, {"委托价", "4100"}}).size(), 1u) << Describe(ShownRows(refused));
    CloseTerminal();
  }
};

// The first run's process: plays the day when the parent asks for it (the
// exchange's trade port, broker and number of contracts in
// KESTRUM_RESTART_DAY) and exits, 0 when every step went as planned, before
// any test of the program runs.
class FirstRunEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* where = std::getenv("KESTRUM_RESTART_DAY");
    if (where == nullptr) return;
    std::vector<std::string> fields(1);
    for (const char* c = where; *c != '\0'; ++c) {
      if (*c == ':')
        fields.emplace_back();
      else
        fields.back() += *c;
    }
    if (fields.size() != 3) std::exit(2);
    bool ok = false;
    {
      ScopedLibraryTimings waits;
      waits.Set(TestLibraryWaits());
      FirstRun run;
      run.Start();
      if (!::testing::Test::HasFatalFailure())
        run.Play(std::atoi(fields[0].c_str()), fields[1], std::strtoul(fields[2].c_str(), nullptr, 10));
      run.Finish();
      ok = !::testing::Test::HasFailure();
    }
    std::fflush(stdout);
    std::exit(ok ? 0 : 1);
  }
};
::testing::Environment* const kFirstRun = ::testing::AddGlobalTestEnvironment(new FirstRunEnvironment);

// The exchange of the test program, with the day played on it by the first
// run; started on first use, stopped after the last test.
struct TheDay {
  SimulatedExchange server;
  bool played = false;
  std::string output;  // the first run's own lines, when it failed
};

// Runs this program again as the first run; its exit status (-1: hung).
int RunFirstProcess(const TheDay& day, const std::string& log) {
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  std::vector<std::string> args = {self, "--gtest_filter=TradingDayRestartTest.*"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("KESTRUM_RESTART_DAY=" + std::to_string(day.server->TradePort()) + ":" +
                day.server->Exchange().BrokerId() + ":" + std::to_string(day.server->Exchange().Instruments().size()));
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(out);
  if (pid < 0) return -1;
  return WaitOrKill(pid, std::chrono::seconds(120));
}

TheDay* g_day = nullptr;

TheDay& Day() {
  if (g_day != nullptr) return *g_day;
  g_day = new TheDay;
  std::string error;
  if (!g_day->server.Start(SampleMarket(), &error)) {
    g_day->output = "exchange: " + error;
    return *g_day;
  }
  sim::SimExchange& exchange = g_day->server->Exchange();
  const bool books = exchange.SetBook("IF2406", Book(3590.0, 3600.0, 10)) &&
                     exchange.SetBook("au2408", Book(559.98, 560.00, 10)) &&
                     exchange.SetBook("T2409", Book(104.495, 104.500, 10)) &&
                     exchange.SetBook("i2409", Book(880.0, 882.5, 1, 883.0, 2));
  if (!books) {
    g_day->output = "a book was refused";
    return *g_day;
  }
  testtmp::Dir dir("restart-first-run");
  const std::string log = dir.Path() + "/first-run.log";
  const int status = RunFirstProcess(*g_day, log);
  g_day->played = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!g_day->played) {
    // The run's own lines, without the library's time-stamped log.
    std::ifstream in(log);
    std::string line;
    const QRegularExpression logLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\."));
    while (std::getline(in, line))
      if (!logLine.match(QString::fromStdString(line)).hasMatch()) g_day->output += line + "\n";
    g_day->output += status == -1        ? std::string("the first run hung")
                     : WIFEXITED(status) ? "the first run exited with " + std::to_string(WEXITSTATUS(status))
                                         : "the first run was killed by signal " + std::to_string(WTERMSIG(status));
  }
  return *g_day;
}

class StopTheDay : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_day != nullptr) g_day->server.Stop();
  }
};
::testing::Environment* const kStopTheDay = ::testing::AddGlobalTestEnvironment(new StopTheDay);

// The terminal started again against the running exchange: the day's rows
// come before the contract list, which only a later login asks for.
class TradingDayRestartTest : public TerminalRun {
 protected:
  void SetUp() override {
    TerminalRun::SetUp();
    ASSERT_NE(kFirstRun, nullptr);
    ASSERT_NE(kStopTheDay, nullptr);
    TheDay& day = Day();
    ASSERT_TRUE(day.played) << day.output;
    login = [&day](const std::string& account) { return day.server.TradeLogin(account); };
    contracts = day.server->Exchange().Instruments().size();
    // A new process: no contract list asked for, no clock difference known.
    Store().m_bContractQueried = false;
    Store().m_bTimeDiffSet = false;
    Configure();
    ASSERT_NO_FATAL_FAILURE(StartTerminal());
    Store().m_bContractQueried = true;
    ASSERT_NO_FATAL_FAILURE(LogIn(kTrader));
    ASSERT_TRUE(Until([&] {
      Drain();
      return RowsWith(OrderView(), {{"合约", "IF2406"}}).size() == 1 &&
             RowsWith(OrderView(), {{"合约", "au2408"}}).size() == 1 &&
             RowsWith(DealView(), {{"合约", "i2409"}}).size() == 2;
    })) << Describe(ShownRows(OrderView()))
        << Describe(ShownRows(DealView()));
    ASSERT_EQ(0u, StoreTestAccess(Store()).m_mapContract.Size()) << "the rows were not built before the list";
    Store().m_bContractQueried = false;
    ASSERT_NO_FATAL_FAILURE(LogIn(kOther));
    ASSERT_TRUE(Until([&] { return ContractListIn(); }));
    Drain();
  }
  void TearDown() override {
    CloseTerminal();
    CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
    TerminalRun::TearDown();
  }
};

// Every price with its contract's decimals after the restart, in the views
// (rows built before the contract list came) and on the query pages, averages
// included.
TEST_F(TradingDayRestartTest, PricesKeepTheirContractsDecimals) {
  // The order view: the working orders.
  EXPECT_TRUE(Until([&] {
    Drain();
    return RowsWith(OrderView(), {{"合约", "IF2406"}, {"委托价", "3500.0"}}).size() == 1 &&
           RowsWith(OrderView(), {{"合约", "au2408"}, {"委托价", "550.00"}}).size() == 1;
  })) << Describe(ShownRows(OrderView()));
  // The deal view: both fills.
  const std::vector<ShownRow> fills = RowsWith(DealView(), {{"合约", "i2409"}});
  std::vector<std::string> fillPrices;
  for (const ShownRow& row : fills) fillPrices.push_back(row.at("成交价"));
  std::sort(fillPrices.begin(), fillPrices.end());
  EXPECT_EQ(fillPrices, (std::vector<std::string>{"882.5", "883.0"})) << Describe(fills);

  CQueryInfoDlg& dlg = *frame->m_pQueryInfoDlg;
  // 查委托: the order's price, and the average of its fills, 882.8333.
  CCTComGridCtrl& orders = Query(ID_MENU_QUERY_ORDERS, dlg.OrderPage());
  const std::vector<ShownRow> filled = RowsWith(orders, {{"合约", "i2409"}});
  ASSERT_EQ(filled.size(), 1u) << Describe(ShownRows(orders));
  EXPECT_EQ(filled[0].at("委托价"), "883.0");
  EXPECT_EQ(filled[0].at("成交均价"), "882.8");
  EXPECT_EQ(RowsWith(orders, {{"合约", "IF2406"}, {"委托价", "3500.0"}}).size(), 1u) << Describe(ShownRows(orders));
  EXPECT_EQ(RowsWith(orders, {{"合约", "au2408"}, {"委托价", "550.00"}}).size(), 1u) << Describe(ShownRows(orders));
  EXPECT_EQ(RowsWith(orders, {{"合约", "T2409"}, {"委托价", "104.000"}}).size(), 1u) << Describe(ShownRows(orders));

  // 查成交: the fills' prices.
  CCTComGridCtrl& deals = Query(ID_MENU_QUERY_DEALS, dlg.DealPage());
  std::vector<std::string> dealPrices;
  for (const ShownRow& row : RowsWith(deals, {{"合约", "i2409"}})) dealPrices.push_back(row.at("成交价"));
  std::sort(dealPrices.begin(), dealPrices.end());
  EXPECT_EQ(dealPrices, (std::vector<std::string>{"882.5", "883.0"})) << Describe(ShownRows(deals));

  // 查持仓: the position's averages.
  CCTComGridCtrl* positions = nullptr;
  std::vector<ShownRow> held;
  ASSERT_TRUE(Until([&] {
    positions = &Query(ID_MENU_QUERY_POSITIONS, dlg.PositionPage());
    return Until(
        [&] {
          held = RowsWith(*positions, {{"客户号", kTrader}, {"合约", "i2409"}});
          return held.size() == 1;
        },
        std::chrono::milliseconds(2000));
  })) << Describe(ShownRows(*positions));
  EXPECT_EQ(held[0].at("买开均价"), "882.8") << Describe(held);
  EXPECT_EQ(held[0].at("买持均价"), "882.8") << Describe(held);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// After the restart 查询错误委托 lists the orders the exchange refused (its
// answers give them as cancelled, with the exchange's reason), and not the
// one the trader cancelled, which reads 全部撤销 on 查委托.
TEST_F(TradingDayRestartTest, RefusedOrdersAreListedAfterARestart) {
  CQueryInfoDlg& dlg = *frame->m_pQueryInfoDlg;

  CCTComGridCtrl& orders = Query(ID_MENU_QUERY_ORDERS, dlg.OrderPage());
  const std::vector<ShownRow> cancelled = RowsWith(orders, {{"合约", "T2409"}, {"委托价", "104.000"}});
  ASSERT_EQ(cancelled.size(), 1u) << Describe(ShownRows(orders));
  EXPECT_EQ(cancelled[0].at("状态"), "全部撤销") << Describe(cancelled);

  CCTComGridCtrl& refused = Query(ID_MENU_QUERY_REJECTED, dlg.ErrorOrderPage());
  EXPECT_EQ(RowsWith(refused, {{"合约", "T2409"}, {"委托价", "106.800"}}).size(), 1u)
      << "the refused T2409 order" << Describe(ShownRows(refused));
  EXPECT_EQ(RowsWith(refused, {{"合约", "hc2410"}, {"委托价", "4100"}}).size(), 1u)
      << "the refused hc2410 order" << Describe(ShownRows(refused));
  EXPECT_TRUE(RowsWith(refused, {{"合约", "T2409"}, {"委托价", "104.000"}}).empty())
      << "the cancelled order" << Describe(ShownRows(refused));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// After the restart each fill of the 3-lot order shows the order's state at
// that fill, in the deal view and on 查成交: the first, of 1 lot, leaves 2; the
// second fills the order.
TEST_F(TradingDayRestartTest, FillsKeepTheOrdersStateAtEachFill) {
  CQueryInfoDlg& dlg = *frame->m_pQueryInfoDlg;
  const auto expectStates = [](const CCTComGridCtrl& grid, const char* where) {
    for (const char* caption : {"状态", "剩余量"})
      EXPECT_TRUE(HasCaption(grid, caption)) << where << " has no column " << caption;
    const std::vector<ShownRow> first = RowsWith(grid, {{"合约", "i2409"}, {"成交价", "882.5"}});
    const std::vector<ShownRow> second = RowsWith(grid, {{"合约", "i2409"}, {"成交价", "883.0"}});
    ASSERT_EQ(first.size(), 1u) << where << Describe(ShownRows(grid));
    ASSERT_EQ(second.size(), 1u) << where << Describe(ShownRows(grid));
    EXPECT_EQ(first[0].at("成交量"), "1") << where;
    EXPECT_EQ(second[0].at("成交量"), "2") << where;
    const auto cell = [](const ShownRow& row, const char* caption) {
      const auto it = row.find(caption);
      return it == row.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(cell(first[0], "状态"), "部分成交") << where << " first fill";
    EXPECT_EQ(cell(first[0], "剩余量"), "2") << where << " first fill";
    EXPECT_EQ(cell(second[0], "状态"), "全部成交") << where << " second fill";
    EXPECT_EQ(cell(second[0], "剩余量"), "0") << where << " second fill";
  };
  expectStates(DealView(), "the deal view");
  expectStates(Query(ID_MENU_QUERY_DEALS, dlg.DealPage()), "查成交");
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

}  // namespace
