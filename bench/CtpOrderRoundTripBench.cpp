// Order insert -> first order return through our CTP trader API over loopback:
// against a bare front that answers each insert with its unknown-status ack,
// and against the simulated exchange (front, checks, matching, delivery).
// Every wait is bounded (BenchWait.h): a lost frame fails the benchmark.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchWait.h"
#include "CtpWire.h"
#include "FramedServer.h"
#include "SimMarketCopy.h"
#include "ThostFtdcTraderApi.h"
#include "front/SimServer.h"

namespace {

using benchwait::BoundedWait;
using namespace std::chrono_literals;

// The bare fronts take no login: each connection counts as logged in at
// once, or the server's login deadline would drop it in a run longer than
// the deadline.
class AckFront : public knet::FramedServer::Handler {
 public:
  void OnOpen(const knet::ConnectionPtr& conn) override { conn->MarkLoggedIn(); }
  void OnClose(const knet::ConnectionPtr&) override {}
  // A payload that does not parse returns false. Any other frame type, or an insert whose record
  // does not decode, is read, left unanswered, and returns true.
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    ctpwire::Envelope env;
    if (!env.ParseFromString(payload)) return false;
    CThostFtdcInputOrderField in;
    if (env.type() != ctpwire::REQ_ORDER_INSERT || !ctpwire::DecodeRecord(env.record(), in)) return true;
    // The return carries only the request's instrument and OrderRef; every other field stays zero.
    CThostFtdcOrderField order;
    std::memset(&order, 0, sizeof order);
    std::memcpy(order.InstrumentID, in.InstrumentID, sizeof order.InstrumentID);
    std::memcpy(order.OrderRef, in.OrderRef, sizeof order.OrderRef);
    order.OrderStatus = 'a';
    ctpwire::Envelope out;
    out.set_type(ctpwire::RTN_ORDER);
    ctpwire::SetRecord(out, &order);
    // m_buf is reused to encode each answer.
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
  // Every return is counted, whatever its status. The release store pairs with the acquire load in
  // the benchmark's wait.
  void OnRtnOrder(CThostFtdcOrderField*) override { returns.fetch_add(1, std::memory_order_release); }
  std::atomic<bool> connected{false};
  std::atomic<long> returns{0};
};

void BM_OrderInsertToFirstReturn(benchmark::State& state) {
  AckFront handler;
  knet::FramedServer server(handler, {}, "bench front");
  // The server is opened on port 0, and the address below is built from whatever server.Port()
  // reports.
  server.Open(0);
  Spi spi;
  CThostFtdcTraderApi* api = CThostFtdcTraderApi::CreateFtdcTraderApi();
  api->RegisterSpi(&spi);
  std::string address = "tcp://127.0.0.1:" + std::to_string(server.Port());
  api->RegisterFront(&address[0]);
  api->Init();
  if (!BoundedWait([&] { return spi.connected.load(); }, 10s)) {
    state.SkipWithError("the front did not connect within 10 s");
    api->Release();
    server.Close();
    return;
  }

  CThostFtdcInputOrderField order;
  std::memset(&order, 0, sizeof order);
  std::strcpy(order.InstrumentID, "cu2405");
  order.Direction = THOST_FTDC_D_Buy;
  order.LimitPrice = 70000;
  order.VolumeTotalOriginal = 1;
  // expected counts the inserts. It also sets OrderRef (taken modulo 1e9) and the request id, so
  // the first insert sends "1" with id 1.
  long expected = 0;
  for (auto _ : state) {
    std::snprintf(order.OrderRef, sizeof order.OrderRef, "%ld", (++expected) % 1000000000L);
    api->ReqOrderInsert(&order, static_cast<int>(expected));
    // The zero pause spins, so the wake-up after the return is not late. The wait ends once the
    // count reaches expected, which means this insert's return has arrived.
    if (!BoundedWait([&] { return spi.returns.load(std::memory_order_acquire) >= expected; }, 10s, 0s)) {
      state.SkipWithError("an order's return did not come within 10 s");
      break;
    }
  }
  api->Release();
  server.Close();
}

class SinkFront : public knet::FramedServer::Handler {
 public:
  void OnOpen(const knet::ConnectionPtr& conn) override { conn->MarkLoggedIn(); }
  void OnClose(const knet::ConnectionPtr&) override {}
  // Counts each frame it reads and sends nothing back.
  bool OnFrame(const knet::ConnectionPtr&, std::string&) override {
    received.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::atomic<long> received{0};
};

// The caller's own cost of ReqOrderInsert (encode and hand-off to the link):
// a burst of one insert into each of 200 connected API objects from one
// thread. The CPU column is the calling thread's time per insert.
void BM_OrderInsertCallerCost(benchmark::State& state) {
  constexpr int kApis = 200;
  SinkFront handler;
  knet::FramedServer server(handler, {}, "bench sink front");
  server.Open(0);
  std::string address = "tcp://127.0.0.1:" + std::to_string(server.Port());
  std::vector<Spi> spis(kApis);
  std::vector<CThostFtdcTraderApi*> apis;
  for (auto& spi : spis) {
    CThostFtdcTraderApi* api = CThostFtdcTraderApi::CreateFtdcTraderApi();
    api->RegisterSpi(&spi);
    api->RegisterFront(&address[0]);
    api->Init();
    apis.push_back(api);
  }
  // The deadline is shared: each wait gets only the time still left, so all 200 objects together
  // get 30 s. Once one wait fails, && skips the rest. A wait given no time left checks done() once
  // and then returns false.
  const auto connectBy = benchwait::Clock::now() + 30s;
  bool connected = true;
  for (auto& spi : spis)
    connected = connected && BoundedWait([&] { return spi.connected.load(); }, connectBy - benchwait::Clock::now());
  if (!connected) state.SkipWithError("not every API object connected within 30 s");
  CThostFtdcInputOrderField order;
  std::memset(&order, 0, sizeof order);
  std::strcpy(order.BrokerID, "9999");
  std::strcpy(order.InvestorID, "80010018");
  std::strcpy(order.InstrumentID, "cu2405");
  order.Direction = THOST_FTDC_D_Buy;
  order.LimitPrice = 70000;
  order.VolumeTotalOriginal = 1;
  long sent = 0;
  for (auto _ : state) {
    // When the objects did not all connect, the loop leaves at its first pass, so nothing is sent.
    if (!connected) break;
    for (auto* api : apis) {
      std::snprintf(order.OrderRef, sizeof order.OrderRef, "%ld", (++sent) % 1000000000L);
      benchmark::DoNotOptimize(api->ReqOrderInsert(&order, static_cast<int>(sent)));
    }
    state.PauseTiming();
    // The wait for the front's reads runs with timing paused, so only the inserts' cost is timed.
    // The 200 µs sleep leaves the cores to the link threads.
    const bool all = BoundedWait([&] { return handler.received.load(std::memory_order_acquire) >= sent; }, 30s, 200us);
    state.ResumeTiming();
    if (!all) {
      state.SkipWithError("the front did not read every insert within 30 s");
      break;
    }
  }
  state.SetItemsProcessed(sent);
  for (auto* api : apis) api->Release();
  server.Close();
}

// Waits (spinning) for one callback count to reach n; false after 10 s.
bool WaitFor(const std::atomic<long>& counter, long n) {
  return BoundedWait([&] { return counter.load(std::memory_order_acquire) >= n; }, 10s, 0s);
}

class SimSpi : public CThostFtdcTraderSpi {
 public:
  void OnFrontConnected() override { connected = true; }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField* info, int, bool) override {
    // loggedIn stays 0 until an answer comes. It becomes 1 on ErrorID 0, and -1 on an error or a
    // null info.
    loggedIn = info && info->ErrorID == 0 ? 1 : -1;
  }
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField*, int, bool) override {
    confirmed = true;
  }
  void OnRtnOrder(CThostFtdcOrderField* order) override {
    // Acknowledgements and cancels are counted apart, by the status the benchmark waits on; other
    // statuses are not counted.
    if (order->OrderStatus == 'a')
      acks.fetch_add(1, std::memory_order_release);
    else if (order->OrderStatus == '5')
      cancels.fetch_add(1, std::memory_order_release);
  }
  std::atomic<bool> connected{false}, confirmed{false};
  std::atomic<int> loggedIn{0};
  std::atomic<long> acks{0}, cancels{0};
};

// Resting buy orders below the market, so that each one is checked,
// acknowledged and queued by the matching engine without filling; each is
// cancelled outside the timing, so that the account's money lasts.
void BM_OrderInsertToFirstReturnThroughSimulator(benchmark::State& state) {
  auto server = StartStillSim(KESTRUM_SIM_DATA, state);
  if (!server) return;
  SimSpi spi;
  CThostFtdcTraderApi* api = CThostFtdcTraderApi::CreateFtdcTraderApi();
  api->RegisterSpi(&spi);
  std::string address = server->TradeAddress();
  api->RegisterFront(&address[0]);
  api->Init();
  // Marks the run failed and releases the API. It returns void, so each failed step can end the
  // benchmark with return fail(...).
  auto fail = [&](const char* what) {
    state.SkipWithError(what);
    api->Release();
  };
  if (!BoundedWait([&] { return spi.connected.load(); }, 10s)) return fail("the simulator's front did not connect");
  CThostFtdcReqUserLoginField login;
  std::memset(&login, 0, sizeof login);
  std::strcpy(login.BrokerID, "9999");
  std::strcpy(login.UserID, "80010018");
  std::strcpy(login.Password, "123456");
  api->ReqUserLogin(&login, 1);
  // The wait ends on any answer, and then a refusal is told apart from a success.
  if (!BoundedWait([&] { return spi.loggedIn != 0; }, 10s) || spi.loggedIn < 0) return fail("the login failed");
  CThostFtdcSettlementInfoConfirmField confirm;
  std::memset(&confirm, 0, sizeof confirm);
  std::strcpy(confirm.BrokerID, "9999");
  std::strcpy(confirm.InvestorID, "80010018");
  api->ReqSettlementInfoConfirm(&confirm, 2);
  // No order is sent until the settlement confirmation has been answered.
  if (!BoundedWait([&] { return spi.confirmed.load(); }, 10s)) return fail("the settlement was not confirmed");

  CThostFtdcInputOrderField order;
  std::memset(&order, 0, sizeof order);
  std::strcpy(order.BrokerID, "9999");
  std::strcpy(order.InvestorID, "80010018");
  std::strcpy(order.InstrumentID, "c2409");
  order.OrderPriceType = '2';
  order.Direction = THOST_FTDC_D_Buy;
  order.CombOffsetFlag[0] = '0';
  order.CombHedgeFlag[0] = '1';
  order.LimitPrice = 2300;
  order.VolumeTotalOriginal = 1;
  order.TimeCondition = '3';
  order.VolumeCondition = '1';
  order.ContingentCondition = '1';
  CThostFtdcInputOrderActionField cancel;
  std::memset(&cancel, 0, sizeof cancel);
  std::strcpy(cancel.BrokerID, "9999");
  std::strcpy(cancel.InvestorID, "80010018");
  cancel.ActionFlag = THOST_FTDC_AF_Delete;
  long expected = 0;
  for (auto _ : state) {
    std::snprintf(order.OrderRef, sizeof order.OrderRef, "%ld", (++expected) % 1000000000L);
    // Adding 10 keeps the order ids from 11 up, clear of the ids 1 and 2 that the login and the
    // confirmation used.
    api->ReqOrderInsert(&order, static_cast<int>(expected) + 10);
    if (!WaitFor(spi.acks, expected)) {
      state.SkipWithError("an order's acknowledgement did not come within 10 s");
      break;
    }
    state.PauseTiming();
    // The cancel names the order by the OrderRef just inserted.
    std::memcpy(cancel.OrderRef, order.OrderRef, sizeof cancel.OrderRef);
    api->ReqOrderAction(&cancel, static_cast<int>(expected) + 10);
    // Each iteration cancels its own order, so after n iterations the cancel count should be n.
    const bool cancelled = WaitFor(spi.cancels, expected);
    state.ResumeTiming();
    if (!cancelled) {
      state.SkipWithError("a cancel's return did not come within 10 s");
      break;
    }
  }
  api->Release();
}

}  // namespace

// Real time is used because each wait lasts until other threads deliver the return. Only the
// aggregates over the repetitions are reported.
BENCHMARK(BM_OrderInsertToFirstReturn)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OrderInsertCallerCost)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OrderInsertToFirstReturnThroughSimulator)
    ->UseRealTime()
    ->Iterations(2000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
