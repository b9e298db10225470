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

int CMainFrame::RunStartupLogin() {
  std::unique_ptr<CLoginDlg> dlg(new CLoginDlg(*CConfigManager::instance(), *CGlobleDataManager::instance()));
  m_pStartupLoginDlg = dlg.get();
  const int result = dlg->exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  m_pStartupLoginDlg = nullptr;
  return result;
}

bool CMainFrame::RunNoticesAndDisclaimer() {
  if (!CConfigManager::instance()->GetNotices().empty()) {
    CRZImportentNoticeDlg notices(*CConfigManager::instance(), this);
    notices.exec();
  }
  CMZTKDlg disclaimer(*CConfigManager::instance(), this);
  return disclaimer.exec() == QDialog::Accepted;
}

void CMainFrame::ForwardSvrLoginResult(WPARAM wParam, LPARAM lParam) {
  CLoginDlg::DeliverSvrLoginResult(*CConfigManager::instance(), wParam, lParam);
}

void CMainFrame::ForwardModifyPassResult(int code, const std::string& text) {
  if (m_pModifyAuthPass != nullptr) m_pModifyAuthPass->OnModifyPassResult(code, text);
}

void CMainFrame::OnMenuLock() { RunLockScreen(*CConfigManager::instance(), *CGlobleDataManager::instance(), this); }

void CMainFrame::OnMenuModifyPassword() {
  CModifyAuthPass dlg(*CConfigManager::instance(), this);
  m_pModifyAuthPass = &dlg;
  dlg.exec();
  m_pModifyAuthPass = nullptr;
}
