// The frame's query window.
#include "MainFrame.h"

// These four members have empty bodies: calling them creates, opens or updates nothing.
void CMainFrame::CreateQueryWindow() {}

void CMainFrame::OnMenuQuery(int) {}

void CMainFrame::ContractListToQueryWindow() {}

void CMainFrame::FundToQueryWindow(const CST::FundData&) {}

void CMainFrame::PositionToQueryWindow(const CST::PositionData&, bool) {}
