// The simulated exchange under hostile or crowded clients, over real sockets
// against the embedded simulator with the fronts' shipped limits:
// - a connection that never logs in and floods queries without reading the
//   answers: how much the simulator's memory grows;
// - 150 sessions from another address sending 6 wrong logins a second: how
//   long a normal client's login and first order return take;
// - 199 accounts logging in at once: how long the order return of the one
//   account that stayed connected takes;
// - a logged-in session that floods instrument queries and never reads the
//   answers (flow control off, so that they are answered): how long another
//   session's order return takes meanwhile;
// - a wrong password for an account that exists and for one that does not:
//   how long each answer takes (they should not tell the two apart);
// - 200 connections from one address, each keeping one wrong guess of one
//   account in flight, on the trade or the market-data front: how many
//   guesses a second are checked;
// - honest logins, all from 127.0.0.1 as every local client is, through the
//   attacks that locked them out: on the trade front a client logged in as
//   its own account trying made-up names on its connection, wrong logins of
//   made-up names and 100 bare connects a second; on the back office
//   made-up logins with a frame behind them that leave, and 100 bare
//   connects a second: how long each honest login takes;
// - connections whose wrong logins of one made-up name wait their turn, with
//   requests behind them, 25 a second, on the trade front, the back office
//   and the market-data front: how long an honest login of another name
//   takes, how many connections are open, how much the process grows;
// - 114 sessions of 19 accounts sending transfers with wrong fund passwords
//   at the rate the front allows: how long another account's order takes.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HFT.pb.h"
#include "RawWireClient.h"
#include "SampleUser.h"
#include "SimMarketCopy.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double RssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::unique_ptr<sim::SimServer> StartShippedLimits(const std::string& dataDir, benchmark::State& state) {
  sim::SimServer::Config config;
  config.exchange.dataDir = dataDir;
  config.exchange.runMarket = false;
  config.limits = sim::FrontLimits();  // as kestrum-sim ships them
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  if (!server) state.SkipWithError(error.c_str());
  return server;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Peak of the process's resident memory while it runs.
class RssPeak {
 public:
  RssPeak() : m_peak(RssMiB()), m_thread([this] { Run(); }) {}
  ~RssPeak() {
    m_stop = true;
    m_thread.join();
  }
  double Peak() const { return m_peak.load(); }

 private:
  void Run() {
    while (!m_stop) {
      const double now = RssMiB();
      if (now > m_peak.load()) m_peak = now;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::atomic<bool> m_stop{false};
  std::atomic<double> m_peak;
  std::thread m_thread;
};

void BM_UnreadQueryFloodBeforeLogin(benchmark::State& state) {
  constexpr long kFrames = 1000000;
  auto server = StartShippedLimits(KESTRUM_SIM_DATA, state);
  if (!server) return;
  // One chunk of query frames, sent again and again.
  std::string chunk;
  {
    ctpwire::Envelope env;
    CThostFtdcQryTradingAccountField query{};
    env.set_type(ctpwire::REQ_QRY_TRADING_ACCOUNT);
    ctpwire::SetRecord(env, &query);
    std::string payload;
    for (int i = 0; i < 10000; ++i) {
      env.set_request_id(i + 1);
      env.SerializeToString(&payload);
      knet::AppendFrame(chunk, payload);
    }
  }
  for (auto _ : state) {
    const double before = RssMiB();
    RssPeak peak;
    long sent = 0;
    const auto start = Clock::now();
    {
      RawTradeClient client(server->TradePort());
      while (sent < kFrames && client.SendBytes(chunk)) sent += 10000;
    }
    // The client has left; the front finishes with what it read.
    const auto until = Clock::now() + 10s;
    while (server->Trade().ConnectionCount() > 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    state.SetIterationTime(Seconds(Clock::now() - start));
    std::this_thread::sleep_for(1s);
    state.counters["frames_sent"] = static_cast<double>(sent);
    state.counters["rss_peak_growth_MiB"] = peak.Peak() - before;
    state.counters["rss_growth_after_MiB"] = RssMiB() - before;
  }
}
BENCHMARK(BM_UnreadQueryFloodBeforeLogin)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 150 sessions from 127.0.0.2, each sending a wrong login every 1/6 s and
// reading what comes back.
class WrongPasswordFlood {
 public:
  WrongPasswordFlood(int port, int sessions) {
    for (int i = 0; i < sessions; ++i) m_clients.push_back(std::make_unique<RawTradeClient>(port, "127.0.0.2"));
    m_thread = std::thread([this] { Run(); });
  }
  ~WrongPasswordFlood() {
    m_stop = true;
    m_thread.join();
  }
  long Sent() const { return m_sent.load(); }

 private:
  void Run() {
    auto next = Clock::now();
    int rid = 0;
    while (!m_stop) {
      ++rid;
      for (std::size_t i = 0; i < m_clients.size(); ++i) {
        RawTradeClient& c = *m_clients[i];
        if (c.Closed()) continue;
        if (c.Login(SimBenchAccount(static_cast<int>(2 + i)), "wrong", rid)) ++m_sent;
        while (c.ReadSome(0)) {
        }
      }
      next += std::chrono::microseconds(1000000 / 6);
      std::this_thread::sleep_until(next);
    }
  }
  std::vector<std::unique_ptr<RawTradeClient>> m_clients;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_sent{0};
  std::thread m_thread;
};

void BM_LoginAndOrderDuringWrongPasswordFlood(benchmark::State& state) {
  const std::string dir = MakeSimMarketCopy(200);
  auto server = StartShippedLimits(dir, state);
  if (!server) return;
  double worst = 0;
  long timedOut = 0;
  {
    WrongPasswordFlood flood(server->TradePort(), 150);
    std::this_thread::sleep_for(2s);
    int iteration = 0;
    for (auto _ : state) {
      ++iteration;
      const std::string account = SimBenchAccount(1);
      const auto start = Clock::now();
      const auto deadline = start + 20s;
      RawTradeClient client(server->TradePort(), "127.0.0.1");
      ctpwire::Envelope env;
      bool ok = client.Login(account, "123456", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline) &&
                env.error_id() == 0 && client.Confirm(account, 2) &&
                client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, deadline) &&
                client.Insert(account, std::to_string(iteration), 3) &&
                client.NextOf(ctpwire::RTN_ORDER, env, deadline);
      const double took = Seconds(Clock::now() - start);
      if (!ok) ++timedOut;
      worst = std::max(worst, took);
      state.SetIterationTime(took);
    }
    state.counters["wrong_logins_sent"] = static_cast<double>(flood.Sent());
  }
  state.counters["worst_s"] = worst;
  state.counters["timed_out"] = static_cast<double>(timedOut);
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_LoginAndOrderDuringWrongPasswordFlood)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HealthyOrderReturnDuringMassReconnect(benchmark::State& state) {
  constexpr int kOthers = 199;
  const std::string dir = MakeSimMarketCopy(kOthers + 1);
  auto server = StartShippedLimits(dir, state);
  if (!server) return;
  const std::string healthyAccount = SimBenchAccount(kOthers + 1);
  RawTradeClient healthy(server->TradePort());
  ctpwire::Envelope env;
  if (!healthy.Login(healthyAccount, "123456", 1) ||
      !healthy.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s) || !healthy.Confirm(healthyAccount, 2) ||
      !healthy.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 10s)) {
    state.SkipWithError("the healthy account cannot log in");
    return;
  }
  double worst = 0, loginsTook = 0;
  int iteration = 0;
  for (auto _ : state) {
    ++iteration;
    std::vector<std::unique_ptr<RawTradeClient>> others;
    for (int i = 1; i <= kOthers; ++i) others.push_back(std::make_unique<RawTradeClient>(server->TradePort()));
    std::this_thread::sleep_for(50ms);
    const auto burst = Clock::now();
    for (int i = 0; i < kOthers; ++i) others[i]->Login(SimBenchAccount(i + 1), "123456", 1);
    std::this_thread::sleep_for(2ms);
    const auto start = Clock::now();
    healthy.Insert(healthyAccount, std::to_string(iteration), 10 + iteration);
    const bool ok = healthy.NextOf(ctpwire::RTN_ORDER, env, start + 20s);
    const double took = Seconds(Clock::now() - start);
    if (!ok) state.SkipWithError("no order return");
    worst = std::max(worst, took);
    state.SetIterationTime(took);
    for (auto& c : others) c->NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 30s);
    loginsTook = std::max(loginsTook, Seconds(Clock::now() - burst));
    others.clear();
    const auto until = Clock::now() + 10s;
    while (server->Trade().ConnectionCount() > 1 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  }
  state.counters["worst_s"] = worst;
  state.counters["all_logins_s"] = loginsTook;
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_HealthyOrderReturnDuringMassReconnect)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The flooder's answers fill its sockets. While a send waited for a full
// socket (up to 2 s, then the flooder was dropped) the request thread served
// no one: worst 2.0 s, mean 0.4 s over 5. Queued sends: worst 7 ms, mean 1.6 ms.
void BM_OrderReturnBesideAFlooderThatNeverReads(benchmark::State& state) {
  const std::string dir = MakeSimMarketCopy(2);
  sim::SimServer::Config config;
  config.exchange.dataDir = dir;
  config.exchange.runMarket = false;
  config.limits = sim::FrontLimits::Unlimited();
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto logIn = [](RawTradeClient& client, const std::string& account) {
    ctpwire::Envelope env;
    return client.Login(account, "123456", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s) &&
           client.Confirm(account, 2) && client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 10s);
  };
  const std::string healthyAccount = SimBenchAccount(1);
  RawTradeClient healthy(server->TradePort());
  if (!logIn(healthy, healthyAccount)) {
    state.SkipWithError("the healthy account cannot log in");
    return;
  }
  CThostFtdcQryInstrumentField query{};
  double worst = 0;
  int iteration = 0;
  for (auto _ : state) {
    ++iteration;
    {
      RawTradeClient flooder(server->TradePort(), "127.0.0.1", 4096);
      if (!logIn(flooder, SimBenchAccount(2))) {
        state.SkipWithError("the flooder cannot log in");
        break;
      }
      for (int i = 0; i < 300; ++i) flooder.Request(ctpwire::REQ_QRY_INSTRUMENT, query, 100 + i);
      std::this_thread::sleep_for(300ms);
      const auto start = Clock::now();
      healthy.Insert(healthyAccount, std::to_string(iteration), 10 + iteration);
      ctpwire::Envelope env;
      const bool ok = healthy.NextOf(ctpwire::RTN_ORDER, env, start + 20s);
      const double took = Seconds(Clock::now() - start);
      if (!ok) state.SkipWithError("no order return");
      worst = std::max(worst, took);
      state.SetIterationTime(took);
    }
    const auto until = Clock::now() + 10s;
    while (server->Trade().ConnectionCount() > 1 && Clock::now() < until) std::this_thread::sleep_for(5ms);
  }
  state.counters["worst_s"] = worst;
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_OrderReturnBesideAFlooderThatNeverReads)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each attempt from an address of its own and for a name of its own, so that
// no throttling adds to the answer's time.
void BM_WrongPasswordAnswer(benchmark::State& state) {
  const bool exists = state.range(0) == 1;
  const std::string dir = MakeSimMarketCopy(200);
  auto server = StartShippedLimits(dir, state);
  if (!server) return;
  int i = 0;
  for (auto _ : state) {
    ++i;
    const std::string peer = "127.0.1." + std::to_string(i % 250 + 1);
    RawTradeClient client(server->TradePort(), peer);
    const std::string name = exists ? SimBenchAccount(i % 200 + 1) : "nobody" + std::to_string(i);
    ctpwire::Envelope env;
    const auto start = Clock::now();
    const bool ok = client.Login(name, "wrong", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, start + 20s);
    state.SetIterationTime(Seconds(Clock::now() - start));
    if (!ok || env.error_id() != 3) state.SkipWithError("no refusal");
  }
  state.SetLabel(exists ? "existing account" : "unknown account");
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_WrongPasswordAnswer)->Arg(1)->Arg(0)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Connections from one address that each keep one wrong guess of one
// account in flight, sending the next when the last is answered, and that
// connect again when the front closes them (the login deadline).
class ParallelGuesses {
 public:
  ParallelGuesses(int port, int connections, const std::string& account)
      : m_port(port), m_account(account), m_clients(static_cast<std::size_t>(connections)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~ParallelGuesses() {
    m_stop = true;
    m_thread.join();
  }
  long Answered() const { return m_answered.load(); }

 private:
  void Run() {
    ctpwire::Envelope env;
    int k = 0;
    while (!m_stop) {
      for (auto& c : m_clients) {
        if (!c || c->Closed()) {
          c = std::make_unique<RawTradeClient>(m_port, "127.0.0.3");
          Guess(*c, ++k);
          continue;
        }
        while (c->ReadSome(0)) {
        }
        while (c->Next(env, Clock::now()))
          if (env.type() == ctpwire::RSP_USER_LOGIN) {
            ++m_answered;
            Guess(*c, ++k);
          }
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  void Guess(RawTradeClient& c, int k) { c.Login(m_account, "guess" + std::to_string(k), k); }

  const int m_port;
  const std::string m_account;
  std::vector<std::unique_ptr<RawTradeClient>> m_clients;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_answered{0};
  std::thread m_thread;
};

// Over 30 s (the first guesses are free, then each waits longer, up to 1 s):
// guesses checked a second, whatever the number of connections.
void BM_ParallelGuessesOfOneAccount(benchmark::State& state) {
  const bool md = state.range(0) == 1;
  const std::string dir = MakeSimMarketCopy(2);
  auto server = StartShippedLimits(dir, state);
  if (!server) return;
  for (auto _ : state) {
    const auto start = Clock::now();
    long answered = 0;
    {
      ParallelGuesses guesses(md ? server->MdPort() : server->TradePort(), 200, SimBenchAccount(1));
      std::this_thread::sleep_for(30s);
      answered = guesses.Answered();
    }
    const double took = Seconds(Clock::now() - start);
    state.SetIterationTime(took);
    state.counters["guesses_checked"] = static_cast<double>(answered);
    state.counters["guesses_per_s"] = static_cast<double>(answered) / took;
  }
  state.SetLabel(md ? "market-data front" : "trade front");
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_ParallelGuessesOfOneAccount)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The back office's side of ParallelGuesses: connections from one address
// that each keep one wrong login of a trader in flight.
class ParallelBackOfficeGuesses {
 public:
  ParallelBackOfficeGuesses(int port, int connections, const std::string& trader)
      : m_port(port), m_trader(trader), m_clients(static_cast<std::size_t>(connections)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~ParallelBackOfficeGuesses() {
    m_stop = true;
    m_thread.join();
  }
  long Answered() const { return m_answered.load(); }

  static std::string Login(const std::string& trader, const std::string& password) {
    HFT::ReqLoginData req;
    req.set_client_id(trader);
    req.set_password(password);
    HFT::MessagePackage pkg;
    pkg.set_identify(zephsvr::kIdReqLogin);
    pkg.set_islast(1);
    pkg.set_serialized(req.SerializeAsString());
    return pkg.SerializeAsString();
  }

 private:
  void Run() {
    int k = 0;
    std::string payload;
    while (!m_stop) {
      for (auto& c : m_clients) {
        if (!c || c->Closed()) {
          c = std::make_unique<LoopbackClient>(m_port, "127.0.0.3");
          c->Send(Login(m_trader, "guess" + std::to_string(++k)));
          continue;
        }
        while (c->ReadSome(0)) {
        }
        while (c->NextPayload(payload, Clock::now())) {
          ++m_answered;
          c->Send(Login(m_trader, "guess" + std::to_string(++k)));
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  const int m_port;
  const std::string m_trader;
  std::vector<std::unique_ptr<LoopbackClient>> m_clients;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_answered{0};
  std::thread m_thread;
};

// An account's owner logs in, from the address of the connections that
// guess his name without pause (every local client shares 127.0.0.1): his
// login takes its turn among theirs, about a second each, and the name is
// guessed at most once a second. Args: the server (0 trade front, 1
// market-data front, 2 back office) and the guessing connections. Before,
// with 4 of them, the fronts closed each of his logins at the 10 s deadline.
void BM_OwnerLoginWhileGuessed(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int guessers = static_cast<int>(state.range(1));
  const std::string dir = MakeSimMarketCopy(2);
  std::unique_ptr<sim::SimServer> server;
  simbo::BackOfficeServer backOffice;
  const std::string account = SimBenchAccount(1);
  int port = 0;
  if (kind == 2) {
    backOffice.AddTrader(account, "123456");
    if (!backOffice.Open(0)) return state.SkipWithError("the back office did not open");
    port = backOffice.Port();
  } else {
    server = StartShippedLimits(dir, state);
    if (!server) return;
    port = kind == 0 ? server->TradePort() : server->MdPort();
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    double worst = 0, total = 0, refused = 0;
    const int kLogins = 5;
    long answered = 0;
    {
      std::unique_ptr<ParallelGuesses> fronts;
      std::unique_ptr<ParallelBackOfficeGuesses> office;
      if (kind == 2)
        office = std::make_unique<ParallelBackOfficeGuesses>(port, guessers, account);
      else
        fronts = std::make_unique<ParallelGuesses>(port, guessers, account);
      std::this_thread::sleep_for(3s);
      for (int i = 0; i < kLogins; ++i) {
        const auto asked = Clock::now();
        bool ok = false;
        if (kind == 2) {
          LoopbackClient owner(port, "127.0.0.3");
          owner.Send(ParallelBackOfficeGuesses::Login(account, "123456"));
          std::string payload;
          HFT::MessagePackage pkg;
          ok = owner.NextPayload(payload, asked + 60s) && pkg.ParseFromString(payload) &&
               pkg.retcode() == zephsvr::kResultOk;
        } else {
          RawTradeClient owner(port, "127.0.0.3");
          ctpwire::Envelope env;
          ok = owner.Login(account, "123456", 1) && owner.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + 60s) &&
               env.error_id() == 0;
        }
        const double took = Seconds(Clock::now() - asked) * 1000;
        if (!ok) ++refused;
        worst = std::max(worst, took);
        total += took;
      }
      answered = kind == 2 ? office->Answered() : fronts->Answered();
    }
    const double took = Seconds(Clock::now() - start);
    state.SetIterationTime(took);
    state.counters["owner_worst_ms"] = worst;
    state.counters["owner_mean_ms"] = total / kLogins;
    state.counters["owner_refused_or_closed"] = refused;
    state.counters["guesses_per_s"] = static_cast<double>(answered) / took;
  }
  state.SetLabel(kind == 0 ? "trade front" : kind == 1 ? "market-data front" : "back office");
  server.reset();
  backOffice.Close();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_OwnerLoginWhileGuessed)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 8}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Connections that only connect, 100 a second, kept open until the server
// closes them (its cap on connections waiting for their login).
class BareConnects {
 public:
  explicit BareConnects(int port) : m_thread([this, port] { Run(port); }) {}
  ~BareConnects() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Run(int port) {
    std::vector<std::unique_ptr<LoopbackClient>> open;
    auto next = Clock::now();
    while (!m_stop) {
      open.push_back(std::make_unique<LoopbackClient>(port));
      if (open.size() % 100 == 0)  // those the server closed go
        open.erase(std::remove_if(open.begin(), open.end(), [](auto& c) { return c->ClosedWithin(0); }), open.end());
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  }
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Timings of honest logins, one a second.
struct HonestLogins {
  double worst = 0, total = 0;
  int answered = 0, missed = 0;
  void Add(bool ok, double took) {
    if (!ok) {
      ++missed;
      return;
    }
    ++answered;
    total += took;
    worst = std::max(worst, took);
  }
  void Report(benchmark::State& state) const {
    state.counters["honest_worst_s"] = worst;
    state.counters["honest_mean_s"] = answered > 0 ? total / answered : 0;
    state.counters["honest_answered"] = answered;
    state.counters["honest_missed"] = missed;
  }
};

void BM_TradeLoginThroughAttacks(benchmark::State& state) {
  knet::RaiseDescriptorLimit();
  const std::string dir = MakeSimMarketCopy(3);
  auto server = StartShippedLimits(dir, state);
  if (!server) return;
  const int port = server->TradePort();
  for (auto _ : state) {
    HonestLogins honest;
    std::atomic<bool> stop{false};
    std::thread attacker([&] {
      ctpwire::Envelope env;
      RawTradeClient own(port);
      own.Login(SimBenchAccount(2), "123456", 1);
      own.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s);
      for (int i = 0; i < 25; ++i) {  // made-up names from fresh connections
        RawTradeClient c(port);
        c.Login("made-up" + std::to_string(i), "guess", 1);
        c.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s);
      }
      for (int i = 0; !stop; ++i) {  // and on its own logged-in connection
        own.Login("made-up-on-own" + std::to_string(i), "guess", 2 + i);
        while (own.ReadSome(0)) {
        }
        std::this_thread::sleep_for(1s);
      }
    });
    {
      BareConnects bare(port);
      std::this_thread::sleep_for(2s);
      for (int i = 0; i < 13; ++i) {
        const auto asked = Clock::now();
        RawTradeClient client(port);
        ctpwire::Envelope env;
        const bool ok = client.Login(SimBenchAccount(1), "123456", 1) &&
                        client.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + 20s) && env.error_id() == 0;
        honest.Add(ok, Seconds(Clock::now() - asked));
        std::this_thread::sleep_until(asked + 1s);
      }
    }
    stop = true;
    attacker.join();
    state.SetIterationTime(honest.worst);
    honest.Report(state);
  }
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_TradeLoginThroughAttacks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string BackOfficeFrame(int identify, const std::string& body) {
  HFT::MessagePackage pkg;
  pkg.set_identify(static_cast<std::uint32_t>(identify));
  pkg.set_islast(1);
  pkg.set_private_no(1);
  pkg.set_serialized(body);
  return pkg.SerializeAsString();
}

std::string BackOfficeLogin(const std::string& id, const std::string& password) {
  HFT::ReqLoginData req;
  req.set_client_id(id);
  req.set_password(password);
  return BackOfficeFrame(zephsvr::kIdReqLogin, req.SerializeAsString());
}

void BM_BackOfficeLoginThroughAttacks(benchmark::State& state) {
  knet::RaiseDescriptorLimit();
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  if (!server.Open(0)) {
    state.SkipWithError("the back office cannot listen");
    return;
  }
  const int port = server.Port();
  HFT::QryMaxBatchNo query;
  query.set_client_id(kSampleUser);
  const std::string frame = BackOfficeFrame(HFT_ID_QRY_MAX_BATCH_NO, query.SerializeAsString());
  for (auto _ : state) {
    HonestLogins honest;
    std::atomic<bool> stop{false};
    std::thread leaving([&] {
      for (int i = 0; !stop; ++i) {
        {
          LoopbackClient c(port);
          c.Send(BackOfficeLogin("nobody" + std::to_string(i), "wrong"));
          c.Send(frame);
        }
        std::this_thread::sleep_for(1s);
      }
    });
    {
      BareConnects bare(port);
      std::this_thread::sleep_for(8s);  // the made-up failures pile up
      for (int i = 0; i < 9; ++i) {
        const auto asked = Clock::now();
        LoopbackClient client(port);
        std::string payload;
        HFT::MessagePackage answer;
        const bool ok = client.Send(BackOfficeLogin(kSampleUser, "123456")) &&
                        client.NextPayload(payload, asked + 20s) && answer.ParseFromString(payload) &&
                        answer.retcode() == static_cast<std::uint32_t>(zephsvr::kResultOk);
        honest.Add(ok, Seconds(Clock::now() - asked));
        std::this_thread::sleep_until(asked + 1s);
      }
    }
    stop = true;
    leaving.join();
    state.SetIterationTime(honest.worst);
    honest.Report(state);
  }
}
BENCHMARK(BM_BackOfficeLoginThroughAttacks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 25 connections a second, each a wrong login of one made-up name (whose
// checks go at one a second, so most wait their turn) followed by 250
// transfer requests held behind it (Arg; 100 stay within what a waiting
// login may hold, 250 do not); an honest login of another account each
// second beside them. Logins waiting their turn left the cap of waiting
// logins and their deadline 2 s before it: 912 connections stayed open after
// 40 s and the process grew by 928 MB. Counters: the honest logins' worst
// time, the most connections open at once, the growth of resident memory.
void BM_WaitingLoginsWithRequestsBehindThem(benchmark::State& state) {
  knet::RaiseDescriptorLimit();
  auto server = StartShippedLimits(KESTRUM_SIM_DATA, state);
  if (!server) return;
  const int port = server->TradePort();
  std::string requests;
  {
    CThostFtdcReqTransferField transfer{};
    ctpwire::Envelope env;
    env.set_type(ctpwire::REQ_FROM_BANK_TO_FUTURE);
    ctpwire::SetRecord(env, &transfer);
    for (int i = 0; i < state.range(0); ++i) {
      env.set_request_id(2 + i);
      knet::AppendFrame(requests, env.SerializeAsString());
    }
  }
  for (auto _ : state) {
    const double before = RssMiB();
    RssPeak peak;
    HonestLogins honest;
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> mostOpen{0};
    std::thread attacker([&] {
      std::vector<std::unique_ptr<RawTradeClient>> held;
      for (int i = 0; !stop; ++i) {
        const auto at = Clock::now();
        held.push_back(std::make_unique<RawTradeClient>(port));
        held.back()->Login("madeup-flood", "wrong", 1);
        held.back()->SendBytes(requests);
        mostOpen = std::max<std::size_t>(mostOpen.load(), server->Trade().ConnectionCount());
        std::this_thread::sleep_until(at + 40ms);
      }
    });
    std::this_thread::sleep_for(12s);  // past the first deadlines
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
      const auto asked = Clock::now();
      RawTradeClient client(port);
      ctpwire::Envelope env;
      const bool ok = client.Login("80010002", "123456", 1) &&
                      client.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + 20s) && env.error_id() == 0;
      honest.Add(ok, Seconds(Clock::now() - asked));
      std::this_thread::sleep_until(asked + 1s);
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
    stop = true;
    attacker.join();
    honest.Report(state);
    state.counters["most_connections_open"] = static_cast<double>(mostOpen.load());
    state.counters["rss_peak_growth_MiB"] = peak.Peak() - before;
  }
}
BENCHMARK(BM_WaitingLoginsWithRequestsBehindThem)
    ->Arg(100)
    ->Arg(250)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A connection that sends what its socket takes now and no more: an
// attacker's requests behind a login the server reads only once answered.
class PushingPeer {
 public:
  explicit PushingPeer(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~PushingPeer() {
    if (m_fd >= 0) ::close(m_fd);
  }
  PushingPeer(const PushingPeer&) = delete;
  PushingPeer& operator=(const PushingPeer&) = delete;
  void Push(const std::string& bytes) {
    for (std::size_t sent = 0; m_fd >= 0 && sent < bytes.size();) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  int m_fd = -1;
};

// The attack of BM_WaitingLoginsWithRequestsBehindThem on any server: 25
// connections a second, each sending `behind` (a wrong login of one made-up
// name and requests, as far as its socket takes them); an honest login of
// another name each second beside them, past the first connections'
// deadline.
template <class Honest, class Open>
void WaitingLoginsAttack(benchmark::State& state, int port, const std::string& behind, Honest honestLogin,
                         Open openConnections) {
  const double before = RssMiB();
  RssPeak peak;
  HonestLogins honest;
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> mostOpen{0};
  std::thread attacker([&] {
    std::vector<std::unique_ptr<PushingPeer>> held;
    for (int i = 0; !stop; ++i) {
      const auto at = Clock::now();
      held.push_back(std::make_unique<PushingPeer>(port));
      held.back()->Push(behind);
      mostOpen = std::max<std::size_t>(mostOpen.load(), openConnections());
      std::this_thread::sleep_until(at + 40ms);
    }
  });
  std::this_thread::sleep_for(12s);  // past the first deadlines
  const auto start = Clock::now();
  for (int i = 0; i < 10; ++i) {
    const auto asked = Clock::now();
    const bool ok = honestLogin(asked + 20s);
    honest.Add(ok, Seconds(Clock::now() - asked));
    mostOpen = std::max<std::size_t>(mostOpen.load(), openConnections());
    std::this_thread::sleep_until(asked + 1s);
  }
  state.SetIterationTime(Seconds(Clock::now() - start));
  stop = true;
  attacker.join();
  honest.Report(state);
  state.counters["most_connections_open"] = static_cast<double>(mostOpen.load());
  state.counters["rss_peak_growth_MiB"] = peak.Peak() - before;
}

// The same attack on the back office: frames of about 4 KiB (the most a
// frame may be before a login) behind each made-up login, 15 (within what a
// waiting login may hold) or 250; the honest login is the shipped trader's.
void BM_BackOfficeWaitingLoginsWithRequestsBehindThem(benchmark::State& state) {
  knet::RaiseDescriptorLimit();
  simbo::BackOfficeServer server;
  server.AddTrader(kSampleUser, "123456");
  if (!server.Open(0)) {
    state.SkipWithError("the back office cannot listen");
    return;
  }
  const int port = server.Port();
  std::string behind;
  knet::AppendFrame(behind, BackOfficeLogin("madeup-flood", "wrong"));
  {
    HFT::QryMaxBatchNo query;
    query.set_client_id(std::string(4000, 'x'));
    const std::string frame = BackOfficeFrame(HFT_ID_QRY_MAX_BATCH_NO, query.SerializeAsString());
    for (int i = 0; i < state.range(0); ++i) knet::AppendFrame(behind, frame);
  }
  for (auto _ : state) {
    WaitingLoginsAttack(
        state, port, behind,
        [&](Clock::time_point deadline) {
          LoopbackClient client(port);
          std::string payload;
          HFT::MessagePackage answer;
          return client.Send(BackOfficeLogin(kSampleUser, "123456")) && client.NextPayload(payload, deadline) &&
                 answer.ParseFromString(payload) && answer.retcode() == static_cast<std::uint32_t>(zephsvr::kResultOk);
        },
        [&] { return server.SessionCount(); });
  }
}
BENCHMARK(BM_BackOfficeWaitingLoginsWithRequestsBehindThem)
    ->Arg(15)
    ->Arg(250)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same attack on the market-data front: subscriptions of about 4 KiB
// behind each made-up account login; the honest login is of a sample
// account.
void BM_MdWaitingLoginsWithRequestsBehindThem(benchmark::State& state) {
  knet::RaiseDescriptorLimit();
  auto server = StartShippedLimits(KESTRUM_SIM_DATA, state);
  if (!server) return;
  const int port = server->MdPort();
  std::string behind;
  {
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, "madeup-flood");
    sim::Put(login.Password, "wrong");
    ctpwire::Envelope env;
    env.set_type(ctpwire::REQ_USER_LOGIN);
    env.set_request_id(1);
    ctpwire::SetRecord(env, &login);
    knet::AppendFrame(behind, env.SerializeAsString());
    ctpwire::Envelope sub;
    sub.set_type(ctpwire::REQ_SUB_MARKET_DATA);
    for (int k = 0; k < 130; ++k) sub.add_instrument("x" + std::to_string(100000 + k) + std::string(22, 'y'));
    for (int i = 0; i < state.range(0); ++i) {
      sub.set_request_id(2 + i);
      knet::AppendFrame(behind, sub.SerializeAsString());
    }
  }
  for (auto _ : state) {
    WaitingLoginsAttack(
        state, port, behind,
        [&](Clock::time_point deadline) {
          RawTradeClient client(port);
          ctpwire::Envelope env;
          return client.Login("80010002", "123456", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline) &&
                 env.error_id() == 0;
        },
        [&] { return server->Md().ConnectionCount(); });
  }
}
BENCHMARK(BM_MdWaitingLoginsWithRequestsBehindThem)
    ->Arg(100)
    ->Arg(250)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_OrderDuringWrongFundPasswordFlood(benchmark::State& state) {
  constexpr int kAccounts = 19, kSessionsEach = 6;
  const std::string dir = MakeSimMarketCopy(kAccounts + 1);
  auto server = StartShippedLimits(dir, state);
  if (!server) return;
  const int port = server->TradePort();
  const auto logIn = [](RawTradeClient& client, const std::string& account) {
    ctpwire::Envelope env;
    return client.Login(account, "123456", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s) &&
           env.error_id() == 0 && client.Confirm(account, 2) &&
           client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 20s);
  };
  const std::string honestAccount = SimBenchAccount(kAccounts + 1);
  RawTradeClient honest(port);
  std::vector<std::unique_ptr<RawTradeClient>> flood;
  for (int a = 1; a <= kAccounts; ++a)
    for (int k = 0; k < kSessionsEach; ++k) {
      flood.push_back(std::make_unique<RawTradeClient>(port));
      if (!logIn(*flood.back(), SimBenchAccount(a))) flood.pop_back();
    }
  if (!logIn(honest, honestAccount) || flood.size() != kAccounts * kSessionsEach) {
    state.SkipWithError("the sessions cannot log in");
    return;
  }
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flooder([&] {
      auto transfer = sim::Zeroed<CThostFtdcReqTransferField>();
      sim::Put(transfer.BankID, "1");
      sim::Put(transfer.BankBranchID, "0000");
      sim::Put(transfer.BrokerID, "9999");
      sim::Put(transfer.Password, "wrong");
      sim::Put(transfer.CurrencyID, "RMB");
      transfer.TradeAmount = 100;
      auto next = Clock::now();
      for (int rid = 10; !stop; ++rid) {
        for (auto& c : flood) {
          if (c->Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, transfer, rid)) ++sent;
          while (c->ReadSome(0)) {
          }
        }
        next += std::chrono::microseconds(1000000 / 6);
        std::this_thread::sleep_until(next);
      }
    });
    std::this_thread::sleep_for(2s);
    double worst = 0, total = 0;
    int orders = 0, missed = 0;
    for (int i = 0; i < 20; ++i) {
      const auto asked = Clock::now();
      ctpwire::Envelope env;
      const bool ok = honest.Insert(honestAccount, std::to_string(1000 + orders + missed), 100 + i) &&
                      honest.NextOf(ctpwire::RTN_ORDER, env, asked + 20s);
      const double took = Seconds(Clock::now() - asked);
      if (ok) {
        ++orders;
        total += took;
        worst = std::max(worst, took);
      } else {
        ++missed;
      }
      std::this_thread::sleep_until(asked + 500ms);
    }
    stop = true;
    flooder.join();
    state.SetIterationTime(worst);
    state.counters["order_worst_s"] = worst;
    state.counters["order_mean_s"] = orders > 0 ? total / orders : 0;
    state.counters["orders_missed"] = missed;
    state.counters["transfers_sent"] = static_cast<double>(sent.load());
  }
  server.reset();
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_OrderDuringWrongFundPasswordFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
