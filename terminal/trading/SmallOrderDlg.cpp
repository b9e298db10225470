/*
 * Hosts the shared order dialog in a popup window. The constructor creates the dialog in its popup
 * layout, and each resize gives it the popup's whole rect. OrderDlg checks every time that the
 * dialog's window still has this popup as parent before any call is forwarded to it. Window
 * messages hide the popup or switch its stay-on-top flag. The destructor detaches the dialog so
 * the order windows can delete it.
 */
#include "SmallOrderDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

#include "MainOrderDlg.h"
#include "OrderEntryIds.h"
#include "OrderWindows.h"
#include "WinMessages.h"

CSmallOrderDlg::CSmallOrderDlg(COrderWindows& orders, QWidget* frame) : QDialog(frame), m_orders(orders) {
  setObjectName(QString::number(IDD));
  setWindowTitle(QStringLiteral("下单"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(190, 510);
  // Runs after resize, so the dialog takes the popup's 190 x 510 rect when it is created.
  OnInitDialog();
}

CSmallOrderDlg::~CSmallOrderDlg() {
  if (CMainOrderDlg* dlg = OrderDlg()) dlg->DetachFrom(this);
}

CMainOrderDlg* CSmallOrderDlg::OrderDlg() const {
  CMainOrderDlg* dlg = m_orders.MainOrderDlg();
  // The dialog's window may live under another parent; it counts only while this popup is that
  // parent.
  return dlg != nullptr && dlg->HasWindow() && dlg->parentWidget() == this ? dlg : nullptr;
}

void CSmallOrderDlg::OnInitDialog() {
  // The frame makes the popup only in the popup layout; a dialog that
  // already lives in the trade view's strip stays there.
  CMainOrderDlg* dlg = m_orders.MainOrderDlg();
  if (dlg == nullptr || (dlg->HasWindow() && dlg->LayoutMode() != 1)) return;
  dlg->SetLayoutMode(1);
  dlg->Create(this);
  // The dialog's notifications go to this popup's message window.
  dlg->SetNotifyWnd(GetSafeHwnd());
  dlg->setGeometry(rect());
  dlg->show();
}

void CSmallOrderDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (CMainOrderDlg* dlg = OrderDlg()) {
    dlg->setGeometry(rect());
    dlg->show();
  }
}

void CSmallOrderDlg::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Swallowed so that the base class neither closes the popup nor presses a default button.
  if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CSmallOrderDlg::ShowAtFrameCorner() {
  constexpr int kWidth = 200, kHeight = 520;
  QWidget* frame = parentWidget();
  QPoint pos(0, 0);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (frame != nullptr) {
    // Top-left point 220 x 530 in from the frame's bottom-right corner, which leaves 20 and 10
    // pixels beyond the window's own 200 x 520.
    pos = frame->mapToGlobal(QPoint(frame->width() - 220, frame->height() - 530));
    if (frame->screen() != nullptr) screen = frame->screen();
  }
  if (screen != nullptr) {
    // Client coordinates are not screen coordinates: keep the window on screen.
    const QRect area = screen->availableGeometry();
    // right() is the last pixel, so right() + 1 - kWidth is the last x that keeps the whole width
    // on screen; an area of 0..1919 allows at most 1720.
    pos.setX(std::max(area.left(), std::min(pos.x(), area.right() + 1 - kWidth)));
    pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() + 1 - kHeight)));
  }
  move(pos);
  resize(kWidth, kHeight);
  show();
}

void CSmallOrderDlg::RefreshAccountList() {
  if (CMainOrderDlg* dlg = OrderDlg()) dlg->RefreshAccountList();
}

void CSmallOrderDlg::RefreshContractList() {
  if (CMainOrderDlg* dlg = OrderDlg()) dlg->RefreshContractList();
}

LRESULT CSmallOrderDlg::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_HIDE_ORDER_POPUP) {
    hide();
  } else if (msg == WM_KEEP_ORDER_POPUP) {
    const bool on = WParamValue<WM_KEEP_ORDER_POPUP>(wParam);
    // When the flag already has the wanted state, the window is left untouched.
    if (on == windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return 0;
    // Changing a window flag hides the window: keep place and visibility.
    const QRect geometry = this->geometry();
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    setGeometry(geometry);
    if (visible) show();
  }
  return 0;
}
