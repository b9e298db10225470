// The query window ("查询"): a modeless, resizable window with six pages in a
// tab control (orders, deals, positions, funds, contracts, rejected orders)
// and the buttons "查询", "复位" and "退出". The main frame creates it hidden
// with itself as parent and keeps it for its whole life; the query menu
// shows it on a page; "退出", the close box and Escape only hide it, so the
// pages keep their rows, and fund and position records keep reaching their
// pages while it is hidden. Enter does nothing anywhere in it.
//
// GUI thread only. It receives WM_QUERY_SET_FOCUS (posted by the pages) on
// its own window handle.
#pragma once

#include <QDialog>

#include "WindowRegistry.h"

class CGlobleData;
class QPushButton;
class QTabWidget;
class CQueryPageBase;
class CQueryOrderDlgItem;
class CQueryDealDlgItem;
class CQueryPositionDlgItem;
class CQueryFundDlgItem;
class CQueryContractDlgItem;
class CQueryErrorOrderDlgItem;

class CQueryInfoDlg : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  // store: the records its pages query; it outlives the window.
  explicit CQueryInfoDlg(CGlobleData& store, QWidget* parent = nullptr);
  ~CQueryInfoDlg() override;

  // Selects the tab (0 orders, 1 deals, 2 positions, 3 funds, 4 contracts,
  // 5 rejected orders), shows and raises the window and resets the account
  // boxes to the last queried account. Runs no query and keeps the rows.
  void ShowPage(int tab);
  // For every contract list the store receives: account boxes of the
  // rejected-order and fund pages, then the contract boxes of the order,
  // position and deal pages; then every page draws its rows again with the
  // contracts' decimals (RedrawPrices).
  void RefreshComboLists();

  void OnQuery();
  void OnReset();
  void OnHide();
  void OnTabSelChange(int tab);
  LRESULT OnQuerySetFocus();
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }
  QTabWidget* TabCtrl() const { return m_tabCtrl; }
  // The page of a tab, null outside 0..5.
  CQueryPageBase* Page(int tab) const;
  CQueryOrderDlgItem* OrderPage() const { return m_pageOrder; }
  CQueryDealDlgItem* DealPage() const { return m_pageDeal; }
  CQueryPositionDlgItem* PositionPage() const { return m_pagePosition; }
  CQueryFundDlgItem* FundPage() const { return m_pageFund; }
  CQueryContractDlgItem* ContractPage() const { return m_pageContract; }
  CQueryErrorOrderDlgItem* ErrorOrderPage() const { return m_pageErrorOrder; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void reject() override;

 private:
  void LayoutControls();

  QTabWidget* m_tabCtrl = nullptr;
  QPushButton* m_btnQuery = nullptr;
  QPushButton* m_btnReset = nullptr;
  QPushButton* m_btnExit = nullptr;
  CQueryOrderDlgItem* m_pageOrder = nullptr;
  CQueryDealDlgItem* m_pageDeal = nullptr;
  CQueryPositionDlgItem* m_pagePosition = nullptr;
  CQueryFundDlgItem* m_pageFund = nullptr;
  CQueryContractDlgItem* m_pageContract = nullptr;
  CQueryErrorOrderDlgItem* m_pageErrorOrder = nullptr;
  CMessageWindow m_wnd{this};
};
