// Cost of one PrintLog on the calling thread (formatting, stamp, queueing); the
// disk is LogThread's. Fixed iteration counts bound the queue left to drain.
#include <ace/Log_Msg.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Log.h"

namespace {

struct LogFixture {
  LogFixture() {
    ACE_LOG_MSG->priority_mask(LM_ERROR | LM_WARNING | LM_CRITICAL | LM_ALERT | LM_EMERGENCY, ACE_Log_Msg::PROCESS);
    char templ[] = "/tmp/kestrum-logbench-XXXXXX";
    dir = ::mkdtemp(templ);
    log = new CLog("Kestrum", 3, 1, 0, dir.c_str());
  }
  ~LogFixture() {
    delete log;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  std::string dir;
  CLog* log;
};

LogFixture& Fixture() {
  static LogFixture fixture;
  return fixture;
}

void LogOneLine(int n) { PrintLog("OnRspOrder account %s order %d status %c price %.2f", "80012345", n, 'a', 3512.5); }

// Bursts of lines with the thread given time to write them between bursts: the
// usual load of a trading session.
void BM_PrintLogBurst(benchmark::State& state) {
  Fixture();
  const int burst = static_cast<int>(state.range(0));
  int n = 0;
  for (auto _ : state) {
    LogOneLine(++n);
    if (n % burst == 0) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PrintLogBurst)->Arg(1000)->Iterations(50000);
BENCHMARK(BM_PrintLogBurst)->Arg(250)->Iterations(10000)->Threads(8);

// Lines logged flat out: the queue outgrows what the thread writes, so fresh
// queue memory is part of the cost.
void BM_PrintLogFlood(benchmark::State& state) {
  Fixture();
  int n = 0;
  for (auto _ : state) LogOneLine(++n);
}
BENCHMARK(BM_PrintLogFlood)->Iterations(200000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete Fixture().log;
  Fixture().log = nullptr;
  return 0;
}
