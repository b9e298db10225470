// What an idle terminal costs: N client accounts logged in through the trading
// library against kestrum-sim running as a separate process (its threads are
// not counted), the market frozen, nobody trading. After every start-up has
// finished and a few quiet seconds, the process's CPU time (getrusage) and
// its threads' context switches (voluntary and not, summed over
// /proc/self/task) are read over a window. Goal for 200 accounts: at most 1 %
// of a core and 200 wake-ups a second.
//
// Counters: cpu_percent (of one core), wakeups_per_s (every thread), and the
// wake-ups a second of the library's own threads by name (start-up threads,
// heap reserve, log writer); threads in the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Hooks.h"
#include "KestrumApi.h"
#include "RecordingApi.h"
#include "SimProgramMarket.h"
#include "ThreadWakeups.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietBefore = std::chrono::seconds(3);
constexpr auto kWindow = std::chrono::seconds(5);

double CpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void BM_IdleTerminal(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  SetKestrumTimings(KestrumTimings());  // the library's own clocks (the front limits queries a second)
  const std::string dir = MakeSimProgramMarketCopy(accounts);
  for (auto _ : state) {
    simtest::SimProgram sim;
    if (!StartFrozenSim(sim, dir)) {
      state.SkipWithError("kestrum-sim did not start");
      break;
    }
    RecordingApi api;
    api.Init(2, "");
    const std::string broker = ExchangeValue(dir, "broker_id");
    for (int i = 1; i <= accounts; ++i) {
      CST::ReqLogin req;
      req.set_account_no(SimBenchAccount(i));
      req.set_password("123456");
      req.set_broker_id(broker);
      req.set_svr_ip("127.0.0.1");
      req.set_svr_port(sim.Port("trade"));
      api.LoginToServer(req);
    }
    // The start-up ends with its investor answer's last record.
    const bool started = api.WaitFor(
        [&](const std::vector<Callback>& calls) {
          int n = 0;
          for (const Callback& c : calls) n += c.name == "OnRspQryAccountInfo" && c.is_last;
          return n >= accounts;
        },
        std::chrono::seconds(120));
    if (!started) {
      state.SkipWithError("not every start-up finished within 120 s");
      api.Release();
      break;
    }
    std::this_thread::sleep_for(kQuietBefore);
    const auto before = wakeups::ByName();
    const double cpu_before = CpuSeconds();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_before;
    int threads = 0;
    const auto after = wakeups::ByName(&threads);
    state.SetIterationTime(seconds);
    auto rate = [&](const std::string& name) { return wakeups::Between(before, after, name) / seconds; };
    state.counters["cpu_percent"] = 100.0 * cpu / seconds;
    state.counters["wakeups_per_s"] = rate("");
    state.counters["wakeups_startup_threads"] = rate("CInitThread");
    state.counters["wakeups_heap_reserve"] = rate("heap reserve");
    state.counters["wakeups_log_writer"] = rate("BaseLogThread");
    state.counters["threads"] = threads;
    state.counters["failed"] = static_cast<double>(api.CallsNamed("OnRspLogOut").size());
    api.Release();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

BENCHMARK(BM_IdleTerminal)->Arg(20)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
