/*
 * Picks the trade view's order entry once the interface settings are read in OnInitialUpdate. The
 * compact layout makes a panel that the view owns and registers with the order windows. The strip
 * layout lays the shared order dialog 90 pixels high along the top, and the popup layout adds
 * nothing. Resizes keep the chosen entry filling its space, and account and contract updates reach
 * only the compact panel.
 */
#include "TradeFormView.h"

#include <QResizeEvent>

#include "Config.h"
#include "MainOrderDlg.h"
#include "OrderEntryIds.h"
#include "OrderWindows.h"
#include "TaviOrderPanelDlg.h"

CTradeFormView::CTradeFormView(CGlobleData& store, CConfig& config, COrderWindows& orders, QWidget* parent)
    : QWidget(parent), m_store(store), m_config(config), m_orders(orders) {
  setObjectName(QString::number(IDD));
  // No panel is registered until OnInitialUpdate makes one.
  m_orders.SetPanel(nullptr);
}

CTradeFormView::~CTradeFormView() {
  if (m_pPanel != nullptr) {
    // Nobody may reach the panel through the registry while it goes.
    if (m_orders.Panel() == m_pPanel) m_orders.SetPanel(nullptr);
    delete m_pPanel;
    m_pPanel = nullptr;
  }
  if (CMainOrderDlg* dlg = m_orders.MainOrderDlg()) dlg->DetachFrom(this);
}

void CTradeFormView::OnInitialUpdate() {
  const ConfigPb::ConfigInterFaceSet& set = m_config.m_InterFaceSet;
  // A non-zero taviorderstype takes precedence; only then does orderdlgshowtype 1 mean the popup
  // layout.
  if (set.taviorderstype() != 0) {
    m_layout = Layout::kCompact;
    m_pPanel = new CTaviOrderPanelDlg(m_store, m_config);
    m_orders.SetPanel(m_pPanel);
    m_pPanel->Create(this);
  } else if (set.orderdlgshowtype() != 1) {
    m_layout = Layout::kStrip;
    if (CMainOrderDlg* dlg = m_orders.MainOrderDlg()) {
      dlg->SetLayoutMode(0);
      dlg->Create(this);
      dlg->setGeometry(0, 0, width(), 90);
      dlg->show();
    }
  } else {
    m_layout = Layout::kPopup;
  }
}

void CTradeFormView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_layout == Layout::kCompact && m_pPanel != nullptr && m_pPanel->HasWindow()) {
    m_pPanel->setGeometry(rect());
    m_pPanel->show();
  } else if (m_layout == Layout::kStrip) {
    CMainOrderDlg* dlg = m_orders.MainOrderDlg();
    // The dialog is resized only while it is still a child of this view.
    if (dlg != nullptr && dlg->HasWindow() && dlg->parentWidget() == this) {
      dlg->setGeometry(0, 0, width(), 90);
      dlg->show();
    }
  }
}

void CTradeFormView::RefreshContractList() {
  if (m_pPanel != nullptr && m_pPanel->HasWindow()) m_pPanel->RefreshContractList();
}

void CTradeFormView::AddAccount(const QString& account) {
  if (m_pPanel != nullptr && m_pPanel->HasWindow()) m_pPanel->AddAccount(account);
}
