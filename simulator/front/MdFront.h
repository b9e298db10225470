// The simulated exchange's market-data front: serves our CTP market-data API
// over the ctpwire link.
//
// The exchange's delivery thread only queues a session's frames; the front's
// own I/O thread writes them without blocking. Each connection's queue is
// bounded: a client that stops reading until its queue is full is dropped,
// as a live front drops a slow reader, and never holds up the others: what
// it left queued is freed, and its exchange session closed, on a thread of
// their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BurstLog.h"
#include "exchange/SimExchange.h"

namespace sim {

class MdFront {
 public:
  // Bytes a connection may have waiting for its socket before it is dropped.
  static constexpr std::size_t kQueueBytes = std::size_t(16) << 20;

  struct Options {
    std::size_t queueBytes = kQueueBytes;
    // A connection whose market-data login has not succeeded this long
    // after it was accepted is closed (0: never).
    int loginDeadlineMs = 10000;
    // Open connections not yet logged in: while this many are, a new
    // connection closes the one of them that has waited longest (0: no
    // cap). A client that logs in at once is never kept out by others
    // that only connect.
    std::size_t maxPending = 256;
  };

  explicit MdFront(SimExchange& exchange);
  MdFront(SimExchange& exchange, Options options);
  ~MdFront();
  MdFront(const MdFront&) = delete;
  MdFront& operator=(const MdFront&) = delete;

  bool Open(int port);  // 127.0.0.1; 0 picks a free port
  int Port() const { return m_port; }
  void Close();  // closes every connection and its exchange session

  // Connections open, or closed with their exchange session still open.
  std::size_t ConnectionCount() const;
  // Every connection is closed after what was queued for it so far.
  void DropAllConnections();
  // Connections dropped because their queue was full.
  std::uint64_t SlowReadersDropped() const { return m_slowDropped.load(); }
  // Open connections not yet logged in.
  std::size_t PendingCount() const { return m_pendingCount.load(); }

 private:
  class Session;
  struct Conn;
  using ConnPtr = std::shared_ptr<Conn>;

  void Loop();
  void Accept();
  void Read(const ConnPtr& c);
  void Write(const ConnPtr& c);
  void Serve(const ConnPtr& c);  // after the delivery thread queued or asked a drop
  bool OnFrame(Conn& c, const std::string& payload);
  void CloseConn(const ConnPtr& c, const char* why);
  // Frees a closed connection's queues and closes its exchange session.
  void ReapLoop();
  void WatchOutput(Conn& c, bool on);
  // Any thread: c logged in, or is closing.
  void LeavePending(Conn& c);
  // The waiting list (I/O thread): connections accepted while the deadline
  // or the cap is on, oldest first. One that has logged in since leaves it
  // when the I/O thread next serves it or finds it at the front.
  void Unlist(Conn& c);
  void CloseLongestWaiting();
  // Closes the connections past their deadline; the milliseconds until the
  // next one's (-1: none).
  int CloseLate();

  // Delivery thread (or any thread, for drops): hands c to the I/O thread.
  void Queue(Conn& c, std::string& frames);
  void RequestDrop(Conn& c);
  void List(Conn& c);  // c.mutex held
  void Wake();

  SimExchange& m_exchange;
  const Options m_options;
  int m_port = 0;
  int m_listen = -1, m_epoll = -1, m_wake = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::uint64_t m_nextId = 2;  // 0 and 1 tag the listening socket and the wake-up

  // Written by the I/O thread only, under m_connsMutex; it reads without.
  mutable std::mutex m_connsMutex;
  std::map<std::uint64_t, ConnPtr> m_conns;
  std::size_t m_reaping = 0;  // closed, session not yet closed; under m_connsMutex

  // Closed connections for the reaper thread.
  std::thread m_reaper;
  std::mutex m_reapMutex;
  std::condition_variable m_reapCv;
  std::vector<ConnPtr> m_reap;
  bool m_reapStop = false;

  // Connections with new output or a drop for the I/O thread.
  std::mutex m_dirtyMutex;
  std::vector<ConnPtr> m_dirty;

  std::atomic<std::uint64_t> m_slowDropped{0};
  std::atomic<std::size_t> m_pendingCount{0};

  // I/O thread only.
  std::list<Conn*> m_waiting;
  knet::BurstLog m_loginMissed, m_overCap;
};

}  // namespace sim
