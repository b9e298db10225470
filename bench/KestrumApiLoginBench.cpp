// 200 client accounts log in at once against one embedded simulated exchange
// and run their whole start-up at the library's default clocks. Reports the
// time until every start-up has finished and the threads and resident memory
// that the library added for the 200 sessions.
//
// BM_OrderPerAccount: one KestrumApi::SendOrder for each of N logged-in
// accounts, the library's part of a customer-group order (goal for 200: 2 ms
// of library and store time, network excluded).
// BM_OrderPerAccountWhileOrdersRest: the same with more and more orders
// working (goal for 200 accounts and 1,400 working orders: 1 ms, median).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Hooks.h"
#include "QuietKestrumApi.h"
#include "SimMarketCopy.h"
#include "front/SimServer.h"

namespace {

constexpr int kAccounts = 200;

long StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  }
  return -1;
}

// A copy of the sample market with kAccounts accounts sharing the first
// sample account's password.
std::string MakeMarket(int count = kAccounts) { return MakeSimMarketCopy(count); }

class CountingApi : public QuietKestrumApi {
 public:
  void OnRspLogin(const CST::RspLogin&, int error_id, const std::string&) override {
    if (error_id != 0) ++refused;
  }
  void OnRspLogOut(const CST::RspLogOut&, int, const std::string&) override { ++logouts; }

  std::atomic<int> refused{0};
  std::atomic<int> logouts{0};
};

void BM_TwoHundredAccountsStartUp(benchmark::State& state) {
  std::string dir = MakeMarket();
  for (auto _ : state) {
    auto server = StartStillSim(dir, state);
    if (!server) return;
    std::mutex lock;
    std::condition_variable done;
    int finished = 0;
    SetKestrumLogObserver([&](const std::string& line) {
      if (line.find("登录初始化成功") == std::string::npos) return;
      std::lock_guard<std::mutex> guard(lock);
      ++finished;
      done.notify_all();
    });
    CountingApi api;
    api.Init(2, "");
    long threads_before = StatusField("Threads:");
    long rss_before = StatusField("VmRSS:");

    auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kAccounts; ++i) {
      CST::ReqLogin req;
      req.set_account_no(std::to_string(90000000 + i));
      req.set_password("123456");
      req.set_broker_id(server->Exchange().BrokerId());
      req.set_svr_ip("127.0.0.1");
      req.set_svr_port(server->TradePort());
      api.LoginToServer(req);
    }
    bool all;
    {
      std::unique_lock<std::mutex> guard(lock);
      all = done.wait_for(guard, std::chrono::seconds(120), [&] { return finished == kAccounts; });
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    long threads_after = StatusField("Threads:");
    long rss_after = StatusField("VmRSS:");
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    state.counters["finished"] = finished;
    state.counters["refused"] = api.refused.load();
    state.counters["failed_startups"] = api.logouts.load();
    state.counters["threads_added"] = static_cast<double>(threads_after - threads_before);
    state.counters["rss_added_MiB"] = (rss_after - rss_before) / 1024.0;
    state.counters["process_threads"] = static_cast<double>(threads_after);
    state.counters["process_rss_MiB"] = rss_after / 1024.0;
    if (!all) state.SkipWithError("not every start-up finished within 120 s");

    auto release_start = std::chrono::steady_clock::now();
    api.Release();
    state.counters["release_s"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - release_start).count();
    SetKestrumLogObserver(nullptr);
  }
}

// Logs accounts 90000001... in at short clocks and waits for every start-up.
bool LogInAll(CountingApi& api, sim::SimServer& server, int accounts) {
  KestrumTimings t;
  t.poll_ms = 10;
  t.startup_gap_ms = 20;
  t.pace_ms = 50;
  SetKestrumTimings(t);
  std::mutex lock;
  std::condition_variable done;
  int finished = 0;
  SetKestrumLogObserver([&](const std::string& line) {
    if (line.find("登录初始化成功") == std::string::npos) return;
    std::lock_guard<std::mutex> guard(lock);
    ++finished;
    done.notify_all();
  });
  api.Init(2, "");
  for (int i = 1; i <= accounts; ++i) {
    CST::ReqLogin req;
    req.set_account_no(std::to_string(90000000 + i));
    req.set_password("123456");
    req.set_broker_id(server.Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server.TradePort());
    api.LoginToServer(req);
  }
  bool all;
  {
    std::unique_lock<std::mutex> guard(lock);
    all = done.wait_for(guard, std::chrono::seconds(120), [&] { return finished == accounts; });
  }
  SetKestrumLogObserver(nullptr);
  return all;
}

// One one-lot buy of rb2410 at price for each account.
std::vector<CST::OrderData> OrdersPerAccount(int accounts, double price) {
  std::vector<CST::OrderData> orders(accounts);
  for (int i = 0; i < accounts; ++i) {
    orders[i].set_account_no(std::to_string(90000001 + i));
    orders[i].set_contract("rb2410");
    orders[i].set_bs_flag("0");
    orders[i].set_eo_flag("0");
    orders[i].set_sh_flag("0");
    orders[i].set_vol(1);
    orders[i].set_price(price);
  }
  return orders;
}

void BM_OrderPerAccount(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  auto server = StartStillSim(MakeMarket(accounts), state);
  if (!server) return;
  CountingApi api;
  if (!LogInAll(api, *server, accounts)) {
    state.SkipWithError("not every start-up finished within 120 s");
  } else {
    std::vector<CST::OrderData> orders = OrdersPerAccount(accounts, 3500);
    int batch = 0;
    for (auto _ : state) {
      ++batch;
      int sent = 0;
      for (CST::OrderData& order : orders) {
        order.set_algo_no(batch);
        sent += api.SendOrder(order) ? 1 : 0;
      }
      if (sent != accounts) state.SkipWithError("an order was refused");
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the answers settle
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * accounts);
  api.Release();
}

// The same while orders rest: each burst leaves one more working order per
// account (seven bursts 300 ms apart: 1,400 working orders at the end for
// 200 accounts). Each iteration is one burst, timed on the caller's thread;
// median_ms is the median burst (goal for 200: 1 ms).
void BM_OrderPerAccountWhileOrdersRest(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  auto server = StartStillSim(MakeMarket(accounts), state);
  if (!server) return;
  CountingApi api;
  sim::Book book;
  if (!LogInAll(api, *server, accounts)) {
    state.SkipWithError("not every start-up finished within 120 s");
  } else if (!server->Exchange().GetBook("rb2410", &book) || book.bids[0].volume <= 0) {
    state.SkipWithError("rb2410 has no bid");
  } else {
    // Below the best bid: every order rests.
    std::vector<CST::OrderData> orders = OrdersPerAccount(accounts, book.bids[0].price - 10);
    std::vector<double> bursts;
    int batch = 0;
    for (auto _ : state) {
      ++batch;
      int sent = 0;
      const auto start = std::chrono::steady_clock::now();
      for (CST::OrderData& order : orders) {
        order.set_algo_no(batch);
        sent += api.SendOrder(order) ? 1 : 0;
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      state.SetIterationTime(seconds);
      bursts.push_back(seconds * 1e3);
      if (sent != accounts) state.SkipWithError("an order was refused");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::vector<double> sorted = bursts;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
      state.counters["median_ms"] = sorted[sorted.size() / 2];
      state.counters["first_ms"] = bursts.front();
      state.counters["last_ms"] = bursts.back();
    }
    state.counters["working_orders"] = static_cast<double>(batch) * accounts;
  }
  state.SetItemsProcessed(state.iterations() * accounts);
  api.Release();
}

}  // namespace

BENCHMARK(BM_OrderPerAccount)->Arg(200)->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrderPerAccountWhileOrdersRest)->Arg(200)->Iterations(7)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoHundredAccountsStartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
