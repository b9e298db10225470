/*
 * Lists the day's orders of the typed account that pass the exchange, contract and status filters,
 * followed by the total rows. The constructor lays out the three filter boxes, the all-orders
 * check and a five-row status table, then wires the exchange and contract boxes through the base.
 * Query rebuilds the list from the store each time, giving each order a fill average taken from
 * the account's deals. m_listed keeps each row's order and average so RedrawPrices can draw the
 * row again with the contract's current decimals.
 */
#include "QueryOrderDlgItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "GlobleData.h"
#include "QueryIds.h"
#include "UiHelpers.h"

CQueryOrderDlgItem::CQueryOrderDlgItem(CGlobleData& store, QWidget* parent) : CQueryPageBase(store, parent) {
  setObjectName(QString::number(IDD_QUERY_ORDER));
  BuildGrid("querypanelorder", IDC_QORDER_GRID, 1000);

  AddStatic(IDC_QORDER_TITLE, QStringLiteral("查询当日委托单"), QRect(30, 5, 200, 20), true);
  AddStatic(0, QStringLiteral("客户号"), QRect(30, 38, 45, 20), false);
  m_comboAccount = AddFilterCombo(IDC_QORDER_ACCOUNT, QRect(75, 35, 110, 22));
  AddStatic(0, QStringLiteral("交易所"), QRect(200, 38, 45, 20), false);
  m_comboExchange = AddFilterCombo(IDC_QORDER_EXCHANGE, QRect(245, 35, 80, 22));
  AddStatic(0, QStringLiteral("合约号"), QRect(340, 38, 45, 20), false);
  m_comboContract = AddFilterCombo(IDC_QORDER_CONTRACT, QRect(385, 35, 100, 22));
  m_checkAllOrders = new QCheckBox(QStringLiteral("所有委托单"), this);
  m_checkAllOrders->setObjectName(QString::number(IDC_QORDER_ALL));
  m_checkAllOrders->setGeometry(30, 75, 120, 22);

  AddStatic(0, QStringLiteral("委托状态集合"), QRect(510, 8, 90, 20), false);
  m_listStatus = new QTableWidget(5, 1, this);
  m_listStatus->setObjectName(QString::number(IDC_QORDER_STATUS_LIST));
  m_listStatus->setHorizontalHeaderLabels({QStringLiteral("状态")});
  m_listStatus->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_listStatus->horizontalHeader()->setFixedHeight(20);
  m_listStatus->setColumnWidth(0, 85);
  m_listStatus->verticalHeader()->hide();
  m_listStatus->verticalHeader()->setDefaultSectionSize(18);
  m_listStatus->setShowGrid(true);
  m_listStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_listStatus->setSelectionMode(QAbstractItemView::SingleSelection);
  m_listStatus->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Row i feeds filter.status[i] in Query, so this order must match the slots of OrderFilter's
  // status. Every status starts checked.
  const char* const kStatus[] = {"a-已经报入", "b-部成部撤", "c-全部成交", "d-全部撤销", "p-部分成交"};
  for (int i = 0; i < 5; ++i) {
    QTableWidgetItem* item = new QTableWidgetItem(QString::fromUtf8(kStatus[i]));
    // The check mark is the only thing the trader can change; the text can't be edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    m_listStatus->setItem(i, 0, item);
  }
  m_listStatus->setGeometry(600, 5, 110, 112);

  // Needs m_comboExchange and m_comboContract, which are set just above.
  InitExchangeAndContract();
  // A wheel turn in a focused box moves the focus along: account, exchange, contract, then the
  // all-orders check.
  ChainWheel(m_comboAccount, m_comboExchange);
  ChainWheel(m_comboExchange, m_comboContract);
  ChainWheel(m_comboContract, m_checkAllOrders);
  LayoutControls();
}

void CQueryOrderDlgItem::LayoutControls() { PlaceGrid(120); }

void CQueryOrderDlgItem::Query() {
  CGlobleData& store = Store();
  const std::string account = BoxText(m_comboAccount);
  query::OrderFilter filter;
  filter.contract = BoxText(m_comboContract);
  filter.exchange = BoxText(m_comboExchange);
  // Remembered so that the account boxes show it again when the window is shown or a tab is
  // chosen.
  store.m_strQueryAccount = account;
  m_grid.DeleteAllRows();
  m_rows.Clear();
  m_listed.clear();
  GuiLog(QStringLiteral("委托查询开始!"));
  filter.all = m_checkAllOrders->isChecked();
  // Reads the five checks in table order; the table always has its five rows, so item(i, 0)
  // exists.
  for (int i = 0; i < 5; ++i) filter.status[i] = m_listStatus->item(i, 0)->checkState() == Qt::Checked;
  const std::vector<CST::OrderData> orders = query::OldestFirst(query::CollectOrders(store, account));
  GuiLog(QStringLiteral("委托查询1----!"));
  // Built once from the account's deals; Of gives one order's average, or none.
  const query::CFillAverages averages(query::CollectDeals(store, account));
  for (const CST::OrderData& order : orders) {
    // OrderListed applies the filter. Orders go in oldest first and each row goes on top, so the
    // newest ends first.
    if (query::OrderListed(order, filter)) AddOrderRow(&order, averages.Of(order));
  }
  GuiLog(QStringLiteral("委托查询2----!"));
  AddTotalRows();
  GuiLog(QStringLiteral("委托查询3----!"));
  m_grid.Rebuild(0);  // the answer shows at once, not at the grid's next tick
}

void CQueryOrderDlgItem::AddOrderRow(const CST::OrderData* order, std::optional<double> fillAverage) {
  if (order == nullptr) return;
  CGlobleData& store = Store();
  query::QueryRow row = m_rows.Add(query::OrderRecord{*order, query::ContractDecimals(store, order->contract()),
                                                      store.GetAccountName(order->account_no()), fillAverage});
  m_grid.SetRow(row.key, row.cells, 1);
  // The fill average is stored too, so a redraw shows the same price as the first draw.
  m_listed[row.key] = {*order, fillAverage};
}

void CQueryOrderDlgItem::RedrawPrices() {
  CGlobleData& store = Store();
  for (const auto& [key, listed] : m_listed) {
    const CST::OrderData& order = listed.first;
    // Row builds the cells anew; it is not Add, the call that listing goes through.
    query::QueryRow row = m_rows.Row(query::OrderRecord{order, query::ContractDecimals(store, order.contract()),
                                                        store.GetAccountName(order.account_no()), listed.second});
    m_grid.SetRow(row.key, row.cells, 1);
  }
}

void CQueryOrderDlgItem::AddTotalRows() {
  for (query::QueryRow& row : m_rows.Totals()) m_grid.SetRow(row.key, row.cells, 1);
}

void CQueryOrderDlgItem::Reset() {
  m_comboAccount->clearEditText();
  m_comboExchange->clearEditText();
  m_comboContract->clearEditText();
  // The all-orders check and the status table keep their states.
  m_grid.DeleteAllRows();
  m_listed.clear();
}
