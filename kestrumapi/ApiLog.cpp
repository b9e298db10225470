#include "ApiLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "BaseLog.h"

namespace {

std::mutex g_HookLock;
KestrumTimings g_Timings;
std::function<void(const std::string&)> g_Observer;
// Lets a log call skip the lock when nobody observes (the usual case).
std::atomic<bool> g_HasObserver{false};

}  // namespace

void SetKestrumTimings(const KestrumTimings& timings) {
  std::lock_guard<std::mutex> guard(g_HookLock);
  g_Timings = timings;
}

KestrumTimings GetKestrumTimings() {
  std::lock_guard<std::mutex> guard(g_HookLock);
  return g_Timings;
}

void SetKestrumLogObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> guard(g_HookLock);
  g_Observer = std::move(observer);
  g_HasObserver.store(static_cast<bool>(g_Observer));
}

namespace kapi {

KestrumTimings Timings() { return GetKestrumTimings(); }

void Log(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  ApiWriteLogText(text);
  if (!g_HasObserver.load(std::memory_order_relaxed)) return;
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> guard(g_HookLock);
    observer = g_Observer;
  }
  if (observer) observer(text);
}

}  // namespace kapi
