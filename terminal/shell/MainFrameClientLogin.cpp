// The frame's client-account and market-data login.
#include "MainFrame.h"

void CMainFrame::OnMenuClientLogin() {}

void CMainFrame::ClientLoginQuoteState(bool) {}

void CMainFrame::ClientLoginStateToDialog(const AccountState&) {}
