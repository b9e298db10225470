// The popup order window ("下单"): in the popup layout it holds the order
// dialog in its vertical form. The main frame makes it on first use and then
// only shows and hides it.
#pragma once

#include <QDialog>

#include "WindowRegistry.h"

class CMainOrderDlg;
class COrderWindows;

class CSmallOrderDlg : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  enum { IDD = 109 };
  // frame: the main window, which owns the popup; orders: the application's
  // order windows, which outlive it.
  CSmallOrderDlg(COrderWindows& orders, QWidget* frame);
  // Gives the order dialog's window up: the order windows delete the dialog.
  ~CSmallOrderDlg() override;

  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }
  // 200 x 520 at the bottom right of the main window, on screen.
  void ShowAtFrameCorner();
  void RefreshAccountList();
  void RefreshContractList();

  // WM_HIDE_ORDER_POPUP, WM_KEEP_ORDER_POPUP.
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The close box and Esc only hide the window.
  void reject() override { hide(); }

 private:
  void OnInitDialog();
  // The order dialog when this popup holds its window.
  CMainOrderDlg* OrderDlg() const;

  COrderWindows& m_orders;
  CMessageWindow m_wnd{this};
};
