// Order insert -> first order return through our CTP trader API over loopback,
// against a front that answers each insert with its unknown-status ack.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "CtpWire.h"
#include "FramedServer.h"
#include "ThostFtdcTraderApi.h"

namespace {

class AckFront : public knet::FramedServer::Handler {
public:
    void OnOpen(const knet::ConnectionPtr&) override {}
    void OnClose(const knet::ConnectionPtr&) override {}
    bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override
    {
        ctpwire::Envelope env;
        if (!env.ParseFromString(payload))
            return false;
        CThostFtdcInputOrderField in;
        if (env.type() != ctpwire::REQ_ORDER_INSERT || !ctpwire::DecodeRecord(env.record(), in))
            return true;
        CThostFtdcOrderField order;
        std::memset(&order, 0, sizeof order);
        std::memcpy(order.InstrumentID, in.InstrumentID, sizeof order.InstrumentID);
        std::memcpy(order.OrderRef, in.OrderRef, sizeof order.OrderRef);
        order.OrderStatus = 'a';
        ctpwire::Envelope out;
        out.set_type(ctpwire::RTN_ORDER);
        ctpwire::SetRecord(out, &order);
        out.SerializeToString(&m_buf);
        conn->Send(m_buf);
        return true;
    }

private:
    std::string m_buf;
};

class Spi : public CThostFtdcTraderSpi {
public:
    void OnFrontConnected() override { connected = true; }
    void OnRtnOrder(CThostFtdcOrderField*) override { returns.fetch_add(1, std::memory_order_release); }
    std::atomic<bool> connected{false};
    std::atomic<long> returns{0};
};

void BM_OrderInsertToFirstReturn(benchmark::State& state)
{
    AckFront handler;
    knet::FramedServer server(handler, {}, "bench front");
    server.Open(0);
    Spi spi;
    CThostFtdcTraderApi* api = CThostFtdcTraderApi::CreateFtdcTraderApi();
    api->RegisterSpi(&spi);
    std::string address = "tcp://127.0.0.1:" + std::to_string(server.Port());
    api->RegisterFront(&address[0]);
    api->Init();
    while (!spi.connected)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    CThostFtdcInputOrderField order;
    std::memset(&order, 0, sizeof order);
    std::strcpy(order.InstrumentID, "cu2405");
    order.Direction = THOST_FTDC_D_Buy;
    order.LimitPrice = 70000;
    order.VolumeTotalOriginal = 1;
    long expected = 0;
    for (auto _ : state) {
        std::snprintf(order.OrderRef, sizeof order.OrderRef, "%ld", ++expected);
        api->ReqOrderInsert(&order, static_cast<int>(expected));
        while (spi.returns.load(std::memory_order_acquire) < expected) {
        }
    }
    api->Release();
    server.Close();
}

}  // namespace

BENCHMARK(BM_OrderInsertToFirstReturn)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
