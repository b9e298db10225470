// Tab 2 of the query window, "查持仓": asks the trading library for the
// positions of one account (or of every logged-in account) and lists the
// answers, which reach the page through the main frame for every position
// record the store passes on, also while the window is hidden.
#pragma once

#include <map>
#include <string>

#include "QueryPageBase.h"
#include "QueryRows.h"

class CQueryPositionDlgItem : public CQueryPageBase {
  Q_OBJECT
 public:
  CQueryPositionDlgItem(CGlobleData& store, QWidget* parent);

  void Query() override;
  void Reset() override;
  void LayoutControls() override;
  // A position record (valid during the call only), filtered by the boxes'
  // texts as they are now. last: the last record of an answer, after which
  // the totals row is rebuilt and the rows sorted by account, as long as
  // the page has rows since the query.
  void AddPositionRow(const CST::PositionData* position, bool last);
  void AddTotalRow();

  const query::CPositionRows& Sums() const { return m_rows; }
  // Also the multiplier: the averages and the floating profit, and the
  // totals row when it is up.
  void RedrawPrices() override;

 private:
  // The row of a listed position, the store read now.
  query::QueryRow ListRow(const CST::PositionData& position);

  query::CPositionRows m_rows;
  std::map<std::string, CST::PositionData> m_listed;  // each row's position, to draw it again
  bool m_bTotalShown = false;
};
