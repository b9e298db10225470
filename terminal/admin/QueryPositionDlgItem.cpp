/*
 * Builds the position tab: the constructor lays out a title, three filter boxes chained by the
 * mouse wheel, and the grid. Query clears the page and asks the store for one account's positions,
 * or for those of each logged-in account. Each answer arrives one record at a time through
 * AddPositionRow, which filters it and keeps a copy under its row key in m_listed, while m_rows
 * holds the cells for the sums. The last record of an answer writes the totals row, and
 * RedrawPrices rebuilds every kept row from the store.
 */
#include "QueryPositionDlgItem.h"

#include <QComboBox>

#include "GbkText.h"
#include "GlobleData.h"
#include "QueryIds.h"
#include "UiHelpers.h"

CQueryPositionDlgItem::CQueryPositionDlgItem(CGlobleData& store, QWidget* parent) : CQueryPageBase(store, parent) {
  setObjectName(QString::number(IDD_QUERY_POSITION));
  BuildGrid("positionpanel", IDC_QPOS_GRID, 0);

  AddStatic(IDC_QPOS_TITLE, QStringLiteral("查询客户持仓"), QRect(30, 5, 200, 20), true);
  AddStatic(0, QStringLiteral("客户号"), QRect(30, 38, 45, 20), false);
  m_comboAccount = AddFilterCombo(IDC_QPOS_ACCOUNT, QRect(75, 35, 110, 22));
  AddStatic(0, QStringLiteral("交易所"), QRect(200, 38, 45, 20), false);
  m_comboExchange = AddFilterCombo(IDC_QPOS_EXCHANGE, QRect(245, 35, 80, 22));
  AddStatic(0, QStringLiteral("合约号"), QRect(340, 38, 45, 20), false);
  m_comboContract = AddFilterCombo(IDC_QPOS_CONTRACT, QRect(385, 35, 100, 22));

  InitExchangeAndContract();
  // The wheel order is account, exchange, contract; past the contract box the focus goes to the
  // window through WM_QUERY_SET_FOCUS.
  ChainWheel(m_comboAccount, m_comboExchange);
  ChainWheel(m_comboExchange, m_comboContract);
  ChainWheel(m_comboContract, nullptr);
  LayoutControls();
}

void CQueryPositionDlgItem::LayoutControls() { PlaceGrid(100); }

void CQueryPositionDlgItem::Query() {
  CGlobleData& store = Store();
  m_grid.DeleteAllRows();
  m_rows.Clear();
  m_listed.clear();
  m_bTotalShown = false;
  const std::string account = BoxText(m_comboAccount);
  // Stored before the request so that ResetAccountCombo can show it later.
  store.m_strQueryAccount = account;
  std::string reason;
  if (!account.empty()) {
    CST::ReqQryPositon req;
    req.set_account_no(account);
    if (!store.QueryPosition(req, reason))
      KMessageBox(window(), QStringLiteral("查询持仓失败，原因:") + FromGbk(reason));
    // A named account ends here with a message box on failure; the loop below only logs, so one
    // failing account does not stop the others.
    return;
  }
  // The accounts are copied out first: the queries run without the map's lock.
  for (const std::string& each : query::LoggedInAccounts(store)) {
    CST::ReqQryPositon req;
    req.set_account_no(each);
    if (!store.QueryPosition(req, reason))
      GuiLog(QStringLiteral("QUERYPOSITION %1").arg(QStringLiteral("查询持仓失败，原因:") + FromGbk(reason)));
  }
}

void CQueryPositionDlgItem::AddPositionRow(const CST::PositionData* position, bool last) {
  if (position == nullptr) return;
  // The boxes are read per record, so editing them between records of one answer changes which
  // later records are listed.
  const query::PositionFilter filter{BoxText(m_comboAccount), BoxText(m_comboContract), BoxText(m_comboExchange)};
  if (query::PositionListed(*position, filter)) {
    query::QueryRow row = ListRow(*position);
    m_grid.SetRow(row.key, row.cells, 1);
    // The same key replaces both the grid row and the kept copy, so a repeated record keeps one
    // row.
    m_listed[row.key] = *position;
  }
  // Also after a filtered last record: the rows listed so far get their totals.
  if (last && m_rows.HasRows()) {
    AddTotalRow();
    m_grid.SortByColumn(ToGbk(QStringLiteral("客户号")), 0);
  }
}

query::QueryRow CQueryPositionDlgItem::ListRow(const CST::PositionData& position) {
  CGlobleData& store = Store();
  return m_rows.Add(query::PositionRecord{
      position, query::ContractDecimals(store, position.contract()), store.GetAccountName(position.account_no()),
      query::ContractMultiplier(store, position.contract()), query::LastPrice(store, position.contract())});
}

void CQueryPositionDlgItem::AddTotalRow() {
  query::QueryRow row = m_rows.TotalRow();
  m_grid.SetRow(row.key, row.cells, 1);
  m_bTotalShown = true;
}

void CQueryPositionDlgItem::RedrawPrices() {
  for (const auto& [key, position] : m_listed) {
    // ListRow calls m_rows.Add again, and the same key replaces that row's cells, so the sums
    // count it once.
    query::QueryRow row = ListRow(position);
    m_grid.SetRow(row.key, row.cells, 1);
  }
  if (m_bTotalShown) AddTotalRow();
}

void CQueryPositionDlgItem::Reset() {
  m_comboAccount->clearEditText();
  m_comboExchange->clearEditText();
  m_comboContract->clearEditText();
  m_grid.DeleteAllRows();
  // The sums go with the rows: a later answer's totals count only what is listed.
  m_rows.Clear();
  m_listed.clear();
  m_bTotalShown = false;
}
