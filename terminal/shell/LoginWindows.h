// The trader login dialog (start-up login or lock screen) and the disclaimer
// of one run, and the back-office link the login dialogs use. The application
// owns this registry and hands it to the windows that open either dialog or
// ask after one; the dialogs register themselves while they are open, and the
// lock screen marks the run locked while it is up (one lock at a time). The
// back-office link asks it, from its own thread, only whether a login dialog
// is open.
#pragma once

#include <QPointer>
#include <atomic>
#include <vector>

#include "LoginDlgLogic.h"
#include "WinApi.h"

class CLoginDlg;
class CMZTKDlg;
class IBackOfficeLink;

class CLoginWindows {
 public:
  CLoginWindows() = default;
  ~CLoginWindows() = default;
  CLoginWindows(const CLoginWindows&) = delete;
  CLoginWindows& operator=(const CLoginWindows&) = delete;

  // GUI thread. The link the login and lock dialogs send through; the
  // application sets it before the first login dialog opens (null: a login
  // press sends nothing). It outlives the dialogs.
  IBackOfficeLink* BackOfficeLink() const { return m_link; }
  void SetBackOfficeLink(IBackOfficeLink* link) { m_link = link; }

  // GUI thread. The newest open login dialog, or null (a deleted one counts
  // as closed). The answers go to it.
  CLoginDlg* LoginDlg() const;
  void SetLoginDlg(CLoginDlg* dlg);
  // Forgets dlg wherever it stands: an older dialog still open gets the
  // answers again, a newer one keeps them.
  void ClearLoginDlg(const CLoginDlg* dlg);

  // GUI thread. Whether a lock screen is up (RunLockScreen); a second lock
  // is refused meanwhile.
  bool IsLocked() const { return m_bLocked; }
  void SetLocked(bool locked) { m_bLocked = locked; }

  // GUI thread. The open disclaimer, or null.
  CMZTKDlg* Disclaimer() const;
  void SetDisclaimer(CMZTKDlg* dlg);
  void ClearDisclaimer(const CMZTKDlg* dlg);

  // GUI thread. A WM_SVR_LOGIN_RESULT that reached the main window goes to
  // the open login dialog; without one the answer is dropped.
  void DeliverSvrLoginResult(WPARAM wParam, LPARAM lParam) const;

  // GUI thread. The password of this run's last back-office login, as a
  // hash: the lock screen's check while the back office cannot answer.
  CPasswordHash& KnownPassword() { return m_knownPassword; }
  // GUI thread. The wait that wrong passwords checked locally earn, for
  // the run (a new lock screen does not start it afresh).
  CLocalCheckDelay& LocalCheckDelay() { return m_localCheckDelay; }

  // Any thread.
  bool IsLoginDlgOpen() const { return m_loginOpen.load(std::memory_order_acquire); }

 private:
  void DropClosed();

  // Oldest first. Guarded pointers: a dialog deleted elsewhere reads as none.
  std::vector<QPointer<CLoginDlg>> m_loginDlgs;
  QPointer<CMZTKDlg> m_disclaimer;
  // Follows m_loginDlgs for the link, which must not touch the pointers.
  std::atomic<bool> m_loginOpen{false};
  bool m_bLocked = false;
  IBackOfficeLink* m_link = nullptr;
  CPasswordHash m_knownPassword;
  CLocalCheckDelay m_localCheckDelay;
};
