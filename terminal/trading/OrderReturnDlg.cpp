/*
 * Keeps the grid and m_mapRowOrder in step: every row that is set, rebuilt or deleted changes
 * both, under the key returnrows::OrderRowKey gives the order. Row actions find their record
 * through the key in the row's first cell, so a display index always resolves to the record the
 * row was last built from. RefreshOrders drains the store's queues; DropStaleRows then reconciles
 * an account's rows against the store's live orders.
 */
#include "OrderReturnDlg.h"

#include <QResizeEvent>
#include <cstdlib>
#include <utility>
#include <vector>

#include "BatchCancelOrderDlg.h"
#include "CTComReportControl.h"
#include "CancelAndChgPriceOrderDlg.h"
#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "OrderCancelLogic.h"
#include "ReturnRows.h"
#include "UiHelpers.h"
#include "WinApi.h"
#include "WinMessages.h"

namespace {

// Data columns of the order row.
constexpr size_t kColBatch = 2;
// An int, not size_t, because it is compared with the layout item's nDataCol, which is -1 when no
// item matches.
constexpr int kColStatus = 3;
constexpr size_t kColAccount = 4;

// Returns 0 for anything that is not a number from 1 to INT32_MAX, e.g. "-" gives 0 and "17" gives
// 17, so 0 also stands for a single order.
int32_t BatchNoOf(const std::string& text) {
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return n >= 1 && n <= INT32_MAX ? static_cast<int32_t>(n) : 0;
}

}  // namespace

COrderReturnDlg::COrderReturnDlg(CGlobleData& store, CConfig& config, QWidget* parent)
    : QWidget(parent), m_store(store), m_config(config) {
  setObjectName(QStringLiteral("COrderReturnDlg"));
}

void COrderReturnDlg::OnInitialUpdate() {
  // Later calls return here, so the grid is created and its signals connected only once.
  if (m_bInitDone) return;
  m_bInitDone = true;
  QWidget* placeholder = new QWidget(this);
  placeholder->setObjectName(QString::number(IDC_ORDER_RETURN_GRID));
  const std::string name = "panelorder";
  m_grid.LoadConfigList(kGridLayoutFile, name, 1);
  m_grid.LoadConfigListDef(kGridLayoutDefaultsFile, name, 1);
  m_grid.Create(IDC_ORDER_RETURN_GRID, this, 1, 1, 0, 0, 0, kGridLineColor);
  // The latest on top from the first row on, in the trading day's order.
  m_grid.SortByColumn(ToGbk(QStringLiteral("委托时间")), 1);
  // Without a report control the view keeps no double or right click handling.
  if (CCTComReportControl* report = m_grid.GetReportCtrl()) {
    report->setGeometry(rect());
    connect(report, &CCTComReportControl::GridDblClick, this, &COrderReturnDlg::OnDblClkOrderRow);
    connect(report, &CCTComReportControl::GridRClick, this, &COrderReturnDlg::OnRClickOrderRow);
  }
}

void COrderReturnDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A resize before the grid is created has nothing to fit.
  if (!m_grid.IsCreated()) return;
  if (CCTComReportControl* report = m_grid.GetReportCtrl()) report->setGeometry(rect());
}

void COrderReturnDlg::AddOrderRow(const CST::OrderData* order) {
  if (order == nullptr) return;
  const std::string key = returnrows::OrderRowKey(*order);
  // A finishing status drops both the row and its record, so the map never keeps an order the grid
  // no longer shows.
  if (returnrows::RemovesOrderRow(order->status())) {
    m_grid.DeleteRow(key);
    m_mapRowOrder.erase(key);
    return;
  }
  // Cells take the contract's decimals as the store knows them now; RedrawPrices rebuilds them
  // once the contract list arrives.
  std::vector<Grid_Cell_tag> cells =
      returnrows::OrderCells(*order, returnrows::ContractDecimals(m_store, order->contract()));
  m_grid.SetRow(key, cells, 1);
  m_mapRowOrder[key] = *order;
}

void COrderReturnDlg::ShowSentRow(const CST::OrderData& sent, bool shown) {
  if (shown) {
    AddOrderRow(&sent);
    return;
  }
  const std::string key = returnrows::OrderRowKey(sent);
  m_grid.DeleteRow(key);
  m_mapRowOrder.erase(key);
}

void COrderReturnDlg::RefreshOrders() {
  std::vector<CST::OrderData> orders;
  // Answers are added in queue order, so a later answer for the same key overwrites an earlier
  // one.
  m_store.TakeOrderQueue(orders);
  for (const CST::OrderData& order : orders) AddOrderRow(&order);
  std::vector<std::string> refilled;
  m_store.TakeRefilledAccounts(refilled);
  for (const std::string& account : refilled) DropStaleRows(account);
}

void COrderReturnDlg::RedrawPrices() {
  for (const auto& [key, order] : m_mapRowOrder) {
    std::vector<Grid_Cell_tag> cells =
        returnrows::OrderCells(order, returnrows::ContractDecimals(m_store, order.contract()));
    m_grid.SetRow(key, cells, 1);
  }
}

void COrderReturnDlg::DropStaleRows(const std::string& account) {
  // Matching rows are copied first because the loop below erases and inserts map entries, which
  // would break an iteration over the map itself.
  std::vector<std::pair<std::string, CST::OrderData>> rows;
  for (const auto& entry : m_mapRowOrder)
    if (entry.second.account_no() == account) rows.push_back(entry);
  for (const auto& row : rows) {
    CST::OrderData live;
    if (CCancelAndChgPriceOrderDlg::FindRowOrder(m_store, row.second, live)) {
      // A "待报" row whose send has been answered gives way to the order's own.
      if (returnrows::OrderRowKey(live) != row.first) {
        m_grid.DeleteRow(row.first);
        m_mapRowOrder.erase(row.first);
      }
      AddOrderRow(&live);
    } else {
      m_grid.DeleteRow(row.first);
      m_mapRowOrder.erase(row.first);
    }
  }
}

bool COrderReturnDlg::RowOrder(int row, CST::OrderData& order) const {
  if (row < 0) return false;
  std::vector<Grid_Cell_tag> cells;
  m_grid.GetRow(static_cast<unsigned>(row), cells);
  if (cells.empty()) return false;
  const auto it = m_mapRowOrder.find(cells[0].strText);
  if (it == m_mapRowOrder.end()) return false;
  order = it->second;
  return true;
}

void COrderReturnDlg::OnDblClkOrderRow(int row, int column) {
  if (row < 0 || column < 0) return;
  std::vector<Grid_Cell_tag> cells;
  m_grid.GetRow(static_cast<unsigned>(row), cells);
  // The row must have at least five cells, since the batch and account columns are read.
  if (cells.size() <= kColAccount) return;
  // Copies: the modal runs below handle returns, which move and remove rows.
  CST::OrderData order;
  if (!RowOrder(row, order)) return;
  const std::string batch = cells[kColBatch].strText;

  const int item = m_grid.FindColumnByIndex(column);
  const std::vector<Grid_Item_tag>& items = m_grid.GetLayout().vecItems;
  // A display column with no layout item gives -1, which falls to the batch test.
  const int dataColumn = item >= 0 && item < static_cast<int>(items.size()) ? items[item].nDataCol : -1;
  // Any column other than status on a batched row opens that batch: batch "17" clicked on the
  // price column opens batch 17, while the status column falls through to cancel or re-price.
  if (dataColumn != kColStatus && batch != "-") {
    CBatchCancelOrderDlg::RunForBatch(m_store, this, BatchNoOf(batch));
    return;
  }
  if (m_config.m_OrderParametorSet.dbclickcancel() == 1) {
    CST::OrderData live;
    // Without a live order in the store, the cancel is not sent.
    if (!CCancelAndChgPriceOrderDlg::FindRowOrder(m_store, order, live)) return;
    ordercancel::CancelRequest request;
    request.order = live;
    ordercancel::CStoreOrderActions actions(m_store);
    const std::string refusal = ordercancel::SendCancelRequest(actions, request);
    if (!refusal.empty()) KMessageBox(this, FromGbk(refusal));
    return;
  }
  CCancelAndChgPriceOrderDlg::RunForOrder(m_store, this, order);
}

void COrderReturnDlg::OnRClickOrderRow(int, int) {
  // The row and column are ignored; any right click toggles the order pane.
  SendWindowMessage<WM_TOGGLE_RETURN_PANE>(GetMainWnd(), RETURN_PANE_ORDERS);
}

bool COrderReturnDlg::FocusedOrder(CST::OrderData& order) const { return RowOrder(m_grid.GetFocusedRowIndex(), order); }

int32_t COrderReturnDlg::FocusedBatchNo() const {
  const int focused = m_grid.GetFocusedRowIndex();
  if (focused < 0) return 0;
  std::vector<Grid_Cell_tag> cells;
  m_grid.GetRow(static_cast<unsigned>(focused), cells);
  // A row with fewer than three cells has no batch cell and gives 0.
  return cells.size() > kColBatch ? BatchNoOf(cells[kColBatch].strText) : 0;
}
