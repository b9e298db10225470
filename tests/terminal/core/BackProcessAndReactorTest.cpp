// The core's own threads (the reactor and the back-process worker): they go
// by name, so that a look at the process tells them apart, they end with
// every stop, and with nothing to do they sleep (the reactor wakes for its
// one-second tick only).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ReactorThread.h"
#include "StoreTestSupport.h"
#include "ThreadWakeups.h"
#include "Watchdog.h"

namespace {

class BackProcessAndReactorTest : public StoreFixture {
 protected:
  void Start() {
    ASSERT_EQ(reactor.Start(), 0);
    ASSERT_EQ(worker.Start(), 0);
  }
  // As the store's exit: the reactor's loop ends first.
  void Stop() {
    reactor.Stop();
    worker.Stop();
  }
  void TearDown() override {
    Stop();
    StoreFixture::TearDown();
  }
  AS_Reactor_Thread reactor;
};

TEST_F(BackProcessAndReactorTest, NamedWhileRunningAndGoneAfterEachStop) {
  simtest::Watchdog watchdog(std::chrono::seconds(120), "the core's threads");
  for (int round = 0; round < 200; ++round) {
    Start();
    // Each thread names itself as it starts.
    ASSERT_TRUE(Until([] { return wakeups::Count("reactor") == 1; })) << round;
    ASSERT_TRUE(Until([] { return wakeups::Count("back process") == 1; })) << round;
    // A cancel confirmation nobody waits for is taken and dropped.
    CST::OrderData cancelled = Order("A", "cu2405", "0", "0", 1);
    EXPECT_TRUE(worker.PutCancelledOrder(cancelled));
    Stop();
    // A joined thread may linger in /proc for a moment.
    ASSERT_TRUE(Until([] { return wakeups::Count("reactor") == 0; })) << round;
    ASSERT_TRUE(Until([] { return wakeups::Count("back process") == 0; })) << round;
  }
}

TEST_F(BackProcessAndReactorTest, IdleThreadsSleep) {
  Start();
  ASSERT_TRUE(Until([] { return wakeups::Count("reactor") == 1 && wakeups::Count("back process") == 1; }));
  // Past the start, then a quiet spell of three reactor ticks.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto before = wakeups::ByName();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto after = wakeups::ByName();
  EXPECT_LE(wakeups::Between(before, after, "back process"), 1);
  // The tick and the odd preemption of a busy machine; a thread that polls
  // wakes hundreds of times.
  EXPECT_LE(wakeups::Between(before, after, "reactor"), 12);
}

}  // namespace
