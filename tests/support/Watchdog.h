// Ends the process when a test has not finished in time: a hang fails
// instead of holding the run forever, and leaves no temp folder behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "TestTempDir.h"

namespace simtest {

class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, const char* what)
      : m_thread([this, limit, what] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, limit, [&] { return m_done; })) {
            std::fprintf(stderr, "%s hung for %lld s\n", what, static_cast<long long>(limit.count()));
            testtmp::RemoveAllBeforeExit();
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
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace simtest
