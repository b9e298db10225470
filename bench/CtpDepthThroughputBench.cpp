// Depth records per second that one market-data client receives and converts:
// a front pushes depth records of 40 contracts as fast as the link carries
// them; the client turns each into the terminal's quote values.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "CtpWire.h"
#include "FramedServer.h"
#include "ThostFtdcMdApi.h"

namespace {

class FloodFront : public knet::FramedServer::Handler {
public:
    void OnOpen(const knet::ConnectionPtr& conn) override { m_conn = conn; }
    void OnClose(const knet::ConnectionPtr&) override {}
    bool OnFrame(const knet::ConnectionPtr&, std::string&) override { return true; }

    void Push(long count)
    {
        CThostFtdcDepthMarketDataField d;
        std::memset(&d, 0, sizeof d);
        std::strcpy(d.ExchangeID, "SHFE");
        std::string buf;
        for (long i = 0; i < count; ++i) {
            std::snprintf(d.InstrumentID, sizeof d.InstrumentID, "c%02ld", i % 40);
            d.LastPrice = 3500 + i % 17;
            d.BidPrice1 = d.LastPrice - 1;
            d.AskPrice1 = d.LastPrice + 1;
            d.Volume = static_cast<int>(i);
            ctpwire::Envelope env;
            env.set_type(ctpwire::RTN_DEPTH_MARKET_DATA);
            ctpwire::SetRecord(env, &d);
            env.SerializeToString(&buf);
            m_conn->Send(buf);
        }
    }
    knet::ConnectionPtr m_conn;
};

double Shift(double v) { return v > 0 ? v + 0.0000001 : v < 0 ? v - 0.0000001 : 0; }

struct Quote {
    char instrument[32];
    double last, bid, ask;
    int volume;
};

class Spi : public CThostFtdcMdSpi {
public:
    void OnFrontConnected() override { connected = true; }
    void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* d) override
    {
        std::memcpy(quote.instrument, d->InstrumentID, sizeof d->InstrumentID);
        quote.last = Shift(d->LastPrice);
        quote.bid = d->BidPrice1 > 999999999999 ? 0 : Shift(d->BidPrice1);
        quote.ask = d->AskPrice1 > 999999999999 ? 0 : Shift(d->AskPrice1);
        quote.volume = d->Volume;
        received.fetch_add(1, std::memory_order_release);
    }
    Quote quote{};
    std::atomic<bool> connected{false};
    std::atomic<long> received{0};
};

void BM_DepthRecordsReceivedAndConverted(benchmark::State& state)
{
    FloodFront front;
    knet::FramedServer server(front, {}, "bench md front");
    server.Open(0);
    Spi spi;
    CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi();
    api->RegisterSpi(&spi);
    std::string address = "tcp://127.0.0.1:" + std::to_string(server.Port());
    api->RegisterFront(&address[0]);
    api->Init();
    while (!spi.connected || !front.m_conn)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const long batch = state.range(0);
    long total = 0;
    for (auto _ : state) {
        total += batch;
        front.Push(batch);
        while (spi.received.load(std::memory_order_acquire) < total) {
        }
    }
    state.SetItemsProcessed(total);
    api->Release();
    server.Close();
}

}  // namespace

BENCHMARK(BM_DepthRecordsReceivedAndConverted)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
