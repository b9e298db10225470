// A market-data client on a plain socket, as our API speaks to the front, a
// reader of its depth records, and the waits of the simulator's socket tests.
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
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CtpWire.h"
#include "Frame.h"
#include "exchange/Records.h"

namespace simtest {

using Clock = std::chrono::steady_clock;

inline std::string ShippedData() { return KESTRUM_SIM_DATA; }

template <class F>
bool WaitFor(F done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class RawMdClient {
 public:
  // A small receive buffer makes a client that stops reading fill its link soon.
  explicit RawMdClient(int port, int receiveBuffer = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawMdClient() { ::close(m_fd); }
  RawMdClient(const RawMdClient&) = delete;
  RawMdClient& operator=(const RawMdClient&) = delete;

  bool Connected() const { return m_connected; }

  bool LoginAndSubscribe(const std::vector<std::string>& instruments) {
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, "zephtrader");
    ctpwire::Envelope env;
    env.set_type(ctpwire::REQ_USER_LOGIN);
    env.set_request_id(1);
    ctpwire::SetRecord(env, &login);
    if (!Send(env)) return false;
    env.Clear();
    env.set_type(ctpwire::REQ_SUB_MARKET_DATA);
    env.set_request_id(2);
    for (const auto& id : instruments) env.add_instrument(id);
    return Send(env);
  }

  // The next frame, or false when the link closed or nothing came by the deadline.
  bool Next(ctpwire::Envelope& env, Clock::time_point deadline) {
    std::string payload;
    for (;;) {
      const auto r = m_decoder.Next(payload);
      if (r == knet::FrameDecoder::Result::Frame) return env.ParseFromString(payload);
      if (r == knet::FrameDecoder::Result::Oversized || m_closed) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) {
        m_closed = true;
        return false;
      }
      m_decoder.Feed(buf, static_cast<std::size_t>(n));
    }
  }

  // Reads everything the front sent; true when it closed the link by the deadline.
  bool ClosedByFront(Clock::time_point deadline) {
    ctpwire::Envelope env;
    while (!m_closed && Clock::now() < deadline) Next(env, deadline);
    return m_closed;
  }
  bool Closed() const { return m_closed; }

 private:
  bool Send(const ctpwire::Envelope& env) {
    std::string payload, frame;
    env.SerializeToString(&payload);
    knet::AppendFrame(frame, payload);
    return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  }

  int m_fd = -1;
  bool m_connected = false;
  std::atomic<bool> m_closed{false};  // a reading thread sets it, any may ask
  knet::FrameDecoder m_decoder;
};

// Reads a client's depth records on a thread of its own: how many, the
// longest gap between two, and those that came after a later record of
// their contract (a lower day volume or an earlier update stamp).
class DepthReader {
 public:
  explicit DepthReader(RawMdClient& client) : m_client(client), m_thread([this] { Run(); }) {}
  ~DepthReader() { Stop(); }
  DepthReader(const DepthReader&) = delete;
  DepthReader& operator=(const DepthReader&) = delete;

  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Depths() const { return m_depths.load(); }
  long Backwards() const { return m_backwards.load(); }
  // Longest gap between depth records since the last call.
  std::chrono::milliseconds TakeLongestGap() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto gap = m_longest;
    m_longest = {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(gap);
  }
  // The first record that went backwards, after Stop.
  const std::string& FirstBackwards() const { return m_first; }

 private:
  using Stamp = std::tuple<std::string, std::string, int>;  // day, time, millisecond
  struct Last {
    int volume = -1;
    Stamp stamp;
  };

  void Run() {
    ctpwire::Envelope env;
    Clock::time_point previous{};
    std::map<std::string, Last> last;
    CThostFtdcDepthMarketDataField d;
    while (!m_stop) {
      if (!m_client.Next(env, Clock::now() + std::chrono::milliseconds(50))) {
        if (m_client.Closed()) return;
        continue;
      }
      if (env.type() != ctpwire::RTN_DEPTH_MARKET_DATA || !ctpwire::DecodeRecord(env.record(), d)) continue;
      const auto now = Clock::now();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (previous != Clock::time_point{} && now - previous > m_longest) m_longest = now - previous;
      }
      previous = now;
      Last& seen = last[d.InstrumentID];
      const Stamp stamp{d.ActionDay, d.UpdateTime, d.UpdateMillisec};
      if (d.Volume < seen.volume || stamp < seen.stamp) {
        if (m_backwards == 0) {
          std::ostringstream s;
          s << d.InstrumentID << ": volume " << seen.volume << " -> " << d.Volume << ", time "
            << std::get<1>(seen.stamp) << '.' << std::get<2>(seen.stamp) << " -> " << d.UpdateTime << '.'
            << d.UpdateMillisec;
          m_first = s.str();
        }
        ++m_backwards;
      } else {
        seen = Last{d.Volume, stamp};
      }
      ++m_depths;
    }
  }

  RawMdClient& m_client;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_depths{0}, m_backwards{0};
  std::mutex m_mutex;
  Clock::duration m_longest{};
  std::string m_first;
  std::thread m_thread;
};

// Ends the process when a test has not finished in time: a hang fails
// instead of holding the run forever.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char* what)
      : m_thread([this, limit, what] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, limit, [&] { return m_done; })) {
            std::fprintf(stderr, "%s hung for %lld s\n", what, static_cast<long long>(limit.count()));
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace simtest
