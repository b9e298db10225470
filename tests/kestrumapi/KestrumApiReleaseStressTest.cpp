// Release from several threads at once, each round just after an order has
// set the record stock's thread to work: every call returns. A hang ends the
// program through the watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimExchangeTest.h"
#include "TestWait.h"

using namespace std::chrono_literals;

namespace {

// Ends the program when a round has not finished in time.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what)
      : m_thread([this, limit, what] {
          std::unique_lock<std::mutex> lock(m_lock);
          if (m_cond.wait_for(lock, limit, [&] { return m_done; })) return;
          std::fprintf(stderr, "hang: %s did not return within %lld s\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::abort();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_done = true;
    }
    m_cond.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_done = false;
  std::thread m_thread;
};

class KestrumApiReleaseStress : public SimOrdersTest {
 protected:
  KestrumApiReleaseStress() : SimOrdersTest(SimClocks()) {}

  // Logs in and sends one order, so that the record stock's thread is
  // filling its stock when the Releases come.
  void LogInAndOrder(const std::string& acct, int private_no) {
    api.Init(2, "");
    const int logins = api.CallsNamed("OnRspLogin", acct).size();
    CST::ReqLogin req = LoginOf(acct);
    ASSERT_TRUE(api.LoginToServer(req));
    ASSERT_TRUE(api.WaitFor(
        [&](const std::vector<Callback>& calls) { return RecordingApi::Count(calls, "OnRspLogin", acct) > logins; }));
    // Orders go once the start-up has confirmed the settlement.
    ASSERT_TRUE(Until([&] { return api.SendOrder(BuyOrder(acct, "rb2410", 3500, private_no)); }))
        << KestrumApi::GetLastRefusal();
  }
};

}  // namespace

TEST_F(KestrumApiReleaseStress, ConcurrentReleasesAlwaysReturn) {
  const std::string acct = "80010012";
  const int kRounds = 60;
  int private_no = 0;
  for (int threads : {2, 4}) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(testing::Message() << threads << " threads, round " << round);
      LogInAndOrder(acct, ++private_no);
      if (HasFatalFailure()) return;
      Watchdog watchdog(30s, std::to_string(threads) + " concurrent Release calls");
      std::atomic<int> ready{0};
      std::atomic<int> returned{0};
      std::vector<std::thread> releasers;
      for (int i = 0; i < threads; ++i) {
        releasers.emplace_back([&] {
          // All at once.
          ready.fetch_add(1);
          while (ready.load() < threads) std::this_thread::yield();
          if (api.Release()) returned.fetch_add(1);
        });
      }
      for (std::thread& t : releasers) t.join();
      EXPECT_EQ(threads, returned.load());
    }
  }
}
