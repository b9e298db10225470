// The market-data front under a flood of account logins, over real sockets
// against the embedded simulator (quotes every 500 ms, as kestrum-sim ships):
// 50 or 200 connections each keep one (or eight) logins of sample accounts
// in flight, right and wrong passwords in turn, for 6 s. Measured meanwhile:
// - the honest subscriber's longest gap between two quotes (0.5 s when
//   nothing else happens);
// - how long a new login of the market-data user takes to be answered
//   (worst and mean of one a second);
// - the passwords each flooding connection got checked per second.
// Also: a right account login from one address right after 1,000
// connections from another each sent a wrong login and closed at once (the
// front checked them all before, 1.8 to 2.1 s); and 20 subscribers to
// everything that never read, with the shipped bound of 16 MiB a queue:
// what each costs at most, and what is left (in use, and resident) once the
// front has dropped them. And the market-data user's 256 places taken by
// connections without any credential: the terminal's login, subscription
// and first quote beside them. And logins that churn: every other place
// held by sessions subscribed to one contract each that read nothing, and 90
// new logins a second, each subscribing likewise: the terminal's session
// through our market-data API (logging in again as the terminal does, should
// it be closed), its quotes per second over 30 s.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MdChurn.h"
#include "RawWireClient.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Connections that each send a login as soon as one of theirs was answered.
class LoginFlood {
 public:
  LoginFlood(int port, int connections, int inFlight) : m_inFlight(inFlight) {
    for (int i = 0; i < connections; ++i) m_clients.push_back(std::make_unique<RawTradeClient>(port));
    m_thread = std::thread([this] { Run(); });
  }
  ~LoginFlood() {
    m_stop = true;
    m_thread.join();
  }
  long Answered() const { return m_answered.load(); }

 private:
  void Run() {
    std::vector<int> sent(m_clients.size(), 0);
    std::vector<int> waiting(m_clients.size(), 0);
    ctpwire::Envelope env;
    while (!m_stop) {
      for (std::size_t i = 0; i < m_clients.size(); ++i) {
        RawTradeClient& c = *m_clients[i];
        if (c.Closed()) continue;
        while (c.ReadSome(0)) {
        }
        while (c.Next(env, Clock::now()))
          if (env.type() == ctpwire::RSP_USER_LOGIN) {
            ++m_answered;
            --waiting[i];
          }
        for (; waiting[i] < m_inFlight; ++waiting[i]) {
          const int k = ++sent[i];
          const std::string account = std::to_string(80010001 + (i + k) % 20);
          c.Login(account, k % 2 ? "123456" : "wrong", k);
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  const int m_inFlight;
  std::vector<std::unique_ptr<RawTradeClient>> m_clients;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_answered{0};
  std::thread m_thread;
};

// The sample market with quotes every `tick` (0: standing still); null when
// it cannot start, the benchmark then skipped with the reason.
std::unique_ptr<sim::SimServer> StartMarket(std::chrono::milliseconds tick, benchmark::State& state) {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  if (tick.count() > 0)
    config.exchange.tick = tick;
  else
    config.exchange.runMarket = false;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  if (!server) state.SkipWithError(error.c_str());
  return server;
}

void BM_MdSubscriberDuringLoginFlood(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0)), inFlight = static_cast<int>(state.range(1));
  auto server = StartMarket(500ms, state);
  if (!server) return;
  const int port = server->MdPort();
  for (auto _ : state) {
    simtest::RawMdClient subscriber(port);
    ctpwire::Envelope env;
    if (!subscriber.LoginAndSubscribe(server->Exchange().Instruments()) ||
        !subscriber.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s)) {
      state.SkipWithError("the subscriber cannot log in");
      return;
    }
    simtest::DepthReader reader(subscriber);
    std::this_thread::sleep_for(1500ms);
    reader.TakeLongestGap();
    double worstLogin = 0, totalLogin = 0;
    int logins = 0, missed = 0;
    long answered = 0;
    const auto start = Clock::now();
    {
      LoginFlood flood(port, connections, inFlight);
      for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(500ms);
        const auto asked = Clock::now();
        simtest::RawMdClient newcomer(port);
        const bool ok = newcomer.Login() && newcomer.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + 20s);
        const double took = Seconds(Clock::now() - asked);
        if (!ok) ++missed;
        worstLogin = std::max(worstLogin, took);
        totalLogin += took;
        ++logins;
        std::this_thread::sleep_for(std::max(Clock::duration::zero(), 500ms - (Clock::now() - asked)));
      }
      answered = flood.Answered();
    }
    const double elapsed = Seconds(Clock::now() - start);
    const double gap = std::chrono::duration<double>(reader.TakeLongestGap()).count();
    state.SetIterationTime(gap);
    state.counters["longest_quote_gap_s"] = gap;
    state.counters["md_login_worst_s"] = worstLogin;
    state.counters["md_login_mean_s"] = totalLogin / logins;
    state.counters["md_logins_missed"] = missed;
    state.counters["checks_per_connection_per_s"] = static_cast<double>(answered) / connections / elapsed;
    // The flood's connections are gone; the next iteration starts afresh.
    const auto until = Clock::now() + 10s;
    while (server->Md().ConnectionCount() > 1 && Clock::now() < until) std::this_thread::sleep_for(10ms);
  }
}
BENCHMARK(BM_MdSubscriberDuringLoginFlood)
    ->Args({50, 1})
    ->Args({200, 1})
    ->Args({200, 8})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MdLoginAfterLoginsThatLeft(benchmark::State& state) {
  auto server = StartMarket(0ms, state);
  if (!server) return;
  const int port = server->MdPort();
  double worst = 0;
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      RawTradeClient leaving(port, "127.0.0.4");
      leaving.Login(std::to_string(80010001 + i % 10), "wrong", 1);
    }
    const auto asked = Clock::now();
    RawTradeClient honest(port, "127.0.0.5");
    ctpwire::Envelope env;
    const bool ok = honest.Login(std::to_string(80010011 + round++ % 10), "123456", 1) &&
                    honest.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + 20s) && env.error_id() == 0;
    const double took = Seconds(Clock::now() - asked);
    if (!ok) state.SkipWithError("the right login was not answered");
    worst = std::max(worst, took);
    state.SetIterationTime(took);
    const auto until = Clock::now() + 20s;
    while ((server->Md().LoginsWaiting() > 0 || server->Md().ConnectionCount() > 1) && Clock::now() < until)
      std::this_thread::sleep_for(10ms);
  }
  state.counters["worst_s"] = worst;
}
BENCHMARK(BM_MdLoginAfterLoginsThatLeft)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double HeapMiB() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void BM_MdSubscribersThatNeverRead(benchmark::State& state) {
  constexpr int kSubscribers = 20;
  auto server = StartMarket(1ms, state);
  if (!server) return;
  const auto all = server->Exchange().Instruments();
  for (auto _ : state) {
    std::this_thread::sleep_for(500ms);
    const double heapBefore = HeapMiB(), residentBefore = ResidentMiB();
    double heapMost = heapBefore, residentMost = residentBefore, queuedMost = 0;
    std::size_t eventsMost = 0;
    const std::uint64_t droppedBefore = server->Md().SlowReadersDropped();
    const auto start = Clock::now();
    {
      std::vector<std::unique_ptr<simtest::RawMdClient>> stalled;
      for (int i = 0; i < kSubscribers; ++i) {
        stalled.push_back(std::make_unique<simtest::RawMdClient>(server->MdPort(), 4096));
        stalled.back()->LoginAndSubscribe(all);
      }
      while (server->Md().SlowReadersDropped() - droppedBefore < kSubscribers && Clock::now() < start + 120s) {
        heapMost = std::max(heapMost, HeapMiB());
        queuedMost = std::max(queuedMost, server->Md().QueuedBytes() / 1048576.0);
        eventsMost = std::max(eventsMost, server->Exchange().QueuedEvents());
        residentMost = std::max(residentMost, ResidentMiB());
        std::this_thread::sleep_for(2ms);
      }
    }
    const auto until = Clock::now() + 20s;
    while (server->Md().ConnectionCount() > 0 && Clock::now() < until) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(500ms);
    state.SetIterationTime(Seconds(Clock::now() - start));
    // The market goes on: the moment the exchange's queue is empty.
    while (server->Exchange().QueuedEvents() > 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
    state.counters["heap_left_MiB"] = HeapMiB() - heapBefore;
    state.counters["heap_per_subscriber_MiB"] = (heapMost - heapBefore) / kSubscribers;
    state.counters["resident_per_subscriber_MiB"] = (residentMost - residentBefore) / kSubscribers;
    state.counters["resident_left_MiB"] = ResidentMiB() - residentBefore;
    // The front's queues; the rest of the heap is mostly the exchange's
    // event queue, shared and bounded whatever the subscribers.
    state.counters["queue_per_subscriber_MiB"] = queuedMost / kSubscribers;
    state.counters["exchange_events_most"] = static_cast<double>(eventsMost);
  }
}
BENCHMARK(BM_MdSubscribersThatNeverRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The market-data user needs no credential: 256 connections take all of its
// places (logged in and idle, or subscribed to everything and never
// reading), then, past the grace a new place-holder has, the terminal logs
// in as that user and subscribes as the terminal does: how long from its
// connect until its first quote, and whether its login was refused.
void BM_MdLoginBesideSquatters(benchmark::State& state) {
  const bool subscribe = state.range(0) != 0;
  auto server = StartMarket(500ms, state);
  if (!server) return;
  const int port = server->MdPort();
  const auto all = server->Exchange().Instruments();
  double worst = 0, total = 0;
  int logins = 0, refused = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<simtest::RawMdClient>> squatters;
    for (std::size_t i = 0; i < sim::MdFront::kMaxPublicSessions; ++i) {
      squatters.push_back(std::make_unique<simtest::RawMdClient>(port, 4096));
      if (!(subscribe ? squatters.back()->LoginAndSubscribe(all) : squatters.back()->Login())) {
        state.SkipWithError("a squatter cannot log in");
        return;
      }
    }
    const auto until = Clock::now() + 20s;
    while (server->Md().PublicSessions() < sim::MdFront::kMaxPublicSessions && Clock::now() < until)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(sim::MdFront::kPlaceGrace + 100ms);
    const auto asked = Clock::now();
    bool quoted = false;
    {
      simtest::RawMdClient terminal(port);
      ctpwire::Envelope env;
      if (terminal.LoginAndSubscribe({"rb2410"})) {
        while (!quoted && terminal.Next(env, asked + 30s)) {
          if (env.type() == ctpwire::RSP_USER_LOGIN && env.error_id() != 0) {
            ++refused;
            break;
          }
          quoted = env.type() == ctpwire::RTN_DEPTH_MARKET_DATA;
        }
      }
    }
    const double took = Seconds(Clock::now() - asked);
    if (!quoted) state.SkipWithError("the terminal got no quote");
    worst = std::max(worst, took);
    total += took;
    ++logins;
    state.SetIterationTime(took);
    squatters.clear();
    const auto gone = Clock::now() + 20s;
    while (server->Md().ConnectionCount() > 0 && Clock::now() < gone) std::this_thread::sleep_for(10ms);
  }
  state.counters["first_quote_worst_s"] = worst;
  state.counters["first_quote_mean_s"] = logins > 0 ? total / logins : -1;
  state.counters["logins_refused"] = refused;
}
BENCHMARK(BM_MdLoginBesideSquatters)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TerminalQuotesDuringLoginChurn(benchmark::State& state) {
  constexpr auto kAttack = 30s;
  auto server = StartMarket(500ms, state);
  if (!server) return;
  const int port = server->MdPort();
  const auto all = server->Exchange().Instruments();
  for (auto _ : state) {
    simtest::ReadingTerminal terminal(port, all);
    if (!terminal.Ready()) {
      state.SkipWithError("the terminal got no quote");
      return;
    }
    const std::size_t places = sim::MdFront::kMaxPublicSessions;
    simtest::MdChurn attack(port, all, places - 1, 90);
    const auto until = Clock::now() + 20s;
    while (server->Md().PublicSessions() < places && Clock::now() < until) std::this_thread::sleep_for(10ms);
    const auto from = Clock::now();
    attack.Start();
    std::this_thread::sleep_for(kAttack);
    attack.Stop();
    const auto to = Clock::now();
    int seconds = 0;
    Clock::duration longest{};
    const int quoted = terminal.SecondsWithQuotes(from, to, &seconds, &longest);
    state.SetIterationTime(Seconds(to - from));
    state.counters["seconds_with_quotes_pct"] = seconds > 0 ? 100.0 * quoted / seconds : 0;
    state.counters["longest_quote_gap_s"] = Seconds(longest);
    state.counters["terminal_closed"] = static_cast<double>(terminal.Disconnects());
    state.counters["terminal_refused"] = static_cast<double>(terminal.Refusals());
    state.counters["newcomers_admitted"] = static_cast<double>(attack.Admitted());
    state.counters["newcomers_refused"] = static_cast<double>(attack.Refused());
  }
}
BENCHMARK(BM_TerminalQuotesDuringLoginChurn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
