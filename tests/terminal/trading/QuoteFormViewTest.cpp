// The quote board on screen (offscreen): its tabs and layouts, the quote poll
// feeding the tabs, the depth panel and the compact order panel, the
// auto-lock count and the lock through the main frame, the contract groups
// editor and the reload of the selected tab, and moving quotes from the
// simulated exchange's market-data front end to end.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "CTQoTGridCtrl.h"
#include "CTQoTReportControl.h"
#include "CTQoTVirtualRecord.h"
#include "ContractGroupSetupDlg.h"
#include "DeepQuoteStatic.h"
#include "GbkText.h"
#include "Hooks.h"
#include "LoginDlg.h"
#include "MainFrame.h"
#include "MainOrderDlg.h"
#include "QuoteParentDlg.h"
#include "QuoteViewTestSupport.h"
#include "SimTestSupport.h"
#include "StatusPane.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"
#include "front/SimServer.h"

using namespace quotetest;

namespace {

// Runs act on the top modal dialog of class T once it is shown.
template <class T>
void OnModal(std::function<void(T&)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(*dialog);
  });
  timer->start();
}

std::string Order(CCTQoTGridCtrl& grid) {
  std::string out;
  for (int i = 0; i < grid.GetRowCount(); ++i) {
    std::vector<Quote_Cell_tag> row;
    grid.GetRow(static_cast<unsigned>(i), row);
    out += (out.empty() ? "" : ",") + row.at(0).strText;
  }
  return out;
}

QString Text(CCTQoTGridCtrl& grid, int row, int column) {
  CCTQoTVirtualRecord* model = grid.GetRecord();
  return model->data(model->index(row, column)).toString();
}

// The count the auto-lock box shows: the number before its first blank.
int LockCount(CQuoteFormView& view) {
  const std::string text = view.AutoLockBox()->text().toStdString();
  return std::atoi(text.substr(0, text.find(' ')).c_str());
}

// The auto-lock box at the right end of the shown page's bottom strip, with
// its whole text, and the page's bar (with its right arrow) ending before it.
void ExpectLockBoxInTheStrip(CQuoteFormView& view, int tabRight) {
  Settle();
  QCheckBox* box = view.AutoLockBox();
  const QRect b = box->geometry();
  EXPECT_LE(b.right(), tabRight - 1);
  EXPECT_GE(b.width(), box->sizeHint().width()) << "the text is cut";
  EXPECT_EQ(b.height(), 20);
  CQuoteParentDlg* page = view.Page(view.TabCtrl()->currentIndex());
  const QRect pageRect(page->mapTo(&view, QPoint(0, 0)), page->size());
  EXPECT_TRUE(pageRect.contains(b)) << "outside the page";
  EXPECT_GE(b.top(), pageRect.bottom() + 1 - 20) << "above the bottom strip";
  QScrollBar* bar = page->findChild<QScrollBar*>(QStringLiteral("1035"));
  ASSERT_NE(bar, nullptr);
  const QRect barRect(bar->mapTo(&view, QPoint(0, 0)), bar->size());
  EXPECT_LT(barRect.right(), b.left()) << "the box covers the bar's right end";
}

// The paint events of every widget while it lives.
class PaintCount : public QObject {
 public:
  PaintCount() { qApp->installEventFilter(this); }
  ~PaintCount() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.push_back(watched);
    return false;
  }
  bool Has(const QObject* o) const { return std::find(painted.begin(), painted.end(), o) != painted.end(); }
  std::string Names() const {
    std::string out;
    for (const QObject* o : painted)
      out += std::string(o->metaObject()->className()) + " '" + o->objectName().toStdString() + "' ";
    return out;
  }
  std::vector<QObject*> painted;
};

// Delivers the repaints that wait.
void Flush() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class QuoteFormViewTest : public QuoteViewTest {};

}  // namespace

TEST_F(QuoteFormViewTest, FiveTabsTheBoxAndTheLayouts) {
  auto view = MakeView(1000, 300);
  QTabWidget* tabs = view->TabCtrl();
  EXPECT_EQ(view->objectName(), QStringLiteral("103"));
  EXPECT_EQ(tabs->objectName(), QStringLiteral("1314"));
  ASSERT_EQ(tabs->count(), 5);
  const char* titles[] = {"上期所", "大商所", "郑商所", "中金所", "自定义"};
  const char* grids[] = {"SFEMarketGrid", "DZEMarketGrid", "CZCEMarketGrid", "CFFEXMarketGrid", "MarketGrid"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(tabs->tabText(i), QString::fromUtf8(titles[i]));
    EXPECT_EQ(tabs->widget(i), view->Page(i));
    EXPECT_EQ(view->Page(i)->m_strGridName, QString::fromUtf8(grids[i]));
    EXPECT_EQ(view->Page(i)->Grid().GetContractGroupName(), QString::fromUtf8(titles[i]));
  }
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_TRUE(view->AutoLockBox()->isChecked());
  EXPECT_EQ(view->AutoLockBox()->text(), QStringLiteral("300 秒以后自动锁屏"));
  EXPECT_FALSE(view->IsAutoLockRunning());  // counting starts with the first mouse move
  EXPECT_FALSE(view->IsCollapsed());

  // Expanded, collapsed and back.
  EXPECT_EQ(tabs->geometry(), QRect(0, 0, 800, 300));
  ExpectLockBoxInTheStrip(*view, 800);
  EXPECT_EQ(view->CollapseButton()->geometry(), QRect(800, 0, 15, 300));
  EXPECT_EQ(view->DeepQuote()->geometry(), QRect(815, 0, 185, 300));
  EXPECT_TRUE(view->DeepQuote()->isVisible());
  QTest::mouseClick(view->CollapseButton(), Qt::LeftButton);
  EXPECT_TRUE(view->IsCollapsed());
  EXPECT_EQ(tabs->geometry(), QRect(0, 0, 985, 300));
  ExpectLockBoxInTheStrip(*view, 985);
  EXPECT_EQ(view->CollapseButton()->geometry(), QRect(985, 0, 15, 300));
  EXPECT_FALSE(view->DeepQuote()->isVisible());
  QTest::mouseClick(view->CollapseButton(), Qt::LeftButton);
  EXPECT_TRUE(view->DeepQuote()->isVisible());
  EXPECT_EQ(tabs->geometry(), QRect(0, 0, 800, 300));

  // The compact layout: the tabs fill the view, no panel, no button.
  Cfg().m_InterFaceSet.set_taviorderstype(1);
  auto compact = MakeView(1000, 300);
  EXPECT_TRUE(compact->IsCompactLayout());
  EXPECT_EQ(compact->TabCtrl()->geometry(), QRect(0, 0, 1000, 300));
  ExpectLockBoxInTheStrip(*compact, 1000);
  EXPECT_FALSE(compact->CollapseButton()->isVisible());
  EXPECT_FALSE(compact->DeepQuote()->isVisible());
  compact->resize(1200, 400);
  Settle();
  EXPECT_FALSE(compact->DeepQuote()->isVisible());
  EXPECT_EQ(compact->TabCtrl()->geometry(), QRect(0, 0, 1200, 400));
}

TEST_F(QuoteFormViewTest, PollFeedsEveryTabShowingTheContract) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "cu2407"}}, {G("自定义"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  auto view = MakeView();
  CCTQoTGridCtrl& shfe = view->Page(0)->Grid();
  CCTQoTGridCtrl& custom = view->Page(4)->Grid();
  Feed(Quote("rb2410", 3655));
  Feed(Quote("m2409", 3400));  // no tab shows it
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  // The visible tab shows it now; the hidden one has the row and shows it at
  // its own repaint.
  EXPECT_FALSE(shfe.Refresh(0));
  EXPECT_EQ(Text(shfe, 0, 1), QStringLiteral("3655.0"));
  EXPECT_TRUE(custom.Refresh(0));
  EXPECT_EQ(Text(custom, 0, 1), QStringLiteral("3655.0"));
  EXPECT_EQ(Order(shfe), "rb2410,cu2407");
  EXPECT_EQ(view->Page(1)->Grid().GetRowCount(), 0);
  // Every polled quote is kept, shown or not.
  EXPECT_EQ(view->m_mapLastQuote.Size(), 2u);
  // The depth panel follows no contract yet.
  EXPECT_EQ(view->DeepQuote()->Title(), QString());
  std::vector<CST::MarketData> left;
  Store().TakeQuoteQueue(left);
  EXPECT_TRUE(left.empty());
}

// The board scrolled to its right end: the last column ("收盘价") whole and
// the auto-lock box clear of the bar; the depth panel with a 6-digit price.
// KESTRUM_SCREENSHOTS=1 also writes both pictures into the working folder.
TEST_F(QuoteFormViewTest, BoardAtItsRightEndAndASixDigitDepthPanel) {
  Cfg().SetQuoteTabs({{G("中金所"), {"IM2406", "IF2406"}}});
  StoreTestAccess(Store()).m_mapContract.Set("IM2406", Contract("IM2406", 2, "CFFEX"));
  StoreTestAccess(Store()).m_mapContract.Set("IF2406", Contract("IF2406", 1, "CFFEX"));
  Cfg().m_SystemParametorSet.set_locktime(600);
  auto view = MakeView(1200, 300);
  view->TabCtrl()->setCurrentIndex(3);
  CQuoteParentDlg* page = view->Page(3);
  page->OnQuote(Quote("IF2406", 3650.2, 3600));
  CST::MarketData im = Quote("IM2406", 123456.78, 120000);
  im.set_askprice1(123460.2);
  im.set_askvolume1(123456);
  im.set_bidvolume1(654321);
  im.set_lastvol(999999);
  Feed(Quote("IM2406", 123450, 120000));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  const QString code = QStringLiteral("IM2406");
  view->OnQuoteContractClick(&code);
  Feed(im);
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  Settle();
  EXPECT_EQ(view->DeepQuote()->Lines()[0].price, QStringLiteral("↑123460.20"));

  CCTQoTReportControl* report = page->Grid().GetReportCtrl();
  QScrollBar* bar = page->findChild<QScrollBar*>(QStringLiteral("1035"));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->isVisible());
  bar->setValue(bar->maximum());
  Settle();
  QHeaderView* header = report->horizontalHeader();
  const int last = header->logicalIndex(header->count() - 1);
  EXPECT_EQ(report->model()->headerData(last, Qt::Horizontal).toString(), QStringLiteral("收盘价"));
  EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), report->viewport()->width());
  ExpectLockBoxInTheStrip(*view, 1000);
  EXPECT_EQ(view->AutoLockBox()->text(), QStringLiteral("600 秒以后自动锁屏"));
  if (qEnvironmentVariableIsSet("KESTRUM_SCREENSHOTS")) {
    view->grab().save(QDir::currentPath() + "/quote_board_right_end.png");
    view->DeepQuote()->grab().save(QDir::currentPath() + "/quote_board_depth_six_digits.png");
  }
}

TEST_F(QuoteFormViewTest, DepthPanelFollowsTheClickedContract) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  auto view = MakeView();
  CDeepQuoteStatic* panel = view->DeepQuote();
  // Clicked before any quote: its code and zeros.
  CCTQoTReportControl* report = view->Page(0)->Grid().GetReportCtrl();
  QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                    report->visualRect(report->model()->index(0, 1)).center());
  EXPECT_EQ(panel->GetContract(), QStringLiteral("rb2410"));
  EXPECT_EQ(panel->Title(), QStringLiteral("rb2410"));
  EXPECT_EQ(panel->Lines()[1].price, QStringLiteral("0"));
  EXPECT_EQ(panel->Lines()[0].volume, QStringLiteral("0"));

  // Two quotes in two polls (within one poll the store keeps only the
  // second): the panel ends on the second, against the first.
  Feed(Quote("rb2410", 3655));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  Feed(Quote("rb2410", 3650));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  auto lines = panel->Lines();
  EXPECT_EQ(lines[1].price, QStringLiteral("↓3650.0"));
  EXPECT_EQ(lines[1].color, ColorFromRef(kQuoteFlat));
  EXPECT_EQ(lines[0].price, QStringLiteral("↓3651.0"));
  EXPECT_EQ(lines[0].color, ColorFromRef(kQuoteRise));
  EXPECT_EQ(lines[2].color, ColorFromRef(kQuoteFall));
  EXPECT_EQ(lines[3].price, QStringLiteral("3850.0"));

  // The same contract again changes nothing; another one starts without arrows.
  const QString same = QStringLiteral("rb2410");
  view->OnQuoteContractClick(&same);
  EXPECT_EQ(panel->Lines()[1].price, QStringLiteral("↓3650.0"));
  view->OnQuoteContractClick(nullptr);
  Feed(Quote("cu2407", 80010, 80000));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  const QString cu = QStringLiteral("cu2407");
  view->OnQuoteContractClick(&cu);
  EXPECT_EQ(panel->Title(), QStringLiteral("cu2407"));
  EXPECT_EQ(panel->Lines()[1].price, QStringLiteral("80010"));  // unknown to the store: whole numbers
  EXPECT_EQ(panel->Lines()[1].color, ColorFromRef(kQuoteRise));
}

// An empty side of the book (the feed's marker as its price) and volumes or
// open interest below 0 show nothing: no "0" that reads as a price, in the
// grid and in the depth panel, as text and on screen.
TEST_F(QuoteFormViewTest, AnEmptySideAndNegativeVolumesShowNothingInTheGridAndTheDepthPanel) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  auto view = MakeView();
  const QString rb = QStringLiteral("rb2410");
  view->OnQuoteContractClick(&rb);
  CST::MarketData q = Quote("rb2410", 3655);
  q.set_askprice1(DBL_MAX);
  q.set_askvolume1(0);
  q.set_bidvolume1(-3);
  q.set_volume(-1);
  q.set_openinterest(-143000);
  Feed(q);
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  Settle();
  CCTQoTGridCtrl& grid = view->Page(0)->Grid();
  // Model column c shows data cell c + 1: bid 2, ask 3, bid and ask volume 8
  // and 9, volume 14, open interest 15.
  for (const int column : {3, 8, 9, 14, 15}) EXPECT_EQ(Text(grid, 0, column), QString()) << column;
  EXPECT_EQ(Text(grid, 0, 2), QStringLiteral("3654.0"));
  EXPECT_EQ(Text(grid, 0, 1), QStringLiteral("3655.0"));
  CDeepQuoteStatic* depth = view->DeepQuote();
  const auto lines = depth->Lines();
  EXPECT_EQ(lines[0].price, QString());
  EXPECT_EQ(lines[0].volume, QString());
  EXPECT_EQ(lines[2].price, QStringLiteral("↑3654.0"));
  EXPECT_EQ(lines[2].volume, QString());
  EXPECT_EQ(lines[1].volume, QStringLiteral("0"));
  // On screen: no ink in the ask line's price and volume, ink in the bid's.
  const QImage image = depth->grab().toImage();
  const auto inked = [&](const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 160) return true;
    return false;
  };
  const QRect askPrice = depth->PriceRect(0).adjusted(0, 3, 0, -3),
              askVolume = depth->VolumeRect(0).adjusted(0, 3, 0, -3);
  EXPECT_FALSE(inked(askPrice));
  EXPECT_FALSE(inked(askVolume));
  EXPECT_TRUE(inked(depth->PriceRect(2).adjusted(0, 3, 0, -3)));
  // The grid on screen: the ask cell stays blank, the bid cell is drawn.
  CCTQoTReportControl* report = grid.GetReportCtrl();
  const QImage cells = report->viewport()->grab().toImage();
  const auto cellInked = [&](int column) {
    const QRect r = report->visualRect(report->model()->index(0, column)).adjusted(1, 1, -1, -2);
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (cells.rect().contains(x, y) && qGray(cells.pixel(x, y)) < 160) return true;
    return false;
  };
  EXPECT_FALSE(cellInked(3));
  EXPECT_FALSE(cellInked(14));
  EXPECT_TRUE(cellInked(2));
}

TEST_F(QuoteFormViewTest, CompactOrderPanelGetsTheQuotesOfItsContract) {
  Cfg().m_InterFaceSet.set_taviorderstype(1);
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  auto view = MakeView();
  // No panel yet: the poll goes on without it.
  Feed(Quote("rb2410", 3655));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);

  QWidget host;
  CTaviOrderPanelDlg panel(TestStore(), TestConfig());
  panel.Create(&host);
  panel.RefreshContractList();
  panel.SetContract(QStringLiteral("rb2410"));
  TestOrderWindows().SetPanel(&panel);
  Feed(Quote("rb2410", 3661));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  EXPECT_EQ(panel.m_stBid->text(), QStringLiteral("3660.0"));
  EXPECT_EQ(panel.m_stAsk->text(), QStringLiteral("3662.0"));
  // The hidden depth panel is still fed.
  const QString rb = QStringLiteral("rb2410");
  view->OnQuoteContractClick(&rb);
  Feed(Quote("rb2410", 3663));
  view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
  EXPECT_EQ(view->DeepQuote()->Lines()[1].price, QStringLiteral("↑3663.0"));
  TestOrderWindows().SetPanel(nullptr);
}

TEST_F(QuoteFormViewTest, AutoLockCountsInTheBoxAndLocksOnTheTickThatReadsZero) {
  const struct {
    int lockTime;
    int ticks;
    int armed;  // the count right after arming
    int locks;
    int lastCount;
  } cases[] = {
      {300, 300, 300, 0, 0},    // 300 after arming, 0 after 300 ticks
      {300, 301, 300, 1, 300},  // the lock on tick 301; unlocked, the lock time again
      {11, 12, 11, 1, 11},
      // Below 10 s reads as 10: a stored 0 no longer locks a second after arming.
      {0, 10, 10, 0, 0},
      {0, 11, 10, 1, 10},
      {-5, 11, 10, 1, 10},
  };
  for (const auto& c : cases) {
    lockedWith.clear();
    Cfg().m_SystemParametorSet.set_locktime(c.lockTime);
    auto view = MakeView();
    view->OnBnClickedAutoLock();
    EXPECT_EQ(LockCount(*view), c.armed);
    EXPECT_TRUE(view->IsAutoLockRunning());
    for (int i = 0; i < c.ticks; ++i) view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
    EXPECT_EQ(static_cast<int>(lockedWith.size()), c.locks) << c.lockTime;
    EXPECT_EQ(LockCount(*view), c.lastCount) << c.lockTime;
    EXPECT_EQ(view->IsAutoLockRunning(), c.locks == 0) << c.lockTime;
    if (c.locks > 0) EXPECT_EQ(lockedWith[0], view->window());
    EXPECT_EQ(view->AutoLockBox()->text(), QStringLiteral("%1 秒以后自动锁屏").arg(c.lastCount));
  }
}

TEST_F(QuoteFormViewTest, ClearingTheBoxStopsTheCountAndTickingItStartsAgain) {
  Cfg().m_SystemParametorSet.set_locktime(30);
  auto view = MakeView();
  view->OnBnClickedAutoLock();
  for (int i = 0; i < 4; ++i) view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
  QTest::mouseClick(view->AutoLockBox(), Qt::LeftButton);
  EXPECT_FALSE(view->AutoLockBox()->isChecked());
  EXPECT_FALSE(view->IsAutoLockRunning());
  EXPECT_EQ(LockCount(*view), 26);  // keeps its number
  QTest::mouseClick(view->AutoLockBox(), Qt::LeftButton);
  EXPECT_TRUE(view->IsAutoLockRunning());
  EXPECT_EQ(LockCount(*view), 30);
}

TEST_F(QuoteFormViewTest, AutoLockCountIsTheViewsOwnWhateverTheBoxShows) {
  // Texts put into the box by hand: another count, other spacing, none.
  const QString labels[] = {QStringLiteral("2 秒以后自动锁屏"), QStringLiteral(" 11 秒以后自动锁屏"),
                            QStringLiteral("11秒以后自动锁屏"), QString()};
  for (const QString& label : labels) {
    lockedWith.clear();
    Cfg().m_SystemParametorSet.set_locktime(12);
    auto view = MakeView();
    view->OnBnClickedAutoLock();
    view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
    view->AutoLockBox()->setText(label);
    EXPECT_EQ(view->LockCount(), 11) << label.toStdString();
    for (int i = 0; i < 11; ++i) view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
    EXPECT_TRUE(lockedWith.empty()) << label.toStdString();
    EXPECT_EQ(view->LockCount(), 0);
    EXPECT_EQ(view->AutoLockBox()->text(), QStringLiteral("0 秒以后自动锁屏"));
    view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
    EXPECT_EQ(lockedWith.size(), 1u) << label.toStdString();
    EXPECT_EQ(view->LockCount(), 12);
  }
}

TEST_F(QuoteFormViewTest, LockThroughTheFrameHidesEveryWindowAndMovesWhileLockedDoNotReArm) {
  lockRunner.Set(nullptr);  // the real lock screen
  Cfg().m_SystemParametorSet.set_locktime(10);
  UninstallWindowHandler();
  auto frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(frame->OnCreate());
  InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
  frame->resize(1200, 800);
  frame->show();
  QWidget other;  // another window of the program
  other.resize(200, 100);
  other.show();
  CQuoteFormView* view = frame->m_pQuoteView;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), frame->MainSplitter());

  // A mouse move arms the count.
  PostWindowMessage<WM_USER_ACTIVITY>(frame->GetSafeHwnd(), 0, 0);
  Settle();
  EXPECT_TRUE(view->IsAutoLockRunning());
  EXPECT_EQ(LockCount(*view), 10);

  bool checked = false;
  OnModal<CLoginDlg>([&](CLoginDlg& lock) {
    checked = true;
    EXPECT_TRUE(lock.m_bLockMode);
    EXPECT_EQ(frame->LoginWindows().LoginDlg(), &lock);
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(other.isVisible());
    const int count = LockCount(*view);
    EXPECT_LT(count, 0);
    frame->OnUserActivity(0, 0);  // refused while locked
    EXPECT_EQ(LockCount(*view), count);
    view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);  // counts on, locks nothing more
    EXPECT_EQ(LockCount(*view), count - 1);
    lock.done(QDialog::Accepted);  // unlocked
  });
  for (int i = 0; i < 11; ++i) view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(other.isVisible());
  EXPECT_FALSE(view->IsAutoLockRunning());
  // Unlocked: the box shows the lock time until the mouse moves again.
  EXPECT_EQ(LockCount(*view), 10);
  EXPECT_EQ(view->AutoLockBox()->text(), QStringLiteral("10 秒以后自动锁屏"));
  frame->OnUserActivity(0, 0);
  EXPECT_EQ(LockCount(*view), 10);
  EXPECT_TRUE(view->IsAutoLockRunning());

  // Unticked, activity does not arm.
  QTest::mouseClick(view->AutoLockBox(), Qt::LeftButton);
  frame->OnUserActivity(0, 0);
  EXPECT_FALSE(view->IsAutoLockRunning());
  UninstallWindowHandler();
  frame.reset();
}

// An idle terminal draws nothing: a quote poll that takes no quote and a
// clock set to the text it shows paint no widget; a clock that moves, or the
// auto-lock count, paints itself alone, not the status bar or the board under
// it nor the bar's other panes.
TEST_F(QuoteFormViewTest, AnIdleFramePaintsNothingAndAMovingClockOrCountOnlyItself) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  UninstallWindowHandler();
  auto frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(frame->OnCreate());
  InstallWindowHandler(frame->GetSafeHwnd(), frame.get());
  frame->resize(1400, 800);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  CQuoteFormView* view = frame->m_pQuoteView;
  ASSERT_NE(view, nullptr);
  Settle();
  Flush();

  // Within one second of the wall clock, so that no clock moves by itself.
  bool quiet = false;
  for (int attempt = 0; attempt < 5 && !quiet; ++attempt) {
    const time_t second = std::time(nullptr);
    frame->OnTimer(1);  // this second's texts
    Flush();
    PaintCount paints;
    frame->OnTimer(1000);                             // the other clock timer: the same texts
    view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);  // no quote waits
    Flush();
    if (std::time(nullptr) != second) continue;
    quiet = true;
    EXPECT_TRUE(paints.painted.empty()) << paints.Names();
  }
  EXPECT_TRUE(quiet) << "no quiet second";

  // The SHFE clock moves an hour: it paints, and only clocks paint.
  {
    PaintCount paints;
    Store().m_nShfeTimeDiff = 3600;
    frame->OnTimer(1);
    Flush();
    Store().m_nShfeTimeDiff = 0;
    EXPECT_TRUE(paints.Has(frame->ClockPane(0))) << paints.Names();
    for (QObject* o : paints.painted) {
      const bool clock =
          o == frame->ClockPane(0) || o == frame->ClockPane(1) || o == frame->ClockPane(2) || o == frame->ClockPane(3);
      EXPECT_TRUE(clock) << paints.Names();
    }
  }

  // A tick of the auto-lock count paints the box alone.
  view->OnBnClickedAutoLock();
  Flush();
  {
    PaintCount paints;
    view->OnTimer(CQuoteFormView::TIMER_AUTO_LOCK);
    Flush();
    EXPECT_TRUE(paints.Has(view->AutoLockBox())) << paints.Names();
    for (QObject* o : paints.painted) EXPECT_EQ(o, view->AutoLockBox()) << paints.Names();
  }
  QTest::mouseClick(view->AutoLockBox(), Qt::LeftButton);  // the count stops

  // A quote of the shown contract: the board paints.
  {
    PaintCount paints;
    Feed(Quote("rb2410", 3655));
    view->OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
    Flush();
    bool board = false;
    for (QObject* o : paints.painted) board = board || view->Page(0)->isAncestorOf(qobject_cast<QWidget*>(o));
    EXPECT_TRUE(board) << paints.Names();
  }
  UninstallWindowHandler();
  frame.reset();
}

TEST_F(QuoteFormViewTest, GroupEditorOpensForTheTabAndItsSaveRebuildsOnlyTheSelectedTab) {
  Cfg().SetQuoteTabs({{G("上期所"), {"A1", "B1"}}, {G("自定义"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  StoreTestAccess(Store()).m_mapContract.Set("cu2407", Contract("cu2407", 0));
  StoreTestAccess(Store()).m_mapMarket.Set("cu2407", Quote("cu2407", 80010, 80000));
  auto view = MakeView();
  view->Page(0)->Grid().MoveRow("B1", "A1", 0);
  ASSERT_EQ(Order(view->Page(0)->Grid()), "B1,A1");
  view->TabCtrl()->setCurrentIndex(4);
  Settle();

  QString edited;
  OnModal<CContractGroupSetupDlg>([&](CContractGroupSetupDlg& editor) {
    edited = editor.m_strEditTab;
    QListWidget* left = editor.LeftList();
    for (int i = 0; i < left->count(); ++i)
      if (left->item(i)->text() == QStringLiteral("cu2407")) left->item(i)->setSelected(true);
    editor.findChild<QPushButton*>(QStringLiteral("1043"))->click();
    editor.findChild<QPushButton*>(QStringLiteral("1253"))->click();
  });
  // The custom tab's menu item 21013.
  CCTQoTReportControl* report = view->Page(4)->Grid().GetReportCtrl();
  report->GetMenu()->findChild<QAction*>(QStringLiteral("21013"))->trigger();
  ASSERT_TRUE(Until([&] { return Order(view->Page(4)->Grid()) == "rb2410,cu2407"; }));
  EXPECT_EQ(edited, QStringLiteral("自定义"));
  CCTQoTGridCtrl& custom = view->Page(4)->Grid();
  custom.Refresh(0);
  EXPECT_EQ(Text(custom, 1, 1), QStringLiteral("80010"));  // the store's latest quote at once
  EXPECT_EQ(Text(custom, 0, 1), QStringLiteral("0"));      // none yet: an empty row
  EXPECT_EQ(Order(view->Page(0)->Grid()), "B1,A1");        // the other tab untouched
}

TEST_F(QuoteFormViewTest, ReloadOfATabWithoutASavedListEmptiesIt) {
  Cfg().SetQuoteTabs({{G("上期所"), {"A1"}}});
  auto view = MakeView();
  view->TabCtrl()->setCurrentIndex(2);
  view->Page(2)->Grid().AddContract("X");
  PostWindowMessage<WM_RELOAD_CONTRACT_GROUP>(view->GetSafeHwnd());
  Settle();
  EXPECT_EQ(view->Page(2)->Grid().GetRowCount(), 0);
  EXPECT_EQ(Order(view->Page(0)->Grid()), "A1");
}

// --- against the simulated exchange ---

class QuoteBoardSimTest : public QuoteViewTest {
 protected:
  void SetUp() override {
    QuoteViewTest::SetUp();
    sim::SimServer::Config config = SampleMarket();
    config.exchange.runMarket = true;
    config.exchange.tick = std::chrono::microseconds(30000);
    std::string error;
    ASSERT_TRUE(server.Start(config, &error)) << error;
    // The board's own timers: 200 ms polls.
    timerPeriods.Set({0, 0});
  }
  void TearDown() override {
    server.Stop();
    QuoteViewTest::TearDown();
  }
  SimulatedExchange server;
};

TEST_F(QuoteBoardSimTest, MovingQuotesInTwoTabsAndAnAskClickToTheOrderEntry) {
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410", "cu2407", "au2408"}}, {G("自定义"), {"rb2410", "IF2406"}}});
  ASSERT_TRUE(Store().Init());
  CST::ReqLogin login = server.MarketLogin();
  std::string text;
  ASSERT_TRUE(Store().LoginMarket(login, text)) << text;

  auto view = MakeView(1400, 320);
  CCTQoTGridCtrl& shfe = view->Page(0)->Grid();
  CCTQoTGridCtrl& custom = view->Page(4)->Grid();
  // Both tabs show a price for rb2410, and it moves.
  ASSERT_TRUE(
      Until([&] { return Text(shfe, 0, 1) != QStringLiteral("0") && Text(custom, 0, 1) != QStringLiteral("0"); }));
  const QString first = Text(shfe, 0, 1);
  ASSERT_TRUE(Until([&] { return Text(shfe, 0, 1) != first; }));
  ASSERT_TRUE(Until([&] { return Text(custom, 0, 1) != first; }));
  ASSERT_TRUE(Until([&] { return Text(custom, 1, 1) != QStringLiteral("0"); }));  // IF2406 in the custom tab

  // A click on rb2410's ask cell hands the ask on, to buy.
  CCTQoTReportControl* report = shfe.GetReportCtrl();
  QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                    report->visualRect(report->model()->index(0, 3)).center());
  const auto sent = hub.Of(WM_QUOTE_PRICE_TO_ORDER);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].w, QStringLiteral("rb2410"));
  EXPECT_EQ(sent[0].side, QuoteOrderSide::Buy);
  CST::MarketData latest;
  ASSERT_TRUE(StoreTestAccess(Store()).m_mapMarket.Get("rb2410", latest));
  EXPECT_NEAR(sent[0].l.toDouble(), latest.askprice1(), 50.0);
  EXPECT_GT(sent[0].l.toDouble(), 0);
  // The depth panel follows the clicked contract with the next quotes.
  EXPECT_EQ(view->DeepQuote()->GetContract(), QStringLiteral("rb2410"));
  ASSERT_TRUE(Until([&] {
    for (const auto& line : view->DeepQuote()->Lines())
      if (line.price.contains(QStringLiteral("↑")) || line.price.contains(QStringLiteral("↓"))) return true;
    return false;
  }));

  // Pictures of the board with quotes flowing and of the depth panel.
  Settle();
  view->grab().save(QDir::currentPath() + "/quote_view.png");
  view->DeepQuote()->grab().save(QDir::currentPath() + "/quote_depth_panel.png");
}

// A click on a side without a price fills contract and side in both order
// entries and leaves their price field as it was: never a price of 0 (an
// order at any price) nor the feed's marker as a number.
TEST_F(QuoteBoardSimTest, AClickOnAnEmptySideNeverPreparesAMarketOrder) {
  server->Exchange().SetFrozen(true);
  Cfg().SetQuoteTabs({{G("上期所"), {"rb2410"}}});
  StoreTestAccess(Store()).m_mapContract.Set("rb2410", Contract("rb2410", 1));
  StoreTestAccess(Store()).m_mapContract.Set("cu2407", Contract("cu2407", 0));
  ASSERT_TRUE(Store().Init());
  CST::ReqLogin login = server.MarketLogin();
  std::string text;
  ASSERT_TRUE(Store().LoginMarket(login, text)) << text;
  auto view = MakeView(1400, 320);
  CCTQoTGridCtrl& grid = view->Page(0)->Grid();
  CCTQoTReportControl* report = grid.GetReportCtrl();

  // The two order entries, each showing another contract and a price.
  QWidget dialogHost, panelHost;
  CMainOrderDlg dialog(TestStore(), TestConfig());
  ASSERT_TRUE(dialog.Create(&dialogHost));
  dialog.RefreshContractList();
  CTaviOrderPanelDlg panel(TestStore(), TestConfig());
  ASSERT_TRUE(panel.Create(&panelHost));
  panel.RefreshContractList();
  // What the frame does with a quote click (both layouts at once).
  const auto toEntries = [&] {
    const auto sent = hub.Of(WM_QUOTE_PRICE_TO_ORDER);
    if (sent.empty()) return;
    const QString price = sent.back().l;
    const int side = static_cast<int>(sent.back().side);
    dialog.SetContractPrice(sent.back().w, price);
    dialog.SetDirection(side);
    panel.SetPrice(sent.back().w, price);
    panel.SetDirection(side);
  };
  const auto click = [&](int column) {
    hub.got.clear();
    dialog.SetContract(QStringLiteral("cu2407"));
    dialog.m_editPrice->setText(QStringLiteral("80010"));
    dialog.SetDirection(1);
    panel.m_editPrice->setText(QStringLiteral("80010"));
    panel.SetDirection(1);
    QTest::mouseClick(report->viewport(), Qt::LeftButton, Qt::NoModifier,
                      report->visualRect(report->model()->index(0, column)).center());
    toEntries();
    return hub.Of(WM_QUOTE_PRICE_TO_ORDER);
  };

  // No asks at all (limit-up): the ask cell shows nothing, a click on it no price.
  sim::Book book;
  book.bids[0] = {3640, 50};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  ASSERT_TRUE(Until([&] {
    CST::MarketData q;
    // The store may keep the empty side as 0 or as the marker.
    return StoreTestAccess(Store()).m_mapMarket.Get("rb2410", q) && std::fabs(q.bidprice1() - 3640) < 0.001 &&
           !(q.askprice1() > 0 && q.askprice1() < DBL_MAX) && Text(grid, 0, 2) == QStringLiteral("3640.0");
  })) <<
      [&] {
        CST::MarketData q;
        StoreTestAccess(Store()).m_mapMarket.Get("rb2410", q);
        return q.ShortDebugString() + " grid " + Text(grid, 0, 2).toStdString();
      }();
  EXPECT_EQ(Text(grid, 0, 3), QString());
  auto sent = click(3);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].w, QStringLiteral("rb2410"));
  EXPECT_EQ(sent[0].l, QStringLiteral("inf"));
  EXPECT_EQ(sent[0].side, QuoteOrderSide::Buy);
  EXPECT_EQ(dialog.m_cbContract->currentText(), QStringLiteral("rb2410"));
  EXPECT_EQ(dialog.m_cbBuySell->currentIndex(), 0);  // the ask column: buy
  // Both entries take the clicked contract; another contract's price goes.
  EXPECT_EQ(dialog.m_editPrice->text(), QString());
  EXPECT_TRUE(panel.m_rdBuy->isChecked());
  EXPECT_EQ(panel.m_cbContract->currentText(), QStringLiteral("rb2410"));
  EXPECT_EQ(panel.m_editPrice->text(), QString());
  // The bid side has a price and hands it on.
  sent = click(2);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].l, QStringLiteral("3640.0"));
  EXPECT_EQ(sent[0].side, QuoteOrderSide::Sell);
  EXPECT_EQ(dialog.m_editPrice->text(), QStringLiteral("3640.0"));
  EXPECT_EQ(panel.m_editPrice->text(), QStringLiteral("3640.0"));

  // Other values that are no price: the lowest double, infinity, NaN.
  view->OnQuoteContractClick(&sent[0].w);
  const double none[] = {-DBL_MAX, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (const double value : none) {
    CThostFtdcDepthMarketDataField depth{};
    ASSERT_TRUE(server->Exchange().GetDepth("rb2410", &depth));
    depth.AskPrice1 = value;
    depth.LastPrice = value;
    depth.BidPrice1 = 3641;
    server->Exchange().PublishDepth(depth);
    ASSERT_TRUE(Until([&] {
      CST::MarketData q;
      return StoreTestAccess(Store()).m_mapMarket.Get("rb2410", q) && std::fabs(q.bidprice1() - 3641) < 0.001 &&
             Text(grid, 0, 2) == QStringLiteral("3641.0");
    })) << value;
    EXPECT_EQ(Text(grid, 0, 1), QString()) << value;
    EXPECT_EQ(Text(grid, 0, 3), QString()) << value;
    for (const int column : {3, 1}) {
      sent = click(column);
      ASSERT_EQ(sent.size(), 1u) << value;
      EXPECT_EQ(sent[0].l, QStringLiteral("inf")) << value;
      EXPECT_EQ(sent[0].side, QuoteOrderSide::Buy) << value;
      EXPECT_EQ(dialog.m_editPrice->text(), QString()) << value;
      // The panel already shows rb2410: its own typed price stays.
      EXPECT_EQ(panel.m_editPrice->text(), QStringLiteral("80010")) << value;
      EXPECT_EQ(dialog.m_cbContract->currentText(), QStringLiteral("rb2410")) << value;
    }
    // The depth panel draws no value as nothing, never a 311-digit number.
    ASSERT_TRUE(Until([&] { return view->DeepQuote()->Lines()[2].price.contains(QStringLiteral("3641.0")); }));
    for (const int line : {0, 1}) {
      const CDeepQuoteStatic::Line shown = view->DeepQuote()->Lines()[static_cast<size_t>(line)];
      EXPECT_EQ(shown.price, QString()) << value << " " << line;
      EXPECT_EQ(shown.volume, QString()) << value << " " << line;
    }
  }
}
