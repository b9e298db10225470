// The engine under both API classes: a framed link to the front, served by
// the process's one link reactor (platform/net), and a serial queue of the
// link's events that a small shared pool of callback threads works off.
// Each object is given one thread of the pool for its life, so its callbacks
// run one at a time, in the order the front sent them, on that thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CtpWire.h"
#include "FramedClient.h"

namespace ctpapi {

class ApiSession;

// Callback threads shared by every API object of the library.
class CallbackPool {
 public:
  struct Worker;
  static constexpr unsigned kMaxThreads = 4;

  // Started on first use; its threads end with the process.
  static CallbackPool& Instance();
  // The thread for a new object (in turn).
  Worker& Assign();
  unsigned ThreadCount() const { return static_cast<unsigned>(m_workers.size()); }

 private:
  CallbackPool();
  static void Run(Worker& worker);

  std::vector<std::unique_ptr<Worker>> m_workers;
  std::atomic<unsigned> m_next{0};
};

class ApiSession : private knet::FramedClient::Handler {
 public:
  ApiSession();
  virtual ~ApiSession();

  void SetFront(const char* address);
  void Start();
  // Stops the link and the object's callbacks: none runs after it returns
  // (one running on another thread is waited for). Called from one of the
  // object's own callbacks it returns true at once: the pool then deletes
  // the object when that callback has returned.
  bool Stop();
  // Stops like Stop but never waits, for a caller that raises callbacks
  // itself: a callback of the object running on another thread may still be
  // running when it returns (none starts after). Once none runs, the object
  // is freed and then done runs: at once on the caller's thread, or on the
  // running callback's thread after that callback has returned.
  void StopThen(std::function<void()> done);

  // Every request goes through here: 0 queued for sending, -1 not
  // connected, -2 the link's output queue is full.
  int Send(const ctpwire::Envelope& env);
  bool Connected() const { return m_client && m_client->Connected(); }
  // Closes the current connection as if the front had; the link reconnects.
  void DropConnection();
  // Queues env as if the front had sent it, behind the events already
  // queued, for the object's callback thread. False before Start or once
  // stopped. Any thread.
  bool Post(ctpwire::Envelope env);

  // Undelivered events an object keeps (bytes, records and their
  // bookkeeping): beyond it its link stops reading until its callbacks have
  // worked the queue down to half. 0 restores the default. Test seam.
  static void SetQueueLimit(std::size_t bytes);
  static constexpr std::size_t kDefaultQueueLimit = 16 << 20;

 protected:
  enum class EventKind { Connected, Disconnected, Message };
  // Runs on the object's callback thread.
  virtual void Dispatch(EventKind kind, int reason, const ctpwire::Envelope& env) = 0;
  // Runs on the link reactor's thread: false refuses the frame as malformed.
  virtual bool Accepts(unsigned type) const = 0;

 private:
  friend class CallbackPool;
  struct Event {
    EventKind kind;
    int reason;
    ctpwire::Envelope env;
    std::size_t bytes;  // counted against the queue limit
  };

  void OnConnected() override;
  bool OnFrame(std::string& payload) override;
  void OnFramesRead() override;
  void OnDisconnected(int reason) override;
  // Marks the object stopped and off its worker's ready list (worker's mutex
  // held); true when one of its callbacks is running.
  bool Halt(CallbackPool::Worker& w);
  // Hands events to the object's callback thread (reactor thread).
  void Enqueue(std::deque<Event>& events, std::size_t bytes);

  std::string m_host;
  int m_port = 0;
  bool m_frontValid = false;
  std::unique_ptr<knet::FramedClient> m_client;

  // Under the worker's mutex.
  CallbackPool::Worker* m_worker = nullptr;
  std::deque<Event> m_events;  // waiting for the callback thread
  bool m_queued = false;       // on the worker's ready list
  bool m_stopped = false;
  bool m_detached = false;          // stopped during a callback: the worker frees it
  std::function<void()> m_onFreed;  // run by the worker after freeing it
  std::size_t m_queuedBytes = 0;    // of events not yet raised
  bool m_readHeld = false;          // the link was told to stop reading

  std::atomic<bool> m_stopFlag{false};  // read by the worker between callbacks
  // Taken from m_events by the callback thread and not yet raised: a turn
  // may end before they are. Touched only while the worker runs this
  // object, or under the worker's mutex while it does not.
  std::deque<Event> m_taken;
  std::deque<Event> m_read;  // frames of the current read; reactor thread only
  std::size_t m_readBytes = 0;
};

}  // namespace ctpapi
