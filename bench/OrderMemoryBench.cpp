// What the trading library keeps for a day's orders: N orders (default
// 100,000) sent round robin through 50 logged-in accounts to a bare front
// that accepts each with one order return (numbered, working) and keeps
// nothing itself. Counters:
//   heap_B_per_order     heap in use (mallinfo2) the orders added, per order,
//                        once every return has been handed on
//   rss_B_per_order      resident memory they added, per order
//   heap_B_after_day     heap still in use above the start, per order, once
//                        the front has moved to the next trading day and
//                        every account has logged in on it again
//   rss_KiB_given_back   resident memory the new day gave back, KiB
// The iteration time is the whole day: sends and the returns handed on.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CtpWire.h"
#include "FramedServer.h"
#include "Hooks.h"
#include "QuietKestrumApi.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAccounts = 50;

long StatusKiB(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  }
  return -1;
}

double HeapInUse() { return static_cast<double>(mallinfo2().uordblks); }

std::string Account(int i) {
  char no[16];
  std::snprintf(no, sizeof no, "8801%04d", i);
  return no;
}

// Answers logins (on the trading day set), settlement confirmations and
// queries (empty), and accepts every order with one numbered return.
class BareFront : public knet::FramedServer::Handler {
 public:
  void SetTradingDay(const char* day) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_day = day;
  }

  void OnOpen(const knet::ConnectionPtr&) override {}
  void OnClose(const knet::ConnectionPtr&) override {}
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    ctpwire::Envelope env;
    if (!env.ParseFromString(payload)) return false;
    ctpwire::Envelope out;
    out.set_request_id(env.request_id());
    out.set_is_last(true);
    switch (env.type()) {
      case ctpwire::REQ_USER_LOGIN: {
        CThostFtdcReqUserLoginField req = As<CThostFtdcReqUserLoginField>(env);
        CThostFtdcRspUserLoginField rsp;
        std::memset(&rsp, 0, sizeof rsp);
        {
          std::lock_guard<std::mutex> guard(m_lock);
          std::strncpy(rsp.TradingDay, m_day.c_str(), sizeof rsp.TradingDay - 1);
        }
        std::memcpy(rsp.UserID, req.UserID, strnlen(req.UserID, sizeof rsp.UserID - 1));
        rsp.FrontID = 1;
        rsp.SessionID = static_cast<int>(conn->Id());
        std::strcpy(rsp.MaxOrderRef, "0");
        out.set_type(ctpwire::RSP_USER_LOGIN);
        ctpwire::SetRecord(out, &rsp);
        break;
      }
      case ctpwire::REQ_SETTLEMENT_INFO_CONFIRM: {
        CThostFtdcSettlementInfoConfirmField rsp = As<CThostFtdcSettlementInfoConfirmField>(env);
        out.set_type(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM);
        ctpwire::SetRecord(out, &rsp);
        break;
      }
      case ctpwire::REQ_ORDER_INSERT: {
        CThostFtdcInputOrderField in = As<CThostFtdcInputOrderField>(env);
        CThostFtdcOrderField o;
        std::memset(&o, 0, sizeof o);
        std::strcpy(o.BrokerID, in.BrokerID);
        std::strcpy(o.InvestorID, in.InvestorID);
        std::strcpy(o.UserID, in.UserID);
        std::strcpy(o.InstrumentID, in.InstrumentID);
        std::strcpy(o.OrderRef, in.OrderRef);
        std::strcpy(o.ExchangeID, "SHFE");
        std::snprintf(o.OrderSysID, sizeof o.OrderSysID, "%12ld", m_nextSys.fetch_add(1) + 1);
        {
          std::lock_guard<std::mutex> guard(m_lock);
          std::strncpy(o.TradingDay, m_day.c_str(), sizeof o.TradingDay - 1);
          std::strncpy(o.InsertDate, m_day.c_str(), sizeof o.InsertDate - 1);
        }
        std::strcpy(o.InsertTime, "09:30:00");
        o.Direction = in.Direction;
        o.CombOffsetFlag[0] = in.CombOffsetFlag[0];
        o.CombHedgeFlag[0] = in.CombHedgeFlag[0];
        o.LimitPrice = in.LimitPrice;
        o.VolumeTotalOriginal = in.VolumeTotalOriginal;
        o.VolumeTotal = in.VolumeTotalOriginal;
        o.OrderStatus = THOST_FTDC_OST_NoTradeQueueing;
        o.OrderSubmitStatus = THOST_FTDC_OSS_Accepted;
        o.FrontID = 1;
        o.SessionID = static_cast<int>(conn->Id());
        o.RequestID = env.request_id();
        std::strcpy(o.StatusMsg, "");
        out.set_type(ctpwire::RTN_ORDER);
        ctpwire::SetRecord(out, &o);
        break;
      }
      default:
        if (!ctpwire::IsQueryRequest(env.type())) return true;
        // An empty answer of the query's kind.
        out.set_type(env.type() + 100);
        break;
    }
    std::string bytes;
    out.SerializeToString(&bytes);
    conn->Send(bytes);
    return true;
  }

 private:
  template <class R>
  static R As(const ctpwire::Envelope& env) {
    R r;
    std::memset(&r, 0, sizeof r);
    if (env.record().size() == sizeof r) std::memcpy(&r, env.record().data(), sizeof r);
    return r;
  }

  std::mutex m_lock;
  std::string m_day = "20261214";
  std::atomic<long> m_nextSys{0};
};

class CountingApi : public QuietKestrumApi {
 public:
  std::atomic<long> answered{0};
  std::atomic<int> started{0};  // start-ups finished
  void OnRspOrder(const CST::OrderData& order, int, int, const std::string&) override {
    if (!order.sys_order().empty()) answered.fetch_add(1);
  }
  void OnRspQryAccountInfo(const CST::AccountInfo&, int, int request_id, const std::string&, bool last) override {
    if (request_id == START_UP_REQUEST_ID && last) started.fetch_add(1);
  }
};

template <class Cond>
bool WaitUntil(Cond cond, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void BM_DayOfOrders(benchmark::State& state) {
  const long orders = state.range(0);
  KestrumTimings t;
  t.startup_gap_ms = 0;
  t.pace_ms = 50;
  SetKestrumTimings(t);
  BareFront front;
  knet::FramedServer::Options options;
  options.loginDeadlineMs = 0;
  knet::FramedServer server(front, options, "bare trade front");
  if (!server.Open(0)) {
    state.SkipWithError("cannot open the front");
    return;
  }
  CountingApi api;
  api.Init(0, "");
  for (int i = 0; i < kAccounts; ++i) {
    CST::ReqLogin req;
    req.set_account_no(Account(i));
    req.set_password("x");
    req.set_broker_id("9999");
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server.Port());
    api.LoginToServer(req);
  }
  if (!WaitUntil([&] { return api.started.load() >= kAccounts; }, std::chrono::seconds(60))) {
    state.SkipWithError("the accounts did not start up");
    return;
  }
  CST::OrderData order;
  order.set_contract("rb2410");
  order.set_exch("SHFE");
  order.set_bs_flag("0");
  order.set_eo_flag("0");
  order.set_sh_flag("0");
  order.set_price(3500);
  order.set_vol(1);
  std::vector<std::string> accounts;
  for (int i = 0; i < kAccounts; ++i) accounts.push_back(Account(i));

  for (auto _ : state) {
    malloc_trim(0);
    const double heap0 = HeapInUse();
    const long rss0 = StatusKiB("VmRSS:");
    long sent = 0;
    while (sent < orders) {
      order.set_account_no(accounts[sent % kAccounts]);
      order.set_private_no(static_cast<int>(sent + 1));
      if (api.SendOrder(order)) {
        ++sent;
      } else {
        // The link's output queue is full: the front has not caught up.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    if (!WaitUntil([&] { return api.answered.load() >= orders; }, std::chrono::seconds(120))) {
      state.SkipWithError("not every order was answered");
      break;
    }
    state.PauseTiming();
    // The callback threads have handed on the last return; let them settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double heap1 = HeapInUse();
    const long rss1 = StatusKiB("VmRSS:");
    state.counters["heap_B_per_order"] = (heap1 - heap0) / orders;
    state.counters["rss_B_per_order"] = (rss1 - rss0) * 1024.0 / orders;

    // The next trading day: every account logs in on it again.
    front.SetTradingDay("20261215");
    const int started = api.started.load();
    server.DropAll();
    if (!WaitUntil([&] { return api.started.load() >= started + kAccounts; }, std::chrono::seconds(60))) {
      state.SkipWithError("the accounts did not start the new day");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double heap2 = HeapInUse();
    const long rss2 = StatusKiB("VmRSS:");
    state.counters["heap_B_after_day"] = (heap2 - heap0) / orders;
    state.counters["rss_KiB_given_back"] = static_cast<double>(rss1 - rss2);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(orders);
  api.Release();
  server.Close();
}

}  // namespace

BENCHMARK(BM_DayOfOrders)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
