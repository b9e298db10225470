// The trade front against clients that do not behave, over real sockets: a
// flood of requests that are never read or come before any login, password
// guessing, made-up user names. The simulator bounds what each costs and
// keeps serving everyone else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "TestWait.h"
#include "auth/PasswordHash.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using ctpwire::Envelope;

const char kNotLoggedIn[] = "CTP:还没有登录";
const char kInvalidLogin[] = "CTP:不合法的登录";

std::unique_ptr<sim::SimServer> StartSim(const sim::FrontLimits& limits = sim::FrontLimits()) {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  config.limits = limits;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

// Logs in and confirms the settlement; false when either fails.
bool LogIn(RawTradeClient& client, const std::string& account) {
  return client.LogInConfirmed(account, Clock::now() + 10s);
}

TEST(SimHostileClient, RequestsBeforeLoginAreRefusedAtOnceAndAFloodOfThemClosesTheConnection) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  const int allowed = sim::FrontLimits().refusedBeforeLogin;
  RawTradeClient flood(server->TradePort());
  ASSERT_TRUE(flood.Connected());
  for (int i = 1; i <= allowed + 20; ++i) ASSERT_TRUE(flood.QueryAccount(i));

  // Each is refused for want of a login, none held for a later second or
  // refused by query flow control; then the front closes the link.
  Envelope env;
  int refused = 0;
  const auto deadline = Clock::now() + 10s;
  while (flood.Next(env, deadline)) {
    EXPECT_EQ(env.type(), static_cast<std::uint32_t>(ctpwire::RSP_QRY_TRADING_ACCOUNT));
    EXPECT_EQ(env.error_id(), 6);
    EXPECT_EQ(env.error_msg(), kNotLoggedIn);
    ++refused;
  }
  EXPECT_TRUE(flood.Closed());
  EXPECT_EQ(refused, allowed);
  EXPECT_EQ(server->Trade().Flow().connectionsClosed, 1);

  RawTradeClient normal(server->TradePort());
  EXPECT_TRUE(LogIn(normal, "80010001"));
}

TEST(SimHostileClient, AConnectionThatFloodsMoreThanTheFrontHoldsIsClosedAndTheOthersGoOn) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  RawTradeClient flood(server->TradePort());
  ASSERT_TRUE(LogIn(flood, "80010002"));
  // Six requests a second go on; the rest wait in the front, never read back.
  std::string burst;
  for (int i = 0; i < sim::FrontLimits().heldRequests * 4; ++i) {
    CThostFtdcSettlementInfoConfirmField confirm{};
    Envelope env;
    env.set_type(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM);
    env.set_request_id(100 + i);
    ctpwire::SetRecord(env, &confirm);
    std::string payload;
    env.SerializeToString(&payload);
    knet::AppendFrame(burst, payload);
  }
  flood.SendBytes(burst);
  EXPECT_TRUE(flood.ClosedByFront(Clock::now() + 20s));
  EXPECT_EQ(server->Trade().Flow().connectionsClosed, 1);

  RawTradeClient normal(server->TradePort());
  ASSERT_TRUE(LogIn(normal, "80010001"));
  Envelope env;
  ASSERT_TRUE(normal.Insert("80010001", "1", 3));
  EXPECT_TRUE(normal.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 10s));
}

// A logged-in session that floods queries and never reads the answers: the
// request thread, which answers every session, used to wait up to 2 s on the
// flooder's full socket before dropping it, and another session's order
// answer waited behind it. Now the answers queue for the flooder alone.
TEST(SimHostileClient, AFlooderThatNeverReadsItsAnswersDoesNotHoldUpAnotherSessionsOrder) {
  auto server = StartSim(sim::FrontLimits::Unlimited());
  ASSERT_TRUE(server);
  RawTradeClient trader(server->TradePort());
  ASSERT_TRUE(LogIn(trader, "80010001"));
  RawTradeClient flooder(server->TradePort(), "127.0.0.1", 4096);
  ASSERT_TRUE(LogIn(flooder, "80010002"));
  // Each answer holds every instrument: a few MB in all, more than the
  // sockets between them take.
  CThostFtdcQryInstrumentField query;
  std::memset(&query, 0, sizeof query);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(flooder.Request(ctpwire::REQ_QRY_INSTRUMENT, query, 100 + i));
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr auto kAnswering = 4s;
#else
  constexpr auto kAnswering = 300ms;
#endif
  // The front is answering them. A sanitizer slows every answer down: there
  // the wait outlasts them (and the old stall), and only races are checked.
  std::this_thread::sleep_for(kAnswering);
  const auto start = Clock::now();
  ASSERT_TRUE(trader.Insert("80010001", "1", 3));
  Envelope env;
  ASSERT_TRUE(trader.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 10s));
  const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("the other session's order came back in %lld ms\n", tookMs);
  EXPECT_LT(tookMs, 1000) << "ms for the other session's order";
}

// A session's requests sent right behind its login wait for the login's
// answer and are answered after it, in order.
TEST(SimHostileClient, RequestsRightBehindALoginAreAnsweredAfterItInOrder) {
  auto server = StartSim(sim::FrontLimits::Unlimited());
  ASSERT_TRUE(server);
  RawTradeClient client(server->TradePort());
  ASSERT_TRUE(client.Login("80010003", "123456", 1));
  ASSERT_TRUE(client.Confirm("80010003", 2));
  ASSERT_TRUE(client.QueryAccount(3));
  ASSERT_TRUE(client.Insert("80010003", "1", 4));
  Envelope env;
  const auto deadline = Clock::now() + 10s;
  const struct {
    ctpwire::MsgType type;
    int requestId;
  } expected[] = {{ctpwire::RSP_USER_LOGIN, 1},
                  {ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, 2},
                  {ctpwire::RSP_QRY_TRADING_ACCOUNT, 3},
                  {ctpwire::RTN_ORDER, 0}};
  for (const auto& e : expected) {
    ASSERT_TRUE(client.Next(env, deadline)) << "waiting for type " << e.type;
    EXPECT_EQ(env.type(), static_cast<std::uint32_t>(e.type));
    EXPECT_EQ(env.error_id(), 0) << env.error_msg();
    if (e.requestId != 0) {
      EXPECT_EQ(env.request_id(), e.requestId);
    }
  }
}

// After a few wrong passwords an account's next login waits before it is
// checked; meanwhile the request thread serves everyone else's orders.
TEST(SimHostileClient, GuessedLoginsAreSlowedDownWithoutHoldingUpOtherSessionsOrders) {
  auto server = StartSim(sim::FrontLimits::Unlimited());
  ASSERT_TRUE(server);
  RawTradeClient trader(server->TradePort(), "127.0.0.1");
  ASSERT_TRUE(LogIn(trader, "80010001"));
  RawTradeClient guesser(server->TradePort(), "127.0.0.2");
  Envelope env;
  int rid = 0;
  for (int i = 0; i < sim::LoginThrottle::kPerAccount.freeFailures + 2; ++i) {
    ASSERT_TRUE(guesser.Login("80010002", "guess" + std::to_string(i), ++rid));
    ASSERT_TRUE(guesser.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s));
    EXPECT_EQ(env.error_id(), 3);
  }
  // The next guess waits half a second before it is checked.
  const auto delayed = server->Trade().Flow().loginsDelayed;
  ASSERT_TRUE(guesser.Login("80010002", "one more guess", ++rid));
  Until([&] { return server->Trade().Flow().loginsDelayed != delayed; });
  ASSERT_TRUE(trader.Insert("80010001", "1", 10));
  ASSERT_TRUE(trader.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 10s));
  EXPECT_FALSE(guesser.ReadSome(0)) << "the throttled login was answered before the other session's order";

  ASSERT_TRUE(guesser.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s));
  EXPECT_EQ(env.error_id(), 3);
  EXPECT_EQ(env.error_msg(), kInvalidLogin);
  EXPECT_EQ(env.request_id(), rid);
}

// Names that only ever failed to log in leave no entry behind.
TEST(SimHostileClient, MadeUpUserNamesLeaveNothingBehindInTheFront) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  RawTradeClient client(server->TradePort());
  Envelope env;
  for (int i = 1; i <= 12; ++i) {
    ASSERT_TRUE(client.Login("nobody" + std::to_string(i), "123456", i));
    ASSERT_TRUE(client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s));
    EXPECT_EQ(env.error_id(), 3);
  }
  EXPECT_EQ(server->Trade().AccountsTracked(), 0u);
  ASSERT_TRUE(LogIn(client, "80010004"));
  EXPECT_EQ(server->Trade().AccountsTracked(), 1u);
}

// An unknown account's password is checked against a line as costly as a
// real one's, which no password matches.
TEST(SimHostileClient, AnUnknownAccountIsCheckedAgainstARecordAsCostlyAsARealOne) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  const std::string real = server->Exchange().PasswordLineOf("80010001");
  const std::string dummy = server->Exchange().PasswordLineOf("no such account");
  ASSERT_TRUE(sim::IsPasswordLine(dummy));
  const auto iterations = [](const std::string& line) { return line.substr(0, line.find('$', 14)); };
  EXPECT_EQ(iterations(dummy), iterations(real));
  for (const char* password : {"", "123456", "no such account"}) EXPECT_FALSE(sim::VerifyPassword(dummy, password));
}

// Logins whose connections go, or whose simulator stops, while their
// passwords wait to be checked: nothing hangs, nothing answers a gone session.
TEST(SimHostileClient, RoundsOfLoginsCutShortByClosedConnectionsAndStoppedSimulators) {
  for (int round = 0; round < 15; ++round) {
    auto server = StartSim();
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<RawTradeClient>> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(std::make_unique<RawTradeClient>(server->TradePort(), "127.0.0.3"));
      RawTradeClient& c = *clients.back();
      // Wrong guesses first, so that the later logins wait to be checked.
      for (int n = 0; n < 4; ++n) c.Login("80010005", i % 2 == 0 ? "guess" : "123456", n + 1);
      c.Confirm("80010005", 10);
      c.QueryAccount(11);
    }
    for (std::size_t i = 0; i < clients.size(); i += 2) clients[i].reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 5));
    auto stopped = std::async(std::launch::async, [&] { server.reset(); });
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "round " << round << ": the simulator did not stop";
  }
}

TEST(LoginThrottle, DelaysGrowWithFailuresAndASuccessForgetsTheAccount) {
  using sim::LoginThrottle;
  const auto t0 = LoginThrottle::Clock::now();
  const auto free = LoginThrottle::kPerAccount.freeFailures;
  const struct {
    const char* what;
    int failures;
    std::chrono::milliseconds delay;
  } cases[] = {
      {"within the free failures", free, 0ms},
      {"one over: a second, the first failure included", free + 1, 1000ms},
      {"two over", free + 2, 1000ms},
      {"far over: the most", free + 30, LoginThrottle::kPerAccount.most},
  };
  for (const auto& c : cases) {
    LoginThrottle throttle;
    for (int i = 0; i < c.failures; ++i) throttle.Failed("80010001", "10.0.0." + std::to_string(i), t0);
    EXPECT_EQ(throttle.Delay("80010001", "10.0.0.99", t0), c.delay) << c.what;
    EXPECT_EQ(throttle.Delay("80010001", "10.0.0.99", t0 + LoginThrottle::kForget), 0ms) << c.what << ", forgotten";
    throttle.Succeeded("80010001");
    EXPECT_EQ(throttle.Delay("80010001", "10.0.0.99", t0), 0ms) << c.what << ", after a success";
  }
  LoginThrottle throttle;
  for (int i = 0; i < LoginThrottle::kPerPeer.freeFailures + 1; ++i)
    throttle.Failed("guess" + std::to_string(i), "10.0.0.1", t0);
  EXPECT_EQ(throttle.Delay("80010001", "10.0.0.1", t0), 0ms) << "an account no one guesses";
  // An address that keeps failing holds up a name that has failed, after
  // the name's own wait.
  sim::LoginThrottle::Policy policy = sim::LoginThrottle::kTradeFront;
  policy.perAccount.first = policy.perAccount.most = 100ms;
  throttle.SetPolicy(policy);
  throttle.Failed("80010001", "10.0.0.3", t0);
  EXPECT_EQ(throttle.Delay("80010001", "10.0.0.1", t0), 250ms) << "an address that keeps failing, a name guessed";
  EXPECT_EQ(throttle.Delay("80010001", "10.0.0.2", t0), 100ms) << "another address";
}

}  // namespace
