// Server side of a framed TCP link: listens on 127.0.0.1, runs one reactor
// thread that accepts connections and reads their frames.
#pragma once

#include <ace/SOCK_Stream.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Frame.h"

class ACE_Reactor;

namespace knet {

class FramedServer;

// One accepted connection. Send may be called from any thread; frames of
// concurrent senders do not interleave.
class ServerConnection {
 public:
  ServerConnection(std::uint64_t id, ACE_SOCK_Stream stream, int sendTimeoutMs);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  std::uint64_t Id() const { return m_id; }
  // false when the connection is closed or the send failed or timed out
  // (the connection is then dropped).
  bool Send(const std::string& payload);
  // The same for frames already made (AppendFrame), sent in one write.
  bool SendFrames(const std::string& frames);
  // Closes the connection; the server reports it closed on its thread.
  void Drop();
  bool Open() const { return !m_closed.load(); }
  // The peer's address ("127.0.0.1"); empty when it cannot be read.
  std::string PeerAddress() const;

 private:
  std::uint64_t m_id;
  ACE_SOCK_Stream m_stream;
  int m_sendTimeoutMs;
  std::mutex m_mutex;
  bool Write(const std::string& frames);  // under m_mutex

  std::atomic<bool> m_closed{false};
  std::string m_buf;
};

using ConnectionPtr = std::shared_ptr<ServerConnection>;

// Sends bytes (whole frames) at once when the socket takes them, else waiting
// up to timeoutMs for the rest. False on failure or time-out; the caller then
// drops the connection.
bool SendBytes(ACE_SOCK_Stream& stream, const std::string& bytes, int timeoutMs);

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
  ConnectionPtr Find(std::uint64_t id) const;
  // Drops every open connection; each is reported closed on the server's thread.
  void DropAll();

 private:
  friend class ConnHandler;
  friend class AcceptHandler;
  void Add(const ConnectionPtr& conn);
  void Remove(std::uint64_t id);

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
};

}  // namespace knet
