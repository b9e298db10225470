// Tab 3 of the query window, "查客户资金": asks the trading library for the
// funds of one account (or of every logged-in account) and lists the
// answers, which reach the page through the main frame for every fund record
// the store passes on (the store's 10-second refresh included), also while
// the window is hidden. A query of all accounts adds a totals row once every
// account whose query went out has answered; from then on the row is rebuilt
// from the rows listed whenever one of them changes (query::CFundTotals).
#pragma once

#include "QueryPageBase.h"
#include "QueryRows.h"

namespace CST {
class FundData;
}

class CQueryFundDlgItem : public CQueryPageBase {
  Q_OBJECT
 public:
  CQueryFundDlgItem(CGlobleData& store, QWidget* parent);

  void Query() override;
  void Reset() override;
  void LayoutControls() override;
  // A fund record (valid during the call only); one of another account than
  // a typed one, and a null record, are ignored.
  void AddFundRow(const CST::FundData* fund);
  void AddTotalRow();

  const query::CFundTotals& Totals() const { return m_totals; }

 private:
  // first: the totals row shows for the first time since the query.
  void TotalsDue(bool first);

  query::CFundTotals m_totals;
};
