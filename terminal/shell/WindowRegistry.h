// Window handles of the terminal's windows, and routing of window messages
// to them.
//
// Every window that receives messages owns one CMessageWindow: it takes a
// handle that no other window of the run ever gets (handles are never
// reused, so a message for a closed window cannot reach a new one), and it
// gives the handle back when the window goes. The main frame's hub handler
// routes each message by handle; a message for a handle that is gone is
// dropped and the hub frees its heap payload (WinApi.h, WindowMessage.h).
//
// Between windows, a pointer that a message names a CString carries a
// QString; the core's texts (std::string) stay GBK.
#pragma once

#include "WinApi.h"

class CMessageTarget {
 public:
  virtual ~CMessageTarget() = default;
  // GUI thread. Handles one message addressed to this window.
  virtual LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

class CWindowRegistry {
 public:
  // GUI thread. A new handle for target.
  static HWND Register(CMessageTarget* target);
  static void Unregister(HWND hWnd);
  // The live target of hWnd, or null.
  static CMessageTarget* Find(HWND hWnd);
  static bool IsWindow(HWND hWnd) { return Find(hWnd) != nullptr; }
  // Delivers to the target of hWnd; 0 when it is gone.
  static LRESULT Dispatch(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // Windows registered now (for tests).
  static int Count();
};

// A window's handle for as long as the object lives.
class CMessageWindow {
 public:
  explicit CMessageWindow(CMessageTarget* target) : m_hWnd(CWindowRegistry::Register(target)) {}
  ~CMessageWindow() { CWindowRegistry::Unregister(m_hWnd); }
  CMessageWindow(const CMessageWindow&) = delete;
  CMessageWindow& operator=(const CMessageWindow&) = delete;
  HWND GetSafeHwnd() const { return m_hWnd; }

 private:
  HWND m_hWnd;
};
