/*
 * Builds the deal query tab: account, exchange and contract combos, a row of three check boxes,
 * and a grid below them. Query collects the chosen account's deals and keeps those that the
 * exchange and contract filter lets through. It adds each kept deal as a row through m_rows, adds
 * the total rows from m_rows afterwards, and copies each deal into m_listed under its row key.
 * RedrawPrices rebuilds those rows from the copies without collecting again. Reset empties the
 * filter edits and the grid.
 */
#include "QueryDealDlgItem.h"

#include <QCheckBox>
#include <QComboBox>

#include "GbkText.h"
#include "GlobleData.h"
#include "QueryIds.h"

CQueryDealDlgItem::CQueryDealDlgItem(CGlobleData& store, QWidget* parent) : CQueryPageBase(store, parent) {
  setObjectName(QString::number(IDD_QUERY_DEAL));
  BuildGrid("querypaneldeal", IDC_QDEAL_GRID, 0);

  AddStatic(IDC_QDEAL_TITLE, QStringLiteral("查询当日成交"), QRect(30, 5, 200, 20), true);
  AddStatic(0, QStringLiteral("客户号"), QRect(30, 38, 45, 20), false);
  m_comboAccount = AddFilterCombo(IDC_QDEAL_ACCOUNT, QRect(75, 35, 110, 22));
  AddStatic(0, QStringLiteral("交易所"), QRect(200, 38, 45, 20), false);
  m_comboExchange = AddFilterCombo(IDC_QDEAL_EXCHANGE, QRect(245, 35, 80, 22));
  AddStatic(0, QStringLiteral("合约号"), QRect(340, 38, 45, 20), false);
  m_comboContract = AddFilterCombo(IDC_QDEAL_CONTRACT, QRect(385, 35, 100, 22));
  auto check = [this](int id, const QString& text, int x, int w) {
    QCheckBox* box = new QCheckBox(text, this);
    box->setObjectName(QString::number(id));
    box->setGeometry(x, 75, w, 22);
    return box;
  };
  m_checkSamePrice = check(IDC_QDEAL_SAME_PRICE, QStringLiteral("合并同价位成交"), 30, 140);
  m_checkSameOrder = check(IDC_QDEAL_SAME_ORDER, QStringLiteral("合并同委托成交"), 180, 140);
  m_checkAllDeals = check(IDC_QDEAL_ALL, QStringLiteral("所有成交单"), 330, 120);

  InitExchangeAndContract();
  ChainWheel(m_comboAccount, m_comboExchange);
  ChainWheel(m_comboExchange, m_comboContract);
  ChainWheel(m_comboContract, m_checkSamePrice);
  LayoutControls();
}

// 120 leaves the check box row, which ends at y 97, above the grid.
void CQueryDealDlgItem::LayoutControls() { PlaceGrid(120); }

void CQueryDealDlgItem::Query() {
  CGlobleData& store = Store();
  const std::string account = BoxText(m_comboAccount);
  query::DealFilter filter{BoxText(m_comboContract), BoxText(m_comboExchange)};
  store.m_strQueryAccount = account;
  // Grid, row builder and copies are cleared together so that the totals and m_listed cover only
  // this query's rows.
  m_grid.DeleteAllRows();
  m_rows.Clear();
  m_listed.clear();
  for (const CST::DealData& deal : query::CollectDeals(store, account))
    if (query::DealListed(deal, filter)) AddDealRow(&deal);
  AddTotalRows();
  // Once, after the totals (their empty time puts them at the bottom); the
  // sort also shows the answer at once.
  m_grid.SortByColumn(ToGbk(QStringLiteral("成交时间")), 1);
}

void CQueryDealDlgItem::AddDealRow(const CST::DealData* deal) {
  if (deal == nullptr) return;
  CGlobleData& store = Store();
  query::QueryRow row = m_rows.Add(query::DealRecord{*deal, query::ContractDecimals(store, deal->contract()),
                                                     store.GetAccountName(deal->account_no())});
  m_grid.SetRow(row.key, row.cells, 1);
  // A copy of the deal is kept, so later redraws do not depend on the store's list.
  m_listed[row.key] = *deal;
}

void CQueryDealDlgItem::RedrawPrices() {
  CGlobleData& store = Store();
  // The static Row leaves m_rows and its totals untouched. Decimals and account name are read
  // again from the store, so a change there shows in each redrawn row under its old key.
  for (const auto& [key, deal] : m_listed) {
    query::QueryRow row = query::CDealRows::Row(query::DealRecord{deal, query::ContractDecimals(store, deal.contract()),
                                                                  store.GetAccountName(deal.account_no())});
    m_grid.SetRow(row.key, row.cells, 1);
  }
}

void CQueryDealDlgItem::AddTotalRows() {
  for (query::QueryRow& row : m_rows.Totals()) m_grid.SetRow(row.key, row.cells, 1);
}

void CQueryDealDlgItem::Reset() {
  m_comboAccount->clearEditText();
  m_comboExchange->clearEditText();
  m_comboContract->clearEditText();
  m_grid.DeleteAllRows();
  m_listed.clear();
}
