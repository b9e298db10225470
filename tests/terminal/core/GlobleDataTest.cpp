/*
 * Exercises the store over its life cycle with StoreFixture. The tests cover refusal before Init,
 * what Exit saves and deletes, one trade engine across repeated Init, and how market and trade
 * login requests are answered. They also check the start-up gate that blocks trading after a login
 * until positions and orders are read again, the range erase a re-login performs, and how account
 * and connection states reach the main window. StoreTestAccess opens the store's private maps to
 * seed and inspect them.
 */
#include <algorithm>
#include <chrono>
#include <fstream>

#include "Config.h"
#include "CtpTestHooks.h"
#include "MarketEngine.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"
#include "TradeEngine.h"

namespace {

class GlobleDataTest : public StoreFixture {
 protected:
  // Seeds one order, one deal and one position for the account, so Entries reports 3 for it
  // afterwards.
  void Fill(const std::string& account) {
    CST::OrderData o;
    o.set_account_no(account);
    o.set_local_no(1);
    StoreTestAccess(store).m_mapOrder.Set(OrderKey(account, 1, 1, 1), o);
    StoreTestAccess(store).m_mapDeal.Set(DealKey(account, "SHFE", "1", "1", "20240105", "11111"), CST::DealData());
    StoreTestAccess(store).m_mapPosition.Set(PositionKey(account, "cu2405", "0", "0"), CST::PositionData());
  }
  // Each map is searched with a key that compares only the account. For positions the flags "1000"
  // do that, so any contract or side counts.
  size_t Entries(const std::string& account) {
    std::vector<CST::OrderData> orders;
    std::vector<CST::DealData> deals;
    std::vector<CST::PositionData> positions;
    StoreTestAccess(store).m_mapOrder.CollectMatching(::OrdersOf(account), orders);
    StoreTestAccess(store).m_mapDeal.CollectMatching(DealsOf(account), deals);
    StoreTestAccess(store).m_mapPosition.CollectMatching(PositionKey(account, "", "", "", "1000"), positions);
    return orders.size() + deals.size() + positions.size();
  }
};

// Without Init, both the trade login and the market login return false with the same text.
TEST_F(GlobleDataTest, CallsBeforeInitAreRefused) {
  CST::ReqLogin req;
  req.set_account_no("A");
  std::string text;
  EXPECT_FALSE(store.Login(req, text));
  EXPECT_EQ(text, "没有初始化");
  EXPECT_FALSE(store.LoginMarket(req, text));
  EXPECT_EQ(text, "没有初始化");
}

// The flow files are created first so that their removal by Exit can be seen.
TEST_F(GlobleDataTest, ExitWithoutInitSavesClearsAndDeletesFlowFiles) {
  const char* flowFiles[] = {"DialogRsp.con", "Private.con", "Public.con", "QueryRsp.con", "TradingDay.con"};
  for (const char* f : flowFiles) std::ofstream(workDir + "/" + f) << "x";
  Fill("A");
  // One batch entry is stored, so the file Exit saves has a fixed size: the 44 bytes checked at
  // the end.
  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("A", 1, 1, 1, "20240105"), 5);
  EXPECT_TRUE(store.Exit());
  EXPECT_EQ(StoreTestAccess(store).m_mapOrder.Size(), 0u);
  EXPECT_EQ(StoreTestAccess(store).m_mapDeal.Size(), 0u);
  EXPECT_EQ(StoreTestAccess(store).m_mapPosition.Size(), 0u);
  for (const char* f : flowFiles) EXPECT_FALSE(std::ifstream(workDir + "/" + f).good()) << f;
  std::ifstream batch(workDir + "/orderbatch.dat", std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<int>(batch.tellg()), 44);
}

// A second Init must reuse the engine and the single worker thread. Exit then clears both engine
// pointers and stops the thread.
TEST_F(GlobleDataTest, InitTwiceStartsOnceAndExitStopsEverything) {
  EXPECT_TRUE(store.Init());
  KestrumApi* engine = store.m_pTradeEngine;
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(store.Init());
  EXPECT_EQ(store.m_pTradeEngine, engine);
  EXPECT_EQ(worker.thr_count(), 1u);
  EXPECT_TRUE(store.Exit());
  EXPECT_EQ(store.m_pTradeEngine, nullptr);
  EXPECT_EQ(store.m_pMarketEngine, nullptr);
  EXPECT_EQ(worker.thr_count(), 0u);
}

TEST_F(GlobleDataTest, MarketLoginFailsWithAReasonWhenTheApiCannotBeMade) {
  store.Init();
  CST::ReqLogin req;
  req.set_account_no(kMarketDataUser);
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(1);
  std::string text;
  // Only the next creation of the market-data API fails, so the retry below gets a sender.
  ThostFailMdApiCreation(1);
  EXPECT_FALSE(store.LoginMarket(req, text));
  EXPECT_EQ(text, "行情接口创建失败!");
  // m_pSender is atomic, so it is read with load(). After the failed creation it stays null, and
  // the market state stays disconnected.
  EXPECT_EQ(store.m_pMarketEngine->m_pSender.load(), nullptr);
  EXPECT_FALSE(store.GetMarketState().connected);
  text.clear();
  EXPECT_TRUE(store.LoginMarket(req, text));  // the next one is made
  EXPECT_NE(store.m_pMarketEngine->m_pSender.load(), nullptr);
  store.Exit();
}

// A successful send clears the account's logged-in flag until the library's next answer. A refused
// send still leaves the account in m_mapAccount.
TEST_F(GlobleDataTest, LoginStoresAFreshStateAndReportsTheLibrarysAnswer) {
  store.Init();
  LogIn("A");
  CST::ReqLogin req;
  req.set_account_no("A");
  std::string text;
  EXPECT_TRUE(store.Login(req, text));
  EXPECT_EQ(text, "登陆请求发送成功!");
  EXPECT_FALSE(store.IsLoggedIn("A"));  // reset until the new answer
  link.loginResult = false;
  EXPECT_FALSE(store.Login(req, text));
  EXPECT_EQ(text, "登录请求发送失败!");
  EXPECT_TRUE(StoreTestAccess(store).m_mapAccount.Contains("A"));
  store.Exit();
}

// A failed answer changes nothing. A successful one erases only A's orders, deals and positions,
// marks A logged in and queues a fund refresh for A.
TEST_F(GlobleDataTest, ReLoginOfAClearsAsOrdersAndKeepsBs) {
  LogIn("A");
  LogIn("B");
  Fill("A");
  Fill("B");
  store.OnAccountState("A", false, "密码错误", 0);  // a failed answer keeps everything
  EXPECT_EQ(Entries("A"), 3u);
  store.OnAccountState("A", true, "登录成功", 0);
  EXPECT_EQ(Entries("A"), 0u);
  EXPECT_EQ(Entries("B"), 3u);
  EXPECT_TRUE(store.IsLoggedIn("A"));
  EXPECT_TRUE(worker.m_mapFundRefresh.Contains("A"));
}

// A re-login on a new trading day: until the start-up has read the account's
// positions and orders again, the store says why it cannot trade yet instead
// of sending on figures it no longer has (and before the front has taken the
// settlement confirmation).
TEST_F(GlobleDataTest, ALoginKeepsOrdersAndCloseFiguresBackUntilTheStartUpHasRefilledThem) {
  // The test has three stages: a login starts the start-up gate, then the start-up answers open
  // it, and finally a failed start-up logs the account out.
  LogIn("A");
  AddContract("rb2405", "SHFE", 10, "rb");
  AddPosition("A", "rb2405", "0", 5, 3);  // yesterday's day: 3 of the 5 lots were today's
  CST::FundData fund;
  fund.set_account_no("A");
  fund.set_avail_fund(100000);
  StoreTestAccess(store).m_mapFund.Set("A", fund);
  StoreTestAccess(store).m_mapCommiRate.Set(AccountCodeKey("A", "rb"), CST::CommiRateData());
  CST::MarginRateData margin;
  margin.set_longmarginratiobymoney(0.1);
  margin.set_shortmarginratiobymoney(0.1);
  StoreTestAccess(store).m_mapMarginRate.Set(AccountCodeKey("A", "rb2405"), margin);
  // The working order is known before the login, so the cancel and the reprice below have a real
  // target to be refused on.
  CST::OrderData working = Order("A", "rb2405", "0", "0", 1);
  working.set_local_no(7);
  working.set_sys_order("   88");
  working.set_status("a");
  CTradeEngine engine(store);
  engine.OnRspQryOrder(working, 0, 0, "", false);

  // A login answer carrying a trade date starts the start-up, so the account is logged in but
  // still starting up.
  engine.OnRspLogin(
      [] {
        CST::RspLogin rsp;
        rsp.set_account_no("A");
        rsp.set_trade_date("20240612");
        return rsp;
      }(),
      0, "登录成功");
  EXPECT_TRUE(store.IsLoggedIn("A"));
  EXPECT_TRUE(store.IsStartingUp("A"));

  std::string text;
  CST::OrderData close = Order("A", "rb2405", "1", "1", 5);
  // Sending, cancelling, repricing and volume calculation are all refused with the same
  // initialising text, and nothing reaches link.
  EXPECT_FALSE(store.SendOrder(close, text));
  EXPECT_EQ(text, "正在初始化");
  EXPECT_FALSE(store.SendDelOrder(working, text));
  EXPECT_EQ(text, "正在初始化");
  CST::OrderData reprice;
  reprice.set_account_no("A");
  reprice.set_sys_order("   88");
  reprice.set_price(3600);
  EXPECT_FALSE(worker.ChangePrice(reprice, text));
  EXPECT_EQ(text, "正在初始化");
  EXPECT_EQ(link.OrderCount(), 0u);
  EXPECT_TRUE(link.cancels.empty());
  OrderVolumeInfo info;
  info.account_no = "A";
  info.contract = "rb2405";
  info.bs_flag = "1";
  info.sh_flag = "0";
  info.price = 3600;
  EXPECT_FALSE(store.CalcOrderVolume(info, text));
  EXPECT_EQ(text, "正在初始化");
  EXPECT_FALSE(info.close_filled);  // unknown, not "0 lots"
  // The open side can still be computed from the stored fund and margin rate, so only the close
  // figures are withheld.
  EXPECT_TRUE(info.open_filled);

  // The start-up's answers: the new day's positions, then the orders.
  CST::PositionData yesterday;
  yesterday.set_account_no("A");
  yesterday.set_contract("rb2405");
  yesterday.set_bs_flag("0");
  yesterday.set_sh_flag("0");
  yesterday.set_total_can_offset(5);
  yesterday.set_today_can_offset(0);
  // The position answer is the last of its kind, but start-up continues until the orders have been
  // answered.
  engine.OnRspQryPosition(yesterday, 0, START_UP_REQUEST_ID, "", true);
  EXPECT_TRUE(store.IsStartingUp("A"));
  CST::OrderData none;
  none.set_account_no("A");
  // NO_RECORDS_ERROR on the last order answer counts as an empty order list and ends the start-up.
  engine.OnRspQryOrder(none, NO_RECORDS_ERROR, 0, "", true);
  EXPECT_FALSE(store.IsStartingUp("A"));

  text = "unchanged";
  EXPECT_TRUE(store.CalcOrderVolume(info, text));
  EXPECT_TRUE(info.close_filled);
  // The new day's position replaces yesterday's 5/3: 5 lots can be closed, and 0 of them today,
  // because today_can_offset is 0.
  EXPECT_EQ(info.can_close(), 5);
  EXPECT_EQ(info.can_close_today(), 0);
  // The 5-lot close goes out as one order with eo_flag "1", because no close-today part is needed.
  EXPECT_TRUE(store.SendOrder(close, text)) << text;
  ASSERT_EQ(link.OrderCount(), 1u);
  EXPECT_EQ(link.orders[0].eo_flag(), "1");  // yesterday's lots: no close-today part
  EXPECT_EQ(link.orders[0].vol(), 5);

  // A start-up that ends in a logout: the account is out, and says so.
  engine.OnRspLogin(
      [] {
        CST::RspLogin rsp;
        rsp.set_account_no("A");
        return rsp;
      }(),
      0, "登录成功");
  CST::RspLogOut out;
  out.set_account_no("A");
  engine.OnRspLogOut(out, START_UP_FAILED_ERROR, "查持仓超时");
  EXPECT_FALSE(store.IsStartingUp("A"));
  EXPECT_FALSE(store.SendOrder(close, text));
  EXPECT_EQ(text, "客户未登录!");
}

// The keys sort by account first: a re-login erases its own range and
// leaves the rest of a large order map alone. Measured against one walk
// over the map (the old erase walked it whole), so the machine's speed
// does not matter.
TEST_F(GlobleDataTest, ALoginErasesOnlyItsOwnRangeOfALargeStore) {
  // 40 accounts of 3000 orders give 120000 entries that are not A's.
  for (int a = 0; a < 40; ++a) {
    const std::string account = "B" + std::to_string(a);
    for (int i = 0; i < 3000; ++i) StoreTestAccess(store).m_mapOrder.Set(OrderKey(account, i, 1, 1), CST::OrderData());
  }
  const size_t others = StoreTestAccess(store).m_mapOrder.Size();
  using Clock = std::chrono::steady_clock;
  // Both durations start at max, so the first round's measurement always replaces them.
  Clock::duration walk = Clock::duration::max(), login = Clock::duration::max();
  // The minimum over five rounds keeps scheduling noise out of both timings.
  for (int round = 0; round < 5; ++round) {
    Fill("A");
    Fill("C");
    Clock::time_point start = Clock::now();
    store.OnAccountState("A", true, "登录成功", 0);
    login = std::min(login, Clock::now() - start);
    EXPECT_EQ(Entries("A"), 0u);
    EXPECT_EQ(Entries("C"), 3u);
    // Fill uses the same order key every round, so C keeps a single order, while A's order is
    // erased each time.
    EXPECT_EQ(StoreTestAccess(store).m_mapOrder.Size(), others + 1);

    start = Clock::now();
    std::vector<CST::OrderData> none;
    // No entry belongs to "nobody", so this times one full pass of CollectMatching over the map.
    StoreTestAccess(store).m_mapOrder.CollectMatching(OrdersOf("nobody"), none);
    walk = std::min(walk, Clock::now() - start);
  }
  // The erase must take under a tenth of one full walk. That holds only if the login visits A's
  // key range alone.
  EXPECT_LT(login * 10, walk) << "login " << std::chrono::duration_cast<std::chrono::microseconds>(login).count()
                              << " us, one walk over the orders "
                              << std::chrono::duration_cast<std::chrono::microseconds>(walk).count() << " us";
}

TEST_F(GlobleDataTest, LoginResultGoesToTheWindowAsACopyOfTheState) {
  RecordingWindow window;
  InstallWindowHandler(MainWnd(), &window);
  LogIn("A");
  store.OnAccountState("A", true, "登录成功", 0);  // on the GUI thread: sent at once
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].msg, WM_CLIENT_LOGIN_RESULT);
  EXPECT_STREQ(window.messages[0].state.status_text, "登录成功");
  EXPECT_TRUE(window.messages[0].state.logged_in);

  // From another thread the state is posted rather than sent, so join returns without the GUI. The
  // message waits until PumpMessages delivers it.
  std::thread callback([&] { store.OnAccountState("A", false, "交易连接断开!", 0); });
  callback.join();  // a worker's send never waits for the GUI
  EXPECT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(PumpMessages(), 1);
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_FALSE(window.messages[1].state.logged_in);
  EXPECT_STREQ(window.messages[1].state.status_text, "交易连接断开!");
}

// The state text is cut to 255 characters plus the terminator. The unknown account changes nothing
// and posts nothing, so exactly one message is pumped.
TEST_F(GlobleDataTest, ConnectStatePostsSnapshotAndCutsLongTexts) {
  RecordingWindow window;
  InstallWindowHandler(MainWnd(), &window);
  const std::string longText(300, 'x');
  store.OnConnectState(kMarketDataUser, true, longText.c_str(), 1);
  store.OnConnectState("unknown", true, "连接成功", 0);  // not in m_mapAccount: nothing
  EXPECT_EQ(store.GetMarketState().connected, true);
  EXPECT_EQ(std::strlen(store.GetMarketState().status_text), 255u);
  EXPECT_EQ(PumpMessages(), 1);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].msg, WM_QUOTE_LOGIN_STATE);
  EXPECT_TRUE(window.messages[0].state.connected);
}

TEST_F(GlobleDataTest, WithoutMainWindowNothingIsSentOrQueued) {
  // A handler that would receive anything sent or posted, but no main window.
  RecordingWindow window;
  // No main window is installed, so neither sends on the test's thread nor posts from the worker
  // thread reach the handler or the queue.
  InstallWindowHandler(nullptr, &window);
  LogIn("A");
  store.OnAccountState("A", true, "登录成功", 0);
  store.OnConnectState("A", false, "连接断开", 0);
  store.OnAccountState(kMarketDataUser, true, "登录成功", 1);
  store.OnConnectState(kMarketDataUser, true, "连接成功", 1);
  std::thread callback([&] { store.OnAccountState("A", false, "交易连接断开!", 0); });
  callback.join();
  EXPECT_EQ(PendingMessages(), 0);
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_TRUE(window.messages.empty());
}

}  // namespace
