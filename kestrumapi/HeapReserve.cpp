#include "HeapReserve.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ApiLog.h"

namespace kapi {
namespace {

constexpr std::uintptr_t kPage = 4096;
std::atomic<long> g_runs{0};

class HeapReserve {
 public:
  HeapReserve() {
    // The heap grows (and is trimmed back) leaving this much free at its
    // top, so that the memory faulted in stays there until used.
    mallopt(M_TOP_PAD, static_cast<int>(kReserveBytes));
    m_thread = std::thread([this] { Run(); });
  }
  ~HeapReserve() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "heap reserve");
    std::uintptr_t faulted_top = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_stop) {
      // The heap's end moves only when it grows or is trimmed.
      const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kPage - 1);
      if (top != faulted_top && top > kReserveBytes) {
        guard.unlock();
        const std::uintptr_t from = top - kReserveBytes;
        // The range can have been trimmed meanwhile: ENOMEM, tried again
        // when the heap next moves.
        if (madvise(reinterpret_cast<void*>(from), kReserveBytes, MADV_POPULATE_WRITE) == 0) {
          g_runs.fetch_add(1, std::memory_order_relaxed);
        } else if (errno == EINVAL) {
          Log("heap reserve: the kernel cannot fault memory in ahead (errno %d); stopped", errno);
          return;
        }
        faulted_top = top;
        guard.lock();
      }
      m_wake.wait_for(guard, std::chrono::milliseconds(10));
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace

void StartHeapReserve() { static HeapReserve reserve; }

long HeapReserveRuns() { return g_runs.load(std::memory_order_relaxed); }

}  // namespace kapi
