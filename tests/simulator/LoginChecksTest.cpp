// The password checks' own waits: due times, turns between addresses, drops,
// and a pool destroyed with checks waiting, by long-lived threads over many
// rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"
#include "exchange/PasswordHash.h"
#include "front/LoginChecks.h"

namespace {

using sim::LoginChecks;
using Clock = LoginChecks::Clock;
using namespace std::chrono_literals;

// A line no password matches, checked in no time.
const char kNoLine[] = "";

}  // namespace

TEST(LoginChecks, AddressesTakeTurnsAndEachWaitsForItsDueTime) {
  // One thread, held by a first check until the rest are queued.
  LoginChecks checks(1);
  std::mutex mutex;
  std::vector<std::string> order;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const auto record = [&](const std::string& what) {
    return [&, what](bool) {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(what);
    };
  };
  const auto now = Clock::now();
  checks.Add("a", now, kNoLine, "", [released](bool) { released.wait(); });
  ASSERT_TRUE(simtest::WaitFor([&] { return checks.Pending() == 1; }, 5000ms));
  for (int i = 1; i <= 3; ++i) checks.Add("a", now, kNoLine, "", record("a" + std::to_string(i)));
  checks.Add("b", now, kNoLine, "", record("b1"));
  checks.Add("c", now + 150ms, kNoLine, "", record("c-later"));
  const std::uint64_t dropped = checks.Add("b", now, kNoLine, "", record("b-dropped"));
  EXPECT_TRUE(checks.Drop(dropped));
  EXPECT_FALSE(checks.Drop(dropped));
  release.set_value();
  ASSERT_TRUE(simtest::WaitFor([&] { return checks.Pending() == 0; }, 5000ms));
  const std::vector<std::string> expected = {"b1", "a1", "a2", "a3", "c-later"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(checks.Dropped(), 1u);
}

// Adders and droppers on threads that outlive the rounds; every round's pool
// is destroyed with checks waiting, running and due later.
TEST(LoginChecks, RoundsOfChecksDropsAndStopsNeverHang) {
  constexpr int kRounds = 60;
  constexpr int kAdders = 4;
  std::mutex poolMutex;
  LoginChecks* pool = nullptr;  // the round's, under poolMutex while used
  std::atomic<bool> stop{false};
  std::atomic<long long> done{0}, early{0}, twice{0}, droppedDone{0};
  std::mutex idsMutex;
  std::vector<std::uint64_t> ids;  // of the round's pool
  std::set<std::uint64_t> droppedIds, doneIds;
  std::vector<std::thread> threads;
  for (int t = 0; t < kAdders; ++t)
    threads.emplace_back([&, t] {
      unsigned seed = 5u + static_cast<unsigned>(t);
      while (!stop) {
        seed = seed * 1103515245u + 12345u;
        const auto due = Clock::now() + std::chrono::microseconds((seed >> 16) % 3000);
        {
          std::lock_guard<std::mutex> lock(poolMutex);
          if (pool == nullptr) continue;
          // Its id is known only once Add returns: the check waits for it.
          auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
          const std::uint64_t added =
              pool->Add("10.0.0." + std::to_string((seed >> 8) % 5), due, kNoLine, "", [&, due, id](bool matches) {
                EXPECT_FALSE(matches);
                if (Clock::now() < due) ++early;
                while (id->load() == 0) std::this_thread::yield();
                std::lock_guard<std::mutex> ids(idsMutex);
                if (!doneIds.insert(id->load()).second) ++twice;
                if (droppedIds.count(id->load()) != 0) ++droppedDone;
                ++done;
              });
          id->store(added);
          std::lock_guard<std::mutex> lock2(idsMutex);
          ids.push_back(added);
        }
        if ((seed >> 4) % 4 == 0) std::this_thread::sleep_for(100us);
      }
    });
  threads.emplace_back([&] {
    unsigned seed = 77u;
    while (!stop) {
      seed = seed * 1103515245u + 12345u;
      {
        std::lock_guard<std::mutex> lock(poolMutex);
        std::uint64_t id = 0;
        {
          std::lock_guard<std::mutex> lock2(idsMutex);
          if (!ids.empty()) id = ids[(seed >> 16) % ids.size()];
        }
        if (pool != nullptr && id != 0 && pool->Drop(id)) {
          std::lock_guard<std::mutex> lock2(idsMutex);
          droppedIds.insert(id);
        }
      }
      std::this_thread::sleep_for(50us);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(60s, "a round of checks, drops and a stop");
    auto checks = std::make_unique<LoginChecks>(round % 3 + 1);
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      pool = checks.get();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 4 * 5));
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      pool = nullptr;
    }
    auto stopped = std::async(std::launch::async, [&] { checks.reset(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "round " << round;
    std::lock_guard<std::mutex> lock(idsMutex);
    ids.clear();
    droppedIds.clear();
    doneIds.clear();
  }
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("%lld checks done\n", done.load());
  EXPECT_GT(done, 0);
  EXPECT_EQ(early, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(droppedDone, 0);
}
