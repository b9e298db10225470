// N client accounts log in at once against one embedded simulated exchange
// and run their whole start-up at the library's default clocks (a 1 s pause
// before each of the four start-up queries). Goal: 200 start-ups finish
// within 1.2 times one start-up, with at most N + 16 threads and 64 KiB of
// resident memory added per session.
//
// Iteration time: from the first LoginToServer to the last finished
// start-up. The benchmark sends no query of its own, so every last record of
// an answer belongs to a start-up. Counters, in ms from the first LoginToServer (median and
// slowest account): connected, login answered, and the last record of each
// start-up answer (positions, orders, deals, investor = start-up finished).
// The step counters (step_*) are the slowest account's gap between two
// phases, less the library's pause before the query: what the link and the
// front add to each step. threads_added and rss_added_KiB per session are
// measured once every start-up has finished.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Hooks.h"
#include "QuietKestrumApi.h"
#include "SimMarketCopy.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;

long StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  }
  return -1;
}

std::string Account(int i) { return std::to_string(90000000 + i); }

// A copy of the sample market with `count` accounts sharing the first sample
// account's password.
std::string MakeMarket(int count) { return MakeSimMarketCopy(count); }

enum Phase { kConnected, kLoggedIn, kPositions, kOrders, kDeals, kInvestor, kPhases };
const char* const kPhaseNames[kPhases] = {"connected", "login", "positions", "orders", "deals", "investor"};

// Times of each phase as they happen (any account: all accounts run the same
// steps, so the k-th time of a phase is compared with the k-th of the next).
class PhaseClock {
 public:
  explicit PhaseClock(Clock::time_point start) : m_start(start) {}
  void Mark(Phase phase) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    std::lock_guard<std::mutex> guard(m_lock);
    m_times[phase].push_back(ms);
    m_changed.notify_all();
  }
  bool WaitAll(size_t count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, limit, [&] { return m_times[kInvestor].size() >= count; });
  }
  std::vector<double> Sorted(Phase phase) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<double> v = m_times[phase];
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  Clock::time_point m_start;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<double> m_times[kPhases];
};

class StartUpApi : public QuietKestrumApi {
 public:
  PhaseClock* clock = nullptr;
  void OnRspLogin(const CST::RspLogin&, int error_id, const std::string&) override {
    if (error_id == 0) clock->Mark(kLoggedIn);
  }
  void OnRspLogOut(const CST::RspLogOut&, int, const std::string&) override { ++failed; }
  void OnRspQryOrder(const CST::OrderData&, int, int, const std::string&, bool last) override {
    if (last) clock->Mark(kOrders);
  }
  void OnRspQryDeal(const CST::DealData&, int, int, const std::string&, bool last) override {
    if (last) clock->Mark(kDeals);
  }
  void OnRspQryPosition(const CST::PositionData&, int, int, const std::string&, bool last) override {
    if (last) clock->Mark(kPositions);
  }
  void OnRspQryAccountInfo(const CST::AccountInfo&, int, int, const std::string&, bool last) override {
    if (last) clock->Mark(kInvestor);
  }

  std::atomic<int> failed{0};
};

double Median(const std::vector<double>& sorted) { return sorted.empty() ? -1 : sorted[sorted.size() / 2]; }
double Last(const std::vector<double>& sorted) { return sorted.empty() ? -1 : sorted.back(); }

void BM_AccountStartUp(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  SetKestrumTimings(KestrumTimings());  // the library's own clocks
  const KestrumTimings clocks = GetKestrumTimings();
  const std::string dir = MakeMarket(accounts);
  for (auto _ : state) {
    auto server = StartStillSim(dir, state);
    if (!server) return;
    StartUpApi api;
    api.Init(2, "");
    const long threads_before = StatusField("Threads:");
    const long rss_before = StatusField("VmRSS:");
    const Clock::time_point start = Clock::now();
    PhaseClock clock(start);
    api.clock = &clock;
    SetKestrumLogObserver([&](const std::string& line) {
      if (line.rfind("Trade OnFrontConnected", 0) == 0) clock.Mark(kConnected);
    });
    for (int i = 1; i <= accounts; ++i) {
      CST::ReqLogin req;
      req.set_account_no(Account(i));
      req.set_password("123456");
      req.set_broker_id(server->Exchange().BrokerId());
      req.set_svr_ip("127.0.0.1");
      req.set_svr_port(server->TradePort());
      api.LoginToServer(req);
    }
    const bool all = clock.WaitAll(accounts, std::chrono::seconds(120));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const long threads_after = StatusField("Threads:");
    const long rss_after = StatusField("VmRSS:");
    SetKestrumLogObserver(nullptr);
    std::vector<double> times[kPhases];
    for (int p = 0; p < kPhases; ++p) {
      times[p] = clock.Sorted(static_cast<Phase>(p));
      state.counters[std::string(kPhaseNames[p]) + "_ms_med"] = Median(times[p]);
      state.counters[std::string(kPhaseNames[p]) + "_ms_max"] = Last(times[p]);
    }
    // Each start-up query waits startup_gap_ms after the previous answer; the
    // first one also waits for the settlement answer.
    for (int p = kPositions; p < kPhases; ++p) {
      state.counters[std::string("step_") + kPhaseNames[p] + "_ms"] =
          Last(times[p]) - Last(times[p - 1]) - clocks.startup_gap_ms;
    }
    state.counters["failed"] = api.failed.load();
    state.counters["threads_added"] = static_cast<double>(threads_after - threads_before);
    state.counters["threads_over_n"] = static_cast<double>(threads_after - threads_before - accounts);
    state.counters["rss_added_KiB_per_session"] = static_cast<double>(rss_after - rss_before) / accounts;
    if (!all) state.SkipWithError("not every start-up finished within 120 s");
    api.Release();
  }
}

}  // namespace

BENCHMARK(BM_AccountStartUp)
    ->Arg(1)
    ->Arg(200)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
