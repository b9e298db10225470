// The exchange's own cost of an order: a resting buy into the book of one
// of 200 logged-in accounts, answered on the caller (as the trade front's
// sessions are), without a front or a socket. Under the market's one lock
// this is what a group order's 200 orders wait for one after another.
// It runs on the large-page heap, as kestrum-sim does (KESTRUM_LARGE_PAGE_HEAP=0
// for 4 KiB pages, where much of the time is the first touch of the order
// book's fresh pages).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LargePageBenchMain.h"
#include "SimMarketCopy.h"
#include "exchange/Records.h"
#include "exchange/SimExchange.h"
namespace {
void BM_ExchangeOrderInsert(benchmark::State& state) {
  sim::Options options;
  options.dataDir = MakeSimMarketCopy(200);
  options.runMarket = false;
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  if (!ex) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<sim::TradeSink> sinks(200);
  std::vector<sim::SessionId> sids;
  for (int i = 0; i < 200; ++i) {
    const sim::SessionId sid = ex->OpenTradeSession(&sinks[i], true);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, ex->BrokerId());
    sim::Put(login.UserID, std::to_string(90000001 + i));
    ex->ReqUserLogin(sid, login, 1, true);
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
    sids.push_back(sid);
  }
  auto order = sim::Zeroed<CThostFtdcInputOrderField>();
  sim::Put(order.InstrumentID, "rb2410");
  order.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
  order.Direction = THOST_FTDC_D_Buy;
  order.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
  order.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
  order.LimitPrice = 3500;
  order.VolumeTotalOriginal = 1;
  order.TimeCondition = THOST_FTDC_TC_GFD;
  order.VolumeCondition = THOST_FTDC_VC_AV;
  long n = 0;
  for (auto _ : state) {
    // Each account's references go up by one per order, as a caller's do.
    ++n;
    sim::Put(order.OrderRef, std::to_string(n / 200 + 1));
    ex->ReqOrderInsert(sids[n % 200], order, 3);
  }
}
// 40 group orders' worth: the book grows as it does in the group benchmark.
BENCHMARK(BM_ExchangeOrderInsert)->Iterations(8000);
}  // namespace

int main(int argc, char** argv) { return RunBenchmarksOnLargePages(argc, argv); }
