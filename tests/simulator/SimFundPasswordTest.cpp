// A bank transfer's fund password is checked without the market's lock and
// off the trade front's request thread: while a costly hash of a wrong
// password is checked, the market goes on serving the other clients (a
// subscription over the market-data front, another account's order), and
// wrong fund passwords are slowed down as wrong logins of the account are.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "RawWireClient.h"
#include "SlowPasswordLine.h"
#include "TestTempDir.h"
#include "auth/PasswordHash.h"
#include "front/SimServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The sample market whose account 80010001 has a password line that takes
// about `check` to check.
std::string SlowHashMarket(const std::string& dir, std::chrono::milliseconds check) {
  for (const auto& e : fs::directory_iterator(simtest::ShippedData()))
    fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
  std::ifstream in(dir + "/accounts.txt");
  std::ostringstream out;
  const std::string slow = simtest::SlowPasswordLine("123456", check);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("80010001|", 0) == 0) {
      const std::size_t a = line.find('|'), b = line.find('|', a + 1);
      line = line.substr(0, a + 1) + slow + line.substr(b);
    }
    out << line << '\n';
  }
  in.close();
  std::ofstream(dir + "/accounts.txt", std::ios::trunc) << out.str();
  return dir;
}

std::unique_ptr<sim::SimServer> StartSlowHashMarket(const std::string& dir, std::chrono::milliseconds check) {
  sim::SimServer::Config config;
  config.exchange.dataDir = SlowHashMarket(dir, check);
  config.exchange.runMarket = false;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

CThostFtdcReqTransferField WrongTransfer(const std::string& account) {
  auto transfer = sim::Zeroed<CThostFtdcReqTransferField>();
  sim::Put(transfer.BankID, "1");
  sim::Put(transfer.BankBranchID, "0000");
  sim::Put(transfer.BrokerID, "9999");
  sim::Put(transfer.AccountID, account);
  sim::Put(transfer.Password, "wrong");
  sim::Put(transfer.CurrencyID, "RMB");
  transfer.TradeAmount = 100;
  return transfer;
}

bool LogIn(RawTradeClient& client, const std::string& account) {
  ctpwire::Envelope env;
  return client.Login(account, "123456", 1) && client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 30s) &&
         env.error_id() == 0 && client.Confirm(account, 2) &&
         client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 30s);
}

TEST(SimFundPassword, AWrongFundPasswordDoesNotHoldUpTheMarket) {
  simtest::Watchdog watchdog(110s, "the fund password test");
  testtmp::Dir dir("sim-fund-password");
  ASSERT_TRUE(dir.Ready());
  const auto check = 1500ms;
  auto server = StartSlowHashMarket(dir.Path(), check);
  ASSERT_TRUE(server);

  RawTradeClient trader(server->TradePort());
  ASSERT_TRUE(trader.Connected());
  ASSERT_TRUE(trader.Login("80010001", "123456", 1));
  ctpwire::Envelope env;
  ASSERT_TRUE(trader.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 30s));
  ASSERT_EQ(env.error_id(), 0);
  simtest::RawMdClient md(server->MdPort());
  ASSERT_TRUE(md.Connected() && md.Login());
  ASSERT_TRUE(md.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s));

  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(trader.Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, WrongTransfer("80010001"), 10 + round));
    // Well inside the check, the market-data client subscribes.
    std::this_thread::sleep_for(300ms);
    const Clock::time_point asked = Clock::now();
    ctpwire::Envelope sub;
    sub.set_type(ctpwire::REQ_SUB_MARKET_DATA);
    sub.set_request_id(100 + round);
    sub.add_instrument("rb2410");
    ASSERT_TRUE(md.Send(sub));
    ASSERT_TRUE(md.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, Clock::now() + 30s));
    EXPECT_LT(Clock::now() - asked, check / 3) << "round " << round << ": the subscription waited for the hash";
    ASSERT_TRUE(trader.NextOf(ctpwire::RSP_FROM_BANK_TO_FUTURE, env, Clock::now() + 30s));
    EXPECT_EQ(env.error_id(), 122) << "round " << round << ": the wrong fund password is refused";
  }
}

// The trade front hashed a fund password on its one request thread: sessions
// sending wrong fund passwords held every other account's order up (2.9 s,
// then 9.8 s, then unanswered). The check goes to the password threads, and
// the session's own later requests wait for it.
TEST(SimFundPassword, AWrongFundPasswordDoesNotHoldUpAnotherAccountsOrder) {
  simtest::Watchdog watchdog(110s, "the fund password and the order");
  testtmp::Dir dir("sim-fund-password");
  ASSERT_TRUE(dir.Ready());
  const auto check = 1500ms;
  auto server = StartSlowHashMarket(dir.Path(), check);
  ASSERT_TRUE(server);
  RawTradeClient guesser(server->TradePort()), trader(server->TradePort());
  ASSERT_TRUE(LogIn(guesser, "80010001"));
  ASSERT_TRUE(LogIn(trader, "80010002"));
  ctpwire::Envelope env;
  const struct {
    const char* what;
    ctpwire::MsgType request, answer;
  } kinds[] = {{"bank to futures", ctpwire::REQ_FROM_BANK_TO_FUTURE, ctpwire::RSP_FROM_BANK_TO_FUTURE},
               {"futures to bank", ctpwire::REQ_FROM_FUTURE_TO_BANK, ctpwire::RSP_FROM_FUTURE_TO_BANK}};
  int ref = 0;
  for (const auto& k : kinds) {
    ASSERT_TRUE(guesser.Request(k.request, WrongTransfer("80010001"), 10));
    ASSERT_TRUE(guesser.QueryAccount(11));  // waits behind it
    std::this_thread::sleep_for(300ms);     // well inside the check
    const Clock::time_point asked = Clock::now();
    ++ref;
    ASSERT_TRUE(trader.Insert("80010002", std::to_string(ref), 20 + ref));
    ASSERT_TRUE(trader.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + 30s)) << k.what;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), check.count() / 3)
        << k.what << ": the order waited for the hash";
    ASSERT_TRUE(guesser.Next(env, Clock::now() + 30s)) << k.what;
    EXPECT_EQ(env.type(), static_cast<std::uint32_t>(k.answer)) << k.what << ": answered in order";
    EXPECT_EQ(env.error_id(), 122) << k.what;
    ASSERT_TRUE(guesser.NextOf(ctpwire::RSP_QRY_TRADING_ACCOUNT, env, Clock::now() + 30s)) << k.what;
  }
}

// Wrong fund passwords count against the account as wrong logins do: after
// the first, the next check of the account waits; and a right one goes
// through.
TEST(SimFundPassword, WrongFundPasswordsAreSlowedDownAsLoginsAre) {
  sim::SimServer::Config config;
  config.exchange.dataDir = simtest::ShippedData();
  config.exchange.runMarket = false;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  ASSERT_TRUE(server) << error;
  RawTradeClient trader(server->TradePort(), "127.0.0.61");
  ASSERT_TRUE(LogIn(trader, "80010001"));
  ctpwire::Envelope env;
  for (int i = 0; i <= sim::LoginThrottle::kPerAccount.freeFailures; ++i) {
    EXPECT_EQ(server->Trade().LoginDelay("80010001", "127.0.0.61"), sim::LoginThrottle::Clock::duration::zero()) << i;
    ASSERT_TRUE(trader.Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, WrongTransfer("80010001"), 10 + i));
    ASSERT_TRUE(trader.NextOf(ctpwire::RSP_FROM_BANK_TO_FUTURE, env, Clock::now() + 10s));
    EXPECT_EQ(env.error_id(), 122);
  }
  EXPECT_GT(server->Trade().LoginDelay("80010001", "127.0.0.62"), sim::LoginThrottle::Clock::duration::zero())
      << "wrong fund passwords did not count";
  auto right = WrongTransfer("80010001");
  sim::Put(right.Password, "123456");
  ASSERT_TRUE(trader.Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, right, 20));
  ASSERT_TRUE(trader.NextOf(ctpwire::RSP_FROM_BANK_TO_FUTURE, env, Clock::now() + 10s));
  EXPECT_EQ(env.error_id(), 0) << env.error_msg();
  EXPECT_EQ(server->Trade().LoginDelay("80010001", "127.0.0.62"), sim::LoginThrottle::Clock::duration::zero())
      << "a right one forgets them";
}

}  // namespace
