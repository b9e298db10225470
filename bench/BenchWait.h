// Every wait of a benchmark is bounded: a frame that never comes or a
// connection the peer dropped fails the benchmark (state.SkipWithError)
// instead of hanging it.
#pragma once

#include <chrono>
#include <thread>

namespace benchwait {

using Clock = std::chrono::steady_clock;

// Looks at done() until it holds or limit has passed; false when the time
// ran out. Between looks it sleeps `pause`; a zero pause spins (a timed
// wait whose wake-up must not be late), reading the clock now and then only.
template <class Done>
bool BoundedWait(Done done, Clock::duration limit, Clock::duration pause = std::chrono::milliseconds(1)) {
  const Clock::time_point end = Clock::now() + limit;
  for (unsigned n = 1;; ++n) {
    if (done()) return true;
    if (pause > Clock::duration::zero()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(pause);
    } else if (n % 1024 == 0 && Clock::now() >= end) {
      return false;
    }
  }
}

}  // namespace benchwait
