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
constexpr std::chrono::milliseconds kFirstLook{10};
constexpr std::chrono::milliseconds kLastLook{640};

// The heap's end, page-aligned (sbrk(0) reads glibc's cached break: no
// system call).
std::uintptr_t HeapTop() { return reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kPage - 1); }

class HeapReserve;
std::atomic<HeapReserve*> g_reserve{nullptr};

class HeapReserve {
 public:
  HeapReserve() {
    // The heap grows (and is trimmed back) leaving this much free at its
    // top, so that the memory faulted in stays there until used.
    mallopt(M_TOP_PAD, static_cast<int>(kReserveBytes));
    m_thread = std::thread([this] { Run(); });
  }
  ~HeapReserve() {
    g_reserve.store(nullptr, std::memory_order_release);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // Cheap when the heap has not moved since the last fault-in: one load and
  // a compare. Otherwise the thread is woken once until it has looked.
  void Nudge() {
    if (HeapTop() == m_faultedTop.load(std::memory_order_relaxed)) return;
    if (m_asked.exchange(true, std::memory_order_acq_rel)) return;
    { std::lock_guard<std::mutex> guard(m_lock); }
    m_wake.notify_one();
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "heap reserve");
    std::unique_lock<std::mutex> guard(m_lock);
    // After the heap has moved it is looked at again after 10 ms, then at
    // doubling intervals; once it has kept still for about a second the
    // thread sleeps until a sender finds it moved.
    auto look = kFirstLook;
    while (!m_stop) {
      m_asked.store(false, std::memory_order_release);
      // The heap's end moves only when it grows or is trimmed.
      const std::uintptr_t top = HeapTop();
      if (top != m_faultedTop.load(std::memory_order_relaxed) && top > kReserveBytes) {
        guard.unlock();
        const std::uintptr_t from = top - kReserveBytes;
        // The range can have been trimmed meanwhile: ENOMEM, tried again
        // when the heap next moves.
        if (madvise(reinterpret_cast<void*>(from), kReserveBytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
          Log("heap reserve: the kernel cannot fault memory in ahead (errno %d); stopped", errno);
          // Nudges find nothing to do from here on.
          m_faultedTop.store(~std::uintptr_t{0}, std::memory_order_relaxed);
          m_asked.store(true, std::memory_order_release);
          return;
        }
        m_faultedTop.store(top, std::memory_order_relaxed);
        guard.lock();
        look = kFirstLook;
      }
      const auto woken = [this] { return m_stop || m_asked.load(std::memory_order_acquire); };
      if (look > kLastLook) {
        m_wake.wait(guard, woken);
        look = kFirstLook;
      } else {
        m_wake.wait_for(guard, look, woken);
        look *= 2;
      }
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::atomic<std::uintptr_t> m_faultedTop{0};
  std::atomic<bool> m_asked{false};  // a nudge is pending
  std::thread m_thread;
};

}  // namespace

void StartHeapReserve() {
  static HeapReserve reserve;
  g_reserve.store(&reserve, std::memory_order_release);
}

void NudgeHeapReserve() {
  if (HeapReserve* reserve = g_reserve.load(std::memory_order_acquire)) reserve->Nudge();
}

}  // namespace kapi
