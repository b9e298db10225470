// The simulator's servers on the framed transport (the trade front, the back
// office) against peers that send unfinished, oversized or garbage frames,
// over real sockets: what a connection may hold before a frame is whole, and
// how many log lines a reconnect loop can cause.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "../platform/net/LogCounter.h"
#include "HFT.pb.h"
#include "RawWireClient.h"
#include "SampleUser.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::unique_ptr<sim::SimServer> StartSim() {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  config.limits = sim::FrontLimits();
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

std::string Header(std::size_t length) {
  const char h[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                     static_cast<char>(length)};
  return std::string(h, 4);
}

std::string Unfinished(std::size_t length) { return Header(length) + std::string(length - 1, 'u'); }

std::string BackOfficeLogin() {
  HFT::ReqLoginData req;
  req.set_client_id(kSampleUser);
  req.set_password("123456");
  HFT::MessagePackage pkg;
  pkg.set_identify(zephsvr::kIdReqLogin);
  pkg.set_islast(1);
  pkg.set_private_no(1);
  pkg.set_serialized(req.SerializeAsString());
  return pkg.SerializeAsString();
}

// Counts protobuf's own log lines while it lives.
class ProtobufLines {
 public:
  ProtobufLines() {
    s_count = 0;
    m_old = google::protobuf::SetLogHandler(&Count);
  }
  ~ProtobufLines() { google::protobuf::SetLogHandler(m_old); }
  int Lines() const { return s_count.load(); }

 private:
  static void Count(google::protobuf::LogLevel, const char*, int, const std::string&) { ++s_count; }
  static inline std::atomic<int> s_count{0};
  google::protobuf::LogHandler* m_old;
};

}  // namespace

// Every request of our trader API fits the trade front's largest frame, with
// the largest request id (a negative one costs ten bytes).
TEST(SimHostileFrames, EveryRequestFitsTheTradeFrontsLargestFrame) {
  int requests = 0;
  for (unsigned type = 1; type < 100; ++type) {
    const int size = ctpwire::RecordSize(type);
    if (size <= 0) continue;
    ctpwire::Envelope env;
    env.set_type(type);
    env.set_request_id(INT_MIN);
    env.set_record(std::string(static_cast<std::size_t>(size), 'r'));
    EXPECT_LE(env.ByteSizeLong(), sim::TradeFront::kMaxRequestFrame / 2) << "type " << type;
    ++requests;
  }
  EXPECT_GE(requests, 15);
}

// Every server accepted frames of 1 MiB (the back office of 4 MiB) from any
// connection, so that one that sent all but the last byte of one held that
// much: 256 trade connections pinned about 300 MB, 250 back-office
// connections before their login about 1 GB.
TEST(SimHostileFrames, AConnectionHoldsAtMostTheLargestFrameItsClientSends) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  simbo::BackOfficeServer backOffice;
  backOffice.AddTrader(kSampleUser, "123456");
  ASSERT_TRUE(backOffice.Open(0));
  const std::size_t trade = sim::TradeFront::kMaxRequestFrame;
  const struct {
    const char* what;
    int port;
    bool logIn;  // into the back office first
    std::string bytes;
    bool closed;
  } cases[] = {
      {"trade front: the old largest frame, 1 MiB, less a byte", sim->TradePort(), false, Unfinished(1 << 20), true},
      {"trade front: one byte over its largest frame", sim->TradePort(), false, Header(trade + 1), true},
      {"trade front: all but the last byte of its largest frame", sim->TradePort(), false, Unfinished(trade), false},
      {"back office before a login: one byte over 4 KiB", backOffice.Port(), false, Header(4097), true},
      {"back office before a login: 4 MiB less a byte", backOffice.Port(), false, Unfinished(4 << 20), true},
      {"back office before a login: 4 KiB less a byte", backOffice.Port(), false, Unfinished(4096), false},
      {"back office after a login: 64 KiB less a byte", backOffice.Port(), true, Unfinished(64 << 10), false},
  };
  for (const auto& c : cases) {
    RawWireClient client(c.port);
    ASSERT_TRUE(client.Connected()) << c.what;
    if (c.logIn) {
      ASSERT_TRUE(client.Send(BackOfficeLogin()));
      std::string answer;
      ASSERT_TRUE(client.NextPayload(answer, Clock::now() + 10s)) << c.what;
    }
    client.SendBytes(c.bytes);
    EXPECT_EQ(client.ClosedWithin(c.closed ? 5000 : 300), c.closed) << c.what;
  }

  // Many at once: counted, not timed.
  constexpr int kConnections = 200;
  std::vector<std::unique_ptr<RawWireClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<RawWireClient>(sim->TradePort()));
    ASSERT_TRUE(clients.back()->SendBytes(Unfinished(trade)));
  }
  ASSERT_TRUE(Until([&] { return sim->Trade().UnfinishedFrameBytes() >= kConnections * (trade - 1); }, 10000ms))
      << sim->Trade().UnfinishedFrameBytes() << " bytes held";
  EXPECT_LE(sim->Trade().UnfinishedFrameBytes(), kConnections * trade);
  clients.clear();
  EXPECT_TRUE(Until([&] { return sim->Trade().UnfinishedFrameBytes() == 0; }))
      << sim->Trade().UnfinishedFrameBytes() << " bytes held after they left";
}

// A reconnect loop with one bad frame each wrote one line per connection
// (thousands a second), and an empty frame a line of protobuf's own as well.
TEST(SimHostileFrames, BadFramesInAReconnectLoopAreLoggedOnceForTheRun) {
  constexpr int kConnections = 100;
  const auto frame = [](const std::string& payload) {
    std::string f;
    knet::AppendFrame(f, payload);
    return f;
  };
  const auto request = [&](unsigned type, std::size_t recordSize) {
    ctpwire::Envelope env;
    env.set_type(type);
    env.set_request_id(1);
    env.set_record(std::string(recordSize, '\0'));
    return frame(env.SerializeAsString());
  };
  std::string notLoggedIn;
  for (int i = 0; i <= sim::FrontLimits().refusedBeforeLogin; ++i)
    notLoggedIn += request(ctpwire::REQ_QRY_TRADING_ACCOUNT, sizeof(CThostFtdcQryTradingAccountField));
  const struct {
    const char* what;
    const char* line;
    std::string bytes;  // what each connection sends
  } cases[] = {
      {"bytes that are no envelope", "malformed frame", frame("\xff\xff\xff\xff")},
      {"an empty frame", "malformed frame", frame("")},
      {"a record of the wrong size", "malformed frame", request(ctpwire::REQ_ORDER_INSERT, 3)},
      {"an answer's type", "malformed frame", request(ctpwire::RSP_USER_LOGIN, sizeof(CThostFtdcRspUserLoginField))},
      {"an oversized frame", "oversized frame", Header(1 << 20)},
      {"more requests before a login than allowed", "without logging in", notLoggedIn},
  };
  for (const auto& c : cases) {
    auto sim = StartSim();
    ASSERT_TRUE(sim);
    LogCounter lines(c.line);
    ProtobufLines protobufLines;
    for (int i = 0; i < kConnections; ++i) {
      RawWireClient client(sim->TradePort());
      ASSERT_TRUE(client.SendBytes(c.bytes)) << c.what;
      EXPECT_TRUE(client.ClosedWithin(5000)) << c.what << ", connection " << i;
    }
    ASSERT_TRUE(Until([&] { return sim->Trade().ConnectionCount() == 0; })) << c.what;
    // The first at once; a second only once the run has lasted the period.
    EXPECT_GE(lines.Lines(), 1) << c.what;
    EXPECT_LE(lines.Lines(), 2) << c.what;
    EXPECT_EQ(protobufLines.Lines(), 0) << c.what;
  }
}
