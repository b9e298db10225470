// The library's start-up and paced queries against the simulated exchange with
// the platform's flow control at its defaults: fifty accounts at once, and not
// one query held back by the API (-2, -3) or refused by the front.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Hooks.h"
#include "KestrumApi.h"
#include "LoopbackClient.h"
#include "RecordingApi.h"
#include "TestTempDir.h"
#include "front/SimServer.h"

using namespace std::chrono_literals;

namespace {

constexpr int kAccounts = 50;

std::string Account(int i) {
  // Room for any int: the sanitizer build's range check cannot bound i.
  char no[24];
  std::snprintf(no, sizeof no, "800100%02d", i + 1);
  return no;
}

// The shipped market with accounts 80010021.. added (same demo password).
class MarketOfFiftyAccounts {
 public:
  MarketOfFiftyAccounts() : m_made("kestrum-flow") {
    if (!m_made.Ready()) return;
    m_dir = m_made.Path();
    for (const char* name :
         {"exchange.txt", "instruments.txt", "positions.txt", "banks.txt", "bank_accounts.txt", "accounts.txt"}) {
      std::ifstream in(std::string(KESTRUM_SIM_DATA) + "/" + name);
      std::stringstream text;
      text << in.rdbuf();
      std::ofstream out(m_dir + "/" + name);
      out << text.str();
      if (std::string(name) != "accounts.txt") continue;
      // account|password|name|funds|id_card|telephone|address
      std::string line, first;
      std::istringstream lines(text.str());
      while (std::getline(lines, line))
        if (line.rfind("80010001|", 0) == 0) first = line;
      const std::string rest = first.substr(first.find('|'));
      for (int i = 20; i < kAccounts; ++i) out << Account(i) << rest << "\n";
    }
  }
  const std::string& Dir() const { return m_dir; }

 private:
  testtmp::Dir m_made;
  std::string m_dir;
};

// Waits until count() reaches target, or until it has not moved for far
// longer than a start-up's few seconds: a stall ends the wait, a slow
// machine does not.
template <class Count>
void WaitWhileProgressing(Count count, int target) {
  int last = count();
  auto lastMove = std::chrono::steady_clock::now();
  while (last < target && std::chrono::steady_clock::now() - lastMove < 20s) {
    std::this_thread::sleep_for(50ms);
    const int now = count();
    if (now != last) lastMove = std::chrono::steady_clock::now();
    last = now;
  }
}

}  // namespace

TEST(FlowControlStartup, FiftyAccountsStartUpAndPaceQueriesWithinTheDefaultLimits) {
  // Ends a hung run before CTest's limit (120 s) does, so the market copy goes too.
  simtest::Watchdog watchdog(110s, "the start-ups");
  SetKestrumTimings(KestrumTimings());  // the library's real pacing
  MarketOfFiftyAccounts market;
  ASSERT_FALSE(market.Dir().empty());
  sim::SimServer::Config config;
  config.exchange.dataDir = market.Dir();
  config.exchange.runMarket = false;
  config.limits = sim::FrontLimits();  // the platform's defaults
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  ASSERT_NE(nullptr, server) << error;
  LogCapture log;
  RecordingApi api;
  api.Init(2, "");

  for (int i = 0; i < kAccounts; ++i) {
    CST::ReqLogin req;
    req.set_account_no(Account(i));
    req.set_password("123456");
    req.set_broker_id(server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server->TradePort());
    ASSERT_TRUE(api.LoginToServer(req)) << Account(i);
  }
  // Queries queued before a login would be dropped at their turn: queue
  // them once the start-ups are through.
  auto startedUp = [&] {
    int n = 0;
    for (int i = 0; i < kAccounts; ++i) n += log.Contains("账户[" + Account(i) + "]登录初始化成功!");
    return n;
  };
  WaitWhileProgressing(startedUp, kAccounts);
  for (int i = 0; i < kAccounts; ++i)
    ASSERT_TRUE(log.Contains("账户[" + Account(i) + "]登录初始化成功!")) << Account(i);
  // Three queries queued at once per account.
  for (int i = 0; i < kAccounts; ++i) {
    CST::ReqQryFund fund;
    fund.set_account_no(Account(i));
    CST::ReqQryPositon position;
    position.set_account_no(Account(i));
    EXPECT_TRUE(api.QueryFund(fund, 1000 + i));
    EXPECT_TRUE(api.QueryPosition(position, 2000 + i));
    EXPECT_TRUE(api.QueryFund(fund, 3000 + i));
  }

  auto arrived = [&](int i, sim::RequestKind kind) { return server->Exchange().AccountCounters(Account(i)).of(kind); };
  auto paced = [&] {
    int n = 0;
    for (int i = 0; i < kAccounts; ++i)
      n += arrived(i, sim::RequestKind::QryTradingAccount) + arrived(i, sim::RequestKind::QryPosition);
    return n;
  };
  WaitWhileProgressing(paced, 4 * kAccounts);
  server->Exchange().Flush();

  for (int i = 0; i < kAccounts; ++i) {
    SCOPED_TRACE(Account(i));
    EXPECT_TRUE(log.Contains("账户[" + Account(i) + "]登录初始化成功!"));
    EXPECT_EQ(1, arrived(i, sim::RequestKind::SettlementConfirm));
    EXPECT_EQ(2, arrived(i, sim::RequestKind::QryPosition));
    EXPECT_EQ(1, arrived(i, sim::RequestKind::QryOrder));
    EXPECT_EQ(1, arrived(i, sim::RequestKind::QryTrade));
    EXPECT_EQ(1, arrived(i, sim::RequestKind::QryInvestor));
    EXPECT_EQ(2, arrived(i, sim::RequestKind::QryTradingAccount));
  }
  const sim::FlowCounters flow = server->Trade().Flow();
  EXPECT_EQ(0, flow.queriesRefused) << "no query answered \"CTP:查询未就绪，请稍后重试\"";
  EXPECT_EQ(0, flow.loginsRefused);
  EXPECT_EQ(0, flow.ordersRefused);
  EXPECT_FALSE(log.Contains("RetCode = -2"));
  EXPECT_FALSE(log.Contains("RetCode = -3"));
  EXPECT_FALSE(log.Contains("ReqQryClientPosition error"));
  EXPECT_FALSE(log.Contains("QueryAccount error"));
  EXPECT_FALSE(log.Contains("超时"));

  api.Release();
  server.reset();
}
