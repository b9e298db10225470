#include "LoginWindows.h"

#include "LoginDlg.h"
#include "MZTKDlg.h"

CLoginDlg* CLoginWindows::LoginDlg() const { return m_loginDlg.data(); }

CMZTKDlg* CLoginWindows::Disclaimer() const { return m_disclaimer.data(); }

void CLoginWindows::SetLoginDlg(CLoginDlg* dlg) {
  m_loginDlg = dlg;
  m_loginOpen.store(dlg != nullptr, std::memory_order_release);
}

void CLoginWindows::ClearLoginDlg(const CLoginDlg* dlg) {
  if (dlg == nullptr || m_loginDlg.data() != dlg) return;
  m_loginDlg.clear();
  m_loginOpen.store(false, std::memory_order_release);
}

void CLoginWindows::SetDisclaimer(CMZTKDlg* dlg) { m_disclaimer = dlg; }

void CLoginWindows::ClearDisclaimer(const CMZTKDlg* dlg) {
  if (dlg != nullptr && m_disclaimer.data() == dlg) m_disclaimer.clear();
}

void CLoginWindows::DeliverSvrLoginResult(WPARAM wParam, LPARAM lParam) const {
  if (CLoginDlg* dlg = m_loginDlg.data()) dlg->OnSvrLoginResult(wParam, lParam);
}
