// The compact layout's fund and position pages (141): a tab control with the
// fund page (142, grid "tavifundgrid") and the position page (143, grid
// "tavipositionpanel"), and the account box in the tab control's header
// line. Each page queries its chosen account; the answers reach it through
// the main frame. A double click on a position hands it to the compact order
// panel to prepare the closing order.
//
// GUI thread only. Records handed in are read during the call, never kept.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <map>
#include <string>

#include "CST.pb.h"
#include "CTComGridCtrl.h"

class CGlobleData;
class COrderWindows;

constexpr int IDC_TAVI_TAB = 1340;
constexpr int IDC_TAVI_ACCOUNT = 1004;
constexpr int IDC_TAVI_QUERY = 1336;
constexpr int IDC_TAVI_FUND_GRID = 1117;
constexpr int IDC_TAVI_POSITION_GRID = 1116;

// A narrow button whose caption runs top to bottom.
class CVerticalTextButton : public QPushButton {
  Q_OBJECT
 public:
  CVerticalTextButton(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What both pages share: the grid filling the page right of the query
// button, the chosen account, and the swallowed Enter and Esc.
class CTaviQueryPage : public QWidget {
  Q_OBJECT
 public:
  // store outlives the page.
  CTaviQueryPage(CGlobleData& store, QWidget* parent, int gridId, const char* gridName);
  ~CTaviQueryPage() override = default;

  std::string m_strAccount;  // GBK; empty until an account is chosen

  CCTComGridCtrl& Grid() { return m_grid; }
  QPushButton* QueryButton() const { return m_btnQuery; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void LayoutControls();

  CGlobleData& m_store;
  CCTComGridCtrl m_grid;
  QPushButton* m_btnQuery = nullptr;  // 1336
  QFont m_fontButton;
};

class CTaviQueryFundDlg : public CTaviQueryPage {
  Q_OBJECT
 public:
  enum { IDD = 142 };
  CTaviQueryFundDlg(CGlobleData& store, QWidget* parent);

  void OnBnClickedQuery();
  // The account's funds, one row replaced in place; other accounts ignored.
  void ShowFund(const CST::FundData* fund);
};

class CTaviQueryPositionDlg : public CTaviQueryPage {
  Q_OBJECT
 public:
  enum { IDD = 143 };
  // orders: where a double-clicked position goes (the compact panel).
  CTaviQueryPositionDlg(CGlobleData& store, COrderWindows& orders, QWidget* parent);

  void OnBnClickedQuery();
  // One position of the chosen account; other accounts ignored.
  void AddPositionRow(const CST::PositionData* position);
  void OnDblClkPosition(int row, int column);
  // The contract list has arrived: the rows shown are built again, so that
  // average prices shown before their contract was known take its decimals.
  void RedrawPrices();

 private:
  COrderWindows& m_orders;
  // Row key -> the position the row was last built from.
  std::map<std::string, CST::PositionData> m_mapRowPosition;
};

class CTaviQueryFormView : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 141 };
  // store and orders are the application's and outlive the view.
  CTaviQueryFormView(CGlobleData& store, COrderWindows& orders, QWidget* parent = nullptr);
  ~CTaviQueryFormView() override = default;

  // Makes the pages and the tabs and puts the account box in the header.
  void OnInitialUpdate();
  // Lists a client account once (sorted), selects the first when none is,
  // and hands the selected account to both pages. The market-data login's
  // account is not listed.
  void AddAccount(const QString& account);
  void OnSelChangeAccount();

  CTaviQueryFundDlg* FundPage() const { return m_pFundDlg; }
  CTaviQueryPositionDlg* PositionPage() const { return m_pPositionDlg; }
  QComboBox* AccountBox() const { return m_cbAccount; }
  QTabWidget* TabControl() const { return m_tab; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutControls();

  CGlobleData& m_store;
  COrderWindows& m_orders;
  QTabWidget* m_tab = nullptr;       // in place of 1340
  QComboBox* m_cbAccount = nullptr;  // 1004
  CTaviQueryFundDlg* m_pFundDlg = nullptr;
  CTaviQueryPositionDlg* m_pPositionDlg = nullptr;
  QFont m_fontAccount;
  bool m_bInitDone = false;
};
