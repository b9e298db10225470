#include "LinkReactor.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/Event_Handler.h>
#include <ace/Reactor.h>
#include <ace/Thread.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "Frame.h"

namespace knet {

// Wakes the reactor through an eventfd: unlike a pipe, its write wakes the
// reactor without the hint that the writer is about to sleep, so the
// scheduler does not put the reactor on the sender's core.
class LinkReactor::Waker : public ACE_Event_Handler {
 public:
  explicit Waker(LinkReactor& owner) : m_owner(owner), m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Waker() override {
    if (m_fd != -1) ::close(m_fd);
  }
  bool Valid() const { return m_fd != -1; }
  ACE_HANDLE get_handle() const override { return m_fd; }
  void Signal() {
    const std::uint64_t one = 1;
    if (::write(m_fd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
      Log("link reactor: wake-up failed (errno %d)", errno);
  }
  int handle_input(ACE_HANDLE) override {
    std::uint64_t count;
    while (::read(m_fd, &count, sizeof count) > 0) {
    }
    m_owner.RunQueued();
    return 0;
  }

 private:
  LinkReactor& m_owner;
  int m_fd;
};

// The reactors, started as links are given out. At process exit (the
// library's unloading) their threads are ended from themselves, so that no
// timer of a link never released fires into a runtime that is going away.
class LinkReactorPool {
 public:
  ~LinkReactorPool() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (LinkReactor* r : m_reactors) {
      r->Post([r] {
        std::lock_guard<std::mutex> guard(r->m_mutex);
        r->m_stopped = true;
        r->m_reactor->end_reactor_event_loop();
      });
    }
    for (LinkReactor* r : m_reactors) {
      if (r->m_thread.joinable()) r->m_thread.join();
    }
  }

  LinkReactor& Next() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned i = m_next++ % LinkReactor::kMaxReactors;
    // Never freed: links may be released by static destructors of other
    // libraries after this one's have run.
    if (i == m_reactors.size()) m_reactors.push_back(new LinkReactor());
    return *m_reactors[i];
  }

 private:
  std::mutex m_mutex;
  std::vector<LinkReactor*> m_reactors;
  unsigned m_next = 0;
};

namespace {
LinkReactorPool g_pool;
}  // namespace

LinkReactor& LinkReactor::Next() { return g_pool.Next(); }

LinkReactor::LinkReactor() : m_readBuf(64 * 1024) {
  // Signals are not masked around each dispatch: that would cost two
  // system calls per wake-up.
  m_reactor = std::make_unique<ACE_Reactor>(new ACE_Dev_Poll_Reactor(nullptr, nullptr, 0, nullptr, 0), true);
  m_waker = std::make_unique<Waker>(*this);
  m_thread = std::thread([this] { Run(); });
  m_threadId = m_thread.get_id();
}

LinkReactor::~LinkReactor() = default;

void LinkReactor::Run() {
  pthread_setname_np(pthread_self(), "link reactor");
  m_reactor->owner(ACE_Thread::self());
  if (!m_waker->Valid() || m_reactor->register_handler(m_waker.get(), ACE_Event_Handler::READ_MASK) == -1)
    Log("link reactor: cannot watch its wake-up handle (errno %d)", errno);
  while (!m_reactor->reactor_event_loop_done()) {
    if (m_lingerUntil == std::chrono::steady_clock::time_point{}) {
      m_reactor->handle_events();
    } else {
      ACE_Time_Value poll = ACE_Time_Value::zero;
      m_reactor->handle_events(poll);
      RunQueued();
    }
  }
}

void LinkReactor::Post(std::function<void()> command) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_commands.push_back(std::move(command));
  m_queued.store(true, std::memory_order_release);
  Wake(lock);
}

void LinkReactor::Flush(std::shared_ptr<Writer> writer) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_writers.push_back(std::move(writer));
  m_queued.store(true, std::memory_order_release);
  Wake(lock);
}

// One notification until the reactor has found the queues empty: the senders
// of a burst after the first only add to the queues. Waking a sleeping
// thread costs the waker tens of microseconds on a virtual machine (a
// cross-core interrupt), so a thread that has woken one reactor has that
// one, while it runs, wake the others a burst reaches: a group order's
// sender pays one wake-up, not one per reactor.
void LinkReactor::Wake(std::unique_lock<std::mutex>& lock) {
  if (m_wakePending || m_stopped) return;
  m_wakePending = true;
  thread_local LinkReactor* t_woken = nullptr;
  if (t_woken != nullptr && t_woken != this) {
    lock.unlock();
    if (t_woken->HandOff(this)) return;
    lock.lock();
  }
  // Marked before the signal: from here on this reactor is bound to take
  // its queues, so it may accept the hand-offs of other senders.
  m_willRun = true;
  lock.unlock();
  t_woken = this;
  m_waker->Signal();
}

bool LinkReactor::HandOff(LinkReactor* sleeper) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_willRun || m_stopped) return false;
  m_handOffs.push_back(sleeper);
  m_queued.store(true, std::memory_order_release);
  return true;
}

// Runs what is queued until the queues are found empty. The wake-up flag
// stays set meanwhile, and for a short linger after work was done, during
// which the loop polls its sockets and the queues without sleeping: senders
// that queue one request after another (a group order computed account by
// account) then join the queues without a system call each, and an answer
// read meanwhile is not delayed. After a linger without work the flag is
// cleared and the thread sleeps until a sender wakes it. While lingering, the
// queues are looked at through m_queued, without the lock: a reactor polling
// the lock would slow every sender that takes it.
void LinkReactor::RunQueued() {
  bool worked = false;
  for (;;) {
    if (!m_queued.load(std::memory_order_acquire)) {
      const auto now = std::chrono::steady_clock::now();
      if (worked) {
        m_lingerUntil = now + std::chrono::microseconds(kLingerUs);
        return;
      }
      if (m_lingerUntil != std::chrono::steady_clock::time_point{} && now < m_lingerUntil) return;
      // Woken, or the linger is over: the flags are settled under the lock.
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queued.store(false, std::memory_order_relaxed);
      if (m_commands.empty() && m_writers.empty() && m_handOffs.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (worked && !m_stopped) {
          m_lingerUntil = now + std::chrono::microseconds(kLingerUs);
        } else if (now >= m_lingerUntil) {
          // Going to sleep: the next sender signals it again.
          m_wakePending = false;
          m_willRun = false;
          m_lingerUntil = {};
        }
        return;
      }
      // Awake and taking its queues: it looks at them again before it
      // sleeps, so a hand-off accepted meanwhile is run.
      m_willRun = true;
      m_runCommands.swap(m_commands);
      m_runWriters.swap(m_writers);
      m_runHandOffs.swap(m_handOffs);
    }
    // The others first: their writes then run alongside this one's.
    for (LinkReactor* sleeper : m_runHandOffs) sleeper->m_waker->Signal();
    m_runHandOffs.clear();
    for (auto& command : m_runCommands) command();
    for (auto& writer : m_runWriters) writer->WritePending();
    m_runCommands.clear();
    m_runWriters.clear();
    worked = true;
  }
}

}  // namespace knet
