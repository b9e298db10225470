// The frame's settings dialogs.
#include "MainFrame.h"

void CMainFrame::OnMenuOptions() {}

void CMainFrame::OnMenuBatchGroups() {}

void CMainFrame::OnMenuHotkeys() {}

void CMainFrame::OnMenuContractDefaults() {}
