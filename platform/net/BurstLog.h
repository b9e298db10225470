// Rate limit for log lines about events that come in floods (connections
// closed for a limit): one line for a run, however long.
#pragma once

#include <chrono>
#include <cstdint>

namespace knet {

// Log lines for a run of like events: the first `burst` of a period at once
// (by default one), the rest only counted until the next period; each line
// written stands for the events since the last one. Not locked: one thread,
// or the caller's lock.
class BurstLog {
 public:
  explicit BurstLog(int burst = 1) : m_burst(burst) {}

  // True when a line is due; count is then the events it stands for.
  bool Due(std::uint64_t& count) {
    ++m_count;
    const auto now = std::chrono::steady_clock::now();
    if (m_written == 0 || now - m_since >= kPeriod) {
      m_since = now;
      m_written = 0;
    }
    if (m_written >= m_burst) return false;
    ++m_written;
    count = m_count;
    m_count = 0;
    return true;
  }

 private:
  static constexpr std::chrono::seconds kPeriod{10};
  int m_burst;
  int m_written = 0;  // lines of the period that began at m_since
  std::chrono::steady_clock::time_point m_since{};
  std::uint64_t m_count = 0;
};

}  // namespace knet
