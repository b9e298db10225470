// The password checks' own waits: one check at a time per name, due times
// from the throttle, turns between addresses, drops, checks gone behind, and
// a pool destroyed with checks waiting, by long-lived threads over many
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
#include "auth/LoginChecks.h"
#include "auth/PasswordHash.h"

namespace {

using sim::LoginChecks;
using sim::LoginThrottle;
using Clock = LoginChecks::Clock;
using namespace std::chrono_literals;

// A line no password matches, checked in no time.
const char kNoLine[] = "";

// Every failure of a name or an address makes the next try wait 150 ms.
const LoginThrottle::Rule kWaitAfterEach{0, 150ms, 150ms};
const LoginThrottle::Policy kPolicy{kWaitAfterEach, kWaitAfterEach, 60s, false};

// What the checks did, in order.
class Record {
 public:
  LoginChecks::Done Of(const std::string& what) {
    return [this, what](bool) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_order.push_back(what);
    };
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_order;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_order;
};

// Checks on one thread, held by a first check until the rest are queued.
class HeldChecks {
 public:
  explicit HeldChecks(const LoginThrottle& throttle) : checks(throttle, 1) {
    std::shared_future<void> released = m_release.get_future().share();
    checks.Add("hold", "x", kNoLine, "", [this, released](bool) {
      m_holding = true;
      released.wait();
    });
  }
  ~HeldChecks() { Release(); }
  // True once the thread is held.
  bool Held() {
    return Until([&] { return m_holding.load(); }, 5000ms);
  }
  // Lets them go; true once all are done.
  bool Release() {
    if (!m_released) m_release.set_value();
    m_released = true;
    return Until([&] { return checks.Pending() == 0; }, 5000ms);
  }

  LoginChecks checks;

 private:
  std::promise<void> m_release;
  bool m_released = false;
  std::atomic<bool> m_holding{false};
};

}  // namespace

TEST(LoginChecks, AddressesTakeTurnsAndEachWaitsForItsDueTime) {
  LoginThrottle throttle(kPolicy);
  // The name "late" has failed, and so has its address: its check waits.
  throttle.Failed("late", "c", Clock::now());
  HeldChecks held(throttle);
  LoginChecks& checks = held.checks;
  Record record;
  ASSERT_TRUE(held.Held());
  for (int i = 1; i <= 3; ++i)
    checks.Add("a" + std::to_string(i), "a", kNoLine, "", record.Of("a" + std::to_string(i)));
  checks.Add("b1", "b", kNoLine, "", record.Of("b1"));
  checks.Add("late", "c", kNoLine, "", record.Of("c-later"));
  const std::uint64_t dropped = checks.Add("b2", "b", kNoLine, "", record.Of("b-dropped"));
  EXPECT_TRUE(checks.Drop(dropped));
  EXPECT_FALSE(checks.Drop(dropped));
  ASSERT_TRUE(held.Release());
  const std::vector<std::string> expected = {"a1", "b1", "a2", "a3", "c-later"};
  EXPECT_EQ(record.Order(), expected);
  EXPECT_EQ(checks.Dropped(), 1u);
  EXPECT_EQ(checks.Delayed(), 1u);
}

// Guesses of one name sent at once were all timed when they came, before
// any of them had failed: 200 of them were checked as fast as the threads
// went. One at a time, each is timed after the failure before it.
TEST(LoginChecks, ChecksOfOneNameGoOneAtATimeEachAfterTheFailureBeforeIt) {
  LoginThrottle throttle(kPolicy);
  LoginChecks checks(throttle, 4);
  constexpr int kGuesses = 5;
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  int running = 0, most = 0;
  for (int i = 0; i < kGuesses; ++i) {
    checks.Add("80010001", "127.0.0." + std::to_string(i + 1), kNoLine, "", [&, i](bool matches) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        most = std::max(most, ++running);
      }
      std::this_thread::sleep_for(5ms);  // a check that takes a while
      throttle.Failed("80010001", "127.0.0." + std::to_string(i + 1), Clock::now());
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      times.push_back(Clock::now());
      EXPECT_FALSE(matches);
    });
  }
  checks.Add("80010002", "127.0.0.9", kNoLine, "", [&](bool) {
    std::lock_guard<std::mutex> lock(mutex);
    times.insert(times.begin(), Clock::now());  // another name: not behind them
  });
  ASSERT_TRUE(Until([&] { return checks.Pending() == 0; }));
  EXPECT_EQ(most, 1) << "two checks of one name ran at once";
  ASSERT_EQ(times.size(), std::size_t(kGuesses + 1));
  for (int i = 2; i <= kGuesses; ++i)
    EXPECT_GE(times[i] - times[i - 1], 150ms) << "guess " << i << " did not wait for the failure before it";
  EXPECT_EQ(checks.Delayed(), std::uint64_t(kGuesses - 1));
}

// The checks of a name go oldest first, across clients and addresses: a
// check waits behind those asked before it, never behind one asked after it,
// whatever the connection numbers (a guesser's new connections have higher
// ones than the owner's open session).
TEST(LoginChecks, TheOldestWaitingCheckOfANameGoesFirst) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint64_t, std::string>> asks;  // client (0: its own), address
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"clients of their own, two addresses",
       {{0, "a"}, {0, "a"}, {0, "a"}, {0, "a"}, {0, "b"}, {0, "b"}},
       {"1", "2", "3", "4", "5", "6"}},
      {"an owner's session among new guessing connections of higher numbers",
       {{10, "127.0.0.1"}, {2, "127.0.0.1"}, {11, "127.0.0.1"}, {12, "127.0.0.1"}, {13, "127.0.0.1"}},
       {"1", "2", "3", "4", "5"}},
      {"an owner of a lower number behind guessers of another address",
       {{20, "b"}, {21, "b"}, {3, "a"}, {22, "b"}},
       {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginThrottle throttle(kPolicy);
    HeldChecks held(throttle);
    Record record;
    ASSERT_TRUE(held.Held());
    int n = 0;
    for (const auto& [client, peer] : c.asks) {
      LoginChecks::Ask a;
      a.name = "80010001";
      a.peer = peer;
      a.client = client;
      a.line = [] { return std::string(kNoLine); };
      a.done = record.Of(std::to_string(++n));
      held.checks.Add(std::move(a));
    }
    ASSERT_TRUE(held.Release());
    EXPECT_EQ(record.Order(), c.expected);
  }
}

// A check whose client left (and whose result still counts) goes behind the
// wanted checks of its name, and after every wanted check due.
TEST(LoginChecks, ChecksGoneBehindWaitForTheWantedOnes) {
  LoginThrottle throttle(kPolicy);
  HeldChecks held(throttle);
  LoginChecks& checks = held.checks;
  Record record;
  ASSERT_TRUE(held.Held());
  const std::uint64_t left = checks.Add("trader", "a", kNoLine, "", record.Of("left"));
  const std::uint64_t leftToo = checks.Add("trader", "a", kNoLine, "", record.Of("left too"));
  checks.Add("trader", "a", kNoLine, "", record.Of("wanted"));
  const std::uint64_t other = checks.Add("other", "a", kNoLine, "", record.Of("other, left"));
  checks.Add("third", "b", kNoLine, "", record.Of("third"));
  EXPECT_TRUE(checks.Behind(left));     // the name's current check
  EXPECT_TRUE(checks.Behind(leftToo));  // one waiting behind it
  EXPECT_TRUE(checks.Behind(other));    // the only check of its name
  EXPECT_FALSE(checks.Behind(999999));  // none such
  ASSERT_TRUE(held.Release());
  const std::vector<std::string> expected = {"wanted", "third", "other, left", "left", "left too"};
  EXPECT_EQ(record.Order(), expected);
}

// Adders and droppers on threads that outlive the rounds; every round's pool
// is destroyed with checks waiting, running and due later. Every check made
// is answered once, with the right result, never after it was dropped, and
// never while another of its name runs.
TEST(LoginChecks, RoundsOfChecksDropsAndStopsNeverHang) {
  constexpr int kRounds = 60;
  constexpr int kAdders = 4;
  constexpr int kNames = 4;
  const std::string line = sim::MakePasswordLine("right", "salt", 1);
  const LoginThrottle::Rule rule{1, 1ms, 3ms};
  LoginThrottle throttle(LoginThrottle::Policy{rule, rule, 60s, false});
  std::mutex poolMutex;
  LoginChecks* pool = nullptr;  // the round's, under poolMutex while used
  std::atomic<bool> stop{false};
  std::atomic<long long> done{0}, twice{0}, droppedDone{0}, wrongResult{0}, together{0};
  std::atomic<int> runningOf[kNames] = {};
  std::mutex idsMutex;
  std::vector<std::uint64_t> ids;  // of the round's pool
  std::set<std::uint64_t> droppedIds, doneIds;
  std::vector<std::thread> threads;
  for (int t = 0; t < kAdders; ++t)
    threads.emplace_back([&, t] {
      unsigned seed = 5u + static_cast<unsigned>(t);
      while (!stop) {
        seed = seed * 1103515245u + 12345u;
        const int name = static_cast<int>((seed >> 12) % kNames);
        const bool right = (seed >> 20) % 2 == 0;
        const std::string peer = "10.0.0." + std::to_string((seed >> 8) % 5);
        {
          std::lock_guard<std::mutex> lock(poolMutex);
          if (pool == nullptr) continue;
          // Its id is known only once Add returns: the check waits for it.
          auto id = std::make_shared<std::atomic<std::uint64_t>>(0);
          const std::uint64_t added = pool->Add("name" + std::to_string(name), peer, line, right ? "right" : "wrong",
                                                [&, id, name, right, peer](bool matches) {
                                                  if (runningOf[name]++ != 0) ++together;
                                                  if (matches != right) ++wrongResult;
                                                  if (!matches)
                                                    throttle.Failed("name" + std::to_string(name), peer, Clock::now());
                                                  while (id->load() == 0) std::this_thread::yield();
                                                  {
                                                    std::lock_guard<std::mutex> ids(idsMutex);
                                                    if (!doneIds.insert(id->load()).second) ++twice;
                                                    if (droppedIds.count(id->load()) != 0) ++droppedDone;
                                                  }
                                                  ++done;
                                                  --runningOf[name];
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
        if (pool != nullptr && id != 0) {
          if ((seed >> 8) % 3 == 0) {
            pool->Behind(id);
          } else if (pool->Drop(id)) {
            std::lock_guard<std::mutex> lock2(idsMutex);
            droppedIds.insert(id);
          }
        }
      }
      std::this_thread::sleep_for(50us);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(60s, "a round of checks, drops and a stop");
    auto checks = std::make_unique<LoginChecks>(throttle, round % 3 + 1);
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
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(droppedDone, 0);
  EXPECT_EQ(wrongResult, 0);
  EXPECT_EQ(together, 0) << "two checks of one name ran at once";
}

// The clients of one address take turns in a name: a client's check waits
// behind at most one check of each other client, however many that one
// has asked for. And the stored password is read as the check runs.
TEST(LoginChecks, ClientsOfOneAddressTakeTurnsAndTheLineIsReadAsTheCheckRuns) {
  LoginThrottle throttle(kPolicy);
  Record record;
  HeldChecks held(throttle);
  ASSERT_TRUE(held.Held());
  auto ask = [&](std::uint64_t client, const std::string& what) {
    LoginChecks::Ask a;
    a.name = "80010011";
    a.peer = "127.0.0.1";
    a.client = client;
    a.line = [] { return std::string(kNoLine); };
    a.done = record.Of(what);
    held.checks.Add(std::move(a));
  };
  for (int i = 1; i <= 3; ++i) ask(1, "guesser " + std::to_string(i));
  ask(2, "owner");
  std::string stored = sim::MakePasswordLine("old", "salt", 1);
  std::mutex storedMutex;
  std::atomic<int> matched{-1};
  LoginChecks::Ask change;
  change.name = "trader";
  change.peer = "127.0.0.1";
  change.client = 3;
  change.line = [&] {
    std::lock_guard<std::mutex> lock(storedMutex);
    return stored;
  };
  change.password = "old";
  change.done = [&](bool matches) { matched = matches ? 1 : 0; };
  held.checks.Add(std::move(change));
  {
    std::lock_guard<std::mutex> lock(storedMutex);
    stored = sim::MakePasswordLine("new", "salt", 1);  // replaced while the check waits
  }
  ASSERT_TRUE(held.Release());
  const std::vector<std::string> order = record.Order();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "guesser 1");
  EXPECT_EQ(order[1], "owner") << "the owner waited behind more than one of the other client's checks";
  EXPECT_EQ(matched.load(), 0) << "the check met the password replaced while it waited";
}

// Rounds of checks with overdue calls, drops, checks gone behind and pools
// destroyed with checks waiting: an overdue call comes at most once, only
// before its check has started, and nothing hangs.
TEST(LoginChecks, RoundsOfOverdueChecksNeverHangNorCallLate) {
  constexpr int kRounds = 40;
  const LoginThrottle::Rule rule{1, 1ms, 2ms};
  LoginThrottle throttle(LoginThrottle::Policy{rule, rule, 60s, false});
  std::atomic<long long> overdueCalls{0}, late{0}, twice{0}, done{0};
  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(60s, "a round of overdue checks");
    auto checks = std::make_unique<LoginChecks>(throttle, round % 2 + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> adders;
    for (int t = 0; t < 4; ++t)
      adders.emplace_back([&, t] {
        unsigned seed = 11u + static_cast<unsigned>(t) + static_cast<unsigned>(round) * 7u;
        std::vector<std::uint64_t> mine;
        while (!stop) {
          seed = seed * 1103515245u + 12345u;
          // started: the check has begun (done called); overdue: called.
          auto state = std::make_shared<std::atomic<int>>(0);
          LoginChecks::Ask a;
          a.name = "name" + std::to_string((seed >> 10) % 3);
          a.peer = "127.0.0.1";
          a.client = 1 + (seed >> 14) % 6;
          a.line = [] { return std::string(kNoLine); };
          a.done = [&, state](bool) {
            state->fetch_or(1);
            ++done;
            throttle.Failed("x", "y", Clock::now());
          };
          a.overdueAt = Clock::now() + std::chrono::microseconds((seed >> 4) % 3000);
          a.overdue = [&, state] {
            const int before = state->fetch_or(2);
            if (before & 1) ++late;
            if (before & 2) ++twice;
            ++overdueCalls;
          };
          const std::uint64_t id = checks->Add(std::move(a));
          mine.push_back(id);
          const std::uint64_t some = mine[(seed >> 20) % mine.size()];
          if ((seed >> 8) % 4 == 0) checks->Drop(some);
          if ((seed >> 8) % 4 == 1) checks->Behind(some);
          if ((seed >> 6) % 8 == 0) std::this_thread::sleep_for(200us);
        }
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + round % 5 * 5));
    stop = true;
    for (auto& t : adders) t.join();
    auto stopped = std::async(std::launch::async, [&] { checks.reset(); });
    ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "round " << round;
  }
  std::printf("%lld checks done, %lld overdue calls\n", done.load(), overdueCalls.load());
  EXPECT_GT(done, 0);
  EXPECT_GT(overdueCalls, 0);
  EXPECT_EQ(late, 0) << "an overdue call after its check began";
  EXPECT_EQ(twice, 0);
}
