// Every query answered once and every start-up finished with the account's
// records or failed with the front's reason, against the embedded exchange
// with its default front limits (one query in flight, one a second): a
// query the front never finishes, error 90 in a query's own answer, a
// refused settlement confirmation, and texts too long for their wire fields.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimExchangeTest.h"
#include "TestWait.h"

using namespace std::chrono_literals;

namespace {

// Default front limits, and the library's default pace: the API's own flow
// control lets each query through once a second.
KestrumTimings LimitedClocks() {
  KestrumTimings t;
  t.startup_gap_ms = 1000;
  t.pace_ms = 1010;
  t.startup_wait_ms = 5000;
  t.query_answer_ms = 2500;
  return t;
}

class KestrumApiRecovery : public SimOrdersTest {
 protected:
  KestrumApiRecovery() : SimOrdersTest(LimitedClocks()) {}
  void Configure(sim::SimServer::Config& config) override { config.limits = sim::FrontLimits(); }

  // The callbacks that end the answer under request_id (a fund answer is its
  // one record).
  std::vector<Callback> FinalAnswers(int request_id) {
    std::vector<Callback> out;
    for (const Callback& c : api.Calls()) {
      if (c.name.rfind("OnRspQry", 0) != 0 || c.number != request_id) continue;
      if (c.is_last || c.name == "OnRspQryFund") out.push_back(c);
    }
    return out;
  }
  bool WaitForAnswers(const std::vector<int>& ids, std::chrono::milliseconds timeout) {
    return Until(
        [&] {
          for (int id : ids)
            if (FinalAnswers(id).empty()) return false;
          return true;
        },
        timeout);
  }
  std::vector<Callback> StartUpErrors(const std::string& acct) {
    std::vector<Callback> out;
    for (const Callback& c : api.Calls())
      if (c.account == acct && c.number == START_UP_REQUEST_ID && c.error_id != 0 && c.error_id != NO_RECORDS_ERROR)
        out.push_back(c);
    return out;
  }
};

}  // namespace

// The front keeps the held-back query in flight until its session ends and
// turns every later query away with 90: the library ends it with
// QUERY_UNANSWERED_ERROR, starts a new session and answers the next three.
TEST_F(KestrumApiRecovery, QueryTheFrontNeverFinishesIsEndedAndTheNextThreeAreAnswered) {
  const std::string acct = "80010001";
  LogIn(acct);
  const int logins = api.CallsNamed("OnRspLogin", acct).size();
  server->Exchange().HoldBackLastRecord(acct, sim::RequestKind::QryTradingAccount);
  CST::ReqQryFund fund;
  fund.set_account_no(acct);
  CST::ReqQryPositon pos;
  pos.set_account_no(acct);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(api.QueryFund(fund, 1));
  ASSERT_TRUE(api.QueryFund(fund, 2));
  ASSERT_TRUE(api.QueryPosition(pos, 3));
  ASSERT_TRUE(api.QueryFund(fund, 4));
  // The bound, a new session's start-up and three paced queries.
  ASSERT_TRUE(WaitForAnswers({1, 2, 3, 4}, 30s));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 25s);
  std::this_thread::sleep_for(300ms);  // a second answer would come meanwhile
  for (int id : {1, 2, 3, 4}) {
    SCOPED_TRACE(id);
    std::vector<Callback> answers = FinalAnswers(id);
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ(id == 1 ? QUERY_UNANSWERED_ERROR : 0, answers[0].error_id) << answers[0].text;
  }
  // The new session: a lost connection and a login with its start-up, told.
  EXPECT_EQ(1u, api.CallsNamed("OnDisconnected", acct).size());
  EXPECT_EQ(logins + 1u, api.CallsNamed("OnRspLogin", acct).size());
  EXPECT_TRUE(api.CallsNamed("OnRspLogOut", acct).empty());
  EXPECT_EQ(2, StartUps(acct));
}

// Error 90 in a queued query's own answer (not only as OnRspError): sent
// again, and answered once with the account's records.
TEST_F(KestrumApiRecovery, Error90InAQuerysOwnAnswerIsSentAgain) {
  const std::string acct = "80010002";
  LogIn(acct);
  struct Case {
    sim::RequestKind kind;
    std::function<bool(int)> query;
  };
  auto with = [&](auto req) {
    req.set_account_no(acct);
    return req;
  };
  const Case cases[] = {
      {sim::RequestKind::QryPosition, [&](int id) { return api.QueryPosition(with(CST::ReqQryPositon()), id); }},
      {sim::RequestKind::QryTradingAccount, [&](int id) { return api.QueryFund(with(CST::ReqQryFund()), id); }},
      {sim::RequestKind::QryInstrument,
       [&](int id) {
         CST::ReqQryContract req = with(CST::ReqQryContract());
         return api.QueryContract(req, id);
       }},
      {sim::RequestKind::QryCommissionRate,
       [&](int id) {
         CST::ReqQryCommiRate req = with(CST::ReqQryCommiRate());
         req.set_contract("rb2410");
         return api.QueryCommiRate(req, id);
       }},
      {sim::RequestKind::QryMarginRate,
       [&](int id) {
         CST::ReqQryMarginRate req = with(CST::ReqQryMarginRate());
         req.set_contract("rb2410");
         return api.QueryMarginRate(req, id);
       }},
      {sim::RequestKind::QryOrder, [&](int id) { return api.QueryOrder(with(CST::ReqQryOrder()), id); }},
      {sim::RequestKind::QryTrade, [&](int id) { return api.QueryDeal(with(CST::ReqQryDeal()), id); }},
      {sim::RequestKind::QryContractBank,
       [&](int id) { return api.QueryContractBank(with(CST::ReqQryContractBank()), id); }},
      {sim::RequestKind::QryAccountRegister,
       [&](int id) { return api.QueryAccountRegister(with(CST::ReqQryAccountRegister()), id); }},
      {sim::RequestKind::QryTransferSerial, [&](int id) { return api.QueryMoneyIo(with(CST::ReqQryMoneyIo()), id); }},
      {sim::RequestKind::QryInvestor, [&](int id) { return api.QueryAccountInfo(with(CST::AccountInfo()), id); }},
  };
  int id = 100;
  for (const Case& c : cases) {
    ++id;
    SCOPED_TRACE(id);
    const auto before = server->Exchange().AccountCounters(acct).of(c.kind);
    server->Exchange().FailNextRequest(acct, c.kind, 90, "CTP:查询未就绪，请稍后重试");
    ASSERT_TRUE(c.query(id)) << KestrumApi::GetLastRefusal();
    ASSERT_TRUE(WaitForAnswers({id}, 10s));
    std::vector<Callback> answers = FinalAnswers(id);
    ASSERT_EQ(1u, answers.size());
    EXPECT_NE(90, answers[0].error_id) << answers[0].text;
    for (const Callback& cb : api.Calls()) EXPECT_FALSE(cb.number == id && cb.error_id == 90) << cb.name;
    EXPECT_EQ(before + 2, server->Exchange().AccountCounters(acct).of(c.kind));
  }
}

// A start-up query answered with 90 goes again and the start-up finishes with
// the account's records; another error fails the start-up with the front's
// reason, never handing on an error record in place of the records.
TEST_F(KestrumApiRecovery, StartUpFinishesWithTheRecordsOrTellsWhyNot) {
  struct Case {
    const char* acct;
    sim::RequestKind kind;
    int error;
    const char* step;  // of the failure, "" when the start-up finishes
  };
  const Case cases[] = {
      {"80010003", sim::RequestKind::QryPosition, 90, ""},    {"80010004", sim::RequestKind::QryOrder, 90, ""},
      {"80010005", sim::RequestKind::QryTrade, 90, ""},       {"80010006", sim::RequestKind::QryInvestor, 90, ""},
      {"80010007", sim::RequestKind::QryOrder, 17, "查委托"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acct);
    server->Exchange().FailNextRequest(c.acct, c.kind, c.error, "front refuses");
    CST::ReqLogin req = LoginOf(c.acct);
    ASSERT_TRUE(api.LoginToServer(req));
    if (c.step[0] == '\0') {
      ASSERT_TRUE(WaitForStartUps(c.acct, 1));
      EXPECT_TRUE(StartUpErrors(c.acct).empty());
      EXPECT_TRUE(api.CallsNamed("OnRspLogOut", c.acct).empty());
      EXPECT_EQ(2, server->Exchange().AccountCounters(c.acct).of(c.kind));
    } else {
      ASSERT_TRUE(api.WaitForCall("OnRspLogOut", c.acct));
      const Callback out = api.CallsNamed("OnRspLogOut", c.acct).front();
      EXPECT_EQ(START_UP_FAILED_ERROR, out.error_id);
      EXPECT_EQ(std::string(c.step) + "[" + c.acct + "]失败: front refuses (ErrorCode=17)", out.text);
      EXPECT_TRUE(StartUpErrors(c.acct).empty());
      EXPECT_EQ(0, StartUps(c.acct));
    }
  }
}

// A refused settlement confirmation goes again; one that stays refused fails
// the start-up with the front's reason, and no order goes out meanwhile.
TEST_F(KestrumApiRecovery, RefusedSettlementIsSentAgainAndFailsTheStartUpWhenItStaysRefused) {
  const std::string once = "80010008";
  server->Exchange().FailNextRequest(once, sim::RequestKind::SettlementConfirm, 90, "CTP:查询未就绪，请稍后重试");
  LogIn(once);
  EXPECT_EQ(2, server->Exchange().AccountCounters(once).of(sim::RequestKind::SettlementConfirm));
  ASSERT_TRUE(api.SendOrder(BuyOrder(once, "rb2410", 3500, 1))) << KestrumApi::GetLastRefusal();

  const std::string always = "80010009";
  std::atomic<bool> refusing{true};
  std::thread rearm([&] {
    while (refusing.load()) {
      server->Exchange().FailNextRequest(always, sim::RequestKind::SettlementConfirm, 17, "settlement refused");
      std::this_thread::sleep_for(10ms);
    }
  });
  CST::ReqLogin req = LoginOf(always);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(api.WaitForCall("OnRspLogin", always));
  // Logged in, settlement not confirmed: refused with its code.
  EXPECT_FALSE(api.SendOrder(BuyOrder(always, "rb2410", 3500, 2)));
  EXPECT_NE(std::string::npos, KestrumApi::GetLastRefusal().find("ErrorCode=[-13]")) << KestrumApi::GetLastRefusal();
  const bool out = api.WaitForCall("OnRspLogOut", always, 15s);
  refusing.store(false);
  rearm.join();
  ASSERT_TRUE(out);
  const Callback logout = api.CallsNamed("OnRspLogOut", always).front();
  EXPECT_EQ(START_UP_FAILED_ERROR, logout.error_id);
  EXPECT_EQ("确认结算单[" + always + "]被拒绝: settlement refused (ErrorCode=17)", logout.text);
  EXPECT_GE(server->Exchange().AccountCounters(always).of(sim::RequestKind::SettlementConfirm), 2);
  EXPECT_EQ(0, server->Exchange().AccountCounters(always).of(sim::RequestKind::OrderInsert));
  EXPECT_EQ(0, StartUps(always));
}

// A text longer than the wire field it goes in is refused, never cut short.
TEST_F(KestrumApiRecovery, SendsRefuseTextsLongerThanTheirWireFields) {
  const std::string acct = "80010011";
  LogIn(acct);
  const std::string exch20(20, 'X');
  struct Case {
    const char* what;
    std::function<bool()> send;
  };
  const Case cases[] = {
      {"order exch of 20",
       [&] {
         CST::OrderData order = BuyOrder(acct, "rb2410", 3500, 1);
         order.set_exch(exch20);
         return api.SendOrder(order);
       }},
      {"order exch of 9",
       [&] {
         CST::OrderData order = BuyOrder(acct, "rb2410", 3500, 2);
         order.set_exch("SHFESHFE1");
         return api.SendOrder(order);
       }},
      {"order contract of 31", [&] { return api.SendOrder(BuyOrder(acct, std::string(31, 'r'), 3500, 3)); }},
      {"cancel exch of 20",
       [&] {
         CST::OrderData cancel;
         cancel.set_account_no(acct);
         cancel.set_exch(exch20);
         cancel.set_sys_order("1");
         return api.SendDelOrder(cancel);
       }},
      {"cancel sys_order of 21",
       [&] {
         CST::OrderData cancel;
         cancel.set_account_no(acct);
         cancel.set_exch("SHFE");
         cancel.set_sys_order(std::string(21, '1'));
         return api.SendDelOrder(cancel);
       }},
      {"commission contract of 31",
       [&] {
         CST::ReqQryCommiRate req;
         req.set_account_no(acct);
         req.set_contract(std::string(31, 'r'));
         return api.QueryCommiRate(req, 1);
       }},
      {"margin contract of 31",
       [&] {
         CST::ReqQryMarginRate req;
         req.set_account_no(acct);
         req.set_contract(std::string(31, 'r'));
         return api.QueryMarginRate(req, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.send());
    EXPECT_NE("", KestrumApi::GetLastRefusal());
  }
  server->Exchange().Flush();
  EXPECT_EQ(0, server->Exchange().AccountCounters(acct).of(sim::RequestKind::OrderInsert));
  EXPECT_EQ(0, server->Exchange().AccountCounters(acct).of(sim::RequestKind::QryCommissionRate));
  // One that fits still goes.
  CST::OrderData order = BuyOrder(acct, "rb2410", 3500, 9);
  order.set_exch("SHFE");
  EXPECT_TRUE(api.SendOrder(order)) << KestrumApi::GetLastRefusal();
}
