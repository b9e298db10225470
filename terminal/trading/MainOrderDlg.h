// The main order entry: account or customer group, contract, side,
// open/close, price and volume, sent to the store as one order or as a group
// order; with the four order figures. One object per run, kept by the
// application's order windows (OrderWindows.h); its window lives in the trade
// view (a strip, layout mode 0) or in the popup order window (layout mode 1).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>
#include <vector>

#include "Config.h"
#include "OrderEntryWidgets.h"
#include "WindowRegistry.h"

namespace CST {
class FundData;
}

class CMainOrderDlg : public orderentry::COrderEntryDlgBase {
  Q_OBJECT
 public:
  enum { IDD = 106 };
  // store and config are the application's and outlive the dialog.
  CMainOrderDlg(CGlobleData& store, CConfig& config);
  ~CMainOrderDlg() override;

  // The host creates the window as its child (OnInitDialog on the first
  // call; later calls move the window to the new host).
  bool Create(QWidget* host);
  // The host gives the window up before it is destroyed, so that the
  // order windows' owner, not the host, deletes the dialog.
  void DetachFrom(QWidget* host);
  // The window that gets WM_HIDE_ORDER_POPUP and WM_KEEP_ORDER_POPUP.
  void SetNotifyWnd(HWND hWnd) { m_hNotifyWnd = hWnd; }

  void SetLayoutMode(int mode) { m_nLayoutMode = mode; }
  int LayoutMode() const { return m_nLayoutMode; }
  void RefreshAccountList();
  void AddAccount(const QString& account);
  void RefreshContractList();
  void SetContract(const QString& contract);
  // A quote click: the contract with its price; the feed's no-price text
  // leaves the price field, emptied when the contract changed.
  void SetContractPrice(const QString& contract, const QString& price);
  // The contract the price field's text belongs to ("" before any).
  QString PriceContract() const { return m_strPriceContract; }
  void SetDirection(int side);
  void FocusAccount();
  void FocusAfterQuoteClick();
  void RefreshFigures() override;
  void QueryGroupFunds(const QString& group);
  void OnBnClickedConfirm();
  void OnBnClickedRefresh();

  // WM_DEAL_TO_ORDER.
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Controls, by the ids of dialog 106.
  CMyComboBox* m_cbAccount = nullptr;    // 1079
  CMyComboBox* m_cbContract = nullptr;   // 1006
  QComboBox* m_cbBuySell = nullptr;      // 1013
  CPriceEdit* m_editPrice = nullptr;     // 1053
  CSpinArrows* m_spinPrice = nullptr;    // 1032
  QLineEdit* m_editVolume = nullptr;     // 1059
  CSpinArrows* m_spinVolume = nullptr;   // 1064
  QComboBox* m_cbOpenClose = nullptr;    // 1026
  QCheckBox* m_chkHedge = nullptr;       // 1065
  QPushButton* m_btnConfirm = nullptr;   // 1080
  QPushButton* m_btnRefresh = nullptr;   // 1037
  QPushButton* m_btnExit = nullptr;      // 1082
  QCheckBox* m_chkKeepWindow = nullptr;  // 1168
  // The four figures under the fields, in this order (1075..1078).
  enum Figure { kAvailFund, kCanOpen, kCanClose, kCanCloseToday, kFigureCount };
  QLabel* m_pFigure[kFigureCount] = {};

  QFont m_font;
  std::vector<std::pair<QWidget*, QLabel*>> m_vecOrderCtrl;  // middle fields 0..3 with their labels
  int m_nLayoutMode = 0;
  QWidget* m_pLastFocus = nullptr;

 protected:
  void OnInitDialog() override;
  void Layout() override;
  bool PreTranslateKey(QWidget* control, QKeyEvent* event) override;
  void OnFocusEvent(QObject* watched, QWidget* control, QFocusEvent* event) override;

 private:
  QLabel* Label(int id) const;
  void MoveFocusInRing(QWidget* from, int step);
  void FocusByPosition(int position);
  void OnFocusArrived(QWidget* control);
  void OnLeaveAccount();
  void OnContractTyped(const QString& text);
  // The contract field names a contract now (Enter, leaving it, a choice
  // from the list): the quote view's depth panel shows it and, as after a
  // quote click, the price and figures are its own.
  void FollowContract();
  QObject* QuoteView() const;
  void SetRestingFigures();
  std::vector<QWidget*> Ring() const;

  HWND m_hNotifyWnd = nullptr;
  QString m_strPriceContract;
};
