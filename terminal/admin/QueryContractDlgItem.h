// Tab 4 of the query window, "查合约": the tradable contracts that the store
// holds, all of them or those of one exchange (exact code). The store fills
// its contract list once per run, after the first client login; a new list
// shows at the next query.
#pragma once

#include "QueryPageBase.h"

namespace CST {
class ContractData;
}

class CQueryContractDlgItem : public CQueryPageBase {
  Q_OBJECT
 public:
  CQueryContractDlgItem(CGlobleData& store, QWidget* parent);

  void Query() override;
  void Reset() override;
  void LayoutControls() override;
  void AddContractRow(const CST::ContractData* contract);

 private:
  QLabel* m_staticTitle = nullptr;
  QLabel* m_staticExchange = nullptr;
};
