// Server side of a framed TCP link: listens on 127.0.0.1, runs one reactor
// thread (epoll: no limit on descriptor numbers) that accepts connections and
// reads their frames. A connection that does not log in within the deadline
// is closed, and so is the longest waiting one when too many wait.
#pragma once

#include <ace/SOCK_Stream.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Frame.h"

class ACE_Reactor;

namespace knet {

class FramedServer;
class ConnHandler;
class BurstLog;

// One accepted connection. Send may be called from any thread; frames of
// concurrent senders do not interleave.
class ServerConnection {
 public:
  // pendingCount: the server's count of connections not logged in, this one
  // included; it leaves it by MarkLoggedIn or by closing.
  ServerConnection(std::uint64_t id, ACE_SOCK_Stream stream, int sendTimeoutMs,
                   std::shared_ptr<std::atomic<std::size_t>> pendingCount);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  std::uint64_t Id() const { return m_id; }
  // The peer's IP address as text ("" when unknown).
  std::string PeerAddress() const;
  // false when the connection is closed or the send failed or timed out
  // (the connection is then dropped).
  bool Send(const std::string& payload);
  // The same for frames already made (AppendFrame), sent in one write.
  bool SendFrames(const std::string& frames);
  // Closes the connection; the server reports it closed on its thread.
  void Drop();
  bool Open() const { return !m_closed.load(); }
  // The peer has logged in: the login deadline and the cap on connections
  // waiting for a login no longer apply to it. Any thread; idempotent.
  void MarkLoggedIn();
  bool LoggedIn() const { return !m_pending.load(); }

 private:
  friend class ConnHandler;
  void LeavePending();

  std::uint64_t m_id;
  ACE_SOCK_Stream m_stream;
  int m_sendTimeoutMs;
  std::mutex m_mutex;
  bool Write(const std::string& frames);  // under m_mutex

  std::atomic<bool> m_closed{false};
  std::string m_buf;
  std::atomic<bool> m_pending{true};
  std::shared_ptr<std::atomic<std::size_t>> m_pendingCount;
};

using ConnectionPtr = std::shared_ptr<ServerConnection>;

// Sends bytes (whole frames) at once when the socket takes them, else waiting
// up to timeoutMs for the rest. False on failure or time-out; the caller then
// drops the connection.
bool SendBytes(ACE_SOCK_Stream& stream, const std::string& bytes, int timeoutMs);

// Raises the process's soft limit of open descriptors to its hard limit (at
// most 65536) and returns the soft limit now in force (-1 when it cannot be
// read). A server opened afterwards can hold that many connections, less the
// process's other descriptors.
long RaiseDescriptorLimit();

class FramedServer {
 public:
  // Called on the server's reactor thread.
  class Handler {
   public:
    virtual void OnOpen(const ConnectionPtr& conn) = 0;
    // false: the payload is malformed; the connection is closed.
    virtual bool OnFrame(const ConnectionPtr& conn, std::string& payload) = 0;
    virtual void OnClose(const ConnectionPtr& conn) = 0;

   protected:
    ~Handler() = default;
  };

  struct Options {
    std::size_t maxFrame = kDefaultMaxFrame;
    int sendTimeoutMs = 2000;
    // A connection not marked logged in this long after it was accepted is
    // closed (0: never).
    int loginDeadlineMs = 10000;
    // Open connections not yet logged in: while this many are, a new
    // connection closes the one of them that has waited longest (0: no
    // cap). A client that logs in at once is never kept out by others
    // that only connect.
    std::size_t maxPending = 256;
  };

  FramedServer(Handler& handler, Options options, std::string name);
  ~FramedServer();
  FramedServer(const FramedServer&) = delete;
  FramedServer& operator=(const FramedServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port) and starts the thread.
  bool Open(int port);
  int Port() const { return m_port; }
  // Closes every connection (OnClose for each) and joins the thread.
  void Close();

  std::size_t ConnectionCount() const;
  // Open connections not yet logged in.
  std::size_t PendingCount() const { return m_pendingCount->load(); }
  ConnectionPtr Find(std::uint64_t id) const;
  // Drops every open connection; each is reported closed on the server's thread.
  void DropAll();

 private:
  friend class ConnHandler;
  friend class AcceptHandler;
  void Add(const ConnectionPtr& conn);
  void Remove(std::uint64_t id);
  void RemoveAllHandlers();  // no reactor thread running
  void LoginMissed(std::uint64_t id);

  Handler& m_handler;
  Options m_options;
  std::string m_name;
  int m_port = 0;
  std::unique_ptr<ACE_Reactor> m_reactor;
  class AcceptHandler* m_acceptor = nullptr;
  std::thread m_thread;
  std::atomic<std::uint64_t> m_nextId{1};
  mutable std::mutex m_mutex;
  std::map<std::uint64_t, ConnectionPtr> m_conns;
  std::shared_ptr<std::atomic<std::size_t>> m_pendingCount = std::make_shared<std::atomic<std::size_t>>(0);
  // Reactor thread (or Close, once it has ended): every connection's
  // handler, and those that had not logged in when accepted, oldest first
  // (one that has logged in since leaves when it comes to the front).
  std::set<ConnHandler*> m_handlers;
  std::list<ConnHandler*> m_waiting;
  std::unique_ptr<BurstLog> m_loginMissed;
};

}  // namespace knet
