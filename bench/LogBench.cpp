// Cost of one PrintLog on the calling thread (formatting, stamp, queueing); the
// disk is LogThread's. Fixed iteration counts bound the queue left to drain.
#include <ace/Log_Msg.h>
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "BaseLog.h"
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

// The trading library's line of a sent order, on the caller's thread, in
// bursts of 200 (a group order) with the writer given time between them.
// Text: the fields printed by the caller (as the library did before);
// packed: the fields queued as they are, printed by the writer thread.
class OrderLineText {
 public:
  OrderLineText& Text(const char* text) {
    const size_t n = strnlen(text, sizeof m_text - 1 - m_length);
    std::memcpy(m_text + m_length, text, n);
    m_length += n;
    return *this;
  }
  OrderLineText& Char(char c) {
    if (m_length < sizeof m_text - 1) m_text[m_length++] = c;
    return *this;
  }
  OrderLineText& Int(int value) {
    char digits[16];
    *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0';
    return Text(digits);
  }
  OrderLineText& Fixed(double value, int digits) {
    char text[400];
    *std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, digits).ptr = '\0';
    return Text(text);
  }
  void Write() {
    m_text[m_length] = '\0';
    ApiWriteLogText(m_text);
  }

 private:
  char m_text[1024];
  size_t m_length = 0;
};

template <class Line>
void SendOrderLine(Line& line, int n) {
  line.Text("Send Order: RequestID=")
      .Int(n)
      .Text(", GroupNo=")
      .Int(n / 200)
      .Text(", OrderRef=")
      .Text("000000012345")
      .Text(", InstrumentID=")
      .Text("rb2410")
      .Text(", Direction=")
      .Char('0')
      .Text(", OffsetFlag=")
      .Text("0")
      .Text(", Price=")
      .Fixed(3650.0 + n % 7, 0)
      .Text(", Volumn=")
      .Int(1 + n % 3)
      .Text(" custno =")
      .Text("80010001");
}

template <class Line>
void BM_OrderLines(benchmark::State& state) {
  char templ[] = "/tmp/kestrum-logbench-XXXXXX";
  const std::string dir = ::mkdtemp(templ);
  auto log = std::make_unique<CBaseLog>(dir.c_str(), "kestrumapi");
  int n = 0;
  for (auto _ : state) {
    Line line;
    SendOrderLine(line, ++n);
    if constexpr (std::is_same_v<Line, OrderLineText>) {
      line.Write();
    } else {
      ApiWritePackedLog(line);
    }
    if (n % 200 == 0) {
      state.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      state.ResumeTiming();
    }
  }
  log.reset();
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK_TEMPLATE(BM_OrderLines, OrderLineText)->Iterations(20000);
BENCHMARK_TEMPLATE(BM_OrderLines, logfront::PackedLine)->Iterations(20000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete Fixture().log;
  Fixture().log = nullptr;
  return 0;
}
