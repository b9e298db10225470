// The exchange's state file:
// - late in a long day: the round trip of an honest client's order (sent
//   until its accepted return is read, over the trade front's socket) while
//   the file holds N orders of the day, every change being on file before
//   its returns go out. N = 0, 10,000 and 100,000 orders (refused ones, as a
//   flood at the flow limit leaves them). The state file is made up front
//   from one order the exchange itself wrote.
// - on a full disk: the file on a tmpfs of 2 MiB (mounting one needs root),
//   72 sessions of 12 accounts sending 5 orders a second each for 20 s
//   while it is full and on after 1.66 MB are freed: how long each refusal
//   took while full, how much the process's memory grew meanwhile, and how
//   long after the space returned an honest order of another account is
//   taken and a quote comes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "front/SimServer.h"
#include "state/StateTrailer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

void FromHex(const std::string& text, unsigned char* p, std::size_t n) {
  auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < n && 2 * i + 1 < text.size(); ++i)
    p[i] = static_cast<unsigned char>(v(text[2 * i]) * 16 + v(text[2 * i + 1]));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A state file of the sample market with `orders` refused orders of
// 80010001, each its own reference; false when the model order is missing.
bool MakeStateFile(const std::string& path, int orders) {
  const std::string seed = path + ".seed";
  {
    sim::Options options;
    options.dataDir = KESTRUM_SIM_DATA;
    options.runMarket = false;
    options.stateFile = seed;
    std::string error;
    auto ex = sim::SimExchange::Create(options, &error);
    if (!ex) return false;
    sim::TradeSink sink;
    const sim::SessionId sid = ex->OpenTradeSession(&sink);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, "80010001");
    ex->ReqUserLogin(sid, login, 1, true);
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
    auto order = sim::Zeroed<CThostFtdcInputOrderField>();
    sim::Put(order.InstrumentID, "rb2410");
    sim::Put(order.OrderRef, "1");
    order.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
    order.Direction = THOST_FTDC_D_Buy;
    order.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
    order.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
    order.LimitPrice = 3001;  // off the tick grid: refused by the exchange
    order.VolumeTotalOriginal = 1;
    order.TimeCondition = THOST_FTDC_TC_GFD;
    order.VolumeCondition = THOST_FTDC_VC_AV;
    ex->ReqOrderInsert(sid, order, 3);
    ex->Flush();
    ex->CloseSession(sid);
  }
  const std::string text = ReadAll(seed);
  std::remove(seed.c_str());
  std::string body, model;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("end ", 0) == 0 || line.rfind("+ ", 0) == 0) break;
    if (line.rfind("order ", 0) == 0)
      model = line;
    else
      body += line + '\n';
  }
  if (model.empty()) return false;
  const std::size_t recordAt = model.rfind(' ') + 1;
  CThostFtdcOrderField f;
  FromHex(model.substr(recordAt), reinterpret_cast<unsigned char*>(&f), sizeof f);
  for (int i = 0; i < orders; ++i) {
    sim::Put(f.OrderRef, std::to_string(1000000 + i));
    f.SessionID = 900000 + i / 1000;
    f.BrokerOrderSeq = f.SequenceNo = i + 1;
    body += model.substr(0, recordAt) + Hex(reinterpret_cast<const unsigned char*>(&f), sizeof f) + '\n';
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << body << sim::EndLine(body);
  return true;
}

void BM_OrderRoundTripWithOrdersOnFile(benchmark::State& state) {
  const int orders = static_cast<int>(state.range(0));
  const std::string path = "exchange-state-" + std::to_string(orders) + ".txt";
  if (!MakeStateFile(path, orders)) {
    state.SkipWithError("no model order");
    return;
  }
  double fileMiB = 0;
  {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    fileMiB = static_cast<double>(in.tellg()) / (1024.0 * 1024.0);
  }
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  config.exchange.stateFile = path;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  RawTradeClient client(server->TradePort());
  ctpwire::Envelope env;
  if (!client.Login("80010002", "123456", 1) || !client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s) ||
      !client.Confirm("80010002", 2) || !client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 20s)) {
    state.SkipWithError("no login");
    return;
  }
  std::vector<double> trips;
  int ref = 0;
  for (auto _ : state) {
    const Clock::time_point sent = Clock::now();
    ++ref;
    client.Insert("80010002", std::to_string(ref), 100 + ref);
    // Submitted, then accepted: both come out of one save.
    if (!client.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 60s) ||
        !client.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 60s)) {
      state.SkipWithError("no order return");
      break;
    }
    trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  server.reset();
  std::remove(path.c_str());
  std::remove((path + ".tmp").c_str());
  if (trips.empty()) return;
  std::sort(trips.begin(), trips.end());
  state.counters["median_ms"] = trips[trips.size() / 2];
  state.counters["max_ms"] = trips.back();
  state.counters["file_MiB"] = fileMiB;
}
BENCHMARK(BM_OrderRoundTripWithOrdersOnFile)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double RssMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A logged-in, confirmed trade session: when each of its orders was sent,
// and how long each answer took (refusals for the file, and acceptances).
struct Trader {
  Trader(int port, const std::string& who) : client(port), account(who) {}
  bool Ready() {
    ctpwire::Envelope env;
    CThostFtdcRspUserLoginField login;
    if (!client.Login(account, "123456", 1) || !client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s) ||
        env.error_id() != 0 || ctpwire::RecordOrNull(env, login) == nullptr)
      return false;
    session = login.SessionID;
    return client.Confirm(account, 2) && client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 20s);
  }
  bool Send() {
    ++sent;
    sentAt.push_back(Clock::now());
    return client.Insert(account, std::to_string(sent), 100 + sent);
  }
  // Reads what came until `deadline` (none: what is there now); each order's
  // first answer counts once.
  void Read(Clock::time_point deadline) {
    ctpwire::Envelope env;
    while (client.ReadSome(0)) {
    }
    while (answered < sent && client.Next(env, deadline)) {
      CThostFtdcOrderField o;
      const int rid = env.type() == ctpwire::RSP_ORDER_INSERT ? env.request_id() : 0;
      const bool accepted = env.type() == ctpwire::RTN_ORDER && ctpwire::RecordOrNull(env, o) != nullptr &&
                            o.SessionID == session && o.OrderSubmitStatus == THOST_FTDC_OSS_InsertSubmitted;
      const int which = accepted ? o.RequestID - 100 : rid - 100;
      if (which <= answered || which > sent) continue;
      answered = which;
      const double took = Seconds(Clock::now() - sentAt[static_cast<std::size_t>(which - 1)]);
      if (accepted) {
        ++taken;
        lastTaken = Clock::now();
      } else if (env.error_id() == 1) {
        refusals.push_back(took);
      }
    }
  }
  RawTradeClient client;
  std::string account;
  int session = 0, sent = 0, answered = 0, taken = 0;
  std::vector<Clock::time_point> sentAt;
  std::vector<double> refusals;  // seconds from send to a refusal for the file
  Clock::time_point lastTaken{};
};

// 72 sessions of 12 accounts send orders at the flow limit (5 a second
// each) for 20 s of a full disk and go on after 1.66 MB are freed. While
// full: each refusal's wait (median, 90th percentile, longest) and the
// process's memory; after: how long until an honest order of another
// account is taken, and until a quote comes.
void BM_FullDiskUnderAFlood(benchmark::State& state) {
  constexpr int kFlood = 72;
  char folder[] = "/tmp/kestrum-sim-full-disk-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = folder;
  if (::mount("kestrum-bench", folder, "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") != 0) {
    ::rmdir(folder);
    state.SkipWithError("cannot mount a tmpfs of 2 MiB (needs root)");
    return;
  }
  for (auto _ : state) {
    sim::SimServer::Config config;
    config.exchange.dataDir = KESTRUM_SIM_DATA;
    config.exchange.stateFile = dir + "/exchange.txt";
    std::string error;
    auto server = sim::SimServer::Start(config, &error);
    if (!server) {
      state.SkipWithError(error.c_str());
      break;
    }
    std::vector<std::unique_ptr<Trader>> flood;
    for (int i = 0; i < kFlood; ++i) {
      flood.push_back(std::make_unique<Trader>(server->TradePort(), std::to_string(80010001 + i / 6)));
      if (!flood.back()->Ready()) state.SkipWithError("no login");
    }
    Trader honest(server->TradePort(), "80010020");
    if (!honest.Ready()) state.SkipWithError("no login");
    simtest::RawMdClient md(server->MdPort());
    ctpwire::Envelope env;
    if (!md.LoginAndSubscribe({"rb2410"}) || !md.NextOf(ctpwire::RTN_DEPTH_MARKET_DATA, env, Clock::now() + 20s))
      state.SkipWithError("no quote");
    if (state.error_occurred()) break;
    Clock::time_point lastQuote{};
    long quotes = 0;
    const auto readQuotes = [&] {
      while (md.ReadSome(0)) {
      }
      while (md.Next(env, Clock::now()))
        if (env.type() == ctpwire::RTN_DEPTH_MARKET_DATA) {
          lastQuote = Clock::now();
          ++quotes;
        }
    };

    // The disk fills up; the walk's next save fails (the quotes wake the
    // saver), after which changes are refused, none taken and held.
    const std::string filler = dir + "/filler";
    {
      std::ofstream out(filler, std::ios::binary);
      const std::string block(4096, '\0');
      while (out.write(block.data(), block.size())) out.flush();
    }
    std::this_thread::sleep_for(1500ms);
    readQuotes();
    quotes = 0;
    const double rssFull = RssMiB();
    double rssMost = rssFull;
    const auto round = [&] {
      for (auto& t : flood) t->Send();
      const auto next = Clock::now() + 200ms;
      while (Clock::now() < next) {
        for (auto& t : flood) t->Read(Clock::now());
        honest.Read(Clock::now());
        readQuotes();
        std::this_thread::sleep_for(1ms);
      }
    };
    const Clock::time_point fullUntil = Clock::now() + 20s;
    while (Clock::now() < fullUntil) {
      round();
      rssMost = std::max(rssMost, RssMiB());
    }
    const double rssEnd = RssMiB();
    const long quotesFull = quotes;
    std::vector<double> waits;
    int sentFull = 0, takenFull = 0;
    for (auto& t : flood) {
      waits.insert(waits.end(), t->refusals.begin(), t->refusals.end());
      t->refusals.clear();
      sentFull += t->sent;
      takenFull += t->taken;
    }
    std::sort(waits.begin(), waits.end());

    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) -
                                             std::min<std::uintmax_t>(std::filesystem::file_size(filler), 1660000));
    const Clock::time_point freed = Clock::now();
    double honestBack = -1, quoteBack = -1;
    while ((honestBack < 0 || quoteBack < 0) && Clock::now() < freed + 60s) {
      if (honestBack < 0 && honest.answered == honest.sent) honest.Send();
      round();  // the flood goes on
      if (honestBack < 0 && honest.taken > 0) honestBack = Seconds(honest.lastTaken - freed);
      if (quoteBack < 0 && lastQuote > freed) quoteBack = Seconds(lastQuote - freed);
    }
    state.counters["refusal_median_s"] = waits.empty() ? -1 : waits[waits.size() / 2];
    state.counters["refusal_p90_s"] = waits.empty() ? -1 : waits[waits.size() * 9 / 10];
    state.counters["refusal_max_s"] = waits.empty() ? -1 : waits.back();
    state.counters["refused_while_full"] = static_cast<double>(waits.size());
    state.counters["sent_while_full"] = sentFull;
    state.counters["taken_while_full"] = takenFull;
    state.counters["rss_growth_full_MiB"] = rssMost - rssFull;
    state.counters["rss_end_minus_start_MiB"] = rssEnd - rssFull;
    state.counters["honest_taken_after_s"] = honestBack;
    state.counters["quote_after_s"] = quoteBack;
    state.counters["quotes_while_full"] = static_cast<double>(quotesFull);
    server.reset();
  }
  ::umount2(folder, MNT_DETACH);
  ::rmdir(folder);
}
BENCHMARK(BM_FullDiskUnderAFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
