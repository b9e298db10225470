// The few Win32 services the core uses: window handles, posted and sent
// window messages, and the tick count.
//
// The core never sees the window toolkit. The GUI installs one handler for
// the main window (InstallWindowHandler); every message then reaches that
// handler on the GUI thread, which routes it by hWnd. Without a handler
// ("no main window") GetMainWnd() is null, nothing is sent or posted, and a
// posted payload is freed by its deleter at once.
//
// Payloads: a message's payload types and who frees them are fixed per
// message number in WinMessages.h; post, send and read through the typed
// helpers of WindowMessage.h. The raw calls below carry plain values.
// - PostMessageWithPayload(h, m, w, l, readerRelease, hubRelease): the hub
//   frees hub-owned copies (hubRelease) after the handler ran or when the
//   message is dropped. The reader may claim the rest (ClaimPayload) while it
//   handles the message; what it did not claim the hub frees (readerRelease)
//   after the handler, or when the message is never delivered (no handler,
//   handler removed while it waited, window gone).
// - SendMessage on the GUI thread runs the handler at once. From any other
//   thread a send never blocks (the GUI thread may be waiting for that
//   worker): it is posted by value instead, so a pointer payload from a
//   worker must be a hub-owned copy (SendWindowMessage does that).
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

// Frees the heap objects that a message carries.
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

// Any thread. Queues a message of plain values for the GUI thread. FALSE when
// there is no handler or hWnd is null.
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Any thread. Queues a message with heap payloads (see above); either release
// may be null. FALSE (and both releases run) when it cannot be queued.
BOOL PostMessageWithPayload(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, PayloadDeleter readerRelease,
                            PayloadDeleter hubRelease);
// GUI thread, inside a handler. True when the caller now owns the reader's
// payloads of msg: the message being delivered (its wParam / lParam equal to
// those given; a null one is not compared) and not claimed before, or a call
// that the hub did not deliver (a direct call). False when the delivered
// message was claimed already.
bool ClaimPayload(UINT msg, const WPARAM* wParam, const LPARAM* lParam);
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
