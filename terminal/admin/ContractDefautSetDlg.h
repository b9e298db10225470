// Default order quantities per contract and per product (dialog 119
// "合约默认值设置"): CConfig::m_mapContractHands and m_mapProductHands, kept in
// memory only. The lists change by the buttons; "保存" hands them to the
// store, "退出" and Esc keep the store as it was. Enter is swallowed.
#pragma once

#include <QDialog>
#include <string>

#include "SettingsLogic.h"

class CConfig;
class CGlobleData;
class QComboBox;
class QLineEdit;
class QTableWidget;

class CContractDefautSetDlg : public QDialog {
  Q_OBJECT
 public:
  // config: the default hands edited; store: the contracts and products
  // offered. Both outlive the dialog.
  CContractDefautSetDlg(CConfig& config, CGlobleData& store, QWidget* parent = nullptr);

  // Both tables into their lists.
  void FillLists();
  // The row editors: mode 0 add, 1 modify, 2 delete.
  void EditContractRow(const std::string& code, int hands, int mode);
  void EditProductRow(const std::string& code, int hands, int mode);
  // "保存": both lists into the tables, then close with OK.
  void StoreLists();

  QTableWidget* ContractList() const { return m_listContracts; }
  QTableWidget* ProductList() const { return m_listProducts; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CConfig& m_config;
  void OnButton(bool contract, CDefaultHandsList::Mode mode);
  void Report(bool contract, CDefaultHandsList::Result result);
  void ShowRows(bool contract);

  CDefaultHandsList m_contracts;
  CDefaultHandsList m_products;
  QTableWidget* m_listContracts = nullptr;
  QTableWidget* m_listProducts = nullptr;
  QComboBox* m_comboContract = nullptr;
  QComboBox* m_comboProduct = nullptr;
  QLineEdit* m_editContractHands = nullptr;
  QLineEdit* m_editProductHands = nullptr;
};
