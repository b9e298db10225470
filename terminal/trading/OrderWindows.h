// The order entry windows of one run: the order dialog of the normal layouts
// and the compact panel of the compact layout. The application owns this
// registry and hands it to the windows that pass prices, deals and
// positions on to an order entry; nothing else reaches the entries.
#pragma once

#include <QPointer>
#include <memory>

class CMainOrderDlg;
class CTaviOrderPanelDlg;

class COrderWindows {
 public:
  COrderWindows() = default;
  // Deletes the order dialog (a widget: before Qt goes).
  ~COrderWindows();
  COrderWindows(const COrderWindows&) = delete;
  COrderWindows& operator=(const COrderWindows&) = delete;

  // The order dialog, owned here; null in the compact layout. Its window
  // lives in the trade view or in the popup order window, which give it up
  // before they go.
  CMainOrderDlg* MainOrderDlg() const;
  // Takes the dialog (one per run; a second one replaces and deletes the first).
  void SetMainOrderDlg(std::unique_ptr<CMainOrderDlg> dlg);
  void DeleteMainOrderDlg();

  // The compact panel, owned by the trade view, which registers it; null
  // without one. Reads null once the panel is gone.
  CTaviOrderPanelDlg* Panel() const;
  void SetPanel(CTaviOrderPanelDlg* panel);

 private:
  // Guarded pointers: a window deleted elsewhere reads as none.
  QPointer<CMainOrderDlg> m_mainOrderDlg;
  QPointer<CTaviOrderPanelDlg> m_panel;
};
