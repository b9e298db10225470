#include "TradeFormView.h"

#include <QResizeEvent>

#include "Config.h"
#include "MainOrderDlg.h"
#include "OrderEntryIds.h"
#include "TaviOrderPanelDlg.h"

CTradeFormView::CTradeFormView(QWidget* parent) : QWidget(parent) {
  setObjectName(QString::number(IDD));
  CConfigManager::instance()->m_pTaviOrderPanelDlg = nullptr;
}

CTradeFormView::~CTradeFormView() {
  CConfig& cfg = *CConfigManager::instance();
  if (m_pPanel != nullptr) {
    // Nobody may reach the panel through the store while it goes.
    if (cfg.m_pTaviOrderPanelDlg == m_pPanel) cfg.m_pTaviOrderPanelDlg = nullptr;
    delete m_pPanel;
    m_pPanel = nullptr;
  }
  if (CMainOrderDlg* dlg = cfg.MainOrderDlg<CMainOrderDlg>()) dlg->DetachFrom(this);
}

void CTradeFormView::OnInitialUpdate() {
  CConfig& cfg = *CConfigManager::instance();
  const ConfigPb::ConfigInterFaceSet& set = cfg.m_InterFaceSet;
  if (set.taviorderstype() != 0) {
    m_layout = Layout::kCompact;
    m_pPanel = new CTaviOrderPanelDlg;
    cfg.m_pTaviOrderPanelDlg = m_pPanel;
    m_pPanel->Create(this);
  } else if (set.orderdlgshowtype() != 1) {
    m_layout = Layout::kStrip;
    if (CMainOrderDlg* dlg = cfg.MainOrderDlg<CMainOrderDlg>()) {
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
    CMainOrderDlg* dlg = CConfigManager::instance()->MainOrderDlg<CMainOrderDlg>();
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
