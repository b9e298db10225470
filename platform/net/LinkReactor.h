// The I/O threads of the process's client links: a small fixed pool, each
// thread connecting, reading and writing the sockets of the FramedClients
// given to it, and running their handlers, on an epoll set of its own
// (level-triggered: a socket is registered once per connection, never
// re-armed per read). Other threads reach a reactor through queued commands
// and links waiting to be written; whatever a burst queues costs one wake-up
// of each reactor it touches. Several reactors share the work of a burst
// across the machine's cores: on loopback one socket write costs several
// microseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace knet {

class LinkReactor {
 public:
  // Something with queued output, written on the reactor thread.
  class Writer {
   public:
    virtual void WritePending() = 0;

   protected:
    ~Writer() = default;
  };

  // A socket or timer owner served on the reactor thread.
  class Watcher {
   public:
    // The socket is ready (epoll's event bits).
    virtual void OnReady(std::uint32_t events) = 0;
    // A timer of this watcher expired; kind as scheduled.
    virtual void OnTimer(int kind) = 0;

   protected:
    ~Watcher() = default;
  };

  static constexpr unsigned kMaxReactors = 4;
  // How long a reactor that has just run queued work polls for more before
  // a sender must wake it again. Set by bench/GroupOrderWireBench.cpp and
  // bench/CtpGroupInsertBench.cpp: a group order computed account by
  // account queues its next request within this time, so its sends join a
  // running reactor's queues instead of waking it again.
  static constexpr long kLingerUs = 200;
  // The longest a reactor polls for an answer that is due before it sleeps
  // (see AnswerDue). Set by bench/CtpOrderRoundTripBench.cpp: an answer
  // that takes longer is not worth the core.
  static constexpr long kMaxAnswerSpinUs = 120;

  // The reactor for a new link, in turn; each one is started when first
  // given out, and its thread ends with the process.
  static LinkReactor& Next();

  // Runs command on the reactor thread, after those queued before it.
  void Post(std::function<void()> command);
  // Has writer->WritePending() run on the reactor thread soon. The caller
  // queues a writer once until it has been written.
  void Flush(std::shared_ptr<Writer> writer);
  // Any thread: a request has just left on one of this reactor's links.
  // Its answer is due about one round trip later: a reactor that is awake
  // then polls its sockets that long (the last round trip seen, at most
  // kMaxAnswerSpinUs) before it sleeps, so that the answer costs no
  // wake-up. A reactor that finds itself preempted while polling stops.
  void AnswerDue();

  // Reactor thread only.
  bool Watch(int fd, Watcher* watcher, std::uint32_t events);
  bool Rewatch(int fd, Watcher* watcher, std::uint32_t events);
  void Unwatch(int fd);
  // Returns the timer's id, for CancelTimer.
  long ScheduleTimer(Watcher* watcher, int kind, std::chrono::milliseconds delay);
  void CancelTimer(long id);
  // Keeps what is given alive until the reactor has handled the events of
  // its current batch (a link's last reference: an event of the batch may
  // still name it).
  void ReleaseAfterBatch(std::shared_ptr<void> keep) { m_released.push_back(std::move(keep)); }
  // An answer came this long after its request.
  void NoteRoundTrip(std::int64_t ns);
  // A handler call of a link begins or ends (see HandlerStuck).
  void HandlerBegins();
  void HandlerEnds();
  bool OnReactorThread() const { return std::this_thread::get_id() == m_threadId; }
  char* ReadBuffer() { return m_readBuf.data(); }
  std::size_t ReadBufferSize() const { return m_readBuf.size(); }

  // Any thread: the reactor has been inside one handler call for a while
  // (a slow callback), so it writes nothing queued meanwhile.
  bool HandlerStuck(std::int64_t nowNs) const;

 private:
  struct Timer {
    long id;
    Watcher* watcher;
    int kind;
  };
  using TimePoint = std::chrono::steady_clock::time_point;

  LinkReactor();
  ~LinkReactor();
  void Signal();
  void Wake(std::unique_lock<std::mutex>& lock);
  // Has this reactor wake sleeper on its next turn; false unless it will
  // run its queues by itself (m_willRun).
  bool HandOff(LinkReactor* sleeper);
  void RunQueued();
  void RunTimers();
  int TimerTimeoutMs() const;
  // Polls for an answer that is due; the number of events found (0: none
  // before the due time, or the spin was cut short).
  int SpinForAnswer(void* events, int capacity);
  void Run();

  int m_epoll = -1;
  int m_wakeFd = -1;
  std::thread m_thread;
  std::thread::id m_threadId;
  std::vector<char> m_readBuf;

  std::mutex m_mutex;  // guards the queues and the three flags below
  std::vector<std::function<void()>> m_commands;
  std::vector<std::shared_ptr<Writer>> m_writers;
  std::vector<LinkReactor*> m_handOffs;  // sleeping reactors to wake
  // A sender has seen to the wake-up: it signalled this reactor, or handed
  // the wake-up to one that will run.
  bool m_wakePending = false;
  // This reactor will take its queues by itself: it was signalled, or it is
  // awake and running them. Only then may it accept a hand-off: a reactor
  // that merely waits for one must not, or two of them can each wait for
  // the other. Cleared when it goes to sleep.
  bool m_willRun = false;
  bool m_stopped = false;
  // Set with the queues, cleared when they are taken: a lingering reactor
  // polls it instead of the lock that every sender takes.
  std::atomic<bool> m_queued{false};
  // Reactor thread: the queues being run (kept for their capacity).
  std::vector<std::function<void()>> m_runCommands;
  std::vector<std::shared_ptr<Writer>> m_runWriters;
  std::vector<LinkReactor*> m_runHandOffs;
  TimePoint m_lingerUntil{};                      // none: sleep until woken
  bool m_exit = false;                            // reactor thread
  std::vector<std::shared_ptr<void>> m_released;  // reactor thread

  // Timers (reactor thread).
  std::multimap<TimePoint, Timer> m_timers;
  std::unordered_map<long, std::multimap<TimePoint, Timer>::iterator> m_timerIds;
  long m_nextTimer = 0;

  // Answers: until when one is due (steady ns), the last round trip (ns),
  // and the time before which no spin starts (after one was preempted).
  std::atomic<std::int64_t> m_answerDueUntil{0};
  std::atomic<std::int64_t> m_roundTripNs{0};
  std::int64_t m_noSpinUntil = 0;  // reactor thread
  // When the running handler call began (steady ns), 0 when none runs.
  std::atomic<std::int64_t> m_handlerSince{0};

  friend class LinkReactorPool;
};

// Steady clock in nanoseconds.
std::int64_t SteadyNs();

}  // namespace knet
