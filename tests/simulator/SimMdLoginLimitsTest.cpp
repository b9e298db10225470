// The market-data front's login deadline and its cap on connections waiting
// for their login, over real sockets to the real front: connections that
// only connect are closed, a client that logs in keeps its quotes.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SampleUser.h"
#include "front/SimServer.h"

namespace {

using namespace std::chrono_literals;
using ctpwire::Envelope;
using simtest::Clock;
using simtest::DepthReader;
using simtest::RawMdClient;
using simtest::ShippedData;

std::unique_ptr<sim::SimServer> StartSim(bool runMarket) {
  sim::SimServer::Config config;
  config.exchange.dataDir = ShippedData();
  config.exchange.tick = 50ms;
  config.exchange.runMarket = runMarket;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

// The market-data user's login; its password must be empty.
Envelope MdLogin(const char* password) {
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  sim::Put(login.BrokerID, "9999");
  sim::Put(login.UserID, kSampleUser);
  sim::Put(login.Password, password);
  Envelope env;
  env.set_type(ctpwire::REQ_USER_LOGIN);
  env.set_request_id(1);
  ctpwire::SetRecord(env, &login);
  return env;
}

bool LoggedIn(RawMdClient& client) {
  Envelope env;
  return client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 5s) && env.error_id() == 0;
}

bool GetsQuotes(RawMdClient& client) {
  Envelope env;
  return client.NextOf(ctpwire::RTN_DEPTH_MARKET_DATA, env, Clock::now() + 5s);
}

// Times the named thread of this process has gone to sleep (-1: none such).
long SleepsOfThread(const std::string& name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  long sleeps = -1;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (comm != name) continue;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sleeps = std::stol(line.substr(24));
  }
  ::closedir(dir);
  return sleeps;
}

}  // namespace

TEST(SimMdLoginLimits, IdleConnectionsCloseAtTheDeadlineWhileALoggedInOneKeepsItsQuotes) {
  auto server = StartSim(true);
  ASSERT_TRUE(server);
  const auto start = Clock::now();
  RawMdClient idle(server->MdPort()), refused(server->MdPort()), subscriber(server->MdPort());
  ASSERT_TRUE(idle.Connected() && refused.Connected() && subscriber.Connected());
  ASSERT_TRUE(refused.Send(MdLogin("wrong")));
  ASSERT_TRUE(subscriber.LoginAndSubscribe(server->Exchange().Instruments()));
  ASSERT_TRUE(LoggedIn(subscriber));
  DepthReader reader(subscriber);
  EXPECT_FALSE(idle.ClosedWithin(500));
  EXPECT_FALSE(refused.ClosedWithin(500));

  std::this_thread::sleep_until(start + 10300ms);
  EXPECT_TRUE(idle.ClosedWithin(5000));
  EXPECT_TRUE(refused.ClosedWithin(5000));
  const long atDeadline = reader.Depths();
  EXPECT_TRUE(Until([&] { return reader.Depths() > atDeadline + 20; }));
  EXPECT_FALSE(subscriber.Closed());
}

TEST(SimMdLoginLimits, OverTheCapTheLongestWaitingIsClosedAndANewcomerThatLogsInGetsIn) {
  auto server = StartSim(true);
  ASSERT_TRUE(server);
  const int port = server->MdPort();
  // One contract each: unread quotes would fill a queue in the meantime.
  const std::vector<std::string> one{server->Exchange().Instruments().front()};
  RawMdClient early(port);
  ASSERT_TRUE(early.LoginAndSubscribe(one));
  ASSERT_TRUE(LoggedIn(early));

  constexpr int kCap = 256;
  std::vector<std::unique_ptr<RawMdClient>> idle;
  for (int i = 0; i < kCap; ++i) {
    idle.push_back(std::make_unique<RawMdClient>(port));
    ASSERT_TRUE(idle.back()->Connected()) << i;
  }
  RawMdClient newcomer(port);
  ASSERT_TRUE(newcomer.LoginAndSubscribe(one));
  EXPECT_TRUE(LoggedIn(newcomer));
  EXPECT_TRUE(GetsQuotes(newcomer));
  EXPECT_TRUE(idle[0]->ClosedWithin(5000));
  for (int i = 1; i < kCap; ++i) EXPECT_FALSE(idle[i]->ClosedWithin(0)) << i;

  // The newcomer's login freed its place: the first of more that only
  // connect takes it, each further one closes the longest waiting, never a
  // client that logged in.
  constexpr int kMore = 8;
  std::vector<std::unique_ptr<RawMdClient>> more;
  for (int i = 0; i < kMore; ++i) more.push_back(std::make_unique<RawMdClient>(port));
  for (int i = 1; i < kMore; ++i) EXPECT_TRUE(idle[i]->ClosedWithin(5000)) << i;
  for (int i = kMore; i < kCap; ++i) EXPECT_FALSE(idle[i]->ClosedWithin(0)) << i;
  for (auto& c : more) EXPECT_FALSE(c->ClosedWithin(0));
  EXPECT_TRUE(GetsQuotes(newcomer));
  EXPECT_TRUE(GetsQuotes(early));
  EXPECT_FALSE(newcomer.Closed() || early.Closed());
}

// The deadline wakes the front's thread when it falls due, not before: a
// front with connections waiting and nothing else to do sleeps.
TEST(SimMdLoginLimits, TheFrontSleepsWhileConnectionsWaitForTheirDeadline) {
  auto server = StartSim(false);
  ASSERT_TRUE(server);
  RawMdClient idle(server->MdPort());
  ASSERT_TRUE(idle.Connected());
  ASSERT_TRUE(Until([&] { return server->Md().ConnectionCount() == 1; }));
  std::this_thread::sleep_for(100ms);
  const long before = SleepsOfThread("md front");
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(1500ms);
  EXPECT_LE(SleepsOfThread("md front") - before, 1);
  EXPECT_FALSE(idle.ClosedWithin(0));
}

// Many rounds against fronts with a short deadline and a small cap, each
// opened and closed on one long-lived exchange: clients log in and read
// quotes, only connect, log in about when their deadline falls due, or are
// dropped; every front closes with connections still waiting. A hang fails
// by the watchdog.
TEST(SimMdLoginLimits, RoundsOfClientsWaitingLoggingInAndDroppingWhileFrontsOpenAndClose) {
  simtest::Watchdog watchdog(240s, "rounds of market-data logins");
  sim::Options options;
  options.dataDir = ShippedData();
  options.tick = 2ms;
  std::string error;
  auto exchange = sim::SimExchange::Create(options, &error);
  ASSERT_TRUE(exchange) << error;
  const auto all = exchange->Instruments();
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    sim::MdFront::Options limits;
    limits.loginDeadlineMs = 200 + 100 * (round % 3);
    limits.maxPending = 3;
    const auto deadline = std::chrono::milliseconds(limits.loginDeadlineMs);
    sim::MdFront front(*exchange, limits);
    ASSERT_TRUE(front.Open(0));
    const int port = front.Port();
    const bool dropAll = round % 4 == 3;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 2; ++i) {
      clients.emplace_back([&, i] {
        RawMdClient client(port);
        const bool loggedIn = client.LoginAndSubscribe({all[(round + i) % all.size()]}) && LoggedIn(client);
        ++answered;
        // Past the deadline, quotes still come.
        const auto until = Clock::now() + deadline + 100ms;
        Envelope env;
        int depths = 0;
        while (client.Next(env, until)) depths += env.type() == ctpwire::RTN_DEPTH_MARKET_DATA;
        if (!dropAll) {
          EXPECT_TRUE(loggedIn) << "round " << round;
          EXPECT_FALSE(client.Closed()) << "round " << round;
          EXPECT_GT(depths, 0) << "round " << round;
        }
      });
    }
    // The others come once those two logged in: until then, the cap
    // would close them as the longest waiting.
    EXPECT_TRUE(Until([&] { return answered == 2; })) << "round " << round;
    for (int i = 0; i < 5; ++i) {
      clients.emplace_back([&] {
        RawMdClient client(port);
        EXPECT_TRUE(client.ClosedByFront(Clock::now() + 10s)) << "round " << round;
      });
    }
    clients.emplace_back([&] {
      RawMdClient client(port);
      std::this_thread::sleep_for(deadline - 2ms);
      client.Login();
      client.ClosedWithin(100);  // either way
    });
    if (dropAll) {
      std::this_thread::sleep_for(20ms);
      front.DropAllConnections();
    }
    for (auto& t : clients) t.join();
    EXPECT_TRUE(Until([&] { return front.PendingCount() == 0; }))
        << "round " << round << ": " << front.PendingCount() << " pending";

    // Closed with connections waiting and logins on their way.
    RawMdClient late(port), lateLogin(port);
    lateLogin.Login();
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    front.Close();
    EXPECT_TRUE(late.ClosedByFront(Clock::now() + 10s)) << "round " << round;
    EXPECT_TRUE(lateLogin.ClosedByFront(Clock::now() + 10s)) << "round " << round;
    EXPECT_EQ(front.PendingCount(), 0u) << "round " << round;
  }
}
