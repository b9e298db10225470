#include "QueryContractDlgItem.h"

#include <QComboBox>
#include <QLabel>
#include <algorithm>

#include "GlobleData.h"
#include "QueryIds.h"
#include "QueryRows.h"

CQueryContractDlgItem::CQueryContractDlgItem(CGlobleData& store, QWidget* parent) : CQueryPageBase(store, parent) {
  setObjectName(QString::number(IDD_QUERY_CONTRACT));
  BuildGrid("contractgrid", IDC_QCONTRACT_GRID, 0);
  m_staticTitle = AddStatic(IDC_QCONTRACT_TITLE, QStringLiteral("查询可交易合约"), QRect(30, 5, 150, 20), true);
  m_staticExchange = AddStatic(IDC_QCONTRACT_LABEL, QStringLiteral("交易所"), QRect(30, 35, 40, 20), false);
  m_comboExchange = AddFilterCombo(IDC_QCONTRACT_EXCHANGE, QRect(75, 27, 60, 20));
  // In this order, without an empty item (the edit can still be emptied).
  m_comboExchange->addItems(
      {QStringLiteral("SHFE"), QStringLiteral("CZCE"), QStringLiteral("DCE"), QStringLiteral("CFFEX")});
  m_comboExchange->setCurrentIndex(-1);
  m_comboExchange->clearEditText();
  ChainWheel(m_comboExchange, nullptr);
  LayoutControls();
}

void CQueryContractDlgItem::LayoutControls() {
  m_staticTitle->setGeometry(30, 5, 150, 20);
  m_staticExchange->setGeometry(30, 35, 40, 20);
  // 60 x 20 cuts "CFFEX" in the bold 15 px font: the box takes the room its
  // longest code needs with the arrow, never less, and stays above the grid.
  const QSize hint = m_comboExchange->sizeHint();
  m_comboExchange->setGeometry(75, 27, std::max(60, hint.width()), std::min(32, std::max(20, hint.height())));
  PlaceGrid(60);
}

void CQueryContractDlgItem::Query() {
  const std::string exchange = BoxText(m_comboExchange);
  m_grid.DeleteAllRows();
  for (const CST::ContractData& contract : query::CollectContracts(Store(), exchange)) AddContractRow(&contract);
  m_grid.Rebuild(0);  // the answer shows at once, not at the grid's next tick
}

void CQueryContractDlgItem::AddContractRow(const CST::ContractData* contract) {
  if (contract == nullptr) return;
  query::QueryRow row = query::ContractRow(*contract);
  m_grid.SetRow(row.key, row.cells, 1);
}

void CQueryContractDlgItem::Reset() {
  m_comboExchange->clearEditText();
  m_grid.DeleteAllRows();
}
