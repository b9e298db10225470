// Wake-ups between the link reactors, driven by long-lived sender threads:
// each thread remembers the reactor it last woke, so the hand-offs of one
// round depend on the rounds before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "LinkReactor.h"
#include "TestWait.h"

using namespace knet;

namespace {

// A thread that lives for the whole test and runs the jobs given to it.
class Sender {
 public:
  Sender() : m_thread([this] { Loop(); }) {}
  ~Sender() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_cond.notify_all();
    m_thread.join();
  }
  // Runs job on the thread; returns once it has run.
  void Run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_job = std::move(job);
    m_cond.notify_all();
    m_cond.wait(lock, [&] { return !m_job; });
  }
  // Runs job on the thread and returns at once; Wait for its end.
  void Start(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = std::move(job);
    m_cond.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait(lock, [&] { return !m_job; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_cond.wait(lock, [&] { return m_quit || m_job; });
      if (m_quit) return;
      lock.unlock();
      m_job();
      lock.lock();
      m_job = nullptr;
      m_cond.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::function<void()> m_job;
  bool m_quit = false;
  std::thread m_thread;
};

// Reactors that lost their wake-up can never be joined at exit: end the
// process with the failure instead of hanging in the pool's destructor.
[[noreturn]] void FailStuck(const char* what, int round) {
  std::fprintf(stderr, "%s: round %d: a post never ran; the reactors sleep for ever\n", what, round);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

// Thread one last woke reactor A, thread two reactor B; both reactors sleep.
// Then, at once, one posts to B and two posts to A: each hands its wake-up to
// the reactor it woke last, which is the other's target and only waiting for
// a wake-up itself. Neither may accept it, or both sleep for ever.
TEST(LinkReactor, CrossedWakeUpsOfTwoSleepingReactorsAllRun) {
  LinkReactor& a = LinkReactor::Next();
  LinkReactor& b = LinkReactor::Next();
  ASSERT_NE(&a, &b);
  Sender one, two;
  std::atomic<int> ranA{0}, ranB{0};
  constexpr int kRounds = 500;
  for (int round = 0; round < kRounds; ++round) {
    // Each thread wakes its own reactor, which runs and goes back to sleep.
    one.Run([&] { a.Post([&] { ++ranA; }); });
    if (!Until([&] { return ranA.load() >= 2 * round + 1; })) FailStuck("priming A", round);
    two.Run([&] { b.Post([&] { ++ranB; }); });
    if (!Until([&] { return ranB.load() >= 2 * round + 1; })) FailStuck("priming B", round);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // past the linger

    // Both threads spin at the line, so that the two posts meet.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    one.Start([&] {
      ++ready;
      while (!go.load())
        ;
      b.Post([&] { ++ranB; });
    });
    two.Start([&] {
      ++ready;
      while (!go.load())
        ;
      a.Post([&] { ++ranA; });
    });
    while (ready.load() < 2)
      ;
    go.store(true);
    one.Wait();
    two.Wait();
    if (!Until([&] { return ranA.load() >= 2 * round + 2; }) || !Until([&] { return ranB.load() >= 2 * round + 2; }))
      FailStuck("crossed posts", round);
  }
  EXPECT_EQ(ranA.load(), 2 * kRounds);
  EXPECT_EQ(ranB.load(), 2 * kRounds);
}

// Four long-lived threads post to random reactors at random moments, some
// after the reactors have gone to sleep: every post runs.
TEST(LinkReactor, PostsOfLongLivedThreadsToEveryReactorAllRun) {
  LinkReactor* reactors[LinkReactor::kMaxReactors];
  for (auto& r : reactors) r = &LinkReactor::Next();
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> ran{0};
  int expected = 0;
  {
    Sender senders[kThreads];
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<int> ready{0};
      std::atomic<bool> go{false};
      for (int t = 0; t < kThreads; ++t) {
        senders[t].Start([&, t, round] {
          unsigned seed = static_cast<unsigned>(round * 31 + t * 7 + 1);
          ++ready;
          while (!go.load())
            ;
          for (int i = 0; i < 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            reactors[(seed >> 16) % LinkReactor::kMaxReactors]->Post([&] { ++ran; });
          }
        });
      }
      while (ready.load() < kThreads)
        ;
      go.store(true);
      for (auto& s : senders) s.Wait();
      expected += kThreads * 8;
      if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!Until([&] { return ran.load() >= expected; })) FailStuck("random posts", round);
    }
  }
  EXPECT_EQ(ran.load(), expected);
}
