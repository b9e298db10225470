#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "WinApi.h"
#include "WinMessages.h"
#include "WindowTestHub.h"

namespace {

// Casts an integer to HWND so tests get distinct handle values without creating real windows.
HWND FakeWnd(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

// A payload that counts its copies and its deletions.
struct Counted {
  // Static and atomic because worker threads create and destroy payloads too; the fixture's SetUp
  // zeroes both counters before each test.
  static inline std::atomic<int> alive{0};
  static inline std::atomic<int> deleted{0};
  explicit Counted(int v = 0) : value(v) { ++alive; }
  // A user-declared copy constructor and destructor suppress the implicit move constructor, so
  // moving a Counted copies it and bumps alive; the temporaries in the lend tests count for this
  // reason.
  Counted(const Counted& other) : value(other.value) { ++alive; }
  // Every destruction lowers alive and raises deleted. After a test, alive 0 means no leak, and
  // the exact value of deleted shows nothing was destroyed twice.
  ~Counted() {
    --alive;
    ++deleted;
  }
  int value;
};

constexpr UINT kHandOver = 30101;  // the reader takes the payload
constexpr UINT kLend = 30102;      // the reader only reads it
constexpr UINT kHandOverTwo = 30103;
constexpr UINT kHandle = 30104;  // a window handle in lParam

}  // namespace

// Each specialization is one row of the table: the first Carries argument describes wParam and the
// second describes lParam. The typed Post, Send, Take and Read helpers derive their signatures
// from the row.
template <>
struct WindowMessageTraits<kHandOver> : kwin::Carries<kwin::Value<int>, kwin::Owned<Counted>> {};
template <>
struct WindowMessageTraits<kLend> : kwin::Carries<kwin::Value<bool>, kwin::Borrowed<Counted>> {};
// Both halves are owned, so TakePayload for this message returns a pair of unique_ptrs that the
// tests unpack with a structured binding.
template <>
struct WindowMessageTraits<kHandOverTwo> : kwin::Carries<kwin::Owned<std::string>, kwin::Owned<Counted>> {};
// None leaves wParam unused, and Value<HWND> makes LParamValue return the handle itself.
template <>
struct WindowMessageTraits<kHandle> : kwin::Carries<kwin::None, kwin::Value<HWND>> {};

namespace {

// What a reader gets is fixed by the table.
static_assert(std::is_same<decltype(TakePayload<kHandOver>(0, 0)), std::unique_ptr<Counted>>::value);
// A Borrowed slot is read through kwin::Ref, while an Owned slot is taken as a unique_ptr.
static_assert(std::is_same<decltype(ReadPayload<kLend>(0, 0)), kwin::Ref<Counted>>::value);
// Value slots come back as their declared type, so a reader never casts wParam itself.
static_assert(std::is_same<decltype(WParamValue<kHandOver>(0)), int>::value);
static_assert(std::is_same<decltype(WParamValue<kLend>(0)), bool>::value);
static_assert(std::is_same<decltype(LParamValue<kHandle>(0)), HWND>::value);
// A borrowed view cannot be deleted or turned into a pointer.
static_assert(!std::is_convertible<kwin::Ref<Counted>, const Counted*>::value);

// Each test gets a fresh hub whose main window is FakeWnd(1); nothing is routed until a test calls
// hub.Install().
class WinMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Counted::alive = 0;
    Counted::deleted = 0;
  }
  // Uninstalling comes before the leak check because uninstalling frees any messages still
  // waiting; without it, a test that leaves posts queued would report a leak.
  void TearDown() override {
    UninstallWindowHandler();
    EXPECT_EQ(Counted::alive, 0) << "a payload leaked";
  }
  WindowTestHub hub{FakeWnd(1)};
};

// With no handler installed there is no main window, and every post or send fails at once without
// queuing anything.
TEST_F(WinMessageTest, WithoutHandlerNothingIsDeliveredOrKept) {
  EXPECT_EQ(GetMainWnd(), nullptr);
  // The post refuses the owned payload and destroys it right away, so deleted is 1 before the next
  // line.
  EXPECT_EQ(PostWindowMessage<kHandOver>(FakeWnd(1), 1, std::make_unique<Counted>()), FALSE);
  EXPECT_EQ(Counted::deleted, 1);  // freed at once, once
  // With nothing installed, a send returns 0 and never calls a handler.
  EXPECT_EQ(SendWindowMessage<kLend>(FakeWnd(1), false, nullptr), 0);
  Counted local;
  // A lent payload that cannot be delivered is not copied: alive stays 1, counting only local.
  EXPECT_EQ(PostWindowMessage<kLend>(FakeWnd(1), true, local), FALSE);
  EXPECT_EQ(SendWindowMessage<kLend>(FakeWnd(1), true, local), 0);
  EXPECT_EQ(Counted::alive, 1);  // no copy was made
  EXPECT_EQ(PendingMessages(), 0);
}

// On the GUI thread a send calls the handler directly and passes the sender's own object, so no
// copy exists and the LRESULT comes straight back.
TEST_F(WinMessageTest, GuiThreadSendLendsTheSendersObject) {
  const Counted* seen = nullptr;
  hub.onMessage = [&](const WindowTestHub::Message& m) -> LRESULT {
    const auto payload = ReadPayload<kLend>(m.wParam, m.lParam);
    // Takes the address through the Ref so the test can compare it with &local.
    seen = &*payload;
    // WParamValue is true here, so the handler returns payload->value (7), and SendWindowMessage
    // returns that value.
    return WParamValue<kLend>(m.wParam) ? payload->value : -1;
  };
  hub.Install();
  EXPECT_EQ(GetMainWnd(), FakeWnd(1));
  Counted local(7);
  EXPECT_EQ(SendWindowMessage<kLend>(GetMainWnd(), true, local), 7);
  EXPECT_EQ(seen, &local);
  EXPECT_EQ(Counted::alive, 1);
  EXPECT_EQ(PendingMessages(), 0);
}

// A send from a worker cannot call the GUI handler, so it posts a copy of the lent object and
// returns 0 without waiting.
TEST_F(WinMessageTest, WorkerSendPostsACopyThatTheHubFreesAfterTheHandler) {
  int seen = 0;
  hub.onMessage = [&](const WindowTestHub::Message& m) -> LRESULT {
    seen = ReadPayload<kLend>(m.wParam, m.lParam)->value;
    EXPECT_EQ(Counted::alive, 1);  // the copy lives while the handler runs
    return 0;
  };
  hub.Install();
  std::thread worker([] {
    Counted local(3);
    // The copy is made inside this call. The later change to 4 and the destruction of local when
    // the thread ends do not reach the value the GUI reads.
    EXPECT_EQ(SendWindowMessage<kLend>(GetMainWnd(), false, local), 0);
    local.value = 4;  // the GUI must see the copy
  });
  worker.join();
  // Nothing has reached the handler until the GUI thread pumps, but the post has already asked for
  // a wake-up.
  EXPECT_EQ(hub.Count(kLend), 0);
  EXPECT_GE(hub.wakeUps, 1);
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(seen, 3);
  ASSERT_EQ(hub.delivered.size(), 1u);
  EXPECT_TRUE(hub.delivered[0].onGuiThread);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(Counted::deleted, 2);  // the worker's own object and the copy, once each
}

// The reader takes each payload into its own unique_ptr, so a payload is freed when that pointer
// goes out of scope at the end of the handler.
TEST_F(WinMessageTest, ADeliveredPayloadIsFreedByTheReadersUniquePtrOnly) {
  std::vector<int> values;
  hub.onMessage = [&](const WindowTestHub::Message& m) -> LRESULT {
    std::unique_ptr<Counted> payload = TakePayload<kHandOver>(m.wParam, m.lParam);
    // Encodes payload and wParam together. Message i carries Counted(i) and wParam i, giving 0, 11
    // and 22 for i = 0, 1, 2.
    values.push_back(payload->value * 10 + WParamValue<kHandOver>(m.wParam));
    EXPECT_EQ(TakePayload<kHandOver>(m.wParam, m.lParam), nullptr);  // taken once
    // During the k-th handler, only the k-1 earlier payloads have been freed; the current one is
    // still alive in payload.
    EXPECT_EQ(Counted::deleted, static_cast<int>(values.size()) - 1);
    return 0;
  };
  hub.Install();
  for (int i = 0; i < 3; ++i) PostWindowMessage<kHandOver>(GetMainWnd(), i, std::make_unique<Counted>(i));
  EXPECT_EQ(PumpMessages(), 3);
  EXPECT_EQ(values, (std::vector<int>{0, 11, 22}));
  EXPECT_EQ(Counted::deleted, 3);
}

// A handler that ignores an owned payload does not leak it: the delivery frees it after the
// handler returns.
TEST_F(WinMessageTest, APayloadTheReaderDoesNotTakeIsFreedOnceAfterTheHandler) {
  int deletedDuringHandler = -1;
  hub.onMessage = [&](const WindowTestHub::Message&) -> LRESULT {
    deletedDuringHandler = Counted::deleted;
    return 0;
  };
  hub.Install();
  PostWindowMessage<kHandOver>(GetMainWnd(), 0, std::make_unique<Counted>());
  PostWindowMessage<kHandOverTwo>(GetMainWnd(), std::make_unique<std::string>("text"), std::make_unique<Counted>());
  EXPECT_EQ(PumpMessages(), 2);
  // During the second handler only the first message's payload has been freed. The std::string
  // half of kHandOverTwo is freed too, but Counted does not count it.
  EXPECT_EQ(deletedDuringHandler, 1);
  EXPECT_EQ(Counted::deleted, 2);
}

TEST_F(WinMessageTest, TwoPayloadsAreTakenTogether) {
  std::string text;
  hub.onMessage = [&](const WindowTestHub::Message& m) -> LRESULT {
    // A single call takes both halves, and each one is empty if it was posted as nullptr.
    auto [w, l] = TakePayload<kHandOverTwo>(m.wParam, m.lParam);
    text = *w + std::to_string(l->value);
    return 0;
  };
  hub.Install();
  PostWindowMessage<kHandOverTwo>(GetMainWnd(), std::make_unique<std::string>("n"), std::make_unique<Counted>(5));
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(text, "n5");
  EXPECT_EQ(Counted::deleted, 1);
  // Either may be missing.
  bool bothEmpty = false;
  hub.onMessage = [&](const WindowTestHub::Message& m) -> LRESULT {
    auto [w, l] = TakePayload<kHandOverTwo>(m.wParam, m.lParam);
    bothEmpty = w == nullptr && l == nullptr;
    return 0;
  };
  // Posting with both halves empty is allowed, and the reader sees two null pointers.
  PostWindowMessage<kHandOverTwo>(GetMainWnd(), nullptr, nullptr);
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_TRUE(bothEmpty);
}

TEST_F(WinMessageTest, ADirectCallHandsThePayloadToTheReader) {
  // A handler called by hand (as a test or a forwarding window does) owns
  // what it is given; no delivery claims it.
  auto* payload = new Counted(9);
  // The raw pointer is passed as lParam with no delivery behind it, so TakePayload hands it to the
  // unique_ptr. taken frees it when the test ends, before TearDown counts.
  std::unique_ptr<Counted> taken = TakePayload<kHandOver>(0, reinterpret_cast<LPARAM>(payload));
  EXPECT_EQ(taken.get(), payload);
}

// Each message keeps its own claim while it is nested, so taking the outer payload after the inner
// pump still finds it intact.
TEST_F(WinMessageTest, AMessageHandledInsideAnotherKeepsItsOwnClaim) {
  // The outer handler pumps again (as a modal loop does) before it takes
  // its payload; each message's payload is freed exactly once.
  int outer = 0;
  hub.onMessage = [&](const WindowTestHub::Message& m) -> LRESULT {
    if (WParamValue<kHandOver>(m.wParam) == 1) {
      PostWindowMessage<kHandOver>(GetMainWnd(), 2, std::make_unique<Counted>(2));
      EXPECT_EQ(PumpMessages(), 1);
      EXPECT_EQ(Counted::deleted, 1);  // the inner one, unclaimed
      // The inner message (wParam 2) skipped this branch and was freed unclaimed. The outer
      // payload is still there, and the temporary unique_ptr frees it at the end of this
      // statement, bringing deleted to 2.
      outer = TakePayload<kHandOver>(m.wParam, m.lParam)->value;
    }
    return 0;
  };
  hub.Install();
  PostWindowMessage<kHandOver>(GetMainWnd(), 1, std::make_unique<Counted>(1));
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(Counted::deleted, 2);
}

// Uninstalling drops queued messages without delivering them and frees both kinds: the owned
// payload and the copy made for the lent temporary.
TEST_F(WinMessageTest, UninstallFreesWaitingMessages) {
  hub.Install();
  PostWindowMessage<kHandOver>(GetMainWnd(), 0, std::make_unique<Counted>());
  // Lending a temporary through a post works because the post stores its own copy of it.
  PostWindowMessage<kLend>(GetMainWnd(), true, Counted());
  EXPECT_EQ(PendingMessages(), 2);
  UninstallWindowHandler();
  EXPECT_EQ(PendingMessages(), 0);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(GetMainWnd(), nullptr);
  EXPECT_TRUE(hub.delivered.empty());
}

// Only the GUI thread delivers: a pump from another thread returns 0 and leaves the message queued
// for the GUI thread's next pump.
TEST_F(WinMessageTest, PumpOnWorkerThreadDeliversNothing) {
  hub.Install();
  PostWindowMessage<WM_ORDERS_PENDING>(GetMainWnd());
  int delivered = -1;
  std::thread worker([&] { delivered = PumpMessages(); });
  worker.join();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(PumpMessages(), 1);
}

// Posts and sends to a handle that is not a window are dropped whatever the sending thread or
// payload kind, and each payload is still freed exactly once.
TEST_F(WinMessageTest, MessagesForAVanishedWindowAreDroppedAndFreedOnce) {
  // This isWindow answers false for every handle, yet the post to the main window FakeWnd(1) is
  // the one message that gets delivered.
  hub.isWindow = [](HWND) { return false; };
  hub.Install();
  PostWindowMessage<kHandOver>(FakeWnd(9), 0, std::make_unique<Counted>());
  // The worker thread is joined before the pump, so its dropped post has already been handled by
  // the time the counts are checked.
  std::thread([] { PostWindowMessage<kHandOverTwo>(FakeWnd(9), nullptr, std::make_unique<Counted>()); }).join();
  PostWindowMessage<kLend>(FakeWnd(9), false, Counted());
  PostWindowMessage<WM_ORDERS_PENDING>(FakeWnd(1));
  EXPECT_EQ(SendWindowMessage<WM_ORDERS_PENDING>(FakeWnd(9)), 0);
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(Counted::deleted, 4);  // three payloads and one temporary
  ASSERT_EQ(hub.delivered.size(), 1u);
  EXPECT_EQ(hub.delivered[0].msg, WM_ORDERS_PENDING);
}

// Value slots come back with their declared type and value, including a negative int and a bool.
TEST_F(WinMessageTest, ValuesTravelAsTheTableSays) {
  hub.Install();
  PostWindowMessage<WM_MODIFY_PASS_RESULT>(GetMainWnd(), -3, nullptr);
  PostWindowMessage<WM_KEEP_ORDER_POPUP>(GetMainWnd(), true);
  // 6 << 16 | 5 groups as (6 << 16) | 5, that is 393221; the test checks that the whole lParam
  // comes back unchanged.
  PostWindowMessage<WM_USER_ACTIVITY>(GetMainWnd(), 1, 6 << 16 | 5);
  EXPECT_EQ(PumpMessages(), 3);
  ASSERT_EQ(hub.delivered.size(), 3u);
  EXPECT_EQ(WParamValue<WM_MODIFY_PASS_RESULT>(hub.delivered[0].wParam), -3);
  EXPECT_TRUE(WParamValue<WM_KEEP_ORDER_POPUP>(hub.delivered[1].wParam));
  EXPECT_EQ(LParamValue<WM_USER_ACTIVITY>(hub.delivered[2].lParam), 6 << 16 | 5);
}

// The posts use the raw PostMessage, which the hub also routes. Each delivery reposts with wParam
// + 1, so the queue never empties by itself.
TEST_F(WinMessageTest, APumpDeliversWhatWaitedAndLeavesLaterPostsToTheNextWakeUp) {
  // A handler that posts again for every message it gets: a pump that took
  // everything would never return.
  hub.onMessage = [](const WindowTestHub::Message& m) -> LRESULT {
    PostMessage(m.hWnd, m.msg, m.wParam + 1, 0);
    return 0;
  };
  hub.Install();
  PostMessage(FakeWnd(1), WM_ORDERS_PENDING, 0, 0);
  PostMessage(FakeWnd(1), WM_ORDERS_PENDING, 100, 0);
  const int wakeUps = hub.wakeUps;
  // The first pump delivers only the two messages that were waiting when it started (wParam 0 and
  // 100).
  EXPECT_EQ(PumpMessages(), 2);
  // The reposts (wParam 1 and 101) stay queued, and the pump asks for another wake-up instead of
  // looping on them.
  EXPECT_EQ(PendingMessages(), 2);
  EXPECT_GT(hub.wakeUps, wakeUps);  // the rest is asked for, not left behind
  EXPECT_EQ(PumpMessages(), 2);
  ASSERT_EQ(hub.delivered.size(), 4u);
  EXPECT_EQ(hub.delivered[2].wParam, 1u);
  EXPECT_EQ(hub.delivered[3].wParam, 101u);
  // The second pump's handlers queued two more reposts; uninstalling here frees them before the
  // fixture's TearDown.
  UninstallWindowHandler();
}

// DWORD subtraction is modulo 2^32, so the elapsed time comes out right even if the counter wraps
// between the two reads.
TEST(TickCount, RunsForwardOnSteadyClock) {
  DWORD first = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // With a 20 ms sleep, elapsed must be at least 20; a clock that ran slow or backwards would fail
  // the check.
  DWORD elapsed = GetTickCount() - first;
  EXPECT_GE(elapsed, 20u);
}

// Pins the message numbers: some are offsets from WM_USER and others are absolute values, and all
// of them must stay as they are.
TEST(MessageNumbers, AreTheFixedOnes) {
  EXPECT_EQ(WM_STARTUP_LOGIN, WM_USER + 3110);
  EXPECT_EQ(WM_SVR_LOGIN_RESULT, WM_USER + 3124);
  EXPECT_EQ(WM_QUOTE_LOGIN_STATE, 10001u);
  EXPECT_EQ(WM_MODIFY_PASS_RESULT, 10015u);
  EXPECT_EQ(WM_QOT_SET_CONTRACT_GROUP, 20017u);
}

}  // namespace
