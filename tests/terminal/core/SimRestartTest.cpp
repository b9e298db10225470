// kestrum-sim killed and started again with its state file: the store, logged
// in through the trading library, reconnects by itself, finds the same trading
// day, positions, orders and deals, and counts nothing twice.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "EngineTestSupport.h"
#include "Hooks.h"
#include "SimProgram.h"
#include "StoreTestAccess.h"
#include "TestSeams.h"
#include "TestWait.h"
#include "TradeEngine.h"

using namespace std::chrono_literals;

namespace {

class SimRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    KestrumTimings t;
    t.poll_ms = 5;
    t.startup_gap_ms = 10;
    t.startup_wait_ms = 5000;
    t.pace_ms = 20;
    waits.Set(t);
    char dir[] = "/tmp/kestrum-restart-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    simDir = dir;
    // The sample market without the front's flow control, so that the
    // library's start-up may run on short clocks.
    std::system(("cp -r '" KESTRUM_SIM_DATA "' '" + simDir + "/data'").c_str());
    std::ofstream(simDir + "/data/limits.txt") << "query_in_flight 0\nquery_per_second 0\nmessage_per_second 0\n"
                                                  "order_per_second 0\nsessions_per_account 0\n";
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
    sim.Stop(SIGKILL);
    std::error_code error;
    std::filesystem::remove_all(simDir, error);
    RemoveTempDir(workDir);
  }

  // kestrum-sim with its exchange's state file, on the given ports (0: free ones).
  bool StartSim(int trade, int md, int backoffice, int control) {
    return sim.Start({"--trade-port", std::to_string(trade), "--md-port", std::to_string(md), "--backoffice-port",
                      std::to_string(backoffice), "--control-port", std::to_string(control), "--state",
                      simDir + "/backoffice.txt", "--exchange-state", simDir + "/exchange.txt", "--tick-ms", "3600000"},
                     simDir + "/data");
  }
  // The one wait, delivering the posted messages meanwhile.
  bool Until(const std::function<bool()>& cond) {
    return ::Until([&] {
      PumpMessages();
      return cond();
    });
  }
  int Held(const std::string& account, const std::string& contract) {
    CST::PositionData p;
    StoreTestAccess(store).m_mapPosition.Get(PositionKey(account, contract, "0", "0", "1111"), p);
    return p.total_position();
  }
  std::vector<CST::DealData> Deals(const std::string& account) {
    std::vector<CST::DealData> deals;
    StoreTestAccess(store).m_mapDeal.CollectMatching(DealsOf(account), deals);
    return deals;
  }
  std::vector<CST::OrderData> Orders(const std::string& account) {
    std::vector<CST::OrderData> orders;
    StoreTestAccess(store).m_mapOrder.CollectMatching(OrdersOf(account), orders);
    return orders;
  }

  ScopedLibraryTimings waits;  // outlives the sessions below
  simtest::SimProgram sim;
  std::string simDir, workDir;
  PayloadWindow window;
  CGlobleData store{false};
  CBackProcessThread worker{store};
};

}  // namespace

TEST_F(SimRestart, KilledAndRestartedWithItsStateFileTheStoreCarriesOn) {
  const std::string a = "80010010";  // no positions
  ASSERT_TRUE(StartSim(0, 0, 0, 0)) << sim.ReadyLine();
  const int ports[] = {sim.Port("trade"), sim.Port("md"), sim.Port("backoffice"), sim.Port("control")};
  ASSERT_EQ("ok 20240614", sim.Control("new-day 20240614"));
  ASSERT_EQ("ok", sim.Control("book rb2410 3650:50 3651:50"));

  ASSERT_TRUE(store.Init());
  std::string text;
  CST::ReqLogin req;
  req.set_account_no(a);
  req.set_password("123456");
  req.set_broker_id("9999");
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(ports[0]);
  ASSERT_TRUE(store.Login(req, text)) << text;
  // The investor record is the start-up's last answer: a kill before it
  // would fail the start-up, and the library would not log in again.
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(a) && StoreTestAccess(store).m_mapContract.Contains("rb2410") &&
           StoreTestAccess(store).m_mapAccountInfo.Contains(a) && !store.IsStartingUp(a);
  }));
  CST::OrderData buy = Order(a, "rb2410", "0", "0", 2, 3651);
  ASSERT_TRUE(store.SendOrder(buy, text)) << text;
  CST::OrderData resting = Order(a, "rb2410", "0", "0", 1, 3600);
  ASSERT_TRUE(store.SendOrder(resting, text)) << text;
  ASSERT_TRUE(Until([&] { return Held(a, "rb2410") == 2 && Deals(a).size() == 1 && Orders(a).size() == 2; }));

  // Killed: nothing is written at the end; the file is what the clients saw.
  sim.Stop(SIGKILL);
  ASSERT_TRUE(Until([&] { return !store.IsLoggedIn(a); }));
  const size_t dealAnswers = window.Count(WM_DEALS_PENDING);
  ASSERT_TRUE(StartSim(ports[0], ports[1], ports[2], ports[3])) << sim.ReadyLine();
  EXPECT_EQ("ok 20240614", sim.Control("day"));

  // The library logs in again by itself; its start-up refills the store.
  ASSERT_TRUE(Until(
      [&] { return store.IsLoggedIn(a) && window.Count(WM_DEALS_PENDING) > dealAnswers && !store.IsStartingUp(a); }));
  EXPECT_EQ("20240614", static_cast<CTradeEngine*>(store.m_pTradeEngine)->GetTradeDate());
  EXPECT_EQ(2, Held(a, "rb2410"));
  EXPECT_EQ(1u, Deals(a).size());
  ASSERT_EQ(2u, Orders(a).size());
  int working = 0;
  for (const CST::OrderData& o : Orders(a)) working += o.status() == "a";
  EXPECT_EQ(1, working) << "the resting order is still there";

  // Trading goes on: one more lot is one more deal and one more lot held.
  CST::OrderData more = Order(a, "rb2410", "0", "0", 1, 3651);
  ASSERT_TRUE(store.SendOrder(more, text)) << text;
  ASSERT_TRUE(Until([&] { return Deals(a).size() == 2; }));
  ASSERT_TRUE(Until([&] { return Held(a, "rb2410") == 3; }));
  const std::vector<CST::DealData> deals = Deals(a);
  EXPECT_NE(deals[0].sys_order(), deals[1].sys_order()) << "numbering went on after the restart";
}
