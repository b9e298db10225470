// Tab 0 of the query window, "查委托": the day's orders that the store holds,
// filtered by account, contract, exchange and a set of status letters (or
// all of them), with the buy and sell volume totals. Orders that arrive
// after a query show at the next query.
#pragma once

#include "QueryPageBase.h"
#include "QueryRows.h"

class QCheckBox;
class QTableWidget;
#include <map>
#include <optional>
#include <string>
#include <utility>

class CQueryOrderDlgItem : public CQueryPageBase {
  Q_OBJECT
 public:
  CQueryOrderDlgItem(CGlobleData& store, QWidget* parent);

  void Query() override;
  void Reset() override;
  void LayoutControls() override;
  // One order row on top; a null order does nothing. fillAverage: the
  // average of its fills when the order lacks it (CFillAverages).
  void AddOrderRow(const CST::OrderData* order, std::optional<double> fillAverage = std::nullopt);
  // The three total rows of the orders listed since the query.
  void AddTotalRows();

  QCheckBox* AllOrdersCheck() const { return m_checkAllOrders; }
  QTableWidget* StatusList() const { return m_listStatus; }
  const query::COrderRows& Sums() const { return m_rows; }
  void RedrawPrices() override;

 private:
  query::COrderRows m_rows{query::COrderRows::Page::Orders};
  // Each listed row's order and fill average, to draw it again.
  std::map<std::string, std::pair<CST::OrderData, std::optional<double>>> m_listed;
  QCheckBox* m_checkAllOrders = nullptr;
  QTableWidget* m_listStatus = nullptr;
};
