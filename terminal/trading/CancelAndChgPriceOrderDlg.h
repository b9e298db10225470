// The cancel dialog (127, "撤单"): confirms the cancel of one working order,
// or its change of price (cancel, then the rest again at a new price,
// optionally with a new volume). It only collects and checks the answer;
// RunForOrder, used by the order-return view and the frame's cancel command,
// sends what the trader confirmed.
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
#include <string>

#include "CST.pb.h"

class CGlobleData;

// Control ids of dialog 127.
constexpr int IDC_CANCEL_TITLE = 1322;
constexpr int IDC_CANCEL_ORDERNO_LABEL = 1323;
constexpr int IDC_CANCEL_ORDERNO = 1320;
constexpr int IDC_CANCEL_ACCOUNT_LABEL = 1234;
constexpr int IDC_CANCEL_ACCOUNT = 1321;
constexpr int IDC_CANCEL_DESC = 1279;
constexpr int IDC_CANCEL_CHANGE_PRICE = 1175;
constexpr int IDC_CANCEL_PRICE_LABEL = 1324;
constexpr int IDC_CANCEL_NEW_PRICE = 1030;
constexpr int IDC_CANCEL_NEW_VOLUME_CHECK = 1179;
constexpr int IDC_CANCEL_NEW_VOLUME = 1059;
constexpr int IDC_CANCEL_CONFIRM = 1080;
constexpr int IDC_CANCEL_CANCEL = 1050;

class CCancelAndChgPriceOrderDlg : public QDialog {
  Q_OBJECT
 public:
  enum { IDD = 127 };
  // store outlives the dialog.
  explicit CCancelAndChgPriceOrderDlg(CGlobleData& store, QWidget* parent = nullptr);
  ~CCancelAndChgPriceOrderDlg() override = default;

  // Shows the dialog for the live order that a row's own record names
  // (account, exchange, number, trading day; before the number, front,
  // session and order reference) and sends what the trader confirms for
  // that order: the cancel, or the change of price with algo_no 0. A "待报"
  // row (sent, not answered yet) opens too: its request is filed and goes
  // with the order's first return. Refusals are shown. Nothing happens for
  // an order the store does not hold. The record is copied before the modal
  // run, so rows that move or go meanwhile do not matter.
  static void RunForOrder(CGlobleData& store, QWidget* parent, const CST::OrderData& rowOrder);
  // The order a row's record stands for, as the store holds it now: the
  // send's "待报" record while it is not answered, else the stored order.
  static bool FindRowOrder(CGlobleData& store, const CST::OrderData& rowOrder, CST::OrderData& out);

  void OnChangePriceCheck();
  void OnNewVolumeCheck();
  void OnBnClickedConfirm();

  // Set by the caller before the run: the order acted on (its name: the
  // new volume is read from the live order of that name), the order number,
  // account and description shown; after OK the trimmed texts and the answer.
  CST::OrderData m_order;
  QString m_strOrderNo;
  QString m_strAccount;
  QString m_strOrderDesc;
  int32_t m_bChangePrice = 0;
  double m_dNewPrice = 0;
  int32_t m_nNewVol = 0;

  QLabel* m_stTitle = nullptr;            // 1322
  QLineEdit* m_editOrderNo = nullptr;     // 1320
  QLineEdit* m_editAccount = nullptr;     // 1321
  QLabel* m_stDesc = nullptr;             // 1279
  QCheckBox* m_chkChangePrice = nullptr;  // 1175
  QLineEdit* m_editNewPrice = nullptr;    // 1030: digits and one point
  QCheckBox* m_chkNewVolume = nullptr;    // 1179
  QLineEdit* m_editNewVolume = nullptr;   // 1059: digits
  QPushButton* m_btnConfirm = nullptr;    // 1080
  QPushButton* m_btnCancel = nullptr;     // 1050

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnInitDialog();
  // The order of m_order as the store holds it now: the send's record while
  // it is not answered, else the stored order.
  bool FindDialogOrder(CST::OrderData& order) const;

  CGlobleData& m_store;
  QFont m_fontTitle;
  QFont m_fontText;
  bool m_bInitDone = false;
};
