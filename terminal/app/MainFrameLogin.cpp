// The frame's trader login, lock screen, notices, disclaimer and password change.
#include <memory>

#include "Config.h"
#include "GlobleData.h"
#include "LoginDlg.h"
#include "MZTKDlg.h"
#include "MainFrame.h"
#include "ModifyAuthPass.h"
#include "RZImportentNoticeDlg.h"
#include "ResourceIds.h"

// Runs the login modally. While it runs, m_pStartupLoginDlg points at it so messages delivered
// inside its modal loop can reach it, and it is cleared before the dialog is freed. Only
// acceptance gives IDOK; every other result gives IDCANCEL.
int CMainFrame::RunStartupLogin() {
  std::unique_ptr<CLoginDlg> dlg(new CLoginDlg(m_config, m_store, m_loginWindows));
  m_pStartupLoginDlg = dlg.get();
  const int result = dlg->exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  m_pStartupLoginDlg = nullptr;
  return result;
}

// The notices show only when the configuration has any. The disclaimer always shows, and only its
// acceptance returns true.
bool CMainFrame::RunNoticesAndDisclaimer() {
  if (!m_config.GetNotices().empty()) {
    CRZImportentNoticeDlg notices(m_config, this);
    notices.exec();
  }
  CMZTKDlg disclaimer(m_loginWindows, this);
  return disclaimer.exec() == QDialog::Accepted;
}

void CMainFrame::ForwardSvrLoginResult(WPARAM wParam, LPARAM lParam) {
  m_loginWindows.DeliverSvrLoginResult(wParam, lParam);
}

void CMainFrame::ForwardModifyPassResult(int code, const std::string& text) {
  if (m_pModifyAuthPass != nullptr) m_pModifyAuthPass->OnModifyPassResult(code, text);
}

void CMainFrame::OnMenuLock() {
  // Through the quote view, whose auto-lock count stops for the lock.
  if (!LockThroughQuoteView()) RunLockScreen(m_config, m_store, m_loginWindows, this);
}

// The pointer lets ForwardModifyPassResult reach the dialog during its modal run. Results arriving
// after it is cleared are dropped.
void CMainFrame::OnMenuModifyPassword() {
  CModifyAuthPass dlg(m_config, m_backOfficeLink, this, &m_loginWindows.KnownPassword());
  m_pModifyAuthPass = &dlg;
  dlg.exec();
  m_pModifyAuthPass = nullptr;
}
