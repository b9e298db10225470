// The terminal's back-office link while the simulator's back office stops
// and starts again on the same port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "ConnectZephSvrSpi.h"
#include "GlobleData.h"
#include "SampleUser.h"
#include "TestWait.h"
#include "backoffice/BackOfficeServer.h"

namespace {

using namespace std::chrono_literals;

const char* const kTrader = kSampleUser;
const char* const kPassword = "123456";

// Answers every query about an open login dialog with false; it is handed to SvrLoginRequest and
// must outlive the link.
class NoLoginDialog : public ILoginDlgState {
 public:
  bool IsLoginDlgOpen() const override { return false; }
};

// ServerHas looks only under account "8001" and this trade date, so records built here and its
// lookups must keep the same pair.
HFT::OrderBatchInfo Record(int localNo, int batchNo) {
  HFT::OrderBatchInfo r;
  r.set_account_no("8001");
  r.set_trade_date("20240105");
  r.set_local_no(localNo);
  r.set_front_id(1);
  r.set_session_id(77);
  r.set_batch_no(batchNo);
  return r;
}

bool ServerHas(const simbo::BackOfficeServer& server, int localNo, int batchNo) {
  for (const simbo::BatchRecord& r : server.BatchRecords("8001", "20240105"))
    if (r.local_no == localNo && r.batch_no == batchNo) return true;
  return false;
}

// The trader logged in as at start-up, on the process-wide settings and store.
class BackOfficeRestart : public ::testing::Test {
 protected:
  // The server starts on port 0 and the port it got is kept, so every reopen in the tests lands on
  // the same port the link already points at.
  void SetUp() override {
    server.AddTrader(kTrader, kPassword);
    ASSERT_TRUE(server.Open(0));
    port = server.Port();
    CConfig& cfg = *CConfigManager::instance();
    std::snprintf(cfg.m_szAddressAndPort, sizeof cfg.m_szAddressAndPort, "127.0.0.1");
    cfg.m_nPort = static_cast<unsigned short>(port);
    static const NoLoginDialog logins;  // lives on with the link
    SvrLoginRequest(cfg, *CGlobleDataManager::instance(), logins, kTrader, kPassword, false);
    ASSERT_TRUE(Until([] { return g_pSvrSpi->IsOnline(); }));
  }
  void TearDown() override {
    ReleaseSvrLink(0);
    server.Close();
  }
  static CConnectZephSvrSpi& Link() { return *g_pSvrSpi; }
  // Waits until the link itself has seen the loss, so the reports that follow are made while it
  // knows it is down.
  void StopServer() {
    server.Close();
    ASSERT_TRUE(Until([] { return Link().IsLinkLost(); }));
    ASSERT_FALSE(Link().IsOnline());
  }

  simbo::BackOfficeServer server;
  int port = 0;
};

TEST_F(BackOfficeRestart, ReportsMadeWhileDownReachTheServerAfterTheLinkLogsInAgain) {
  StopServer();
  // Two reports wait while down: the two-record batch list counts as one, the max batch number as
  // the other; the password change is refused rather than kept.
  EXPECT_TRUE(Link().SendOrderBatchInfo({Record(3, 41), Record(4, 42)}));
  EXPECT_TRUE(Link().SendMaxBatchNo(kTrader, 42));
  EXPECT_FALSE(Link().ReqModifyCustPassword(kTrader, kPassword, "new1")) << "no answer could come";
  EXPECT_EQ(Link().Waiting(), 2u);

  ASSERT_TRUE(server.Open(port));
  ASSERT_TRUE(Until([] { return Link().IsOnline(); })) << "the link logs in again by itself";
  EXPECT_TRUE(Until([&] { return server.MaxBatchNo(kTrader) == 42; }));
  EXPECT_TRUE(ServerHas(server, 3, 41));
  EXPECT_TRUE(ServerHas(server, 4, 42));
  EXPECT_EQ(Link().Waiting(), 0u);
}

// The exit report of a run whose back office is down goes if the link comes
// back while the program ends.
TEST_F(BackOfficeRestart, ExitReportWaitsForTheLinkAtExit) {
  StopServer();
  // Raised before the exit report so the report has 77 to carry; the server may end with a higher
  // number, hence the >= check.
  CGlobleDataManager::instance()->RaiseMaxBatchNo(77);
  EXPECT_TRUE(Link().SendExitReport());
  // The server comes back 200 ms later while ReleaseSvrLink(15000) is still blocking, so the exit
  // report can only arrive if the release waits for the link.
  auto reopened = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(200ms);
    return server.Open(port);
  });
  ReleaseSvrLink(15000);
  ASSERT_TRUE(reopened.get());
  EXPECT_TRUE(Until([&] { return server.MaxBatchNo(kTrader) >= 77; }));
}

// Many restarts while another thread keeps reporting: every report made
// while the link was down reaches the server, and nothing hangs.
TEST_F(BackOfficeRestart, ManyRestartsLoseNoWaitingReportAndNeverHang) {
  constexpr int kRounds = 20;
  g_pSvrApi->SetReconnectDelay(5, 50);
  std::atomic<bool> stop{false};
  // Keeps sending and polling from a second thread while the main thread closes and reopens the
  // server.
  std::thread reporter([&] {
    for (int n = 1; !stop.load(); ++n) {
      Link().SendMaxBatchNo(kTrader, n);
      Link().IsOnline();
      std::this_thread::sleep_for(1ms);
    }
  });
  int round = 0;
  for (; round < kRounds; ++round) {
    server.Close();
    // Any failed wait stops the loop, leaving round at the stuck round for the check after the
    // reporter is joined.
    if (!Until([] { return Link().IsLinkLost(); })) break;
    Link().SendOrderBatchInfo({Record(1000 + round, round + 1)});
    if (!server.Open(port)) break;
    if (!Until([&] { return ServerHas(server, 1000 + round, round + 1); })) break;
  }
  stop = true;
  reporter.join();
  EXPECT_EQ(round, kRounds) << "stuck in round " << round;
  // Released on another thread so a hang fails the 10 s wait instead of blocking the test.
  auto released = std::async(std::launch::async, [] { ReleaseSvrLink(0); });
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready) << "the release hangs";
}

}  // namespace
