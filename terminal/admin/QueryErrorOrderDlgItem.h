// Tab 5 of the query window, "查询错误委托": the day's rejected ("e") and
// refused ("q") orders that the store holds, of one account or of all, with
// the trading platform's reason.
#pragma once

#include "QueryPageBase.h"
#include "QueryRows.h"

namespace CST {
class OrderData;
}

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

 private:
  query::COrderRows m_rows{query::COrderRows::Page::Rejected};
  QLabel* m_staticTitle = nullptr;
  QLabel* m_staticLabel = nullptr;
  QLabel* m_staticError = nullptr;
};
