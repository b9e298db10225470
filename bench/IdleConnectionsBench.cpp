// The simulator's trade front facing connections that never log in, through
// our CTP trader API over loopback: a client's login and the answer to its
// first order while 2,000 idle connections are open, and 2,000 logged-in
// sessions held at once, past the front's login deadline.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FramedServer.h"
#include "SimMarketCopy.h"
#include "ThostFtdcTraderApi.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnections = 2000;

template <std::size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::strncpy(field, text.c_str(), N - 1);
}

// Enough descriptors for both ends of count connections in this process.
bool EnoughDescriptors(benchmark::State& state, int count) {
  const long limit = knet::RaiseDescriptorLimit();
  if (limit >= 2 * count + 500) return true;
  state.SkipWithError(("the descriptor limit " + std::to_string(limit) + " is too low; raise ulimit -Hn").c_str());
  return false;
}

// A market copy with count accounts, removed with the object.
struct Market {
  explicit Market(int count) : dir(MakeSimMarketCopy(count)) {}
  ~Market() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

// Connections that connect and then say nothing.
class IdleConnections {
 public:
  IdleConnections(int port, int count) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) ++m_connected;
      m_fds.push_back(fd);
    }
  }
  ~IdleConnections() {
    for (int fd : m_fds) ::close(fd);
  }
  int Connected() const { return m_connected; }

 private:
  std::vector<int> m_fds;
  int m_connected = 0;
};

// A client that logs in as soon as it is connected (again after every
// reconnection), confirms the settlement and, when asked, places one resting
// order.
class Client : public CThostFtdcTraderSpi {
 public:
  Client(const std::string& address, const std::string& broker, const std::string& account, bool order)
      : m_broker(broker), m_account(account), m_order(order) {
    m_api = CThostFtdcTraderApi::CreateFtdcTraderApi();
    m_api->RegisterSpi(this);
    std::string front = address;
    m_api->RegisterFront(&front[0]);
    m_api->Init();
  }
  ~Client() { m_api->Release(); }

  void OnFrontConnected() override {
    CThostFtdcReqUserLoginField login{};
    Put(login.BrokerID, m_broker);
    Put(login.UserID, m_account);
    Put(login.Password, "123456");
    m_api->ReqUserLogin(&login, 1);
  }
  void OnFrontDisconnected(int) override {
    loggedIn = false;
    ++disconnects;
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField* info, int, bool) override {
    if (info != nullptr && info->ErrorID != 0) return;
    loggedIn = true;
    if (!m_order) return;
    CThostFtdcSettlementInfoConfirmField confirm{};
    Put(confirm.BrokerID, m_broker);
    Put(confirm.InvestorID, m_account);
    m_api->ReqSettlementInfoConfirm(&confirm, 2);
  }
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField*, int, bool) override {
    CThostFtdcInputOrderField order{};
    Put(order.BrokerID, m_broker);
    Put(order.InvestorID, m_account);
    Put(order.InstrumentID, "c2409");
    Put(order.OrderRef, "1");
    order.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
    order.Direction = THOST_FTDC_D_Buy;
    order.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
    order.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
    order.LimitPrice = 2300;  // below the market: it rests
    order.VolumeTotalOriginal = 1;
    order.TimeCondition = THOST_FTDC_TC_GFD;
    order.VolumeCondition = THOST_FTDC_VC_AV;
    order.ContingentCondition = THOST_FTDC_CC_Immediately;
    m_api->ReqOrderInsert(&order, 3);
  }
  void OnRtnOrder(CThostFtdcOrderField*) override { answered = true; }
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField*, CThostFtdcRspInfoField*) override { answered = true; }

  std::atomic<bool> loggedIn{false}, answered{false};
  std::atomic<int> disconnects{0};

 private:
  CThostFtdcTraderApi* m_api = nullptr;
  const std::string m_broker, m_account;
  const bool m_order;
};

template <class Pred>
bool WaitFor(Pred pred, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Per iteration: a new client connects, logs in, confirms and gets the answer
// to one order, while 2,000 connections that never log in are open.
void BM_LoginAndOrderPast2000IdleConnections(benchmark::State& state) {
  if (!EnoughDescriptors(state, kConnections)) return;
  Market market(20);
  auto server = StartStillSim(market.dir, state);
  if (!server) return;
  IdleConnections idle(server->TradePort(), kConnections);
  if (idle.Connected() != kConnections) {
    state.SkipWithError("could not open the idle connections");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Client client(server->TradeAddress(), server->Exchange().BrokerId(), SimBenchAccount(1 + round++ % 20), true);
    if (!WaitFor([&] { return client.answered.load(); }, std::chrono::seconds(20))) {
      state.SkipWithError("no order answer within 20 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["front_connections"] = static_cast<double>(server->Trade().ConnectionCount());
}
BENCHMARK(BM_LoginAndOrderPast2000IdleConnections)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// 2,000 clients of 2,000 accounts log in at once; the time is until every one
// is logged in. Then they are held past the front's login deadline (10 s):
// the counters give the sessions the front still holds and the clients'
// disconnections meanwhile.
void BM_Hold2000LoggedInSessions(benchmark::State& state) {
  if (!EnoughDescriptors(state, kConnections)) return;
  Market market(kConnections);
  auto server = StartStillSim(market.dir, state);
  if (!server) return;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 1; i <= kConnections; ++i) {
      clients.push_back(
          std::make_unique<Client>(server->TradeAddress(), server->Exchange().BrokerId(), SimBenchAccount(i), false));
    }
    auto loggedIn = [&] {
      int n = 0;
      for (const auto& c : clients) n += c->loggedIn ? 1 : 0;
      return n;
    };
    const bool all = WaitFor([&] { return loggedIn() == kConnections; }, std::chrono::seconds(60));
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["logged_in"] = loggedIn();
    if (!all) {
      state.SkipWithError("not every session logged in within 60 s");
      break;
    }
    int before = 0;
    for (const auto& c : clients) before += c->disconnects;
    std::this_thread::sleep_for(std::chrono::seconds(11));
    int after = 0;
    for (const auto& c : clients) after += c->disconnects;
    state.counters["held_after_deadline"] = static_cast<double>(server->Trade().ConnectionCount());
    state.counters["disconnects_after_login"] = after - before;
  }
}
BENCHMARK(BM_Hold2000LoggedInSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
