// The query window's pages over a large store, each run on a shown window
// (offscreen) and followed by the grid's rebuild, as the trader sees it:
// - an order query over 20,000 orders of 200 accounts (all accounts, and one);
// - a deal query over 5,000 deals (sorted once by time);
// - 2,000 position records through AddPositionRow, 10 per account, the last
//   of each account's answer flagged (totals rebuilt and rows sorted 200 times);
// - a contract query over 3,000 contracts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlobleData.h"
#include "GridLayout.h"
#include "QueryContractDlgItem.h"
#include "QueryDealDlgItem.h"
#include "QueryInfoDlg.h"
#include "QueryOrderDlgItem.h"
#include "QueryPositionDlgItem.h"
#include "StoreTestAccess.h"

namespace {

constexpr int kAccounts = 200;
// Together with kAccounts this gives 200 × 100 = 20,000 stored orders for the order query.
constexpr int kOrdersPerAccount = 100;
constexpr int kDeals = 5000;
constexpr int kPositionsPerAccount = 10;
constexpr int kContracts = 3000;

// The argc and argv are static because QApplication keeps references to them for its whole life,
// and the offscreen platform is set only if the environment names none.
QApplication& App() {
  static int argc = 1;
  static char arg0[] = "query_info_bench";
  static char* argv[] = {arg0, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Account numbers are 80100000 plus the index, so Account(77) is "80100077", the account the
// one-account order query filters on.
std::string Account(int i) { return std::to_string(80100000 + i); }
std::string Code(int i) { return "c" + std::to_string(1000 + i); }
// Cycles the four exchanges by index: contract 5 is on "DCE" and contract 7 on "CFFEX".
const char* Exchange(int i) {
  static const char* const kExchanges[] = {"SHFE", "DCE", "CZCE", "CFFEX"};
  return kExchanges[i % 4];
}

// The store of one trading day: accounts with names, contracts, orders and deals.
void FillStore() {
  // The store is the process-wide instance, so every benchmark's Window calls this, but only the
  // first call fills it.
  static bool filled = false;
  if (filled) return;
  filled = true;
  CGlobleData& store = *CGlobleDataManager::instance();
  for (int c = 0; c < kContracts; ++c) {
    CST::ContractData contract;
    contract.set_contract(Code(c));
    contract.set_exch(Exchange(c));
    contract.set_contract_name("name" + std::to_string(c));
    contract.set_hands(10);
    contract.set_decimal(c % 3);
    // Every third contract has a step of 1 and no decimals; the others step by 0.2 with 1 or 2
    // decimals.
    contract.set_step(c % 3 == 0 ? 1 : 0.2);
    StoreTestAccess(store).m_mapContract.Set(contract.contract(), contract);
  }
  // Indexed by o % 8, so each account's 100 orders spread over all eight statuses: 13 each for the
  // first four and 12 each for the rest.
  static const char* const kStatus[] = {"a", "b", "c", "d", "p", "e", "q", "n"};
  int deal = 0;
  for (int a = 0; a < kAccounts; ++a) {
    AccountState state;
    state.login.set_account_no(Account(a));
    state.connected = state.logged_in = true;
    StoreTestAccess(store).m_mapAccount.Set(Account(a), state);
    CST::AccountInfo info;
    info.set_account_no(Account(a));
    info.set_account_name("holder" + std::to_string(a));
    StoreTestAccess(store).m_mapAccountInfo.Set(Account(a), info);
    for (int o = 0; o < kOrdersPerAccount; ++o) {
      CST::OrderData order;
      order.set_account_no(Account(a));
      order.set_local_no(o + 1);
      order.set_session_id(7);
      order.set_front_id(1);
      order.set_sys_order(std::to_string(100000 + a * kOrdersPerAccount + o));
      // The same index picks both the code and the exchange, so each order names the exchange its
      // contract was stored with. For a=1, o=0 the index is 31, which gives "c1031" on "CFFEX".
      order.set_contract(Code((a * 31 + o) % kContracts));
      order.set_exch(Exchange((a * 31 + o) % kContracts));
      order.set_status(kStatus[o % 8]);
      order.set_bs_flag(o % 2 ? "1" : "0");
      order.set_eo_flag("0");
      order.set_sh_flag("0");
      order.set_vol(1 + o % 5);
      order.set_price(3000 + o * 0.2);
      order.set_order_time("09:30:00");
      StoreTestAccess(store).m_mapOrder.Set(OrderKey(order.account_no(), order.local_no(), 7, 1), order);
      // One deal per fourth order (o = 0, 4, …, 96) gives 25 per account. Over 200 accounts that
      // is already 5,000, so the loop after this one adds deals only when the constants yield
      // fewer.
      if (deal < kDeals && o % 4 == 0) {
        CST::DealData d;
        d.set_account_no(order.account_no());
        d.set_exch(order.exch());
        d.set_sys_order(order.sys_order());
        d.set_sys_match(std::to_string(500000 + deal));
        d.set_contract(order.contract());
        d.set_bs_flag(order.bs_flag());
        d.set_eo_flag("0");
        d.set_sh_flag("0");
        d.set_cvol(1);
        d.set_cprice(order.price());
        // Spreads match times over the day. Deal 100 gives 3700 s, which is formatted "1:01:40";
        // the hour has no zero padding.
        const int seconds = (deal * 37) % 86400;
        char time[16];
        std::snprintf(time, sizeof time, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
        d.set_match_time(time);
        StoreTestAccess(store).m_mapDeal.Set(DealKeyOf(d), d);
        ++deal;
      }
    }
  }
  // The rest of the deals on the first account, so that there are 5,000.
  for (; deal < kDeals; ++deal) {
    CST::DealData d;
    d.set_account_no(Account(0));
    d.set_exch("SHFE");
    d.set_sys_order("x" + std::to_string(deal));
    d.set_sys_match(std::to_string(500000 + deal));
    d.set_contract(Code(0));
    d.set_bs_flag("0");
    d.set_cvol(1);
    d.set_match_time("21:00:00");
    StoreTestAccess(store).m_mapDeal.Set(DealKeyOf(d), d);
  }
}

// The window with its grids' layouts from a folder of its own.
class Window {
 public:
  Window() {
    App();
    FillStore();
    // mkdtemp fills in the XXXXXX of dirTemplate in place, and the trailing slash lets the
    // "config/…" names be appended directly.
    char dirTemplate[] = "/tmp/query-bench-XXXXXX";
    m_dir = mkdtemp(dirTemplate);
    m_dir += "/";
    QDir().mkpath(QString::fromStdString(m_dir + "config"));
    // The shipped layouts, so the grids run with their real columns.
    const std::string shipped = std::string(KESTRUM_SOURCE_DIR) + "/terminal/res/program/";
    // A failed copy is only reported, and the window is still built with whatever layouts the
    // folder holds.
    for (const char* name : {"config/ConfigList.xml", "config/ConfigListDef.xml"})
      if (!QFile::copy(QString::fromStdString(shipped + name), QString::fromStdString(m_dir + name)))
        std::fprintf(stderr, "query_info_bench: cannot copy %s%s\n", shipped.c_str(), name);
    // The layout folder is set before the dialog is created and is cleared only after the dialog
    // has been deleted.
    SetGridLayoutDir(m_dir);
    dlg = new CQueryInfoDlg(*CGlobleDataManager::instance());
    dlg->resize(1200, 800);
    dlg->show();
    // Handles the events queued by show() before any timing starts.
    QApplication::processEvents();
  }
  ~Window() {
    delete dlg;
    SetGridLayoutDir("");
    QDir(QString::fromStdString(m_dir)).removeRecursively();
  }
  // Shows the tab with the account box as given, so that no earlier query's
  // account filters the records.
  void Show(int tab, const std::string& account = std::string()) {
    dlg->TabCtrl()->setCurrentIndex(tab);
    if (QComboBox* box = dlg->Page(tab)->AccountCombo()) box->setEditText(QString::fromStdString(account));
  }
  // The query and the grid rebuild are timed together, so each iteration covers both the page fill
  // and the grid's rebuild.
  void Run(int tab) {
    dlg->OnQuery();
    dlg->Page(tab)->Grid().Rebuild(1);
  }
  CQueryInfoDlg* dlg = nullptr;

 private:
  std::string m_dir;
};

void BM_OrderQuery(benchmark::State& state) {
  Window w;
  // Argument 0 queries all 200 accounts; argument 1 leaves Account(77) in the account box.
  w.Show(0, state.range(0) != 0 ? Account(77) : std::string());
  for (auto _ : state) w.Run(0);
  // Reports the grid's row count after the last run, as a check on what the query returned.
  state.counters["rows"] = w.dlg->OrderPage()->Grid().GetRowCount();
}
// With UseRealTime, wall-clock time is reported instead of the main thread's CPU time.
BENCHMARK(BM_OrderQuery)->ArgName("one_account")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DealQuery(benchmark::State& state) {
  Window w;
  w.Show(1);
  for (auto _ : state) w.Run(1);
  state.counters["rows"] = w.dlg->DealPage()->Grid().GetRowCount();
}
BENCHMARK(BM_DealQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PositionRecords(benchmark::State& state) {
  Window w;
  // The 2,000 records are built once, outside the timed loop, and the same records are re-added on
  // every iteration.
  std::vector<CST::PositionData> records;
  for (int a = 0; a < kAccounts; ++a) {
    for (int p = 0; p < kPositionsPerAccount; ++p) {
      CST::PositionData position;
      position.set_account_no(Account(a));
      position.set_contract(Code((a * 7 + p) % kContracts));
      position.set_exch(Exchange((a * 7 + p) % kContracts));
      position.set_bs_flag(p % 2 ? "1" : "0");
      position.set_sh_flag("0");
      position.set_total_position(1 + p);
      position.set_open_cost(30000.0 * (1 + p));
      position.set_position_cost(30000.0 * (1 + p));
      position.set_hold_margin(3000.5 * (1 + p));
      records.push_back(position);
    }
  }
  CQueryPositionDlgItem* page = w.dlg->PositionPage();
  w.Show(2);
  for (auto _ : state) {
    // Empties the grid each iteration, so every run adds the 2,000 rows to an empty grid.
    page->Grid().DeleteAllRows();
    // The flag is true at i = 9, 19, …, 1999: the tenth record of each account, which happens 200
    // times per run.
    for (size_t i = 0; i < records.size(); ++i) page->AddPositionRow(&records[i], (i + 1) % kPositionsPerAccount == 0);
    page->Grid().Rebuild(1);
  }
  state.counters["rows"] = page->Grid().GetRowCount();
}
BENCHMARK(BM_PositionRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContractQuery(benchmark::State& state) {
  Window w;
  // This benchmark runs on tab index 4, the contract page.
  w.Show(4);
  for (auto _ : state) w.Run(4);
  state.counters["rows"] = w.dlg->ContractPage()->Grid().GetRowCount();
}
BENCHMARK(BM_ContractQuery)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
