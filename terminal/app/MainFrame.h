// The terminal's main window: menu, status bar with notice, market-data link
// icon and four exchange clocks, the three-row splitter holding the views,
// and the hub that receives every window message of the program.
//
// The frame is the hub's handler: a worker's message arrives as one posted
// wake-up event, and the GUI thread then delivers the waiting messages in
// order (also inside a modal loop that a handler opened). Messages addressed
// to other windows are routed by handle (WindowRegistry.h).
//
// The forwarding to the windows of the other parts of the program lives in
// MainFrame<Area>.cpp, one file per area, so that each area wires its own
// windows.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <atomic>
#include <string>

#include "BackOfficeLinkAdapter.h"
#include "CaretRest.h"
#include "FrameLogic.h"
#include "LoginWindows.h"
#include "OrderWindows.h"
#include "StatusPane.h"
#include "WinApi.h"
#include "WindowRegistry.h"

class CSmallOrderDlg;
class CQueryInfoDlg;
class CLoginDlg;
class COrderReturnDlg;
class CDealReturnDlg;
class CQuoteFormView;
class CClientLoginDlg;
class CTaviQueryFormView;
class CTradeFormView;
class CModifyAuthPass;
class CConfig;
class CGlobleData;
struct AccountState;
namespace CST {
class OrderData;
class DealData;
class FundData;
class PositionData;
class ContractData;
}  // namespace CST

class CMainFrame : public QMainWindow, public IWindowHandler, public CMessageTarget {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Builds menu, status bar, client area and timers; false when a step failed.
  bool OnCreate();
  bool OnCreateClient();
  void OnSize(int clientWidth, int clientHeight);
  void OnTimer(int id);
  // A passing notice (empty: none); refusals kept until seen stay listed.
  void SetNoticeText(const QString& text);
  // A refusal of the trader's action, kept in the notice pane until the
  // trader has seen it (a click on the pane lists them all).
  void KeepNotice(const QString& text);
  void OnStatusPaneCommand(int id);

  // The frame's handle, as the core addresses it.
  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }

  // IWindowHandler
  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  void WakeUp() override;
  bool IsWindow(HWND hWnd) override;
  // CMessageTarget: the frame's own messages.
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Start-up and exit.
  LRESULT OnStartupMessage();
  // The close sequence (close box, WM_CLOSE, command 32796).
  void OnClose();
  bool ExitSystem();
  // Ends the program without the question, the report or saving (refused
  // disclaimer).
  void CloseWithoutSaving();
  bool IsClosing() const { return m_bClosing; }

  // Menu commands.
  void OnCommand(int id);
  void OnMenuLock();
  void OnMenuExit();
  void OnMenuClientLogin();
  void OnMenuOptions();
  void OnMenuModifyPassword();
  void OnMenuOrder();
  void OnMenuCancelOrder();
  void OnMenuBatchGroups();
  void OnMenuBatchCancel();
  void OnMenuQuery(int page);
  void OnMenuHelp();
  void OnMenuHotkeys();
  void OnMenuContractDefaults();

  // Window messages handled by the frame.
  LRESULT OnToggleReturnPane(WPARAM wParam);
  LRESULT OnQuotePriceToOrder(WPARAM wParam, LPARAM lParam);
  LRESULT OnUserActivity(WPARAM wParam, LPARAM lParam);
  LRESULT OnSvrLoginResult(WPARAM wParam, LPARAM lParam);
  LRESULT OnRefreshOrders();
  LRESULT OnQuoteLoginState(LPARAM lParam);
  LRESULT OnClientLoginResult(LPARAM lParam);
  LRESULT OnContractUpdate(LPARAM lParam);
  LRESULT OnFundUpdate(LPARAM lParam);
  // Sends a fund query for account unless one is out (then one more goes
  // when its answer comes).
  void QueryFundOnce(const std::string& account);
  LRESULT OnOrderReturn(WPARAM wParam, LPARAM lParam);
  LRESULT OnDealReturn(LPARAM lParam);
  LRESULT OnPositionUpdate(WPARAM wParam, LPARAM lParam);
  LRESULT OnOrdersPending();
  LRESULT OnDealsPending();
  LRESULT OnModifyPassResult(WPARAM wParam, LPARAM lParam);
  // A change of price ended by the refusal of its cancel: the notice pane
  // names the order and the exchange's reason (MainFrameReturns.cpp).
  LRESULT OnChangePriceRefused(WPARAM wParam, LPARAM lParam);
  // A cancel the exchange refused: kept in the notice pane, naming the
  // order and the reason (MainFrameReturns.cpp).
  LRESULT OnCancelRefused(WPARAM wParam, LPARAM lParam);
  // A send's "待报" row comes or goes (MainFrameReturns.cpp).
  LRESULT OnSentOrder(WPARAM wParam, LPARAM lParam);
  // The error box of a refusal as the settings ask: none, one the trader
  // closes, or one that closes by itself after its delay.
  void ShowErrorBox(const QString& text);

  // The order entry windows, which the frame owns and hands to the views.
  COrderWindows& OrderWindows() { return m_orderWindows; }
  // The login dialog and disclaimer while open; the back-office link asks it.
  CLoginWindows& LoginWindows() { return m_loginWindows; }

  // Layout read once at creation.
  bool IsCompactLayout() const { return m_bCompact; }
  int OrderDlgShowType() const { return m_nOrderDlgShowType; }

  // For tests and the windows.
  CStatusPane* NoticePane() const { return m_pNoticePane; }
  const CNoticeList& Notices() const { return m_notices; }
  CStatusPane* IconPane() const { return m_pIconPane; }
  CStatusPane* ClockPane(int index) const;
  QAction* CommandAction(int id) const;
  CMySplitterWnd* MainSplitter() const { return m_wndSplitter; }
  CMySplitterWnd* ReturnsSplitter() const { return m_wndSplitterReturns; }
  CMySplitterWnd* TradeSplitter() const { return m_wndSplitterTrade; }
  int WakeUpsPosted() const { return m_nWakeUps.load(); }
  CCaretRest& CaretRest() { return m_caretRest; }

  // Members, in the order the windows know them.
  // Splitters and views belong to their Qt parents; the frame keeps pointers.
  CMySplitterWnd* m_wndSplitter = nullptr;         // three rows
  CMySplitterWnd* m_wndSplitterReturns = nullptr;  // row 2: order and deal returns
  CMySplitterWnd* m_wndSplitterTrade = nullptr;    // compact row 1
  CStatusPaneHelper m_paneHelper;
  QFont m_fontPane;
  CStatusPane* m_pIconPane = nullptr;
  CStatusPane* m_pShfeClockPane = nullptr;
  CStatusPane* m_pCzceClockPane = nullptr;
  CStatusPane* m_pDceClockPane = nullptr;
  CStatusPane* m_pCffexClockPane = nullptr;
  CStatusPane* m_pNoticePane = nullptr;
  int m_nPaneIDs[7] = {10001, 10002, 10003, 10004, 10005, 10006, 10007};
  CSmallOrderDlg* m_pSmallOrderDlg = nullptr;
  CQueryInfoDlg* m_pQueryInfoDlg = nullptr;
  CLoginDlg* m_pStartupLoginDlg = nullptr;
  COrderReturnDlg* m_pOrderReturnView = nullptr;
  CDealReturnDlg* m_pDealReturnView = nullptr;
  CQuoteFormView* m_pQuoteView = nullptr;
  int m_bReturnPaneMaximized = 0;
  CClientLoginDlg* m_pClientLoginDlg = nullptr;
  CTaviQueryFormView* m_pTaviQueryView = nullptr;
  CTradeFormView* m_pTradeView = nullptr;
  int m_bLayoutDone = 0;
  CModifyAuthPass* m_pModifyAuthPass = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void customEvent(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void BuildMenu();
  void AddPanes();
  void SetLinkIcon(bool up);
  // Shows m_notices in the notice pane.
  void ShowNotices();
  // Falls back to a plain placeholder while an area's view does not exist.
  static QWidget* Placeholder(const QString& name, QWidget* parent);

  // Per-area wiring (MainFrameLogin.cpp, MainFrameClientLogin.cpp,
  // MainFrameQuotes.cpp, MainFrameOrders.cpp, MainFrameReturns.cpp,
  // MainFrameQuery.cpp, MainFrameSettings.cpp).
  int RunStartupLogin();           // the start-up login's result
  bool RunNoticesAndDisclaimer();  // false: the disclaimer was refused
  void ForwardSvrLoginResult(WPARAM wParam, LPARAM lParam);
  void ForwardModifyPassResult(int code, const std::string& text);
  void ClientLoginQuoteState(bool connected);
  void ClientLoginStateToDialog(const AccountState& state);
  QWidget* MakeQuoteView(QWidget* parent);
  bool IsAutoLockTicked() const;
  void RestartAutoLock();
  // False without a quote view.
  bool LockThroughQuoteView();
  void CreateOrderEntry();  // the main order dialog object (normal layout)
  QWidget* MakeTradeView(QWidget* parent);
  void QuotePriceToOrder(const QString& contract, const QString& price, int side);
  std::string ActiveOrderAccount() const;  // account in the active order entry, "" without one
  void AccountToOrderEntry(const std::string& account);
  void ContractListToOrderEntry();
  void FundToOrderEntry(const CST::FundData& fund);
  QWidget* MakeOrderReturnView(QWidget* parent);
  QWidget* MakeDealReturnView(QWidget* parent);
  QWidget* MakeTaviQueryView(QWidget* parent);
  void OrderToReturnView(const CST::OrderData& order);
  void DealToReturnView(const CST::DealData& deal);
  void AccountToTaviQuery(const std::string& account);
  void FundToTaviQuery(const CST::FundData& fund);
  void PositionToTaviQuery(const CST::PositionData& position);
  void CreateQueryWindow();
  void ContractListToQueryWindow();
  // Prices shown before the contract list arrived take their decimals.
  void ContractListToReturnViews();
  void FundToQueryWindow(const CST::FundData& fund);
  void PositionToQueryWindow(const CST::PositionData& position, bool last);

  CMessageWindow m_wnd;
  CGlobleData& m_store;
  CConfig& m_config;
  // Outlives the views and the popup order window (see the destructor).
  COrderWindows m_orderWindows;
  // Outlives the dialogs it names; the link is released before the frame goes.
  CLoginWindows m_loginWindows;
  // What the login, lock and password dialogs send through (m_loginWindows
  // hands it to the first two).
  CBackOfficeLinkAdapter m_backOfficeLink{m_config, m_store, m_loginWindows};
  bool m_bCompact = false;
  int m_nOrderDlgShowType = 0;
  // Qt's id of the clocks' one 1 s tick (timers 1 and 1000 of the same
  // period drew the same text twice a second).
  int m_nTimerClock = 0;
  // The edit fields' caret rests while the terminal is left alone; the
  // clocks' tick looks after it.
  CCaretRest m_caretRest;
  std::atomic<bool> m_bWakePending{false};
  std::atomic<int> m_nWakeUps{0};
  bool m_bStartupDone = false;
  bool m_bClosing = false;
  bool m_bCloseAllowed = false;
  CFundQueryThrottle m_FundQueries;
  CNoticeList m_notices;
};

// Title of the main window for a version text.
QString MainFrameTitle(const QString& version);
