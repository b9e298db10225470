// Quotes through the store: depth records of 800 contracts converted by the
// market-data engine, stored with their tick volume and queued, and the
// queue taken by the GUI's poll. Goal: at least 1,000,000 quotes/s on one
// core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GlobleData.h"
#include "MarketEngine.h"

namespace {

constexpr int kContracts = 800;
// Quotes between two takes: 800 contracts ticking a few times per 200 ms.
constexpr int kPerTake = 2400;

std::vector<CThostFtdcDepthMarketDataField> DepthRecords() {
  std::vector<CThostFtdcDepthMarketDataField> records(kContracts);
  for (int i = 0; i < kContracts; ++i) {
    CThostFtdcDepthMarketDataField& d = records[i];
    std::memset(&d, 0, sizeof(d));
    std::strcpy(d.TradingDay, "20240612");
    std::snprintf(d.InstrumentID, sizeof(d.InstrumentID), "c%04d", i);
    std::strcpy(d.ExchangeID, i % 2 ? "SHFE" : "DCE");
    std::strcpy(d.UpdateTime, "10:15:02");
    d.LastPrice = 3500 + i;
    for (double* p : {&d.BidPrice1, &d.BidPrice2, &d.BidPrice3, &d.BidPrice4, &d.BidPrice5}) *p = 3499;
    for (double* p : {&d.AskPrice1, &d.AskPrice2, &d.AskPrice3, &d.AskPrice4, &d.AskPrice5}) *p = 3501;
    d.OpenInterest = 100000;
    d.Volume = 1000;
  }
  return records;
}

// OnMarketData and TakeQuoteQueue alone, with the quote already converted.
void BM_OnMarketDataAndTake(benchmark::State& state) {
  CGlobleData store(false);
  std::vector<CST::MarketData> quotes(kContracts);
  auto records = DepthRecords();
  for (int i = 0; i < kContracts; ++i) ConvertDepthRecord(records[i], quotes[i]);
  std::vector<CST::MarketData> taken;
  int n = 0;
  for (auto _ : state) {
    CST::MarketData quote = quotes[n % kContracts];
    quote.set_volume(1000 + n / kContracts);
    store.OnMarketData(quote);
    if (++n % kPerTake == 0) {
      taken.clear();
      store.TakeQuoteQueue(taken);
      benchmark::DoNotOptimize(taken.data());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnMarketDataAndTake);

// The whole feed-thread path: depth record to quote in the engine, then the
// store, and the GUI's take.
void BM_DepthRecordToTakenQuote(benchmark::State& state) {
  CGlobleData store(false);
  CMarketEngine engine(store);
  auto records = DepthRecords();
  std::vector<CST::MarketData> taken;
  int n = 0;
  for (auto _ : state) {
    CThostFtdcDepthMarketDataField& d = records[n % kContracts];
    ++d.Volume;
    engine.OnRtnDepthMarketData(&d);
    if (++n % kPerTake == 0) {
      taken.clear();
      store.TakeQuoteQueue(taken);
      benchmark::DoNotOptimize(taken.data());
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DepthRecordToTakenQuote);

}  // namespace

BENCHMARK_MAIN();
