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

// Several callers send orders at once, more per round than the record stock
// holds, so that its thread refills it while they take from it and some
// take it empty: every order is sent and answered, round after round. A hang
// ends the program through the watchdog.
TEST_F(KestrumApiReleaseStress, CallersTakingBlanksWhileTheStockRefills) {
  const std::vector<std::string> accounts = {"80010001", "80010002", "80010003", "80010004"};
  for (const std::string& acct : accounts) {
    LogIn(acct);
    if (HasFatalFailure()) return;
  }
  const int kRounds = 10;
  const int kPerCaller = 150;  // 600 a round, past the stock's 512
  int first = 1000;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    api.Clear();
    Watchdog watchdog(60s, "a round of concurrent orders");
    std::atomic<int> ready{0};
    std::atomic<int> sent{0};
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < accounts.size(); ++c) {
      callers.emplace_back([&, c] {
        ready.fetch_add(1);
        while (ready.load() < static_cast<int>(accounts.size())) std::this_thread::yield();
        for (int i = 0; i < kPerCaller; ++i) {
          const int private_no = first + static_cast<int>(c) * kPerCaller + i;
          if (api.SendOrder(BuyOrder(accounts[c], "rb2410", 3500, private_no))) sent.fetch_add(1);
        }
      });
    }
    for (std::thread& t : callers) t.join();
    const int total = static_cast<int>(accounts.size()) * kPerCaller;
    EXPECT_EQ(total, sent.load()) << KestrumApi::GetLastRefusal();
    EXPECT_TRUE(api.WaitFor(
        [&](const std::vector<Callback>& calls) {
          std::vector<bool> seen(total);
          int answered = 0;
          for (const Callback& c : calls) {
            const int k = c.number - first;
            if (c.name != "OnRspOrder" || k < 0 || k >= total || seen[k]) continue;
            seen[k] = true;
            ++answered;
          }
          return answered == total;
        },
        30s));
    first += total;
  }
}
