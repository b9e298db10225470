// A trading day against the embedded simulated exchange, driven through the
// store alone: start, market data and three accounts logged in, contracts
// and quotes, orders on two exchanges (a Shanghai close split in two),
// cancel, change price, queries, logout and exit. Every posted message is
// delivered and freed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "Config.h"
#include "EngineTestSupport.h"
#include "Hooks.h"
#include "MarketEngine.h"
#include "SampleUser.h"
#include "StoreTestAccess.h"
#include "TestSeams.h"
#include "TestWait.h"
#include "TradeEngine.h"
#include "front/SimServer.h"

using namespace std::chrono_literals;

// The terminal logs in to the shipped market's market-data front as its own
// user, whom the shipped data must name md_user (kSampleUser).
static_assert(std::string_view(kMarketDataUser) == kSampleUser, "the terminal's market-data user is not md_user");

namespace {

sim::Book MakeBook(double bid, double ask) {
  sim::Book book;
  for (int i = 0; i < 5; ++i) {
    book.bids[i] = {bid - i, 500};
    book.asks[i] = {ask + i, 500};
  }
  return book;
}

class TradingDay : public ::testing::Test {
 protected:
  void SetUp() override {
    waits.Set(TestLibraryWaits());
    ASSERT_NO_FATAL_FAILURE(StartServer(false));

    workDir = MakeTempDir();
    store.SetWorkDir(workDir);
    store.SetLoginResultDelay(0);
    store.AttachBackProcess(&worker);
    InstallWindowHandler(MainWnd(), &window);
  }
  void TearDown() override {
    store.Exit();
    PumpMessages();
    UninstallWindowHandler();
    server.reset();
    config.SetQuoteTabs({});
    RemoveTempDir(workDir);
  }

  // The market, in place of the one running; perExchange: each exchange
  // numbers its orders on its own.
  void StartServer(bool perExchange) {
    server.reset();
    sim::SimServer::Config config;
    config.exchange.dataDir = KESTRUM_SIM_DATA;
    config.exchange.runMarket = false;
    config.exchange.perExchangeNumbers = perExchange;
    std::string error;
    server = sim::SimServer::Start(config, &error);
    ASSERT_NE(nullptr, server) << error;
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", MakeBook(3650, 3651)));
    ASSERT_TRUE(server->Exchange().SetBook("m2409", MakeBook(3400, 3401)));
  }

  // The one wait, delivering the posted messages meanwhile.
  bool Until(const std::function<bool()>& cond) {
    return ::Until([&] {
      PumpMessages();
      return cond();
    });
  }
  CST::ReqLogin LoginOf(const std::string& account, const std::string& password, int port) {
    CST::ReqLogin req;
    req.set_account_no(account);
    req.set_password(password);
    req.set_broker_id(server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(port);
    return req;
  }
  CST::PositionData Position(const std::string& account, const std::string& contract, const std::string& bs) {
    CST::PositionData p;
    StoreTestAccess(store).m_mapPosition.Get(PositionKey(account, contract, bs, "0", "1111"), p);
    return p;
  }
  std::vector<CST::OrderData> OrdersOf(const std::string& account) {
    std::vector<CST::OrderData> orders;
    StoreTestAccess(store).m_mapOrder.CollectMatching(::OrdersOf(account), orders);
    return orders;
  }
  size_t DealsOf(const std::string& account) {
    std::vector<CST::DealData> deals;
    StoreTestAccess(store).m_mapDeal.CollectMatching(::DealsOf(account), deals);
    return deals.size();
  }
  // The stored order of the account at that price (the last one sent).
  bool WaitForOrder(const std::string& account, double price, const std::string& status, CST::OrderData& out) {
    return Until([&] {
      for (const CST::OrderData& o : OrdersOf(account)) {
        if (o.price() == price && o.status() == status && !o.sys_order().empty()) {
          out = o;
          return true;
        }
      }
      return false;
    });
  }

  // Another terminal start on the same working folder: its own store and
  // change-price thread, the account logged in and started up.
  void StartAndLogIn(CGlobleData& other, CBackProcessThread& otherWorker, const std::string& account) {
    other.SetWorkDir(workDir);
    other.SetLoginResultDelay(0);
    other.AttachBackProcess(&otherWorker);
    ASSERT_TRUE(other.Init());
    std::string text;
    ASSERT_TRUE(other.Login(LoginOf(account, "123456", server->TradePort()), text)) << text;
    ASSERT_TRUE(Until([&] {
      return other.IsLoggedIn(account) && StoreTestAccess(other).m_mapContract.Contains("rb2410") &&
             StoreTestAccess(other).m_mapContract.Contains("m2409") && !other.IsStartingUp(account);
    }));
  }

  ScopedLibraryTimings waits;  // outlives the sessions below
  std::unique_ptr<sim::SimServer> server;
  std::string workDir;
  PayloadWindow window;
  CConfig config;  // its saved quote tabs show contracts
  CGlobleData store{config, false};
  CBackProcessThread worker{store};
};

}  // namespace

TEST_F(TradingDay, FromStartToExitThroughTheStore) {
  const std::string a1 = "80010001", a2 = "80010002", a3 = "80010003";
  config.SetQuoteTabs({{"上期所", {"rb2410", "cu2407"}}, {"大商所", {"m2409", "rb2410"}}});
  ASSERT_TRUE(store.Init());
  std::string text;

  // Market data: login on connection, the quote tabs subscribed, quotes in.
  ASSERT_TRUE(store.LoginMarket(LoginOf(kMarketDataUser, "", server->MdPort()), text));
  ASSERT_TRUE(Until([&] { return store.GetMarketState().logged_in; }));
  ASSERT_TRUE(Until([&] { return StoreTestAccess(store).m_mapMarket.Size() == 3; }));
  CST::MarketData rb;
  ASSERT_TRUE(StoreTestAccess(store).m_mapMarket.Get("rb2410", rb));
  EXPECT_DOUBLE_EQ(3650.0000001, rb.bidprice1());
  EXPECT_EQ("SHFE", rb.exchangeid());
  // The store fills the map before it queues the quote for the windows: wait
  // for the queue itself.
  std::set<std::string> queued;
  ASSERT_TRUE(Until([&] {
    std::vector<CST::MarketData> quotes;
    store.TakeQuoteQueue(quotes);
    for (const CST::MarketData& q : quotes) queued.insert(q.instrumentid());
    return queued.size() >= 3;
  }));
  EXPECT_EQ((std::set<std::string>{"cu2407", "m2409", "rb2410"}), queued);

  // Three accounts; their start-up refills positions, the first asks for
  // the contracts.
  for (const std::string& a : {a1, a2, a3}) {
    ASSERT_TRUE(store.Login(LoginOf(a, "123456", server->TradePort()), text)) << text;
  }
  ASSERT_TRUE(Until([&] { return store.IsLoggedIn(a1) && store.IsLoggedIn(a2) && store.IsLoggedIn(a3); }));
  ASSERT_TRUE(Until([&] { return window.Count(WM_CONTRACT_UPDATE) == 1; }));
  EXPECT_TRUE(StoreTestAccess(store).m_mapContract.Contains("rb2410"));
  EXPECT_TRUE(StoreTestAccess(store).m_mapVariety.Contains("m"));
  ASSERT_TRUE(Until([&] { return Position(a1, "rb2410", "0").total_position() == 10; }));
  // Orders wait until each start-up has read the account's orders again.
  ASSERT_TRUE(Until([&] { return !store.IsStartingUp(a1) && !store.IsStartingUp(a2) && !store.IsStartingUp(a3); }));
  EXPECT_EQ(server->Exchange().TradingDay(), static_cast<CTradeEngine*>(store.m_pTradeEngine)->GetTradeDate());

  // Buys on SHFE and DCE that fill at once.
  CST::OrderData buy = Order(a2, "rb2410", "0", "0", 2, 3651);
  ASSERT_TRUE(store.SendOrder(buy, text)) << text;
  CST::OrderData buyDce = Order(a3, "m2409", "0", "0", 1, 3401);
  ASSERT_TRUE(store.SendOrder(buyDce, text)) << text;
  CST::OrderData buyToday = Order(a1, "rb2410", "0", "0", 2, 3651);
  ASSERT_TRUE(store.SendOrder(buyToday, text)) << text;
  ASSERT_TRUE(Until([&] {
    return Position(a2, "rb2410", "0").total_position() == 2 && Position(a3, "m2409", "0").total_position() == 1 &&
           Position(a1, "rb2410", "0").today_can_offset() == 2;
  }));
  EXPECT_EQ(12, Position(a1, "rb2410", "0").total_position());

  // A Shanghai close of 5 against 2 closable today: close-today 2, close 3.
  CST::OrderData close = Order(a1, "rb2410", "1", "1", 5, 3650);
  ASSERT_TRUE(store.SendOrder(close, text)) << text;
  ASSERT_TRUE(Until([&] { return Position(a1, "rb2410", "0").total_position() == 7; }));
  int closeToday = 0, closeRest = 0;
  for (const CST::OrderData& o : OrdersOf(a1)) {
    if (o.bs_flag() != "1") continue;
    EXPECT_EQ("c", o.status());
    if (o.eo_flag() == "3") closeToday += o.cvol();
    if (o.eo_flag() == "1") closeRest += o.cvol();
  }
  EXPECT_EQ(2, closeToday);
  EXPECT_EQ(3, closeRest);
  EXPECT_EQ(0, Position(a1, "rb2410", "0").today_position());

  CST::OrderData sellDce = Order(a3, "m2409", "1", "1", 1, 3400);
  ASSERT_TRUE(store.SendOrder(sellDce, text)) << text;
  ASSERT_TRUE(Until([&] { return Position(a3, "m2409", "0").total_position() == 0 && DealsOf(a3) == 2; }));

  // A resting order cancelled.
  CST::OrderData resting = Order(a2, "rb2410", "0", "0", 1, 3600);
  ASSERT_TRUE(store.SendOrder(resting, text)) << text;
  CST::OrderData working;
  ASSERT_TRUE(WaitForOrder(a2, 3600, "a", working));
  CST::OrderData cancel = OrderNameOf(working);
  ASSERT_TRUE(store.SendDelOrder(cancel, text)) << text;
  CST::OrderData cancelled;
  ASSERT_TRUE(WaitForOrder(a2, 3600, "d", cancelled));

  // Change price: cancel and resend at a price that fills.
  CST::OrderData low = Order(a2, "rb2410", "0", "0", 1, 3601);
  ASSERT_TRUE(store.SendOrder(low, text)) << text;
  ASSERT_TRUE(WaitForOrder(a2, 3601, "a", working));
  CST::OrderData request = OrderNameOf(working);
  request.set_price(3651);
  request.set_vol(0);
  request.set_algo_no(0);
  ASSERT_TRUE(worker.ChangePrice(request, text)) << text;
  ASSERT_TRUE(WaitForOrder(a2, 3601, "d", cancelled));
  ASSERT_TRUE(Until([&] { return Position(a2, "rb2410", "0").total_position() == 3; }));

  // Queries find every fill.
  CST::ReqQryPositon qryPosition;
  qryPosition.set_account_no(a1);
  ASSERT_TRUE(store.QueryPosition(qryPosition, text)) << text;
  for (const std::string& a : {a1, a2, a3}) {
    CST::ReqQryFund qryFund;
    qryFund.set_account_no(a);
    ASSERT_TRUE(store.QueryFund(qryFund, text)) << text;
  }
  ASSERT_TRUE(Until([&] {
    for (const auto& m : window.Of(WM_POSITION_UPDATE)) {
      if (m.wParam == 1 && m.position.account_no() == a1) return true;
    }
    return false;
  }));
  ASSERT_TRUE(Until([&] { return window.Count(WM_FUND_UPDATE) >= 3; }));
  bool sawLong = false;
  for (const auto& m : window.Of(WM_POSITION_UPDATE)) {
    if (m.position.contract() == "rb2410" && m.position.bs_flag() == "0") {
      sawLong = true;
      EXPECT_EQ(7, m.position.total_position());
      EXPECT_EQ("SHFE", m.position.exch());
    }
  }
  EXPECT_TRUE(sawLong);
  EXPECT_EQ(7, Position(a1, "rb2410", "0").total_position());
  CST::FundData fund;
  ASSERT_TRUE(StoreTestAccess(store).m_mapFund.Get(a2, fund));
  EXPECT_LT(fund.avail_fund(), 1250000.0);  // margin and commission of 3 lots
  EXPECT_GT(fund.avail_fund(), 1000000.0);

  // Every fill reached the store once and was posted once.
  // a1: open, close today, close; a2: open, the re-priced order; a3: open, close.
  const size_t fills = DealsOf(a1) + DealsOf(a2) + DealsOf(a3);
  EXPECT_EQ(7u, fills);
  EXPECT_TRUE(Until([&] { return window.Count(WM_DEAL_RETURN) == fills; })) << window.Count(WM_DEAL_RETURN);

  // Logout and exit.
  for (const std::string& a : {a1, a2, a3}) {
    CST::ReqLogOut out;
    out.set_account_no(a);
    EXPECT_TRUE(store.LogOut(out, text));
  }
  ASSERT_TRUE(Until([&] { return !store.IsLoggedIn(a1) && !store.IsLoggedIn(a2) && !store.IsLoggedIn(a3); }));
  EXPECT_TRUE(store.Exit());
  PumpMessages();
  EXPECT_EQ(0, PendingMessages());
  EXPECT_EQ(static_cast<int>(window.Count(WM_ORDER_RETURN) + window.Count(WM_DEAL_RETURN)), window.freed);
  EXPECT_EQ(0u, StoreTestAccess(store).m_mapOrder.Size());
}

// After the library logs in again by itself, the start-up's order query
// stores the working order again with the numbers it was sent with, and its
// cancel reaches the window with them.
TEST_F(TradingDay, WorkingOrderKeepsItsBatchAcrossADroppedConnection) {
  const std::string a4 = "80010004";
  ASSERT_TRUE(store.Init());
  std::string text;
  ASSERT_TRUE(store.Login(LoginOf(a4, "123456", server->TradePort()), text)) << text;
  // Started up (the investor record is its last answer): a drop during the
  // start-up would end the session instead.
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(a4) && StoreTestAccess(store).m_mapContract.Contains("rb2410") &&
           StoreTestAccess(store).m_mapAccountInfo.Contains(a4) && !store.IsStartingUp(a4);
  }));
  CST::OrderData resting = Order(a4, "rb2410", "0", "0", 1, 3600);
  resting.set_algo_no(7);
  ASSERT_TRUE(store.SendOrder(resting, text)) << text;
  CST::OrderData working;
  ASSERT_TRUE(WaitForOrder(a4, 3600, "a", working));
  ASSERT_EQ(7, working.algo_no());
  const int32_t privateNo = working.private_no();
  ASSERT_GT(privateNo, 0);

  // The first start-up found no order and said so too.
  const size_t pending = window.Count(WM_ORDERS_PENDING);
  ASSERT_EQ(1u, pending);
  server->Exchange().DropConnections(a4);
  ASSERT_TRUE(Until([&] { return window.Count(WM_ORDERS_PENDING) == pending + 1; }));
  std::vector<CST::OrderData> orders = OrdersOf(a4);
  ASSERT_EQ(1u, orders.size());
  EXPECT_EQ(working.sys_order(), orders[0].sys_order());
  EXPECT_EQ(7, orders[0].algo_no());
  EXPECT_EQ(privateNo, orders[0].private_no());

  CST::OrderData cancel = OrderNameOf(orders[0]);
  ASSERT_TRUE(store.SendDelOrder(cancel, text)) << text;
  CST::OrderData cancelled;
  ASSERT_TRUE(WaitForOrder(a4, 3600, "d", cancelled));
  // The store posts the return after it stored the order: wait for it too.
  ASSERT_TRUE(Until([&] {
    const auto returns = window.Of(WM_ORDER_RETURN);
    return !returns.empty() && returns.back().order.status() == CST::ORDER_STATUS_CANCELLED;
  }));
  const PayloadWindow::Message last = window.Of(WM_ORDER_RETURN).back();
  EXPECT_EQ(7, last.order.algo_no());
  EXPECT_EQ(privateNo, last.order.private_no());
}

// A self-trade of one account reaches the store as two deals under one
// TradeID: both count, into a long and a short position; the exchange's funds
// agree. A trade return that comes twice counts once.
TEST_F(TradingDay, SelfTradeCountsBothLegsAndARepeatedTradeOnce) {
  const std::string a = "80010010";  // no positions
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", MakeBook(3640, 3660)));
  ASSERT_TRUE(store.Init());
  std::string text;
  ASSERT_TRUE(store.Login(LoginOf(a, "123456", server->TradePort()), text)) << text;
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(a) && StoreTestAccess(store).m_mapContract.Contains("rb2410") && !store.IsStartingUp(a);
  }));
  CST::OrderData buy = Order(a, "rb2410", "0", "0", 2, 3655);
  ASSERT_TRUE(store.SendOrder(buy, text)) << text;
  CST::OrderData sell = Order(a, "rb2410", "1", "0", 2, 3645);
  ASSERT_TRUE(store.SendOrder(sell, text)) << text;
  CST::OrderData workingBuy, workingSell;
  ASSERT_TRUE(WaitForOrder(a, 3655, "a", workingBuy));
  ASSERT_TRUE(WaitForOrder(a, 3645, "a", workingSell));

  std::string why;
  ASSERT_TRUE(server->Exchange().CrossOrders(workingBuy.sys_order(), workingSell.sys_order(), &why)) << why;
  ASSERT_TRUE(Until([&] { return DealsOf(a) == 2; }));
  ASSERT_TRUE(WaitForOrder(a, 3655, "c", workingBuy));
  ASSERT_TRUE(WaitForOrder(a, 3645, "c", workingSell));
  EXPECT_EQ(2, Position(a, "rb2410", "0").total_position());
  EXPECT_EQ(2, Position(a, "rb2410", "1").total_position());
  // The store has a deal before its message is posted.
  EXPECT_TRUE(Until([&] { return window.Count(WM_DEAL_RETURN) == 2u; })) << window.Count(WM_DEAL_RETURN);

  // One more lot bought from the book; its trade return comes twice.
  server->Trade().DuplicateNextTrade(a);
  CST::OrderData more = Order(a, "rb2410", "0", "0", 1, 3660);
  ASSERT_TRUE(store.SendOrder(more, text)) << text;
  CST::OrderData filled;
  ASSERT_TRUE(WaitForOrder(a, 3660, "c", filled));
  // The fund answer comes after both reports of the trade (the order's
  // filled lots are counted from them).
  CST::ReqQryFund qryFund;
  qryFund.set_account_no(a);
  ASSERT_TRUE(store.QueryFund(qryFund, text)) << text;
  ASSERT_TRUE(Until([&] { return window.Count(WM_FUND_UPDATE) >= 1; }));
  ASSERT_TRUE(WaitForOrder(a, 3660, "c", filled));
  EXPECT_EQ(1, filled.cvol());
  EXPECT_EQ(3u, DealsOf(a));
  EXPECT_EQ(3u, window.Count(WM_DEAL_RETURN));
  EXPECT_EQ(3, Position(a, "rb2410", "0").total_position());
  CST::FundData fund;
  ASSERT_TRUE(StoreTestAccess(store).m_mapFund.Get(a, fund));
  // Margin 10% of 3655 x 10 x 2 on each leg, and of 3660 x 10 for the lot.
  EXPECT_NEAR(2 * 7310 + 3660, fund.hold_margin(), 1e-6);
}

TEST_F(TradingDay, TestConnectFindsTheMarketDataFront) {
  ScopedTestConnectWait connectWait(3000);
  EXPECT_TRUE(CMarketEngine::TestConnect("127.0.0.1", server->MdPort()));
  EXPECT_TRUE(window.messages.empty());

  // A port that nobody listens on.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  connectWait.Set(300);
  EXPECT_FALSE(CMarketEngine::TestConnect("127.0.0.1", ntohs(addr.sin_port)));
}

// The terminal started again: the start-up's order answer stores every
// working order under the number its live returns gave it (one form: the
// exchange's number without its padding blanks), across the step from one to
// two digits, on two exchanges, also when the front numbers each exchange on
// its own; cancel and change price find the orders loaded at start-up.
TEST_F(TradingDay, OrdersLoadedAtStartUpKeepTheNumberOfTheirLiveReturns) {
  for (const bool perExchange : {false, true}) {
    SCOPED_TRACE(perExchange ? "numbered per exchange" : "numbered across exchanges");
    ASSERT_NO_FATAL_FAILURE(StartServer(perExchange));
    const std::string a = perExchange ? "80010012" : "80010011";
    std::map<double, CST::OrderData> live;  // by price: each order has its own
    {
      CGlobleData first{config, false};
      CBackProcessThread firstWorker{first};
      ASSERT_NO_FATAL_FAILURE(StartAndLogIn(first, firstWorker, a));
      std::string text;
      for (int i = 0; i < 12; ++i) {
        const bool dce = i % 3 == 2;
        CST::OrderData o = dce ? Order(a, "m2409", "0", "0", 1, 3390 - i) : Order(a, "rb2410", "0", "0", 1, 3640 - i);
        o.set_algo_no(40 + i % 2);  // two batches, walked by their number
        ASSERT_TRUE(first.SendOrder(o, text)) << text;
      }
      ASSERT_TRUE(Until([&] {
        std::vector<CST::OrderData> orders;
        StoreTestAccess(first).m_mapOrder.CollectMatching(::OrdersOf(a), orders);
        live.clear();
        for (const CST::OrderData& o : orders)
          if (o.status() == "a" && !o.sys_order().empty()) live[o.price()] = o;
        return live.size() == 12;
      }));
      first.Exit();
    }
    for (const auto& entry : live) {
      const std::string& sys = entry.second.sys_order();
      EXPECT_EQ(sys.find_first_not_of("0123456789"), std::string::npos) << "[" << sys << "]";
      EXPECT_NE(sys[0], '0') << "[" << sys << "]";
    }

    CGlobleData next{config, false};
    CBackProcessThread nextWorker{next};
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(next, nextWorker, a));
    std::string text;
    std::vector<CST::OrderData> loaded;
    StoreTestAccess(next).m_mapOrder.CollectMatching(::OrdersOf(a), loaded);
    ASSERT_EQ(12u, loaded.size());
    for (const CST::OrderData& o : loaded) {
      SCOPED_TRACE(o.price());
      ASSERT_EQ(1u, live.count(o.price()));
      const CST::OrderData& before = live[o.price()];
      EXPECT_EQ(before.sys_order(), o.sys_order());
      EXPECT_EQ(before.exch(), o.exch());
      EXPECT_EQ(before.algo_no(), o.algo_no());
      EXPECT_TRUE(CST::IsWorkingStatus(o.status()));
      CST::OrderData found;
      EXPECT_TRUE(next.FindOrder(OrderNameOf(o), found));
    }

    // Cancel one loaded at start-up, on each exchange, and re-price another.
    auto statusAt = [&](double price) {
      std::vector<CST::OrderData> orders;
      StoreTestAccess(next).m_mapOrder.CollectMatching(::OrdersOf(a), orders);
      for (const CST::OrderData& o : orders)
        if (o.price() == price) return o.status();
      return std::string();
    };
    for (const double price : {3640.0, 3388.0}) {
      CST::OrderData cancel = OrderNameOf(live[price]);
      ASSERT_TRUE(next.SendDelOrder(cancel, text)) << text;
      EXPECT_TRUE(Until([&] { return statusAt(price) == "d"; })) << price;
    }
    CST::OrderData request = OrderNameOf(live[3630.0]);
    request.set_price(3651);
    request.set_vol(0);
    request.set_algo_no(0);
    ASSERT_TRUE(nextWorker.ChangePrice(request, text)) << text;
    EXPECT_TRUE(Until([&] { return statusAt(3630.0) == "d" && statusAt(3651.0) == "c"; }))
        << "[" << statusAt(3630.0) << "] [" << statusAt(3651.0) << "]";
    next.Exit();
    PumpMessages();
  }
}

// Exits the store at the end of its scope, whatever the test's outcome: no
// callback of the library reaches it once it is gone.
struct ExitAtEnd {
  CGlobleData& store;
  ~ExitAtEnd() { store.Exit(); }
};

// The terminal closed and started again mid-day: the store knows the day's
// orders and deals from the start-up's answers alone. The exchange's
// refusals read refused (no cancel time) and a trader's cancel cancelled with
// its time, as their returns had them; each deal of an order of 3 lots filled
// 1 + 2 reads the order's state at that deal, as its live return did.
TEST_F(TradingDay, ARestartedTerminalReadsRefusalsCancelsAndDealStatesAsTheyWere) {
  const std::string a = "80010013";
  auto ordersOf = [&](CGlobleData& s) {
    std::vector<CST::OrderData> orders;
    StoreTestAccess(s).m_mapOrder.CollectMatching(::OrdersOf(a), orders);
    return orders;
  };
  auto dealsOf = [&](CGlobleData& s) {
    std::vector<CST::DealData> deals;
    StoreTestAccess(s).m_mapDeal.CollectMatching(::DealsOf(a), deals);
    return deals;
  };
  auto withStatus = [&](CGlobleData& s, const std::string& contract, const std::string& status) {
    for (const CST::OrderData& o : ordersOf(s))
      if (o.contract() == contract && o.status() == status) return true;
    return false;
  };
  std::map<std::string, CST::DealData> live;  // by trade number
  std::string cancelTime;
  {
    CGlobleData first{config, false};
    CBackProcessThread firstWorker{first};
    const ExitAtEnd firstExits{first};
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(first, firstWorker, a));
    std::string text;
    sim::Book book = MakeBook(3600, 3700);
    book.asks[0] = {3660, 1};
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
    CST::OrderData three = Order(a, "rb2410", "0", "0", 3, 3660);
    ASSERT_TRUE(first.SendOrder(three, text)) << text;
    ASSERT_TRUE(Until([&] { return dealsOf(first).size() == 1 && withStatus(first, "rb2410", "p"); }));
    book.asks[0] = {3660, 5};
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
    ASSERT_TRUE(Until([&] { return dealsOf(first).size() == 2 && withStatus(first, "rb2410", "c"); }));
    for (const CST::DealData& d : dealsOf(first)) live[d.sys_match()] = d;

    // Refused by the exchange (prices off the tick grid), and a cancel.
    CST::OrderData hc = Order(a, "hc2410", "0", "0", 1, 3600.5);
    ASSERT_TRUE(first.SendOrder(hc, text)) << text;
    ASSERT_TRUE(Until([&] { return withStatus(first, "hc2410", "e"); }));
    CST::OrderData resting = Order(a, "rb2410", "0", "0", 1, 3500);
    ASSERT_TRUE(first.SendOrder(resting, text)) << text;
    CST::OrderData working;
    ASSERT_TRUE(Until([&] {
      for (const CST::OrderData& o : ordersOf(first))
        if (o.price() == 3500 && o.status() == "a" && !o.sys_order().empty()) working = o;
      return working.has_sys_order();
    }));
    CST::OrderData cancel = OrderNameOf(working);
    ASSERT_TRUE(first.SendDelOrder(cancel, text)) << text;
    ASSERT_TRUE(Until([&] {
      for (const CST::OrderData& o : ordersOf(first))
        if (o.price() == 3500 && o.status() == "d") cancelTime = o.del_time();
      return !cancelTime.empty();
    }));
    CST::OrderData t = Order(a, "T2409", "0", "0", 1, 104.503);
    ASSERT_TRUE(first.SendOrder(t, text)) << text;
    ASSERT_TRUE(Until([&] { return withStatus(first, "T2409", "e"); }));
  }
  ASSERT_EQ(2u, live.size());
  for (const auto& entry : live) {
    SCOPED_TRACE(entry.first);
    EXPECT_EQ(entry.second.cvol() == 1 ? 2 : 0, entry.second.nvol()) << "the live return";
    EXPECT_EQ(entry.second.cvol() == 1 ? "p" : "c", entry.second.status()) << "the live return";
  }

  CGlobleData next{config, false};
  CBackProcessThread nextWorker{next};
  const ExitAtEnd nextExits{next};
  ASSERT_NO_FATAL_FAILURE(StartAndLogIn(next, nextWorker, a));
  // Two refusals, a cancel and a fill; two deals.
  EXPECT_TRUE(Until([&] { return dealsOf(next).size() == 2 && ordersOf(next).size() == 4; }))
      << ordersOf(next).size() << " orders, " << dealsOf(next).size() << " deals";
  for (const CST::OrderData& o : ordersOf(next)) {
    SCOPED_TRACE(o.contract() + " " + std::to_string(o.price()));
    if (o.contract() == "hc2410" || o.contract() == "T2409") {
      EXPECT_EQ("e", o.status());
      EXPECT_EQ("", o.del_time());
      EXPECT_TRUE(CST::IsRefusedStatus(o.status())) << "listed on the refused-order page";
    } else if (o.price() == 3500) {
      EXPECT_EQ("d", o.status());
      EXPECT_EQ(cancelTime, o.del_time());
    } else {
      EXPECT_EQ("c", o.status());
    }
  }
  for (const CST::DealData& d : dealsOf(next)) {
    SCOPED_TRACE(d.sys_match());
    ASSERT_EQ(1u, live.count(d.sys_match()));
    EXPECT_EQ(live[d.sys_match()].nvol(), d.nvol());
    EXPECT_EQ(live[d.sys_match()].status(), d.status());
    EXPECT_EQ(3, d.vol());
  }
}
