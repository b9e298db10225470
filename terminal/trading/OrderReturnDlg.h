// The order-return view (107): the working orders of every logged-in account
// in the grid "panelorder", added and updated by every order return and by
// the answers of the order queries, removed when the order finishes. A
// double click cancels or re-prices the order, or opens the batch dialog for
// its batch; a right click lets the pane take the whole bottom row.
//
// GUI thread only. The view keeps no orders of its own: the rows are what it
// shows, and every action reads the store afresh.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "CTComGridCtrl.h"

namespace CST {
class OrderData;
}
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
  // Takes the store's pending query answers and adds each, in order.
  void RefreshOrders();
  // Grid notifications: display row and column, -1 for none.
  void OnDblClkOrderRow(int row, int column);
  void OnRClickOrderRow(int row, int column);

  // The focused row's account and order number (data columns 4 and 1);
  // false without a focused row of at least those columns.
  bool FocusedOrder(std::string& account, std::string& sysOrder) const;
  // The focused row's batch number; 0 without a row or for a single order.
  int32_t FocusedBatchNo() const;

  CCTComGridCtrl& Grid() { return m_grid; }
  const CCTComGridCtrl& Grid() const { return m_grid; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CGlobleData& m_store;
  CConfig& m_config;
  CCTComGridCtrl m_grid;
  bool m_bInitDone = false;
};
