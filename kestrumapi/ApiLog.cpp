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

namespace {

thread_local std::string t_refusal;

// Formats one line into text and writes it.
void WriteLine(char (&text)[1024], const char* format, va_list ap) {
  std::vsnprintf(text, sizeof text, format, ap);
  ApiWriteLogText(text);
  if (!g_HasObserver.load(std::memory_order_relaxed)) return;
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> guard(g_HookLock);
    observer = g_Observer;
  }
  if (observer) observer(text);
}

}  // namespace

void Log(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  WriteLine(text, format, ap);
  va_end(ap);
}

bool Refuse(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  WriteLine(text, format, ap);
  va_end(ap);
  t_refusal = text;
  while (!t_refusal.empty() && t_refusal.back() == '\n') t_refusal.pop_back();
  return false;
}

void ClearRefusal() { t_refusal.clear(); }

const std::string& LastRefusal() { return t_refusal; }

}  // namespace kapi
