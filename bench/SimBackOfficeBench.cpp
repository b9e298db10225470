// The back office under sessions of its trader that ask for large answers
// and never read them, over real sockets: 100 sessions each ask N times
// (24, 3, 0) for two days' batch records (20,000 records, about 640 KB an
// answer), either at once behind their logins (second argument 0: the
// honest login then waits its turn behind their 100 password checks, which
// are checked one at a time per name) or once logged in (1). How long an
// honest login and query of the same trader take meanwhile, and the
// process's memory: idle, at most while they hold, and after they left.
// And one logged-in trader asking the batch records of N distinct account
// numbers of the longest length allowed: what the answers kept for him cost,
// and what is left once he has left. And the terminal's own link: its login
// and its queries' round trips.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FramedServer.h"
#include "HFT.pb.h"
#include "LoopbackClient.h"
#include "SampleUser.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double RssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string Frame(int identify, int requestNo, const std::string& body) {
  HFT::MessagePackage pkg;
  pkg.set_identify(static_cast<std::uint32_t>(identify));
  pkg.set_islast(1);
  pkg.set_private_no(requestNo);
  pkg.set_serialized(body);
  return pkg.SerializeAsString();
}

std::string Login() {
  HFT::ReqLoginData req;
  req.set_client_id(kSampleUser);
  req.set_password("123456");
  return Frame(zephsvr::kIdReqLogin, 1, req.SerializeAsString());
}

std::string Records(const std::string& date, int batchNo) {
  HFT::OrderBatchInfoArray a;
  for (int i = 1; i <= 10000; ++i) {
    HFT::OrderBatchInfo* r = a.add_order_batch_info_list();
    r->set_account_no("80010001");
    r->set_trade_date(date);
    r->set_local_no(i);
    r->set_front_id(1);
    r->set_session_id(7);
    r->set_batch_no(batchNo);
  }
  return Frame(HFT_ID_ORDER_BATCH_INFO, 2, a.SerializeAsString());
}

std::string Query(int requestNo) {
  HFT::QryOrderBatchInfo q;
  q.set_account_no("80010001");
  q.set_trade_date("20261211");
  return Frame(HFT_ID_QRY_ORDER_BATCH_INFO, requestNo, q.SerializeAsString());
}

// The answer with this request number; false by the deadline.
bool Answer(LoopbackClient& c, int identify, int requestNo, Clock::time_point deadline, HFT::MessagePackage* pkg) {
  std::string payload;
  while (c.NextPayload(payload, deadline)) {
    if (pkg->ParseFromString(payload) && pkg->identify() == static_cast<std::uint32_t>(identify) &&
        pkg->private_no() == requestNo)
      return true;
  }
  return false;
}

void BM_HonestLoginAndQueryUnderNonReaders(benchmark::State& state) {
  knet::RaiseDescriptorLimit();
  const int questions = static_cast<int>(state.range(0));
  const bool loggedInFirst = state.range(1) != 0;
  for (auto _ : state) {
    simbo::BackOfficeServer server;
    server.AddTrader(kSampleUser, "123456");
    if (!server.Open(0)) {
      state.SkipWithError("the back office cannot listen");
      return;
    }
    const int port = server.Port();
    HFT::MessagePackage pkg;
    {
      LoopbackClient setup(port);
      // Records are larger than a frame may be before the login.
      if (!setup.Send(Login()) || !Answer(setup, zephsvr::kIdRspLogin, 1, Clock::now() + 30s, &pkg)) {
        state.SkipWithError("the setup's login was not answered");
        return;
      }
      setup.Send(Records("20261210", 7));
      setup.Send(Records("20261211", 8));
      setup.Send(Query(3));
      if (!Answer(setup, HFT_ID_RSP_ORDER_BATCH_INFO, 3, Clock::now() + 30s, &pkg)) {
        state.SkipWithError("the records were not filed");
        return;
      }
    }
    std::this_thread::sleep_for(200ms);
    const double idle = RssMiB();
    std::atomic<bool> sampling{true};
    std::atomic<double> peak{idle};
    std::thread sampler([&] {
      while (sampling) {
        peak = std::max(peak.load(), RssMiB());
        std::this_thread::sleep_for(5ms);
      }
    });
    std::vector<std::unique_ptr<LoopbackClient>> nonReaders;
    for (int i = 0; i < 100; ++i) {
      auto c = std::make_unique<LoopbackClient>(port);
      c->Send(Login());
      if (loggedInFirst && !Answer(*c, zephsvr::kIdRspLogin, 1, Clock::now() + 60s, &pkg)) {
        state.SkipWithError("a non-reader's login was not answered");
        return;
      }
      for (int q = 0; q < questions; ++q) c->Send(Query(10 + q));
      nonReaders.push_back(std::move(c));
    }
    const Clock::time_point asked = Clock::now();
    LoopbackClient honest(port);
    const bool ok = honest.Send(Login()) && Answer(honest, zephsvr::kIdRspLogin, 1, asked + 60s, &pkg) &&
                    pkg.retcode() == static_cast<std::uint32_t>(zephsvr::kResultOk) && honest.Send(Query(2)) &&
                    Answer(honest, HFT_ID_RSP_ORDER_BATCH_INFO, 2, asked + 60s, &pkg);
    const double took = std::chrono::duration<double>(Clock::now() - asked).count();
    std::this_thread::sleep_for(2s);
    const double during = peak;
    nonReaders.clear();
    double after = RssMiB();
    for (const Clock::time_point end = Clock::now() + 20s; after > idle + 50 && Clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      after = RssMiB();
    }
    sampling = false;
    sampler.join();
    if (!ok) state.SkipWithError("the honest login and query were not answered");
    state.SetIterationTime(took);
    state.counters["honest_ms"] = took * 1000;
    state.counters["rss_idle_MiB"] = idle;
    state.counters["rss_peak_MiB"] = during;
    state.counters["rss_after_MiB"] = after;
  }
}
BENCHMARK(BM_HonestLoginAndQueryUnderNonReaders)
    ->Args({24, 1})
    ->Args({3, 1})
    ->Args({24, 0})
    ->Args({3, 0})
    ->Args({0, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MemoryAfterQueriesOfDistinctAccounts(benchmark::State& state) {
  const int accounts = static_cast<int>(state.range(0));
  for (auto _ : state) {
    simbo::BackOfficeServer server;
    server.AddTrader(kSampleUser, "123456");
    if (!server.Open(0)) {
      state.SkipWithError("the back office cannot listen");
      return;
    }
    const int port = server.Port();
    std::this_thread::sleep_for(200ms);
    const double idle = RssMiB();
    double peak = idle;
    std::size_t cachePeak = 0;
    HFT::MessagePackage pkg;
    const auto start = Clock::now();
    {
      LoopbackClient client(port);
      if (!client.Send(Login()) || !Answer(client, zephsvr::kIdRspLogin, 1, Clock::now() + 30s, &pkg)) {
        state.SkipWithError("the login was not answered");
        return;
      }
      HFT::QryOrderBatchInfo q;
      q.set_trade_date("20261211");
      char account[40];
      for (int i = 0; i < accounts; ++i) {
        std::snprintf(account, sizeof account, "%032d", i);
        q.set_account_no(account);
        client.Send(Frame(HFT_ID_QRY_ORDER_BATCH_INFO, 10 + i, q.SerializeAsString()));
        // Read as it goes, as an honest client does.
        if (!Answer(client, HFT_ID_RSP_ORDER_BATCH_INFO, 10 + i, Clock::now() + 30s, &pkg)) {
          state.SkipWithError("a query was not answered");
          return;
        }
        if (i % 256 == 0) {
          peak = std::max(peak, RssMiB());
          cachePeak = std::max(cachePeak, server.CachedAnswerBytes());
        }
      }
      peak = std::max(peak, RssMiB());
      cachePeak = std::max(cachePeak, server.CachedAnswerBytes());
    }
    const auto end = Clock::now() + 10s;
    while (server.CachedAnswerBytes() > 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["rss_idle_MiB"] = idle;
    state.counters["rss_peak_MiB"] = peak;
    state.counters["rss_after_MiB"] = RssMiB();
    state.counters["cache_peak_KiB"] = cachePeak / 1024.0;
    state.counters["cache_after_KiB"] = server.CachedAnswerBytes() / 1024.0;
  }
}
BENCHMARK(BM_MemoryAfterQueriesOfDistinctAccounts)
    ->Arg(100)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The terminal's link (ZephSvrApi) to the back office on loopback: how long
// its login takes, then one query at a time and its answer (QryMaxBatchNo),
// then a burst of queries sent at once until the last answer. Run against
// another build's libZephSvrApi.so (LD_LIBRARY_PATH) to compare the two.
class LinkAnswers : public CZephSvrSpi {
 public:
  void OnRspLogin(int nErrorID, const HFT::RspLoginData*, const std::string*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_login = nErrorID;
    m_cv.notify_all();
  }
  void OnRecvPackage(const std::string&, int, int, int, int, const std::string&) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_answers;
    m_cv.notify_all();
  }
  bool WaitLogin(int& error) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool in = m_cv.wait_for(lock, 30s, [&] { return m_login != kNone; });
    error = m_login;
    return in;
  }
  bool WaitAnswers(long n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, 30s, [&] { return m_answers >= n; });
  }

 private:
  static constexpr int kNone = -1000;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_login = kNone;
  long m_answers = 0;
};

void BM_LinkLoginAndQueries(benchmark::State& state) {
  const int queries = static_cast<int>(state.range(0));
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  if (!server.Open(0)) {
    state.SkipWithError("the back office cannot listen");
    return;
  }
  HFT::QryMaxBatchNo query;
  query.set_client_id(kSampleUser);
  const std::string body = query.SerializeAsString();
  double loginMs = 0, oneUs = 0, burstMs = 0;
  for (auto _ : state) {
    LinkAnswers answers;
    CZephSvrApi* api = CZephSvrApi::CreateTradeApi();
    api->Init();
    api->RegisterSpi(&answers);
    HFT::ReqLoginData req;
    req.set_client_id(kSampleUser);
    req.set_password("123456");
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server.Port());
    const auto start = Clock::now();
    int error = 0;
    api->ReqLogin(&req);
    if (!answers.WaitLogin(error) || error != 0) {
      state.SkipWithError("the login was not answered");
      api->Release();
      return;
    }
    const auto loggedIn = Clock::now();
    long n = 0;
    for (int i = 0; i < queries; ++i) {
      api->SendPackage(HFT_ID_QRY_MAX_BATCH_NO, ++n, &body);
      if (!answers.WaitAnswers(n)) break;
    }
    const auto oneByOne = Clock::now();
    for (int i = 0; i < queries; ++i) api->SendPackage(HFT_ID_QRY_MAX_BATCH_NO, ++n, &body);
    const bool all = answers.WaitAnswers(n);
    const auto burst = Clock::now();
    api->Release();
    if (!all) state.SkipWithError("answers missing");
    state.SetIterationTime(std::chrono::duration<double>(burst - start).count());
    loginMs += std::chrono::duration<double, std::milli>(loggedIn - start).count();
    oneUs += std::chrono::duration<double, std::micro>(oneByOne - loggedIn).count() / queries;
    burstMs += std::chrono::duration<double, std::milli>(burst - oneByOne).count();
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["login_ms"] = loginMs / rounds;
  state.counters["round_trip_us"] = oneUs / rounds;
  state.counters["burst_ms"] = burstMs / rounds;
}
BENCHMARK(BM_LinkLoginAndQueries)->Arg(2000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
