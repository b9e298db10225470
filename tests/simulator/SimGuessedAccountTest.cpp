// An account whose name others guess, over real sockets, on the trade
// front, the market-data front's account login and the back office: every
// local client comes from 127.0.0.1, so guesses of a name are counted per
// name. The owner's right login takes its turn among the guessing
// connections and gets in, and a name is guessed at most once a second. And
// the back office checks every password against the one stored when the
// check runs, and a made-up name's failures cost what a trader's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HFT.pb.h"
#include "RawWireClient.h"
#include "SanitizerBuild.h"
#include "Watchdog.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "exchange/Records.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char kAccount[] = "80010011";
const char kPassword[] = "123456";

enum class Server { Trade, Md, BackOffice };

const char* NameOf(Server s) {
  return s == Server::Trade ? "trade front" : s == Server::Md ? "market-data front" : "back office";
}

// One connection that logs in. Answer: 0 logged in, another number for a
// refusal, -1 when the connection closed or nothing came in time.
class LoginLink {
 public:
  virtual ~LoginLink() = default;
  virtual bool Send(const std::string& name, const std::string& password) = 0;
  virtual int Answer(Clock::time_point deadline) = 0;
  virtual bool Closed() const = 0;
};

class FrontLink : public LoginLink {
 public:
  explicit FrontLink(int port) : m_client(port) {}
  bool Send(const std::string& name, const std::string& password) override {
    return m_client.Login(name, password, ++m_request);
  }
  int Answer(Clock::time_point deadline) override {
    ctpwire::Envelope env;
    if (!m_client.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline)) return -1;
    return env.error_id();
  }
  bool Closed() const override { return m_client.Closed(); }
  RawTradeClient& Client() { return m_client; }

 private:
  RawTradeClient m_client;
  int m_request = 0;
};

class BackOfficeLink : public LoginLink {
 public:
  explicit BackOfficeLink(int port) : m_client(port) {}
  bool Send(const std::string& name, const std::string& password) override {
    HFT::ReqLoginData req;
    req.set_client_id(name);
    req.set_password(password);
    return SendMessage(zephsvr::kIdReqLogin, req.SerializeAsString());
  }
  bool SendMessage(int identify, const std::string& body) {
    HFT::MessagePackage pkg;
    pkg.set_identify(static_cast<std::uint32_t>(identify));
    pkg.set_islast(1);
    pkg.set_private_no(++m_request);
    pkg.set_serialized(body);
    return m_client.Send(pkg.SerializeAsString());
  }
  // The retcode of the next answer of that kind, -1 for none.
  int AnswerOf(int identify, Clock::time_point deadline) {
    std::string payload;
    while (m_client.NextPayload(payload, deadline)) {
      HFT::MessagePackage pkg;
      if (pkg.ParseFromString(payload) && static_cast<int>(pkg.identify()) == identify)
        return static_cast<int>(pkg.retcode());
    }
    return -1;
  }
  int Answer(Clock::time_point deadline) override {
    const int retcode = AnswerOf(zephsvr::kIdRspLogin, deadline);
    return retcode == zephsvr::kResultOk ? 0 : retcode;
  }
  bool Closed() const override { return m_client.Closed(); }

 private:
  LoopbackClient m_client;
  int m_request = 0;
};

// The servers of one case: the exchange's fronts, or the back office with
// the trader kAccount.
class Servers {
 public:
  explicit Servers(Server kind) : m_kind(kind) {
    if (kind == Server::BackOffice) {
      m_backOffice = std::make_unique<simbo::BackOfficeServer>();
      m_backOffice->AddTrader(kAccount, kPassword);
      m_ok = m_backOffice->Open(0);
      return;
    }
    sim::SimServer::Config config;
    config.exchange.dataDir = KESTRUM_SIM_DATA;
    config.exchange.runMarket = false;
    std::string error;
    m_sim = sim::SimServer::Start(config, &error);
    m_ok = m_sim != nullptr;
  }
  bool Ok() const { return m_ok; }
  std::unique_ptr<LoginLink> Connect() const {
    switch (m_kind) {
      case Server::Trade:
        return std::make_unique<FrontLink>(m_sim->TradePort());
      case Server::Md:
        return std::make_unique<FrontLink>(m_sim->MdPort());
      case Server::BackOffice:
        break;
    }
    return std::make_unique<BackOfficeLink>(m_backOffice->Port());
  }

 private:
  Server m_kind;
  bool m_ok = false;
  std::unique_ptr<sim::SimServer> m_sim;
  std::unique_ptr<simbo::BackOfficeServer> m_backOffice;
};

// Connections that each keep one wrong login of kAccount in flight, without
// pause, reconnecting when closed; they count the refusals.
class Guessers {
 public:
  Guessers(const Servers& servers, int count) {
    for (int i = 0; i < count; ++i)
      m_threads.emplace_back([this, &servers, i] {
        int guess = 0;
        while (!m_stop) {
          auto link = servers.Connect();
          while (!m_stop && link->Send(kAccount, "guess" + std::to_string(i) + "-" + std::to_string(guess++))) {
            int answer = -1;
            while (!m_stop && !link->Closed() && (answer = link->Answer(Clock::now() + 200ms)) < 0) {
            }
            if (answer > 0) ++m_refused;
            if (answer <= 0) break;  // closed (or, never, logged in): anew
          }
        }
      });
  }
  ~Guessers() { Stop(); }
  void Stop() {
    m_stop = true;
    for (auto& t : m_threads) t.join();
    m_threads.clear();
  }
  long Refused() const { return m_refused.load(); }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_refused{0};
  std::vector<std::thread> m_threads;
};

struct GuessCase {
  Server server;
  int guessers;
};

std::string CaseName(const testing::TestParamInfo<GuessCase>& info) {
  const char* server = info.param.server == Server::Trade ? "Trade"
                       : info.param.server == Server::Md  ? "Md"
                                                          : "BackOffice";
  return std::string(server) + std::to_string(info.param.guessers) + "Guessers";
}

class SimGuessedAccount : public testing::TestWithParam<GuessCase> {};

}  // namespace

// Four connections that each kept one wrong login of 80010011 in flight kept
// its owner out: the name's checks went one behind the other in the order
// asked, each waiting up to 5 s, and his right login waited behind all the
// guesses queued before it until the 10 s login deadline closed it. Now the
// connections take turns in the name and each check waits at most 1 s: the
// owner waits one turn for each guessing connection, a turn being the 1 s
// wait plus a check (longer on a loaded machine: measured from the guesses
// checked), and 2 s more at most; and the name is guessed at most once a
// second. A login counts against its connection's 10 s login deadline
// whatever its turn: with about nine or more connections guessing before
// him, the owner's login is closed at it, so the table stays at six, a few
// turns short of it however slow the checks.
TEST_P(SimGuessedAccount, TheOwnerGetsInWhileHisNameIsGuessed) {
  const GuessCase c = GetParam();
  simtest::Watchdog watchdog(120s, "the guessed account");
  Servers servers(c.server);
  ASSERT_TRUE(servers.Ok());
  const Clock::time_point start = Clock::now();
  Guessers guessers(servers, c.guessers);
  std::this_thread::sleep_for(2s);  // the name has failed; the guesses wait in turn
  Clock::duration worst{};
  for (int login = 0; login < 2; ++login) {
    auto owner = servers.Connect();
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(owner->Send(kAccount, kPassword));
    const int answer = owner->Answer(asked + 40s);
    const Clock::duration took = Clock::now() - asked;
    worst = std::max(worst, took);
    EXPECT_EQ(answer, 0) << NameOf(c.server) << ", owner's login " << login << " after "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  const long refusedBeforeStop = guessers.Refused();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  guessers.Stop();
  std::printf("%s, %d guessing: owner's worst login %lld ms; %ld guesses checked in %.1f s\n", NameOf(c.server),
              c.guessers, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(worst).count()),
              refusedBeforeStop, seconds);
  // The guessers' turns, each at least a second, as long as the checked
  // guesses and the owner's logins took apiece; slower checks under a
  // sanitizer.
  const double turn = std::max(1.0, seconds / static_cast<double>(refusedBeforeStop + 2));
  const auto bound =
      std::chrono::duration<double>(std::max(6.0, c.guessers * turn + 2)) + (kSanitizerSlowdown > 1 ? 3s : 0s);
  EXPECT_LE(worst, bound) << NameOf(c.server) << ", a turn of " << turn << " s";
  // One a second at most, the first included (the owner's logins took
  // turns too); the back office keeps its own rule (first waits of 200 ms).
  EXPECT_LE(static_cast<double>(refusedBeforeStop), seconds + (c.server == Server::BackOffice ? 5 : 1))
      << NameOf(c.server);
  EXPECT_GE(refusedBeforeStop, 1) << NameOf(c.server);
}

INSTANTIATE_TEST_SUITE_P(Table, SimGuessedAccount,
                         testing::Values(GuessCase{Server::Trade, 1}, GuessCase{Server::Trade, 4},
                                         GuessCase{Server::Trade, 6}, GuessCase{Server::Md, 1},
                                         GuessCase{Server::Md, 4}, GuessCase{Server::Md, 6},
                                         GuessCase{Server::BackOffice, 1}, GuessCase{Server::BackOffice, 4},
                                         GuessCase{Server::BackOffice, 6}),
                         CaseName);

namespace {

void ChangePassword(BackOfficeLink& link, const std::string& old, const std::string& fresh) {
  HFT::ModifyCustPassword req;
  req.set_client_id(kAccount);
  req.set_old_password(old);
  req.set_new_password(fresh);
  link.SendMessage(HFT_ID_MODIFY_CUST_PASSWORD, req.SerializeAsString());
}

}  // namespace

// The back office copied the stored password when a check was queued: while
// the owner's change "secret" -> new waited for its check, a second change
// with the old password and a login with it both passed, and the owner's new
// password was overwritten. Each check reads the password when it runs.
TEST(SimGuessedAccountPassword, ChecksWaitingBehindAChangeMeetTheNewPassword) {
  simtest::Watchdog watchdog(60s, "the password changes");
  simbo::BackOfficeServer server;
  server.AddTrader(kAccount, "secret");
  simbo::BackOfficeLimits limits;
  limits.firstDelay = 1000ms;  // the checks after a failure wait this long
  server.SetLimits(limits);
  ASSERT_TRUE(server.Open(0));
  const auto answer = [] { return Clock::now() + 20s; };
  BackOfficeLink owner(server.Port()), other(server.Port());
  ASSERT_TRUE(owner.Send(kAccount, "secret"));
  ASSERT_EQ(owner.Answer(answer()), 0);
  ASSERT_TRUE(other.Send(kAccount, "secret"));
  ASSERT_EQ(other.Answer(answer()), 0);
  {
    BackOfficeLink wrong(server.Port());
    ASSERT_TRUE(wrong.Send(kAccount, "wrong"));
    ASSERT_GT(wrong.Answer(answer()), 0);
  }
  // The owner's change waits a second for its check; the others queue behind it.
  ChangePassword(owner, "secret", "owner's new");
  std::this_thread::sleep_for(100ms);
  ChangePassword(other, "secret", "someone else's");
  BackOfficeLink late(server.Port());
  ASSERT_TRUE(late.Send(kAccount, "secret"));

  EXPECT_EQ(owner.AnswerOf(HFT_ID_RSP_MODIFY_CUST_PASSWORD, answer()), zephsvr::kResultOk);
  EXPECT_EQ(other.AnswerOf(HFT_ID_RSP_MODIFY_CUST_PASSWORD, answer()), zephsvr::kResultBadPassword)
      << "a second change with the replaced password";
  EXPECT_EQ(late.Answer(answer()), zephsvr::kResultBadLogin) << "a login with the replaced password";
  EXPECT_TRUE(server.CheckPassword(kAccount, "owner's new"));
  EXPECT_FALSE(server.CheckPassword(kAccount, "someone else's"));
}

// A trader's second wrong login waited (102 ms, then 1.3 s), a made-up
// name's never (3.5 ms each): the delays told which names exist. A made-up
// name's failures now count as a trader's do.
TEST(SimGuessedAccountPassword, AMadeUpNamesWrongLoginsWaitAsATradersDo) {
  simtest::Watchdog watchdog(60s, "the wrong logins");
  simbo::BackOfficeServer server;
  server.AddTrader(kAccount, "secret");
  simbo::BackOfficeLimits limits;
  limits.firstDelay = 400ms;
  server.SetLimits(limits);
  ASSERT_TRUE(server.Open(0));
  for (const char* name : {kAccount, "nobody-here"}) {
    BackOfficeLink link(server.Port());
    std::vector<long long> tookMs;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const Clock::time_point asked = Clock::now();
      ASSERT_TRUE(link.Send(name, "wrong"));
      ASSERT_EQ(link.Answer(asked + 20s), zephsvr::kResultBadLogin) << name;
      tookMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
    }
    // The first is free; each after waits from the failure before it (400,
    // then 800 ms, less the time its answer took to come).
    EXPECT_GE(tookMs[1], 200) << name;
    EXPECT_GE(tookMs[2], 500) << name;
  }
}

namespace {

// Connections that each send one wrong login of kAccount on a connection of
// its own, the next as soon as the answer (or the close) came: every guess
// comes from a connection numbered above every one before it.
class FreshConnectionGuessers {
 public:
  FreshConnectionGuessers(const Servers& servers, int count) {
    for (int i = 0; i < count; ++i)
      m_threads.emplace_back([this, &servers, i] {
        for (int guess = 0; !m_stop; ++guess) {
          auto link = servers.Connect();
          if (!link->Send(kAccount, "fresh" + std::to_string(i) + "-" + std::to_string(guess))) continue;
          while (!m_stop && !link->Closed() && link->Answer(Clock::now() + 100ms) < 0) {
          }
        }
      });
  }
  ~FreshConnectionGuessers() {
    m_stop = true;
    for (auto& t : m_threads) t.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

CThostFtdcReqTransferField Transfer(const std::string& password) {
  auto transfer = sim::Zeroed<CThostFtdcReqTransferField>();
  sim::Put(transfer.BankID, "1");
  sim::Put(transfer.BankBranchID, "0000");
  sim::Put(transfer.BrokerID, "9999");
  sim::Put(transfer.AccountID, kAccount);
  sim::Put(transfer.Password, password);
  sim::Put(transfer.CurrencyID, "RMB");
  transfer.TradeAmount = 100;
  return transfer;
}

}  // namespace

// Within an address the next turn went to the next-higher connection number:
// guessers that open a new connection for each guess always had higher ones,
// and the owner's transfer (fund password) on his open session, and the
// order behind it, were answered only once the guessing stopped; so was a
// back-office password change and the query behind it. The oldest waiting
// check goes first: the owner waits about a second per guessing connection.
TEST(SimGuessedAccountOwner, AnOwnersCheckOnHisOpenSessionWaitsOnlyForTheGuessersBeforeIt) {
  simtest::Watchdog watchdog(120s, "the owner's check among fresh guessers");
  const int kGuessers = 2;
  const auto bound = std::chrono::seconds(kGuessers + 3) + (kSanitizerSlowdown > 1 ? 3s : 0s);
  for (Server kind : {Server::Trade, Server::BackOffice}) {
    SCOPED_TRACE(NameOf(kind));
    Servers servers(kind);
    ASSERT_TRUE(servers.Ok());
    auto owner = servers.Connect();
    ASSERT_TRUE(owner->Send(kAccount, kPassword));
    ASSERT_EQ(owner->Answer(Clock::now() + 20s), 0);
    auto* trade = dynamic_cast<FrontLink*>(owner.get());
    auto* backOffice = dynamic_cast<BackOfficeLink*>(owner.get());
    FreshConnectionGuessers guessers(servers, kGuessers);
    std::this_thread::sleep_for(2s);  // the name has failed; the guesses wait in turn
    const Clock::time_point asked = Clock::now();
    // The check, then a request behind it; both answered within the bound.
    if (trade != nullptr) {
      RawTradeClient& c = trade->Client();
      ASSERT_TRUE(c.Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, Transfer(kPassword), 50));
      ASSERT_TRUE(c.QueryAccount(51));
      ctpwire::Envelope env;
      ASSERT_TRUE(c.NextOf(ctpwire::RSP_FROM_BANK_TO_FUTURE, env, asked + 30s));
      EXPECT_EQ(env.error_id(), 0) << env.error_msg();
      ASSERT_TRUE(c.NextOf(ctpwire::RSP_QRY_TRADING_ACCOUNT, env, asked + 30s));
    } else {
      HFT::ModifyCustPassword change;
      change.set_client_id(kAccount);
      change.set_old_password(kPassword);
      change.set_new_password("changed");
      ASSERT_TRUE(backOffice->SendMessage(HFT_ID_MODIFY_CUST_PASSWORD, change.SerializeAsString()));
      HFT::QryMaxBatchNo query;
      query.set_client_id(kAccount);
      ASSERT_TRUE(backOffice->SendMessage(HFT_ID_QRY_MAX_BATCH_NO, query.SerializeAsString()));
      EXPECT_EQ(backOffice->AnswerOf(HFT_ID_RSP_MODIFY_CUST_PASSWORD, asked + 30s), zephsvr::kResultOk);
      EXPECT_EQ(backOffice->AnswerOf(HFT_ID_QRY_MAX_BATCH_NO, asked + 30s), zephsvr::kResultOk);
    }
    const auto took = Clock::now() - asked;
    EXPECT_LE(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

// Logins that waited their turn left the cap of waiting logins and their
// login deadline 2 s before it: a program sending wrong logins of one name
// kept as many connections open as it liked, each with what it had sent.
// A connection counts against its deadline until its login is answered.
TEST(SimGuessedAccountOwner, ALoginWaitingItsTurnIsClosedAtItsDeadline) {
  simtest::Watchdog watchdog(60s, "logins waiting past their deadline");
  const int kConnections = 20;  // more than the name's checks within a deadline, at one a second
  std::vector<std::thread> fronts;
  std::atomic<int> failures{0};
  for (Server kind : {Server::Trade, Server::Md, Server::BackOffice}) {
    fronts.emplace_back([&, kind] {
      Servers servers(kind);
      if (!servers.Ok()) return void(++failures);
      auto first = servers.Connect();
      if (!first->Send(kAccount, "first guess") || first->Answer(Clock::now() + 20s) <= 0) return void(++failures);
      std::vector<std::unique_ptr<LoginLink>> links;
      const Clock::time_point opened = Clock::now();
      for (int i = 0; i < kConnections; ++i) {
        links.push_back(servers.Connect());
        if (!links.back()->Send(kAccount, "guess " + std::to_string(i))) ++failures;
      }
      // A second past every deadline (10 s), every connection is closed:
      // refused ones never logged in, and the others waited too long.
      int open = 0;
      for (auto& link : links) {
        while (!link->Closed() && Clock::now() < opened + 11s) link->Answer(Clock::now() + 100ms);
        if (!link->Closed()) ++open;
      }
      std::printf("%s: %d of %d connections open past their login deadline\n", NameOf(kind), open, kConnections);
      if (open != 0) ++failures;
    });
  }
  for (auto& t : fronts) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// What a login waiting its turn may hold behind it is bounded in bytes (so,
// with the cap of 256 waiting logins, in all): a client that sends more is
// closed before its login is answered. Each connection held up to 1,024
// requests on the trade front, and 64 frames on the back office.
TEST(SimGuessedAccountOwner, WhatALoginWaitingItsTurnHoldsIsBounded) {
  simtest::Watchdog watchdog(60s, "what a waiting login holds");
  for (Server kind : {Server::Trade, Server::BackOffice}) {
    SCOPED_TRACE(NameOf(kind));
    Servers servers(kind);
    ASSERT_TRUE(servers.Ok());
    auto first = servers.Connect();
    ASSERT_TRUE(first->Send(kAccount, "first guess"));
    ASSERT_GT(first->Answer(Clock::now() + 20s), 0);
    auto link = servers.Connect();
    ASSERT_TRUE(link->Send(kAccount, "a guess that waits"));  // about a second
    if (auto* trade = dynamic_cast<FrontLink*>(link.get())) {
      // 200 transfers of about 1 KB each: 200 KB.
      for (int i = 0; i < 200 && !trade->Closed(); ++i)
        trade->Client().Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, Transfer("x"), 2 + i);
    } else {
      auto* backOffice = dynamic_cast<BackOfficeLink*>(link.get());
      HFT::QryMaxBatchNo query;
      query.set_client_id(std::string(3900, 'q'));  // within a frame before the login
      for (int i = 0; i < 40 && !backOffice->Closed(); ++i)
        backOffice->SendMessage(HFT_ID_QRY_MAX_BATCH_NO, query.SerializeAsString());
    }
    EXPECT_EQ(link->Answer(Clock::now() + 5s), -1) << "the login was answered: what it sent was held";
    EXPECT_TRUE(link->Closed());
  }
}

// A query of the back office names an account and a date longer than any
// record's: refused, where each such distinct key was kept in the answers'
// cache (100 of 4 MB took 400 MB, never given back).
TEST(SimGuessedAccountOwner, TheBackOfficeRefusesAQueryOfAnAccountLongerThanAnyRecords) {
  Servers servers(Server::BackOffice);
  ASSERT_TRUE(servers.Ok());
  auto link = servers.Connect();
  ASSERT_TRUE(link->Send(kAccount, kPassword));
  ASSERT_EQ(link->Answer(Clock::now() + 20s), 0);
  auto& c = dynamic_cast<BackOfficeLink&>(*link);
  const struct {
    const char* what;
    std::string account, date;
    int retcode;
  } cases[] = {
      {"an account of 32 bytes", std::string(32, '8'), "20261211", zephsvr::kResultOk},
      {"an account of 33 bytes", std::string(33, '8'), "20261211", zephsvr::kResultBadRequest},
      {"an account of 1 MB", std::string(1 << 20, '8'), "20261211", zephsvr::kResultBadRequest},
      {"a date of 17 bytes", "80010001", std::string(17, '2'), zephsvr::kResultBadRequest},
  };
  for (const auto& k : cases) {
    HFT::QryOrderBatchInfo query;
    query.set_account_no(k.account);
    query.set_trade_date(k.date);
    ASSERT_TRUE(c.SendMessage(HFT_ID_QRY_ORDER_BATCH_INFO, query.SerializeAsString())) << k.what;
    EXPECT_EQ(c.AnswerOf(HFT_ID_RSP_ORDER_BATCH_INFO, Clock::now() + 20s), k.retcode) << k.what;
  }
}
