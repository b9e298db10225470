// What the whole terminal costs while nothing happens: the store (with its
// engines, reactor, back-process, login-report and log threads) and the main
// frame with its views shown offscreen, N client accounts logged in through
// the client-login dialog and the market-data link logged in with one quote
// tab of every contract, against kestrum-sim as a separate process with its
// market frozen. Once every start-up has ended and a quiet spell has passed,
// the process's CPU time (getrusage) and its threads' context switches (per
// thread name, from /proc/self/task) are read over a window, and the GUI
// thread's timer and paint events are counted by receiver. Goal for 200
// accounts: at most 1 % of a core and 200 wake-ups a second; an idle
// terminal paints nothing but the clocks once a second.
//
// Counters: cpu_percent (of one core), wakeups_per_s (every thread),
// "wakeups <thread name>" and "cpu <thread name>" (percent of a core) for
// each thread that woke, "timer <receiver>" for
// each GUI timer that fired (a second), "message <number>" for each window
// message the frame handled (a second), paints_per_s (paint events of every
// widget; stderr names them), posted_per_s (the hub's wake-ups of the frame),
// threads. The same figures go to stderr.
//
// BM_TerminalIdleGroupShown is the same with the trader's usual picture: the
// order dialog shows a customer group of every account, a contract and a
// price, so that each fund answer of a member concerns what is shown.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTimerEvent>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientLoginDlg.h"
#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "Hooks.h"
#include "MainFrame.h"
#include "MainOrderDlg.h"
#include "ResourceIds.h"
#include "SimProgramMarket.h"
#include "ThreadWakeups.h"
#include "UiHelpers.h"
#include "WinApi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietBefore = std::chrono::seconds(5);
constexpr auto kWindow = std::chrono::seconds(10);
const char kWindowTimer[] = "bench window";

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "terminal-idle";
  static char* argv[] = {arg0, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

double CpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the process's threads so far, summed per thread name, from
// the scheduler's own count (schedstat, nanoseconds): the tick-sampled
// utime and stime of /proc/.../stat miss threads that run a hundred
// microseconds at a time, as 200 account threads do here.
std::map<std::string, double> CpuByName() {
  std::map<std::string, double> out;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    double ns = -1;
    if (!std::getline(std::ifstream(task + "/comm"), name) || !(std::ifstream(task + "/schedstat") >> ns)) continue;
    out[name] += ns / 1e9;
  }
  closedir(dir);
  return out;
}

std::vector<std::string> Instruments(const std::string& dataDir) {
  std::vector<std::string> codes;
  std::ifstream in(dataDir + "/instruments.txt");
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    codes.push_back(line.substr(0, line.find('|')));
  }
  return codes;
}

ServerAddressItem Server(int port, const std::string& broker) {
  ServerAddressItem item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.ip, "127.0.0.1", sizeof item.ip - 1);
  item.port = static_cast<unsigned short>(port);
  std::strncpy(item.brokerid, broker.c_str(), sizeof item.brokerid - 1);
  return item;
}

// Timer events on the GUI thread, by receiver: a QTimer by its parent's
// class, its own class and its interval, any other object by its class and
// timer id. Paint events by the painted widget's class and object name.
class TimerCount : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints[std::string(obj->metaObject()->className()) + " '" + obj->objectName().toStdString() + "'"];
      ++paintTotal;
      return false;
    }
    if (event->type() == QEvent::Timer) {
      std::string key;
      if (auto* timer = qobject_cast<QTimer*>(obj)) {
        if (timer->objectName() == QLatin1String(kWindowTimer)) return false;
        key = std::string(timer->parent() != nullptr ? timer->parent()->metaObject()->className() : "(no parent)") +
              " " + timer->metaObject()->className() + " " + std::to_string(timer->interval()) + " ms";
      } else {
        key = std::string(obj->metaObject()->className()) + " timer " +
              std::to_string(static_cast<QTimerEvent*>(event)->timerId());
      }
      ++counts[key];
    }
    return false;
  }
  std::map<std::string, long> counts;
  std::map<std::string, long> paints;
  long paintTotal = 0;
};

// The frame as the hub's handler, counting what it is handed by message
// number while counting is on.
class CountingHandler : public IWindowHandler {
 public:
  explicit CountingHandler(CMainFrame& frame) : m_frame(frame) {}
  LRESULT HandleMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (counting) ++counts[msg];
    return m_frame.HandleMessage(hWnd, msg, wParam, lParam);
  }
  void WakeUp() override { m_frame.WakeUp(); }
  bool IsWindow(HWND hWnd) override { return m_frame.IsWindow(hWnd); }
  bool counting = false;
  std::map<UINT, long> counts;

 private:
  CMainFrame& m_frame;
};

// Runs the GUI thread's event loop for d.
void RunEventLoop(Clock::duration d) {
  QEventLoop loop;
  QTimer end;
  end.setObjectName(QLatin1String(kWindowTimer));
  end.setSingleShot(true);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  end.start(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
  loop.exec();
}

// The terminal's settings and work files in a fresh folder, the shipped
// grid layouts, message boxes answered at once.
struct TerminalFolder {
  TerminalFolder() {
    char base_template[] = "/tmp/kestrum-bench-terminal-XXXXXX";
    base = std::string(mkdtemp(base_template)) + "/";
    std::filesystem::create_directories(base + "config");
    for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"})
      std::filesystem::copy_file(std::string(KESTRUM_PROGRAM_FILES "/config/") + name, base + "config/" + name);
    CConfigManager::instance()->SetBaseDir(base + "config/");
    CGlobleDataManager::instance()->SetWorkDir(base);
    SetGridLayoutDir(base);
    SetMessageBoxHook([this](const MessageBoxCall&) {
      ++boxes;
      return IDOK;
    });
  }
  ~TerminalFolder() {
    SetMessageBoxHook(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }
  std::string base;
  int boxes = 0;
};

bool AllStarted(CGlobleData& store, int accounts) {
  if (!store.GetMarketState().logged_in) return false;
  for (int i = 1; i <= accounts; ++i) {
    const std::string account = SimBenchAccount(i);
    if (!store.IsLoggedIn(account) || store.IsStartingUp(account) || store.GetAccountName(account).empty())
      return false;
  }
  return true;
}

// The order dialog shows the group "*全部" of every account, the first
// contract and a price, as a trader leaves it between group orders.
void ShowGroupOfAll(CMainFrame& frame, int accounts, const std::string& contract) {
  CConfig& cfg = *CConfigManager::instance();
  std::vector<GroupCustInfo> members;
  for (int i = 1; i <= accounts; ++i) {
    GroupCustInfo m;
    std::memset(&m, 0, sizeof m);
    std::strncpy(m.cust, SimBenchAccount(i).c_str(), sizeof m.cust - 1);
    m.Hands = 1;
    members.push_back(m);
  }
  cfg.m_mapBatchGroup["全部"] = members;
  CMainOrderDlg* dlg = frame.OrderWindows().MainOrderDlg();
  if (dlg == nullptr || !dlg->HasWindow()) return;
  dlg->m_cbAccount->SetTypedText(FromGbk("*全部"));
  dlg->m_editPrice->setText(QStringLiteral("3650"));
  dlg->SetContract(FromGbk(contract));
}

void RunTerminalIdle(benchmark::State& state, bool groupShown) {
  const int accounts = static_cast<int>(state.range(0));
  App();
  QApplication::setQuitOnLastWindowClosed(false);
  SetKestrumTimings(KestrumTimings());  // the library's own clocks
  const std::string dir = MakeSimProgramMarketCopy(accounts);
  for (auto _ : state) {
    simtest::SimProgram sim;
    if (!StartFrozenSim(sim, dir)) {
      state.SkipWithError("kestrum-sim did not start");
      break;
    }
    TerminalFolder folder;
    CConfig& cfg = *CConfigManager::instance();
    CGlobleData& store = *CGlobleDataManager::instance();
    const std::string broker = ExchangeValue(dir, "broker_id");
    cfg.m_mapTradeSvr.Set("T1", Server(sim.Port("trade"), broker));
    cfg.m_mapQuoteSvr.Set("Q1", Server(sim.Port("md"), broker));
    cfg.m_mapBatchLogin.Clear();
    for (int i = 1; i <= accounts; ++i) {
      BatchLoginItem item;
      std::memset(&item, 0, sizeof item);
      std::strncpy(item.account_no, SimBenchAccount(i).c_str(), sizeof item.account_no - 1);
      std::strncpy(item.password, "123456", sizeof item.password - 1);
      std::strncpy(item.name, "T1", sizeof item.name - 1);
      cfg.m_mapBatchLogin.Set(SimBenchAccount(i), item);
    }
    QuoteTabItem tab;
    tab.name = "自定义";
    tab.contracts = Instruments(dir);
    cfg.SetQuoteTabs({tab});

    store.Init();
    auto frame = std::make_unique<CMainFrame>();
    if (!frame->OnCreate()) {
      state.SkipWithError("the main frame was not created");
      store.Exit();
      break;
    }
    CountingHandler messages(*frame);
    InstallWindowHandler(frame->GetSafeHwnd(), &messages);
    frame->showMaximized();

    const Clock::time_point loginAt = Clock::now();
    {
      CClientLoginDlg dlg(cfg, store, frame.get());
      dlg.OnCheckAll();
      dlg.OnLoginChecked();
    }
    CST::ReqLogin md;
    md.set_account_no(ExchangeValue(dir, "md_user"));
    md.set_svr_ip("127.0.0.1");
    md.set_svr_port(sim.Port("md"));
    md.set_broker_id(broker);
    std::string text;
    store.LoginMarket(md, text);

    bool started = false;
    while (!(started = AllStarted(store, accounts)) && Clock::now() - loginAt < std::chrono::seconds(180))
      RunEventLoop(std::chrono::milliseconds(20));
    const double startupSeconds = std::chrono::duration<double>(Clock::now() - loginAt).count();
    if (!started) {
      state.SkipWithError("not every start-up finished within 180 s");
    } else {
      if (groupShown) ShowGroupOfAll(*frame, accounts, tab.contracts.empty() ? std::string() : tab.contracts[0]);
      RunEventLoop(kQuietBefore);
      TimerCount timers;
      qApp->installEventFilter(&timers);
      const int postedBefore = frame->WakeUpsPosted();
      messages.counting = true;
      const auto before = wakeups::ByName();
      const auto cpuByNameBefore = CpuByName();
      const double cpuBefore = CpuSeconds();
      const Clock::time_point start = Clock::now();
      RunEventLoop(kWindow);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = CpuSeconds() - cpuBefore;
      messages.counting = false;
      // Read first: the reading of every thread's status below costs this
      // thread CPU that is not the terminal's.
      const auto cpuByName = CpuByName();
      int threads = 0;
      const auto after = wakeups::ByName(&threads);
      qApp->removeEventFilter(&timers);
      state.SetIterationTime(seconds);
      state.counters["cpu_percent"] = 100.0 * cpu / seconds;
      state.counters["wakeups_per_s"] = wakeups::Between(before, after) / seconds;
      state.counters["posted_per_s"] = (frame->WakeUpsPosted() - postedBefore) / seconds;
      state.counters["threads"] = threads;
      state.counters["startup_s"] = startupSeconds;
      double load[3] = {0, 0, 0};
      getloadavg(load, 3);
      std::fprintf(stderr, "%d accounts: cpu %.2f %% of a core, %.1f wake-ups/s, %d threads, load %.1f %.1f %.1f\n",
                   accounts, 100.0 * cpu / seconds, wakeups::Between(before, after) / seconds, threads, load[0],
                   load[1], load[2]);
      for (const auto& entry : after) {
        const double rate = wakeups::Between(before, after, entry.first) / seconds;
        if (rate <= 0) continue;
        state.counters["wakeups " + entry.first] = rate;
        auto was = cpuByNameBefore.find(entry.first);
        auto now = cpuByName.find(entry.first);
        const double cpuPercent =
            now == cpuByName.end()
                ? 0.0
                : 100.0 * (now->second - (was == cpuByNameBefore.end() ? 0.0 : was->second)) / seconds;
        state.counters["cpu " + entry.first] = cpuPercent;
        std::fprintf(stderr, "  thread %-16s %3d threads %8.2f wake-ups/s %6.2f %% cpu\n", entry.first.c_str(),
                     wakeups::Count(entry.first), rate, cpuPercent);
      }
      for (const auto& entry : timers.counts) {
        state.counters["timer " + entry.first] = entry.second / seconds;
        std::fprintf(stderr, "  timer  %-40s %6.2f /s\n", entry.first.c_str(), entry.second / seconds);
      }
      for (const auto& entry : messages.counts) {
        state.counters["message " + std::to_string(entry.first)] = entry.second / seconds;
        std::fprintf(stderr, "  message %-39u %6.2f /s\n", entry.first, entry.second / seconds);
      }
      state.counters["paints_per_s"] = timers.paintTotal / seconds;
      std::fprintf(stderr, "  paint events %.2f /s\n", timers.paintTotal / seconds);
      for (const auto& entry : timers.paints)
        std::fprintf(stderr, "  paint  %-40s %6.2f /s\n", entry.first.c_str(), entry.second / seconds);
    }
    UninstallWindowHandler();
    frame.reset();
    store.Exit();
    cfg.m_mapBatchLogin.Clear();
    cfg.m_mapTradeSvr.Clear();
    cfg.m_mapQuoteSvr.Clear();
    cfg.m_mapBatchGroup.erase("全部");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void BM_TerminalIdle(benchmark::State& state) { RunTerminalIdle(state, false); }
void BM_TerminalIdleGroupShown(benchmark::State& state) { RunTerminalIdle(state, true); }

}  // namespace

BENCHMARK(BM_TerminalIdle)->Arg(20)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_TerminalIdleGroupShown)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
