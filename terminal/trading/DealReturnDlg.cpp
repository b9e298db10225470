/*
 * Shows trade fills in a grid that is built once by OnInitialUpdate, and mirrors every row in
 * m_mapRowDeal under its DealRowKey so that rows can be rebuilt or removed later. Fills arrive one
 * at a time through AddDealRow, or in a batch through RefreshDeals, which drains the store's queue
 * and then calls DropOtherDays. RedrawPrices rebuilds each row from its stored copy with the
 * contract's current decimals. A double click sends the row's contract cell to the main order
 * dialog, and a right click asks the main window to toggle the deals pane.
 */
#include "DealReturnDlg.h"

#include <QResizeEvent>
#include <vector>

#include "CTComReportControl.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "MainOrderDlg.h"
#include "OrderWindows.h"
#include "ReturnRows.h"
#include "TradingMessages.h"
#include "WinApi.h"
#include "WinMessages.h"

namespace {
constexpr size_t kColContract = 3;
}  // namespace

CDealReturnDlg::CDealReturnDlg(CGlobleData& store, COrderWindows& orders, QWidget* parent)
    : QWidget(parent), m_store(store), m_orders(orders) {
  setObjectName(QStringLiteral("CDealReturnDlg"));
}

void CDealReturnDlg::OnInitialUpdate() {
  // A second call returns at once, so the grid is created and its signals are connected only once.
  if (m_bInitDone) return;
  m_bInitDone = true;
  QWidget* placeholder = new QWidget(this);
  placeholder->setObjectName(QString::number(IDC_DEAL_RETURN_GRID));
  const std::string name = "paneldeal";
  // The saved layout of "paneldeal" is loaded first and its defaults after, both before Create
  // builds the grid from them.
  m_grid.LoadConfigList(kGridLayoutFile, name, 1);
  m_grid.LoadConfigListDef(kGridLayoutDefaultsFile, name, 1);
  m_grid.Create(IDC_DEAL_RETURN_GRID, this, 1, 1, 0, 0, 0, kGridLineColor);
  // The latest on top from the first row on, in the trading day's order.
  m_grid.SortByColumn(ToGbk(QStringLiteral("成交时间")), 1);
  // Without a report control the grid is not sized and no clicks are connected.
  if (CCTComReportControl* report = m_grid.GetReportCtrl()) {
    report->setGeometry(rect());
    connect(report, &CCTComReportControl::GridDblClick, this, &CDealReturnDlg::OnDblClkDealRow);
    connect(report, &CCTComReportControl::GridRClick, this, &CDealReturnDlg::OnRClickDealRow);
  }
}

void CDealReturnDlg::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Resizes that come before OnInitialUpdate are ignored; the grid takes rect() when it is
  // created.
  if (!m_grid.IsCreated()) return;
  if (CCTComReportControl* report = m_grid.GetReportCtrl()) report->setGeometry(rect());
}

void CDealReturnDlg::AddDealRow(const CST::DealData* deal) {
  // A null deal, or one whose status is hidden, leaves both the grid and the map unchanged.
  if (deal == nullptr || returnrows::HidesDeal(deal->status())) return;
  std::vector<Grid_Cell_tag> cells =
      returnrows::DealCells(*deal, returnrows::ContractDecimals(m_store, deal->contract()));
  const std::string key = returnrows::DealRowKey(*deal);
  m_grid.SetRow(key, cells, 1);
  // The map keeps a copy per key, so a repeated report of the same fill overwrites the earlier
  // copy under the same key.
  m_mapRowDeal[key] = *deal;
}

void CDealReturnDlg::RefreshDeals() {
  std::vector<CST::DealData> deals;
  m_store.TakeDealQueue(deals);
  // Each queued deal goes through the same path as a live one, so the hidden-status filter and the
  // keying apply equally.
  for (const CST::DealData& deal : deals) AddDealRow(&deal);
  DropOtherDays();
}

void CDealReturnDlg::RedrawPrices() {
  for (const auto& [key, deal] : m_mapRowDeal) {
    std::vector<Grid_Cell_tag> cells =
        returnrows::DealCells(deal, returnrows::ContractDecimals(m_store, deal.contract()));
    m_grid.SetRow(key, cells, 1);
  }
}

void CDealReturnDlg::DropOtherDays() {
  // Caches each account's day so that TradingDayOf is asked once per account per pass, not once
  // per row.
  std::map<std::string, std::string> dayOf;  // account -> its trading day now
  for (auto it = m_mapRowDeal.begin(); it != m_mapRowDeal.end();) {
    const std::string& account = it->second.account_no();
    auto day = dayOf.find(account);
    if (day == dayOf.end()) day = dayOf.emplace(account, m_store.TradingDayOf(account)).first;
    // An account without a day now (logged out) keeps its rows.
    if (!day->second.empty() && it->second.trading_day() != day->second) {
      m_grid.DeleteRow(it->first);
      // erase returns the next element, so this branch must not advance the iterator as well.
      it = m_mapRowDeal.erase(it);
    } else {
      ++it;
    }
  }
}

void CDealReturnDlg::OnDblClkDealRow(int row, int column) {
  // Negative indices, such as a click outside any cell, are ignored.
  if (row < 0 || column < 0) return;
  std::vector<Grid_Cell_tag> cells;
  m_grid.GetRow(static_cast<unsigned>(row), cells);
  // The row needs at least kColContract+1 (4) cells to have a contract cell; shorter rows are
  // ignored.
  if (cells.size() <= kColContract) return;
  // Only the order dialog takes it; the compact layout has none.
  CMainOrderDlg* dlg = m_orders.MainOrderDlg();
  if (dlg == nullptr || !dlg->HasWindow()) return;
  // The grid holds GBK bytes; the contract is converted to a QString before it is sent.
  QString contract = FromGbk(cells[kColContract].strText);
  SendWindowMessage<WM_DEAL_TO_ORDER>(dlg->GetSafeHwnd(), contract);
}

void CDealReturnDlg::OnRClickDealRow(int, int) {
  // The row and column are not used: any right click toggles the deals pane.
  SendWindowMessage<WM_TOGGLE_RETURN_PANE>(GetMainWnd(), RETURN_PANE_DEALS);
}
