// The frame's settings dialogs. Each changes the settings store in memory
// only; the files are written when the main window closes.
#include "BatchOrderSetDlg.h"
#include "Config.h"
#include "ContractDefautSetDlg.h"
#include "CustomResetDlg.h"
#include "GlobleData.h"
#include "MainFrame.h"
#include "ShortCutSetDlg.h"

void CMainFrame::OnMenuOptions() {
  CCustomResetDlg dlg(m_config, this);
  dlg.exec();
}

void CMainFrame::OnMenuBatchGroups() {
  CBatchOrderSetDlg dlg(m_config, m_store, this);
  dlg.LoadGroups();
  dlg.exec();
}

void CMainFrame::OnMenuHotkeys() {
  CShortCutSetDlg dlg(m_config, m_store, this);
  dlg.exec();
}

void CMainFrame::OnMenuContractDefaults() {
  CContractDefautSetDlg dlg(m_config, m_store, this);
  dlg.exec();
}
