// The exchange while its state file's disk is full, over real sockets and a
// real small disk: only changes are refused, each at once; logins, queries,
// market-data logins and quotes go on; the refused flood holds nothing, and
// an honest order is answered soon after space returns while the flood goes
// on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SanitizerBuild.h"
#include "SmallDisk.h"
#include "TestTempDir.h"
#include "Watchdog.h"
#include "front/SimServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using simtest::SmallDisk;

const char kNotRecorded[] = "CTP:交易所暂时无法记录，请稍后重试";

std::unique_ptr<sim::SimServer> StartWithState(const std::string& stateFile) {
  sim::SimServer::Config config;
  config.exchange.dataDir = simtest::ShippedData();
  config.exchange.runMarket = true;
  config.exchange.tick = 100ms;
  config.exchange.stateFile = stateFile;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

// A logged-in trade session (confirmed when asked), and its order answers.
struct Trader {
  Trader(int port, std::string who) : client(port), account(std::move(who)) {}
  bool LogIn(Clock::time_point deadline) {
    ctpwire::Envelope env;
    return client.Login(account, "123456", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline) &&
           env.error_id() == 0;
  }
  bool Ready() {
    ctpwire::Envelope env;
    return LogIn(Clock::now() + 30s) && client.Confirm(account, 2) &&
           client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 30s) && env.error_id() == 0;
  }
  bool Send() {
    ++sent;
    return client.Insert(account, std::to_string(1000 + sent), 100 + sent);
  }
  // The answer of the next order: its refusal's error, or 0 when taken.
  bool Answer(Clock::time_point deadline, int* error) {
    ctpwire::Envelope env;
    while (client.Next(env, deadline)) {
      if (env.type() == ctpwire::RSP_ORDER_INSERT) {
        *error = env.error_id();
        if (*error == 1) {
          EXPECT_EQ(env.error_msg(), kNotRecorded);
        }
        return true;
      }
      if (env.type() == ctpwire::RTN_ORDER) {
        *error = 0;
        return true;
      }
    }
    return false;
  }
  // Reads what came, without waiting.
  void Drain() {
    ctpwire::Envelope env;
    while (client.Next(env, Clock::now())) {
    }
  }
  RawTradeClient client;
  std::string account;
  int sent = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// With a subscriber, the walk's quotes wake the saver every tick, so the
// saves fail from the first tick on; a change asked for then is refused (one
// asked for before the exchange knew is taken, and held).
bool ChangesRefused(Trader& trader) {
  std::this_thread::sleep_for(1s);
  for (int i = 0; i < 20; ++i) {
    int error = -1;
    if (!trader.Send()) return false;
    if (trader.Answer(Clock::now() + 2s * kSanitizerSlowdown, &error) && error == 1) return true;
  }
  return false;
}

TEST(SimFullDisk, LoginsQueriesAndQuotesGoOnAndEachChangeIsRefusedAtOnce) {
  simtest::Watchdog watchdog(180s, "the full disk's logins and quotes");
  testtmp::Dir dir("sim-full-disk");
  ASSERT_TRUE(dir.Ready());
  SmallDisk disk(dir.Path(), 2 << 20);
  const std::string state = dir.Path() + "/exchange.txt";
  auto server = StartWithState(state);
  ASSERT_TRUE(server);
  Trader trader(server->TradePort(), "80010001");
  ASSERT_TRUE(trader.Ready());
  simtest::RawMdClient watcher(server->MdPort());
  ASSERT_TRUE(watcher.LoginAndSubscribe({"rb2410"}));
  simtest::DepthReader watching(watcher);
  ASSERT_TRUE(disk.Fill()) << disk.Kind();
  ASSERT_TRUE(ChangesRefused(trader)) << "the saves fail";

  // Another account logs in and asks for its funds.
  const auto limit = 5s * kSanitizerSlowdown;
  Trader other(server->TradePort(), "80010002");
  auto asked = Clock::now();
  EXPECT_TRUE(other.LogIn(asked + limit)) << "a login while the disk is full (" << disk.Kind() << ")";
  ctpwire::Envelope env;
  asked = Clock::now();
  EXPECT_TRUE(other.client.QueryAccount(3) &&
              other.client.NextOf(ctpwire::RSP_QRY_TRADING_ACCOUNT, env, asked + limit) && env.error_id() == 0)
      << "a query while the disk is full";
  // The terminal's market data: its login, and quotes as the walk moves.
  simtest::RawMdClient md(server->MdPort());
  asked = Clock::now();
  ASSERT_TRUE(md.LoginAndSubscribe({"rb2410"}));
  EXPECT_TRUE(md.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + limit) && env.error_id() == 0)
      << "a market-data login while the disk is full";
  int quotes = 0;
  const auto quoting = Clock::now() + 2s;
  while (md.NextOf(ctpwire::RTN_DEPTH_MARKET_DATA, env, std::max(quoting, Clock::now() + 1ms))) {
    ++quotes;
    if (Clock::now() >= quoting) break;
  }
  EXPECT_GE(quotes, 3) << "quotes in 2 s of a 100 ms walk while the disk is full";

  // Each refused change is answered at once.
  std::vector<double> waits;
  for (int i = 0; i < 9; ++i) {
    const auto sent = Clock::now();
    int error = -1;
    ASSERT_TRUE(trader.Send() && trader.Answer(sent + 20s * kSanitizerSlowdown, &error))
        << "order " << i << " unanswered while the disk is full";
    EXPECT_EQ(error, 1) << "order " << i;
    waits.push_back(Seconds(Clock::now() - sent));
    std::this_thread::sleep_for(200ms);
  }
  std::sort(waits.begin(), waits.end());
  EXPECT_LE(waits[waits.size() / 2], 1.0 * kSanitizerSlowdown) << "the median refusal's wait";
}

// The front's own answers (here: a login as another user on a session
// logged in) follow only what their session was sent before them, not an
// unsaved change of another account that waits for space.
TEST(SimFullDisk, TheFrontsOwnRefusalWaitsForNoOtherSessionsUnsavedChange) {
  simtest::Watchdog watchdog(180s, "the front's refusal beside a held change");
  testtmp::Dir dir("sim-full-disk");
  ASSERT_TRUE(dir.Ready());
  SmallDisk disk(dir.Path(), 2 << 20);
  const std::string state = dir.Path() + "/exchange.txt";
  auto server = StartWithState(state);
  ASSERT_TRUE(server);
  Trader changer(server->TradePort(), "80010001");
  ASSERT_TRUE(changer.Ready());
  Trader other(server->TradePort(), "80010002");
  ASSERT_TRUE(other.Ready());
  ASSERT_TRUE(disk.Fill()) << disk.Kind();
  // Changes go on file while the file's last page has room; the first one
  // that does not fit is taken, and its answer waits for the save (no other
  // save fails before it: nothing else wakes the saver).
  bool held = false;
  for (int i = 0; i < 200 && !held; ++i) {
    int error = -1;
    ASSERT_TRUE(changer.Send());
    held = !changer.Answer(Clock::now() + 1s, &error);
    ASSERT_TRUE(held || error != 1) << "a change refused before one was held";
  }
  ASSERT_TRUE(held) << "no change waited for the full disk (" << disk.Kind() << ")";
  ctpwire::Envelope env;

  const auto asked = Clock::now();
  ASSERT_TRUE(other.client.Login("80010003", "123456", 7));
  ASSERT_TRUE(other.client.NextOf(ctpwire::RSP_USER_LOGIN, env, asked + 5s * kSanitizerSlowdown))
      << "the refusal of a login as another user waited for another account's change";
  EXPECT_NE(env.error_id(), 0);
  EXPECT_EQ(env.request_id(), 7);

  // The held change is still owed, and comes once space returns.
  ASSERT_TRUE(disk.Free(256 << 10, state)) << disk.Kind();
  int error = -1;
  EXPECT_TRUE(changer.Answer(Clock::now() + 30s * kSanitizerSlowdown, &error))
      << "the held change after space returned";
  EXPECT_NE(error, 1) << "the held change was taken before the saves failed";
}

// Seventy-two sessions of twelve accounts send orders at the flow limit
// while the disk is full and after: the refusals are not held (the
// exchange's queue stays short), and once space returns an honest order of
// another account is answered within seconds.
TEST(SimFullDisk, AnHonestOrderIsAnsweredSoonAfterSpaceReturnsUnderAFlood) {
  simtest::Watchdog watchdog(240s, "the full disk's flood");
  testtmp::Dir dir("sim-full-disk");
  ASSERT_TRUE(dir.Ready());
  SmallDisk disk(dir.Path(), 2 << 20);
  const std::string state = dir.Path() + "/exchange.txt";
  auto server = StartWithState(state);
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<Trader>> flood;
  for (int i = 0; i < 72; ++i) {
    flood.push_back(std::make_unique<Trader>(server->TradePort(), std::to_string(80010001 + i / 6)));
    ASSERT_TRUE(flood.back()->Ready()) << "session " << i;
  }
  Trader honest(server->TradePort(), "80010020");
  ASSERT_TRUE(honest.Ready());
  simtest::RawMdClient watcher(server->MdPort());
  ASSERT_TRUE(watcher.LoginAndSubscribe({"rb2410"}));
  simtest::DepthReader watching(watcher);
  ASSERT_TRUE(disk.Fill()) << disk.Kind();
  ASSERT_TRUE(ChangesRefused(honest)) << "the saves fail";

  sim::SimExchange& exchange = server->Exchange();
  std::size_t mostQueued = 0;
  const auto sendRound = [&] {
    for (auto& t : flood) {
      t->Send();
      t->Drain();
    }
    mostQueued = std::max(mostQueued, exchange.QueuedEvents());
  };
  const auto fullUntil = Clock::now() + 6s;
  while (Clock::now() < fullUntil) {
    sendRound();
    std::this_thread::sleep_for(200ms);
  }
  // Two answers per refused order, 72 sessions at five a second for 6 s:
  // held, they would be about 4,000.
  EXPECT_LE(mostQueued, 1000u) << "the exchange's queue grew with the refused flood";

  ASSERT_TRUE(disk.Free(256 << 10, state)) << disk.Kind();
  const auto freed = Clock::now();
  std::this_thread::sleep_for(200ms);
  sendRound();
  honest.Drain();
  int error = -1;
  const auto sent = Clock::now();
  ASSERT_TRUE(honest.Send());
  bool answered = false;
  while (!answered && Clock::now() < sent + 5s * kSanitizerSlowdown) {
    answered = honest.Answer(Clock::now() + 200ms, &error);
    sendRound();
  }
  EXPECT_TRUE(answered) << "the honest order unanswered " << Seconds(Clock::now() - freed)
                        << " s after space returned (" << disk.Kind() << ")";
  EXPECT_TRUE(error == 0 || error == 1) << error;
}

}  // namespace
