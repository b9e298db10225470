// A bank transfer's fund password is checked without the market's lock: while
// a costly hash of a wrong password is checked, the market goes on serving
// the other clients (here a subscription over the market-data front).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "RawWireClient.h"
#include "TestTempDir.h"
#include "exchange/PasswordHash.h"
#include "front/SimServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Iterations of a hash line that takes about `target` to check here.
int IterationsTaking(std::chrono::milliseconds target) {
  const std::string line = sim::MakePasswordLine("123456", "calibration salt", 4096);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 4; ++i) sim::VerifyPassword(line, "123456");
  const double each = std::chrono::duration<double>(Clock::now() - start).count() / 4;
  return static_cast<int>(std::min(4096.0 * std::chrono::duration<double>(target).count() / each, 2e8));
}

// The sample market whose account 80010001 has a password line that takes
// about `check` to check.
std::string SlowHashMarket(const std::string& dir, std::chrono::milliseconds check) {
  for (const auto& e : fs::directory_iterator(simtest::ShippedData()))
    fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
  std::ifstream in(dir + "/accounts.txt");
  std::ostringstream out;
  const std::string slow = sim::MakePasswordLine("123456", "slow salt", IterationsTaking(check));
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

TEST(SimFundPassword, AWrongFundPasswordDoesNotHoldUpTheMarket) {
  simtest::Watchdog watchdog(110s, "the fund password test");
  testtmp::Dir dir("sim-fund-password");
  ASSERT_TRUE(dir.Ready());
  const auto check = 1500ms;
  sim::SimServer::Config config;
  config.exchange.dataDir = SlowHashMarket(dir.Path(), check);
  config.exchange.runMarket = false;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  ASSERT_TRUE(server) << error;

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
    auto transfer = sim::Zeroed<CThostFtdcReqTransferField>();
    sim::Put(transfer.BankID, "1");
    sim::Put(transfer.BankBranchID, "0000");
    sim::Put(transfer.BrokerID, "9999");
    sim::Put(transfer.AccountID, "80010001");
    sim::Put(transfer.Password, "wrong");
    sim::Put(transfer.CurrencyID, "RMB");
    transfer.TradeAmount = 100;
    ASSERT_TRUE(trader.Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, transfer, 10 + round));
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

}  // namespace
