// The generic grid under a stream of order returns: a shown owner (1400 x 600)
// with a 16-column layout and a 0 ms period holds 20,000 rows; a worker posts
// 5,000 row changes a second through the window-message hub for 10 s (mostly
// replacements of random rows, some new rows on top and some deletions, so the
// grid stays near 20,000 rows), and a probe thread posts a time-stamped
// message every millisecond. Reported: the probes' delivery delay (p50, p99,
// max), the changes applied per second, whether every change was applied, and
// the hub's backlog (largest and at the end). The second run has the rows
// sorted by a column and a row focused.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CTComGridCtrl.h"
#include "CTComReportControl.h"
#include "GridLayout.h"
#include "TestTempDir.h"
#include "WinApi.h"
#include "WinMessages.h"
#include "WindowRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two message numbers of the bench's own. Row changes travel through the typed hub with an owned
// payload; probes go as plain posts whose wParam carries the send time.
constexpr UINT WM_BENCH_ROW = 0x0400 + 0x700;
constexpr UINT WM_BENCH_PROBE = 0x0400 + 0x701;
constexpr int kRows = 20000;
constexpr int kChangesPerMs = 5;  // 5,000 a second
// Worker and probe each run kSeconds * 1000 one-millisecond ticks, so the worker posts 5 x 10,000
// = 50,000 changes and the probe 10,000 probes in all.
constexpr int kSeconds = 10;

// Nanoseconds on the steady clock, which every thread shares, so a probe's send stamp and its
// delivery time can be subtracted.
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// One posted change. With remove set, the row under key is deleted and cells stay empty; otherwise
// cells replace the row or add it, and top is passed to SetRow as 1.
struct RowChange {
  bool remove = false;
  bool top = false;
  std::string key;
  std::vector<Grid_Cell_tag> cells;
};

}  // namespace

// A row change that the owner window takes over.
template <>
struct WindowMessageTraits<WM_BENCH_ROW> : kwin::Carries<kwin::None, kwin::Owned<RowChange>> {};

namespace {

// A plain text cell; Num below sets cType 'N' with a value and its decimals instead.
Grid_Cell_tag Text(const std::string& s) {
  Grid_Cell_tag c;
  c.strText = s;
  return c;
}

Grid_Cell_tag Num(double v, int decimals) {
  Grid_Cell_tag c;
  c.cType = 'N';
  c.dValue = v;
  c.nDecimals = decimals;
  return c;
}

// The 16 cells of an order row.
std::vector<Grid_Cell_tag> OrderCells(const std::string& key, std::mt19937& rng) {
  // Prices run from 3000 to 3999.5 in steps of 0.5, since rng() % 2000 gives 0..1999 and is
  // halved.
  const double price = 3000 + static_cast<double>(rng() % 2000) / 2.0;
  // Each call draws from rng several times, so a fixed seed yields the same sequence of rows: seed
  // 42 for the initial fill, 7 for the worker.
  std::vector<Grid_Cell_tag> cells = {Text(key),
                                      Text("-"),
                                      Text("ALL"),
                                      Text("800100" + std::to_string(10 + rng() % 10)),
                                      Text("rb2405"),
                                      Text(rng() % 2 ? "B" : "S"),
                                      Text("O"),
                                      Num(price, 1),
                                      Num(static_cast<double>(1 + rng() % 50), 0),
                                      Num(static_cast<double>(rng() % 50), 0),
                                      Text("3"),
                                      Text("10:15:3" + std::to_string(rng() % 10)),
                                      Num(price * 10, 2),
                                      Text("X"),
                                      Text("0000" + std::to_string(rng() % 9999)),
                                      Text("ok")};
  // Only the eighth cell, the price, carries its own text colour.
  cells[7].bUseColor = 1;
  cells[7].clrText = 0x0000FF;
  return cells;
}

void WriteLayout(const std::string& dir) {
  // CNCount of 16 matches the 16 CN items written below and the 16 cells of OrderCells.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config><Panel name=\"panelorder\">"
      "<Item name=\"FontSize\" PaneName=\"20\"/><Item name=\"CNCount\" PaneName=\"16\"/>";
  for (int i = 0; i < 16; ++i)
    xml += "<Item name=\"CN" + std::to_string(i) + "\" PaneName=\"C" + std::to_string(i) +
           "\" Length=\"80\" alignment=\"C\" Index=\"" + std::to_string(i) + "\" IsVisible=\"1\"/>";
  xml += "</Panel></Config>\n";
  QDir().mkpath(QString::fromStdString(dir + "/config"));
  // The same layout is written as both the list and its default, and the grid loads both.
  for (const char* name : {"/config/ConfigList.xml", "/config/ConfigListDef.xml"}) std::ofstream(dir + name) << xml;
}

// The hub's receiver: wakes the GUI thread, which pumps the messages.
class Hub : public QObject, public IWindowHandler {
 public:
  // A private event type for the wake-up, so customEvent can tell it apart from other events.
  static constexpr QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::User + 77);
  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM w, LPARAM l) override {
    return CWindowRegistry::Dispatch(hWnd, msg, w, l);
  }
  void WakeUp() override {
    // Only the first wake-up after a pump posts an event: exchange returns the old flag, so a
    // burst of posts from worker and probe queues one event until the GUI thread clears the flag.
    if (!m_pending.exchange(true)) QCoreApplication::postEvent(this, new QEvent(kWake));
  }
  bool IsWindow(HWND hWnd) override { return CWindowRegistry::IsWindow(hWnd); }

 protected:
  void customEvent(QEvent* event) override {
    if (event->type() != kWake) return;
    // The flag is cleared before pumping, so a message posted during the pump posts a new wake-up
    // instead of waiting unseen.
    m_pending = false;
    PumpMessages();
  }

 private:
  std::atomic<bool> m_pending{false};
};

class Owner : public QWidget, public CMessageTarget {
 public:
  // The widget is resized and shown before the grid is created, so rect() already gives the full
  // 1400 x 600 area when the grid is fitted to it.
  Owner() {
    resize(1400, 600);
    show();
    grid.LoadConfigList("/config/ConfigList.xml", "panelorder", 1);
    grid.LoadConfigListDef("/config/ConfigListDef.xml", "panelorder", 1);
    grid.Create(1081, this, 1, 1, 0, 0, 0, 0xBAC0BF);
    grid.GetReportCtrl()->setGeometry(rect());
  }
  HWND Handle() const { return m_wnd.GetSafeHwnd(); }

  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_BENCH_PROBE) {
      // Delay in milliseconds: delivery time minus the stamp the probe put in wParam, e.g.
      // 2,500,000 ns later gives 2.5.
      delays.push_back(static_cast<double>(NowNs() - static_cast<long long>(wParam)) / 1e6);
      return 0;
    }
    if (msg == WM_BENCH_ROW) {
      // Holding the payload in a unique_ptr frees the RowChange when this branch ends.
      const std::unique_ptr<RowChange> change = TakePayload<WM_BENCH_ROW>(wParam, lParam);
      if (change->remove)
        grid.DeleteRow(change->key);
      else
        grid.SetRow(change->key, change->cells, change->top ? 1 : 0);
      ++applied;
      // The last applied change marks the end of the throughput span.
      lastApplied = Clock::now();
    }
    return 0;
  }

  CCTComGridCtrl grid;
  std::vector<double> delays;
  long long applied = 0;
  Clock::time_point lastApplied;

 private:
  // Declared last, so it is destroyed first among the members.
  CMessageWindow m_wnd{this};
};

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "grid_update_bench";
  static char* argv[] = {arg0, nullptr};
  // The offscreen platform is used unless the caller chose one, so the bench runs without a
  // display.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Takes v by value so sorting leaves the caller's vector untouched. The index is the floor of p *
// (n - 1): with 10,000 delays, p 0.99 gives index 9899, and p 1.0 the last, the maximum.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  return v[i];
}

void BM_GridUnderReturnStream(benchmark::State& state) {
  QApplication& app = App();
  // The range argument picks the run: 0 plain, 1 sorted by C7 with row 100 focused.
  const bool sorted = state.range(0) != 0;
  const std::string dir = testtmp::Make("grid-bench");
  WriteLayout(dir);
  SetGridLayoutDir(dir);

  // Each iteration builds a fresh hub and owner; Iterations(1) below makes it a single run per
  // argument.
  for (auto _ : state) {
    Hub hub;
    Owner owner;
    InstallWindowHandler(owner.Handle(), &hub);
    std::mt19937 rng(42);
    std::vector<std::string> keys;
    for (int i = 0; i < kRows; ++i) {
      keys.push_back("80010011-" + std::to_string(i) + "-1-1");
      auto cells = OrderCells(keys.back(), rng);
      owner.grid.SetRow(keys.back(), cells, 1);
    }
    // Rebuild runs once after the 20,000 SetRow calls, before the stream starts.
    owner.grid.Rebuild(1);
    if (sorted) {
      owner.grid.SortByColumn("C7", 1);
      owner.grid.SetFocusRow(100, -1);
    }
    // Lets the grid handle its pending events before the clock starts.
    app.processEvents();

    std::atomic<bool> done{false};
    std::atomic<long long> posted{0};
    int largestBacklog = 0;
    // Worker and probe both step from start, so their ticks line up, and sleep_until on an
    // advancing tick keeps delays from adding up over 10,000 ticks.
    const Clock::time_point start = Clock::now();
    std::thread worker([&] {
      std::mt19937 wrng(7);
      int next = kRows;
      Clock::time_point tick = start;
      for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        tick += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(tick);
        for (int i = 0; i < kChangesPerMs; ++i) {
          auto* change = new RowChange;
          // Rolls 0-4 add a row on top (5%), 5-9 delete one (5%), 10-99 replace one (90%);
          // additions and deletions balance on average, so the grid stays near 20,000 rows.
          const unsigned roll = wrng() % 100;
          if (roll < 5) {  // a new order on top
            change->key = "80010012-" + std::to_string(next++) + "-1-1";
            change->top = true;
            // After the fill, keys is touched only by the worker; it tracks the rows the grid
            // holds once every posted change is applied.
            keys.push_back(change->key);
          } else if (roll < 10 && !keys.empty()) {  // a cancelled order leaves
            const size_t at = wrng() % keys.size();
            change->key = keys[at];
            change->remove = true;
            // Moving the last key into the gap and popping removes in constant time; the order of
            // keys does not matter because picks are random.
            keys[at] = keys.back();
            keys.pop_back();
          } else {
            change->key = keys[wrng() % keys.size()];
          }
          if (!change->remove) change->cells = OrderCells(change->key, wrng);
          // The unique_ptr hands ownership to the hub; the owner takes it back in OnWindowMessage.
          PostWindowMessage<WM_BENCH_ROW>(owner.Handle(), std::unique_ptr<RowChange>(change));
          ++posted;
        }
      }
    });
    std::thread probe([&] {
      Clock::time_point tick = start;
      for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        tick += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(tick);
        // Probes carry no payload and wait in the same queue behind row changes, so their delay
        // measures that queue.
        PostMessage(owner.Handle(), WM_BENCH_PROBE, static_cast<WPARAM>(NowNs()), 0);
      }
    });
    QTimer watch;
    // A backlog that never drains ends the run after two minutes more.
    bool drained = true;
    // Every 50 ms the timer samples the backlog; once both posting threads have ended it quits as
    // soon as the backlog is empty, or after kSeconds + 120 s from start with drained set false.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      largestBacklog = std::max(largestBacklog, PendingMessages());
      if (done && PendingMessages() == 0) app.quit();
      if (done && Clock::now() - start > std::chrono::seconds(kSeconds + 120)) {
        drained = false;
        app.quit();
      }
    });
    watch.start(50);
    // Joining on a separate thread keeps the GUI thread inside app.exec, pumping, while the
    // posting threads finish; done is set only after both have ended.
    std::thread joiner([&] {
      worker.join();
      probe.join();
      done = true;
    });
    app.exec();
    joiner.join();
    // Read before the handler is uninstalled; it is nonzero only when the run stopped on the time
    // limit.
    const int finalBacklog = PendingMessages();
    UninstallWindowHandler();
    if (!drained) state.SkipWithError("the grid's owner did not take every change within two minutes");

    // The span runs from start to the last applied change, so a drain that outlasts the 10 s
    // lowers changes_per_s.
    const double seconds = std::chrono::duration<double>(owner.lastApplied - start).count();
    state.counters["p50_ms"] = Percentile(owner.delays, 0.50);
    state.counters["p99_ms"] = Percentile(owner.delays, 0.99);
    state.counters["max_ms"] = Percentile(owner.delays, 1.0);
    state.counters["changes_per_s"] = static_cast<double>(owner.applied) / seconds;
    // 1 only when the owner applied exactly as many changes as the worker posted.
    state.counters["all_applied"] = owner.applied == posted.load() ? 1 : 0;
    state.counters["rows"] = owner.grid.GetRowCount();
    state.counters["largest_backlog"] = largestBacklog;
    state.counters["final_backlog"] = finalBacklog;
  }
  // The layout folder setting is cleared before the folder itself is removed.
  SetGridLayoutDir("");
  QDir(QString::fromStdString(dir)).removeRecursively();
}

BENCHMARK(BM_GridUnderReturnStream)
    ->ArgName("sorted_and_focused")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
