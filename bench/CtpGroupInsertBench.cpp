// Our CTP trader API alone, N connected API objects (default 200) against a
// bare front that only timestamps each frame it reads. One burst is one
// ReqOrderInsert on every object from one thread:
//   caller  from the first call to the return of the last (caller_cpu: the
//           calling thread's CPU time for it);
//   wire    from the first call until the front has read the last frame
//           (first_read: until it read the first one).
// Medians over the bursts as *_us_med counters, the slowest as *_us_max; the
// iteration time is the caller time. caller_waits_med and
// caller_preempted_med count the calling thread's context switches in a
// burst (it blocked; it was preempted). Also: the threads and resident memory
// that the N objects added (threads_added, rss_added_KiB_per_object).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FramedServer.h"
#include "ThostFtdcTraderApi.h"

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

double ThreadCpuUs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Context switches of the calling thread: voluntary (it waited) and
// involuntary (it was preempted).
void Switches(long* waited, long* preempted) {
  rusage ru;
  getrusage(RUSAGE_THREAD, &ru);
  *waited = ru.ru_nvcsw;
  *preempted = ru.ru_nivcsw;
}

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Reads frames and notes when it read the last one; answers nothing. It
// takes no login: each connection counts as logged in at once, or the
// server's login deadline would drop them all in a run longer than it.
class StampingFront : public knet::FramedServer::Handler {
 public:
  void OnOpen(const knet::ConnectionPtr& conn) override { conn->MarkLoggedIn(); }
  void OnClose(const knet::ConnectionPtr&) override {}
  bool OnFrame(const knet::ConnectionPtr&, std::string&) override {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (m_read.load(std::memory_order_relaxed) == m_firstOf.load(std::memory_order_relaxed))
      m_first.store(now, std::memory_order_relaxed);
    m_last.store(now, std::memory_order_relaxed);
    m_read.fetch_add(1, std::memory_order_release);
    return true;
  }
  // The next frame read after `count` frames is timed as a burst's first.
  void ExpectBurstAfter(long count) { m_firstOf.store(count, std::memory_order_relaxed); }
  Clock::time_point First() const {
    return Clock::time_point(Clock::duration(m_first.load(std::memory_order_relaxed)));
  }
  long Read() const { return m_read.load(std::memory_order_acquire); }
  Clock::time_point Last() const { return Clock::time_point(Clock::duration(m_last.load(std::memory_order_relaxed))); }

 private:
  std::atomic<long> m_read{0};
  std::atomic<Clock::rep> m_last{0};
  std::atomic<Clock::rep> m_first{0};
  std::atomic<long> m_firstOf{0};
};

class Spi : public CThostFtdcTraderSpi {
 public:
  void OnFrontConnected() override { connected = true; }
  std::atomic<bool> connected{false};
};

void Put(benchmark::State& state, const char* name, std::vector<double> v) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  state.counters[std::string(name) + "_us_med"] = v[v.size() / 2];
  state.counters[std::string(name) + "_us_max"] = v.back();
}

void BM_GroupInsertToBareFront(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  StampingFront front;
  knet::FramedServer server(front, {}, "stamping front");
  if (!server.Open(0)) {
    state.SkipWithError("cannot open the front");
    return;
  }
  std::string address = "tcp://127.0.0.1:" + std::to_string(server.Port());
  const long threads_before = StatusField("Threads:");
  const long rss_before = StatusField("VmRSS:");
  std::vector<Spi> spis(count);
  std::vector<CThostFtdcTraderApi*> apis;
  for (auto& spi : spis) {
    CThostFtdcTraderApi* api = CThostFtdcTraderApi::CreateFtdcTraderApi();
    api->RegisterSpi(&spi);
    api->RegisterFront(&address[0]);
    api->Init();
    apis.push_back(api);
  }
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (auto& spi : spis) {
    while (!spi.connected && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.counters["threads_added"] = static_cast<double>(StatusField("Threads:") - threads_before);
  state.counters["rss_added_KiB_per_object"] = static_cast<double>(StatusField("VmRSS:") - rss_before) / count;

  CThostFtdcInputOrderField order;
  std::memset(&order, 0, sizeof order);
  std::strcpy(order.BrokerID, "9999");
  std::strcpy(order.InvestorID, "80010018");
  std::strcpy(order.InstrumentID, "cu2405");
  order.Direction = THOST_FTDC_D_Buy;
  order.LimitPrice = 70000;
  order.VolumeTotalOriginal = 1;
  std::vector<double> caller, caller_cpu, wire, first, waits, preemptions;
  long sent = 0;
  for (auto _ : state) {
    front.ExpectBurstAfter(sent);
    long waited0, preempted0, waited1, preempted1;
    Switches(&waited0, &preempted0);
    const double cpu0 = ThreadCpuUs();
    const Clock::time_point t0 = Clock::now();
    int refused = 0;
    for (auto* api : apis) {
      std::snprintf(order.OrderRef, sizeof order.OrderRef, "%ld", (++sent) % 1000000000L);
      refused += api->ReqOrderInsert(&order, static_cast<int>(sent)) != 0;
    }
    const Clock::time_point t1 = Clock::now();
    const double cpu1 = ThreadCpuUs();
    Switches(&waited1, &preempted1);
    waits.push_back(waited1 - waited0);
    preemptions.push_back(preempted1 - preempted0);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (refused) state.SkipWithError("a request was refused");
    const auto limit = Clock::now() + std::chrono::seconds(10);
    // The front stamps its reads: the wait sleeps, leaving the cores to
    // the threads being measured.
    while (front.Read() < sent && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(50));
    caller.push_back(Us(t1 - t0));
    caller_cpu.push_back(cpu1 - cpu0);
    wire.push_back(Us(front.Last() - t0));
    first.push_back(Us(front.First() - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Put(state, "caller", caller);
  Put(state, "caller_cpu", caller_cpu);
  Put(state, "wire", wire);
  Put(state, "first_read", first);
  std::sort(waits.begin(), waits.end());
  std::sort(preemptions.begin(), preemptions.end());
  if (!waits.empty()) {
    state.counters["caller_waits_med"] = waits[waits.size() / 2];
    state.counters["caller_preempted_med"] = preemptions[preemptions.size() / 2];
  }
  state.SetItemsProcessed(sent);
  for (auto* api : apis) api->Release();
  server.Close();
}

}  // namespace

BENCHMARK(BM_GroupInsertToBareFront)->Arg(200)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
