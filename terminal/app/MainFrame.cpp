/*
 * Builds the trading terminal's main window and routes everything that reaches it. OnCreate makes
 * the splitter of quote, trade and return views, the menu whose actions all go through OnCommand,
 * and the status panes; a one-second timer then redraws the four exchange clocks. Messages from
 * other threads arrive through WakeUp, which posts one Qt event, and customEvent pumps them;
 * OnWindowMessage turns each message id into its handler. Notices go through m_notices and are
 * drawn by ShowNotices, fund queries go through m_FundQueries, and closing passes through OnClose
 * and CloseWithoutSaving so the main loop ends before the frame goes.
 */
#include "MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <algorithm>
#include <ctime>

#include "Config.h"
#include "ConnectZephSvrSpi.h"
#include "CoreMessages.h"
#include "CstValues.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "Icons.h"
#include "Log.h"
#include "QuoteFormView.h"
#include "QuoteViewLogic.h"
#include "ResourceIds.h"
#include "ReturnRows.h"
#include "SmallOrderDlg.h"
#include "TextKit.h"
#include "TradingMessages.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {
// The hub's wake-up travels as this Qt event.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// Falls back to 1600 pixels when there is no primary screen.
int ScreenWidth() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry().width() : 1600;
}
}  // namespace

QString MainFrameTitle(const QString& version) { return QStringLiteral("Zeph多帐号期货交易终端(%1)").arg(version); }

// The frame is compact when taviorderstype is nonzero, and OnCreateClient reads both this flag and
// the order-dialog show type kept here. The login windows get the adapter before OnCreate runs.
CMainFrame::CMainFrame()
    : m_wnd(this), m_store(*CGlobleDataManager::instance()), m_config(*CConfigManager::instance()) {
  setObjectName(QStringLiteral("CMainFrame"));
  setWindowIcon(KestrumIcon(IDR_MAINFRAME));
  const ConfigPb::ConfigInterFaceSet& set = m_config.m_InterFaceSet;
  m_bCompact = set.taviorderstype() != 0;
  m_nOrderDlgShowType = set.orderdlgshowtype();
  m_loginWindows.SetBackOfficeLink(&m_backOfficeLink);
}

// The popup order window and the query window are the frame's Qt children.
// The windows that reach m_orderWindows go before it: the popup order window
// and the views give the order dialog's window up, then the member deletes
// the dialog.
CMainFrame::~CMainFrame() {
  // The popup order window goes first, then the client tree. The view and splitter pointers are
  // nulled before the delete, so anything reached while the tree is being deleted, such as OnSize,
  // sees null pointers.
  delete m_pSmallOrderDlg;
  m_pSmallOrderDlg = nullptr;
  if (m_wndSplitter != nullptr) {
    QWidget* client = m_wndSplitter;
    m_wndSplitter = m_wndSplitterReturns = m_wndSplitterTrade = nullptr;
    m_pOrderReturnView = nullptr;
    m_pDealReturnView = nullptr;
    m_pQuoteView = nullptr;
    m_pTaviQueryView = nullptr;
    m_pTradeView = nullptr;
    delete client;
  }
}

// The client comes first, and if it fails nothing else is built. The order strip is made only in
// the normal layout, since the compact one holds its trade view inside the splitter. Panes come
// last; OnSize touches them only once they exist.
bool CMainFrame::OnCreate() {
  if (!OnCreateClient()) return false;
  statusBar()->setObjectName(QStringLiteral("59393"));
  statusBar()->setSizeGripEnabled(false);
  BuildMenu();
  m_paneHelper.Attach(statusBar());
  if (!m_bCompact) CreateOrderEntry();
  CreateQueryWindow();
  m_fontPane = MakeFont(QStringLiteral("Arial"), 18, 700);
  AddPanes();
  m_nTimerClock = startTimer(1000);
  return true;
}

void CMainFrame::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("Menu Bar"));
  struct Item {
    const char* caption;
    int id;
  };
  struct Menu {
    const char* caption;
    std::vector<Item> items;
  };
  const Menu menus[] = {
      {"文件", {{"锁定", ID_MENU_LOCK}, {"退出", ID_MENU_EXIT}}},
      {"选项",
       {{"客户登录", ID_MENU_CLIENT_LOGIN},
        {"个性化设置", ID_MENU_OPTIONS},
        {"修改认证密码", ID_MENU_MODIFY_PASSWORD}}},
      {"委托单",
       {{"下单", ID_MENU_ORDER},
        {"撤单", ID_MENU_CANCEL_ORDER},
        {"批量下单设置", ID_MENU_BATCH_GROUPS},
        {"批量撤单", ID_MENU_BATCH_CANCEL}}},
      {"查询",
       {{"交易员查委托", ID_MENU_QUERY_ORDERS},
        {"交易员查成交", ID_MENU_QUERY_DEALS},
        {"交易员查持仓", ID_MENU_QUERY_POSITIONS},
        {"交易员查客户资金", ID_MENU_QUERY_FUNDS},
        {"查合约", ID_MENU_QUERY_CONTRACTS},
        {"查当日错误委托", ID_MENU_QUERY_REJECTED}}},
      {"帮助", {{"帮助", ID_MENU_HELP}}},
  };
  // Each action is named and tagged with its id, so CommandAction can find it, and a trigger runs
  // OnCommand with that id.
  auto makeAction = [this](const QString& caption, int id) {
    QAction* action = new QAction(caption, this);
    action->setObjectName(QString::number(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
  };
  for (const Menu& m : menus) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(m.caption));
    for (const Item& item : m.items) menu->addAction(makeAction(QString::fromUtf8(item.caption), item.id));
  }
  // Commands that no menu item carries.
  makeAction(QStringLiteral("快捷键设置"), ID_MENU_HOTKEYS);
  // Though they sit in no menu, these actions still live as the frame's children and are reached
  // by id.
  makeAction(QStringLiteral("合约默认手数"), ID_MENU_CONTRACT_DEFAULTS);
}

// Direct children only, which covers the actions makeAction parents to the frame.
QAction* CMainFrame::CommandAction(int id) const {
  return findChild<QAction*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// The six query commands map to OnMenuQuery indices 0 to 5 in menu order; an unknown id does
// nothing.
void CMainFrame::OnCommand(int id) {
  switch (id) {
    case ID_MENU_LOCK:
      OnMenuLock();
      break;
    case ID_MENU_EXIT:
      OnMenuExit();
      break;
    case ID_MENU_CLIENT_LOGIN:
      OnMenuClientLogin();
      break;
    case ID_MENU_OPTIONS:
      OnMenuOptions();
      break;
    case ID_MENU_MODIFY_PASSWORD:
      OnMenuModifyPassword();
      break;
    case ID_MENU_ORDER:
      OnMenuOrder();
      break;
    case ID_MENU_CANCEL_ORDER:
      OnMenuCancelOrder();
      break;
    case ID_MENU_BATCH_GROUPS:
      OnMenuBatchGroups();
      break;
    case ID_MENU_BATCH_CANCEL:
      OnMenuBatchCancel();
      break;
    case ID_MENU_QUERY_ORDERS:
      OnMenuQuery(0);
      break;
    case ID_MENU_QUERY_DEALS:
      OnMenuQuery(1);
      break;
    case ID_MENU_QUERY_POSITIONS:
      OnMenuQuery(2);
      break;
    case ID_MENU_QUERY_FUNDS:
      OnMenuQuery(3);
      break;
    case ID_MENU_QUERY_CONTRACTS:
      OnMenuQuery(4);
      break;
    case ID_MENU_QUERY_REJECTED:
      OnMenuQuery(5);
      break;
    case ID_MENU_HELP:
      OnMenuHelp();
      break;
    case ID_MENU_HOTKEYS:
      OnMenuHotkeys();
      break;
    case ID_MENU_CONTRACT_DEFAULTS:
      OnMenuContractDefaults();
      break;
    default:
      break;
  }
}

// Stands in for a view its factory did not make, framed and named, so the row still exists.
QWidget* CMainFrame::Placeholder(const QString& name, QWidget* parent) {
  QLabel* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFrameShape(QFrame::StyledPanel);
  return label;
}

// Builds three rows: the quote view, then the order strip or the compact trade splitter, then the
// returns splitter. Example: normal at H 900 gives 410, 80 and 900-410-80 = 410; handle widths are
// not taken off here, unlike in OnSize.
bool CMainFrame::OnCreateClient() {
  const int H = height();
  const int W = ScreenWidth();
  const FrameLayout layout = InitialLayout(m_bCompact, H, W);
  m_wndSplitter = new CMySplitterWnd(Qt::Vertical, this);
  m_wndSplitter->setObjectName(QStringLiteral("59648"));

  auto orPlaceholder = [](QWidget* view, const char* name, QWidget* parent) {
    return view != nullptr ? view : Placeholder(QString::fromLatin1(name), parent);
  };
  m_wndSplitter->addWidget(orPlaceholder(MakeQuoteView(m_wndSplitter), "QuoteViewPlaceholder", m_wndSplitter));
  if (m_bCompact) {
    m_wndSplitterTrade = new CMySplitterWnd(Qt::Horizontal, m_wndSplitter);
    m_wndSplitterTrade->setObjectName(QStringLiteral("TradeSplitter"));
    // Only the row and return splitters drag by outline with wide bars.
    m_wndSplitterTrade->setOpaqueResize(true);
    m_wndSplitterTrade->setHandleWidth(m_wndSplitterTrade->style()->pixelMetric(QStyle::PM_SplitterWidth));
    m_wndSplitterTrade->addWidget(
        orPlaceholder(MakeTradeView(m_wndSplitterTrade), "TradeViewPlaceholder", m_wndSplitterTrade));
    m_wndSplitterTrade->addWidget(
        orPlaceholder(MakeTaviQueryView(m_wndSplitterTrade), "TaviQueryViewPlaceholder", m_wndSplitterTrade));
    // The trade view gets 300 pixels and the query view the rest of the screen width.
    m_wndSplitterTrade->setSizes({300, W - 300});
    m_wndSplitter->addWidget(m_wndSplitterTrade);
  } else {
    m_wndSplitter->addWidget(orPlaceholder(MakeTradeView(m_wndSplitter), "TradeViewPlaceholder", m_wndSplitter));
  }
  m_wndSplitterReturns = new CMySplitterWnd(Qt::Horizontal, m_wndSplitter);
  m_wndSplitterReturns->setObjectName(QStringLiteral("ReturnsSplitter"));
  m_wndSplitterReturns->addWidget(
      orPlaceholder(MakeOrderReturnView(m_wndSplitterReturns), "OrderReturnPlaceholder", m_wndSplitterReturns));
  m_wndSplitterReturns->addWidget(
      orPlaceholder(MakeDealReturnView(m_wndSplitterReturns), "DealReturnPlaceholder", m_wndSplitterReturns));
  m_wndSplitterReturns->setSizes({layout.returnsCol0, layout.returnsCol1});
  m_wndSplitter->addWidget(m_wndSplitterReturns);
  m_wndSplitter->setSizes({layout.row0, layout.row1, std::max(H - layout.row0 - layout.row1, 0)});
  // Rows may shrink to nothing: their own minimum sizes do not hold the split.
  for (int i = 0; i < m_wndSplitter->count(); ++i) {
    m_wndSplitter->setCollapsible(i, false);
    m_wndSplitter->widget(i)->setMinimumHeight(1);
  }

  // Show type 1 hides the order strip and 0 shows it; any other value leaves it as built. OnSize
  // then gives a hidden strip no height.
  if (!m_bCompact) {
    if (m_nOrderDlgShowType == 1)
      m_wndSplitter->widget(1)->hide();
    else if (m_nOrderDlgShowType == 0)
      m_wndSplitter->widget(1)->show();
  }
  setCentralWidget(m_wndSplitter);
  // Resizes arrive through the splitter's resized signal, in the client's size.
  connect(m_wndSplitter, &CMySplitterWnd::resized, this, [this](int w, int h) { OnSize(w, h); });
  // OnSize resizes the rows only after this flag is set.
  m_bLayoutDone = 1;
  return true;
}

// Example, normal layout at 1200 by 800 with 4-pixel handles: row0 = max(360, 250) = 360, row1 =
// 80 and row2 = 800-360-80-8 = 352; with the strip hidden, row2 = 800-360-4 = 436. The columns
// come out as col0 = 650 and col1 = 1200-650-4 = 546. While a return pane is maximized, its
// columns are left alone.
void CMainFrame::OnSize(int clientWidth, int clientHeight) {
  if (m_wndSplitter != nullptr && m_bLayoutDone) {
    const FrameResize r = ResizeLayout(m_bCompact, clientWidth, clientHeight);
    const bool middleShown = !m_wndSplitter->widget(1)->isHidden();
    const int handles = m_wndSplitter->handleWidth() * (middleShown ? 2 : 1);
    const int row2 = std::max(clientHeight - r.row0 - (middleShown ? r.row1 : 0) - handles, 0);
    m_wndSplitter->setSizes({r.row0, middleShown ? r.row1 : 0, row2});
    if (m_wndSplitterReturns != nullptr && m_bReturnPaneMaximized == 0) {
      const int col0 = r.returnsCol0;
      m_wndSplitterReturns->setSizes({col0, std::max(clientWidth - col0 - m_wndSplitterReturns->handleWidth(), 0)});
    }
  }
  // Panes exist only after AddPanes. The notice pane takes the window width less 400, leaving room
  // for the icon and the clocks.
  if (m_pNoticePane != nullptr && m_pIconPane != nullptr && m_pCffexClockPane != nullptr) {
    m_pNoticePane->setFixedWidth(std::max(width() - 400, 0));
    m_pIconPane->setFixedWidth(40);
    for (CStatusPane* clock : {m_pShfeClockPane, m_pCzceClockPane, m_pDceClockPane, m_pCffexClockPane})
      m_paneHelper.FixPaneSize(clock, 70);
  }
}

// The clock panes get consecutive ids from ID_PANE_SHFE_CLOCK in the order Shfe, Czce, Dce, Cffex,
// the same order ClockPane and OnTimer use. Only the notice and icon panes answer clicks. The
// notice pane ends at least 200 wide.
void CMainFrame::AddPanes() {
  const QString notice = QStringLiteral("重要通知");
  m_pNoticePane = m_paneHelper.AddTextPane(ID_PANE_NOTICE, notice, notice, true);
  m_pNoticePane->setFont(m_fontPane);
  m_pNoticePane->setStyleSheet(QStringLiteral("color: %1").arg(ColorFromRef(0).name()));
  m_pNoticePane->setFixedWidth(200);
  m_pIconPane = m_paneHelper.AddIconPane(ID_PANE_LINK_ICON, IDI_LINK_DOWN, QStringLiteral("行情断开"), true);
  m_pIconPane->setFixedWidth(40);
  CStatusPane** clocks[] = {&m_pShfeClockPane, &m_pCzceClockPane, &m_pDceClockPane, &m_pCffexClockPane};
  for (int i = 0; i < 4; ++i) {
    CStatusPane* pane = m_paneHelper.AddTextPane(ID_PANE_SHFE_CLOCK + i, QStringLiteral("00:00:00"), QString(), false);
    pane->setFont(m_fontPane);
    pane->setStyleSheet(QStringLiteral("color: %1").arg(ColorFromRef(255).name()));
    m_paneHelper.FixPaneSize(pane, 70);
    *clocks[i] = pane;
  }
  for (CStatusPane* pane : {m_pNoticePane, m_pIconPane})
    connect(pane, &CStatusPane::clicked, this, &CMainFrame::OnStatusPaneCommand);
  m_pNoticePane->setFixedWidth(std::max(width() - 400, 200));
}

// Indices outside 0..3 give null.
CStatusPane* CMainFrame::ClockPane(int index) const {
  CStatusPane* const clocks[] = {m_pShfeClockPane, m_pCzceClockPane, m_pDceClockPane, m_pCffexClockPane};
  return index >= 0 && index < 4 ? clocks[index] : nullptr;
}

// The clock timer also ticks m_caretRest; every other timer goes to QMainWindow.
void CMainFrame::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_nTimerClock) {
    OnTimer(ID_TIMER_CLOCK);
    m_caretRest.Tick();
  } else {
    QMainWindow::timerEvent(event);
  }
}

// Each tick reads each exchange's offset atomically and writes the shifted time, with the exchange
// name as tooltip.
void CMainFrame::OnTimer(int) {
  const time_t now = std::time(nullptr);
  const struct {
    CStatusPane* pane;
    int diff;
    const char* name;
  } clocks[] = {
      {m_pShfeClockPane, m_store.m_nShfeTimeDiff.load(), "上海所"},
      {m_pCzceClockPane, m_store.m_nCzceTimeDiff.load(), "郑商所"},
      {m_pDceClockPane, m_store.m_nDceTimeDiff.load(), "大商所"},
      {m_pCffexClockPane, m_store.m_nCffexTimeDiff.load(), "中金所"},
  };
  for (const auto& c : clocks)
    m_paneHelper.SetPaneText(c.pane, QString::fromStdString(FormatExchangeClock(now, c.diff)),
                             QString::fromUtf8(c.name));
}

// Sets a passing text; an empty one clears it.
void CMainFrame::SetNoticeText(const QString& text) {
  m_notices.Pass(text.toStdString());
  ShowNotices();
}

// Example: with an offset of 5 s, a refusal at 09:30:00 local time is listed as 09:30:05.
void CMainFrame::KeepNotice(const QString& text) {
  GuiLog(text);
  // Stamped in exchange time, as the clock panes read (the first one's).
  m_notices.Keep(std::time(nullptr) + m_store.m_nShfeTimeDiff.load(), text.toStdString());
  ShowNotices();
}

// Does nothing before AddPanes. The style sheet is set only when the colour changes, so the pane
// is not re-styled on every call.
void CMainFrame::ShowNotices() {
  if (m_pNoticePane == nullptr) return;
  m_paneHelper.SetPaneText(m_pNoticePane, QString::fromStdString(m_notices.PaneText()),
                           QString::fromStdString(m_notices.ToolTip()));
  // A refusal stands out from the passing texts.
  const QString style = QStringLiteral("color: %1").arg(ColorFromRef(m_notices.ShowsKept() ? 0x0000C0 : 0).name());
  if (m_pNoticePane->styleSheet() != style) m_pNoticePane->setStyleSheet(style);
}

// Clicks on the icon pane end here. Without kept notices, a click just clears the passing text.
void CMainFrame::OnStatusPaneCommand(int id) {
  if (id != ID_PANE_NOTICE) return;
  if (m_notices.HasKept()) {
    // The trader reads them all, oldest first, and so has seen them.
    ShowMessageBox(this, QStringLiteral("未读通知(按时间先后)：\n") + QString::fromStdString(m_notices.ListText()),
                   QStringLiteral("Kestrum"), MB_OK | MB_ICONINFORMATION);
    m_notices.Seen();
    ShowNotices();
    return;
  }
  SetNoticeText(QString());
}

// Both the icon and its tooltip follow the market link state.
void CMainFrame::SetLinkIcon(bool up) {
  m_paneHelper.SetPaneIcon(m_pIconPane, up ? IDI_LINK_UP : IDI_LINK_DOWN,
                           up ? QStringLiteral("行情正常") : QStringLiteral("行情断开"));
}

// --- hub ---

void CMainFrame::WakeUp() {
  // Called with the hub's lock held, from any thread: only schedule.
  if (m_bWakePending.exchange(true)) return;
  // exchange returns the previous flag, so only the first wake-up after a pump posts an event, and
  // m_nWakeUps counts only the posted events.
  ++m_nWakeUps;
  QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

// Any other custom event goes to QMainWindow.
void CMainFrame::customEvent(QEvent* event) {
  if (event->type() != kWakeEvent) {
    QMainWindow::customEvent(event);
    return;
  }
  // Cleared before pumping: a message posted meanwhile schedules a new pump.
  m_bWakePending = false;
  PumpMessages();
}

// Window lookups and dispatch go to CWindowRegistry.
bool CMainFrame::IsWindow(HWND hWnd) { return CWindowRegistry::IsWindow(hWnd); }

LRESULT CMainFrame::HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return CWindowRegistry::Dispatch(hWnd, msg, wParam, lParam);
}

// Each handled id returns its handler's result; WM_CLOSE and unknown ids return 0.
LRESULT CMainFrame::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_STARTUP_LOGIN:
      return OnStartupMessage();
    case WM_TOGGLE_RETURN_PANE:
      return OnToggleReturnPane(wParam);
    case WM_QUOTE_PRICE_TO_ORDER:
      return OnQuotePriceToOrder(wParam, lParam);
    case WM_USER_ACTIVITY:
      return OnUserActivity(wParam, lParam);
    case WM_SVR_LOGIN_RESULT:
      return OnSvrLoginResult(wParam, lParam);
    case WM_REFRESH_ORDERS:
      return OnRefreshOrders();
    case WM_QUOTE_LOGIN_STATE:
      return OnQuoteLoginState(lParam);
    case WM_CLIENT_LOGIN_RESULT:
      return OnClientLoginResult(lParam);
    case WM_CONTRACT_UPDATE:
      return OnContractUpdate(lParam);
    case WM_FUND_UPDATE:
      return OnFundUpdate(lParam);
    case WM_ORDER_RETURN:
      return OnOrderReturn(wParam, lParam);
    case WM_DEAL_RETURN:
      return OnDealReturn(lParam);
    case WM_POSITION_UPDATE:
      return OnPositionUpdate(wParam, lParam);
    case WM_ORDERS_PENDING:
      return OnOrdersPending();
    case WM_DEALS_PENDING:
      return OnDealsPending();
    case WM_MODIFY_PASS_RESULT:
      return OnModifyPassResult(wParam, lParam);
    case WM_CHANGE_PRICE_REFUSED:
      return OnChangePriceRefused(wParam, lParam);
    case WM_CANCEL_REFUSED:
      return OnCancelRefused(wParam, lParam);
    case WM_SENT_ORDER:
      return OnSentOrder(wParam, lParam);
    default:
      return 0;
  }
}

// --- start-up and exit ---

LRESULT CMainFrame::OnStartupMessage() {
  // Runs only once, however many start-up messages arrive, and the store is initialised before the
  // login runs. If the notices or the disclaimer are not accepted, the frame closes without saving
  // the config.
  if (m_bStartupDone) return 0;
  m_bStartupDone = true;
  m_store.Init();
  const int result = RunStartupLogin();
  GuiLog(QStringLiteral("客户端版本号") + FromGbk(m_config.m_strVersion));
  // The login's exit has already asked the frame to close.
  if (result == IDCANCEL || m_bClosing) return 1;
  if (!RunNoticesAndDisclaimer() && !m_bClosing) CloseWithoutSaving();
  return 1;
}

// Only OK leads to exit, and the version is logged on the way out.
bool CMainFrame::ExitSystem() {
  if (ShowMessageBox(this, QStringLiteral("是否需要退出Zeph多账户期货交易终端？"), QStringLiteral("关闭确认框"),
                     MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return false;
  GuiLog(QStringLiteral("客户端版本如下："));
  PrintLog("%s", m_config.m_strVersion.c_str());
  GuiLog(QStringLiteral("CMainFrame::ExitSystem 正常退出Zeph多账户期货交易终端"));
  return true;
}

// Unless m_bExitNoAsk is set, the trader must confirm. The exit report goes only when a link
// exists, and the config is saved before the frame closes.
void CMainFrame::OnClose() {
  if (m_bClosing) return;
  if (!m_config.m_bExitNoAsk && !ExitSystem()) return;
  if (g_pSvrSpi != nullptr) g_pSvrSpi->SendExitReport();
  m_config.SaveAll();
  CloseWithoutSaving();
}

// Hiding the frame and queueing the quit let the main loop end first.
void CMainFrame::CloseWithoutSaving() {
  if (m_bClosing) return;
  // The frame is destroyed only after the main loop ends, never under a
  // handler or a modal loop that is still running.
  m_bClosing = true;
  m_bCloseAllowed = true;
  hide();
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// A window-manager close is refused and sent through OnClose; it is accepted only once
// CloseWithoutSaving has allowed it.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_bCloseAllowed) {
    event->accept();
    return;
  }
  event->ignore();
  OnClose();
}

// Exit goes out as WM_CLOSE, so it takes the same path as any other close.
void CMainFrame::OnMenuExit() { SendWindowMessage<WM_CLOSE>(GetSafeHwnd()); }

// The help file is looked for in the current directory, and a failure to open it is only logged.
void CMainFrame::OnMenuHelp() {
  const QString path = QDir::currentPath() + QStringLiteral("/help.chm");
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) GuiLog(QStringLiteral("打开帮助失败: ") + path);
}

// --- messages ---

LRESULT CMainFrame::OnToggleReturnPane(WPARAM wParam) {
  // On the first call, RETURN_PANE_ORDERS or RETURN_PANE_DEALS hides the other column and the pane
  // counts as maximized. On the second call, both columns show again at half of the screen width
  // less 40, which is 780 each on a 1600 screen.
  if (m_wndSplitterReturns == nullptr) return 0;
  QWidget* col0 = m_wndSplitterReturns->widget(0);
  QWidget* col1 = m_wndSplitterReturns->widget(1);
  if (m_bReturnPaneMaximized == 0) {
    const int pane = WParamValue<WM_TOGGLE_RETURN_PANE>(wParam);
    if (pane == RETURN_PANE_ORDERS) col1->hide();
    if (pane == RETURN_PANE_DEALS) col0->hide();
    m_bReturnPaneMaximized = 1;
  } else {
    col0->show();
    col1->show();
    const int half = (ScreenWidth() - 40) / 2;
    m_wndSplitterReturns->setSizes({half, half});
    m_bReturnPaneMaximized = 0;
  }
  return 0;
}

// An empty payload is dropped; otherwise the contract, price text and side go to the order entry.
LRESULT CMainFrame::OnQuotePriceToOrder(WPARAM wParam, LPARAM lParam) {
  const auto click = ReadPayload<WM_QUOTE_PRICE_TO_ORDER>(wParam, lParam);
  if (!click) return 0;
  QuotePriceToOrder(FromGbk(click->contract), QString::fromStdString(QuoteToOrderPriceText(*click)),
                    static_cast<int>(click->side));
  return 0;
}

// Activity restarts the auto-lock only while no login dialog or disclaimer is open and the lock
// timer is ticking.
LRESULT CMainFrame::OnUserActivity(WPARAM, LPARAM) {
  if (m_loginWindows.LoginDlg() == nullptr && m_loginWindows.Disclaimer() == nullptr && IsAutoLockTicked())
    RestartAutoLock();
  return 0;
}

LRESULT CMainFrame::OnSvrLoginResult(WPARAM wParam, LPARAM lParam) {
  ForwardSvrLoginResult(wParam, lParam);
  return 0;
}

// Only the market link's state counts here. A drop sets the icon down and shows a passing notice;
// a reconnect clears it.
LRESULT CMainFrame::OnQuoteLoginState(LPARAM lParam) {
  const auto state = ReadPayload<WM_QUOTE_LOGIN_STATE>(0, lParam);
  if (!state || state->is_market != 1) return 0;
  SetLinkIcon(state->connected);
  SetNoticeText(state->connected ? QString() : QStringLiteral("提示:和后台行情连接断开！！！"));
  ClientLoginQuoteState(state->connected);
  return 0;
}

// A missing payload shows a failure box. During the start-up login, only market results go
// further, and only to the log. Later results go to the login dialog, and their account goes to
// the order entry and the query view. A successful market login sets the icon up and clears the
// notice.
LRESULT CMainFrame::OnClientLoginResult(LPARAM lParam) {
  const auto state = ReadPayload<WM_CLIENT_LOGIN_RESULT>(0, lParam);
  if (!state) {
    KMessageBox(this, QStringLiteral("登录失败！"));
    return 0;
  }
  const bool marketUp = state->is_market == 1 && state->logged_in;
  if (m_pStartupLoginDlg != nullptr) {
    if (state->is_market != 1) return 0;
    GuiLog(QStringLiteral("行情登录成功"));
  } else {
    ClientLoginStateToDialog(*state);
    AccountToOrderEntry(state->login.account_no());
    AccountToTaviQuery(state->login.account_no());
  }
  if (marketUp) {
    SetLinkIcon(true);
    SetNoticeText(QString());
  }
  return 0;
}

LRESULT CMainFrame::OnContractUpdate(LPARAM) {
  ContractListToOrderEntry();
  ContractListToQueryWindow();
  ContractListToReturnViews();
  if (m_pQuoteView != nullptr) m_pQuoteView->RedrawPrices();
  return 0;
}

// Answered runs first, so the in-flight mark is gone before a repeat query goes through
// QueryFundOnce.
LRESULT CMainFrame::OnFundUpdate(LPARAM lParam) {
  const auto fund = ReadPayload<WM_FUND_UPDATE>(0, lParam);
  if (!fund) return 0;
  const bool again = m_FundQueries.Answered(fund->account_no());
  FundToOrderEntry(*fund);
  FundToQueryWindow(*fund);
  if (m_bCompact) FundToTaviQuery(*fund);
  if (again) QueryFundOnce(fund->account_no());
  return 0;
}

// GetTickCount gives milliseconds, as Begin expects. A query the store could not send is cleared,
// so the next order return may ask again.
void CMainFrame::QueryFundOnce(const std::string& account) {
  if (!m_FundQueries.Begin(account, GetTickCount())) return;
  CST::ReqQryFund req;
  req.set_account_no(account);
  std::string reason;
  if (!m_store.QueryFund(req, reason)) m_FundQueries.Failed(account);
}

LRESULT CMainFrame::OnOrderReturn(WPARAM wParam, LPARAM lParam) {
  // Both payloads are ours whatever happens below.
  auto [text, order] = TakePayload<WM_ORDER_RETURN>(wParam, lParam);
  if (order == nullptr) return 0;
  OrderToReturnView(*order);
  // Only returns for the account the order entry shows ask for its funds, with at most one query
  // in flight.
  const std::string shown = ActiveOrderAccount();
  if (!shown.empty() && shown == order->account_no()) QueryFundOnce(shown);
  if (order->status() != CST::ORDER_STATUS_ERROR) {
    // A passing text of an earlier kind of rejection ends; kept refusals stay.
    m_notices.EndRejection();
    ShowNotices();
    return 0;
  }
  // The text payload is used when it is non-empty; otherwise the order's own status message is.
  const QString reason = text != nullptr && !text->empty() ? FromGbk(*text) : FromGbk(order->status_msg());
  // One substitution pass: the server's text is never read for markers.
  using textkit::OrderWord;
  // The order is put into words using the contract's own decimals.
  const std::string name =
      textkit::OrderInWords(*order,
                            {OrderWord::kAccount, OrderWord::kContract, OrderWord::kSide, OrderWord::kOpenClose,
                             OrderWord::kVolume, OrderWord::kPrice, OrderWord::kNumber},
                            {returnrows::ContractDecimals(m_store, order->contract()), {}});
  const QString notice = QStringLiteral("下单失败：%1,错误原因:%2").arg(FromGbk(name), reason);
  // Kept as a refused cancel is: no later return or answer takes it away.
  KeepNotice(notice);
  ShowErrorBox(notice);
  return 0;
}

// Type 0 and unknown types show no box. Type 1 leaves the box open until the trader closes it, and
// type 2 closes it after the delay.
void CMainFrame::ShowErrorBox(const QString& text) {
  const int kind = m_config.m_SystemParametorSet.showerrordlgtype();
  if (kind != 1 && kind != 2) return;
  // A test sees every box through the hook.
  if (GetMessageBoxHook()) {
    ShowMessageBox(this, text, QStringLiteral("Kestrum"), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Not modal: returns and refusals go on meanwhile, and each has its box.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrum"), text, QMessageBox::Ok, this);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  if (kind == 2) {
    // The delay is at least one second: the -1 or 0 the other modes store, or a typed 0, gives 1
    // s, and 3 gives 3000 ms.
    const int seconds = std::max(1, m_config.m_SystemParametorSet.delaytime());
    // The box is the timer's context, so a box the trader already closed, and that was deleted,
    // gets no late close.
    QTimer::singleShot(seconds * 1000, box, &QWidget::close);
  }
  box->show();
}

LRESULT CMainFrame::OnDealReturn(LPARAM lParam) {
  std::unique_ptr<CST::DealData> deal = TakePayload<WM_DEAL_RETURN>(0, lParam);
  if (deal != nullptr) DealToReturnView(*deal);
  return 0;
}

LRESULT CMainFrame::OnPositionUpdate(WPARAM wParam, LPARAM lParam) {
  const auto position = ReadPayload<WM_POSITION_UPDATE>(wParam, lParam);
  if (!position) return 0;
  // The wParam value goes along with the position to the query window.
  PositionToQueryWindow(*position, WParamValue<WM_POSITION_UPDATE>(wParam));
  if (m_bCompact) PositionToTaviQuery(*position);
  return 0;
}

LRESULT CMainFrame::OnModifyPassResult(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<std::string> text = TakePayload<WM_MODIFY_PASS_RESULT>(wParam, lParam);
  // A missing text is passed on as empty.
  ForwardModifyPassResult(WParamValue<WM_MODIFY_PASS_RESULT>(wParam), text ? *text : std::string());
  return 0;
}
