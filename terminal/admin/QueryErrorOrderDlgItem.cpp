/*
 * Lists the day's rejected orders of the account in the box in the page's grid. Query rebuilds
 * everything from the store each time. It clears the grid, the sums in m_rows and the copies in
 * m_listed. It then adds each order that passes RejectedListed through AddOrderRow, and finally
 * the total rows. m_listed keeps each row's order under the row's key, so RedrawPrices can draw
 * every row again with its contract's current decimals and account name.
 */
#include "QueryErrorOrderDlgItem.h"

#include <QComboBox>
#include <QLabel>

#include "GlobleData.h"
#include "QueryIds.h"

CQueryErrorOrderDlgItem::CQueryErrorOrderDlgItem(CGlobleData& store, QWidget* parent) : CQueryPageBase(store, parent) {
  setObjectName(QString::number(IDD_QUERY_ERROR_ORDER));
  BuildGrid("querypanelerrorder", IDC_QERR_GRID, 0);
  m_staticTitle = AddStatic(IDC_QERR_TITLE, QStringLiteral("当日错误委托查询"), QRect(30, 10, 200, 20), true);
  m_staticLabel = AddStatic(IDC_QERR_LABEL, QStringLiteral("客户号"), QRect(30, 40, 40, 20), false);
  m_comboAccount = AddFilterCombo(IDC_QERR_ACCOUNT, QRect(75, 37, 110, 22));
  m_staticError = AddStatic(IDC_QERR_STATIC, QStringLiteral("错误委托"), QRect(5, 67, 200, 20), true);
  // No widget follows the account box, so a wheel turn in it posts WM_QUERY_SET_FOCUS, and the
  // window focuses its query button.
  ChainWheel(m_comboAccount, nullptr);
  LayoutControls();
}

void CQueryErrorOrderDlgItem::LayoutControls() {
  // At width 500 the heading gets 475 pixels. The grid starts at 88 and ends at 88 + (h - 115) = h
  // - 27, leaving 27 pixels below it.
  const int w = width(), h = height();
  m_staticTitle->setGeometry(30, 10, w - 60, 20);
  m_staticLabel->setGeometry(30, 40, 40, 20);
  m_staticError->setGeometry(5, 67, w - 25, 20);
  // A small window leaves the grid no room rather than a negative height.
  PlaceGrid(88, h - 115);
}

void CQueryErrorOrderDlgItem::Query() {
  CGlobleData& store = Store();
  const std::string account = BoxText(m_comboAccount);
  // Remembered so that every page's account box shows this account again when the window is shown
  // or a tab is chosen.
  store.m_strQueryAccount = account;
  // Sums and copies start empty, so the total rows count only this query's orders.
  m_grid.DeleteAllRows();
  m_rows.Clear();
  m_listed.clear();
  // Added oldest first and each row goes on top, so the newest ends first.
  for (const CST::OrderData& order : query::OldestFirst(query::CollectOrders(store, account)))
    if (query::RejectedListed(order)) AddOrderRow(&order);
  AddTotalRows();
  m_grid.Rebuild(0);  // the answer shows at once, not at the grid's next tick
}

void CQueryErrorOrderDlgItem::AddOrderRow(const CST::OrderData* order) {
  if (order == nullptr) return;
  CGlobleData& store = Store();
  query::QueryRow row = m_rows.Add(query::OrderRecord{*order, query::ContractDecimals(store, order->contract()),
                                                      store.GetAccountName(order->account_no())});
  m_grid.SetRow(row.key, row.cells, 1);
  // A second row with the same key replaces the stored copy.
  m_listed[row.key] = *order;
}

void CQueryErrorOrderDlgItem::RedrawPrices() {
  CGlobleData& store = Store();
  for (const auto& [key, order] : m_listed) {
    query::QueryRow row = m_rows.Row(query::OrderRecord{order, query::ContractDecimals(store, order.contract()),
                                                        store.GetAccountName(order.account_no())});
    m_grid.SetRow(row.key, row.cells, 1);
  }
}

void CQueryErrorOrderDlgItem::AddTotalRows() {
  for (query::QueryRow& row : m_rows.Totals()) m_grid.SetRow(row.key, row.cells, 1);
}

void CQueryErrorOrderDlgItem::Reset() {
  m_grid.DeleteAllRows();
  m_listed.clear();
  m_comboAccount->clearEditText();
}
