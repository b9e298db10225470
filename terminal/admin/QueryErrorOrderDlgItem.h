// Tab 5 of the query window, "查询错误委托": the day's rejected ("e") and
// refused ("q") orders that the store holds, of one account or of all, with
// the trading platform's reason.
#pragma once

#include <map>
#include <string>

#include "QueryPageBase.h"
#include "QueryRows.h"

class CQueryErrorOrderDlgItem : public CQueryPageBase {
  Q_OBJECT
 public:
  CQueryErrorOrderDlgItem(CGlobleData& store, QWidget* parent);

  void Query() override;
  void Reset() override;
  void LayoutControls() override;
  void AddOrderRow(const CST::OrderData* order);
  void AddTotalRows();

  const query::COrderRows& Sums() const { return m_rows; }
  void RedrawPrices() override;

 private:
  query::COrderRows m_rows{query::COrderRows::Page::Rejected};
  std::map<std::string, CST::OrderData> m_listed;  // each row's order, to draw it again
  QLabel* m_staticTitle = nullptr;
  QLabel* m_staticLabel = nullptr;
  QLabel* m_staticError = nullptr;
};
