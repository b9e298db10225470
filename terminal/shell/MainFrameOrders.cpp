// The frame's order entry: the main order dialog, the popup order window and
// the compact order panel.
#include "MainFrame.h"

void CMainFrame::CreateOrderEntry() {}

QWidget* CMainFrame::MakeTradeView(QWidget*) { return nullptr; }

void CMainFrame::OnMenuOrder() {}

void CMainFrame::QuotePriceToOrder(const QString&, const QString&, int) {}

std::string CMainFrame::ActiveOrderAccount() const { return std::string(); }

void CMainFrame::AccountToOrderEntry(const std::string&) {}

void CMainFrame::ContractListToOrderEntry() {}

void CMainFrame::FundToOrderEntry(const CST::FundData&) {}
