// Tests that drive the library through KestrumApi against a simulated exchange
// embedded in the test process, on short clocks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CstValues.h"
#include "Hooks.h"
#include "KestrumApi.h"
#include "RecordingApi.h"
#include "TestWait.h"
#include "front/SimServer.h"

// Recorder: the KestrumApi subclass that records the callbacks.
// Clocks for a library against the simulator, which answers at once: short
// polls and gaps, so that a start-up takes a fraction of a second.
inline KestrumTimings SimClocks() {
  KestrumTimings t;
  t.poll_ms = 10;
  t.startup_gap_ms = 20;
  t.startup_wait_ms = 3000;
  t.pace_ms = 50;
  return t;
}

template <class Recorder>
class SimExchangeTest : public ::testing::Test {
 protected:
  explicit SimExchangeTest(const KestrumTimings& timings) : m_timings(timings) {}

  void SetUp() override {
    SetKestrumTimings(m_timings);
    sim::SimServer::Config config;
    config.exchange.dataDir = KESTRUM_SIM_DATA;
    config.exchange.runMarket = false;
    Configure(config);
    std::string error;
    server = sim::SimServer::Start(config, &error);
    ASSERT_NE(nullptr, server) << error;
    api.Init(2, "");
  }
  void TearDown() override {
    api.Release();
    server.reset();
  }

  // Changes the market a test starts with.
  virtual void Configure(sim::SimServer::Config&) {}

  // A login of one of the sample market's accounts.
  CST::ReqLogin LoginOf(const std::string& account) const {
    CST::ReqLogin req;
    req.set_account_no(account);
    req.set_password("123456");
    req.set_broker_id(server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server->TradePort());
    return req;
  }

  std::unique_ptr<sim::SimServer> server;
  Recorder api;
  LogCapture log;

 private:
  KestrumTimings m_timings;
};

// Orders of logged-in sample accounts against the embedded exchange, with
// callbacks recorded by private_no.
class SimOrdersTest : public SimExchangeTest<RecordingApi> {
 protected:
  using SimExchangeTest::SimExchangeTest;

  // Logs the account in and waits for its start-up to end.
  void LogIn(const std::string& acct) {
    const int done = StartUps(acct);
    CST::ReqLogin req = LoginOf(acct);
    ASSERT_TRUE(api.LoginToServer(req));
    ASSERT_TRUE(WaitForStartUps(acct, done + 1));
  }
  int StartUps(const std::string& acct) {
    int n = 0;
    for (const std::string& line : log.Lines())
      n += line.find("账户[" + acct + "]登录初始化成功!") != std::string::npos;
    return n;
  }
  bool WaitForStartUps(const std::string& acct, int count) {
    return Until([&] { return StartUps(acct) >= count; });
  }

  // A speculative opening buy.
  static CST::OrderData BuyOrder(const std::string& acct, const std::string& contract, double price, int private_no,
                                 int vol = 1) {
    CST::OrderData order;
    order.set_account_no(acct);
    order.set_contract(contract);
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(price);
    order.set_vol(vol);
    order.set_private_no(private_no);
    return order;
  }

  // Sends a buy; the order as its first answer with an exchange number gave
  // it back.
  CST::OrderData Buy(const std::string& acct, const std::string& contract, double price, int private_no, int vol = 1) {
    EXPECT_TRUE(api.SendOrder(BuyOrder(acct, contract, price, private_no, vol))) << KestrumApi::GetLastRefusal();
    CST::OrderData answered;
    EXPECT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& c : calls) {
        if (c.name != "OnRspOrder" || c.number != private_no || c.order.sys_order().empty()) continue;
        answered = c.order;
        return true;
      }
      return false;
    })) << contract;
    return answered;
  }

  // The cancels answered for the order sent as private_no.
  std::vector<Callback> CancelsOf(int private_no) {
    std::vector<Callback> out;
    for (const Callback& c : api.CallsNamed("OnRspDelOrder"))
      if (c.number == private_no) out.push_back(c);
    return out;
  }
  bool WaitForCancelOf(int private_no) {
    return api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& c : calls)
        if (c.name == "OnRspDelOrder" && c.number == private_no) return true;
      return false;
    });
  }
  // Whether the exchange still works the account's order of that exchange and number.
  bool Working(const CST::OrderData& order) {
    // Every answer of the front before this point has been handed on.
    server->Exchange().Flush();
    CST::OrderData cached;
    return FindKestrumCachedOrder(order.account_no(), order.exch(), order.sys_order(), &cached) &&
           CST::IsWorkingStatus(cached.status()) && CancelsOf(order.private_no()).empty();
  }
};
