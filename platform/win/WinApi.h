// The few Win32 services the core uses: window handles, posted and sent
// window messages, and the tick count.
//
// The core never sees the window toolkit. The GUI installs one handler for
// the main window (InstallWindowHandler); every message then reaches that
// handler on the GUI thread, which routes it by hWnd. Without a handler
// ("no main window") GetMainWnd() is null, nothing is sent or posted, and a
// posted payload is freed by its deleter at once.
//
// Payload contract:
// - PostMessage(h, m, w, l, onDrop): the handler owns w/l once it runs (it
//   frees heap payloads as the message's contract says). onDrop(w, l) runs
//   instead when the message is never delivered (no handler, handler removed
//   while it waited). Pass null for messages without heap payload.
// - PostSnapshot / SendMessageCopy: the hub owns a heap copy; the handler
//   reads it as it would a sent message's pointer and never frees it; the hub
//   frees it after the handler returns, or when the message is dropped.
// - SendMessage on the GUI thread runs the handler at once. From any other
//   thread a send never blocks (the GUI thread may be waiting for that
//   worker): it is posted instead. A raw SendMessage from a worker posts w/l
//   by value, so a pointer payload must go through SendMessageCopy, which
//   posts a heap copy.
#pragma once

#include <cstdint>

typedef unsigned int UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef std::uint32_t DWORD;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// An opaque window handle; the GUI chooses the values it registers.
struct HWND__;
typedef HWND__* HWND;

// Frees the payload of a message that carries heap objects.
typedef void (*PayloadDeleter)(WPARAM wParam, LPARAM lParam);

// The window side's receiver of every message.
class IWindowHandler {
 public:
  virtual ~IWindowHandler() = default;
  // GUI thread only. Routes by hWnd and handles the message.
  virtual LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // Any thread, with the hub's lock held: must not block and must not call
  // into the hub. Asks the GUI thread to call PumpMessages() soon.
  virtual void WakeUp() = 0;
  // GUI thread. False when hWnd names no live window: a message for it is
  // dropped instead of delivered, and its payload freed as on any drop.
  virtual bool IsWindow(HWND hWnd) { return hWnd != nullptr; }
};

// GUI thread. Installs the handler and the main window's handle; the calling
// thread becomes the GUI thread. Replaces an earlier handler.
void InstallWindowHandler(HWND mainWnd, IWindowHandler* handler);
// GUI thread. Removes the handler: later messages are dropped, and the
// messages still waiting are freed without being delivered.
void UninstallWindowHandler();

// The main window, or null when no handler is installed.
HWND GetMainWnd();
// True on the thread that installed the handler.
bool IsGuiThread();

// Any thread. Queues the message for the GUI thread. FALSE (and onDrop run)
// when there is no handler or hWnd is null.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, PayloadDeleter onDrop = nullptr);
// Any thread. Queues a message whose payload the hub frees with release after
// delivery or on drop (see the contract above).
BOOL PostSnapshot(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, PayloadDeleter release);
// GUI thread: runs the handler and returns its result. Other threads: posts
// the message by value and returns 0. No handler, null hWnd or a window that
// is gone: 0.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// GUI thread. Delivers the messages waiting when it is called, in order, and
// returns how many; when more arrived meanwhile it asks for another wake-up.
int PumpMessages();
// Messages waiting for the GUI thread.
int PendingMessages();

// Milliseconds since an arbitrary start on a steady clock; wraps at 2^32.
DWORD GetTickCount();

namespace kwin_detail {
template <class T>
void DeleteLParam(WPARAM, LPARAM l) {
  delete reinterpret_cast<T*>(l);
}
template <class W, class L>
void DeleteBoth(WPARAM w, LPARAM l) {
  delete reinterpret_cast<W*>(w);
  delete reinterpret_cast<L*>(l);
}
}  // namespace kwin_detail

// Sends a message whose lParam points to the caller's object (valid during
// the call). From a worker thread a heap copy is posted instead, freed by the
// hub after the handler ran. Nothing is allocated when there is no handler.
template <class T>
LRESULT SendMessageCopy(HWND hWnd, UINT msg, WPARAM wParam, const T* payload) {
  if (hWnd == nullptr || GetMainWnd() == nullptr) return 0;
  if (IsGuiThread() || payload == nullptr) return SendMessage(hWnd, msg, wParam, reinterpret_cast<LPARAM>(payload));
  PostSnapshot(hWnd, msg, wParam, reinterpret_cast<LPARAM>(new T(*payload)), &kwin_detail::DeleteLParam<T>);
  return 0;
}

// Posts a snapshot copy of *payload (lParam) that the hub frees after the
// handler ran. Nothing is allocated when there is no handler.
template <class T>
BOOL PostMessageCopy(HWND hWnd, UINT msg, WPARAM wParam, const T& payload) {
  if (hWnd == nullptr || GetMainWnd() == nullptr) return FALSE;
  return PostSnapshot(hWnd, msg, wParam, reinterpret_cast<LPARAM>(new T(payload)), &kwin_detail::DeleteLParam<T>);
}

// Posts two heap objects (either may be null) that the handler takes over
// and deletes; they are deleted here when the message cannot be delivered.
template <class W, class L>
BOOL PostMessageOwned(HWND hWnd, UINT msg, W* wParam, L* lParam) {
  return PostMessage(hWnd, msg, reinterpret_cast<WPARAM>(wParam), reinterpret_cast<LPARAM>(lParam),
                     &kwin_detail::DeleteBoth<W, L>);
}

// The same with a plain wParam value and one heap object in lParam.
template <class L>
BOOL PostMessageOwned(HWND hWnd, UINT msg, WPARAM wParam, L* lParam) {
  return PostMessage(hWnd, msg, wParam, reinterpret_cast<LPARAM>(lParam), &kwin_detail::DeleteLParam<L>);
}
