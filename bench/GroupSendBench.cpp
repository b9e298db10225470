// A customer-group order: one SendOrder per member for 200 logged-in
// accounts, as the order entry sends it. Measures the store's routing plus
// the library's send (the answers are not waited for). Goal: at most 2 ms
// per burst of 200.
//   The store and library time is the calling thread's CPU time; the wall
//   time also holds the 200 callback threads handling the burst's answers,
//   which share the machine's cores with the burst.
//   BM_GroupBurstStore: the store with a stubbed library link.
//   BM_GroupBurstLibrary: the store and the real library with 200 sessions
//   logged in to an embedded simulated exchange.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "BackProcessThread.h"
#include "BenchStore.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "SimMarketCopy.h"
#include "StoreTestAccess.h"
#include "front/SimServer.h"

namespace {

constexpr int kAccounts = 200;

std::string Account(int i) { return std::to_string(90000000 + i); }

CST::OrderData GroupOrder(int member, int batch) {
  CST::OrderData o;
  o.set_account_no(Account(member));
  o.set_contract("rb2410");
  o.set_bs_flag("0");
  o.set_eo_flag("0");
  o.set_sh_flag("0");
  o.set_vol(1);
  o.set_price(3500);
  o.set_algo_no(batch);
  return o;
}

class StubLink : public ITradeLink {
 public:
  bool LoginToServer(CST::ReqLogin&) override { return true; }
  bool LogOutFromServer(CST::ReqLogOut&) override { return true; }
  bool SendOrder(const CST::OrderData& order) override {
    benchmark::DoNotOptimize(order.vol());
    return true;
  }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  bool QueryFund(const CST::ReqQryFund&, int) override { return true; }
  bool QueryPosition(const CST::ReqQryPositon&, int) override { return true; }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  std::string GetTradingDate(const std::string&) override { return "20240612"; }
};

void BM_GroupBurstStore(benchmark::State& state) {
  CGlobleData store(false);
  StubLink link;
  store.SetTradeLink(&link);
  AddBenchContract(store);
  for (int i = 1; i <= kAccounts; ++i) {
    AccountState s;
    s.logged_in = true;
    StoreTestAccess(store).m_mapAccount.Set(Account(i), s);
  }
  std::string text;
  for (auto _ : state) {
    const int batch = store.NewBatchNo();
    for (int i = 1; i <= kAccounts; ++i) {
      CST::OrderData order = GroupOrder(i, batch);
      store.SendOrder(order, text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kAccounts);
}
BENCHMARK(BM_GroupBurstStore)->Unit(benchmark::kMicrosecond);

// A copy of the sample market with kAccounts accounts sharing the first
// sample account's password.
std::string MakeMarket() { return MakeSimMarketCopy(kAccounts); }

void BM_GroupBurstLibrary(benchmark::State& state) {
  KestrumTimings t;
  t.poll_ms = 10;
  t.startup_gap_ms = 20;
  t.pace_ms = 50;
  SetKestrumTimings(t);
  std::atomic<int> started{0};
  SetKestrumLogObserver([&](const std::string& line) {
    if (line.find("登录初始化成功") != std::string::npos) ++started;
  });
  auto server = StartStillSim(MakeMarket(), state);
  if (!server) return;
  BenchStore bench;
  CGlobleData& store = bench.store;
  std::string text;
  for (int i = 1; i <= kAccounts; ++i) {
    CST::ReqLogin req;
    req.set_account_no(Account(i));
    req.set_password("123456");
    req.set_broker_id(server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server->TradePort());
    store.Login(req, text);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started < kAccounts && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The log observer is a test seam that a trader's run does not have; it
  // would add a lock and a string copy to every library log line of the burst.
  SetKestrumLogObserver(nullptr);
  if (started < kAccounts) {
    state.SkipWithError("not every account finished its start-up");
  } else {
    size_t stored = StoreTestAccess(store).m_mapOrder.Size();
    for (auto _ : state) {
      const int batch = store.NewBatchNo();
      int accepted = 0;
      for (int i = 1; i <= kAccounts; ++i) {
        CST::OrderData order = GroupOrder(i, batch);
        accepted += store.SendOrder(order, text) ? 1 : 0;
      }
      if (accepted != kAccounts) state.SkipWithError("an order was refused");
      // The burst's answers are handled before the next burst starts, so
      // that one burst's timing does not carry the previous one's returns.
      state.PauseTiming();
      stored += kAccounts;
      const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (StoreTestAccess(store).m_mapOrder.Size() < stored && std::chrono::steady_clock::now() < settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kAccounts);
  store.Exit();
  SetKestrumLogObserver(nullptr);
}
BENCHMARK(BM_GroupBurstLibrary)->Unit(benchmark::kMicrosecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
