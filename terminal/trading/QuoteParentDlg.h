// One tab page of the quote board (dialog 121): a quote grid over report 1025
// with its horizontal scroll bar 1035. The page loads the grid's layout, fills
// it with the tab's saved contracts, turns every quote of a contract it shows
// into a row, and turns a click on a row into the contract, price and side
// for the order entry (WM_QUOTE_PRICE_TO_ORDER to the main window, the
// column's pick from QuoteColumns) and a contract for the depth panel
// (WM_QUOTE_CONTRACT_CLICK to the quote view).
//
// Messages from the grid's windows arrive as CQuoteTextEvent (or, from a
// window that addresses the page by handle, as hub messages with a heap
// QString that the page frees): 20005 adds a contract to the tab for this run,
// 20017 asks the quote view to edit the tab's contract group, 20003 and 20008
// do nothing.
// GUI thread only; the quote view owns its pages.
#pragma once

#include <QDialog>
#include <QScrollBar>
#include <QString>
#include <string>
#include <vector>

#include "CTQoTGridCtrl.h"
#include "WindowRegistry.h"

namespace CST {
class MarketData;
}
class CConfig;
class CGlobleData;

class CQuoteParentDlg : public QDialog, public CMessageTarget {
  Q_OBJECT
 public:
  enum { IDD = 121, IDC_REPORT = 1025, IDC_SCROLLBAR = 1035 };

  // store and config are the application's and outlive the page.
  CQuoteParentDlg(CGlobleData& store, CConfig& config, QWidget* parent = nullptr);
  ~CQuoteParentDlg() override;

  // Makes the page a child of host and runs OnInitDialog.
  bool Create(QWidget* host);
  bool HasWindow() const { return m_bCreated; }
  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }

  // Every polled quote (and the quotes of a reload).
  void OnQuote(const CST::MarketData& quote);
  // A click on a report row: display row and display column.
  void OnGridClick(int row, int column);
  // The bar's scroll messages (SB_ codes).
  void OnHScroll(int nSBCode, int nPos, QScrollBar* pScrollBar);
  void LayoutControls();
  // The saved contracts of the tab's title.
  std::vector<std::string> GetTabContracts() const;
  // Adds a contract for this run: the store's code, a row, its latest quote
  // and the subscription. The store counts the row as shown by this tab until
  // the page closes or the group editor saves the tab.
  void AddContractForRun(const QString& code);

  CCTQoTGridCtrl& Grid() { return m_grid; }
  QScrollBar* ScrollBar() const { return m_wndScrollBar; }

  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  QString m_strGridName;
  QString m_strTabName;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override {}
  void accept() override {}

 private:
  void OnInitDialog();
  void OnTextMessage(UINT msg, const QString& text);
  QWidget* QuoteView() const;

  CGlobleData& m_store;
  CConfig& m_config;
  CCTQoTGridCtrl m_grid;
  QScrollBar* m_wndScrollBar;
  CMessageWindow m_wnd{this};
  bool m_bCreated = false;
  // Codes this page added for the run (GBK), released when it closes.
  std::vector<std::string> m_vecRunContracts;
};
