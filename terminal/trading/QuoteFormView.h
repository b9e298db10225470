// The quote board in the main window's top row (form view 103): the tab
// control 1314 with the five quote tabs (上期所, 大商所, 郑商所, 中金所, 自定义),
// the depth panel 1032 with its collapse button 1045, and the auto-lock box
// 1168.
//
// The view is the one consumer of the store's pending quotes: every 200 ms
// (timer 1) it takes them all and hands each, in arrival order, to the depth
// panel, to the five tabs, and in the compact layout to the compact order
// panel; then the visible tab's grid shows the changes. Timer 3022 counts the
// auto-lock down in the box's own text ("%d 秒以后自动锁屏") and locks the
// screen on the tick that reads 0; any lock stops the count, and once
// unlocked the box shows the lock time again until the next mouse movement
// arms it.
//
// Messages: 4136 (a tab's row click, sent), 4139 (edit a tab's contract group,
// posted) and 4140 (reload the selected tab after the group editor saved)
// arrive as CQuoteTextEvent, or by handle through the hub (4139 then carries
// a heap QString that the view frees).
// GUI thread only. The frame's splitter owns the view; the view owns its
// tabs, the panel and the last quotes.
#pragma once

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "LockMap.h"
#include "QuoteViewLogic.h"
#include "WindowRegistry.h"

class CConfig;
class CGlobleData;
class CLoginWindows;
class COrderWindows;
class CQuoteParentDlg;
class CDeepQuoteStatic;

class CQuoteFormView : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  enum {
    IDD = 103,
    IDC_TAB = 1314,
    IDC_DEEP_QUOTE = 1032,
    IDC_COLLAPSE = 1045,
    IDC_AUTO_LOCK = 1168,
    TIMER_QUOTE_POLL = 1,
    TIMER_AUTO_LOCK = 3022,
  };
  static constexpr int kTabs = 5;

  // store, config, orders (the compact panel takes the quotes) and logins
  // (the auto-lock's lock screen registers there) are the application's and
  // outlive the view.
  CQuoteFormView(CGlobleData& store, CConfig& config, COrderWindows& orders, CLoginWindows& logins,
                 QWidget* parent = nullptr);
  ~CQuoteFormView() override;

  // Starts the poll, makes the tabs, ticks the box, lays the view out.
  void OnInitialUpdate();
  void LayoutControls();
  // 3022: one count-down tick; any other id: one quote poll.
  void OnTimer(int id);
  void OnBnClickedCollapse();
  // A click on the box, and the frame's WM_USER_ACTIVITY: ticked re-arms the
  // count with LockTime, unticked stops it.
  void OnBnClickedAutoLock();
  bool IsAutoLockTicked() const;
  // Locks the screen (the auto-lock's zero tick and the lock command): the
  // count stops for the lock and, once unlocked, the box shows LockTime
  // until the next mouse movement arms it. The lock screen's result; 0 when
  // one was up already.
  int LockScreen();
  bool IsAutoLockRunning() const { return m_timerLock.isActive(); }
  // Seconds left before the auto-lock; the box's label only shows it.
  int LockCount() const { return m_nLockCount; }
  // 4136, 4139 and 4140.
  void OnQuoteContractClick(const QString* code);
  void OnEditContractGroup(const QString& title);
  void OnReloadContractGroup();
  // The contract list arrived: every page's rows again from the store's
  // quotes, with their contracts' decimals (and the depth panel's).
  void RedrawPrices();

  HWND GetSafeHwnd() const { return m_wnd.GetSafeHwnd(); }
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // The five pages in tab order and the controls.
  CQuoteParentDlg* Page(int index) const;
  QTabWidget* TabCtrl() const { return m_wndTab; }
  CDeepQuoteStatic* DeepQuote() const { return m_wndDeep; }
  QPushButton* CollapseButton() const { return m_btnCollapse; }
  QCheckBox* AutoLockBox() const { return m_chkAutoLock; }
  bool IsCollapsed() const { return m_bCollapsed != 0; }
  bool IsCompactLayout() const { return m_bCompact; }

  // What locks the screen (default: RunLockScreen of the main window); tests
  // put their own in its place. Null restores the default.
  static void SetLockRunner(std::function<int(QWidget*)> runner);
  // Periods of the two timers for views made from now on (200 and 1000 ms;
  // 0 or less restores them). Tests that drive OnTimer themselves keep the
  // timers out of the way.
  static void SetTimerPeriods(int pollMs, int lockMs);

  // The last quote of every contract the view has polled.
  CLockMap<std::string, CST::MarketData> m_mapLastQuote;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ApplyQuote(const CST::MarketData& quote);
  void FeedTabs(const CST::MarketData& quote);
  void RefreshVisibleTab();
  Deep_Quote_Item_tag FillDepthRow(const CST::MarketData& quote) const;
  std::vector<std::string> GetTabContracts(const QString& title) const;
  void PollQuotes();
  void AutoLockTick();
  void SetLockText(int count);
  // The auto-lock box's width that shows its whole text; it only grows.
  int LockBoxWidth();
  // Places the box at the right end of the pages' bottom strip, the pages'
  // bars ending before it.
  void PlaceLockBox(int tabRight, int bottom, int minWidth);

  CGlobleData& m_store;
  CConfig& m_config;
  COrderWindows& m_orders;
  CLoginWindows& m_logins;
  QTabWidget* m_wndTab;
  CQuoteParentDlg* m_pages[kTabs] = {};
  CDeepQuoteStatic* m_wndDeep;
  QPushButton* m_btnCollapse;
  QCheckBox* m_chkAutoLock;
  int m_bCollapsed = 0;
  int m_nLockBoxWidth = 0;
  // The auto-lock count down; 0 until the box is first armed.
  int m_nLockCount = 0;
  bool m_bCompact = false;
  bool m_bInitialised = false;
  QTimer m_timerPoll;
  QTimer m_timerLock;
  CMessageWindow m_wnd{this};
};
