// A loopback TCP relay in front of a server port that can hold what its
// clients send: while held, requests wait in the socket, unread and in order,
// and go on when released; answers keep flowing. A session logged in through
// it looks, while held, like one whose front has stopped answering (a
// stopped process), without waiting for any time-out. Muted, the answers
// wait in the same way while requests flow; Cut ends every link at once,
// dropping what waits, as a lost connection does (new links then relay
// freely again).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class HoldingProxy {
 public:
  // upstream: the server's port on 127.0.0.1. Port() is 0 when the relay
  // could not listen.
  explicit HoldingProxy(int upstream) : m_upstream(upstream) {
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~HoldingProxy() {
    m_stop = true;
    Wake();
    if (m_thread.joinable()) m_thread.join();
    for (const Link& l : m_links) {
      ::close(l.client);
      ::close(l.server);
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
      if (fd >= 0) ::close(fd);
  }
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;

  int Port() const { return m_port; }
  // Returns once the relay polls with the hold: a request sent after it
  // waits, also one sent at once.
  void Hold() {
    std::unique_lock<std::mutex> lock(m_pollLock);
    m_held = true;
    Wake();
    m_polled.wait_for(lock, std::chrono::seconds(5), [this] { return m_pollHeld || m_stop || m_port == 0; });
  }
  void Release() {
    m_held = false;
    Wake();
  }
  void Mute() {
    m_muted = true;
    Wake();
  }
  // Ends every link; held requests and muted answers are lost. Returns once
  // the links are closed.
  void Cut() {
    std::unique_lock<std::mutex> lock(m_pollLock);
    m_cutDone = false;
    m_cut = true;
    Wake();
    m_polled.wait(lock, [this] { return m_cutDone || m_stop || m_port == 0; });
  }

 private:
  struct Link {
    int client;
    int server;
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  void Wake() {
    const char byte = 1;
    if (m_wake[1] >= 0) (void)!::write(m_wake[1], &byte, 1);
  }
  static bool SendAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= n;
    }
    return true;
  }
  // Moves what from has to to; false when the link is over.
  static bool Relay(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) return true;
    return n > 0 && SendAll(to, buffer, n);
  }
  void Accept() {
    const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = Loopback(m_upstream);
    if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    m_links.push_back(Link{client, server});
  }
  void Run() {
    while (!m_stop) {
      if (m_cut) {
        for (const Link& l : m_links) {
          ::close(l.client);
          ::close(l.server);
        }
        m_links.clear();
        m_held = false;
        m_muted = false;
        m_cut = false;
        std::lock_guard<std::mutex> lock(m_pollLock);
        m_cutDone = true;
      }
      std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
      const bool held = m_held;
      {
        std::lock_guard<std::mutex> lock(m_pollLock);
        m_pollHeld = held;
      }
      m_polled.notify_all();
      const bool muted = m_muted;
      for (const Link& l : m_links) {
        fds.push_back({l.client, static_cast<short>(held ? 0 : POLLIN), 0});
        fds.push_back({l.server, static_cast<short>(muted ? 0 : POLLIN), 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) {
        char drain[64];
        while (::read(m_wake[0], drain, sizeof drain) > 0) {
        }
      }
      // A link that ends is closed on both sides, as a front that goes does.
      std::vector<Link> alive;
      for (size_t i = 0; i < m_links.size(); ++i) {
        const Link& l = m_links[i];
        const short fromClient = fds[2 + 2 * i].revents;
        const short fromServer = fds[3 + 2 * i].revents;
        bool ok = true;
        // Muted, the server is not polled for data: what it reports is its end.
        if (fromServer != 0) ok = !muted && Relay(l.server, l.client);
        // Held, the client is not polled for data: what it reports is its end.
        if (ok && fromClient != 0) ok = !held && Relay(l.client, l.server);
        if (ok) {
          alive.push_back(l);
        } else {
          ::close(l.client);
          ::close(l.server);
        }
      }
      m_links.swap(alive);
      if (fds[1].revents != 0) Accept();
    }
  }

  int m_upstream;
  int m_listen = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_held{false};
  // What the relay polls with now, and whether a cut is done; guarded by
  // m_pollLock and told through m_polled.
  std::mutex m_pollLock;
  std::condition_variable m_polled;
  bool m_pollHeld = false;
  bool m_cutDone = false;
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_cut{false};
  std::atomic<bool> m_stop{false};
  std::vector<Link> m_links;  // the relay thread's own
  std::thread m_thread;
};
