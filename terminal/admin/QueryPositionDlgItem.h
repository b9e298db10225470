// Tab 2 of the query window, "查持仓": asks the trading library for the
// positions of one account (or of every logged-in account) and lists the
// answers, which reach the page through the main frame for every position
// record the store passes on, also while the window is hidden.
#pragma once

#include "QueryPageBase.h"
#include "QueryRows.h"

namespace CST {
class PositionData;
}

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

 private:
  query::CPositionRows m_rows;
};
