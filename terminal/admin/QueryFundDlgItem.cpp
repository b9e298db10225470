/*
 * Asks the trading library for the funds of the account in the box, or of every logged-in account
 * when the box is empty. Query only sends requests; the fund records arrive later through
 * AddFundRow, which lists them. For the all-accounts query, m_totals follows a fixed order: Begin,
 * one Expect per request sent, EndSending, then Add per answer. Whenever it reports the totals
 * due, TotalsDue draws the totals row, and the first time it also sorts the grid.
 */
#include "QueryFundDlgItem.h"

#include <QComboBox>

#include "GbkText.h"
#include "GlobleData.h"
#include "QueryIds.h"
#include "UiHelpers.h"

CQueryFundDlgItem::CQueryFundDlgItem(CGlobleData& store, QWidget* parent) : CQueryPageBase(store, parent) {
  setObjectName(QString::number(IDD_QUERY_FUND));
  BuildGrid("fundgrid", IDC_QFUND_GRID, 0);
  AddStatic(IDC_QFUND_TITLE, QStringLiteral("查询客户资金"), QRect(30, 5, 200, 20), true);
  AddStatic(0, QStringLiteral("客户号"), QRect(30, 38, 45, 20), false);
  m_comboAccount = AddFilterCombo(IDC_QFUND_ACCOUNT, QRect(75, 35, 110, 22));
  ChainWheel(m_comboAccount, nullptr);
  LayoutControls();
}

void CQueryFundDlgItem::LayoutControls() { PlaceGrid(70); }

void CQueryFundDlgItem::Query() {
  CGlobleData& store = Store();
  m_grid.DeleteAllRows();
  const std::string account = BoxText(m_comboAccount);
  store.m_strQueryAccount = account;
  std::string reason;
  if (!account.empty()) {
    // One account gets no totals row, so any pending total is dropped.
    m_totals.Cancel();
    CST::ReqQryFund req;
    req.set_account_no(account);
    // On failure the GBK reason shows in a message box; on success the row comes later through
    // AddFundRow.
    if (!store.QueryFund(req, reason)) KMessageBox(window(), QStringLiteral("查询资金失败，原因:") + FromGbk(reason));
    return;
  }
  m_totals.Begin();
  // The accounts are copied out first: the queries run without the map's lock.
  for (const std::string& each : query::LoggedInAccounts(store)) {
    CST::ReqQryFund req;
    req.set_account_no(each);
    // Only accounts whose request went out are expected, so a failed one, logged instead, doesn't
    // hold back the totals.
    if (store.QueryFund(req, reason))
      m_totals.Expect(each);
    else
      GuiLog(QStringLiteral("QUERYFUND %1").arg(QStringLiteral("查询资金失败，原因:") + FromGbk(reason)));
  }
  // If EndSending reports the totals due already, they show now, sorted.
  if (m_totals.EndSending()) TotalsDue(true);
}

void CQueryFundDlgItem::AddFundRow(const CST::FundData* fund) {
  if (fund == nullptr) return;
  const std::string account = BoxText(m_comboAccount);
  if (!account.empty() && account != fund->account_no()) return;
  query::QueryRow row = query::FundRow(*fund, Store().GetAccountName(fund->account_no()));
  m_grid.SetRow(row.key, row.cells, 1);
  // Read before Add so that first is true only on the call that makes the totals show for the
  // first time.
  const bool shown = m_totals.Shown();
  if (m_totals.Add(*fund)) TotalsDue(!shown);
}

void CQueryFundDlgItem::TotalsDue(bool first) {
  AddTotalRow();
  // Sorted when the totals first show; later the rows keep their places.
  if (first) m_grid.SortByColumn(ToGbk(QStringLiteral("客户号")), 0);
}

void CQueryFundDlgItem::AddTotalRow() {
  query::QueryRow row = m_totals.TotalRow();
  m_grid.SetRow(row.key, row.cells, 1);
}

void CQueryFundDlgItem::Reset() {
  m_comboAccount->clearEditText();
  m_grid.DeleteAllRows();
  // A pending total would count accounts whose rows are gone.
  m_totals.Cancel();
}
