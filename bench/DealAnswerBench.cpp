// Answered deals after a reconnect: 2,000 fills of one order against 2,000
// fills spread over 2,000 orders, each order answered before its fills, as
// the trade engine hands them to the store (states settled, the deal view's
// list filled). Goal: one order's fills cost at most twice the spread ones.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "GlobleData.h"
#include "StoreTestAccess.h"
#include "TradeEngine.h"

namespace {

constexpr int kFills = 2000;

CST::OrderData Order(int n, int lots) {
  CST::OrderData o;
  o.set_account_no("80010001");
  o.set_local_no(n);
  o.set_session_id(3);
  o.set_front_id(1);
  o.set_exch("SHFE");
  o.set_contract("rb2410");
  o.set_sys_order(std::to_string(100000 + n));
  o.set_order_date("20240612");
  o.set_vol(lots);
  o.set_cvol(lots);
  o.set_status("c");
  return o;
}

CST::DealData Fill(int order, int number, int lots) {
  CST::DealData d;
  d.set_account_no("80010001");
  d.set_exch("SHFE");
  d.set_contract("rb2410");
  d.set_sys_order(std::to_string(100000 + order));
  d.set_sys_match(std::to_string(number));
  d.set_trading_day("20240612");
  d.set_match_time("10:15:00");
  d.set_eo_flag("0");
  d.set_bs_flag("0");
  d.set_cprice(3600);
  d.set_cvol(1);
  d.set_vol(lots);
  d.set_nvol(0);
  d.set_status("c");
  return d;
}

// orders: 1 (every fill of one order) or kFills (one fill each).
void Answer(benchmark::State& state, int orders) {
  CGlobleData store(false);
  CTradeEngine engine{store};
  const int lots = kFills / orders;
  std::vector<CST::DealData> fills;
  for (int i = 0; i < kFills; ++i) fills.push_back(Fill(i % orders, i + 1, lots));
  for (auto _ : state) {
    state.PauseTiming();
    StoreTestAccess(store).m_mapDeal.Clear();
    StoreTestAccess(store).m_DealIndex.Clear();
    std::vector<CST::DealData> drained;
    store.TakeDealQueue(drained);
    for (int n = 0; n < orders; ++n) engine.OnRspQryOrder(Order(n, lots), 0, 5, "", false);
    store.TakeDealQueue(drained);
    state.ResumeTiming();
    for (int i = 0; i < kFills; ++i) engine.OnRspQryDeal(fills[i], 0, 5, "", i + 1 == kFills);
  }
  state.SetItemsProcessed(state.iterations() * kFills);
}

void BM_FillsOfOneOrder(benchmark::State& state) { Answer(state, 1); }
void BM_FillsOfManyOrders(benchmark::State& state) { Answer(state, kFills); }

}  // namespace

BENCHMARK(BM_FillsOfOneOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillsOfManyOrders)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
