// The batch cancel dialog (124, "批量撤单"): lists the working orders of one
// batch (a customer-group order's orders), also those sent and not answered
// yet ("待报", whose request goes with their first return), and cancels them all, or re-prices
// them all under a fresh batch number. The list is the snapshot taken when
// the dialog opens; nothing is sent before confirm. The walk itself lives in
// CBatchCancelOrders (OrderCancelLogic.h).
//
// GUI thread only. Modal: the caller's stack owns it for one exec().
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <vector>

#include "CTComGridCtrl.h"
#include "OrderCancelLogic.h"

constexpr int IDC_BATCH_GRID = 1115;
constexpr int IDC_BATCH_CHANGE_PRICE = 1173;
constexpr int IDC_BATCH_NEW_PRICE = 1311;
constexpr int IDC_BATCH_HINT = 1279;
constexpr int IDC_BATCH_CONFIRM = 1345;
constexpr int IDC_BATCH_EXIT = 1069;

class CBatchCancelOrderDlg : public QDialog {
  Q_OBJECT
  // First: m_vecOrder refers to its list.
  ordercancel::CBatchCancelOrders m_orders;

 public:
  enum { IDD = 124 };
  // store (the rows' price decimals) and actions outlive the dialog.
  CBatchCancelOrderDlg(CGlobleData& store, ordercancel::IOrderActions& actions, QWidget* parent = nullptr);
  ~CBatchCancelOrderDlg() override = default;

  // Runs the dialog for a batch number (below 1: an empty list).
  static int RunForBatch(CGlobleData& store, QWidget* parent, int32_t batch);

  // One grid row; nothing for null or an order neither working nor "待报".
  void AddOrderRow(const CST::OrderData* order);
  void OnChangePriceCheck();
  void OnBnClickedConfirm();

  CCTComGridCtrl& Grid() { return m_grid; }

  int32_t m_nBatchNo = 0;                         // set by the caller before the run
  const std::vector<CST::OrderData>& m_vecOrder;  // the listed orders

  QCheckBox* m_chkChangePrice = nullptr;  // 1173
  QLineEdit* m_editPrice = nullptr;       // 1311
  QLabel* m_stHint = nullptr;             // 1279
  QPushButton* m_btnConfirm = nullptr;    // 1345
  QPushButton* m_btnExit = nullptr;       // 1069

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnInitDialog();
  // The dialog's key table; true when the key is swallowed.
  bool PreTranslateKey(int key);

  CGlobleData& m_store;
  CCTComGridCtrl m_grid;
  QFont m_fontPrice;
  bool m_bInitDone = false;
};
