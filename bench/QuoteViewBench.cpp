// The quote board under a full market: 800 contracts over the five tabs (160
// each, the shipped layouts), shown offscreen at 1600 x 400 with the visible
// tab scrolled to its top. A worker hands 35,000, 100,000 or 200,000 quotes a
// second of random contracts to the store (CGlobleData::OnMarketData, as the
// market-data thread does) for 10 s; the board's 200 ms poll takes them, and
// every grid's own 100 ms repaint runs as usual. A probe thread posts a
// time-stamped event every millisecond to the GUI thread.
//
// Reported: the poll's time (mean, p99, max), the event loop's delay (probe
// delivery p50, p99, max), the quotes per poll (largest and last, and what
// is still pending after the last poll: a backlog that grows shows there),
// the quotes the store merged into a pending one, and the rows the tabs show
// (all of them, and those that got a quote: an empty board measures nothing).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CTQoTGridCtrl.h"
#include "Config.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "LoginWindows.h"
#include "OrderWindows.h"
#include "QuoteFormView.h"
#include "QuoteParentDlg.h"
#include "StoreTestAccess.h"
#include "TestTempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kContracts = 800;
constexpr int kSeconds = 10;
// This file's narrow literals are compiled to GBK, the settings' encoding:
// the titles are the tabs' keys as they are.
const char* const kTabs[] = {"上期所", "大商所", "郑商所", "中金所", "自定义"};

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void CopyShippedLayouts(const std::string& dir) {
  const std::string source = std::string(KESTRUM_SOURCE_DIR) + "/terminal/res/program/config/";
  QDir().mkpath(QString::fromStdString(dir + "/config"));
  for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"}) {
    QFile::remove(QString::fromStdString(dir + "/config/" + name));
    QFile::copy(QString::fromStdString(source + name), QString::fromStdString(dir + "/config/" + name));
  }
}

class Probe : public QObject {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 91);
  struct Event : QEvent {
    explicit Event(long long sent) : QEvent(kType), ns(sent) {}
    long long ns;
  };
  std::vector<double> delays;

 protected:
  void customEvent(QEvent* event) override {
    if (event->type() == kType) delays.push_back(static_cast<double>(NowNs() - static_cast<Event*>(event)->ns) / 1e6);
  }
};

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "quote_view_bench";
  static char* argv[] = {arg0, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

CST::MarketData RandomQuote(const std::string& code, std::mt19937& rng) {
  CST::MarketData q;
  q.set_instrumentid(code);
  q.set_exchangeid("SHFE");
  const double last = 3000 + static_cast<double>(rng() % 400);
  q.set_lastprice(last);
  q.set_presettlementprice(3200);
  q.set_precloseprice(3201);
  q.set_openprice(3190);
  q.set_highestprice(last + 10);
  q.set_lowestprice(last - 10);
  q.set_bidprice1(last - 1);
  q.set_askprice1(last + 1);
  q.set_bidvolume1(static_cast<int>(rng() % 100));
  q.set_askvolume1(static_cast<int>(rng() % 100));
  q.set_volume(static_cast<int>(rng() % 100000));
  q.set_openinterest(150000);
  q.set_turnover(last * 10 * 1000);
  q.set_upperlimitprice(3520);
  q.set_lowerlimitprice(2880);
  q.set_closeprice(1.7976931348623157e308);
  return q;
}

void BM_QuoteBoardUnderFullMarket(benchmark::State& state) {
  QApplication& app = App();
  const std::string dir = testtmp::Make("quote-bench");
  CopyShippedLayouts(dir);
  SetGridLayoutDir(dir);
  CConfigManager::instance()->SetBaseDir(dir + "/config/");
  CGlobleData& store = *CGlobleDataManager::instance();

  std::vector<std::string> codes;
  std::vector<QuoteTabItem> tabs;
  for (int t = 0; t < 5; ++t) {
    QuoteTabItem tab;
    tab.name = kTabs[t];
    for (int i = 0; i < kContracts / 5; ++i) {
      codes.push_back("c" + std::to_string(t) + std::to_string(1000 + i));
      tab.contracts.push_back(codes.back());
    }
    tabs.push_back(tab);
  }
  CConfigManager::instance()->SetQuoteTabs(tabs);
  // The poll runs from here, so that it can be timed.
  CQuoteFormView::SetTimerPeriods(24 * 3600 * 1000, 24 * 3600 * 1000);

  const int quotesPerMs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<CST::MarketData> drained;
    store.TakeQuoteQueue(drained);
    COrderWindows orders;
    CLoginWindows logins;
    CQuoteFormView view(store, *CConfigManager::instance(), orders, logins);
    view.resize(1600, 400);
    view.OnInitialUpdate();
    view.show();
    app.processEvents();

    Probe probe;
    std::vector<double> polls;
    size_t largestPoll = 0;
    size_t lastPoll = 0;
    std::atomic<long long> fed{0};
    std::atomic<bool> done{false};
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      {
        std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_QuoteLock);
        lastPoll = StoreTestAccess(store).m_vecQuote.size();
        largestPoll = std::max(largestPoll, lastPoll);
      }
      const Clock::time_point begin = Clock::now();
      view.OnTimer(CQuoteFormView::TIMER_QUOTE_POLL);
      polls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
      if (done) app.quit();
    });
    poll.start(200);

    const Clock::time_point start = Clock::now();
    std::thread worker([&] {
      std::mt19937 rng(11);
      Clock::time_point tick = start;
      for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        tick += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(tick);
        for (int i = 0; i < quotesPerMs; ++i) {
          CST::MarketData q = RandomQuote(codes[rng() % codes.size()], rng);
          store.OnMarketData(q);
          ++fed;
        }
      }
    });
    std::thread prober([&] {
      Clock::time_point tick = start;
      for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        tick += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(tick);
        QCoreApplication::postEvent(&probe, new Probe::Event(NowNs()));
      }
    });
    const uint64_t coalescedBefore = store.CoalescedQuoteCount();
    std::thread joiner([&] {
      worker.join();
      prober.join();
      done = true;
    });
    app.exec();
    joiner.join();
    app.processEvents();
    size_t left = 0;
    {
      std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_QuoteLock);
      left = StoreTestAccess(store).m_vecQuote.size();
    }

    state.counters["poll_mean_ms"] = polls.empty() ? 0 : [&] {
      double sum = 0;
      for (double p : polls) sum += p;
      return sum / static_cast<double>(polls.size());
    }();
    state.counters["poll_p99_ms"] = Percentile(polls, 0.99);
    state.counters["poll_max_ms"] = polls.empty() ? 0 : *std::max_element(polls.begin(), polls.end());
    state.counters["loop_p50_ms"] = Percentile(probe.delays, 0.50);
    state.counters["loop_p99_ms"] = Percentile(probe.delays, 0.99);
    state.counters["loop_max_ms"] =
        probe.delays.empty() ? 0 : *std::max_element(probe.delays.begin(), probe.delays.end());
    state.counters["quotes_fed"] = static_cast<double>(fed.load());
    state.counters["quotes_per_poll_max"] = static_cast<double>(largestPoll);
    state.counters["quotes_per_poll_last"] = static_cast<double>(lastPoll);
    state.counters["pending_at_end"] = static_cast<double>(left);
    state.counters["quotes_coalesced"] = static_cast<double>(store.CoalescedQuoteCount() - coalescedBefore);
    int rows = 0;
    int quoted = 0;
    for (int t = 0; t < CQuoteFormView::kTabs; ++t) {
      CCTQoTGridCtrl& grid = view.Page(t)->Grid();
      rows += grid.GetRowCount();
      for (int r = 0; r < grid.GetRowCount(); ++r) {
        std::vector<Quote_Cell_tag> cells;
        grid.GetRow(static_cast<unsigned>(r), cells);
        quoted += std::any_of(cells.begin(), cells.end(), [](const Quote_Cell_tag& c) { return c.dValue != 0; });
      }
    }
    state.counters["rows_shown"] = rows;
    state.counters["rows_quoted"] = quoted;
    state.counters["goal_p99_under_50ms"] = Percentile(probe.delays, 0.99) < 50.0 ? 1 : 0;
  }
  CQuoteFormView::SetTimerPeriods(0, 0);
  SetGridLayoutDir("");
}

BENCHMARK(BM_QuoteBoardUnderFullMarket)
    ->Arg(35)
    ->Arg(100)
    ->Arg(200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
