// The frame's settings dialogs. Each changes the settings store in memory
// only; the files are written when the main window closes.
#include "BatchOrderSetDlg.h"
#include "ContractDefautSetDlg.h"
#include "CustomResetDlg.h"
#include "MainFrame.h"
#include "ShortCutSetDlg.h"

void CMainFrame::OnMenuOptions() {
  CCustomResetDlg dlg(this);
  dlg.exec();
}

void CMainFrame::OnMenuBatchGroups() {
  CBatchOrderSetDlg dlg(this);
  dlg.LoadGroups();
  dlg.exec();
}

void CMainFrame::OnMenuHotkeys() {
  CShortCutSetDlg dlg(this);
  dlg.exec();
}

void CMainFrame::OnMenuContractDefaults() {
  CContractDefautSetDlg dlg(this);
  dlg.exec();
}
