/*
 * Keeps the open login dialogs in a list, oldest first, through guarded pointers, and sends
 * back-office login answers to the newest one still alive. Each time a dialog is registered or
 * forgotten, dead entries are pruned and the atomic open flag is refreshed; the link reads that
 * flag from its own thread. The disclaimer is held by one guarded pointer.
 */
#include "LoginWindows.h"

#include <algorithm>

#include "LoginDlg.h"
#include "MZTKDlg.h"

CLoginDlg* CLoginWindows::LoginDlg() const {
  // Walks from the newest end and skips entries whose dialog was deleted, so an older open dialog
  // gets the answers once a newer one is gone.
  for (auto it = m_loginDlgs.rbegin(); it != m_loginDlgs.rend(); ++it)
    if (CLoginDlg* dlg = it->data()) return dlg;
  return nullptr;
}

CMZTKDlg* CLoginWindows::Disclaimer() const { return m_disclaimer.data(); }

void CLoginWindows::DropClosed() {
  m_loginDlgs.erase(
      std::remove_if(m_loginDlgs.begin(), m_loginDlgs.end(), [](const QPointer<CLoginDlg>& p) { return p.isNull(); }),
      m_loginDlgs.end());
  // The release store pairs with the acquire load in IsLoginDlgOpen.
  m_loginOpen.store(!m_loginDlgs.empty(), std::memory_order_release);
}

void CLoginWindows::SetLoginDlg(CLoginDlg* dlg) {
  if (dlg != nullptr) {
    // Removing dlg first keeps it in the list only once and moves a re-registered dialog to the
    // newest end.
    ClearLoginDlg(dlg);
    m_loginDlgs.emplace_back(dlg);
  }
  DropClosed();
}

void CLoginWindows::ClearLoginDlg(const CLoginDlg* dlg) {
  if (dlg == nullptr) return;
  m_loginDlgs.erase(std::remove_if(m_loginDlgs.begin(), m_loginDlgs.end(),
                                   [dlg](const QPointer<CLoginDlg>& p) { return p.data() == dlg; }),
                    m_loginDlgs.end());
  DropClosed();
}

void CLoginWindows::SetDisclaimer(CMZTKDlg* dlg) { m_disclaimer = dlg; }

void CLoginWindows::ClearDisclaimer(const CMZTKDlg* dlg) {
  // Only the registered dialog may clear the slot, so a stale dialog's done or destructor leaves a
  // newer one registered.
  if (dlg != nullptr && m_disclaimer.data() == dlg) m_disclaimer.clear();
}

void CLoginWindows::DeliverSvrLoginResult(WPARAM wParam, LPARAM lParam) const {
  if (CLoginDlg* dlg = LoginDlg()) dlg->OnSvrLoginResult(wParam, lParam);
}
