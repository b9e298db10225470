#include "LinkReactor.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "Frame.h"

namespace knet {

namespace {
constexpr int kBatch = 64;
// A gap this long between two looks of a polling reactor means the thread
// was off its core: the machine is loaded, and polling on would only keep
// the thread that is to answer off a core. No poll starts for a while then.
constexpr std::int64_t kPreemptedNs = 20'000;
constexpr std::int64_t kNoSpinAfterPreemptionNs = 20'000'000;
// Until a round trip has been seen, an answer is polled for this long.
constexpr std::int64_t kFirstSpinNs = 50'000;
// A handler call running this long: senders write for themselves.
constexpr std::int64_t kStuckNs = 200'000;
}  // namespace

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
        r->m_exit = true;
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

// The wake-up is an eventfd: unlike a pipe, its write wakes the reactor
// without the hint that the writer is about to sleep, so the scheduler does
// not put the reactor on the sender's core.
LinkReactor::LinkReactor() : m_readBuf(64 * 1024) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_epoll == -1 || m_wakeFd == -1) {
    Log("link reactor: no epoll set or wake-up handle (errno %d)", errno);
  } else {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the wake-up
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev) == -1)
      Log("link reactor: cannot watch its wake-up handle (errno %d)", errno);
  }
  m_thread = std::thread([this] { Run(); });
  m_threadId = m_thread.get_id();
}

LinkReactor::~LinkReactor() = default;

void LinkReactor::Signal() {
  const std::uint64_t one = 1;
  if (::write(m_wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
    Log("link reactor: wake-up failed (errno %d)", errno);
}

bool LinkReactor::Watch(int fd, Watcher* watcher, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = watcher;
  return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

bool LinkReactor::Rewatch(int fd, Watcher* watcher, std::uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = watcher;
  return epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void LinkReactor::Unwatch(int fd) {
  epoll_event ev{};
  epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &ev);
}

long LinkReactor::ScheduleTimer(Watcher* watcher, int kind, std::chrono::milliseconds delay) {
  const long id = ++m_nextTimer;
  auto it = m_timers.emplace(std::chrono::steady_clock::now() + delay, Timer{id, watcher, kind});
  m_timerIds.emplace(id, it);
  return id;
}

void LinkReactor::CancelTimer(long id) {
  auto it = m_timerIds.find(id);
  if (it == m_timerIds.end()) return;
  m_timers.erase(it->second);
  m_timerIds.erase(it);
}

int LinkReactor::TimerTimeoutMs() const {
  if (m_timers.empty()) return -1;
  const auto left = m_timers.begin()->first - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up: a timer never fires early.
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1;
}

void LinkReactor::RunTimers() {
  const auto now = std::chrono::steady_clock::now();
  while (!m_timers.empty() && m_timers.begin()->first <= now) {
    const Timer t = m_timers.begin()->second;
    m_timerIds.erase(t.id);
    m_timers.erase(m_timers.begin());
    t.watcher->OnTimer(t.kind);
  }
}

void LinkReactor::NoteRoundTrip(std::int64_t ns) { m_roundTripNs.store(ns, std::memory_order_relaxed); }

void LinkReactor::AnswerDue() {
  const std::int64_t rtt = m_roundTripNs.load(std::memory_order_relaxed);
  const std::int64_t cap = kMaxAnswerSpinUs * 1000;
  // An answer slower than the cap is not polled for; a little more than
  // the last round trip covers its jitter.
  const std::int64_t spin = rtt == 0 ? kFirstSpinNs : rtt > cap ? 0 : std::min(cap, rtt + rtt / 4 + 5'000);
  if (spin == 0) return;
  const std::int64_t until = SteadyNs() + spin;
  // Written only when it moves on by a few microseconds: a burst of sends
  // then touches the reactor's line a few times, not once per send.
  if (until - m_answerDueUntil.load(std::memory_order_relaxed) > 2'000)
    m_answerDueUntil.store(until, std::memory_order_relaxed);
}

// A reactor inside a handler call takes no hand-off (HandOff); one accepted
// just before the call began is passed on here, so that a slow callback
// never keeps another reactor asleep. (The store and the load below pair
// with HandOff's: one of the two sides sees the other.)
void LinkReactor::HandlerBegins() {
  m_handlerSince.store(SteadyNs(), std::memory_order_seq_cst);
  if (!m_queued.load(std::memory_order_seq_cst)) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_handOffs.empty()) return;
    m_runHandOffs.swap(m_handOffs);
  }
  for (LinkReactor* sleeper : m_runHandOffs) sleeper->Signal();
  m_runHandOffs.clear();
}

void LinkReactor::HandlerEnds() { m_handlerSince.store(0, std::memory_order_relaxed); }

bool LinkReactor::HandlerStuck(std::int64_t nowNs) const {
  const std::int64_t since = m_handlerSince.load(std::memory_order_relaxed);
  return since != 0 && nowNs - since > kStuckNs;
}

int LinkReactor::SpinForAnswer(void* out, int capacity) {
  auto* events = static_cast<epoll_event*>(out);
  std::int64_t now = SteadyNs();
  const std::int64_t due = m_answerDueUntil.load(std::memory_order_relaxed);
  if (due <= now || now < m_noSpinUntil) return 0;
  std::int64_t last = now;
  for (;;) {
    const int n = epoll_wait(m_epoll, events, capacity, 0);
    if (n > 0) return n;
    for (int i = 0; i < 8; ++i) __builtin_ia32_pause();
    now = SteadyNs();
    if (now - last > kPreemptedNs) {
      m_noSpinUntil = now + kNoSpinAfterPreemptionNs;
      return 0;
    }
    last = now;
    // A send during the spin moves the due time on.
    if (now >= m_answerDueUntil.load(std::memory_order_relaxed)) return 0;
  }
}

void LinkReactor::Run() {
  pthread_setname_np(pthread_self(), "link reactor");
  epoll_event events[kBatch];
  while (!m_exit) {
    const bool lingering = m_lingerUntil != TimePoint{};
    int n = 0;
    if (lingering) {
      n = epoll_wait(m_epoll, events, kBatch, 0);
    } else {
      n = SpinForAnswer(events, kBatch);
      if (n == 0) n = epoll_wait(m_epoll, events, kBatch, TimerTimeoutMs());
    }
    if (n < 0 && errno != EINTR) Log("link reactor: epoll_wait failed (errno %d)", errno);
    // Queued work first: the writes and hand-offs of senders, before the
    // handlers of what was read (callbacks) run.
    for (int i = 0; i < n; ++i) {
      if (events[i].data.ptr != nullptr) continue;
      std::uint64_t count;
      while (::read(m_wakeFd, &count, sizeof count) > 0) {
      }
      RunQueued();
    }
    for (int i = 0; i < n; ++i) {
      auto* watcher = static_cast<Watcher*>(events[i].data.ptr);
      // A watcher unwatched earlier in this batch is still alive (links
      // are freed by a queued command, after the batch) and ignores it.
      if (watcher != nullptr) watcher->OnReady(events[i].events);
    }
    RunTimers();
    if (lingering || m_queued.load(std::memory_order_acquire)) RunQueued();
    m_released.clear();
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
  Signal();
}

bool LinkReactor::HandOff(LinkReactor* sleeper) {
  if (m_handlerSince.load(std::memory_order_relaxed) != 0) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_willRun || m_stopped) return false;
    m_handOffs.push_back(sleeper);
    m_queued.store(true, std::memory_order_seq_cst);
  }
  // Inside a handler call by now: the sender signals the sleeper itself
  // (the hand-off's own signal, if any, is one more wake-up than needed).
  return m_handlerSince.load(std::memory_order_seq_cst) == 0;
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
      if (m_lingerUntil != TimePoint{} && now < m_lingerUntil) return;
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
    for (LinkReactor* sleeper : m_runHandOffs) sleeper->Signal();
    m_runHandOffs.clear();
    for (auto& command : m_runCommands) command();
    for (auto& writer : m_runWriters) writer->WritePending();
    m_runCommands.clear();
    m_runWriters.clear();
    worked = true;
  }
}

}  // namespace knet
