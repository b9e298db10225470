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
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/SimExchange.h"

namespace sim {

class MdFront {
 public:
  // Bytes a connection may have waiting for its socket before it is dropped.
  static constexpr std::size_t kQueueBytes = std::size_t(16) << 20;

  explicit MdFront(SimExchange& exchange, std::size_t queueBytes = kQueueBytes);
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

  // Delivery thread (or any thread, for drops): hands c to the I/O thread.
  void Queue(Conn& c, std::string& frames);
  void RequestDrop(Conn& c);
  void List(Conn& c);  // c.mutex held
  void Wake();

  SimExchange& m_exchange;
  const std::size_t m_queueBytes;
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
};

}  // namespace sim
