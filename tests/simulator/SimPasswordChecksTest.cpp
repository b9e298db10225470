// The password-check pool over many rounds of long-lived threads: every check
// asked for is answered once, with the right result, no earlier than it is
// due; a pool with checks far in the future ends at once. A hang fails the
// test instead of blocking it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/PasswordHash.h"

namespace {

using namespace std::chrono_literals;
using Clock = sim::PasswordChecks::Clock;

TEST(SimPasswordChecks, RoundsOfChecksFromManyThreadsAreEachAnsweredOnceAndThePoolEndsPromptly) {
  const std::string line = sim::MakePasswordLine("right", "salt", 1);
  constexpr int kRounds = 200, kPosters = 3, kPerPoster = 20;
  for (int round = 0; round < kRounds; ++round) {
    auto pool = std::make_unique<sim::PasswordChecks>(2);
    std::mutex mutex;
    std::condition_variable cv;
    int answered = 0, wrongResult = 0, early = 0;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kPerPoster; ++i) {
          const bool right = (i + p) % 2 == 0;
          const auto due = Clock::now() + std::chrono::microseconds((i * 37 + p * 11) % 3000);
          pool->Check(due, line, right ? "right" : "wrong", [&, right, due](bool matches) {
            std::lock_guard<std::mutex> lock(mutex);
            if (matches != right) ++wrongResult;
            if (Clock::now() < due) ++early;
            ++answered;
            cv.notify_all();
          });
        }
      });
    }
    for (auto& t : posters) t.join();
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return answered == kPosters * kPerPoster; }))
          << "round " << round << ": " << answered << " answered";
      EXPECT_EQ(wrongResult, 0);
      EXPECT_EQ(early, 0);
    }
    EXPECT_EQ(pool->Pending(), 0u);

    // Checks due in an hour are dropped when the pool ends, never answered.
    std::atomic<int> late{0};
    for (int i = 0; i < 5; ++i) pool->Check(Clock::now() + 1h, line, "right", [&](bool) { ++late; });
    auto ended = std::async(std::launch::async, [&] { pool.reset(); });
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready) << "round " << round << ": the pool did not end";
    EXPECT_EQ(late.load(), 0);
  }
}

}  // namespace
