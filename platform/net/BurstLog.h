// Rate limit for log lines about events that come in floods (connections
// closed for a limit): one line for a run, however long.
#pragma once

#include <chrono>
#include <cstdint>

namespace knet {

// One log line for a run of like events: the first at once, then at most
// one per period, each with the number since the last one. Not locked: one
// thread, or the caller's lock.
class BurstLog {
 public:
  // True when a line is due; count is then the events it stands for.
  bool Due(std::uint64_t& count) {
    ++m_count;
    const auto now = std::chrono::steady_clock::now();
    if (m_logged && now - m_last < kPeriod) return false;
    m_logged = true;
    m_last = now;
    count = m_count;
    m_count = 0;
    return true;
  }

 private:
  static constexpr std::chrono::seconds kPeriod{10};
  bool m_logged = false;
  std::chrono::steady_clock::time_point m_last{};
  std::uint64_t m_count = 0;
};

}  // namespace knet
