// The frame's trader login, lock screen, notices, disclaimer and password change.
#include "MainFrame.h"
#include "ResourceIds.h"

int CMainFrame::RunStartupLogin() { return IDOK; }

bool CMainFrame::RunNoticesAndDisclaimer() { return true; }

void CMainFrame::ForwardSvrLoginResult(WPARAM, LPARAM) {}

void CMainFrame::ForwardModifyPassResult(int, const std::string&) {}

void CMainFrame::OnMenuLock() {}

void CMainFrame::OnMenuModifyPassword() {}
