#include <QDialog>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "CoreMessages.h"
#include "MainFrame.h"
#include "ShellTestSupport.h"
#include "WindowRegistry.h"

namespace {

constexpr UINT kOpenModal = 30001;
constexpr UINT kNumbered = 30002;
constexpr UINT kOwned = 30003;

std::atomic<int> g_freed{0};
struct Payload {
  ~Payload() { ++g_freed; }
};

}  // namespace

// A test message that hands its payload over, as the order returns do.
template <>
struct WindowMessageTraits<kOwned> : kwin::Carries<kwin::None, kwin::Owned<Payload>> {};

namespace {

// A window that records numbered messages; one message opens a modal dialog
// that stays up until every numbered message has arrived.
class Receiver : public CMessageTarget {
 public:
  explicit Receiver(int expected) : m_expected(expected) {}
  LRESULT OnWindowMessage(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == kOpenModal) {
      QDialog dialog;
      m_pDialog = &dialog;
      started = true;
      dialog.exec();  // the hub keeps delivering inside this loop
      m_pDialog = nullptr;
      modalReturned = true;
    } else if (msg == kNumbered) {
      got.push_back(w);
      if (insideModal()) ++duringModal;
      if (static_cast<int>(got.size()) == m_expected && m_pDialog != nullptr) m_pDialog->accept();
    } else if (msg == kOwned) {
      TakePayload<kOwned>(w, l);
    }
    return 0;
  }
  bool insideModal() const { return m_pDialog != nullptr; }

  std::vector<WPARAM> got;
  int duringModal = 0;
  bool started = false;
  bool modalReturned = false;
  CMessageWindow wnd{this};

 private:
  int m_expected;
  QDialog* m_pDialog = nullptr;
};

class WindowHubTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
  }
  void TearDown() override {
    UninstallWindowHandler();
    frame.reset();
    ShellTest::TearDown();
  }
  std::unique_ptr<CMainFrame> frame;
};

TEST_F(WindowHubTest, ReturnsFromFourThreadsArriveInOrderDuringAModalDialog) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2500;
  Receiver receiver(kThreads * kEach);
  PostMessage(receiver.wnd.GetSafeHwnd(), kOpenModal, 0, 0);
  std::vector<std::thread> workers;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i)
        PostMessage(receiver.wnd.GetSafeHwnd(), kNumbered, static_cast<WPARAM>(t) << 16 | static_cast<WPARAM>(i), 0);
    });
  // The modal loop starts from the hub's own wake-up event.
  QTimer::singleShot(0, [&] { go = true; });
  QTimer::singleShot(20000, [&] { QCoreApplication::exit(1); });  // a hang fails, not blocks
  for (int waited = 0; waited < 20000 && !receiver.modalReturned; waited += 5) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!receiver.started) go = true;
  }
  for (std::thread& w : workers) w.join();
  PumpMessages();
  ASSERT_TRUE(receiver.modalReturned);
  ASSERT_EQ(receiver.got.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_GT(receiver.duringModal, 0);
  int next[kThreads] = {};
  for (WPARAM w : receiver.got) {
    const int t = static_cast<int>(w >> 16);
    const int i = static_cast<int>(w & 0xFFFF);
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
  // Bursts share wake-ups instead of posting one event per message.
  EXPECT_LT(frame->WakeUpsPosted(), kThreads * kEach);
}

TEST_F(WindowHubTest, PayloadsForAClosedWindowAreFreed) {
  g_freed = 0;
  HWND gone;
  {
    Receiver receiver(0);
    gone = receiver.wnd.GetSafeHwnd();
    PostWindowMessage<kOwned>(gone, std::make_unique<Payload>());
    PumpMessages();
    EXPECT_EQ(g_freed, 1);  // delivered: the window freed it
    PostWindowMessage<kOwned>(gone, std::make_unique<Payload>());
  }  // closed with the message still waiting
  std::thread([&] { PostWindowMessage<WM_DEAL_RETURN>(gone, std::make_unique<CST::DealData>()); }).join();
  PostWindowMessage<kOwned>(gone, std::make_unique<Payload>());
  PumpMessages();
  EXPECT_EQ(g_freed, 3);
  EXPECT_EQ(PendingMessages(), 0);
  EXPECT_EQ(SendMessage(gone, kOwned, 0, 0), 0);  // a send to a closed window does nothing
}

TEST_F(WindowHubTest, HandlesAreNeverReused) {
  std::set<HWND> seen{frame->GetSafeHwnd()};
  const int before = CWindowRegistry::Count();
  for (int i = 0; i < 1000; ++i) {
    auto receiver = std::make_unique<Receiver>(0);
    EXPECT_TRUE(seen.insert(receiver->wnd.GetSafeHwnd()).second) << i;
    EXPECT_TRUE(CWindowRegistry::IsWindow(receiver->wnd.GetSafeHwnd()));
  }
  EXPECT_EQ(CWindowRegistry::Count(), before);
  for (HWND h : seen)
    if (h != frame->GetSafeHwnd()) EXPECT_FALSE(CWindowRegistry::IsWindow(h));
}

}  // namespace
