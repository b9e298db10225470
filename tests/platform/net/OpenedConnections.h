// The connections a test server's handler has opened, in order, for the
// test's own thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "FramedServer.h"
#include "TestWait.h"

class OpenedConnections {
 public:
  // Reactor thread, from OnOpen.
  void Add(const knet::ConnectionPtr& conn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_conns.push_back(conn);
  }
  // The i-th connection opened (0 based), waiting for it.
  knet::ConnectionPtr Conn(std::size_t i) {
    knet::ConnectionPtr conn;
    Until(
        [&] {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (m_conns.size() > i) conn = m_conns[i];
          return conn != nullptr;
        },
        std::chrono::milliseconds(5000));
    return conn;
  }
  std::vector<knet::ConnectionPtr> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conns;
  }

 private:
  std::mutex m_mutex;
  std::vector<knet::ConnectionPtr> m_conns;
};
