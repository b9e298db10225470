// The simulator's fronts close a connection that has not logged in within
// their login deadline (10 s), over real sockets: a successful login of the
// trade front or of the back office keeps the connection past it, a refused
// login or none at all does not.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "CtpWire.h"
#include "Frame.h"
#include "HFT.pb.h"
#include "LoopbackClient.h"
#include "SampleUser.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "exchange/Records.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::Put;

// Builds one trade-front login request for broker 9999 with request id 1 and returns the
// envelope's serialized bytes, which the test hands to the client as one message.
std::string TradeLogin(const char* account, const char* password) {
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  Put(login.BrokerID, "9999");
  Put(login.UserID, account);
  Put(login.Password, password);
  ctpwire::Envelope env;
  env.set_type(ctpwire::REQ_USER_LOGIN);
  env.set_request_id(1);
  ctpwire::SetRecord(env, &login);
  return env.SerializeAsString();
}

// Builds one back-office login: the trader and password go into a ReqLoginData, which travels
// serialized inside a MessagePackage marked as the only part (islast 1) of a login request.
std::string BackOfficeLogin(const char* trader, const char* password) {
  HFT::ReqLoginData req;
  req.set_client_id(trader);
  req.set_password(password);
  HFT::MessagePackage pkg;
  pkg.set_identify(zephsvr::kIdReqLogin);
  pkg.set_islast(1);
  pkg.set_private_no(1);
  pkg.set_serialized(req.SerializeAsString());
  return pkg.SerializeAsString();
}

}  // namespace

TEST(SimLoginDeadline, OnlyConnectionsThatLoggedInOutliveTheDeadline) {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  ASSERT_TRUE(server) << error;
  simbo::BackOfficeServer backoffice;
  ASSERT_TRUE(backoffice.LoadData(std::string(KESTRUM_SIM_DATA) + "/backoffice.txt", &error)) << error;
  ASSERT_TRUE(backoffice.Open(0));

  // An empty login means the connection only connects and never sends anything; closed is whether
  // the front should have dropped it by the end.
  struct Case {
    const char* what;
    int port;
    std::string login;  // empty: sends nothing
    bool closed;
  } cases[] = {
      {"trade front, no login", server->TradePort(), "", true},
      {"trade front, refused login", server->TradePort(), TradeLogin("80010001", "wrong"), true},
      {"trade front, login", server->TradePort(), TradeLogin("80010001", "123456"), false},
      {"back office, no login", backoffice.Port(), "", true},
      {"back office, refused login", backoffice.Port(), BackOfficeLogin(kSampleUser, "wrong"), true},
      {"back office, login", backoffice.Port(), BackOfficeLogin(kSampleUser, "123456"), false},
  };
  // The deadline is measured from here, just before the first connect, so every connection's own
  // deadline falls at or slightly after this point plus 10 s.
  const auto start = Clock::now();
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<LoopbackClient>(c.port));
    ASSERT_TRUE(clients.back()->Connected()) << c.what;
    if (!c.login.empty()) {
      ASSERT_TRUE(clients.back()->Send(c.login)) << c.what;
    }
  }
  // Still open well before the deadline, whatever they sent.
  for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_FALSE(clients[i]->ClosedWithin(500)) << cases[i].what;
  // This wakes 300 ms past the 10 s deadline, so the fronts have had time to act on every
  // connection in the cases.
  std::this_thread::sleep_until(start + std::chrono::milliseconds(10300));
  // A connection that should be closed gets up to 5000 ms more to show it. One that should stay
  // open must remain open through a 500 ms check, so for example a refused login is expected to
  // close, while an accepted one must still be open about 10.8 s after start.
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->ClosedWithin(cases[i].closed ? 5000 : 500), cases[i].closed) << cases[i].what;
  backoffice.Close();
}
