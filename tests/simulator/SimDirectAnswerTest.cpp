// Answers on the trade front's own thread, over real sockets: a session with
// nothing queued is answered while the exchange's delivery thread is held up
// by another session, a session's later answer never overtakes its earlier
// events, and over many rounds of long-lived client threads (orders,
// cancels, fills of other accounts' resting orders, queries, a state file)
// each session hears its returns in the order the exchange made them and
// nothing before the state file holds it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SanitizerBuild.h"
#include "SinkGate.h"
#include "TestTempDir.h"
#include "Watchdog.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using ctpwire::Envelope;

std::unique_ptr<sim::SimServer> StartSim(const std::string& stateFile = std::string()) {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  config.exchange.stateFile = stateFile;
  config.limits = sim::FrontLimits::Unlimited();
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

// Logs in and confirms the settlement; false when either fails.
bool LogIn(RawTradeClient& client, const std::string& account) {
  return client.LogInConfirmed(account, Clock::now() + 10s * kSanitizerSlowdown);
}

// A session opened on the exchange itself whose sink holds the delivery
// thread in its query answer until released: a stand-in for a delivery
// thread busy with other sessions.
class HoldingSink : public sim::TradeSink {
 public:
  void OnRspQryTradingAccount(const CThostFtdcTradingAccountField*, const CThostFtdcRspInfoField*, int, bool) override {
    gate.Hold();
  }
  simtest::SinkGate gate;
};

// Opens a holding session logged in as account and holds the delivery
// thread in it (the login's answer goes before the query's); released (and
// closed) on destruction, whatever happened.
class HeldDelivery {
 public:
  HeldDelivery(sim::SimExchange& exchange, const std::string& account) : m_exchange(exchange) {
    m_id = exchange.OpenTradeSession(&m_sink);
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, exchange.BrokerId());
    sim::Put(login.UserID, account);
    exchange.ReqUserLogin(m_id, login, 1, true);
    auto query = sim::Zeroed<CThostFtdcQryTradingAccountField>();
    exchange.ReqQryTradingAccount(m_id, query, 2);
    m_ok = m_sink.gate.WaitHeld();
  }
  ~HeldDelivery() {
    m_sink.gate.Release();
    m_exchange.CloseSession(m_id);
  }
  bool Holding() const { return m_ok; }
  void Release() { m_sink.gate.Release(); }

 private:
  sim::SimExchange& m_exchange;
  HoldingSink m_sink;
  sim::SessionId m_id = 0;
  bool m_ok = false;
};

TEST(SimDirectAnswer, ASessionWithNothingQueuedIsAnsweredWhileTheDeliveryThreadIsHeldUp) {
  simtest::Watchdog watchdog(120s, "the answer beside a held delivery thread");
  auto server = StartSim();
  ASSERT_TRUE(server);
  RawTradeClient trader(server->TradePort());
  ASSERT_TRUE(LogIn(trader, "80010001"));
  HeldDelivery held(server->Exchange(), "80010002");
  ASSERT_TRUE(held.Holding());
  // The order's return and the query's answer come from the front's thread:
  // neither waits for the delivery thread.
  const auto start = Clock::now();
  ASSERT_TRUE(trader.Insert("80010001", "1", 3));
  Envelope env;
  EXPECT_TRUE(trader.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 3s * kSanitizerSlowdown))
      << "no order return while the delivery thread was held";
  ASSERT_TRUE(trader.QueryAccount(4));
  EXPECT_TRUE(trader.NextOf(ctpwire::RSP_QRY_TRADING_ACCOUNT, env, Clock::now() + 3s * kSanitizerSlowdown))
      << "no query answer while the delivery thread was held";
  std::printf(
      "answered in %lld us beside the held delivery thread\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
}

// The account's other session hears of the order through the queue, which
// the held delivery thread does not move: its own query's answer waits
// behind that return, and both come once the thread goes on.
TEST(SimDirectAnswer, ALaterAnswerNeverOvertakesTheSessionsQueuedEvents) {
  simtest::Watchdog watchdog(120s, "the answer behind a queued event");
  auto server = StartSim();
  ASSERT_TRUE(server);
  RawTradeClient first(server->TradePort()), second(server->TradePort());
  ASSERT_TRUE(LogIn(first, "80010001"));
  ASSERT_TRUE(LogIn(second, "80010001"));
  HeldDelivery held(server->Exchange(), "80010002");
  ASSERT_TRUE(held.Holding());
  ASSERT_TRUE(second.Insert("80010001", "7", 3));
  Envelope env;
  ASSERT_TRUE(second.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 3s * kSanitizerSlowdown));
  ASSERT_TRUE(first.QueryAccount(5));
  EXPECT_FALSE(first.Next(env, Clock::now() + 300ms)) << "answered before the order return queued for it";
  held.Release();
  std::vector<std::uint32_t> types;
  while (types.size() < 3 && first.Next(env, Clock::now() + 10s * kSanitizerSlowdown)) types.push_back(env.type());
  const std::vector<std::uint32_t> expected = {ctpwire::RTN_ORDER, ctpwire::RTN_ORDER,
                                               ctpwire::RSP_QRY_TRADING_ACCOUNT};
  EXPECT_EQ(types, expected);
}

// A burst of orders over many connections, sent at once from one thread as
// a group order is: the front hands it to its request threads, which hold
// their answers while the burst comes in. Every session hears its order's
// return once the burst ends, round after round, with nothing more sent to
// move them. A hang fails by the watchdog.
TEST(SimDirectAnswer, EveryOrderOfABurstOverManyConnectionsIsAnsweredOnceItEnds) {
  simtest::Watchdog watchdog(300s, "rounds of bursts over many connections");
  auto server = StartSim();
  ASSERT_TRUE(server);
  constexpr int kClients = 24;
  const int rounds = kSanitizerBuild ? 5 : 40;
  std::vector<std::unique_ptr<RawTradeClient>> clients;
  std::vector<std::string> accounts;
  for (int i = 0; i < kClients; ++i) {
    // Accounts 80010001 to 80010008, three sessions each.
    accounts.push_back("8001000" + std::to_string(1 + i % 8));
    clients.push_back(std::make_unique<RawTradeClient>(server->TradePort()));
    ASSERT_TRUE(LogIn(*clients.back(), accounts.back())) << i;
  }
  for (int r = 1; r <= rounds; ++r) {
    const auto refOf = [&](int i) { return std::to_string(r * 100 + i); };
    for (int i = 0; i < kClients; ++i) ASSERT_TRUE(clients[i]->Insert(accounts[i], refOf(i), 10 + r)) << i;
    for (int i = 0; i < kClients; ++i) {
      // The account's other sessions hear of the order too: this one's own
      // return is the one with its OrderRef.
      bool own = false;
      Envelope env;
      while (!own && clients[i]->NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 10s * kSanitizerSlowdown)) {
        CThostFtdcOrderField o;
        own = ctpwire::DecodeRecord(env.record(), o) && sim::Get(o.OrderRef) == refOf(i);
      }
      ASSERT_TRUE(own) << "round " << r << ": session " << i << " heard no return of its order";
    }
  }
}

// ---- many rounds ---------------------------------------------------------

// The orders and trades the state file holds now (its whole text and the
// saves appended to it; a line cut short by a save in progress is left out).
struct OnFile {
  std::map<std::pair<int, std::string>, char> orders;  // by session and OrderRef: the latest status
  std::set<std::string> trades;                        // TradeIDs
};

template <class R>
bool FromHex(const std::string& text, R* record) {
  if (text.size() != 2 * sizeof(R)) return false;
  auto* p = reinterpret_cast<unsigned char*>(record);
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (std::size_t i = 0; i < sizeof(R); ++i) {
    const int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    p[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

// Reads the state file as it grows: the saves appended since the last look,
// or all of it again once it was written whole (a new file in its place).
class StateFileReader {
 public:
  explicit StateFileReader(std::string path) : m_path(std::move(path)) {}

  const OnFile& Now() {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) return m_on;
    if (st.st_ino != m_inode || static_cast<std::uint64_t>(st.st_size) < m_offset) {
      m_inode = st.st_ino;
      m_offset = 0;
      m_on = OnFile();
    }
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_offset));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A line not yet ended is read again next time.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) return m_on;
    m_offset += end + 1;
    std::istringstream lines(text.substr(0, end + 1));
    for (std::string line; std::getline(lines, line);) Take(line);
    return m_on;
  }

 private:
  void Take(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) return;
    const auto kind = std::find_if(
        w.begin(), w.end(), [](const std::string& s) { return s == "order" || s == "order-at" || s == "trade"; });
    if (kind == w.end() || (w.front() != *kind && w.front() != "+")) return;
    if (*kind == "trade") {
      CThostFtdcTradeField t;
      if (FromHex(w.back(), &t)) m_on.trades.insert(sim::Get(t.TradeID));
    } else {
      CThostFtdcOrderField o;
      if (FromHex(w.back(), &o)) m_on.orders[{o.SessionID, sim::Get(o.OrderRef)}] = o.OrderStatus;
    }
  }

  const std::string m_path;
  ino_t m_inode = 0;
  std::uint64_t m_offset = 0;
  OnFile m_on;
};

// What one session heard, checked as it comes: each order's returns in the
// exchange's order (submitted, accepted, filled or cancelled, nothing after
// the end, volumes never going back), a trade after the return of its fill,
// TradeIDs and the OrderSysIDs of newly accepted orders rising, and every
// accepted order and trade already on file when it arrives.
class SessionCheck {
 public:
  explicit SessionCheck(const std::string& stateFile) : m_file(stateFile) {}

  void Order(const CThostFtdcOrderField& o) {
    const auto key = std::make_pair(o.SessionID, sim::Get(o.OrderRef));
    Seen& seen = m_orders[key];
    const char status = o.OrderStatus;
    const std::string name = "order " + std::to_string(o.SessionID) + "/" + key.second;
    if (seen.final) Fault(name + ": a return after its end");
    if (o.VolumeTraded < seen.traded) Fault(name + ": its traded volume went back");
    const std::string sys = sim::Get(o.OrderSysID);
    if (!sys.empty() && !seen.accepted) {
      seen.accepted = true;
      m_bySys[sys] = key;
      const long number = std::atol(sys.c_str());
      if (number <= m_lastSys) Fault(name + ": accepted as " + sys + " after " + std::to_string(m_lastSys));
      m_lastSys = number;
      CheckOnFile(key, status, name);
    }
    if (status == THOST_FTDC_OST_AllTraded || status == THOST_FTDC_OST_Canceled) {
      seen.final = true;
      CheckOnFile(key, status, name);
    }
    seen.traded = o.VolumeTraded;
    if (status == THOST_FTDC_OST_Canceled) ++cancels;
  }

  void Trade(const CThostFtdcTradeField& t) {
    const std::string id = sim::Get(t.TradeID);
    const auto by = m_bySys.find(sim::Get(t.OrderSysID));
    auto it = by == m_bySys.end() ? m_orders.end() : m_orders.find(by->second);
    if (it == m_orders.end() || it->second.traded < it->second.tradedByTrades + t.Volume)
      Fault("trade " + id + " before the return of its fill");
    else
      it->second.tradedByTrades += t.Volume;
    const long number = std::atol(id.c_str());
    if (number <= m_lastTrade) Fault("trade " + id + " after " + std::to_string(m_lastTrade));
    m_lastTrade = number;
    if (m_file.Now().trades.count(id) == 0) Fault("trade " + id + " heard before the state file held it");
    ++trades;
  }

  std::string fault;
  long trades = 0, cancels = 0;

 private:
  struct Seen {
    bool accepted = false, final = false;
    int traded = 0, tradedByTrades = 0;
  };
  void Fault(const std::string& what) {
    if (fault.empty()) fault = what;
  }
  void CheckOnFile(const std::pair<int, std::string>& key, char status, const std::string& name) {
    const OnFile& on = m_file.Now();
    const auto it = on.orders.find(key);
    if (it == on.orders.end())
      Fault(name + " heard before the state file held it");
    else if ((status == THOST_FTDC_OST_AllTraded || status == THOST_FTDC_OST_Canceled) && it->second != status)
      Fault(name + ": its end (" + std::string(1, status) + ") heard before the state file held it");
  }

  StateFileReader m_file;
  std::map<std::pair<int, std::string>, Seen> m_orders;  // by session and OrderRef
  std::map<std::string, std::pair<int, std::string>> m_bySys;
  long m_lastSys = 0, m_lastTrade = 0;
};

// Rounds of long-lived client threads, two sessions per account: each
// inserts an order far below the market and one that the round's book
// fills, cancels the first and asks for its funds; the control thread sets
// the book that fills every account's resting order at once, so the fills'
// returns reach many sessions from the delivery thread while they make
// requests of their own. A hang fails by the watchdog.
TEST(SimDirectAnswer, RoundsOfOrdersFillsAndCancelsFromManySessionsKeepEachSessionsOrderWithAStateFile) {
  simtest::Watchdog watchdog(600s, "rounds of orders, fills and cancels through the front");
  testtmp::Dir dir("sim-direct-answer");
  ASSERT_TRUE(dir.Ready());
  const std::string stateFile = dir.Path() + "/exchange.state";
  auto server = StartSim(stateFile);
  ASSERT_TRUE(server);
  sim::SimExchange& exchange = server->Exchange();
  sim::Book start;
  ASSERT_TRUE(exchange.GetBook("rb2410", &start));
  ASSERT_GT(start.bids[0].volume, 0);
  const double bid = start.bids[0].price;
  const double fillAt = bid - 5, restAt = bid - 30;

  constexpr int kAccounts = 5, kPerAccount = 2, kSessions = kAccounts * kPerAccount;
  const int rounds = kSanitizerBuild ? 6 : 30;
  std::vector<std::unique_ptr<RawTradeClient>> clients;
  std::vector<std::string> accounts;
  for (int i = 0; i < kSessions; ++i) {
    accounts.push_back("8001000" + std::to_string(1 + i / kPerAccount));
    clients.push_back(std::make_unique<RawTradeClient>(server->TradePort()));
    ASSERT_TRUE(LogIn(*clients.back(), accounts.back())) << i;
  }

  std::mutex mutex;
  std::condition_variable cv;
  int round = 0, placed = 0, done = 0;
  std::vector<std::string> faults(kSessions);
  std::vector<long> tradesHeard(kSessions), cancelsHeard(kSessions);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSessions; ++i) {
    threads.emplace_back([&, i] {
      RawTradeClient& client = *clients[i];
      SessionCheck check(stateFile);
      const auto deadline = [] { return Clock::now() + 20s * kSanitizerSlowdown; };
      int rid = 10;
      long queriesAnswered = 0;
      // Reads until `until` holds; false on a fault or when nothing comes.
      auto readUntil = [&](auto until) {
        Envelope env;
        while (!until()) {
          if (!client.Next(env, deadline())) {
            check.fault = check.fault.empty() ? "nothing came within the deadline" : check.fault;
            return false;
          }
          if (env.type() == ctpwire::RTN_ORDER) {
            CThostFtdcOrderField o;
            if (ctpwire::DecodeRecord(env.record(), o)) check.Order(o);
          } else if (env.type() == ctpwire::RTN_TRADE) {
            CThostFtdcTradeField t;
            if (ctpwire::DecodeRecord(env.record(), t)) check.Trade(t);
          } else if (env.type() == ctpwire::RSP_QRY_TRADING_ACCOUNT && env.is_last()) {
            ++queriesAnswered;
          } else if (env.error_id() != 0) {
            check.fault = "error " + std::to_string(env.error_id()) + " on message " + std::to_string(env.type());
          }
          if (!check.fault.empty()) return false;
        }
        return true;
      };
      for (int r = 1; r <= rounds; ++r) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          cv.wait(lock, [&] { return round >= r; });
        }
        const std::string rest = std::to_string(r * 10 + 1), fill = std::to_string(r * 10 + 2);
        const long cancelsBefore = check.cancels, tradesBefore = check.trades;
        const long queriesBefore = queriesAnswered;
        bool ok = client.Insert(accounts[i], rest, ++rid, restAt) && client.Insert(accounts[i], fill, ++rid, fillAt);
        CThostFtdcInputOrderActionField cancel = sim::Zeroed<CThostFtdcInputOrderActionField>();
        sim::Put(cancel.BrokerID, "9999");
        sim::Put(cancel.InvestorID, accounts[i]);
        sim::Put(cancel.OrderRef, rest);
        cancel.ActionFlag = THOST_FTDC_AF_Delete;
        ok = ok && client.Request(ctpwire::REQ_ORDER_ACTION, cancel, ++rid) && client.QueryAccount(++rid);
        // Both sessions of the account hear of both cancels.
        ok = ok &&
             readUntil([&] { return check.cancels >= cancelsBefore + kPerAccount && queriesAnswered > queriesBefore; });
        {
          std::lock_guard<std::mutex> lock(mutex);
          ++placed;
          cv.notify_all();
        }
        // The book fills every account's resting order: each session hears
        // of its account's fills.
        ok = ok && readUntil([&] { return check.trades >= tradesBefore + kPerAccount; });
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!ok && faults[i].empty()) faults[i] = "round " + std::to_string(r) + ": " + check.fault;
          ++done;
          cv.notify_all();
        }
        if (!ok) break;
      }
      tradesHeard[i] = check.trades;
      cancelsHeard[i] = check.cancels;
    });
  }
  bool hung = false;
  for (int r = 1; r <= rounds && !hung; ++r) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      round = r;
      placed = done = 0;
      cv.notify_all();
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      hung = !cv.wait_for(lock, 60s * kSanitizerSlowdown, [&] { return placed == kSessions; });
    }
    if (hung) break;
    sim::Book fills = start;
    fills.asks[0] = sim::Level{fillAt, 1000};
    fills.bids[0] = sim::Level{fillAt - 1, 10};
    for (int l = 1; l < 5; ++l) fills.bids[l] = sim::Level{fillAt - 1 - l, 10};
    EXPECT_TRUE(exchange.SetBook("rb2410", fills));
    {
      std::unique_lock<std::mutex> lock(mutex);
      hung = !cv.wait_for(lock, 60s * kSanitizerSlowdown, [&] { return done == kSessions; });
    }
    EXPECT_TRUE(exchange.SetBook("rb2410", start));
  }
  if (hung) {
    // Unblock the threads waiting for a round that will not come.
    std::lock_guard<std::mutex> lock(mutex);
    round = rounds + 1;
    cv.notify_all();
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(hung) << "a round did not finish";
  for (int i = 0; i < kSessions; ++i) {
    EXPECT_EQ(faults[i], "") << "session " << i;
    EXPECT_EQ(tradesHeard[i], static_cast<long>(rounds) * kPerAccount) << "session " << i;
    EXPECT_EQ(cancelsHeard[i], static_cast<long>(rounds) * kPerAccount) << "session " << i;
  }
}

}  // namespace
