// The frame's order entry: the main order dialog, the popup order window and
// the compact order panel.
#include <QGuiApplication>
#include <QScreen>
#include <memory>

#include "GbkText.h"
#include "MainFrame.h"
#include "MainOrderDlg.h"
#include "SmallOrderDlg.h"
#include "TaviOrderPanelDlg.h"
#include "TradeFormView.h"

namespace {

// Null unless the main order dialog exists and HasWindow is true, so callers skip an entry with no
// window.
CMainOrderDlg* OrderDlgWithWindow(const COrderWindows& windows) {
  CMainOrderDlg* dlg = windows.MainOrderDlg();
  return dlg != nullptr && dlg->HasWindow() ? dlg : nullptr;
}

// Null unless the compact order panel exists and has its window.
CTaviOrderPanelDlg* PanelWithWindow(const COrderWindows& windows) {
  CTaviOrderPanelDlg* panel = windows.Panel();
  return panel != nullptr && panel->HasWindow() ? panel : nullptr;
}

}  // namespace

// Only the normal layout gets a main order dialog, and only once; later calls keep the existing
// object.
void CMainFrame::CreateOrderEntry() {
  if (!m_bCompact && m_orderWindows.MainOrderDlg() == nullptr)
    m_orderWindows.SetMainOrderDlg(std::make_unique<CMainOrderDlg>(m_store, m_config));
}

QWidget* CMainFrame::MakeTradeView(QWidget* parent) {
  // The strip needs the dialog object before the view is set up.
  CreateOrderEntry();
  m_pTradeView = new CTradeFormView(m_store, m_config, m_orderWindows, parent);
  m_pTradeView->OnInitialUpdate();
  return m_pTradeView;
}

// The compact layout ignores this command. Show type 1 uses the popup order window, created once
// and shown again afterwards; other types only focus the main dialog's account.
void CMainFrame::OnMenuOrder() {
  if (m_bCompact) return;
  if (m_nOrderDlgShowType != 1) {
    if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) dlg->FocusAccount();
    return;
  }
  if (m_pSmallOrderDlg != nullptr) {
    m_pSmallOrderDlg->show();
    return;
  }
  // A new popup loads its account and contract lists before it first shows.
  m_pSmallOrderDlg = new CSmallOrderDlg(m_orderWindows, this);
  m_pSmallOrderDlg->RefreshAccountList();
  m_pSmallOrderDlg->RefreshContractList();
  m_pSmallOrderDlg->show();
  QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  // Without any screen a 1600x900 area is used: the window then sits at x 1410, so its 190-pixel
  // width ends at the right edge, 1600.
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1600, 900);
  // 20 pixels below the top of the screen's usable area.
  m_pSmallOrderDlg->move(area.x() + area.width() - 190, area.y() + 20);
  m_pSmallOrderDlg->resize(190, 510);
}

// In the compact layout only the panel takes the price, side and focus. Otherwise the chosen
// window is shown, and the main dialog, if it has a window, takes them whatever the show type.
void CMainFrame::QuotePriceToOrder(const QString& contract, const QString& price, int side) {
  if (m_bCompact) {
    if (CTaviOrderPanelDlg* panel = PanelWithWindow(m_orderWindows)) {
      panel->SetPrice(contract, price);
      panel->SetDirection(side);
      panel->FocusAfterQuoteClick();
    }
    return;
  }
  if (m_nOrderDlgShowType != 1) {
    if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) dlg->show();
  } else {
    // A first popup loads both lists; a reused one only refreshes its accounts.
    if (m_pSmallOrderDlg == nullptr) {
      m_pSmallOrderDlg = new CSmallOrderDlg(m_orderWindows, this);
      m_pSmallOrderDlg->RefreshAccountList();
      m_pSmallOrderDlg->RefreshContractList();
    } else {
      m_pSmallOrderDlg->RefreshAccountList();
    }
    m_pSmallOrderDlg->ShowAtFrameCorner();
  }
  if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) {
    dlg->FocusAfterQuoteClick();
    dlg->SetContractPrice(contract, price);
    dlg->SetDirection(side);
  }
}

// Reads the panel in the compact layout, otherwise the main dialog; the text is trimmed and turned
// into GBK.
std::string CMainFrame::ActiveOrderAccount() const {
  QString account;
  if (m_bCompact) {
    if (CTaviOrderPanelDlg* panel = PanelWithWindow(m_orderWindows)) account = panel->AccountText();
  } else if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) {
    account = dlg->AccountText();
  }
  return ToGbk(account.trimmed());
}

void CMainFrame::AccountToOrderEntry(const std::string& account) {
  const QString text = FromGbk(account);
  if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) dlg->AddAccount(text);
  // The trade view strip lists accounts as well.
  if (m_pTradeView != nullptr) m_pTradeView->AddAccount(text);
}

void CMainFrame::ContractListToOrderEntry() {
  if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) dlg->RefreshContractList();
  if (m_pTradeView != nullptr) m_pTradeView->RefreshContractList();
}

// Each of the two windows that has one gets the fund.
void CMainFrame::FundToOrderEntry(const CST::FundData& fund) {
  if (CMainOrderDlg* dlg = OrderDlgWithWindow(m_orderWindows)) dlg->OnFundUpdated(&fund);
  if (CTaviOrderPanelDlg* panel = PanelWithWindow(m_orderWindows)) panel->OnFundUpdated(&fund);
}
