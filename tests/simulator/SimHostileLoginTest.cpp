// The trade front's logins against clients that guess, leave, or flood, over
// real sockets from several loopback addresses: when the throttle begins to
// wait, logins whose connection left, the session places of an account, and
// one address's held checks beside another's login.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SanitizerBuild.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using ctpwire::Envelope;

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

// The error of the login's answer, -1 when none came.
int LoginAnswer(RawTradeClient& client, Clock::duration wait = 20s) {
  Envelope env;
  if (!client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + wait)) return -1;
  return env.error_id();
}

int LogIn(int port, const std::string& from, const std::string& account, const std::string& password) {
  RawTradeClient client(port, from);
  if (!client.Login(account, password, 1)) return -1;
  return LoginAnswer(client);
}
int LogIn(sim::SimServer& sim, const std::string& from, const std::string& account, const std::string& password) {
  return LogIn(sim.TradePort(), from, account, password);
}

std::string Address(int i) { return "127.0.1." + std::to_string(i); }

// The fronts that check passwords of logins.
struct Front {
  const char* front;
  int port;
};
std::vector<Front> BothFronts(sim::SimServer& sim) {
  return {{"trade front", sim.TradePort()}, {"market-data front", sim.MdPort()}};
}

// The login answers that have come to the clients so far.
int LoginsAnswered(std::vector<std::unique_ptr<RawTradeClient>>& clients) {
  int answered = 0;
  Envelope env;
  for (auto& c : clients) {
    while (c->ReadSome(0)) {
    }
    while (c->Next(env, Clock::now()))
      if (env.type() == ctpwire::RSP_USER_LOGIN) ++answered;
  }
  return answered;
}

}  // namespace

// The README said the 4th try of a name and the 21st of an address wait; the
// front waited from the 5th and the 22nd. And every client of a simulator on
// one machine comes from 127.0.0.1: after 25 wrong logins of made-up names
// from there, every right login waited 5 s. An address's failures hold up
// only the names that have failed before.
TEST(SimHostileLogin, WhenTheTriesOfANameAndOfAnAddressWait) {
  const struct {
    const char* what;
    int tries;
    bool sameName;     // else the same address, a made-up name each try
    const char* last;  // the last try's name ("" as the others), with the right password when an account
    bool lastWaits;
  } cases[] = {
      {"tries of one name from many addresses", sim::LoginThrottle::kPerAccount.freeFailures + 2, true, "", true},
      {"tries of many names from one address, then a name tried before", 21, false, "nobody1", true},
      {"25 made-up names from one address, then an account no one guesses", 26, false, "80010013", false},
  };
  for (const auto& c : cases) {
    auto sim = StartSim();
    ASSERT_TRUE(sim);
    for (int attempt = 1; attempt <= c.tries; ++attempt) {
      const auto delayed = sim->Trade().Flow().loginsDelayed;
      const bool last = attempt == c.tries;
      std::string name = c.sameName ? "80010011" : "nobody" + std::to_string(attempt);
      if (last && *c.last) name = c.last;
      const bool right = name == "80010013";
      const std::string from = c.sameName ? Address(attempt) : "127.0.0.21";
      const auto asked = Clock::now();
      ASSERT_EQ(LogIn(*sim, from, name, right ? "123456" : "guess"), right ? 0 : 3) << c.what << ", try " << attempt;
      EXPECT_EQ(sim->Trade().Flow().loginsDelayed - delayed, last && c.lastWaits ? 1 : 0)
          << c.what << ", try " << attempt;
      if (last && !c.lastWaits) {
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(),
                  1000 * kSanitizerSlowdown)
            << c.what;
      }
    }
  }
}

// A client logged in as its own account sent logins of made-up names on its
// logged-in connection, one every 4 s: each was checked and counted against
// 127.0.0.1, which every local client shares, and no honest login got in. A
// connection logged in tries no other name: such a login is refused at once,
// neither checked nor counted, and the session stays logged in.
TEST(SimHostileLogin, ALoggedInConnectionCannotTryOtherNames) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  const struct {
    const char* front;
    int port;
    std::function<std::uint64_t()> delayed;
  } fronts[] = {
      {"trade front", sim->TradePort(), [&] { return static_cast<std::uint64_t>(sim->Trade().Flow().loginsDelayed); }},
      {"market-data front", sim->MdPort(), [&] { return sim->Md().LoginsDelayed(); }},
  };
  for (const auto& f : fronts) {
    // A name someone has guessed once, from elsewhere.
    RawTradeClient other(f.port, "127.0.0.81");
    ASSERT_TRUE(other.Login("80010007", "guess", 1));
    ASSERT_EQ(LoginAnswer(other), 3) << f.front;

    RawTradeClient attacker(f.port, "127.0.0.82");
    ASSERT_TRUE(attacker.Login("80010006", "123456", 1));
    ASSERT_EQ(LoginAnswer(attacker), 0) << f.front;
    for (int i = 0; i < 25; ++i) {
      ASSERT_TRUE(attacker.Login("made-up" + std::to_string(i), "guess", 2 + i));
      Envelope env;
      ASSERT_TRUE(attacker.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s)) << f.front << ", try " << i;
      EXPECT_EQ(env.error_id(), 3) << f.front;
      EXPECT_EQ(env.request_id(), 2 + i) << f.front;
    }
    // Its own name is checked as any login, and it stays logged in.
    ASSERT_TRUE(attacker.Login("80010006", "123456", 40));
    EXPECT_EQ(LoginAnswer(attacker), 0) << f.front;

    // None of it counted against the address: the name guessed before is
    // not held up from there, once its own wait after its failure is over.
    std::this_thread::sleep_for(sim::LoginThrottle::kPerAccount.most + 100ms);
    const auto before = f.delayed();
    RawTradeClient owner(f.port, "127.0.0.82");
    ASSERT_TRUE(owner.Login("80010007", "123456", 1));
    EXPECT_EQ(LoginAnswer(owner), 0) << f.front;
    EXPECT_EQ(f.delayed(), before) << f.front;
  }
}

// A login held back by the throttle waited among the connections waiting
// for their login, and bare connects pushed it out before its check. The
// cap closes connections without a login in flight first.
TEST(SimHostileLogin, ALoginHeldBackIsNotPushedOutByBareConnects) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  for (const Front& f : BothFronts(*sim)) {
    const std::string from = f.port == sim->TradePort() ? "127.0.0.91" : "127.0.0.92";
    // The address fails 25 times, the account once: its next login from
    // there waits the longest delay.
    for (int i = 0; i < 25; ++i) ASSERT_EQ(LogIn(f.port, from, "made-up" + std::to_string(i), "guess"), 3);
    ASSERT_EQ(LogIn(f.port, from, "80010008", "guess"), 3) << f.front;
    RawTradeClient held(f.port, from);
    ASSERT_TRUE(held.Login("80010008", "123456", 1));
    std::this_thread::sleep_for(200ms);
    std::vector<std::unique_ptr<RawTradeClient>> bare;
    for (int i = 0; i < 400; ++i) bare.push_back(std::make_unique<RawTradeClient>(f.port, "127.0.0.93"));
    EXPECT_EQ(LoginAnswer(held), 0) << f.front << ": the held login was pushed out";
  }
}

// 200 connections, each with one wrong guess of one account in flight: each
// guess was timed when it came, before any of them had failed, and all were
// checked as fast as the threads went (31 a second on the trade front, 36 on
// the market-data front). Guesses in flight count
// against their name: one is checked at a time, each after the wait that
// the failures before it earned (free, free, free, 250 ms, 500 ms, 1 s,
// 2 s, ...).
TEST(SimHostileLogin, GuessesInFlightAgainstOneAccountAreCheckedOneAfterAnother) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  for (const Front& f : BothFronts(*sim)) {
    constexpr int kGuessers = 200;
    const std::string account = f.port == sim->TradePort() ? "80010019" : "80010020";
    std::vector<std::unique_ptr<RawTradeClient>> guessers;
    for (int i = 0; i < kGuessers; ++i) {
      guessers.push_back(std::make_unique<RawTradeClient>(f.port, "127.0.2.1"));
      ASSERT_TRUE(guessers.back()->Login(account, "guess" + std::to_string(i), 1)) << f.front;
    }
    const auto sent = Clock::now();
    std::this_thread::sleep_for(3s);
    const int answered = LoginsAnswered(guessers);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    std::printf("%s: %d of %d guesses checked in %.1f s\n", f.front, answered, kGuessers, seconds);
    EXPECT_LE(answered, 8) << f.front;
    EXPECT_GE(answered, 1) << f.front;
  }
}

// A login whose connection closed was still checked and counted as a
// failure: wrong logins that close at once slowed the honest logins of their
// name and of their address for a minute.
TEST(SimHostileLogin, LoginsWhoseConnectionLeftAreNeitherCheckedNorCounted) {
  const struct {
    const char* what;
    int flood;
    bool throttledFirst;  // the name's failures make the flood wait first, and it closes while it waits
    const char* from;
    const char* name;  // of the flood's logins; empty: a new one each
  } cases[] = {
      {"closing while they wait for their name's delay", 30, true, "127.0.0.32", "80010012"},
      {"each closing right after its login, from the honest user's address", 300, false, "127.0.0.34", ""},
  };
  for (const auto& c : cases) {
    auto sim = StartSim();
    ASSERT_TRUE(sim);
    const std::string owner = "80010012";
    if (c.throttledFirst) {
      for (int i = 0; i < 3; ++i) ASSERT_EQ(LogIn(*sim, "127.0.0.31", owner, "guess"), 3) << c.what;
    }
    // When the owner's login from there may be checked: a wait runs from the
    // name's last failure, so a failure counted meanwhile moves it later.
    const auto dueBefore = Clock::now() + sim->Trade().LoginDelay(owner, c.from);
    {
      std::vector<std::unique_ptr<RawTradeClient>> flood;
      for (int i = 0; i < c.flood; ++i) {
        flood.push_back(std::make_unique<RawTradeClient>(sim->TradePort(), c.from));
        const std::string name = *c.name ? c.name : "made-up" + std::to_string(i);
        ASSERT_TRUE(flood.back()->Login(name, "guess", 1)) << c.what;
        if (!c.throttledFirst) flood.back().reset();
      }
      if (c.throttledFirst) {
        ASSERT_TRUE(Until([&] { return sim->Trade().LoginsWaiting() == std::size_t(c.flood); })) << c.what;
      }
    }  // the rest close at once
    ASSERT_TRUE(Until([&] { return sim->Trade().ConnectionCount() == 0 && sim->Trade().LoginsWaiting() == 0; }))
        << c.what;
    const auto dropped = sim->Trade().Flow().loginsDropped;
    std::printf("%s: %lld of %d logins taken back from the checks' queue\n", c.what, static_cast<long long>(dropped),
                c.flood);
    if (c.throttledFirst) {
      EXPECT_EQ(dropped, c.flood) << c.what;
    }
    const auto now = Clock::now();
    EXPECT_LE(now + sim->Trade().LoginDelay(owner, c.from), std::max(now, dueBefore) + 50ms)
        << c.what << ": the flood counted";
    const auto delayed = sim->Trade().Flow().loginsDelayed;
    EXPECT_EQ(LogIn(*sim, c.from, owner, "123456"), 0) << c.what;
    if (!c.throttledFirst) {
      EXPECT_EQ(sim->Trade().Flow().loginsDelayed, delayed) << c.what << ": the owner waited";
    }
  }
}

// A wrong login took one of its account's session places while it was
// checked and delayed: six of them kept the owner out with 92
// "CTP:用户登录会话数超过上限". Only a right password takes a place.
TEST(SimHostileLogin, OnlyARightPasswordTakesOneOfTheAccountsSessionPlaces) {
  const int places = sim::FrontLimits().sessionsPerAccount;
  const struct {
    const char* what;
    int wrong;  // wrong logins waiting for their check
    int right;  // right logins sent at once, the owner's among them
    int refused;
  } cases[] = {
      {"wrong logins waiting for their check", places + 1, 1, 0},
      {"right logins sent at once", 0, places + 1, 1},
      {"both", places + 1, places + 1, 1},
  };
  for (const auto& c : cases) {
    auto sim = StartSim();
    ASSERT_TRUE(sim);
    const std::string account = "80010014";
    std::vector<std::unique_ptr<RawTradeClient>> guessers;
    if (c.wrong > 0) {
      // The name's failures make the guesses below wait for their check.
      for (int i = 0; i < 3; ++i) ASSERT_EQ(LogIn(*sim, "127.0.0.41", account, "guess"), 3) << c.what;
      for (int i = 0; i < c.wrong; ++i) {
        guessers.push_back(std::make_unique<RawTradeClient>(sim->TradePort(), "127.0.0.42"));
        ASSERT_TRUE(guessers.back()->Login(account, "guess", 1)) << c.what;
      }
      ASSERT_TRUE(Until([&] { return sim->Trade().LoginsWaiting() >= std::size_t(c.wrong); })) << c.what;
    }
    std::vector<std::unique_ptr<RawTradeClient>> owners;
    for (int i = 0; i < c.right; ++i) {
      owners.push_back(std::make_unique<RawTradeClient>(sim->TradePort(), "127.0.0.43"));
      ASSERT_TRUE(owners.back()->Login(account, "123456", 1)) << c.what;
    }
    int ok = 0, refused = 0;
    for (auto& owner : owners) {
      const int error = LoginAnswer(*owner);
      if (error == 0) ++ok;
      if (error == sim::kErrFrontTooManySessions) ++refused;
    }
    EXPECT_EQ(refused, c.refused) << c.what;
    EXPECT_EQ(ok, c.right - c.refused) << c.what;
    // Checked one after another, the later guesses outlast the login
    // deadline, which closes their connections: none gets in.
    for (auto& guesser : guessers) EXPECT_NE(LoginAnswer(*guesser), 0) << c.what;
  }
}

// The checks went in one queue by due time: an address that sent many logins
// at once held every other address's login behind all of them.
TEST(SimHostileLogin, OneAddressesWaitingChecksDoNotHoldUpAnothersLogin) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  constexpr int kFlood = 150;
  std::vector<std::unique_ptr<RawTradeClient>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawTradeClient>(sim->TradePort(), "127.0.0.51"));
    ASSERT_TRUE(flood.back()->Login("made-up" + std::to_string(i), "guess", 1));
  }
  ASSERT_TRUE(Until([&] { return sim->Trade().LoginsWaiting() >= kFlood * 2 / 3; }))
      << sim->Trade().LoginsWaiting() << " waiting";
  RawTradeClient honest(sim->TradePort(), "127.0.0.52");
  ASSERT_TRUE(honest.Login("80010015", "123456", 1));
  ASSERT_EQ(LoginAnswer(honest), 0);
  // Answered after the checks that were running, not after the flood's.
  const std::size_t waiting = sim->Trade().LoginsWaiting();
  std::printf("%zu of the other address's %d logins still waiting\n", waiting, kFlood);
  EXPECT_GE(waiting, std::size_t(kFlood / 3));
}

// Logins that close before, during and after their check, right logins that
// race for an account's places (with a transfer behind, whose fund password
// is checked too), and simulators stopped with checks waiting: nothing
// hangs, and every place is given back.
TEST(SimHostileLogin, RoundsOfLoginsLeavingAndRacingForPlacesNeverHang) {
  constexpr int kRounds = 20;
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(90s, "a round of logins that leave and race");
    auto sim = StartSim();
    ASSERT_TRUE(sim);
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        unsigned seed = 31u + static_cast<unsigned>(round * kThreads + t);
        const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int i = 0; i < 12; ++i) {
          RawTradeClient client(sim->TradePort(), "127.0.0." + std::to_string(60 + t % 2));
          const bool right = next() % 2 == 0;
          client.Login(right ? "80010016" : "8001001" + std::to_string(next() % 3 + 7), right ? "123456" : "guess", 1);
          if (right) {
            auto transfer = sim::Zeroed<CThostFtdcReqTransferField>();
            sim::Put(transfer.BankID, "1");
            sim::Put(transfer.BrokerID, "9999");
            sim::Put(transfer.Password, "123456");
            transfer.TradeAmount = 1;
            client.Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, transfer, 3);
          }
          client.QueryAccount(2);
          switch (next() % 4) {
            case 0:  // leaves at once
              break;
            case 1:  // leaves a moment later, during or after its check
              std::this_thread::sleep_for(std::chrono::microseconds(next() % 5000));
              break;
            default:  // waits for the answer
              if (LoginAnswer(client, 10s) >= 0) ++answered;
          }
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(Until([&] { return sim->Trade().ConnectionCount() == 0 && sim->Trade().AccountsTracked() == 0; }))
        << "round " << round << ": " << sim->Trade().AccountsTracked() << " accounts still hold places";
    // Checks may still wait for their delay: the simulator stops with them.
    RawTradeClient last(sim->TradePort(), "127.0.0.60");
    last.Login("80010017", "guess", 1);
    auto stopped = std::async(std::launch::async, [&] { sim.reset(); });
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "round " << round << ": the simulator did not stop";
    EXPECT_GT(answered, 0) << "round " << round;
  }
}
