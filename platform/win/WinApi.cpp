#include "WinApi.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Envelope {
  HWND hWnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  PayloadDeleter readerRelease;  // what the reader may claim
  PayloadDeleter hubRelease;     // hub-owned copies
};

// The message the GUI thread is handling now (innermost, as a handler may
// pump again in a modal loop), and whether its reader claimed the payload.
struct Delivery {
  const Envelope* envelope;
  bool claimed;
  Delivery* outer;
};
thread_local Delivery* t_delivery = nullptr;

struct Hub {
  std::mutex lock;
  IWindowHandler* handler = nullptr;
  HWND mainWnd = nullptr;
  std::thread::id guiThread;
  std::deque<Envelope> queue;
};

Hub& TheHub() {
  static Hub* hub = new Hub;  // never destroyed: workers may post during process exit
  return *hub;
}

void Drop(const Envelope& e) {
  if (e.readerRelease != nullptr) e.readerRelease(e.wParam, e.lParam);
  if (e.hubRelease != nullptr) e.hubRelease(e.wParam, e.lParam);
}

// Runs the handler; then frees what the reader did not claim and the hub's
// copies, also when the handler throws.
void Deliver(IWindowHandler* handler, const Envelope& e) {
  struct Scope {
    Delivery delivery;
    explicit Scope(const Envelope& env) : delivery{&env, false, t_delivery} { t_delivery = &delivery; }
    ~Scope() {
      t_delivery = delivery.outer;
      const Envelope& env = *delivery.envelope;
      if (!delivery.claimed && env.readerRelease != nullptr) env.readerRelease(env.wParam, env.lParam);
      if (env.hubRelease != nullptr) env.hubRelease(env.wParam, env.lParam);
    }
  } scope(e);
  handler->HandleMessage(e.hWnd, e.msg, e.wParam, e.lParam);
}

BOOL Enqueue(const Envelope& e) {
  Hub& hub = TheHub();
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    if (hub.handler != nullptr && e.hWnd != nullptr) {
      hub.queue.push_back(e);
      hub.handler->WakeUp();
      return TRUE;
    }
  }
  Drop(e);
  return FALSE;
}

}  // namespace

void InstallWindowHandler(HWND mainWnd, IWindowHandler* handler) {
  if (handler == nullptr) {
    UninstallWindowHandler();
    return;
  }
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  hub.handler = handler;
  hub.mainWnd = mainWnd;
  hub.guiThread = std::this_thread::get_id();
  if (!hub.queue.empty()) handler->WakeUp();
}

void UninstallWindowHandler() {
  Hub& hub = TheHub();
  std::deque<Envelope> waiting;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    hub.handler = nullptr;
    hub.mainWnd = nullptr;
    hub.guiThread = std::thread::id();
    waiting.swap(hub.queue);
  }
  for (const Envelope& e : waiting) Drop(e);
}

HWND GetMainWnd() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  return hub.handler != nullptr ? hub.mainWnd : nullptr;
}

bool IsGuiThread() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  return hub.handler != nullptr && hub.guiThread == std::this_thread::get_id();
}

BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Enqueue(Envelope{hWnd, msg, wParam, lParam, nullptr, nullptr});
}

BOOL PostMessageWithPayload(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, PayloadDeleter readerRelease,
                            PayloadDeleter hubRelease) {
  return Enqueue(Envelope{hWnd, msg, wParam, lParam, readerRelease, hubRelease});
}

bool ClaimPayload(UINT msg, const WPARAM* wParam, const LPARAM* lParam) {
  Delivery* d = t_delivery;
  if (d == nullptr || d->envelope->msg != msg) return true;
  if ((wParam != nullptr && *wParam != d->envelope->wParam) || (lParam != nullptr && *lParam != d->envelope->lParam))
    return true;
  if (d->claimed) return false;
  d->claimed = true;
  return true;
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Hub& hub = TheHub();
  IWindowHandler* handler = nullptr;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    if (hub.handler == nullptr || hWnd == nullptr) return 0;
    if (hub.guiThread != std::this_thread::get_id()) {
      hub.queue.push_back(Envelope{hWnd, msg, wParam, lParam, nullptr, nullptr});
      hub.handler->WakeUp();
      return 0;
    }
    handler = hub.handler;
  }
  // Only the GUI thread gets here, and only it can remove the handler.
  if (!handler->IsWindow(hWnd)) return 0;
  return handler->HandleMessage(hWnd, msg, wParam, lParam);
}

int PumpMessages() {
  Hub& hub = TheHub();
  int delivered = 0;
  // Only what waits now: workers that post faster than the handlers run must
  // not keep the GUI thread here; what arrives meanwhile gets a new wake-up.
  size_t budget = 0;
  {
    std::lock_guard<std::mutex> guard(hub.lock);
    budget = hub.queue.size();
  }
  for (; budget > 0; --budget) {
    Envelope e;
    IWindowHandler* handler = nullptr;
    {
      std::lock_guard<std::mutex> guard(hub.lock);
      if (hub.handler == nullptr || hub.queue.empty() || hub.guiThread != std::this_thread::get_id()) return delivered;
      e = hub.queue.front();
      hub.queue.pop_front();
      handler = hub.handler;
    }
    // The handler may open a modal loop that pumps again: each message is
    // taken off the queue before it runs, so order holds across nesting.
    if (!handler->IsWindow(e.hWnd)) {
      Drop(e);
      continue;
    }
    Deliver(handler, e);
    ++delivered;
  }
  std::lock_guard<std::mutex> guard(hub.lock);
  if (hub.handler != nullptr && !hub.queue.empty() && hub.guiThread == std::this_thread::get_id())
    hub.handler->WakeUp();
  return delivered;
}

int PendingMessages() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  return static_cast<int>(hub.queue.size());
}

DWORD GetTickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
