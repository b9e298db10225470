// The library's answers for accounts without a session, refused requests and
// fronts that never answer. No exchange is needed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Hooks.h"
#include "KestrumApi.h"
#include "RecordingApi.h"
#include "Watchdog.h"

namespace {

// A loopback port on which nothing listens.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

CST::ReqLogin Login(const std::string& account, int port) {
  CST::ReqLogin req;
  req.set_account_no(account);
  req.set_password("secret");
  req.set_broker_id("9999");
  req.set_svr_ip("127.0.0.1");
  req.set_svr_port(port);
  return req;
}

// A buy of one lot that the library could send for a logged-in account.
CST::OrderData OrderOf(const std::string& account) {
  CST::OrderData order;
  order.set_account_no(account);
  order.set_contract("cu2501");
  order.set_bs_flag("0");
  order.set_eo_flag("0");
  order.set_sh_flag("0");
  order.set_price(100);
  order.set_vol(1);
  return order;
}

class KestrumApiNoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    KestrumTimings t;
    t.poll_ms = 10;
    t.ping_wait_ms = 300;
    SetKestrumTimings(t);
    api.Init(2, "");
  }
  void TearDown() override { api.Release(); }

  RecordingApi api;
};

struct NoSessionCase {
  const char* member;
  std::function<bool(KestrumApi&)> call;
  bool expected;
};

}  // namespace

TEST(KestrumApiVersion, IsKnownWithoutInit) { EXPECT_STREQ("1.2.623.1", KestrumApi::GetVersion()); }

TEST_F(KestrumApiNoSession, MembersAnswerWithoutSendingOrRaising) {
  const std::string acct = "nosession1";
  CST::OrderData order = OrderOf(acct);
  order.set_sys_order("1");
  const NoSessionCase cases[] = {
      {"LogOutFromServer",
       [&](KestrumApi& a) {
         CST::ReqLogOut r;
         r.set_account_no(acct);
         return a.LogOutFromServer(r);
       },
       true},
      {"ReqMoneyIo",
       [&](KestrumApi& a) {
         CST::ReqMoneyIo r;
         r.set_account_no(acct);
         r.set_direction("01");
         return a.ReqMoneyIo(r);
       },
       false},
      {"SendOrder", [&](KestrumApi& a) { return a.SendOrder(order); }, false},
      {"SendDelOrder", [&](KestrumApi& a) { return a.SendDelOrder(order); }, false},
      {"QueryOrder",
       [&](KestrumApi& a) {
         CST::ReqQryOrder r;
         r.set_account_no(acct);
         return a.QueryOrder(r, 1);
       },
       false},
      {"QueryDeal",
       [&](KestrumApi& a) {
         CST::ReqQryDeal r;
         r.set_account_no(acct);
         return a.QueryDeal(r, 1);
       },
       false},
      {"QueryPosition",
       [&](KestrumApi& a) {
         CST::ReqQryPositon r;
         r.set_account_no(acct);
         return a.QueryPosition(r, 1);
       },
       false},
      {"QueryFund",
       [&](KestrumApi& a) {
         CST::ReqQryFund r;
         r.set_account_no(acct);
         return a.QueryFund(r, 1);
       },
       false},
      {"QueryContract",
       [&](KestrumApi& a) {
         CST::ReqQryContract r;
         r.set_account_no(acct);
         return a.QueryContract(r, 1);
       },
       false},
      {"QueryCommiRate",
       [&](KestrumApi& a) {
         CST::ReqQryCommiRate r;
         r.set_account_no(acct);
         return a.QueryCommiRate(r, 1);
       },
       false},
      {"QueryMarginRate",
       [&](KestrumApi& a) {
         CST::ReqQryMarginRate r;
         r.set_account_no(acct);
         return a.QueryMarginRate(r, 1);
       },
       false},
      {"QueryContractBank",
       [&](KestrumApi& a) {
         CST::ReqQryContractBank r;
         r.set_account_no(acct);
         return a.QueryContractBank(r, 1);
       },
       false},
      {"QueryAccountRegister",
       [&](KestrumApi& a) {
         CST::ReqQryAccountRegister r;
         r.set_account_no(acct);
         return a.QueryAccountRegister(r, 1);
       },
       false},
      {"QueryMoneyIo",
       [&](KestrumApi& a) {
         CST::ReqQryMoneyIo r;
         r.set_account_no(acct);
         return a.QueryMoneyIo(r, 1);
       },
       false},
      {"QueryAccountInfo",
       [&](KestrumApi& a) {
         CST::AccountInfo r;
         r.set_account_no(acct);
         return a.QueryAccountInfo(r, 1);
       },
       false},
  };
  for (const NoSessionCase& c : cases) {
    EXPECT_EQ(c.expected, c.call(api)) << c.member;
  }
  const char* date = api.GetTradingDate(acct.c_str());
  ASSERT_NE(nullptr, date);
  EXPECT_STREQ("", date);
  EXPECT_STREQ("", api.GetTradingDate(nullptr));
  EXPECT_TRUE(api.Calls().empty());
}

TEST_F(KestrumApiNoSession, LoginRefusesWhatItCannotSendAndLogsIt) {
  struct Case {
    const char* what;
    std::function<void(CST::ReqLogin&)> change;
  };
  const Case cases[] = {
      {"empty front address", [](CST::ReqLogin& r) { r.set_svr_ip(""); }},
      {"port 0", [](CST::ReqLogin& r) { r.set_svr_port(0); }},
      {"port 65536", [](CST::ReqLogin& r) { r.set_svr_port(65536); }},
      {"negative port", [](CST::ReqLogin& r) { r.set_svr_port(-1); }},
      {"broker id of 11", [](CST::ReqLogin& r) { r.set_broker_id("12345678901"); }},
      {"account of 16", [](CST::ReqLogin& r) { r.set_account_no("1234567890123456"); }},
      {"password of 41", [](CST::ReqLogin& r) { r.set_password(std::string(41, 'p')); }},
      {"empty account", [](CST::ReqLogin& r) { r.set_account_no(""); }},
  };
  for (const Case& c : cases) {
    LogCapture log;
    CST::ReqLogin req = Login("refused1", 1);
    c.change(req);
    EXPECT_FALSE(api.LoginToServer(req)) << c.what;
    EXPECT_TRUE(log.Contains("LoginToServer")) << c.what;
    CST::ReqQryFund fund;
    fund.set_account_no(req.account_no());
    EXPECT_FALSE(api.QueryFund(fund, 1)) << c.what << ": no session may remain";
  }
  EXPECT_TRUE(api.Calls().empty());
}

TEST_F(KestrumApiNoSession, LoginLogLineNeverCarriesThePassword) {
  LogCapture log;
  CST::ReqLogin req = Login("pwcheck1", ClosedPort());
  req.set_password("Top$ecret9");
  ASSERT_TRUE(api.LoginToServer(req));
  api.Release();
  for (const std::string& line : log.Lines()) EXPECT_EQ(std::string::npos, line.find("Top$ecret9")) << line;
}

TEST_F(KestrumApiNoSession, PingRefusesBadFrontsAndFailsOnSilence) {
  EXPECT_FALSE(api.SendPingToServer("", 5000));
  EXPECT_FALSE(api.SendPingToServer(nullptr, 5000));
  EXPECT_FALSE(api.SendPingToServer("127.0.0.1", 0));
  EXPECT_FALSE(api.SendPingToServer("127.0.0.1", 70000));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(api.SendPingToServer("127.0.0.1", ClosedPort()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST_F(KestrumApiNoSession, SessionWhoseFrontNeverAnswers) {
  const std::string acct = "silent1";
  CST::ReqLogin req = Login(acct, ClosedPort());
  ASSERT_TRUE(api.LoginToServer(req));

  LogCapture log;
  CST::ReqQryFund fund;
  fund.set_account_no(acct);
  EXPECT_TRUE(api.QueryFund(fund, 7)) << "queued, answered as not sent when its turn comes";
  CST::OrderData order = OrderOf(acct);
  EXPECT_FALSE(api.SendOrder(order));
  EXPECT_TRUE(log.Contains("SendOrder 当前处于未登录状态!"));
  EXPECT_FALSE(api.SendDelOrder(order));
  EXPECT_TRUE(log.Contains("SendDelOrder 当前处于未登录状态!"));
  CST::ReqMoneyIo io;
  io.set_account_no(acct);
  io.set_direction("01");
  EXPECT_FALSE(api.ReqMoneyIo(io));
  EXPECT_STREQ("", api.GetTradingDate(acct.c_str()));

  // A second login of the same account replaces the session quietly.
  ASSERT_TRUE(api.LoginToServer(req));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(api.Release());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(api.QueryFund(fund, 8)) << "Release ends every session";
  // Nothing but, when its turn came before the second login, the queued
  // query's answer: not sent.
  const std::vector<Callback> calls = api.Calls();
  EXPECT_LE(calls.size(), 1u);
  for (const Callback& c : calls) {
    EXPECT_EQ("OnRspQryFund", c.name);
    EXPECT_EQ(7, c.number);
    EXPECT_EQ(QUERY_NOT_SENT_ERROR, c.error_id);
    EXPECT_EQ(acct, c.account);
  }
}

TEST_F(KestrumApiNoSession, OversizeQueryIsRefusedNotQueued) {
  const std::string acct = "bigquery1";
  CST::ReqLogin req = Login(acct, ClosedPort());
  ASSERT_TRUE(api.LoginToServer(req));
  LogCapture log;
  CST::ReqQryCommiRate rate;
  rate.set_account_no(acct);
  rate.set_contract(std::string(1200, 'x'));
  EXPECT_FALSE(api.QueryCommiRate(rate, 3));
  EXPECT_TRUE(log.Contains("请求过长"));
  rate.set_contract("cu2501");
  EXPECT_TRUE(api.QueryCommiRate(rate, 4));
}

// Once the library runs, fresh memory taken by the program's first thread (a
// terminal's window thread, which sends the orders) is already faulted in: a
// group order's caches cost no page faults on the sending thread.
TEST_F(KestrumApiNoSession, FreshMemoryOfTheMainThreadIsFaultedInAhead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator has its own heap";
#endif
  auto faults = [] {
    rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_minflt;
  };
  std::vector<std::unique_ptr<char[]>> kept;
  long taken = -1;
  // The reserve runs in the background: give it a few turns.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long before = faults();
    for (int i = 0; i < 512; ++i) {  // 512 KiB in order-sized pieces, kept
      kept.emplace_back(new char[1024]);
      std::memset(kept.back().get(), 1, 1024);
    }
    taken = faults() - before;
    if (taken < 16) break;
  }
  EXPECT_LT(taken, 16) << "fresh 512 KiB touched without the reserve costs about 128 faults";
}

// Rounds of an observer set and removed while threads log: once its removal
// returns, the observer runs no more (its owner may go), and removing it
// never waits for ever. Before, a call already under way went on after the
// removal, into an owner that was gone.
TEST_F(KestrumApiNoSession, ALogObserverRemovedIsCalledNoMore) {
  simtest::Watchdog watchdog(std::chrono::seconds(60), "the log observer rounds");
  const std::string acct = "observed1";
  CST::ReqLogin req = Login(acct, ClosedPort());
  ASSERT_TRUE(api.LoginToServer(req));
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int t = 0; t < 4; ++t)
    loggers.emplace_back([&] {
      const CST::OrderData order = OrderOf(acct);
      while (!stop.load()) api.SendOrder(order);  // each logs its refusal
    });
  struct Owner {
    std::atomic<bool> gone{false};
    std::atomic<int> calls{0}, callsAfterGone{0};
  };
  int late = 0, observed = 0;
  for (int round = 0; round < 200; ++round) {
    auto owner = std::make_shared<Owner>();
    SetKestrumLogObserver([owner](const std::string&) {
      ++owner->calls;
      // Long enough that calls overlap the removal.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (owner->gone.load()) ++owner->callsAfterGone;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    SetKestrumLogObserver(nullptr);
    owner->gone.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    late += owner->callsAfterGone.load();
    observed += owner->calls.load() > 0;
  }
  stop.store(true);
  for (std::thread& t : loggers) t.join();
  EXPECT_GT(observed, 0) << "the observer saw the lines";
  EXPECT_EQ(late, 0) << "calls after the removal returned";
}

// Rounds of an observer that throws while its removal waits for it: the
// removal returns, and the line's writer goes on as if nothing was thrown.
// Before, the throw skipped the wake-up and the removal waited for ever (or
// the exception left the library through the request call).
TEST_F(KestrumApiNoSession, AThrowingLogObserverIsRemovedAndHurtsNoWriter) {
  simtest::Watchdog watchdog(std::chrono::seconds(60), "removing a throwing log observer");
  const std::string acct = "observed2";
  CST::ReqLogin req = Login(acct, ClosedPort());
  ASSERT_TRUE(api.LoginToServer(req));
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> entered{false};
    SetKestrumLogObserver([&](const std::string&) {
      entered.store(true);
      // Long enough that the removal below waits for this call.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      throw std::runtime_error("observer failed");
    });
    std::atomic<bool> refused{false}, escaped{false};
    std::thread writer([&] {
      try {
        refused.store(!api.SendOrder(OrderOf(acct)));  // logs its refusal
      } catch (...) {
        escaped.store(true);
      }
    });
    while (!entered.load()) std::this_thread::yield();
    SetKestrumLogObserver(nullptr);
    writer.join();
    EXPECT_TRUE(refused.load());
    EXPECT_FALSE(escaped.load()) << "the observer's exception left the library";
  }
}
