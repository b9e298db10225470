// The window side of a test: one IWindowHandler that records every message
// the hub delivers, hands the ones for its own handle to the test, and
// routes the rest (to the window registry, or to a frame under test).
//
// It frees nothing itself: what a message carries is freed as the message
// table says (a payload the test does not take is freed by the hub after the
// handler ran), so a test reads payloads only through ReadPayload /
// TakePayload inside onMessage. Qt-free; a test that wants the GUI thread's
// event loop to pump sets onWakeUp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "WinApi.h"
#include "WinMessages.h"

class WindowTestHub : public IWindowHandler {
 public:
  struct Message {
    HWND hWnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;  // a pointer payload is gone once the handler returned
    bool onGuiThread;
  };

  explicit WindowTestHub(HWND handle = DefaultHandle()) : m_hWnd(handle) {}
  WindowTestHub(const WindowTestHub&) = delete;
  WindowTestHub& operator=(const WindowTestHub&) = delete;

  // Below the window registry's handles, so it is never a registered window.
  static HWND DefaultHandle() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7001)); }
  HWND Handle() const { return m_hWnd; }

  // GUI thread. Installs the hub with mainWnd (default: its own handle) as
  // the main window. The test removes it (UninstallWindowHandler) before the
  // hub goes.
  void Install(HWND mainWnd = nullptr) { InstallWindowHandler(mainWnd != nullptr ? mainWnd : m_hWnd, this); }

  // A message for the hub's own handle (or for any handle when route is
  // unset), while its payload is alive. Its result is the message's.
  std::function<LRESULT(const Message&)> onMessage;
  // Messages for other handles; unset: they count as the hub's own.
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> route;
  // Whether another handle is a live window; unset: any non-null handle.
  std::function<bool(HWND)> isWindow;
  // Any thread, with the hub's lock held: must only schedule.
  std::function<void()> onWakeUp;

  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    const Message m{hWnd, msg, wParam, lParam, IsGuiThread()};
    delivered.push_back(m);
    if (hWnd != m_hWnd && route) return route(hWnd, msg, wParam, lParam);
    return onMessage ? onMessage(m) : 0;
  }
  void WakeUp() override {
    ++wakeUps;
    if (onWakeUp) onWakeUp();
  }
  bool IsWindow(HWND hWnd) override {
    if (hWnd == m_hWnd) return true;
    return isWindow ? isWindow(hWnd) : hWnd != nullptr;
  }

  int Count(UINT msg) const {
    int n = 0;
    for (const Message& m : delivered) n += m.msg == msg ? 1 : 0;
    return n;
  }
  std::vector<Message> Delivered(UINT msg) const {
    std::vector<Message> out;
    for (const Message& m : delivered)
      if (m.msg == msg) out.push_back(m);
    return out;
  }

  // Every message the hub delivered, in order.
  std::vector<Message> delivered;
  std::atomic<int> wakeUps{0};

 private:
  HWND m_hWnd;
};
