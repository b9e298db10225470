#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "WinApi.h"
#include "WinMessages.h"

namespace {

HWND FakeWnd(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

struct Received {
  HWND hWnd;
  UINT msg;
  WPARAM wParam;
  std::string text;  // lParam read as std::string* when set
};

class RecordingHandler : public IWindowHandler {
 public:
  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    Received r{hWnd, msg, wParam, ""};
    if (lParam != 0) r.text = *reinterpret_cast<std::string*>(lParam);
    if (msg == WM_ORDER_RETURN) delete reinterpret_cast<std::string*>(lParam);  // the handler owns it
    received.push_back(r);
    return 7;
  }
  void WakeUp() override { ++wakeUps; }
  std::vector<Received> received;
  std::atomic<int> wakeUps{0};
};

std::atomic<int> g_freed{0};
void CountingDeleter(WPARAM, LPARAM l) {
  delete reinterpret_cast<std::string*>(l);
  ++g_freed;
}

class WinMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { g_freed = 0; }
  void TearDown() override { UninstallWindowHandler(); }
  RecordingHandler handler;
};

TEST_F(WinMessageTest, WithoutHandlerNothingIsDeliveredAndPayloadsAreFreed) {
  EXPECT_EQ(GetMainWnd(), nullptr);
  auto* text = new std::string("lost");
  EXPECT_EQ(PostMessage(FakeWnd(1), WM_ORDER_RETURN, 0, reinterpret_cast<LPARAM>(text), &CountingDeleter), FALSE);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(SendMessage(FakeWnd(1), WM_FUND_UPDATE, 0, 0), 0);
  std::string local("x");
  EXPECT_EQ(SendMessageCopy(FakeWnd(1), WM_FUND_UPDATE, 0, &local), 0);
  EXPECT_EQ(PendingMessages(), 0);
}

TEST_F(WinMessageTest, GuiThreadSendRunsHandlerAtOnce) {
  InstallWindowHandler(FakeWnd(1), &handler);
  EXPECT_EQ(GetMainWnd(), FakeWnd(1));
  std::string text("now");
  EXPECT_EQ(SendMessageCopy(GetMainWnd(), WM_CLIENT_LOGIN_RESULT, 0, &text), 7);
  ASSERT_EQ(handler.received.size(), 1u);
  EXPECT_EQ(handler.received[0].text, "now");
  EXPECT_EQ(PendingMessages(), 0);
}

TEST_F(WinMessageTest, WorkerSendBecomesPostedCopyFreedAfterDelivery) {
  InstallWindowHandler(FakeWnd(1), &handler);
  std::thread worker([] {
    std::string text("from worker");
    EXPECT_EQ(SendMessageCopy(GetMainWnd(), WM_CLIENT_LOGIN_RESULT, 3, &text), 0);
    text = "changed after the send";  // the GUI must see the copy
  });
  worker.join();
  EXPECT_TRUE(handler.received.empty());
  EXPECT_GE(handler.wakeUps, 1);
  EXPECT_EQ(PumpMessages(), 1);
  ASSERT_EQ(handler.received.size(), 1u);
  EXPECT_EQ(handler.received[0].msg, WM_CLIENT_LOGIN_RESULT);
  EXPECT_EQ(handler.received[0].wParam, 3u);
  EXPECT_EQ(handler.received[0].text, "from worker");
}

TEST_F(WinMessageTest, PostedMessagesArriveInOrderAndHandlerOwnsPayload) {
  InstallWindowHandler(FakeWnd(1), &handler);
  for (int i = 0; i < 3; ++i) {
    PostMessage(GetMainWnd(), WM_ORDER_RETURN, i, reinterpret_cast<LPARAM>(new std::string(std::to_string(i))),
                &CountingDeleter);
  }
  EXPECT_EQ(PumpMessages(), 3);
  ASSERT_EQ(handler.received.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(handler.received[i].text, std::to_string(i));
  EXPECT_EQ(g_freed, 0);  // delivered: the handler freed them, not the deleter
}

TEST_F(WinMessageTest, UninstallFreesWaitingMessages) {
  InstallWindowHandler(FakeWnd(1), &handler);
  PostMessage(GetMainWnd(), WM_ORDER_RETURN, 0, reinterpret_cast<LPARAM>(new std::string("a")), &CountingDeleter);
  PostMessageCopy(GetMainWnd(), WM_QUOTE_LOGIN_STATE, 0, std::string("b"));
  EXPECT_EQ(PendingMessages(), 2);
  UninstallWindowHandler();
  EXPECT_EQ(PendingMessages(), 0);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(GetMainWnd(), nullptr);
  EXPECT_TRUE(handler.received.empty());
}

TEST_F(WinMessageTest, PumpOnWorkerThreadDeliversNothing) {
  InstallWindowHandler(FakeWnd(1), &handler);
  PostMessage(GetMainWnd(), WM_ORDERS_PENDING, 0, 0);
  int delivered = -1;
  std::thread worker([&] { delivered = PumpMessages(); });
  worker.join();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(PumpMessages(), 1);
}

TEST_F(WinMessageTest, MessagesForAVanishedWindowAreDroppedAndFreed) {
  struct GoneHandler : RecordingHandler {
    bool IsWindow(HWND h) override { return h == FakeWnd(1); }
  } gone;
  InstallWindowHandler(FakeWnd(1), &gone);
  g_freed = 0;
  PostMessage(FakeWnd(9), WM_DEAL_RETURN, 0, reinterpret_cast<LPARAM>(new std::string("lost")), &CountingDeleter);
  PostMessageCopy(FakeWnd(9), WM_FUND_UPDATE, 0, std::string("snapshot"));
  PostMessage(FakeWnd(1), WM_ORDERS_PENDING, 0, 0);
  EXPECT_EQ(SendMessage(FakeWnd(9), WM_ORDERS_PENDING, 0, 0), 0);
  EXPECT_EQ(PumpMessages(), 1);
  EXPECT_EQ(g_freed, 1);
  ASSERT_EQ(gone.received.size(), 1u);
  EXPECT_EQ(gone.received[0].msg, WM_ORDERS_PENDING);
}

TEST_F(WinMessageTest, APumpDeliversWhatWaitedAndLeavesLaterPostsToTheNextWakeUp) {
  // A handler that posts again for every message it gets: a pump that took
  // everything would never return.
  struct Echo : RecordingHandler {
    LRESULT HandleMessage(HWND h, UINT msg, WPARAM w, LPARAM l) override {
      RecordingHandler::HandleMessage(h, msg, w, l);
      PostMessage(h, msg, w + 1, 0);
      return 0;
    }
  } echo;
  InstallWindowHandler(FakeWnd(1), &echo);
  PostMessage(FakeWnd(1), WM_ORDERS_PENDING, 0, 0);
  PostMessage(FakeWnd(1), WM_ORDERS_PENDING, 100, 0);
  const int wakeUps = echo.wakeUps;
  EXPECT_EQ(PumpMessages(), 2);
  EXPECT_EQ(PendingMessages(), 2);
  EXPECT_GT(echo.wakeUps, wakeUps);  // the rest is asked for, not left behind
  EXPECT_EQ(PumpMessages(), 2);
  ASSERT_EQ(echo.received.size(), 4u);
  EXPECT_EQ(echo.received[2].wParam, 1u);
  EXPECT_EQ(echo.received[3].wParam, 101u);
  UninstallWindowHandler();
}

TEST(TickCount, RunsForwardOnSteadyClock) {
  DWORD first = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  DWORD elapsed = GetTickCount() - first;
  EXPECT_GE(elapsed, 20u);
}

TEST(MessageNumbers, AreTheFixedOnes) {
  EXPECT_EQ(WM_STARTUP_LOGIN, WM_USER + 3110);
  EXPECT_EQ(WM_SVR_LOGIN_RESULT, WM_USER + 3124);
  EXPECT_EQ(WM_QUOTE_LOGIN_STATE, 10001u);
  EXPECT_EQ(WM_MODIFY_PASS_RESULT, 10015u);
  EXPECT_EQ(WM_QOT_SET_CONTRACT_GROUP, 20017u);
}

}  // namespace
