// Tab 1 of the query window, "查成交": the day's deals that the store holds,
// filtered by account, contract and exchange, newest first (night deals,
// which open the trading day, after the day's), with buy and sell counts and
// volumes.
#pragma once

#include "QueryPageBase.h"
#include "QueryRows.h"

class QCheckBox;
#include <map>
#include <string>

class CQueryDealDlgItem : public CQueryPageBase {
  Q_OBJECT
 public:
  CQueryDealDlgItem(CGlobleData& store, QWidget* parent);

  void Query() override;
  void Reset() override;
  void LayoutControls() override;
  // One deal row on top (not sorted: the query sorts once at the end); a
  // null deal does nothing.
  void AddDealRow(const CST::DealData* deal);
  void AddTotalRows();

  const query::CDealRows& Sums() const { return m_rows; }
  void RedrawPrices() override;

 private:
  query::CDealRows m_rows;
  std::map<std::string, CST::DealData> m_listed;  // each row's deal, to draw it again
  // Shown and clickable; nothing merges deals.
  QCheckBox* m_checkSamePrice = nullptr;
  QCheckBox* m_checkSameOrder = nullptr;
  QCheckBox* m_checkAllDeals = nullptr;
};
