/*
 * Tests drive the main frame through start-up, its status panes and clocks, notices, the splitter
 * layout, the return-pane toggle, order and market messages, mouse activity, exit, a termination
 * signal and help. A replaced global operator delete feeds a lock-free open-addressing table, so a
 * test can check that each heap payload it posts is freed. The fixture offers two ways in: StartUp
 * scripts the login and disclaimer dialogs before InitInstance, and MakeFrame writes the layout
 * settings into the config store before it builds a bare frame and routes that frame's handle to
 * it. TearDown removes the window handler before it destroys the frame.
 */
#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "FrameLogic.h"
#include "GbkText.h"
#include "Icons.h"
#include "LoginDlg.h"
#include "LoginTestSupport.h"
#include "MZTKDlg.h"
#include "MainFrame.h"
#include "PriceCases.h"
#include "PriceDigits.h"
#include "StoreTestAccess.h"
#include "TestTempDir.h"
#include "VantorApp.h"
#include "WinMessages.h"
#include "WindowTestHub.h"

// Counts the frees of chosen heap blocks, whoever frees them: global delete is
// replaced in this program. The sanitizers bring their own allocator (and a
// leak checker), so there the count is not kept.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRUM_FREE_WATCH 0
#else
// The watch is on only when neither sanitizer macro is defined; every check of a free count is
// guarded by this value.
#define KESTRUM_FREE_WATCH 1
#endif

namespace freewatch {
// Open addressing with lock-free slots: delete may run on any thread and
// inside any lock, so it takes none.
constexpr std::size_t kSlots = 1 << 16;
// This marks a freed slot. It differs from nullptr, so Note keeps probing past it, and Watch never
// claims it again because Watch only takes null slots. Each watched block is therefore counted at
// most once, even if its address is reused and freed again.
const void* const kGone = reinterpret_cast<const void*>(1);
std::atomic<const void*> g_slots[kSlots];
std::atomic<int> g_watched{0};
std::atomic<int> g_freed{0};

// The low 4 bits are dropped and the rest is masked to the table size; for example 0x12340 >> 4 is
// 0x1234, and masking with 0xFFFF keeps 0x1234 as the home slot.
std::size_t Home(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 4) & (kSlots - 1); }

// Before the block can be freed (before it is posted).
void Watch(const void* p) {
  // Linear probing starts at the home slot and wraps through the mask, for at most kSlots tries.
  // The compare-exchange claims a slot only if it is still null, so two threads watching at once
  // never share a slot.
  for (std::size_t i = Home(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
    const void* empty = nullptr;
    if (g_slots[i].compare_exchange_strong(empty, p)) {
      g_watched.fetch_add(1);
      return;
    }
  }
  std::abort();  // more blocks watched at once than a test needs
}

// Note is called on every delete in the program, from any thread.
void Note(const void* p) {
  // While nothing is watched, every delete returns here at once, without touching the table.
  if (p == nullptr || g_watched.load(std::memory_order_relaxed) == 0) return;
  for (std::size_t i = Home(p), n = 0; n < kSlots; i = (i + 1) & (kSlots - 1), ++n) {
    const void* seen = g_slots[i].load();
    // A null slot ends the probe chain. Watch would have put p at this slot or before it, so p was
    // never watched.
    if (seen == nullptr) return;
    // The compare-exchange to kGone lets only one of two racing frees of the same pointer count
    // it.
    if (seen == p && g_slots[i].compare_exchange_strong(seen, kGone)) {
      g_freed.fetch_add(1);
      return;
    }
  }
}

// Clearing the slots and counters before a test watches anything keeps marks from an earlier test
// from lengthening the probe chains or adding to the counts.
void Reset() {
  for (auto& slot : g_slots) slot.store(nullptr);
  g_freed = 0;
  g_watched = 0;
}

int Watched() { return g_watched.load(); }
int Freed() { return g_freed.load(); }

// The watched block, for a statement that posts it.
template <class T>
T* Watched(T* p) {
  // The block is registered before the caller wraps and posts it, so a free on another thread
  // cannot run before Watch.
  Watch(p);
  return p;
}
}  // namespace freewatch

#if KESTRUM_FREE_WATCH
// Both the unsized and the sized delete are replaced, so a watched block is noted whichever form
// frees it.
void operator delete(void* p) noexcept {
  freewatch::Note(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  freewatch::Note(p);
  std::free(p);
}
#endif

namespace {

class MainFrameTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    // Each GUI log line is collected, so a test can count how often a message was logged.
    logObserver.Set([this](const QString& line) { logLines << line; });
  }
  void TearDown() override {
    // The handler for the frame's handle goes first, so nothing is dispatched to the frame while
    // it is being destroyed.
    UninstallWindowHandler();
    frame.reset();
    LoginTest::TearDown();
  }
  // Starts the program and gets through its start-up dialogs: the trader
  // logs in and accepts the disclaimer.
  void StartUp(CvantorApp& app) {
    // The script is armed before InitInstance because both dialogs open modally inside it. Each
    // handler fills or clicks the button found by the given object name.
    ModalScript script;
    script.On<CLoginDlg>([](CLoginDlg& dlg) {
      dlg.UserEdit()->setText(QString::fromUtf8(kTrader));
      dlg.PasswordEdit()->setText(QString::fromUtf8(kPassword));
      QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1018")), Qt::LeftButton);
    });
    script.On<CMZTKDlg>(
        [](CMZTKDlg& dlg) { QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("1080")), Qt::LeftButton); });
    script.Start();
    ASSERT_TRUE(app.InitInstance());
    // The wait lasts up to 40 s, until both scripted dialogs have run and no modal widget is left.
    ASSERT_TRUE(Until([&] { return script.Done() && QApplication::activeModalWidget() == nullptr; },
                      std::chrono::milliseconds(40000)));
  }
  // The two interface settings are written before the frame is built, so it lays itself out with
  // them. MakeFrame may be called several times in one test: the old handler is removed first,
  // then the assignment destroys the previous frame.
  CMainFrame& MakeFrame(int tavi = 0, int showType = 0) {
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.set_taviorderstype(tavi);
    cfg.m_InterFaceSet.set_orderdlgshowtype(showType);
    UninstallWindowHandler();
    frame = std::make_unique<CMainFrame>();
    EXPECT_TRUE(frame->OnCreate());
    InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
    return *frame;
  }
  // A screenshot of the widget is saved into the current directory under the given name, and its
  // path is returned.
  static QString Grab(QWidget& w, const char* name) {
    const QString path = QDir::currentPath() + "/" + name;
    w.grab().save(path);
    return path;
  }
  std::unique_ptr<CMainFrame> frame;
  QStringList logLines;
  ScopedGuiLogObserver logObserver;
};

// A full start-up must leave a maximized main frame, registered as the main window, with the
// store's init flag set and the start-up line logged once.
TEST_F(MainFrameTest, StartUpShowsTheFrameAndRunsTheStartupMessageOnce) {
  CvantorApp app;
  StartUp(app);
  CMainFrame* main = app.GetMainFrame();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Zeph多帐号期货交易终端(1.1.22.901)"));
  EXPECT_TRUE(main->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(GetMainWnd(), main->GetSafeHwnd());
  EXPECT_TRUE(CGlobleDataManager::instance()->m_bInit.load());
  EXPECT_EQ(logLines.count(QStringLiteral("客户端版本号1.1.22.901")), 1);
  // A second start-up message changes nothing.
  EXPECT_EQ(SendWindowMessage<WM_STARTUP_LOGIN>(main->GetSafeHwnd()), 0);
  EXPECT_EQ(logLines.count(QStringLiteral("客户端版本号1.1.22.901")), 1);
  Grab(*main, "frame-normal.png");
  app.ExitInstance();
  // ExitInstance clears the registered main window.
  EXPECT_EQ(GetMainWnd(), nullptr);
}

TEST_F(MainFrameTest, StatusPanesInOrderWithTheirTextsAndWidths) {
  CMainFrame& f = MakeFrame();
  QList<CStatusPane*> panes = f.statusBar()->findChildren<CStatusPane*>();
  // The six panes are checked in the order findChildren gives them, starting with the notice
  // pane's id.
  ASSERT_EQ(panes.size(), 6);
  const int ids[] = {10007, 10002, 10003, 10004, 10005, 10006};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(panes[i]->GetID(), ids[i]);
  EXPECT_EQ(f.NoticePane()->text(), QStringLiteral("重要通知"));
  EXPECT_EQ(f.NoticePane()->toolTip(), QStringLiteral("重要通知"));
  EXPECT_TRUE(f.NoticePane()->IsClickable());
  EXPECT_EQ(f.IconPane()->GetIconID(), IDI_LINK_DOWN);
  EXPECT_EQ(f.IconPane()->toolTip(), QStringLiteral("行情断开"));
  EXPECT_EQ(f.IconPane()->width(), 40);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.ClockPane(i)->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(f.ClockPane(i)->toolTip().isEmpty());
    EXPECT_FALSE(f.ClockPane(i)->IsClickable());
    EXPECT_EQ(f.ClockPane(i)->width(), 70);
    EXPECT_EQ(f.ClockPane(i)->font().pixelSize(), 16);
  }
  // Menu commands carry their ids; 32800 and 32801 have no menu item.
  for (int id : {32795, 32796, 32786, 32799, 32807, 32784, 32804, 32802, 32803, 32788, 32787, 32789, 32790, 32793,
                 32792, 32805, 32800, 32801})
    EXPECT_NE(f.CommandAction(id), nullptr) << id;
  // Neither command without a menu item may appear in any menu of the bar, nor in the bar itself.
  for (QMenu* menu : f.menuBar()->findChildren<QMenu*>()) {
    EXPECT_FALSE(menu->actions().contains(f.CommandAction(32800))) << menu->title().toStdString();
    EXPECT_FALSE(menu->actions().contains(f.CommandAction(32801))) << menu->title().toStdString();
  }
  EXPECT_FALSE(f.menuBar()->actions().contains(f.CommandAction(32800)));
  EXPECT_EQ(f.menuBar()->objectName(), QStringLiteral("Menu Bar"));
}

TEST_F(MainFrameTest, ClocksShowLocalTimeUntilALoginSetsDifferences) {
  CMainFrame& f = MakeFrame();
  CGlobleData& store = *CGlobleDataManager::instance();
  // With all exchange offsets at zero, every clock shows the local time formatted with offset 0.
  f.OnTimer(1);
  const QString now = QString::fromStdString(FormatExchangeClock(std::time(nullptr), 0));
  const QString names[] = {QStringLiteral("上海所"), QStringLiteral("郑商所"), QStringLiteral("大商所"),
                           QStringLiteral("中金所")};
  for (int i = 0; i < 4; ++i) {
    // A second may tick between the two readings.
    const QString shown = f.ClockPane(i)->text();
    EXPECT_TRUE(shown == now || shown == QString::fromStdString(FormatExchangeClock(std::time(nullptr), 0))) << i;
    EXPECT_EQ(f.ClockPane(i)->toolTip(), names[i]);
  }
  // Only the second pane, whose tooltip is names[1], should move ahead, here by 3600 s.
  store.m_nCzceTimeDiff = 3600;
  f.OnTimer(1000);
  const time_t t = std::time(nullptr);
  const QString ahead = f.ClockPane(1)->text();
  EXPECT_TRUE(ahead == QString::fromStdString(FormatExchangeClock(t, 3600)) ||
              ahead == QString::fromStdString(FormatExchangeClock(t - 1, 3600)));
  // The store is a shared singleton, so the offset is reset for later tests.
  store.m_nCzceTimeDiff = 0;
}

TEST_F(MainFrameTest, NoticePaneClickEmptiesItOtherPanesIgnoreClicks) {
  CMainFrame& f = MakeFrame();
  f.resize(1400, 800);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.SetNoticeText(QStringLiteral("提示"));
  // Clicks on the icon and clock panes must leave every pane's text as it was; only the notice
  // pane's click empties it.
  EXPECT_TRUE(f.NoticePane()->toolTip().isEmpty());  // the first notice empties the tooltip
  f.OnTimer(1);
  const QString clock = f.ClockPane(0)->text();
  QTest::mouseClick(f.IconPane(), Qt::LeftButton);
  QTest::mouseClick(f.ClockPane(0), Qt::LeftButton);
  EXPECT_EQ(f.NoticePane()->text(), QStringLiteral("提示"));
  EXPECT_EQ(f.IconPane()->GetIconID(), IDI_LINK_DOWN);
  EXPECT_EQ(f.ClockPane(0)->text(), clock);
  QTest::mouseClick(f.NoticePane(), Qt::LeftButton);
  EXPECT_TRUE(f.NoticePane()->text().isEmpty());
}

// A kept notice carries the exchange's time, as the clock panes show it, not
// the machine's: here the exchanges run 5 h 17 min ahead of it.
TEST_F(MainFrameTest, NoticeTimesAreTheExchangeTimeOfTheClockPanes) {
  CGlobleData& store = *CGlobleDataManager::instance();
  // 5 * 3600 + 17 * 60 gives 19020 s.
  const int32_t ahead = 5 * 3600 + 17 * 60;
  for (std::atomic<int32_t>* diff :
       {&store.m_nShfeTimeDiff, &store.m_nCzceTimeDiff, &store.m_nDceTimeDiff, &store.m_nCffexTimeDiff})
    diff->store(ahead);
  CMainFrame& f = MakeFrame();
  const time_t before = std::time(nullptr);
  f.KeepNotice(QStringLiteral("撤单失败：A"));
  f.OnTimer(1);
  const time_t after = std::time(nullptr);
  const QString tip = f.NoticePane()->toolTip();
  const QString clock = f.ClockPane(0)->text();
  // The offsets are reset before the checks, so a failed check cannot leave the singleton shifted.
  for (std::atomic<int32_t>* diff :
       {&store.m_nShfeTimeDiff, &store.m_nCzceTimeDiff, &store.m_nDceTimeDiff, &store.m_nCffexTimeDiff})
    diff->store(0);
  bool exchangeTime = false;
  // The notice was stamped at some second between before and after, so each second in that range
  // is tried. The tooltip begins with that clock text followed by two spaces.
  for (time_t t = before; t <= after; ++t)
    exchangeTime = exchangeTime || tip.startsWith(QString::fromStdString(FormatExchangeClock(t, ahead)) + "  ");
  EXPECT_TRUE(exchangeTime) << tip.toStdString() << " beside the clock " << clock.toStdString();
  EXPECT_TRUE(tip.endsWith(QStringLiteral("撤单失败：A"))) << tip.toStdString();
}

TEST_F(MainFrameTest, RowsFollowTheClientHeightInBothLayouts) {
  // row0 and row1 are the expected heights of the first two splitter rows for a given layout
  // setting pair and client height. For example, tavi 0 at height 900 gives 410 and 80, and the
  // third row takes the rest after the handles.
  struct Case {
    int tavi;
    int showType;
    int height;
    int row0;
    int row1;  // 0: hidden
  } cases[] = {
      {0, 0, 500, 250, 80}, {0, 0, 900, 410, 80},  {0, 0, 1200, 560, 80}, {0, 1, 900, 410, 0},
      {0, 2, 900, 410, 80}, {1, 0, 500, 250, 230}, {1, 0, 900, 335, 230}, {1, 1, 1200, 485, 230},
  };
  for (const Case& c : cases) {
    CMainFrame& f = MakeFrame(c.tavi, c.showType);
    // The frame is made taller than the client height, and the splitter itself is then sized to
    // the exact case height.
    f.resize(1600, c.height + 200);
    f.show();
    QCoreApplication::processEvents();
    CMySplitterWnd* rows = f.MainSplitter();
    rows->resize(1600, c.height);  // the client area
    const QList<int> sizes = rows->sizes();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[0], c.row0) << c.tavi << "/" << c.showType << "/" << c.height;
    EXPECT_EQ(sizes[1], c.row1) << c.tavi << "/" << c.showType << "/" << c.height;
    EXPECT_EQ(rows->widget(1)->isHidden(), c.row1 == 0);
    // When row 1 is hidden its handle goes with it, so one handle width is counted instead of two.
    EXPECT_EQ(sizes[0] + sizes[1] + sizes[2] + rows->handleWidth() * (c.row1 ? 2 : 1), c.height);
    EXPECT_EQ(f.IsCompactLayout(), c.tavi != 0);
    // Only the compact layout (tavi not 0) has a trade splitter.
    EXPECT_EQ(f.TradeSplitter() != nullptr, c.tavi != 0);
    EXPECT_EQ(f.ReturnsSplitter()->handleWidth(), 7);
    EXPECT_FALSE(rows->opaqueResize());
  }
  CMainFrame& compact = MakeFrame(1, 0);
  compact.resize(1600, 1000);
  compact.show();
  QCoreApplication::processEvents();
  Grab(compact, "frame-compact.png");
}

TEST_F(MainFrameTest, ReturnPaneToggleHidesOneHalfThenRestoresBoth) {
  CMainFrame& f = MakeFrame();
  f.show();
  QWidget* orders = f.ReturnsSplitter()->widget(0);
  QWidget* deals = f.ReturnsSplitter()->widget(1);
  // Each step sends the toggle with its which value and checks both halves and the maximized flag.
  // Sending the same value twice restores both halves, value 3 only sets the flag, and the next
  // toggle after that clears the flag whatever its value.
  struct Step {
    WPARAM which;
    bool ordersHidden;
    bool dealsHidden;
    int flag;
  } steps[] = {
      {1, false, true, 1},  {1, false, false, 0},  // the order view takes the row, then both again
      {2, true, false, 1},  {2, false, false, 0}, {3, false, false, 1},  // nothing hidden, but the flag is set
      {1, false, false, 0},
  };
  for (const Step& s : steps) {
    SendWindowMessage<WM_TOGGLE_RETURN_PANE>(f.GetSafeHwnd(), static_cast<int>(s.which));
    EXPECT_EQ(orders->isHidden(), s.ordersHidden) << s.which;
    EXPECT_EQ(deals->isHidden(), s.dealsHidden) << s.which;
    EXPECT_EQ(f.m_bReturnPaneMaximized, s.flag) << s.which;
  }
}

// Every field except the status is fixed, so the notice text can be compared whole. The leading
// spaces of the system order number do not appear in the expected notice.
CST::OrderData Rejected(const char* status) {
  CST::OrderData o;
  o.set_account_no("80010001");
  o.set_contract("cu2501");
  o.set_bs_flag("0");
  o.set_eo_flag("1");
  o.set_vol(3);
  o.set_price(3550.5);
  o.set_sys_order("  12345");
  o.set_status(status);
  return o;
}

TEST_F(MainFrameTest, OrderReturnKeepsARejectionPastTheNextReturn) {
  CMainFrame& f = MakeFrame();
  // "资金不足%s" in GBK: the server's text is never read as a format.
  PostWindowMessage<WM_ORDER_RETURN>(f.GetSafeHwnd(),
                                     std::make_unique<std::string>("\xD7\xCA\xBD\xF0\xB2\xBB\xD7\xE3%s%1"),
                                     std::make_unique<CST::OrderData>(Rejected("e")));
  // The posted message is handled only when the queue is pumped.
  PumpMessages();
  EXPECT_EQ(f.NoticePane()->text(),
            QStringLiteral("下单失败：80010001,cu2501,买入,平仓,3,3550.5,委托号：12345,错误原因:资金不足%s%1"));
  // A later return with status "a" for the same order must not replace the kept rejection.
  PostWindowMessage<WM_ORDER_RETURN>(f.GetSafeHwnd(), std::make_unique<std::string>("ok"),
                                     std::make_unique<CST::OrderData>(Rejected("a")));
  PumpMessages();
  // A later return of the order does not end the refusal: it stays until read.
  EXPECT_EQ(f.NoticePane()->text(),
            QStringLiteral("下单失败：80010001,cu2501,买入,平仓,3,3550.5,委托号：12345,错误原因:资金不足%s%1"));
  // Without an order the text is still freed.
  freewatch::Reset();
  // The string is watched before it is posted with a null order, so its free is counted.
  PostWindowMessage<WM_ORDER_RETURN>(f.GetSafeHwnd(),
                                     std::unique_ptr<std::string>(freewatch::Watched(new std::string("x"))), nullptr);
  // PumpMessages returns the number of messages delivered: only this one is waiting.
  EXPECT_EQ(PumpMessages(), 1);
  if (KESTRUM_FREE_WATCH) EXPECT_EQ(freewatch::Freed(), 1);
}

TEST_F(MainFrameTest, RejectionNoticeShowsThePriceWithItsContractsDecimals) {
  CMainFrame& f = MakeFrame();
  CGlobleData& store = *CGlobleDataManager::instance();
  for (const ContractPriceCase& c : ContractPriceCases()) {
    CST::ContractData contract;
    contract.set_contract("zn2501");
    // Each case sets the contract's decimal count from its tick through PriceDigits, then expects
    // the rejected price shown with that count.
    contract.set_decimal(CST::PriceDigits(c.tick));
    StoreTestAccess(store).m_mapContract.Set("zn2501", contract);
    CST::OrderData o = Rejected("e");
    o.set_contract("zn2501");
    o.set_price(c.price);
    PostWindowMessage<WM_ORDER_RETURN>(f.GetSafeHwnd(), std::make_unique<std::string>("x"),
                                       std::make_unique<CST::OrderData>(o));
    PumpMessages();
    // Each refusal is kept: the pane shows the newest behind the count.
    EXPECT_TRUE(f.NoticePane()->text().endsWith(
        QStringLiteral("下单失败：80010001,zn2501,买入,平仓,3,%1,委托号：12345,错误原因:x")
            .arg(QString::fromUtf8(c.text))))
        << c.what << ": " << f.NoticePane()->text().toStdString();
  }
  // A price off the tick, refused for it, reads as it was sent.
  CST::ContractData whole;
  whole.set_contract("zn2501");
  // With zero decimals, the half in 3656.5 must still show.
  whole.set_decimal(0);
  StoreTestAccess(store).m_mapContract.Set("zn2501", whole);
  CST::OrderData off = Rejected("e");
  off.set_contract("zn2501");
  off.set_price(3656.5);
  PostWindowMessage<WM_ORDER_RETURN>(f.GetSafeHwnd(), std::make_unique<std::string>("x"),
                                     std::make_unique<CST::OrderData>(off));
  PumpMessages();
  EXPECT_TRUE(f.NoticePane()->text().endsWith(
      QStringLiteral("下单失败：80010001,zn2501,买入,平仓,3,3656.5,委托号：12345,错误原因:x")))
      << f.NoticePane()->text().toStdString();
  // The test contract is removed so that later tests see the store without it.
  StoreTestAccess(store).m_mapContract.Erase("zn2501");
}

TEST_F(MainFrameTest, MarketLinkStateFromAWorkerSetsIconTooltipAndNotice) {
  CMainFrame& f = MakeFrame();
  CGlobleData& store = *CGlobleDataManager::instance();
  {
    // The market flag is set under the store's lock, as the market-data login would set it.
    std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_MarketStateLock);
    StoreTestAccess(store).m_MarketState.is_market = 1;  // as the market-data login leaves it
  }
  f.SetNoticeText(QStringLiteral("旧通知"));
  // OnConnectState runs on a worker thread, and the frame updates later on the GUI thread, so the
  // result is awaited with Until. Going up clears the old notice, and going down sets a notice.
  std::thread([&] { store.OnConnectState("", true, "", 1); }).join();
  ASSERT_TRUE(Until([&] { return f.IconPane()->GetIconID() == IDI_LINK_UP; }));
  EXPECT_EQ(f.IconPane()->toolTip(), QStringLiteral("行情正常"));
  EXPECT_TRUE(f.NoticePane()->text().isEmpty());
  EXPECT_EQ(f.IconPane()->pixmap().toImage(), KestrumPixmap(IDI_LINK_UP, 16).toImage());
  std::thread([&] { store.OnConnectState("", false, "", 1); }).join();
  ASSERT_TRUE(Until([&] { return f.IconPane()->GetIconID() == IDI_LINK_DOWN; }));
  EXPECT_EQ(f.IconPane()->toolTip(), QStringLiteral("行情断开"));
  EXPECT_EQ(f.NoticePane()->text(), QStringLiteral("提示:和后台行情连接断开！！！"));
  // A trading account's state leaves the panes alone.
  std::thread([&] { store.OnConnectState("80010001", true, "", 0); }).join();
  // The queue is drained first, so an update from the account's state would already have been
  // shown.
  Until([] { return PendingMessages() == 0; });
  EXPECT_EQ(f.IconPane()->GetIconID(), IDI_LINK_DOWN);
}

TEST_F(MainFrameTest, ClientLoginResultWithoutStateShowsTheBox) {
  CMainFrame& f = MakeFrame();
  // A result without a state records one message box and no link change.
  SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(f.GetSafeHwnd(), nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("登录失败！"));
  EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
  AccountState market;
  market.is_market = 1;
  market.logged_in = true;
  // A logged-in market state turns the icon to link-up.
  SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(f.GetSafeHwnd(), market);
  EXPECT_EQ(f.IconPane()->GetIconID(), IDI_LINK_UP);
}

// Records what reaches the main window's handle instead of the frame.

TEST_F(MainFrameTest, EachMouseMovePostsOneActivityMessage) {
  CvantorApp app;
  StartUp(app);
  // The recorder replaces the frame as the handler of the main window's handle, so the messages
  // posted to it can be inspected.
  WindowTestHub recorder;
  InstallWindowHandler(app.GetMainFrame()->GetSafeHwnd(), &recorder);
  app.GetMainFrame()->hide();  // the dialog is the window under the mouse
  QDialog dialog;
  QVBoxLayout layout(&dialog);
  QLineEdit* edit = new QLineEdit(&dialog);
  layout.addWidget(edit);
  dialog.resize(300, 200);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  PumpMessages();
  // Messages from start-up and from showing the dialog are discarded, so only the move is counted.
  recorder.delivered.clear();
  QTest::mouseMove(edit, QPoint(5, 6));
  QCoreApplication::processEvents();
  PumpMessages();
  ASSERT_EQ(recorder.delivered.size(), 1u);
  EXPECT_EQ(recorder.delivered[0].msg, WM_USER_ACTIVITY);
  EXPECT_EQ(recorder.delivered[0].wParam, 0u);
  const QPoint at = edit->mapTo(&dialog, QPoint(5, 6));
  // lParam packs the point in dialog coordinates, x in the low 16 bits and y in the next 16: (5,
  // 6) in the edit is mapped through the edit's position in the dialog.
  EXPECT_EQ(recorder.delivered[0].lParam & 0xFFFF, at.x());
  EXPECT_EQ((recorder.delivered[0].lParam >> 16) & 0xFFFF, at.y());
  QTest::keyClick(edit, Qt::Key_A);
  QCoreApplication::processEvents();
  PumpMessages();
  EXPECT_EQ(recorder.delivered.size(), 1u);  // keys are no activity
  app.ExitInstance();
}

TEST_F(MainFrameTest, ExitWhileAWorkerFeedsReturnsFreesEveryPayload) {
  CvantorApp app;
  StartUp(app);
  const HWND main = app.GetMainFrame()->GetSafeHwnd();
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  freewatch::Reset();
  // The worker keeps posting order returns through the store and watched deal returns straight to
  // the main handle until it is told to stop.
  std::thread worker([&] {
    CGlobleData& store = *CGlobleDataManager::instance();
    for (int i = 0; !stop; ++i) {
      CST::OrderData o = Rejected(i % 2 ? "a" : "e");
      o.set_local_no(i);
      store.OnOrderData(o, 0, 0, "");  // posts WM_ORDER_RETURN while the hub is up
      PostWindowMessage<WM_DEAL_RETURN>(main, std::unique_ptr<CST::DealData>(freewatch::Watched(new CST::DealData)));
      ++posted;
    }
  });
  while (posted < 200) QCoreApplication::processEvents();
  app.ExitInstance();  // the hub closes first: later posts are dropped and freed
  // The worker is stopped only after ExitInstance, so its posts race the closing hub.
  stop = true;
  worker.join();
  EXPECT_EQ(GetMainWnd(), nullptr);
  EXPECT_EQ(PendingMessages(), 0);
  // Every deal posted was freed: by the frame while the hub was up, by the
  // hub when it closed with the message waiting, at once after that.
  if (KESTRUM_FREE_WATCH) {
    // Only the deal blocks are watched, at least one per counted round. Freed equal to Watched
    // means none of them was leaked.
    EXPECT_GE(freewatch::Watched(), 200);
    EXPECT_EQ(freewatch::Freed(), freewatch::Watched());
  }
}

TEST_F(MainFrameTest, TerminationSignalClosesWithoutTheQuestionAndSaves) {
  // The config folder is created first, so the save made on close has a folder to write into.
  QDir().mkpath(QString::fromStdString(Path("config")));
  CvantorApp app;
  StartUp(app);
  app.CloseOnTerminationSignals();
  // The signal is raised only after the handlers are installed, and the close runs without any
  // message box.
  raise(SIGTERM);
  ASSERT_TRUE(Until([&] { return app.GetMainFrame()->IsClosing(); }));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Path("config/InterfaceSetup.xml"))));
  app.ExitInstance();
}

// The object receives file URLs handed to QDesktopServices. Its slot name must match the "open"
// string passed to setUrlHandler, and Q_OBJECT needs the moc file included at the end.
class HelpCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST_F(MainFrameTest, HelpOpensHelpFileOfTheWorkingFolder) {
  HelpCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
  CMainFrame& f = MakeFrame();
  // A working folder away from the program's, so that the program's own
  // folder would be told apart.
  testtmp::Dir work("main-frame-work");
  ASSERT_TRUE(work.Ready());
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(work.Path())));
  // The working folder is read back through QDir after the change, so the expected path has the
  // same form the frame sees.
  const QString inWork = QDir::currentPath();
  f.CommandAction(ID_MENU_HELP)->trigger();
  // The folder and the URL handler are restored before the checks, so a failed check leaves
  // neither changed.
  QDir::setCurrent(before);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toLocalFile(), inWork + QStringLiteral("/help.chm"));
}

}  // namespace

#include "CoreMessages.h"
#include "MainFrameTest.moc"
