// The I/O reactors of the process's client links (ACE on epoll): a small
// fixed pool of threads, each connecting, reading and writing the sockets of
// the FramedClients given to it. Other threads reach a reactor through queued
// commands and links waiting to be written; whatever a burst queues costs
// one wake-up of each reactor it touches. Several reactors share the work of
// a burst across the machine's cores: on loopback one socket write costs
// several microseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ACE_Reactor;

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

  static constexpr unsigned kMaxReactors = 4;
  // How long a reactor that has just run queued work polls for more before
  // a sender must wake it again. Set by bench/GroupOrderWireBench.cpp and
  // bench/CtpGroupInsertBench.cpp: a group order computed account by
  // account queues its next request within this time, so its sends join a
  // running reactor's queues instead of waking it again.
  static constexpr long kLingerUs = 200;

  // The reactor for a new link, in turn; each one is started when first
  // given out, and its thread ends with the process.
  static LinkReactor& Next();

  // Runs command on the reactor thread, after those queued before it.
  void Post(std::function<void()> command);
  // Has writer->WritePending() run on the reactor thread soon. The caller
  // queues a writer once until it has been written.
  void Flush(std::shared_ptr<Writer> writer);

  // Reactor thread only.
  ACE_Reactor& Reactor() { return *m_reactor; }
  bool OnReactorThread() const { return std::this_thread::get_id() == m_threadId; }
  char* ReadBuffer() { return m_readBuf.data(); }
  std::size_t ReadBufferSize() const { return m_readBuf.size(); }

 private:
  class Waker;
  LinkReactor();
  ~LinkReactor();
  void Wake(std::unique_lock<std::mutex>& lock);
  // Has this reactor wake sleeper on its next turn; false unless it will
  // run its queues by itself (m_willRun).
  bool HandOff(LinkReactor* sleeper);
  void RunQueued();
  void Run();

  std::unique_ptr<ACE_Reactor> m_reactor;
  std::unique_ptr<Waker> m_waker;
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
  std::chrono::steady_clock::time_point m_lingerUntil{};  // none: sleep until woken

  friend class Waker;
  friend class LinkReactorPool;
};

}  // namespace knet
