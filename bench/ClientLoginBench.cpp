// Client-login dialog figures on the GUI thread: opening with 2,000 client
// accounts, 2,000 login states handed to the open dialog, and logging 200
// checked accounts in against the embedded simulator (the time the GUI
// thread spends in the button's handler; the answers come later).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ClientLoginDlg.h"
#include "Config.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "SimMarketCopy.h"
#include "StoreTestAccess.h"
#include "front/SimServer.h"

namespace {

// Creates one QApplication on the first call and hands the same one to every later call, so all
// three benchmarks share it. The offscreen platform is set before construction, so no display is
// needed. The static pointer is never deleted, and the application lives until the process exits.
QApplication& App() {
  static int argc = 1;
  static char arg0[] = "client-login-bench";
  static char* argv[] = {arg0, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Builds "8" followed by i padded to seven digits, so i = 42 gives "80000042" and i = 1234567
// gives "81234567".
std::string AccountNo(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "8%07d", i);
  return text;
}

// count accounts from number first on, on server "T1"; every other one has a
// logged-in state.
void FillAccounts(int count, int first = 0) {
  // Both maps are cleared first, so each call replaces the previous call's accounts instead of
  // adding to them.
  CConfig& cfg = *CConfigManager::instance();
  CGlobleData& store = *CGlobleDataManager::instance();
  cfg.m_mapBatchLogin.Clear();
  StoreTestAccess(store).m_mapAccount.Clear();
  for (int i = 0; i < count; ++i) {
    BatchLoginItem item;
    // Zeroing the item first, and copying at most size - 1 bytes, leaves every text field
    // terminated.
    std::memset(&item, 0, sizeof item);
    const std::string account = AccountNo(first + i);
    std::strncpy(item.account_no, account.c_str(), sizeof item.account_no - 1);
    std::strncpy(item.password, "123456", sizeof item.password - 1);
    std::strncpy(item.name, "T1", sizeof item.name - 1);
    cfg.m_mapBatchLogin.Set(account, item);
    // Only even indexes get a state, so 2,000 accounts give 1,000 logged-in states.
    if (i % 2 == 0) {
      AccountState state;
      state.login.set_account_no(account);
      state.connected = state.logged_in = true;
      StoreTestAccess(store).m_mapAccount.Set(account, state);
    }
  }
}

void BM_OpenWith2000Accounts(benchmark::State& state) {
  App();
  FillAccounts(2000);
  for (auto _ : state) {
    // Each iteration builds and destroys a whole dialog. The row count goes through DoNotOptimize
    // so that the build cannot be dropped.
    CClientLoginDlg dlg(*CConfigManager::instance(), *CGlobleDataManager::instance());
    benchmark::DoNotOptimize(dlg.List().RowCount());
  }
  // Removes the login states that FillAccounts added, so the next benchmark starts with none.
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapAccount.Clear();
}
BENCHMARK(BM_OpenWith2000Accounts)->Unit(benchmark::kMillisecond);

void BM_UpdateLoginState2000(benchmark::State& state) {
  App();
  FillAccounts(2000);
  CClientLoginDlg dlg(*CConfigManager::instance(), *CGlobleDataManager::instance());
  std::vector<AccountState> states(2000);
  // States cycle by i % 3: 0 is disconnected, 1 is connected and logged in, 2 is connected but not
  // logged in. For example, i = 4 gives connected and logged in.
  for (int i = 0; i < 2000; ++i) {
    states[i].login.set_account_no(AccountNo(i));
    states[i].connected = i % 3 != 0;
    states[i].logged_in = i % 3 == 1;
    std::strncpy(states[i].status_text, "lost", sizeof states[i].status_text - 1);
  }
  for (auto _ : state) {
    for (const AccountState& s : states) dlg.UpdateLoginState(&s);
  }
  // Each iteration hands over 2,000 states, one per account.
  state.SetItemsProcessed(state.iterations() * 2000);
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapAccount.Clear();
}
BENCHMARK(BM_UpdateLoginState2000)->Unit(benchmark::kMillisecond);

void BM_Login200CheckedAccounts(benchmark::State& state) {
  App();
  // The timings are shortened and set before the simulator starts, so that start-up queries follow
  // each other after 10 ms instead of the default pause.
  KestrumTimings timings;
  timings.poll_ms = 5;
  timings.startup_gap_ms = 10;
  SetKestrumTimings(timings);
  auto server = StartStillSim(KESTRUM_SIM_DATA, state);
  // An empty server means the simulator did not start, and the benchmark returns at once.
  if (!server) return;
  CConfig& cfg = *CConfigManager::instance();
  CGlobleData& store = *CGlobleDataManager::instance();
  ServerAddressItem trade;
  std::memset(&trade, 0, sizeof trade);
  std::strncpy(trade.ip, "127.0.0.1", sizeof trade.ip - 1);
  trade.port = static_cast<unsigned short>(server->TradePort());
  std::strncpy(trade.brokerid, "9999", sizeof trade.brokerid - 1);
  // The server name "T1" is the one FillAccounts writes into every account's item.
  cfg.m_mapTradeSvr.Set("T1", trade);
  store.Init();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // New accounts each round: first logins, no session to replace.
    FillAccounts(200, 200 * round++);
    // This clears the logged-in states that FillAccounts just added, so all 200 accounts start
    // logged out.
    StoreTestAccess(store).m_mapAccount.Clear();
    auto dlg = std::make_unique<CClientLoginDlg>(*CConfigManager::instance(), *CGlobleDataManager::instance());
    dlg->OnCheckAll();
    state.ResumeTiming();
    // Only this call is timed. Checking every account and building the dialog happen while timing
    // is paused.
    dlg->OnLoginChecked();
  }
  // The store is ended before the simulator is released.
  store.Exit();
  server.reset();
}
BENCHMARK(BM_Login200CheckedAccounts)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
