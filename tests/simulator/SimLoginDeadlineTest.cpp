// The simulator's fronts close a connection that has not logged in within
// their login deadline (10 s), over real sockets: a successful login of the
// trade front or of the back office keeps the connection past it, a refused
// login or none at all does not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "CtpWire.h"
#include "Frame.h"
#include "HFT.pb.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "exchange/Records.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::Put;

// A client on a plain socket that sends one frame and then only listens.
class RawClient {
 public:
  explicit RawClient(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(m_fd); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return m_connected; }
  bool Send(const std::string& payload) {
    std::string frame;
    knet::AppendFrame(frame, payload);
    return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
  }
  // Reads until the server closes the connection or nothing comes for ms;
  // true when it closed.
  bool ClosedWithin(int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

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
      {"back office, refused login", backoffice.Port(), BackOfficeLogin("zephtrader", "wrong"), true},
      {"back office, login", backoffice.Port(), BackOfficeLogin("zephtrader", "123456"), false},
  };
  const auto start = Clock::now();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<RawClient>(c.port));
    ASSERT_TRUE(clients.back()->Connected()) << c.what;
    if (!c.login.empty()) {
      ASSERT_TRUE(clients.back()->Send(c.login)) << c.what;
    }
  }
  // Still open well before the deadline, whatever they sent.
  for (std::size_t i = 0; i < clients.size(); ++i) EXPECT_FALSE(clients[i]->ClosedWithin(500)) << cases[i].what;
  std::this_thread::sleep_until(start + std::chrono::milliseconds(10300));
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->ClosedWithin(cases[i].closed ? 5000 : 500), cases[i].closed) << cases[i].what;
  backoffice.Close();
}
