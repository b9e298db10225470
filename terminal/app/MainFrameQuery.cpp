// The frame's query window.
#include "GlobleData.h"
#include "MainFrame.h"
#include "QueryFundDlgItem.h"
#include "QueryInfoDlg.h"
#include "QueryPositionDlgItem.h"

// Hidden until a query command shows it; a Qt child of the frame, so it goes
// with the frame.
void CMainFrame::CreateQueryWindow() { m_pQueryInfoDlg = new CQueryInfoDlg(m_store, this); }

void CMainFrame::OnMenuQuery(int page) {
  if (m_pQueryInfoDlg != nullptr) m_pQueryInfoDlg->ShowPage(page);
}

void CMainFrame::ContractListToQueryWindow() {
  if (m_pQueryInfoDlg != nullptr) m_pQueryInfoDlg->RefreshComboLists();
}

void CMainFrame::FundToQueryWindow(const CST::FundData& fund) {
  if (m_pQueryInfoDlg != nullptr) m_pQueryInfoDlg->FundPage()->AddFundRow(&fund);
}

void CMainFrame::PositionToQueryWindow(const CST::PositionData& position, bool last) {
  if (m_pQueryInfoDlg != nullptr) m_pQueryInfoDlg->PositionPage()->AddPositionRow(&position, last);
}
