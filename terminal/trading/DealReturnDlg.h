// The deal-return view (108): the fills of every logged-in account in the
// grid "paneldeal", from the live trade returns and the answers of the deal
// queries, one row per fill however often it is reported. A double click
// hands the fill's contract to the order dialog for a closing order; a right
// click lets the pane take the whole bottom row.
//
// GUI thread only. Rows accumulate for the trading day: an account's rows of
// an earlier day leave once its new day's start-up has answered.
#pragma once

#include <QWidget>
#include <map>
#include <string>
#include <utility>

#include "CTComGridCtrl.h"

namespace CST {
class DealData;
}
class CGlobleData;
class COrderWindows;

constexpr int IDC_DEAL_RETURN_GRID = 1084;

class CDealReturnDlg : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 108 };
  // store and orders are the application's and outlive the view.
  CDealReturnDlg(CGlobleData& store, COrderWindows& orders, QWidget* parent = nullptr);
  ~CDealReturnDlg() override = default;

  void OnInitialUpdate();

  // Sets the deal's row unless its status is one that is not shown; null
  // does nothing.
  void AddDealRow(const CST::DealData* deal);
  // Takes the store's pending query answers and adds each, in order; then
  // drops the rows of a day other than their account's trading day.
  void RefreshDeals();
  // The contract list has arrived: every row is built again, so that prices
  // shown before their contract was known take its decimals.
  void RedrawPrices();
  void OnDblClkDealRow(int row, int column);
  void OnRClickDealRow(int row, int column);

  CCTComGridCtrl& Grid() { return m_grid; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CGlobleData& m_store;
  COrderWindows& m_orders;
  void DropOtherDays();

  CCTComGridCtrl m_grid;
  // Row key -> the deal the row was last built from.
  std::map<std::string, CST::DealData> m_mapRowDeal;
  bool m_bInitDone = false;
};
