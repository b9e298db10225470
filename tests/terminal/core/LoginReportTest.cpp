// The pause before a client account's login report, at its default length:
// taken on the store's report queue, never on the library's callback thread
// that reported the state change.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>

#include "CoreMessages.h"
#include "SanitizerBuild.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Stamps the moment each message reaches the hub from a worker thread, and
// keeps the login reports it handles.
class StampingWindow : public WindowTestHub {
 public:
  StampingWindow() {
    onMessage = [this](const Message& m) -> LRESULT {
      if (m.msg != WM_CLIENT_LOGIN_RESULT) return 0;
      if (const auto state = ReadPayload<WM_CLIENT_LOGIN_RESULT>(m.wParam, m.lParam)) reports.push_back(*state);
      return 0;
    };
    // Runs with the hub's lock held, in the posting thread.
    onWakeUp = [this] {
      if (std::this_thread::get_id() == m_gui) return;
      std::lock_guard<std::mutex> guard(m_lock);
      m_arrivals.push_back(Clock::now());
    };
  }
  std::vector<Clock::time_point> Arrivals() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_arrivals;
  }
  std::vector<AccountState> reports;

 private:
  const std::thread::id m_gui = std::this_thread::get_id();
  std::mutex m_lock;
  std::vector<Clock::time_point> m_arrivals;
};

// A store at its default pause.
class LoginReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workDir = MakeTempDir();
    store.SetWorkDir(workDir);
    store.SetTradeLink(&link);
    store.AttachBackProcess(&worker);
  }
  void TearDown() override {
    store.Exit();
    UninstallWindowHandler();
    RemoveTempDir(workDir);
  }
  void Know(const std::string& account) {
    AccountState state;
    state.login.set_account_no(account);
    StoreTestAccess(store).m_mapAccount.Set(account, state);
  }
  void AddPositionAndOrder(const std::string& account) {
    CST::PositionData p;
    p.set_account_no(account);
    StoreTestAccess(store).m_mapPosition.Set(PositionKey(account, "rb2405", "0", "0"), p);
    CST::OrderData o;
    o.set_account_no(account);
    StoreTestAccess(store).m_mapOrder.Set(OrderKey(account, 1, 1, 1), o);
  }

  std::string workDir;
  FakeLink link;
  CGlobleData store{false};
  CBackProcessThread worker{store};
};

TEST_F(LoginReportTest, TheCallbackThreadIsNotHeldAndEachReportWaitsOutThePause) {
  constexpr int kReports = 20;
  constexpr auto kPause = milliseconds(100);  // the default
  StampingWindow window;
  InstallWindowHandler(MainWnd(), &window);
  for (int a = 0; a < kReports / 2; ++a) Know("A" + std::to_string(a));
  AddPositionAndOrder("A0");

  // One shared callback thread: ten logins, then the same ten disconnected.
  Clock::time_point before[kReports], after[kReports];
  std::thread callback([&] {
    for (int i = 0; i < kReports; ++i) {
      const std::string account = "A" + std::to_string(i % (kReports / 2));
      before[i] = Clock::now();
      store.OnAccountState(account, i < kReports / 2, ("r" + std::to_string(i)).c_str(), 0);
      after[i] = Clock::now();
    }
  });
  callback.join();
  // Never the pause: a held thread takes it for every report. The bounds
  // leave room for a loaded or instrumented run: the first call also starts
  // the report thread, which a sanitizer makes far slower.
  for (int i = 0; i < kReports; ++i) {
    EXPECT_LT(after[i] - before[i], (i == 0 ? kSanitizerSlowdown : 1) * kPause / 2) << "report " << i;
  }
  EXPECT_LT(after[kReports - 1] - before[0], kReports * kPause / 2);
  // What follows a login ran at once, on the callback thread.
  EXPECT_TRUE(worker.m_mapFundRefresh.Contains("A9"));
  EXPECT_EQ(StoreTestAccess(store).m_mapOrder.Size(), 0u);
  EXPECT_EQ(StoreTestAccess(store).m_mapPosition.Size(), 0u);

  ASSERT_TRUE(Until([&] { return window.Arrivals().size() == kReports; }));
  const std::vector<Clock::time_point> arrivals = window.Arrivals();
  for (int i = 0; i < kReports; ++i) {
    EXPECT_GE(arrivals[i] - before[i], kPause) << "report " << i;
    EXPECT_LT(arrivals[i] - after[i], kPause + milliseconds(1000)) << "report " << i;
  }
  EXPECT_EQ(PumpMessages(), kReports);
  ASSERT_EQ(window.reports.size(), static_cast<size_t>(kReports));
  for (int i = 0; i < kReports; ++i) {  // first in, first out
    EXPECT_STREQ(window.reports[i].status_text, ("r" + std::to_string(i)).c_str());
    EXPECT_EQ(window.reports[i].login.account_no(), "A" + std::to_string(i % (kReports / 2)));
    EXPECT_EQ(window.reports[i].logged_in, i < kReports / 2);
  }
}

TEST_F(LoginReportTest, ExitDropsTheReportsStillWaiting) {
  RecordingWindow window;
  InstallWindowHandler(MainWnd(), &window);
  Know("A");
  store.SetLoginResultDelay(60000);
  std::thread([&] { store.OnAccountState("A", true, "登录成功", 0); }).join();
  const Clock::time_point start = Clock::now();
  store.Exit();
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
  EXPECT_EQ(PumpMessages(), 0);
  EXPECT_TRUE(window.messages.empty());
}

// Long-lived callback threads report state changes for their accounts round
// after round while the GUI thread takes the reports and the pause changes
// under them. Every report arrives, each account's in order. A hang ends the
// program with a failure instead of holding the test run.
TEST_F(LoginReportTest, ManyRoundsOfReportsFromLongLivedThreads) {
  constexpr int kThreads = 4, kAccountsPerThread = 5, kRounds = 300;
  RecordingWindow window;
  InstallWindowHandler(MainWnd(), &window);
  for (int t = 0; t < kThreads; ++t) {
    for (int a = 0; a < kAccountsPerThread; ++a) Know("T" + std::to_string(t) + "A" + std::to_string(a));
  }
  store.SetLoginResultDelay(1);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int a = 0; a < kAccountsPerThread; ++a) {
          const std::string account = "T" + std::to_string(t) + "A" + std::to_string(a);
          store.OnAccountState(account, round % 2 == 0, std::to_string(round).c_str(), 0);
        }
      }
    });
  }
  std::thread pauses([&] {
    for (int i = 0; !stop; ++i) {
      store.SetLoginResultDelay(1 + i % 3);
      std::this_thread::sleep_for(milliseconds(1));
    }
  });

  constexpr size_t kTotal = static_cast<size_t>(kThreads) * kAccountsPerThread * kRounds;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  while (window.messages.size() < kTotal && Clock::now() < deadline) {
    if (PumpMessages() == 0) std::this_thread::sleep_for(milliseconds(1));
  }
  if (window.messages.size() < kTotal) {
    std::fprintf(stderr, "hang: %zu of %zu login reports after 120 s\n", window.messages.size(), kTotal);
    testtmp::RemoveAllBeforeExit();
    std::_Exit(1);
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  pauses.join();

  EXPECT_EQ(window.messages.size(), kTotal);
  std::map<std::string, int> lastRound;
  for (const RecordingWindow::Message& m : window.messages) {
    ASSERT_EQ(m.msg, static_cast<UINT>(WM_CLIENT_LOGIN_RESULT));
    const std::string account = m.state.login.account_no();
    const int round = std::atoi(m.state.status_text);
    auto it = lastRound.find(account);
    if (it != lastRound.end()) {
      EXPECT_EQ(round, it->second + 1) << account;
    }
    EXPECT_EQ(m.state.logged_in, round % 2 == 0) << account;
    lastRound[account] = round;
  }
  EXPECT_EQ(lastRound.size(), static_cast<size_t>(kThreads * kAccountsPerThread));
  for (const auto& entry : lastRound) EXPECT_EQ(entry.second, kRounds - 1) << entry.first;
}

}  // namespace
