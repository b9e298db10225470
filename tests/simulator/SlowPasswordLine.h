// A password's hash line that takes about a given time to check on this
// machine: a check long enough to show who waits for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include "auth/PasswordHash.h"

namespace simtest {

inline std::string SlowPasswordLine(const std::string& password, std::chrono::milliseconds check) {
  using Clock = std::chrono::steady_clock;
  const std::string line = sim::MakePasswordLine(password, "calibration salt", 4096);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 4; ++i) sim::VerifyPassword(line, password);
  const double each = std::chrono::duration<double>(Clock::now() - start).count() / 4;
  const double iterations = std::min(4096.0 * std::chrono::duration<double>(check).count() / each, 2e8);
  return sim::MakePasswordLine(password, "slow salt", static_cast<int>(iterations));
}

}  // namespace simtest
