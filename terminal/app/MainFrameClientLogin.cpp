// The frame's client-account and market-data login.
#include "ClientLoginDlg.h"
#include "Config.h"
#include "GlobleData.h"
#include "MainFrame.h"

void CMainFrame::OnMenuClientLogin() {
  // Login states that arrive during the modal run reach the dialog through
  // this pointer.
  CClientLoginDlg dlg(m_config, m_store, this);
  m_pClientLoginDlg = &dlg;
  dlg.exec();
  m_pClientLoginDlg = nullptr;
}

void CMainFrame::ClientLoginQuoteState(bool connected) {
  if (m_pClientLoginDlg != nullptr)
    m_pClientLoginDlg->setWindowTitle(connected ? QStringLiteral("行情登录成功") : QStringLiteral("行情登录失败"));
}

void CMainFrame::ClientLoginStateToDialog(const AccountState& state) {
  if (m_pClientLoginDlg != nullptr) m_pClientLoginDlg->UpdateLoginState(&state);
}
