// The frame's order and deal return views, cancel and batch cancel, and the
// compact position and fund pages.
#include "MainFrame.h"

QWidget* CMainFrame::MakeOrderReturnView(QWidget*) { return nullptr; }

QWidget* CMainFrame::MakeDealReturnView(QWidget*) { return nullptr; }

QWidget* CMainFrame::MakeTaviQueryView(QWidget*) { return nullptr; }

void CMainFrame::OnMenuCancelOrder() {}

void CMainFrame::OnMenuBatchCancel() {}

LRESULT CMainFrame::OnRefreshOrders() { return 0; }

LRESULT CMainFrame::OnOrdersPending() { return 0; }

LRESULT CMainFrame::OnDealsPending() { return 0; }

void CMainFrame::OrderToReturnView(const CST::OrderData&) {}

void CMainFrame::DealToReturnView(const CST::DealData&) {}

void CMainFrame::AccountToTaviQuery(const std::string&) {}

void CMainFrame::FundToTaviQuery(const CST::FundData&) {}

void CMainFrame::PositionToTaviQuery(const CST::PositionData&) {}
