#include "FramedServer.h"

#include <ace/ACE.h>
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/Select_Reactor.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>

namespace knet {

bool SendBytes(ACE_SOCK_Stream& stream, const std::string& buf, int timeoutMs) {
  const ACE_Time_Value timeout(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
  // Most frames fit the socket buffer at once; wait only for the rest.
  ssize_t first = ACE_OS::send(stream.get_handle(), buf.data(), buf.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (first < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) first = 0;
  size_t sent = first < 0 ? 0 : static_cast<size_t>(first);
  if (first >= 0 && sent < buf.size()) {
    size_t more = 0;
    stream.send_n(buf.data() + sent, buf.size() - sent, MSG_NOSIGNAL, &timeout, &more);
    sent += more;
  }
  return first >= 0 && sent == buf.size();
}

ServerConnection::ServerConnection(std::uint64_t id, ACE_SOCK_Stream stream, int sendTimeoutMs)
    : m_id(id), m_stream(stream), m_sendTimeoutMs(sendTimeoutMs) {}

// The descriptor is closed only here, when no thread can use it any more.
ServerConnection::~ServerConnection() { m_stream.close(); }

bool ServerConnection::Send(const std::string& payload) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_buf.clear();
  AppendFrame(m_buf, payload);
  return Write(m_buf);
}

bool ServerConnection::SendFrames(const std::string& frames) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Write(frames);
}

bool ServerConnection::Write(const std::string& frames) {
  if (m_closed) return false;
  if (!SendBytes(m_stream, frames, m_sendTimeoutMs)) {
    Log("connection %llu: send failed (errno %d); closing", static_cast<unsigned long long>(m_id), errno);
    m_closed = true;
    ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
    return false;
  }
  return true;
}

std::string ServerConnection::PeerAddress() const {
  ACE_INET_Addr peer;
  char text[64] = {};
  if (m_stream.get_remote_addr(peer) == -1 || peer.get_host_addr(text, sizeof text) == nullptr) return std::string();
  return text;
}

void ServerConnection::Drop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
}

// Reads one connection's frames on the reactor thread; deletes itself when
// the reactor removes it.
class ConnHandler : public ACE_Event_Handler {
 public:
  ConnHandler(FramedServer& server, ConnectionPtr conn, ACE_HANDLE handle, std::size_t maxFrame)
      : m_server(server), m_conn(std::move(conn)), m_handle(handle), m_decoder(maxFrame) {}

  ACE_HANDLE get_handle() const override { return m_handle; }

  int handle_input(ACE_HANDLE) override {
    char buf[65536];
    const ssize_t n = ACE_OS::recv(m_handle, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (n <= 0) return -1;
    m_decoder.Feed(buf, static_cast<size_t>(n));
    std::string payload;
    for (;;) {
      const auto r = m_decoder.Next(payload);
      if (r == FrameDecoder::Result::NeedMore) return 0;
      if (r == FrameDecoder::Result::Oversized) {
        Log("%s: connection %llu sent an oversized frame; closing", m_server.m_name.c_str(),
            static_cast<unsigned long long>(m_conn->Id()));
        return -1;
      }
      if (!m_server.m_handler.OnFrame(m_conn, payload)) {
        Log("%s: connection %llu sent a malformed frame; closing", m_server.m_name.c_str(),
            static_cast<unsigned long long>(m_conn->Id()));
        return -1;
      }
      // Dropped (by the handler or another thread): a peer that keeps
      // sending would otherwise keep a shut-down socket readable.
      if (!m_conn->Open()) return -1;
    }
  }

  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override {
    m_conn->Drop();
    m_server.Remove(m_conn->Id());
    m_server.m_handler.OnClose(m_conn);
    delete this;
    return 0;
  }

 private:
  FramedServer& m_server;
  ConnectionPtr m_conn;
  ACE_HANDLE m_handle;
  FrameDecoder m_decoder;
};

class AcceptHandler : public ACE_Event_Handler {
  static constexpr int kBacklog = 4096;  // the kernel caps it at net.core.somaxconn
  static constexpr int kAcceptsPerWakeUp = 64;

 public:
  explicit AcceptHandler(FramedServer& server) : m_server(server) {}

  bool Open(int port) {
    ACE_INET_Addr addr(static_cast<u_short>(port), "127.0.0.1");
    // A backlog for a terminal's accounts all connecting at once: a full
    // queue drops the connection request, and the client's retry costs
    // it a second or more.
    if (m_acceptor.open(addr, 1, PF_INET, kBacklog) == -1) return false;
    // Accepts run until the queue is empty; the accepted sockets stay blocking.
    ACE::set_flags(m_acceptor.get_handle(), ACE_NONBLOCK);
    ACE_INET_Addr local;
    m_acceptor.get_local_addr(local);
    m_port = local.get_port_number();
    return true;
  }
  int Port() const { return m_port; }

  ACE_HANDLE get_handle() const override { return m_acceptor.get_handle(); }

  int handle_input(ACE_HANDLE) override {
    for (int i = 0; i < kAcceptsPerWakeUp; ++i) {
      if (!AcceptOne()) break;
    }
    return 0;
  }

  bool AcceptOne() {
    ACE_SOCK_Stream stream;
    if (m_acceptor.accept(stream) == -1) return false;
    ACE::clr_flags(stream.get_handle(), ACE_NONBLOCK);
    int one = 1;
    stream.set_option(IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::uint64_t id = m_server.m_nextId++;
    auto conn = std::make_shared<ServerConnection>(id, stream, m_server.m_options.sendTimeoutMs);
    auto* handler = new ConnHandler(m_server, conn, stream.get_handle(), m_server.m_options.maxFrame);
    m_server.Add(conn);
    m_server.m_handler.OnOpen(conn);
    if (reactor()->register_handler(handler, ACE_Event_Handler::READ_MASK) == -1) {
      Log("%s: cannot watch connection %llu; closing", m_server.m_name.c_str(), static_cast<unsigned long long>(id));
      handler->handle_close(ACE_INVALID_HANDLE, 0);
    }
    return true;
  }

  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override {
    m_acceptor.close();
    return 0;
  }

 private:
  FramedServer& m_server;
  ACE_SOCK_Acceptor m_acceptor;
  int m_port = 0;
};

FramedServer::FramedServer(Handler& handler, Options options, std::string name)
    : m_handler(handler), m_options(options), m_name(std::move(name)) {}

FramedServer::~FramedServer() {
  Close();
  delete m_acceptor;
}

bool FramedServer::Open(int port) {
  m_reactor = std::make_unique<ACE_Reactor>(new ACE_Select_Reactor, true);
  m_acceptor = new AcceptHandler(*this);
  if (!m_acceptor->Open(port)) {
    Log("%s: cannot listen on 127.0.0.1:%d (errno %d)", m_name.c_str(), port, errno);
    return false;
  }
  m_port = m_acceptor->Port();
  if (m_reactor->register_handler(m_acceptor, ACE_Event_Handler::ACCEPT_MASK) == -1) return false;
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    m_reactor->owner(ACE_Thread::self());
    m_reactor->run_reactor_event_loop();
  });
  return true;
}

void FramedServer::Close() {
  if (!m_reactor) return;
  m_reactor->end_reactor_event_loop();
  if (m_thread.joinable()) m_thread.join();
  m_reactor->owner(ACE_Thread::self());
  // Removes the acceptor and every connection handler, each by handle_close.
  m_reactor->close();
  m_reactor.reset();
}

std::size_t FramedServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_conns.size();
}

ConnectionPtr FramedServer::Find(std::uint64_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_conns.find(id);
  return it == m_conns.end() ? nullptr : it->second;
}

void FramedServer::DropAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_conns) entry.second->Drop();
}

void FramedServer::Add(const ConnectionPtr& conn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_conns[conn->Id()] = conn;
}

void FramedServer::Remove(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_conns.erase(id);
}

}  // namespace knet
