// Tests that drive the library through KestrumApi against a simulated exchange
// embedded in the test process, on short clocks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Hooks.h"
#include "KestrumApi.h"
#include "RecordingApi.h"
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
