// The order-return view (107): the working orders of every logged-in account
// in the grid "panelorder", added and updated by every order return and by
// the answers of the order queries, removed when the order finishes. A
// double click cancels or re-prices the order, or opens the batch dialog for
// its batch; a right click lets the pane take the whole bottom row.
//
// Every action names the row's own order: each row keeps the record it was
// last built from, and a request carries that record's name (account,
// exchange, number, trading day), never two cells of the row. Once an
// account's start-up after a login has read its orders again, its rows of
// orders the store no longer holds (another trading day's, expired) go.
//
// GUI thread only. The records are the rows' own; every action reads the
// live order from the store afresh.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "CST.pb.h"
#include "CTComGridCtrl.h"

class CConfig;
class CGlobleData;

constexpr int IDC_ORDER_RETURN_GRID = 1081;

class COrderReturnDlg : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 107 };
  // store and config are the application's and outlive the view.
  COrderReturnDlg(CGlobleData& store, CConfig& config, QWidget* parent = nullptr);
  ~COrderReturnDlg() override = default;

  // Loads the layout and creates the grid; once.
  void OnInitialUpdate();

  // Sets or removes the order's row; null does nothing. The view copies what
  // it shows.
  void AddOrderRow(const CST::OrderData* order);
  // The "待报" row of a send (its record, status "待报") comes or goes.
  void ShowSentRow(const CST::OrderData& sent, bool shown);
  // Takes the store's pending query answers and adds each, in order; then,
  // for every account whose start-up refill has ended, updates its rows
  // from the store and drops those of orders the store does not hold.
  void RefreshOrders();
  // The contract list has arrived: every row is built again, so that prices
  // shown before their contract was known take its decimals.
  void RedrawPrices();
  // Grid notifications: display row and column, -1 for none.
  void OnDblClkOrderRow(int row, int column);
  void OnRClickOrderRow(int row, int column);

  // The focused row's own record; false without a focused row.
  bool FocusedOrder(CST::OrderData& order) const;
  // The record of the row at a display index; false without one.
  bool RowOrder(int row, CST::OrderData& order) const;
  // The focused row's batch number; 0 without a row or for a single order.
  int32_t FocusedBatchNo() const;

  CCTComGridCtrl& Grid() { return m_grid; }
  const CCTComGridCtrl& Grid() const { return m_grid; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Rows of an account whose orders the store has read again: updated from
  // the store, or gone when it no longer holds the order.
  void DropStaleRows(const std::string& account);

  CGlobleData& m_store;
  CConfig& m_config;
  CCTComGridCtrl m_grid;
  // Row key -> the record the row was last built from.
  std::unordered_map<std::string, CST::OrderData> m_mapRowOrder;
  bool m_bInitDone = false;
};
