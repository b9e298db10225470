// A client on a plain loopback socket that speaks whole frames and reads only
// when asked: what a careless or hostile peer looks like to a server. Also
// the waits of the socket tests. Closed with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Frame.h"
#include "FrameStream.h"
#include "TestTempDir.h"
#include "TestWait.h"
#include "Watchdog.h"

class LoopbackClient {
 public:
  using Clock = std::chrono::steady_clock;

  // from: the local address to connect from ("127.0.0.2" is another peer
  // on loopback); empty for any. A small receive buffer makes a client that
  // stops reading fill its link soon.
  explicit LoopbackClient(int port, const std::string& from = std::string(), int receiveBuffer = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~LoopbackClient() {
    if (m_fd >= 0) ::close(m_fd);
  }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return m_connected; }

  // Sends payload as one frame.
  bool Send(const std::string& payload) {
    std::string frame;
    knet::AppendFrame(frame, payload);
    return SendBytes(frame);
  }
  bool SendBytes(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next frame's payload, or false when the link closed or nothing came
  // by the deadline.
  bool NextPayload(std::string& payload, Clock::time_point deadline) {
    for (;;) {
      const auto r = m_decoder.Next(payload);
      if (r == knet::FrameReader::Result::Frame) return true;
      if (r == knet::FrameReader::Result::Oversized || m_closed) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      ReadSome(static_cast<int>(std::min<long long>(left, 100)));
    }
  }
  // Reads what has arrived, waiting up to waitMs; false when nothing came.
  bool ReadSome(int waitMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) {
      m_closed = true;
      return false;
    }
    m_decoder.Feed(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads and drops everything; true once the server closed the link by the deadline.
  bool ClosedByFront(Clock::time_point deadline) {
    std::string payload;
    while (!m_closed && Clock::now() < deadline) NextPayload(payload, deadline);
    return m_closed;
  }
  // Reads (and drops) what comes until the server closes the connection or
  // nothing comes for ms; true when it closed.
  bool ClosedWithin(int ms) {
    while (!m_closed && ReadSome(ms)) {
    }
    return m_closed;
  }
  bool Closed() const { return m_closed; }

 private:
  int m_fd = -1;
  bool m_connected = false;
  std::atomic<bool> m_closed{false};  // a reading thread sets it, any may ask
  FrameStream m_decoder;
};

namespace simtest {

using Clock = std::chrono::steady_clock;

}  // namespace simtest
