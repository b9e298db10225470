/*
 * Holds the run's order entry windows behind QPointer guards, so a window that is gone reads as
 * null. The order dialog is owned and deleted here; the compact panel is only watched.
 */
#include "OrderWindows.h"

#include "MainOrderDlg.h"
#include "TaviOrderPanelDlg.h"

COrderWindows::~COrderWindows() { DeleteMainOrderDlg(); }

CMainOrderDlg* COrderWindows::MainOrderDlg() const { return m_mainOrderDlg.data(); }

CTaviOrderPanelDlg* COrderWindows::Panel() const { return m_panel.data(); }

void COrderWindows::SetMainOrderDlg(std::unique_ptr<CMainOrderDlg> dlg) {
  // Handing back the dialog already held only drops the unique_ptr's hold on it. Deleting it here
  // would free the widget that stays registered.
  if (dlg.get() == m_mainOrderDlg.data()) {
    dlg.release();
    return;
  }
  DeleteMainOrderDlg();
  m_mainOrderDlg = dlg.release();
}

void COrderWindows::DeleteMainOrderDlg() {
  CMainOrderDlg* dlg = m_mainOrderDlg.data();
  // The guard is cleared before the delete, so MainOrderDlg() already reads null while the
  // dialog's destructor runs.
  m_mainOrderDlg.clear();
  delete dlg;
}

void COrderWindows::SetPanel(CTaviOrderPanelDlg* panel) { m_panel = panel; }
