// A gate a sink call waits at until the test releases it: a test holds the
// exchange's delivery thread there, a stand-in for a delivery busy with
// other sessions.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace simtest {

class SinkGate {
 public:
  // From the sink call: the gate is held, and the call waits until released.
  void Hold() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_held = true;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return m_released; });
  }
  // false when no call came to the gate within the limit.
  bool WaitHeld(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_held = false, m_released = false;
};

}  // namespace simtest
