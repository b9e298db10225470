// A worker's short look for more work before it sleeps on its condition.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace sim {

// How long a worker that has just run a batch keeps looking: the requests or
// events of a burst then cost whoever queues them no wake-up each (one costs
// tens of microseconds on a virtual machine).
constexpr std::chrono::microseconds kLinger(200);

// Returns once counter has moved past taken (more work was queued) or after
// kLinger; the caller then takes its lock and waits as usual.
inline void Linger(const std::atomic<std::uint64_t>& counter, std::uint64_t taken) {
  const auto until = std::chrono::steady_clock::now() + kLinger;
  while (counter.load(std::memory_order_acquire) == taken && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

}  // namespace sim
