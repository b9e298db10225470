// The state files keep their promise under pressure, over real sockets and
// real files: a process out of descriptors still saves, and no answer goes
// out before the state that it tells of is on file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HFT.pb.h"
#include "RawWireClient.h"
#include "TestTempDir.h"
#include "ZephSvrApi.h"
#include "ZephSvrWire.h"
#include "backoffice/BackOfficeServer.h"
#include "front/SimServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Takes every free descriptor of the process while it lives.
class AllDescriptorsTaken {
 public:
  AllDescriptorsTaken() {
    for (int fd; (fd = ::dup(2)) >= 0;) m_taken.push_back(fd);
  }
  ~AllDescriptorsTaken() {
    for (int fd : m_taken) ::close(fd);
  }
  bool Any() const { return !m_taken.empty(); }

 private:
  std::vector<int> m_taken;
};

// No file of the process may grow while it lives (writes fail with EFBIG).
class FilesCannotGrow {
 public:
  FilesCannotGrow() {
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit none = m_old;
    none.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FilesCannotGrow() { Lift(); }
  void Lift() {
    if (m_lifted) return;
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
    m_lifted = true;
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldHandler = SIG_DFL;
  bool m_lifted = false;
};

// The orders of the account that an exchange started from the state file knows.
int OrdersIn(const std::string& stateFile, const std::string& account) {
  struct Sink : sim::TradeSink {
    std::atomic<int> orders{0};
    std::atomic<bool> last{false};
    void OnRspQryOrder(const CThostFtdcOrderField* o, const CThostFtdcRspInfoField*, int, bool isLast) override {
      if (o != nullptr) ++orders;
      if (isLast) last = true;
    }
  } sink;
  sim::Options options;
  options.dataDir = simtest::ShippedData();
  options.runMarket = false;
  options.stateFile = stateFile;
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  EXPECT_TRUE(ex) << error;
  if (!ex) return -1;
  const sim::SessionId sid = ex->OpenTradeSession(&sink);
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  sim::Put(login.BrokerID, "9999");
  sim::Put(login.UserID, account);
  ex->ReqUserLogin(sid, login, 1, true);
  ex->ReqQryOrder(sid, sim::Zeroed<CThostFtdcQryOrderField>(), 2);
  ex->Flush();
  ex->CloseSession(sid);
  return sink.last ? sink.orders.load() : -1;
}

// The orders of the account that an exchange started from a copy of the
// state file knows, as one killed now and started again would.
int OrdersOnFile(const std::string& stateFile, const std::string& account) {
  const std::string copy = stateFile + ".copy";
  std::filesystem::copy_file(stateFile, copy, std::filesystem::copy_options::overwrite_existing);
  const int n = OrdersIn(copy, account);
  std::filesystem::remove(copy);
  return n;
}

struct TradingSession {
  explicit TradingSession(int port) : client(port) {}
  bool Ready(const std::string& account) {
    ctpwire::Envelope env;
    return client.Connected() && client.Login(account, "123456", 1) &&
           client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 20s) && env.error_id() == 0 &&
           client.Confirm(account, 2) && client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, Clock::now() + 20s);
  }
  // The next order return, within the limit.
  bool OrderAnswered(std::chrono::milliseconds limit) {
    ctpwire::Envelope env;
    return client.NextOf(ctpwire::RTN_ORDER, env, Clock::now() + limit);
  }
  RawTradeClient client;
};

std::unique_ptr<sim::SimServer> StartWithState(const std::string& stateFile) {
  sim::SimServer::Config config;
  config.exchange.dataDir = simtest::ShippedData();
  config.exchange.runMarket = false;
  config.exchange.stateFile = stateFile;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

TEST(SimStateSave, TheExchangeSavesWithEveryDescriptorTaken) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  {
    auto server = StartWithState(state);
    ASSERT_TRUE(server);
    TradingSession trader(server->TradePort());
    ASSERT_TRUE(trader.Ready("80010001"));
    for (int i = 0; i < 3; ++i) {
      {
        AllDescriptorsTaken taken;
        ASSERT_TRUE(taken.Any());
        ASSERT_TRUE(trader.client.Insert("80010001", std::to_string(100 + i), 10 + i));
        // Its two returns: submitted, then accepted.
        EXPECT_TRUE(trader.OrderAnswered(10s) && trader.OrderAnswered(10s)) << "order " << i;
      }
      // Nothing has happened since, so nothing was saved since.
      EXPECT_EQ(OrdersOnFile(state, "80010001"), i + 1) << "every order a client was told of is on file";
    }
  }
}

TEST(SimStateSave, NoAnswerGoesOutBeforeTheExchangeStateIsOnFile) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange.txt";
  {
    auto server = StartWithState(state);
    ASSERT_TRUE(server);
    TradingSession trader(server->TradePort());
    ASSERT_TRUE(trader.Ready("80010001"));
    FilesCannotGrow full;
    ASSERT_TRUE(trader.client.Insert("80010001", "200", 20));
    EXPECT_FALSE(trader.OrderAnswered(1500ms)) << "answered while its state could not be saved";
    full.Lift();
    EXPECT_TRUE(trader.OrderAnswered(10s)) << "answered once the state is saved";
    EXPECT_EQ(OrdersOnFile(state, "80010001"), 1);
  }
}

// The back office's password change: answered as done only when on file,
// also with every descriptor taken and with a file rewritten at every change.
TEST(SimStateSave, TheBackOfficeSavesWithEveryDescriptorTakenOrRefuses) {
  testtmp::Dir dir("sim-state-save");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/backoffice.txt";
  simbo::BackOfficeLimits limits;
  limits.appendsBeforeRewrite = 0;
  auto change = [&](simbo::BackOfficeServer& server, const std::string& from, const std::string& to, bool fullDisk) {
    LoopbackClient c(server.Port());
    auto send = [&](int identify, const std::string& body) {
      HFT::MessagePackage pkg;
      pkg.set_identify(static_cast<uint32_t>(identify));
      pkg.set_islast(1);
      pkg.set_private_no(1);
      pkg.set_serialized(body);
      return c.Send(pkg.SerializeAsString());
    };
    auto answer = [&] {
      std::string payload;
      HFT::MessagePackage pkg;
      if (!c.NextPayload(payload, Clock::now() + 20s) || !pkg.ParseFromString(payload)) return -1;
      return static_cast<int>(pkg.retcode());
    };
    HFT::ReqLoginData login;
    login.set_client_id("zephtrader");
    login.set_password(from);
    if (!send(zephsvr::kIdReqLogin, login.SerializeAsString()) || answer() != zephsvr::kResultOk) return -2;
    HFT::ModifyCustPassword m;
    m.set_client_id("zephtrader");
    m.set_old_password(from);
    m.set_new_password(to);
    std::unique_ptr<AllDescriptorsTaken> taken;
    std::unique_ptr<FilesCannotGrow> full;
    if (fullDisk)
      full = std::make_unique<FilesCannotGrow>();
    else
      taken = std::make_unique<AllDescriptorsTaken>();
    if (!send(HFT_ID_MODIFY_CUST_PASSWORD, m.SerializeAsString())) return -3;
    return answer();
  };
  auto restarted = [&](const std::string& password) {
    simbo::BackOfficeServer server;
    server.AddTrader("zephtrader", "123456");
    std::string reason;
    EXPECT_TRUE(server.UseStateFile(state, &reason)) << reason;
    return server.CheckPassword("zephtrader", password);
  };
  {
    simbo::BackOfficeServer server;
    server.SetLimits(limits);
    server.AddTrader("zephtrader", "123456");
    std::string reason;
    ASSERT_TRUE(server.UseStateFile(state, &reason)) << reason;
    ASSERT_TRUE(server.Open(0));
    EXPECT_EQ(change(server, "123456", "second", false), zephsvr::kResultOk);
  }
  EXPECT_TRUE(restarted("second")) << "the change told is on file";
  {
    simbo::BackOfficeServer server;
    server.SetLimits(limits);
    server.AddTrader("zephtrader", "123456");
    std::string reason;
    ASSERT_TRUE(server.UseStateFile(state, &reason)) << reason;
    ASSERT_TRUE(server.Open(0));
    EXPECT_NE(change(server, "second", "third", true), zephsvr::kResultOk) << "refused when it cannot be saved";
    EXPECT_TRUE(server.CheckPassword("zephtrader", "second")) << "the old password stays";
  }
  EXPECT_TRUE(restarted("second"));
}

}  // namespace
