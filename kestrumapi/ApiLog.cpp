#include "ApiLog.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "BaseLog.h"
#include "PriceDigits.h"

namespace {

std::mutex g_HookLock;
KestrumTimings g_Timings;
using Observer = std::function<void(const std::string&)>;
// Each call holds a copy of the observer it runs: a replaced observer is gone
// once its last call has ended, which its replacement waits for.
std::mutex g_ObserverLock;
std::condition_variable g_ObserverCallEnded;
std::shared_ptr<const Observer> g_Observer;
thread_local int t_observing = 0;  // calls of an observer on this thread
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
  auto next = observer ? std::make_shared<const Observer>(std::move(observer)) : nullptr;
  std::unique_lock<std::mutex> lock(g_ObserverLock);
  const std::weak_ptr<const Observer> previous = g_Observer;
  g_Observer = std::move(next);
  g_HasObserver.store(g_Observer != nullptr);
  // An observer that replaces itself cannot wait for its own call.
  if (t_observing == 0) g_ObserverCallEnded.wait(lock, [&] { return previous.expired(); });
}

namespace kapi {

KestrumTimings Timings() { return GetKestrumTimings(); }

namespace {

thread_local std::string t_refusal;

// Writes one line to the log and its observer.
void WriteText(const char* text) {
  ApiWriteLogText(text);
  if (!g_HasObserver.load(std::memory_order_relaxed)) return;
  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> guard(g_ObserverLock);
    observer = g_Observer;
  }
  if (!observer) return;
  ++t_observing;
  try {
    (*observer)(text);
  } catch (...) {
    // An observer's failure is its own: the line is logged, the library goes
    // on, and a replacement waiting for this call is still told of its end.
  }
  --t_observing;
  {
    // Let go under the lock, so that a replacement waiting sees it.
    std::lock_guard<std::mutex> guard(g_ObserverLock);
    observer.reset();
  }
  g_ObserverCallEnded.notify_all();
}

// Formats one line into text and writes it.
void WriteLine(char (&text)[1024], const char* format, va_list ap) {
  std::vsnprintf(text, sizeof text, format, ap);
  WriteText(text);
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

namespace {

std::mutex g_digitsLock;
std::unordered_map<std::string, int>& ContractDigits() {
  static std::unordered_map<std::string, int> digits;
  return digits;
}

}  // namespace

void NoteContractDigits(const std::string& contract, int digits) {
  std::lock_guard<std::mutex> guard(g_digitsLock);
  ContractDigits()[contract] = std::clamp(digits, 0, CST::kMaxPriceDigits);
}

int LogPriceDigits(const std::string& contract, double price) {
  {
    std::lock_guard<std::mutex> guard(g_digitsLock);
    const auto it = ContractDigits().find(contract);
    if (it != ContractDigits().end()) return it->second;
  }
  return CST::PriceDigits(price);
}

void LogLine::Write() {
  if (g_HasObserver.load(std::memory_order_relaxed)) {
    char text[1024];
    m_line.ToText(text, sizeof text);
    WriteText(text);
    return;
  }
  ApiWritePackedLog(m_line);
}

void ClearRefusal() { t_refusal.clear(); }

const std::string& LastRefusal() { return t_refusal; }

}  // namespace kapi
