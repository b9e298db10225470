// A customer-group order: one order for each of 200 logged-in accounts, sent
// in one burst from one thread, against the embedded simulated exchange.
// Each burst is timed three ways:
//   caller   from the first SendOrder call to the return of the 200th
//            (caller_cpu: the calling thread's CPU time for the same span);
//   wire     from the first SendOrder call until the trade front has read
//            the 200th order frame from its sockets;
//   returns  from the first SendOrder call until each of the 200 orders has
//            had its first order return (SDK caller only).
// Goals: caller at most 1 ms, wire at most 2 ms, returns within 5 ms
// (medians over the bursts, reported as *_us_med counters; *_us_max is the
// slowest burst). The iteration time is the caller time. caller_waits_med
// and caller_preempted_med count the calling thread's context switches in a
// burst (it blocked; it was preempted), caller_page_faults_med its minor
// page faults (fresh memory touched). front_cpu_us_med is the CPU time of the
// trade front's reactor thread (which reads the orders) from the burst's start
// until the front has read them all: less subject to a busy machine than the
// wire time.
//   BM_GroupOrderStore: the terminal's store routing the group (its
//   SendOrder per member) over the real library.
//   BM_GroupOrderSdk: a caller of the installed SDK, KestrumApi::SendOrder
//   per account.
// Between bursts every answer of the last one is let through first.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BackProcessThread.h"
#include "BenchStore.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "LargePageBenchMain.h"
#include "QuietKestrumApi.h"
#include "SimMarketCopy.h"
#include "StoreTestAccess.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kAccounts = 200;

std::string Account(int i) { return std::to_string(90000000 + i); }

std::string MakeMarket() { return MakeSimMarketCopy(kAccounts); }

// A resting buy below the market: checked, acknowledged and queued without a fill.
CST::OrderData MemberOrder(int member, int batch) {
  CST::OrderData o;
  o.set_account_no(Account(member));
  o.set_contract("rb2410");
  o.set_bs_flag("0");
  o.set_eo_flag("0");
  o.set_sh_flag("0");
  o.set_vol(1);
  o.set_price(3500);
  o.set_algo_no(batch);
  o.set_private_no(batch);
  return o;
}

double ThreadCpuUs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Context switches of the calling thread: it blocked, it was preempted.
void Switches(long* waited, long* preempted, long* faults) {
  rusage ru;
  getrusage(RUSAGE_THREAD, &ru);
  *waited = ru.ru_nvcsw;
  *preempted = ru.ru_nivcsw;
  *faults = ru.ru_minflt;
}

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The CPU time of this process's thread of that name, in microseconds, from
// the scheduler's own count (nanoseconds); -1 when there is none.
class ThreadCpu {
 public:
  explicit ThreadCpu(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string line;
      if (std::getline(comm, line) && line == name) m_path = std::string("/proc/self/task/") + e->d_name + "/schedstat";
    }
    closedir(dir);
  }
  double Us() const {
    if (m_path.empty()) return -1;
    std::ifstream in(m_path);
    double ns = -1;
    in >> ns;
    return ns < 0 ? -1 : ns / 1000;
  }

 private:
  std::string m_path;
};

// Start-ups counted from the library log, for the fast clocks below.
class StartUps {
 public:
  StartUps() {
    // Short start-up pauses; the start-up threads keep their 100 ms poll,
    // so that 200 of them do not crowd the machine during the bursts.
    KestrumTimings t;
    t.startup_gap_ms = 20;
    t.pace_ms = 50;
    SetKestrumTimings(t);
    SetKestrumLogObserver([this](const std::string& line) {
      if (line.find("登录初始化成功") == std::string::npos) return;
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_done;
      m_changed.notify_all();
    });
  }
  ~StartUps() {
    SetKestrumLogObserver(nullptr);
    SetKestrumTimings(KestrumTimings());
  }
  // The observer is a test seam a trader's run does not have: it is removed
  // before the bursts.
  bool WaitAll() {
    std::unique_lock<std::mutex> guard(m_lock);
    bool all = m_changed.wait_for(guard, std::chrono::seconds(120), [&] { return m_done >= kAccounts; });
    guard.unlock();
    SetKestrumLogObserver(nullptr);
    return all;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_done = 0;
};

CST::ReqLogin LoginOf(int i, sim::SimServer& server) {
  CST::ReqLogin req;
  req.set_account_no(Account(i));
  req.set_password("123456");
  req.set_broker_id(server.Exchange().BrokerId());
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(server.TradePort());
  return req;
}

// Per-burst figures and their medians.
struct Figures {
  std::vector<double> caller, caller_cpu, wire, returns, waits, preemptions, faults, front_cpu;

  static void Put(benchmark::State& state, const char* name, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    state.counters[std::string(name) + "_us_med"] = v[v.size() / 2];
    state.counters[std::string(name) + "_us_max"] = v.back();
  }
  void Report(benchmark::State& state) const {
    Put(state, "caller", caller);
    Put(state, "caller_cpu", caller_cpu);
    Put(state, "wire", wire);
    Put(state, "returns", returns);
    Put(state, "front_cpu", front_cpu);
    const std::pair<const std::vector<double>*, const char*> counts[] = {
        {&waits, "caller_waits_med"}, {&preemptions, "caller_preempted_med"}, {&faults, "caller_page_faults_med"}};
    for (const auto& count : counts) {
      if (count.first->empty()) continue;
      std::vector<double> c = *count.first;
      std::sort(c.begin(), c.end());
      state.counters[count.second] = c[c.size() / 2];
    }
  }
  // Brackets one burst on the calling thread.
  struct Span {
    long waited0, preempted0, faults0;
    double cpu0;
    Clock::time_point t0;
  };
  static Span Begin() {
    Span s;
    Switches(&s.waited0, &s.preempted0, &s.faults0);
    s.cpu0 = ThreadCpuUs();
    s.t0 = Clock::now();
    return s;
  }
  // Records the caller figures; returns the end time.
  Clock::time_point End(const Span& s) {
    const Clock::time_point t1 = Clock::now();
    const double cpu1 = ThreadCpuUs();
    long waited1, preempted1, faults1;
    Switches(&waited1, &preempted1, &faults1);
    caller.push_back(Us(t1 - s.t0));
    caller_cpu.push_back(cpu1 - s.cpu0);
    waits.push_back(waited1 - s.waited0);
    preemptions.push_back(preempted1 - s.preempted0);
    faults.push_back(faults1 - s.faults0);
    return t1;
  }
};

// Waits until the front has read `target` order inserts; the time of the last.
bool WaitWire(sim::SimServer& server, std::uint64_t target, Clock::time_point* last) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto probe = server.Trade().OrderInsertsRead();
    if (probe.count >= target) {
      *last = probe.last;
      return true;
    }
    if (Clock::now() > deadline) return false;
    // The front stamps its reads: a sleeping wait loses no precision and
    // leaves the cores to the threads being measured (a trader's thread
    // would be back in its event loop).
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

void BM_GroupOrderStore(benchmark::State& state) {
  StartUps startups;
  auto server = StartStillSim(MakeMarket(), state);
  if (!server) return;
  BenchStore bench;
  CGlobleData& store = bench.store;
  std::string text;
  for (int i = 1; i <= kAccounts; ++i) {
    CST::ReqLogin req = LoginOf(i, *server);
    store.Login(req, text);
  }
  Figures figures;
  if (!startups.WaitAll()) {
    state.SkipWithError("not every account finished its start-up");
  } else {
    std::vector<CST::OrderData> orders(kAccounts);
    size_t stored = StoreTestAccess(store).m_mapOrder.Size();
    const ThreadCpu front("trade front");
    for (auto _ : state) {
      const int batch = store.NewBatchNo();
      for (int i = 0; i < kAccounts; ++i) orders[i] = MemberOrder(i + 1, batch);
      const std::uint64_t read_before = server->Trade().OrderInsertsRead().count;
      int accepted = 0;
      const double front0 = front.Us();
      const Figures::Span span = Figures::Begin();
      const Clock::time_point t0 = span.t0;
      for (CST::OrderData& order : orders) accepted += store.SendOrder(order, text) ? 1 : 0;
      const Clock::time_point t1 = figures.End(span);
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      if (accepted != kAccounts) state.SkipWithError("an order was refused");
      Clock::time_point wire;
      if (!WaitWire(*server, read_before + kAccounts, &wire)) state.SkipWithError("orders did not reach the front");
      if (front0 >= 0) figures.front_cpu.push_back(front.Us() - front0);
      figures.wire.push_back(Us(wire - t0));
      stored += kAccounts;
      const auto settle = Clock::now() + std::chrono::seconds(10);
      while (StoreTestAccess(store).m_mapOrder.Size() < stored && Clock::now() < settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  figures.Report(state);
  state.SetItemsProcessed(state.iterations() * kAccounts);
  store.Exit();
}

class BurstApi : public QuietKestrumApi {
 public:
  BurstApi() : m_seen(kAccounts + 1) {}

  void Arm(int batch, Clock::time_point start) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_batch = batch;
    m_first = 0;
    m_start = start;
  }
  // Microseconds from the burst's start to the last of its first returns.
  bool WaitFirstReturns(double* us) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_done.wait_for(guard, std::chrono::seconds(10), [&] { return m_first >= kAccounts; })) return false;
    *us = Us(m_last - m_start);
    return true;
  }
  void OnRspOrder(const CST::OrderData& order, int, int private_no, const std::string&) override {
    const Clock::time_point now = Clock::now();
    const int member = std::atoi(order.account_no().c_str()) - 90000000;
    if (member < 1 || member > kAccounts) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (private_no != m_batch || m_seen[member] == m_batch) return;
    m_seen[member] = m_batch;
    m_last = now;
    if (++m_first == kAccounts) m_done.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_done;
  std::vector<int> m_seen;
  int m_batch = -1;
  int m_first = 0;
  Clock::time_point m_start, m_last;
};

void BM_GroupOrderSdk(benchmark::State& state) {
  StartUps startups;
  auto server = StartStillSim(MakeMarket(), state);
  if (!server) return;
  BurstApi api;
  api.Init(2, "");
  for (int i = 1; i <= kAccounts; ++i) {
    CST::ReqLogin req = LoginOf(i, *server);
    api.LoginToServer(req);
  }
  Figures figures;
  if (!startups.WaitAll()) {
    state.SkipWithError("not every account finished its start-up");
  } else {
    std::vector<CST::OrderData> orders(kAccounts);
    int batch = 0;
    const ThreadCpu front("trade front");
    for (auto _ : state) {
      ++batch;
      for (int i = 0; i < kAccounts; ++i) orders[i] = MemberOrder(i + 1, batch);
      const std::uint64_t read_before = server->Trade().OrderInsertsRead().count;
      int accepted = 0;
      const double front0 = front.Us();
      const Figures::Span span = Figures::Begin();
      const Clock::time_point t0 = span.t0;
      api.Arm(batch, t0);
      for (const CST::OrderData& order : orders) accepted += api.SendOrder(order) ? 1 : 0;
      const Clock::time_point t1 = figures.End(span);
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      if (accepted != kAccounts) state.SkipWithError("an order was refused");
      Clock::time_point wire;
      if (!WaitWire(*server, read_before + kAccounts, &wire)) state.SkipWithError("orders did not reach the front");
      if (front0 >= 0) figures.front_cpu.push_back(front.Us() - front0);
      double returns = 0;
      if (!api.WaitFirstReturns(&returns)) state.SkipWithError("not every order had its first return");
      figures.wire.push_back(Us(wire - t0));
      figures.returns.push_back(returns);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  figures.Report(state);
  state.SetItemsProcessed(state.iterations() * kAccounts);
  api.Release();
}

}  // namespace

BENCHMARK(BM_GroupOrderStore)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupOrderSdk)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return RunBenchmarksOnLargePages(argc, argv); }
