/*
 * Drives the quote board. The constructor makes the controls and both timers, and OnInitialUpdate,
 * run once, makes the five pages and starts the poll. Each poll drains the store's quote queue
 * into the depth panel, the pages and the compact panel, and records each quote in m_mapLastQuote.
 * Clicks, redraws and the depth arrows read that map. The lock timer counts the box's text down
 * and calls LockScreen at zero. Messages arrive either as CQuoteTextEvent or by window handle, and
 * both paths reach the same three handlers.
 */
#include "QuoteFormView.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>
#include <QResizeEvent>
#include <algorithm>
#include <climits>
#include <memory>

#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "Config.h"
#include "ContractGroupSetupDlg.h"
#include "DeepQuoteStatic.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "LoginDlg.h"
#include "OrderWindows.h"
#include "QuoteParentDlg.h"
#include "QuoteTextEvent.h"
#include "TaviOrderPanelDlg.h"
#include "TradingMessages.h"
#include "WinMessages.h"

namespace {

struct TabPage {
  const char* title;
  const char* grid;
};
// Tab order of the pages; each page also takes its grid's name from here.
const TabPage kTabPages[CQuoteFormView::kTabs] = {
    {"上期所", "SFEMarketGrid"},   {"大商所", "DZEMarketGrid"}, {"郑商所", "CZCEMarketGrid"},
    {"中金所", "CFFEXMarketGrid"}, {"自定义", "MarketGrid"},
};
// Quotes reach the custom tab first, then the exchanges.
const int kFeedOrder[CQuoteFormView::kTabs] = {4, 0, 1, 2, 3};

// These periods are read when a view is constructed, so SetTimerPeriods only affects views made
// after it.
int g_nPollMs = 200;
int g_nLockMs = 1000;

// The stored lock time, at least 10 s: a 0 (or a slip of the keyboard) would
// lock the screen a second after the mouse stops, again and again.
int LockSeconds(const CConfig& config) { return std::max(10, config.m_SystemParametorSet.locktime()); }

// A function-local static, made on first use. An empty function means LockScreen falls back to
// RunLockScreen.
std::function<int(QWidget*)>& LockRunner() {
  static std::function<int(QWidget*)> runner;
  return runner;
}

}  // namespace

void CQuoteFormView::SetLockRunner(std::function<int(QWidget*)> runner) { LockRunner() = std::move(runner); }

void CQuoteFormView::SetTimerPeriods(int pollMs, int lockMs) {
  g_nPollMs = pollMs > 0 ? pollMs : 200;
  g_nLockMs = lockMs > 0 ? lockMs : 1000;
}

CQuoteFormView::CQuoteFormView(CGlobleData& store, CConfig& config, COrderWindows& orders, CLoginWindows& logins,
                               QWidget* parent)
    : QWidget(parent), m_store(store), m_config(config), m_orders(orders), m_logins(logins) {
  setObjectName(QString::number(IDD));
  m_wndTab = new QTabWidget(this);
  m_wndTab->setObjectName(QString::number(IDC_TAB));
  m_wndDeep = new CDeepQuoteStatic(this);
  m_btnCollapse = new QPushButton(this);
  m_btnCollapse->setObjectName(QString::number(IDC_COLLAPSE));
  m_btnCollapse->setFocusPolicy(Qt::NoFocus);
  m_chkAutoLock = new QCheckBox(QStringLiteral("300秒以后自动锁屏"), this);
  m_chkAutoLock->setObjectName(QString::number(IDC_AUTO_LOCK));
  m_chkAutoLock->setFocusPolicy(Qt::NoFocus);
  // The count's text changes every second: nothing under the box repaints.
  m_chkAutoLock->setAutoFillBackground(true);
  // The intervals are set here, but neither timer starts yet: the poll starts in OnInitialUpdate,
  // and the count starts only when OnBnClickedAutoLock arms it.
  m_timerPoll.setInterval(g_nPollMs);
  m_timerLock.setInterval(g_nLockMs);
  connect(&m_timerPoll, &QTimer::timeout, this, [this] { OnTimer(TIMER_QUOTE_POLL); });
  connect(&m_timerLock, &QTimer::timeout, this, [this] { OnTimer(TIMER_AUTO_LOCK); });
  connect(m_btnCollapse, &QPushButton::clicked, this, &CQuoteFormView::OnBnClickedCollapse);
  connect(m_chkAutoLock, &QCheckBox::clicked, this, &CQuoteFormView::OnBnClickedAutoLock);
}

CQuoteFormView::~CQuoteFormView() {
  m_timerPoll.stop();
  m_timerLock.stop();
}

CQuoteParentDlg* CQuoteFormView::Page(int index) const {
  // Out-of-range indexes, and every index before OnInitialUpdate, give null.
  return index >= 0 && index < kTabs ? m_pages[index] : nullptr;
}

void CQuoteFormView::OnInitialUpdate() {
  // Later calls do nothing, so the pages and tabs are never made twice.
  if (m_bInitialised) return;
  m_bInitialised = true;
  m_timerPoll.start();
  // The layout is read once; a later change to the setting does not affect this view.
  m_bCompact = m_config.m_InterFaceSet.taviorderstype() != 0;
  for (int i = 0; i < kTabs; ++i) {
    CQuoteParentDlg* page = new CQuoteParentDlg(m_store, m_config);
    page->m_strGridName = QString::fromUtf8(kTabPages[i].grid);
    page->m_strTabName = QString::fromUtf8(kTabPages[i].title);
    page->Create(m_wndTab);
    m_pages[i] = page;
  }
  for (int i = 0; i < kTabs; ++i) m_wndTab->addTab(m_pages[i], m_pages[i]->m_strTabName);
  m_wndTab->setCurrentIndex(0);
  if (m_bCompact) {
    // The compact layout has no room for the panel; it is still fed.
    m_btnCollapse->hide();
    m_wndDeep->hide();
  }
  // setChecked emits no clicked signal, so the box starts ticked without arming the count. It only
  // shows the lock time until OnBnClickedAutoLock runs.
  m_chkAutoLock->setChecked(true);
  SetLockText(LockSeconds(m_config));
  LayoutControls();
}

int CQuoteFormView::LockBoxWidth() {
  // The width only grows, so the box keeps its width when the count's text gets shorter, as from
  // 100 to 99 seconds.
  m_nLockBoxWidth = std::max(m_nLockBoxWidth, m_chkAutoLock->sizeHint().width());
  return m_nLockBoxWidth;
}

void CQuoteFormView::PlaceLockBox(int tabRight, int bottom, int minWidth) {
  // For example, in the compact layout with a 60-pixel minimum and text needing 150 pixels, the
  // box is 150 pixels wide.
  const int width = std::max(minWidth, LockBoxWidth());
  // Inside the tab control's frame, in the pages' 20-pixel bottom strip.
  int right = tabRight - 2;
  int strip = bottom - 2;
  // A shown page gives the exact strip from its own geometry. Otherwise the fallback stays 2
  // pixels inside the given right and bottom edges.
  if (QWidget* shown = m_wndTab->currentWidget(); shown != nullptr && shown->isVisible() && shown->width() > 0) {
    const QPoint origin = shown->mapTo(this, QPoint(0, 0));
    right = origin.x() + shown->width();
    strip = origin.y() + shown->height();
  }
  m_chkAutoLock->setGeometry(right - width, strip - 20, width, 20);
  // The reserve is the box width plus the gap between the page's right edge and the tab control's.
  // For example, a 140-pixel box, tabRight 800 and a page ending at 796 give a reserve of 144.
  const int reserve = width + (tabRight - right);
  for (CQuoteParentDlg* page : m_pages) {
    // Pages that already have this reserve are skipped, so repeated layout passes do not keep
    // posting resize events.
    if (page == nullptr || page->Grid().GetBarReserve() == reserve) continue;
    page->Grid().SetBarReserve(reserve);
    // The page lays its bar out again.
    QCoreApplication::postEvent(page, new QResizeEvent(page->size(), page->size()));
  }
}

void CQuoteFormView::LayoutControls() {
  const QRect r = rect();
  // R and B are one past the last pixel. rect() starts at (0, 0), so L and T are 0 and R - L is
  // the width.
  const int L = r.left(), T = r.top(), R = r.right() + 1, B = r.bottom() + 1;
  if (m_bCompact) {
    m_wndTab->setGeometry(L, T, R - L, B - T);
    m_wndTab->show();
    PlaceLockBox(R, B, 60);
  } else if (m_bCollapsed == 0) {
    m_wndTab->setGeometry(L, T, R - 200 - L, B - T);
    m_wndTab->show();
    PlaceLockBox(R - 200, B, 135);
    m_btnCollapse->setGeometry(R - L - 200, T, 15, B - T);
    m_wndDeep->setGeometry(R - L - 185, T, L + 185, B - T);
    m_wndDeep->show();
  } else {
    // Collapsed: only the 15-pixel button strip is kept at the right.
    m_wndTab->setGeometry(L, T, R - 15 - L, B - T);
    m_wndTab->show();
    PlaceLockBox(R - 15, B, 135);
    m_btnCollapse->setGeometry(R - L - 15, T, L + 15, B - T);
    m_wndDeep->hide();
  }
  m_chkAutoLock->show();
  // Over the tab area's bottom-right corner.
  m_chkAutoLock->raise();
}

void CQuoteFormView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutControls();
}

void CQuoteFormView::OnBnClickedCollapse() {
  // Toggles between 0 and 1.
  m_bCollapsed = m_bCollapsed == 0 ? 1 : 0;
  LayoutControls();
}

// --- quotes ---

void CQuoteFormView::OnTimer(int id) {
  // Any id other than the lock timer's runs a poll.
  if (id == TIMER_AUTO_LOCK)
    AutoLockTick();
  else
    PollQuotes();
}

void CQuoteFormView::PollQuotes() {
  std::vector<CST::MarketData> quotes;
  // All pending quotes are moved out at once, so each quote is handled in exactly one poll.
  m_store.TakeQuoteQueue(quotes);
  // The panel is looked up once per poll, and only in the compact layout.
  CTaviOrderPanelDlg* panel = m_bCompact ? m_orders.Panel() : nullptr;
  for (const CST::MarketData& quote : quotes) {
    // ApplyQuote runs before the map is updated, because the depth arrows compare this quote with
    // the previous one. Storing it first would compare the quote with itself.
    ApplyQuote(quote);
    m_mapLastQuote.Set(quote.instrumentid(), quote);
    if (panel != nullptr && panel->HasWindow()) panel->UpdateQuote(quote);
  }
  // Only the current tab's grid is refreshed each poll.
  RefreshVisibleTab();
}

Deep_Quote_Item_tag CQuoteFormView::FillDepthRow(const CST::MarketData& quote) const {
  CST::ContractData contract;
  const bool known = m_store.FindContract(quote.instrumentid(), &contract);
  // For a contract the store does not know, a null contract is passed.
  return ::FillDepthRow(quote, known ? &contract : nullptr);
}

void CQuoteFormView::ApplyQuote(const CST::MarketData& quote) {
  // An empty instrument id never matches, even when the panel shows no contract.
  if (ToGbk(m_wndDeep->GetContract()) == quote.instrumentid() && !quote.instrumentid().empty()) {
    const Deep_Quote_Item_tag current = FillDepthRow(quote);
    Deep_Quote_Item_tag previous;
    CST::MarketData last;
    // Without an earlier quote, previous stays default-constructed.
    if (m_mapLastQuote.Get(quote.instrumentid(), last)) previous = FillDepthRow(last);
    m_wndDeep->SetRows(current, previous);
  }
  FeedTabs(quote);
}

void CQuoteFormView::FeedTabs(const CST::MarketData& quote) {
  // Pages that are still null, before OnInitialUpdate, are skipped.
  for (int index : kFeedOrder)
    if (m_pages[index] != nullptr) m_pages[index]->OnQuote(quote);
}

void CQuoteFormView::RefreshVisibleTab() {
  CQuoteParentDlg* page = Page(m_wndTab->currentIndex());
  if (page != nullptr) page->Grid().Refresh(0);
}

// --- auto-lock ---

bool CQuoteFormView::IsAutoLockTicked() const { return m_chkAutoLock->isChecked(); }

void CQuoteFormView::SetLockText(int count) {
  m_nLockCount = count;
  m_chkAutoLock->setText(QStringLiteral("%1 秒以后自动锁屏").arg(count));
  // A longer count (a larger lock time) widens the box.
  if (m_bInitialised && m_chkAutoLock->sizeHint().width() > m_nLockBoxWidth) LayoutControls();
}

void CQuoteFormView::OnBnClickedAutoLock() {
  // Stopping before starting restarts the period, so the first tick comes a full period after the
  // click or activity.
  m_timerLock.stop();
  if (!m_chkAutoLock->isChecked()) return;
  m_timerLock.start();
  // Re-arming always restarts the count from the lock time, at least 10 seconds.
  SetLockText(LockSeconds(m_config));
}

void CQuoteFormView::AutoLockTick() {
  // The count stops one below the smallest int rather than wrap.
  const int n = std::max(m_nLockCount, INT_MIN + 1);
  // For example, armed at 10, the ticks show 9 down to 0. On the next tick n is 0, and the screen
  // locks after the text briefly reads -1.
  SetLockText(n - 1);
  if (n == 0) LockScreen();
}

int CQuoteFormView::LockScreen() {
  // No count under a lock: it would open a second lock screen at 0.
  m_timerLock.stop();
  // Every window of the program goes under the lock, as with the lock command.
  QPointer<CQuoteFormView> self(this);
  QWidget* main = window();
  // A runner set with SetLockRunner takes the place of RunLockScreen. The lock covers the
  // top-level window.
  const int result = LockRunner() ? LockRunner()(main) : RunLockScreen(m_config, m_store, m_logins, main);
  // The view can be deleted while the lock screen runs. In that case the guard reads null and no
  // member is touched.
  if (self == nullptr) return result;
  // Stopped again, because OnBnClickedAutoLock may have run while the lock screen was up and
  // restarted the count.
  m_timerLock.stop();
  // The box shows the lock time again until the mouse moves.
  SetLockText(LockSeconds(m_config));
  return result;
}

// --- messages ---

void CQuoteFormView::OnQuoteContractClick(const QString* code) {
  // A null code, or the contract already shown, changes nothing.
  if (code == nullptr || *code == m_wndDeep->GetContract()) return;
  m_wndDeep->SetContract(*code);
  const std::string bytes = ToGbk(*code);
  CST::MarketData last;
  // The last polled quote is preferred. Without one, the row is built from the code alone.
  const Deep_Quote_Item_tag row = m_mapLastQuote.Get(bytes, last) ? FillDepthRow(last) : DepthRowOfCode(bytes);
  // The same row twice: no arrows on the first picture.
  m_wndDeep->SetRows(row, row);
}

void CQuoteFormView::OnEditContractGroup(const QString& title) {
  CContractGroupSetupDlg dialog(m_store, m_config);
  // The dialog gets the tab's title and the view both as a pointer and as a handle, and it runs
  // modally.
  dialog.m_strEditTab = title;
  dialog.m_pQuoteFormView = this;
  dialog.m_hQuoteFormView = GetSafeHwnd();
  dialog.exec();
}

std::vector<std::string> CQuoteFormView::GetTabContracts(const QString& title) const {
  // Titles are compared as GBK bytes with the configured tab names. The first match wins, and no
  // match gives an empty list.
  const std::string name = ToGbk(title);
  for (const QuoteTabItem& tab : m_config.GetQuoteTabs())
    if (tab.name == name) return tab.contracts;
  return {};
}

void CQuoteFormView::RedrawPrices() {
  for (int i = 0; i < kTabs; ++i) {
    CQuoteParentDlg* page = Page(i);
    if (page == nullptr) continue;
    for (const std::string& code : page->Grid().Rows().Codes()) {
      CST::MarketData quote;
      // Contracts without a quote in the store keep the rows they have.
      if (!m_store.FindQuote(code, &quote)) continue;
      page->OnQuote(quote);
      // What the board shows, the depth panel shows on a click.
      CST::MarketData last;
      // The map is filled only where it has nothing, so a quote already polled is not replaced by
      // the store's.
      if (!m_mapLastQuote.Get(code, last)) m_mapLastQuote.Set(code, quote);
    }
    page->Grid().Refresh(1);
  }
  const std::string deep = ToGbk(m_wndDeep->GetContract());
  CST::MarketData quote;
  // The same row is passed twice, so the panel shows no arrows after the redraw.
  if (!deep.empty() && m_store.FindQuote(deep, &quote)) m_wndDeep->SetRows(FillDepthRow(quote), FillDepthRow(quote));
}

void CQuoteFormView::OnReloadContractGroup() {
  CQuoteParentDlg* page = Page(m_wndTab->currentIndex());
  if (page == nullptr) return;
  const std::vector<std::string> contracts = GetTabContracts(page->m_strTabName);
  CCTQoTGridCtrl& grid = page->Grid();
  // The grid is emptied, then refilled from the configured list, from its last contract to its
  // first.
  grid.RemoveAllContracts();
  CGlobleData& store = m_store;
  for (auto it = contracts.rbegin(); it != contracts.rend(); ++it) {
    grid.AddContract(*it);
    CST::MarketData quote;
    if (store.FindQuote(*it, &quote)) page->OnQuote(quote);
  }
  // Scrolls the refilled grid back to its first row.
  if (CCTQoTReportControl* report = grid.GetReportCtrl()) report->SetTopRow(0);
}

bool CQuoteFormView::event(QEvent* event) {
  // Every CQuoteTextEvent is consumed here, including messages with an unknown id. All other
  // events go to QWidget.
  if (event->type() == CQuoteTextEvent::Type()) {
    const CQuoteTextEvent* message = static_cast<CQuoteTextEvent*>(event);
    switch (message->Msg()) {
      case WM_QUOTE_CONTRACT_CLICK:
        OnQuoteContractClick(&message->Text());
        break;
      case WM_EDIT_CONTRACT_GROUP:
        OnEditContractGroup(message->Text());
        break;
      case WM_RELOAD_CONTRACT_GROUP:
        OnReloadContractGroup();
        break;
      default:
        break;
    }
    return true;
  }
  return QWidget::event(event);
}

LRESULT CQuoteFormView::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_QUOTE_CONTRACT_CLICK:
      // A click's payload is only read, while the edit message's payload is taken over, so the
      // unique_ptr frees the heap QString even when it is null-checked out.
      if (const auto code = ReadPayload<WM_QUOTE_CONTRACT_CLICK>(wParam, 0)) OnQuoteContractClick(&*code);
      return 0;
    case WM_EDIT_CONTRACT_GROUP: {
      std::unique_ptr<QString> title = TakePayload<WM_EDIT_CONTRACT_GROUP>(wParam, 0);
      if (title != nullptr) OnEditContractGroup(*title);
      return 0;
    }
    case WM_RELOAD_CONTRACT_GROUP:
      OnReloadContractGroup();
      return 0;
    default:
      // Every message, handled or not, returns 0.
      return 0;
  }
}
