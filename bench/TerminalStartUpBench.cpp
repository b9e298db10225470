// The terminal's own start-up path: the store over the real library against
// one embedded simulated exchange, with a main window taking the store's
// messages and the login report's pause at its default, at the library's
// default clocks. Beside AccountStartUpBench, which measures the library
// alone. Goal: 200 accounts finish within 1.2 times one account's start-up,
// and no account takes more than 1.5 times as long.
//
//   BM_TerminalStartUp/N: N accounts logged in through CGlobleData::Login.
//     An account is done when the window has its logged-in report, the
//     store holds its investor record (the start-up's last answer) and it
//     is no longer starting up. Iteration time: first Login to last done.
//     Counters (ms): account_{min,med,max} from the account's Login to its
//     done, report_{med,max} from its Login to its report at the window.
//   BM_OrderReturnWhileOthersDrop: 200 accounts started; the exchange drops
//     199 of them (as a front restart or a network blip would) and, once the
//     store has seen the first drop, the remaining account sends an order.
//     Iteration time: from that order to its return at the window. Counters
//     (ms): drops_reported (the 199 disconnection reports at the window),
//     relogged (their new logins reported).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BackProcessThread.h"
#include "BenchStore.h"
#include "CoreMessages.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "SimMarketCopy.h"
#include "StoreTestAccess.h"
#include "WinApi.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

HWND MainWnd() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000)); }

// The main window's side: login reports and order returns, stamped as they
// are handled; posted payloads freed as the main frame frees them.
class BenchWindow : public IWindowHandler {
 public:
  struct Report {
    bool logged_in;
    Clock::time_point at;
  };
  LRESULT HandleMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
    const Clock::time_point now = Clock::now();
    if (msg == WM_CLIENT_LOGIN_RESULT) {
      if (const auto state = ReadPayload<WM_CLIENT_LOGIN_RESULT>(wParam, lParam))
        reports[state->login.account_no()].push_back(Report{state->logged_in, now});
    } else if (msg == WM_ORDER_RETURN) {
      const auto [text, order] = TakePayload<WM_ORDER_RETURN>(wParam, lParam);
      if (order != nullptr && order->account_no() == watched && firstReturn == Clock::time_point()) {
        firstReturn = now;
      }
    } else if (msg == WM_DEAL_RETURN) {
      TakePayload<WM_DEAL_RETURN>(wParam, lParam);
    }
    return 0;
  }
  void WakeUp() override {}

  std::map<std::string, std::vector<Report>> reports;
  std::string watched;
  Clock::time_point firstReturn;
};

// The terminal's store with the default login-report pause (BenchStore sets
// it to 0), its threads and library started.
struct TerminalStore {
  TerminalStore() : store(false), worker(store) {
    store.SetWorkDir(testtmp::Make("kestrum-bench-work"));
    store.AttachBackProcess(&worker);
    store.Init();
  }
  ~TerminalStore() { store.Exit(); }
  CGlobleData store;
  CBackProcessThread worker;
};

CST::ReqLogin LoginOf(int i, const sim::SimServer& server) {
  CST::ReqLogin req;
  req.set_account_no(SimBenchAccount(i));
  req.set_password("123456");
  req.set_broker_id(const_cast<sim::SimServer&>(server).Exchange().BrokerId());
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(server.TradePort());
  return req;
}

bool LoggedInReported(const BenchWindow& window, const std::string& account) {
  auto it = window.reports.find(account);
  if (it == window.reports.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [](const BenchWindow::Report& r) { return r.logged_in; });
}

// Logs accounts 1..n in and pumps the window until every one is done or the
// limit passes. Fills each account's Login time and done time.
bool StartAll(CGlobleData& store, BenchWindow& window, const sim::SimServer& server, int n,
              std::vector<Clock::time_point>& loginAt, std::vector<Clock::time_point>& doneAt) {
  loginAt.assign(n + 1, Clock::time_point());
  doneAt.assign(n + 1, Clock::time_point());
  std::string text;
  for (int i = 1; i <= n; ++i) {
    loginAt[i] = Clock::now();
    CST::ReqLogin req = LoginOf(i, server);
    store.Login(req, text);
  }
  int left = n;
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(120);
  while (left > 0 && Clock::now() < limit) {
    PumpMessages();
    for (int i = 1; i <= n; ++i) {
      if (doneAt[i] != Clock::time_point()) continue;
      const std::string account = SimBenchAccount(i);
      if (LoggedInReported(window, account) && StoreTestAccess(store).m_mapAccountInfo.Contains(account) &&
          !store.IsStartingUp(account)) {
        doneAt[i] = Clock::now();
        --left;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return left == 0;
}

void BM_TerminalStartUp(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  SetKestrumTimings(KestrumTimings());  // the library's own clocks
  const std::string dir = MakeSimMarketCopy(accounts);
  for (auto _ : state) {
    auto server = StartStillSim(dir, state);
    if (!server) return;
    BenchWindow window;
    InstallWindowHandler(MainWnd(), &window);
    {
      TerminalStore terminal;
      std::vector<Clock::time_point> loginAt, doneAt;
      const bool all = StartAll(terminal.store, window, *server, accounts, loginAt, doneAt);
      const Clock::time_point last = *std::max_element(doneAt.begin() + 1, doneAt.end());
      state.SetIterationTime(std::chrono::duration<double>(last - loginAt[1]).count());
      std::vector<double> took, reported;
      for (int i = 1; i <= accounts; ++i) {
        if (doneAt[i] != Clock::time_point()) took.push_back(Ms(doneAt[i] - loginAt[i]));
        auto it = window.reports.find(SimBenchAccount(i));
        if (it != window.reports.end() && !it->second.empty())
          reported.push_back(Ms(it->second.front().at - loginAt[i]));
      }
      std::sort(took.begin(), took.end());
      std::sort(reported.begin(), reported.end());
      if (!took.empty()) {
        state.counters["account_min"] = took.front();
        state.counters["account_med"] = took[took.size() / 2];
        state.counters["account_max"] = took.back();
      }
      if (!reported.empty()) {
        state.counters["report_med"] = reported[reported.size() / 2];
        state.counters["report_max"] = reported.back();
      }
      if (!all) state.SkipWithError("not every account finished its start-up within 120 s");
    }
    UninstallWindowHandler();
  }
}

void BM_OrderReturnWhileOthersDrop(benchmark::State& state) {
  constexpr int kAccounts = 200;
  SetKestrumTimings(KestrumTimings());
  const std::string dir = MakeSimMarketCopy(kAccounts);
  for (auto _ : state) {
    auto server = StartStillSim(dir, state);
    if (!server) return;
    BenchWindow window;
    const std::string kept = SimBenchAccount(kAccounts);
    window.watched = kept;
    InstallWindowHandler(MainWnd(), &window);
    const char* error = [&]() -> const char* {
      TerminalStore terminal;
      CGlobleData& store = terminal.store;
      AddBenchContract(store);
      std::vector<Clock::time_point> loginAt, doneAt;
      if (!StartAll(store, window, *server, kAccounts, loginAt, doneAt)) {
        return "not every account finished its start-up within 120 s";
      }
      CThostFtdcDepthMarketDataField depth;
      if (!server->Exchange().GetDepth("rb2410", &depth)) {
        return "no rb2410 in the sample market";
      }
      std::map<std::string, size_t> reportsBefore;
      for (const auto& entry : window.reports) reportsBefore[entry.first] = entry.second.size();

      const Clock::time_point dropAt = Clock::now();
      for (int i = 1; i < kAccounts; ++i) server->Exchange().DropConnections(SimBenchAccount(i));
      // The order goes out once the callback threads have the drops in hand.
      while (Clock::now() - dropAt < std::chrono::seconds(10)) {
        bool seen = false;
        for (int i = 1; i < kAccounts && !seen; ++i) seen = !store.IsLoggedIn(SimBenchAccount(i));
        if (seen) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      CST::OrderData order;
      order.set_account_no(kept);
      order.set_contract("rb2410");
      order.set_bs_flag("0");
      order.set_eo_flag("0");
      order.set_sh_flag("0");
      order.set_vol(1);
      order.set_price(depth.BidPrice1);
      std::string text;
      const Clock::time_point sentAt = Clock::now();
      if (!store.SendOrder(order, text)) {
        return "the remaining account's order was refused";
      }
      Clock::time_point dropsReported, relogged;
      const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
      while (Clock::now() < limit) {
        PumpMessages();
        int down = 0, up = 0;
        for (int i = 1; i < kAccounts; ++i) {
          const std::string account = SimBenchAccount(i);
          const std::vector<BenchWindow::Report>& seen = window.reports[account];
          bool wentDown = false;
          for (size_t k = reportsBefore[account]; k < seen.size(); ++k) {
            if (!seen[k].logged_in) wentDown = true;
            if (wentDown && seen[k].logged_in) {
              ++up;
              break;
            }
          }
          if (wentDown) ++down;
        }
        if (down == kAccounts - 1 && dropsReported == Clock::time_point()) dropsReported = Clock::now();
        if (up == kAccounts - 1 && relogged == Clock::time_point()) relogged = Clock::now();
        if (relogged != Clock::time_point() && window.firstReturn != Clock::time_point()) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (window.firstReturn == Clock::time_point()) {
        return "no order return within 60 s";
      }
      state.SetIterationTime(std::chrono::duration<double>(window.firstReturn - sentAt).count());
      state.counters["return_ms"] = Ms(window.firstReturn - sentAt);
      state.counters["drops_reported"] = dropsReported == Clock::time_point() ? -1 : Ms(dropsReported - dropAt);
      state.counters["relogged"] = relogged == Clock::time_point() ? -1 : Ms(relogged - dropAt);
      // The re-logged accounts finish their start-ups before the store exits.
      const Clock::time_point settle = Clock::now() + std::chrono::seconds(60);
      auto startingUp = [&] {
        for (int i = 1; i < kAccounts; ++i) {
          if (store.IsStartingUp(SimBenchAccount(i)) || !store.IsLoggedIn(SimBenchAccount(i))) return true;
        }
        return false;
      };
      while (startingUp() && Clock::now() < settle) {
        PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return nullptr;
    }();
    if (error != nullptr) state.SkipWithError(error);
    UninstallWindowHandler();
  }
}

}  // namespace

BENCHMARK(BM_TerminalStartUp)->Arg(1)->Arg(20)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderReturnWhileOthersDrop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
