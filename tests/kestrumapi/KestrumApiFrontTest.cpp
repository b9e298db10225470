// The library against a scripted trade front that records what reaches it:
// order and cancel records, request ids, the start-up sequence, pacing,
// stalled answers and the logout report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeTradeFront.h"
#include "Hooks.h"
#include "KestrumApi.h"
#include "PriceDigits.h"
#include "RecordingApi.h"
#include "TestWait.h"
#include "ThreadWakeups.h"
#include "Watchdog.h"

using namespace std::chrono_literals;

namespace {

KestrumTimings ShortClocks() {
  KestrumTimings t;
  t.pace_ms = 50;
  t.poll_ms = 5;
  t.startup_wait_ms = 2000;
  t.startup_gap_ms = 20;
  t.ping_wait_ms = 1000;
  return t;
}

long Ms(std::chrono::steady_clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

class KestrumApiFront : public ::testing::Test {
 protected:
  void SetUp() override {
    SetKestrumTimings(ShortClocks());
    ASSERT_TRUE(front.Open());
    api.Init(2, "");
  }
  void TearDown() override { api.Release(); }

  CST::ReqLogin LoginOf(const std::string& account) {
    CST::ReqLogin req;
    req.set_account_no(account);
    req.set_password("pw-" + account);
    req.set_broker_id("8888");
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(front.Port());
    return req;
  }
  // Logs the account in and waits until its start-up has finished.
  void LogIn(const std::string& account) {
    CST::ReqLogin req = LoginOf(account);
    ASSERT_TRUE(api.LoginToServer(req));
    ASSERT_TRUE(log.WaitFor("账户[" + account + "]登录初始化成功!")) << account;
  }
  CST::OrderData Order(const std::string& account, double price, const char* bs = "0", const char* eo = "0",
                       const char* sh = "0") {
    CST::OrderData o;
    o.set_account_no(account);
    o.set_contract("cu2501");
    o.set_price(price);
    o.set_vol(2);
    o.set_bs_flag(bs);
    o.set_eo_flag(eo);
    o.set_sh_flag(sh);
    o.set_private_no(77);
    return o;
  }
  CThostFtdcOrderField OrderReturn(const std::string& account, const char* ref, const char* sys, const char* exch) {
    CThostFtdcOrderField r;
    std::memset(&r, 0, sizeof r);
    std::strcpy(r.InvestorID, account.c_str());
    std::strcpy(r.UserID, account.c_str());
    std::strcpy(r.InstrumentID, "cu2501");
    std::strcpy(r.OrderRef, ref);
    std::strcpy(r.OrderSysID, sys);
    std::strcpy(r.ExchangeID, exch);
    r.Direction = '0';
    r.CombOffsetFlag[0] = '0';
    r.CombHedgeFlag[0] = '1';
    r.VolumeTotalOriginal = 2;
    r.OrderStatus = '3';
    r.OrderSubmitStatus = '3';
    r.FrontID = 1;
    return r;
  }

  FakeTradeFront front;
  RecordingApi api;
  LogCapture log;
};

}  // namespace

TEST_F(KestrumApiFront, OrderInsertAsTheFrontSeesIt) {
  front.SetMaxOrderRef("acc1", "123");
  LogIn("acc1");
  struct Case {
    double price;
    const char *bs, *eo, *sh;
    char price_type, time_cond, direction, offset, hedge;
  };
  const Case cases[] = {
      {0.0, "0", "0", "0", '1', '1', '0', '0', '1'},         // price 0: any price, immediate or cancel
      {0.00001, "0", "0", "0", '1', '1', '0', '0', '1'},     // at the upper bound: still any price
      {0.000011, "0", "0", "0", '2', '3', '0', '0', '1'},    // above it: limit, good for the day
      {-0.000001, "1", "1", "0", '1', '1', '1', '1', '1'},   // at the lower bound: any price
      {-0.0000011, "1", "1", "0", '2', '3', '1', '1', '1'},  // below it: limit
      {3500.0, "1", "3", "1", '2', '3', '1', '3', '3'},      // sell, close today, hedge
      {3500.0, "0", "4", "0", '2', '3', '0', '4', '1'},      // close yesterday
      {3500.0, "0", "2", "0", '2', '3', '0', '2', '1'},      // forced close
  };
  int expected_ref = 124;
  for (const Case& c : cases) {
    size_t before = front.RequestsOf(ctpwire::REQ_ORDER_INSERT).size();
    CST::OrderData order = Order("acc1", c.price, c.bs, c.eo, c.sh);
    order.set_group_no(5);
    order.set_algo_no(-expected_ref);
    ASSERT_TRUE(api.SendOrder(order)) << c.price;
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, before + 1));
    FrontRequest req = front.RequestsOf(ctpwire::REQ_ORDER_INSERT).back();
    auto f = req.As<CThostFtdcInputOrderField>();
    SCOPED_TRACE(testing::Message() << "price " << c.price << " eo " << c.eo);
    EXPECT_EQ(c.price_type, f.OrderPriceType);
    EXPECT_EQ(c.time_cond, f.TimeCondition);
    EXPECT_EQ(c.direction, f.Direction);
    EXPECT_EQ(c.offset, f.CombOffsetFlag[0]);
    EXPECT_EQ(c.hedge, f.CombHedgeFlag[0]);
    EXPECT_EQ(c.price, f.LimitPrice);
    EXPECT_EQ(2, f.VolumeTotalOriginal);
    EXPECT_STREQ(std::to_string(expected_ref++).c_str(), f.OrderRef);
    EXPECT_STREQ("8888", f.BrokerID);
    EXPECT_STREQ("acc1", f.InvestorID);
    EXPECT_STREQ("acc1", f.UserID);
    EXPECT_STREQ("cu2501", f.InstrumentID);
    EXPECT_EQ('1', f.VolumeCondition);
    EXPECT_EQ('1', f.ContingentCondition);
    EXPECT_EQ('0', f.ForceCloseReason);
    EXPECT_EQ(req.request_id, f.RequestID);
    // The order's log line, as printf writes it: the price with its own
    // decimals (the library has no answer for the contract).
    char line[1024];
    std::snprintf(line, sizeof line,
                  "Send Order: RequestID=%d, GroupNo=%d, OrderRef=%s, InstrumentID=%s, Direction=%c, OffsetFlag=%s, "
                  "Price=%.*f, Volumn=%d custno =%s  algo_no = %d",
                  req.request_id, 5, f.OrderRef, "cu2501", f.Direction, f.CombOffsetFlag, CST::PriceDigits(c.price),
                  c.price, 2, "acc1", order.algo_no());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), std::string(line))) << line;
  }
  // An order placed elsewhere with a higher reference: ours continue above it.
  front.SendOrderReturn("acc1", OrderReturn("acc1", "500", "  9001", "SHFE"));
  ASSERT_TRUE(api.WaitForCall("OnRspOrder", "acc1"));
  ASSERT_TRUE(api.SendOrder(Order("acc1", 3500)));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 9));
  EXPECT_STREQ("501", front.RequestsOf(ctpwire::REQ_ORDER_INSERT).back().As<CThostFtdcInputOrderField>().OrderRef);
  // A reference at INT_MAX from a return is not taken over.
  front.SendOrderReturn("acc1", OrderReturn("acc1", "2147483647", "  9002", "SHFE"));
  ASSERT_TRUE(log.WaitFor("OrderSysID=[  9002]"));
  ASSERT_TRUE(api.SendOrder(Order("acc1", 3500)));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 10));
  EXPECT_STREQ("502", front.RequestsOf(ctpwire::REQ_ORDER_INSERT).back().As<CThostFtdcInputOrderField>().OrderRef);
}

TEST_F(KestrumApiFront, OrdersThatCannotBeSentAsAskedAreRefused) {
  LogIn("acc2");
  struct Case {
    const char* what;
    const char *bs, *eo, *sh;
    std::string contract;
    const char* log_part;
  };
  const Case cases[] = {
      {"side 2", "2", "0", "0", "cu2501", "买卖标志无效"},
      {"empty side", "", "0", "0", "cu2501", "买卖标志无效"},
      {"offset 5", "0", "5", "0", "cu2501", "开平标志无效"},
      {"empty offset", "0", "", "0", "cu2501", "开平标志无效"},
      {"offset 01", "0", "01", "0", "cu2501", "开平标志无效"},
      {"hedge 2", "0", "0", "2", "cu2501", "投保标志无效"},
      {"contract of 31", "0", "0", "0", std::string(31, 'c'), "合约代码无效或超长"},
      {"empty contract", "0", "0", "0", "", "合约代码无效或超长"},
  };
  for (const Case& c : cases) {
    CST::OrderData o = Order("acc2", 3500, c.bs, c.eo, c.sh);
    o.set_contract(c.contract);
    EXPECT_FALSE(api.SendOrder(o)) << c.what;
    EXPECT_TRUE(log.Contains(c.log_part)) << c.what;
  }
  api.Release();
  EXPECT_TRUE(front.RequestsOf(ctpwire::REQ_ORDER_INSERT).empty());
  EXPECT_EQ(0, RecordingApi::Count(api.Calls(), "OnRspOrder", ""));
}

TEST_F(KestrumApiFront, CancelNamesTheOrderByExchangeAndNumber) {
  LogIn("acc3");
  CST::OrderData unknown = Order("acc3", 3500);
  unknown.set_sys_order("4242");
  unknown.set_exch("SHFE");
  EXPECT_FALSE(api.SendDelOrder(unknown)) << "an order the library never saw";
  EXPECT_TRUE(log.Contains("SendDelOrder 找不到委托"));

  ASSERT_TRUE(api.SendOrder(Order("acc3", 3500)));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 1));
  front.SendOrderReturn("acc3", OrderReturn("acc3", "1", "      12", "SHFE"));
  // The same exchange number on another exchange, placed elsewhere.
  front.SendOrderReturn("acc3", OrderReturn("acc3", "40", "      12", "DCE"));
  ASSERT_TRUE(api.WaitFor(
      [](const std::vector<Callback>& calls) { return RecordingApi::Count(calls, "OnRspOrder", "acc3") >= 2; }));
  auto returns = api.CallsNamed("OnRspOrder", "acc3");
  EXPECT_EQ(77, returns[0].number) << "the cached copy carries the caller's private number";
  EXPECT_EQ("12", returns[0].order.sys_order());

  CST::OrderData cancel;
  cancel.set_account_no("acc3");
  cancel.set_sys_order("12");
  EXPECT_FALSE(api.SendDelOrder(cancel)) << "ambiguous without the exchange";
  cancel.set_exch("SHFE");
  ASSERT_TRUE(api.SendDelOrder(cancel));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_ACTION, 1));
  auto action = front.RequestsOf(ctpwire::REQ_ORDER_ACTION).back().As<CThostFtdcInputOrderActionField>();
  EXPECT_STREQ("SHFE", action.ExchangeID);
  EXPECT_STREQ("      12", action.OrderSysID);
  EXPECT_STREQ("1", action.OrderRef);
  EXPECT_EQ(1, action.FrontID);
  EXPECT_EQ('0', action.ActionFlag);
  EXPECT_STREQ("cu2501", action.InstrumentID);
  cancel.set_exch("DCE");
  ASSERT_TRUE(api.SendDelOrder(cancel));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_ACTION, 2));
  action = front.RequestsOf(ctpwire::REQ_ORDER_ACTION).back().As<CThostFtdcInputOrderActionField>();
  EXPECT_STREQ("DCE", action.ExchangeID);
  EXPECT_STREQ("40", action.OrderRef);
}

TEST_F(KestrumApiFront, RequestIdsRunAcrossAccountsFromZero) {
  LogIn("ida");
  LogIn("idb");
  ASSERT_TRUE(api.SendOrder(Order("ida", 3500)));
  ASSERT_TRUE(api.SendOrder(Order("idb", 3500)));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 2));
  std::vector<int> own;
  for (const FrontRequest& r : front.Requests()) {
    if (r.type == ctpwire::REQ_USER_LOGIN || r.type == ctpwire::REQ_SETTLEMENT_INFO_CONFIRM ||
        r.type == ctpwire::REQ_ORDER_INSERT) {
      own.push_back(r.request_id);
    } else {
      EXPECT_EQ(START_UP_REQUEST_ID, r.request_id) << "start-up query of type " << r.type;
    }
  }
  std::sort(own.begin(), own.end());
  ASSERT_EQ(6u, own.size());
  // One counter for every account; 0 is the first id of a process.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(own[0] + i, own[i]);
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    EXPECT_EQ(0, own[0]);
  }
}

TEST_F(KestrumApiFront, StartUpInOrderAndAgainWithItsConfirmationAfterReconnect) {
  LogIn("seq1");
  auto types = [&] {
    std::vector<unsigned> out;
    for (const FrontRequest& r : front.Requests()) out.push_back(r.type);
    return out;
  };
  const std::vector<unsigned> first = {ctpwire::REQ_USER_LOGIN,
                                       ctpwire::REQ_SETTLEMENT_INFO_CONFIRM,
                                       ctpwire::REQ_QRY_INVESTOR_POSITION,
                                       ctpwire::REQ_QRY_ORDER,
                                       ctpwire::REQ_QRY_TRADE,
                                       ctpwire::REQ_QRY_INVESTOR};
  EXPECT_EQ(first, types());
  auto reqs = front.Requests();
  for (size_t i = 3; i < reqs.size(); ++i) EXPECT_GE(Ms(reqs[i].at - reqs[i - 1].at), 19) << "pause before step " << i;

  front.DropAll();
  ASSERT_TRUE(api.WaitForCall("OnDisconnected", "seq1"));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INVESTOR, 2, "", 10s));
  std::vector<unsigned> all = types();
  std::vector<unsigned> again(all.begin() + first.size(), all.end());
  // The front may have moved to a new trading day: its settlement is confirmed.
  EXPECT_EQ(first, again);
  EXPECT_EQ(2u, api.CallsNamed("OnRspLogin", "seq1").size());
  EXPECT_TRUE(api.CallsNamed("OnRspLogOut").empty());
}

// A refused confirmation goes again at once (the start-up then finishes); an
// unanswered one keeps orders back and fails the start-up, and the next
// login confirms again.
TEST_F(KestrumApiFront, RefusedSettlementIsSentAgainAndAnUnansweredOneFailsTheStartUp) {
  struct Case {
    const char* account;
    bool refuse;  // once; else the answer never comes
  };
  const Case cases[] = {{"set1", true}, {"set2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    KestrumTimings t = ShortClocks();
    t.startup_wait_ms = 300;
    SetKestrumTimings(t);
    if (c.refuse) front.RefuseSettlement(c.account, 5);
    front.Stall(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, !c.refuse);
    if (c.refuse) {
      LogIn(c.account);
      EXPECT_TRUE(log.Contains("结算结果确认被拒绝, account_no=" + std::string(c.account)));
      EXPECT_EQ(2u, front.RequestsOf(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, c.account).size());
      EXPECT_TRUE(api.CallsNamed("OnRspLogOut", c.account).empty());
    } else {
      CST::ReqLogin req = LoginOf(c.account);
      ASSERT_TRUE(api.LoginToServer(req));
      ASSERT_TRUE(api.WaitForCall("OnRspLogin", c.account));
      // Logged in, the settlement not confirmed: no order goes.
      EXPECT_FALSE(api.SendOrder(Order(c.account, 70000)));
      EXPECT_NE(std::string::npos, KestrumApi::GetLastRefusal().find("ErrorCode=[-13]"));
      ASSERT_TRUE(api.WaitForCall("OnRspLogOut", c.account));
      const Callback out = api.CallsNamed("OnRspLogOut", c.account).front();
      EXPECT_EQ(START_UP_FAILED_ERROR, out.error_id);
      EXPECT_EQ("确认[" + std::string(c.account) + "]结账单超时!", out.text);
      front.Stall(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, false);
      LogIn(c.account);
      EXPECT_EQ(2u, front.RequestsOf(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, c.account).size());
      EXPECT_TRUE(front.RequestsOf(ctpwire::REQ_ORDER_INSERT, c.account).empty());
    }
    front.Stall(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, false);
  }
}

TEST_F(KestrumApiFront, QueuedQueriesArePacedAtDefaultClocks) {
  KestrumTimings t = ShortClocks();
  t.pace_ms = KestrumTimings().pace_ms;
  t.poll_ms = KestrumTimings().poll_ms;
  SetKestrumTimings(t);
  LogIn("pace1");
  CST::ReqQryFund fund;
  fund.set_account_no("pace1");
  CST::ReqQryCommiRate rate;
  rate.set_account_no("pace1");
  rate.set_contract("cu2501");
  CST::ReqQryPositon pos;
  pos.set_account_no("pace1");
  ASSERT_TRUE(api.QueryFund(fund, 11));
  ASSERT_TRUE(api.QueryCommiRate(rate, 12));
  ASSERT_TRUE(api.QueryPosition(pos, 13));
  CST::ReqLogOut out;
  out.set_account_no("pace1");
  ASSERT_TRUE(api.LogOutFromServer(out));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_USER_LOGOUT, 1, "", 10s));
  ASSERT_TRUE(api.WaitForCall("OnRspLogOut", "pace1"));

  auto reqs = front.Requests();
  auto at = [&](unsigned type, int id) {
    for (const FrontRequest& r : reqs)
      if (r.type == type && r.request_id == id) return r.at;
    ADD_FAILURE() << "no request " << type << "/" << id;
    return std::chrono::steady_clock::time_point();
  };
  auto startup_end = at(ctpwire::REQ_QRY_INVESTOR, START_UP_REQUEST_ID);
  auto q1 = at(ctpwire::REQ_QRY_TRADING_ACCOUNT, 11);
  auto q2 = at(ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE, 12);
  auto q3 = at(ctpwire::REQ_QRY_INVESTOR_POSITION, 13);
  // Times are taken where the front receives, so each one may lag its send by
  // a scheduling slot on a loaded machine; the library itself waits 1010 ms.
  constexpr int kDeliveryJitterMs = 50;
  EXPECT_EQ(KestrumTimings().pace_ms, 1010);
  EXPECT_GE(Ms(q1 - startup_end), 1010 - kDeliveryJitterMs);
  EXPECT_GE(Ms(q2 - q1), 1010 - kDeliveryJitterMs);
  EXPECT_GE(Ms(q3 - q2), 1010 - kDeliveryJitterMs);
  EXPECT_GE(Ms(q3 - startup_end), 3 * 1010 - kDeliveryJitterMs);
  EXPECT_GE(reqs.back().at, q3) << "the logout goes out after the queries";
  for (const FrontRequest& r : reqs)
    if (r.request_id == 12) {
      EXPECT_STREQ("cu2501", r.As<CThostFtdcQryInstrumentCommissionRateField>().InstrumentID);
    }
  auto logout = api.CallsNamed("OnRspLogOut", "pace1");
  EXPECT_EQ(0, logout.front().error_id);
  EXPECT_EQ("退出", logout.front().text);
  EXPECT_FALSE(api.QueryFund(fund, 14)) << "the account's thread has ended";
  EXPECT_FALSE(api.SendOrder(Order("pace1", 3500))) << "logged out";
  EXPECT_STREQ("", api.GetTradingDate("pace1")) << "the API object is released at logout";
}

TEST_F(KestrumApiFront, QueuedRequestWithZeroBytesArrivesWhole) {
  LogIn("zero1");
  CST::ReqQryPositon position;
  position.set_client_id("");  // serialised as a tag and a zero length, ahead of the account
  position.set_account_no("zero1");
  ASSERT_TRUE(api.QueryPosition(position, 31));
  CST::ReqQryCommiRate rate;
  rate.set_account_no("zero1");
  rate.set_contract(
      std::string("cu\0"
                  "2501",
                  7));
  ASSERT_TRUE(api.QueryCommiRate(rate, 32));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE, 1));
  bool position_sent = false;
  for (const FrontRequest& r : front.RequestsOf(ctpwire::REQ_QRY_INVESTOR_POSITION))
    position_sent |= r.request_id == 31;
  EXPECT_TRUE(position_sent);
  auto f = front.RequestsOf(ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE).back();
  EXPECT_EQ(32, f.request_id);
  EXPECT_STREQ("zero1", f.As<CThostFtdcQryInstrumentCommissionRateField>().InvestorID);
}

// The front allows one unanswered query, or one a second: a queued query that
// the trade API turns away keeps its place in the queue and goes at a later
// turn, and its caller gets the answer.
TEST_F(KestrumApiFront, QueriesTurnedAwayByFlowControlGoOutInTheirOrder) {
  struct Case {
    const char* account;
    int in_flight, per_second;
    int startup_gap_ms;  // the start-up's own queries keep within the rate
    bool hold_fund;      // the fund answer comes only when the test releases it
  };
  const Case cases[] = {
      {"flow1", 1, 0, 20, true},
      {"flow2", 0, 1, 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    const std::string account = c.account;
    KestrumTimings t = ShortClocks();
    t.startup_gap_ms = c.startup_gap_ms;
    SetKestrumTimings(t);
    front.AnnounceFlowLimits(c.in_flight, c.per_second);
    LogIn(account);
    front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT, c.hold_fund);
    CST::ReqQryFund fund;
    fund.set_account_no(account);
    CST::ReqQryPositon pos;
    pos.set_account_no(account);
    CST::ReqQryCommiRate rate;
    rate.set_account_no(account);
    rate.set_contract("cu2501");
    ASSERT_TRUE(api.QueryFund(fund, 21));
    ASSERT_TRUE(api.QueryPosition(pos, 22));
    ASSERT_TRUE(api.QueryCommiRate(rate, 23));
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_TRADING_ACCOUNT, 1, account));
    ASSERT_TRUE(log.WaitFor("ReqQryClientPosition error " + account + " ")) << "the position's turn was refused";
    auto released = std::chrono::steady_clock::now();
    if (c.hold_fund) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4 * t.pace_ms));
      EXPECT_EQ(1u, front.RequestsOf(ctpwire::REQ_QRY_INVESTOR_POSITION, account).size())
          << "only the start-up's position query while the fund answer is out";
      released = std::chrono::steady_clock::now();
      front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT, false);
      front.AnswerStalled(ctpwire::REQ_QRY_TRADING_ACCOUNT);
    }
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE, 1, account, 5s))
        << "the refused query and the one behind it went out";
    std::vector<int> order;
    std::chrono::steady_clock::time_point fund_at, position_at;
    for (const FrontRequest& r : front.Requests()) {
      if (r.user != account || !ctpwire::IsQueryRequest(r.type) || r.request_id < 21) continue;
      order.push_back(r.request_id);
      if (r.request_id == 21) fund_at = r.at;
      if (r.request_id == 22) position_at = r.at;
    }
    EXPECT_EQ((std::vector<int>{21, 22, 23}), order) << "each once, in the order queued";
    EXPECT_GE(position_at, released);
    if (c.per_second > 0) {
      EXPECT_GE(Ms(position_at - fund_at), 1000 - 50) << "within the front's rate";
    }
    auto answered = [&](const char* name, int id) {
      return api.WaitFor([&](const std::vector<Callback>& calls) {
        for (const Callback& call : calls)
          if (call.name == name && call.account == account && call.number == id) return true;
        return false;
      });
    };
    EXPECT_TRUE(answered("OnRspQryFund", 21));
    EXPECT_TRUE(answered("OnRspQryPosition", 22));
  }
}

// A query that the front's flow control turns away at every turn holds up
// neither a queued logout nor a stop.
TEST_F(KestrumApiFront, QueryRefusedAtEveryTurnHoldsUpNeitherLogoutNorRelease) {
  simtest::Watchdog watchdog(30s, "an account with a query refused at every turn");
  front.AnnounceFlowLimits(1, 0);
  front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT);
  for (const std::string account : {"held1", "held2"}) {
    SCOPED_TRACE(account);
    LogIn(account);
    CST::ReqQryFund fund;
    fund.set_account_no(account);
    CST::ReqQryPositon pos;
    pos.set_account_no(account);
    ASSERT_TRUE(api.QueryFund(fund, 41));
    ASSERT_TRUE(api.QueryPosition(pos, 42));
    ASSERT_TRUE(log.WaitFor("ReqQryClientPosition error " + account + " "));
    const auto start = std::chrono::steady_clock::now();
    if (account == "held1") {
      CST::ReqLogOut out;
      out.set_account_no(account);
      ASSERT_TRUE(api.LogOutFromServer(out));
      EXPECT_TRUE(api.WaitForCall("OnRspLogOut", account, 2s)) << "the logout was carried out";
      EXPECT_TRUE(front.WaitForRequests(ctpwire::REQ_USER_LOGOUT, 1, account));
    } else {
      api.Release();
    }
    EXPECT_LT(Ms(std::chrono::steady_clock::now() - start), 2000);
    EXPECT_EQ(1u, front.RequestsOf(ctpwire::REQ_QRY_INVESTOR_POSITION, account).size()) << "never sent";
  }
}

TEST_F(KestrumApiFront, PingOfALiveFrontConnectsWithoutLoggingIn) {
  EXPECT_TRUE(api.SendPingToServer("127.0.0.1", front.Port()));
  EXPECT_TRUE(front.Requests().empty()) << "a front test sends no login";
  EXPECT_TRUE(api.Calls().empty()) << "and raises nothing";
}

TEST_F(KestrumApiFront, StalledStartUpAnswerEndsInALogoutReport) {
  front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION);
  KestrumTimings t = ShortClocks();
  t.startup_wait_ms = 300;
  SetKestrumTimings(t);
  CST::ReqLogin req = LoginOf("stall1");
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(api.WaitForCall("OnRspLogOut", "stall1"));
  auto logout = api.CallsNamed("OnRspLogOut", "stall1").front();
  EXPECT_EQ(START_UP_FAILED_ERROR, logout.error_id);
  EXPECT_EQ("查持仓[stall1]超时!", logout.text);
  EXPECT_TRUE(log.WaitFor("账户[stall1]登录初始化失败,强制退出"));
  EXPECT_TRUE(front.WaitForRequests(ctpwire::REQ_USER_LOGOUT, 1));
  CST::ReqQryFund fund;
  fund.set_account_no("stall1");
  EXPECT_FALSE(api.QueryFund(fund, 1)) << "no session that accepts queries and never sends them";
  EXPECT_FALSE(api.SendOrder(Order("stall1", 3500)));
  EXPECT_STREQ("", api.GetTradingDate("stall1"));

  // The next login starts cleanly.
  front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION, false);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(log.WaitFor("账户[stall1]登录初始化成功!"));
  EXPECT_TRUE(api.QueryFund(fund, 2));
  EXPECT_EQ(2u, front.RequestsOf(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM).size());
}

TEST_F(KestrumApiFront, FrontLostDuringStartUpIsReportedWithItsStep) {
  front.Stall(ctpwire::REQ_QRY_ORDER);
  CST::ReqLogin req = LoginOf("lost1");
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_ORDER, 1));
  front.DropAll();
  ASSERT_TRUE(api.WaitForCall("OnRspLogOut", "lost1"));
  auto logout = api.CallsNamed("OnRspLogOut", "lost1").front();
  EXPECT_EQ(START_UP_FAILED_ERROR, logout.error_id);
  EXPECT_NE(std::string::npos, logout.text.find("查委托[lost1]")) << logout.text;
}

TEST_F(KestrumApiFront, ReleaseDoesNotWaitOutAStalledStartUp) {
  KestrumTimings t = ShortClocks();
  t.startup_wait_ms = KestrumTimings().startup_wait_ms;
  SetKestrumTimings(t);
  front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION);
  CST::ReqLogin req = LoginOf("rel1");
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INVESTOR_POSITION, 1));
  auto start = std::chrono::steady_clock::now();
  api.Release();
  EXPECT_LT(Ms(std::chrono::steady_clock::now() - start), 2000);
  size_t calls = api.Calls().size();
  // The front records what it reads on its own thread: wait for the logout.
  EXPECT_TRUE(front.WaitForRequests(ctpwire::REQ_USER_LOGOUT, 1)) << "logged-in sessions are logged out";
  front.DropAll();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls, api.Calls().size()) << "no callback after Release";
  EXPECT_EQ(1u, front.RequestsOf(ctpwire::REQ_USER_LOGOUT).size());
}

TEST_F(KestrumApiFront, ReloginDuringStalledStartUpReplacesQuietly) {
  KestrumTimings t = ShortClocks();
  t.startup_wait_ms = KestrumTimings().startup_wait_ms;
  SetKestrumTimings(t);
  front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION);
  CST::ReqLogin req = LoginOf("rel2");
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INVESTOR_POSITION, 1));
  front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION, false);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(api.LoginToServer(req));
  EXPECT_LT(Ms(std::chrono::steady_clock::now() - start), 2000);
  ASSERT_TRUE(log.WaitFor("账户[rel2]登录初始化成功!"));
  EXPECT_TRUE(api.CallsNamed("OnDisconnected").empty());
  EXPECT_TRUE(api.CallsNamed("OnRspLogOut").empty());
  EXPECT_TRUE(front.RequestsOf(ctpwire::REQ_USER_LOGOUT).empty()) << "replacement sends no logout";
}

TEST_F(KestrumApiFront, ReplacedReceiversAreFreedAtOnce) {
  const int before = KestrumLiveTradeReceivers();
  CST::ReqLogin req = LoginOf("again1");
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(api.LoginToServer(req));
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INVESTOR, i, "again1"));
    EXPECT_EQ(before + 1, KestrumLiveTradeReceivers()) << "login " << i;
  }
  api.Release();
  EXPECT_EQ(before, KestrumLiveTradeReceivers());
}

TEST_F(KestrumApiFront, TransfersGoOnlyInTheTwoKnownDirections) {
  LogIn("bank1");
  struct Case {
    const char* direction;
    std::string bank;
    bool sent;
    unsigned type;
    const char* trade_code;
  };
  const Case cases[] = {
      {"01", "1", true, ctpwire::REQ_FROM_BANK_TO_FUTURE, "202001"},
      {"02", "1", true, ctpwire::REQ_FROM_FUTURE_TO_BANK, "202002"},
      {"03", "1", false, 0, ""},
      {"", "1", false, 0, ""},
      {"1", "1", false, 0, ""},
      {"01", "1234", false, 0, ""},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    CST::ReqMoneyIo io;
    io.set_account_no("bank1");
    io.set_direction(c.direction);
    io.set_bank_id(c.bank);
    io.set_bank_brch_id("0001");
    io.set_money_pwd("Fund$Pw1");
    io.set_amount(1000);
    EXPECT_EQ(c.sent, api.ReqMoneyIo(io)) << c.direction << "/" << c.bank;
    if (!c.sent) continue;
    ASSERT_TRUE(front.WaitForRequests(c.type, 1));
    ++sent;
    auto f = front.RequestsOf(c.type).back().As<CThostFtdcReqTransferField>();
    EXPECT_STREQ(c.trade_code, f.TradeCode);
    EXPECT_STREQ("bank1", f.AccountID);
    EXPECT_STREQ("8888", f.BrokerID);
    EXPECT_STREQ("RMB", f.CurrencyID);
    EXPECT_EQ(1000, f.TradeAmount);
  }
  EXPECT_EQ(2u, sent);
  EXPECT_TRUE(log.Contains("转账方向无效"));
  for (const std::string& line : log.Lines()) EXPECT_EQ(std::string::npos, line.find("Fund$Pw1")) << line;
}

TEST_F(KestrumApiFront, TradingDateOutlivesTheSession) {
  LogIn("date1");
  const char* date = api.GetTradingDate("date1");
  EXPECT_STREQ("20261212", date);
  api.Release();
  EXPECT_STREQ("20261212", date);
  EXPECT_STREQ("", api.GetTradingDate("date1"));
}

TEST_F(KestrumApiFront, InitOnAnotherObjectMovesTheCallbacks) {
  RecordingApi second;
  second.Init(2, "");
  LogIn("move1");
  EXPECT_TRUE(second.WaitForCall("OnRspLogin", "move1"));
  EXPECT_TRUE(api.CallsNamed("OnRspLogin").empty());
  second.Release();
}

TEST_F(KestrumApiFront, RefusedLoginIsReportedWithTheRequestsAccount) {
  front.RefuseLogins("ref1", 3);
  CST::ReqLogin req = LoginOf("ref1");
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(api.WaitForCall("OnRspLogin", "ref1"));
  auto login = api.CallsNamed("OnRspLogin", "ref1").front();
  EXPECT_EQ(3, login.error_id);
  EXPECT_FALSE(api.SendOrder(Order("ref1", 3500)));
}

TEST_F(KestrumApiFront, OrderReferencesNeverPassIntMax) {
  front.SetMaxOrderRef("max1", "2147483646");
  front.SetMaxOrderRef("max2", "99999999999");
  LogIn("max1");
  LogIn("max2");
  EXPECT_FALSE(api.SendOrder(Order("max1", 3500)));
  EXPECT_FALSE(api.SendOrder(Order("max2", 3500)));
  EXPECT_TRUE(log.Contains("报单引用已用尽"));
  api.Release();
  EXPECT_TRUE(front.RequestsOf(ctpwire::REQ_ORDER_INSERT).empty());
}

TEST_F(KestrumApiFront, ConcurrentOrdersGetDistinctReferences) {
  LogIn("conc1");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) api.SendOrder(Order("conc1", 3500));
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 100));
  std::set<std::string> refs;
  for (const FrontRequest& r : front.RequestsOf(ctpwire::REQ_ORDER_INSERT))
    refs.insert(r.As<CThostFtdcInputOrderField>().OrderRef);
  EXPECT_EQ(100u, refs.size());
}

// Orders sent to one account faster than their answers come back (more than
// the library keeps aside before filing them) each get their own caller's
// numbers back, whatever order the answers come in.
TEST_F(KestrumApiFront, ManyUnansweredOrdersOfOneAccountKeepTheirCallersNumbers) {
  LogIn("many1");
  constexpr int kOrders = 11;
  for (int i = 1; i <= kOrders; ++i) {
    CST::OrderData order = Order("many1", 3500);
    order.set_algo_no(i);
    order.set_private_no(100 + i);
    ASSERT_TRUE(api.SendOrder(order));
  }
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, kOrders, "many1"));
  const auto inserts = front.RequestsOf(ctpwire::REQ_ORDER_INSERT, "many1");
  ASSERT_EQ(static_cast<size_t>(kOrders), inserts.size());
  std::map<std::string, int> algo_of_sys;
  for (int i = kOrders; i >= 1; --i) {
    const std::string ref = inserts[i - 1].As<CThostFtdcInputOrderField>().OrderRef;
    const std::string sys = "       " + std::to_string(500 + i);
    CThostFtdcOrderField working = OrderReturn("many1", ref.c_str(), sys.c_str(), "SHFE");
    working.SessionID = front.LastSession("many1");
    working.LimitPrice = 3500;
    front.SendOrderReturn("many1", working);
    algo_of_sys[std::to_string(500 + i)] = i;
  }
  ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
    int seen = 0;
    for (const Callback& call : calls) seen += call.name == "OnRspOrder" && call.account == "many1";
    return seen >= kOrders;
  }));
  for (const Callback& call : api.CallsNamed("OnRspOrder", "many1")) {
    SCOPED_TRACE(call.order.sys_order());
    ASSERT_EQ(1u, algo_of_sys.count(call.order.sys_order()));
    const int i = algo_of_sys[call.order.sys_order()];
    EXPECT_EQ(i, call.order.algo_no());
    EXPECT_EQ(100 + i, call.order.private_no());
  }
}

// After the library logs in again by itself, the start-up's order query finds
// the working order the caller sent before, by its reference or by its
// exchange number, and the later cancel carries the caller's numbers.
TEST_F(KestrumApiFront, CallersNumbersSurviveAReconnection) {
  struct Case {
    const char* account;
    bool numbered_before_drop;  // the order return with its exchange number came before the drop
  };
  const Case cases[] = {{"acc1", false}, {"acc2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    LogIn(c.account);
    CST::OrderData order = Order(c.account, 3500);
    order.set_algo_no(5);
    order.set_group_no(6);
    ASSERT_TRUE(api.SendOrder(order));
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 1, c.account));
    const std::string ref =
        front.RequestsOf(ctpwire::REQ_ORDER_INSERT, c.account).back().As<CThostFtdcInputOrderField>().OrderRef;
    CThostFtdcOrderField working = OrderReturn(c.account, ref.c_str(), "         123", "SHFE");
    working.SessionID = front.LastSession(c.account);
    working.LimitPrice = 3500;
    working.VolumeTotal = 2;
    std::strcpy(working.TradingDay, "20261212");
    if (c.numbered_before_drop) {
      front.SendOrderReturn(c.account, working);
      ASSERT_TRUE(api.WaitForCall("OnRspOrder", c.account));
    }

    front.SetOrderQueryAnswer(c.account, {working});
    const size_t queries = front.RequestsOf(ctpwire::REQ_QRY_ORDER, c.account).size();
    front.DropAll();
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_ORDER, queries + 1, c.account));
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& call : calls)
        if (call.name == "OnRspQryOrder" && call.account == c.account && call.error_id == 0) return true;
      return false;
    }));
    const CST::OrderData queried = api.CallsNamed("OnRspQryOrder", c.account).back().order;
    EXPECT_EQ("123", queried.sys_order());
    EXPECT_EQ(77, queried.private_no());
    EXPECT_EQ(5, queried.algo_no());
    EXPECT_EQ(6, queried.group_no());

    CThostFtdcOrderField cancelled = working;
    cancelled.OrderStatus = '5';
    std::strcpy(cancelled.CancelTime, "10:00:01");
    front.SendOrderReturn(c.account, cancelled);
    ASSERT_TRUE(api.WaitForCall("OnRspDelOrder", c.account));
    const Callback answer = api.CallsNamed("OnRspDelOrder", c.account).back();
    EXPECT_EQ("d", answer.order.status());
    EXPECT_EQ(77, answer.number);
    EXPECT_EQ(77, answer.order.private_no());
    EXPECT_EQ(5, answer.order.algo_no());
  }
}

// An order of another trading day that happens to have the same exchange
// number is not taken for the caller's order.
TEST_F(KestrumApiFront, AnotherDaysOrderWithTheSameNumberGetsNoCallersNumbers) {
  LogIn("acc3");
  ASSERT_TRUE(api.SendOrder(Order("acc3", 3500)));
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_ORDER_INSERT, 1, "acc3"));
  const std::string ref =
      front.RequestsOf(ctpwire::REQ_ORDER_INSERT, "acc3").back().As<CThostFtdcInputOrderField>().OrderRef;
  CThostFtdcOrderField working = OrderReturn("acc3", ref.c_str(), "         123", "SHFE");
  working.SessionID = front.LastSession("acc3");
  std::strcpy(working.TradingDay, "20261212");
  front.SendOrderReturn("acc3", working);
  ASSERT_TRUE(api.WaitForCall("OnRspOrder", "acc3"));

  CThostFtdcOrderField other = OrderReturn("acc3", "9", "         123", "SHFE");
  other.SessionID = 999;
  std::strcpy(other.TradingDay, "20261213");
  front.SetOrderQueryAnswer("acc3", {other});
  const size_t queries = front.RequestsOf(ctpwire::REQ_QRY_ORDER, "acc3").size();
  front.DropAll();
  ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_ORDER, queries + 1, "acc3"));
  ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
    for (const Callback& call : calls)
      if (call.name == "OnRspQryOrder" && call.account == "acc3" && call.error_id == 0) return true;
    return false;
  }));
  const CST::OrderData queried = api.CallsNamed("OnRspQryOrder", "acc3").back().order;
  EXPECT_EQ("20261213", queried.order_date());
  EXPECT_FALSE(queried.has_private_no());
  EXPECT_FALSE(queried.has_algo_no());
}

// --- calls back into the library from inside callbacks ---

namespace {

// Runs a test's hook after recording some callbacks, on the thread that
// raised them, as a caller that logs in again or pings from a callback does.
class ReentrantApi : public RecordingApi {
 public:
  std::function<void(const std::string& name, const std::string& account)> hook;  // set before the login

  void OnDisconnected(const std::string& account_no) override {
    RecordingApi::OnDisconnected(account_no);
    Run("OnDisconnected", account_no);
  }
  void OnRspLogin(const CST::RspLogin& rsp, int error_id, const std::string& text) override {
    RecordingApi::OnRspLogin(rsp, error_id, text);
    Run("OnRspLogin", rsp.account_no());
  }
  void OnRspOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) override {
    RecordingApi::OnRspOrder(order, error_id, private_no, text);
    Run("OnRspOrder", order.account_no());
  }

 private:
  void Run(const char* name, const std::string& account) {
    if (hook) hook(name, account);
  }
};

// A call that never returns leaves the library's threads waiting on each
// other: the process cannot end, so it ends here with the failure.
void FailIfStuck(const std::atomic<bool>& returned, const char* what) {
  if (!Until([&] { return returned.load(); })) {
    std::fprintf(stderr, "%s from a callback never returned: deadlock\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace

// The start-up gives up (its position query is never answered) while the
// caller is inside a callback of the account's session: the start-up's
// release of the session waits for that callback, which logs in again or
// releases the library. Neither call may wait for the start-up thread.
TEST_F(KestrumApiFront, ReloginOrReleaseFromACallbackWhileTheStartUpFailsReturns) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "Release" : "LoginToServer");
    const std::string account = release ? "reent2" : "reent1";
    KestrumTimings t = ShortClocks();
    t.startup_wait_ms = 300;
    SetKestrumTimings(t);
    front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION);
    ReentrantApi caller;
    caller.Init(2, "");
    CST::ReqLogin req = LoginOf(account);
    std::atomic<bool> armed{true}, returned{false};
    caller.hook = [&](const std::string& name, const std::string&) {
      if (name != "OnRspOrder" || !armed.exchange(false)) return;
      // The start-up has given up and is releasing the session meanwhile.
      ASSERT_TRUE(log.WaitFor("查持仓[" + account + "]超时!"));
      std::this_thread::sleep_for(30ms);
      front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION, false);
      if (release) {
        caller.Release();
      } else {
        CST::ReqLogin again = req;
        EXPECT_TRUE(caller.LoginToServer(again));
      }
      returned = true;
    };
    ASSERT_TRUE(caller.LoginToServer(req));
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INVESTOR_POSITION, 1, account));
    front.SendOrderReturn(account, OrderReturn(account, "1", "  100", "SHFE"));
    FailIfStuck(returned, release ? "Release" : "LoginToServer");
    if (!release) {
      ASSERT_TRUE(log.WaitFor("账户[" + account + "]登录初始化成功!"));
      EXPECT_TRUE(caller.CallsNamed("OnRspLogOut", account).empty()) << "the new login replaced the failed one";
      EXPECT_TRUE(caller.SendOrder(Order(account, 3500)));
    }
    caller.Release();
    EXPECT_STREQ("", caller.GetTradingDate(account.c_str()));
    api.Init(2, "");
  }
}

// The link drops during the start-up: the start-up fails and its OnRspLogOut
// is the one report, never preceded by OnDisconnected. A caller that logs in
// again from OnDisconnected (after a short pause) must not hang either.
TEST_F(KestrumApiFront, LinkLostDuringTheStartUpIsReportedByTheLogoutAlone) {
  front.Stall(ctpwire::REQ_QRY_INVESTOR_POSITION);
  ReentrantApi caller;
  caller.Init(2, "");
  std::atomic<int> relogins{0};
  std::atomic<bool> returned{true};
  caller.hook = [&](const std::string& name, const std::string& account) {
    if (name != "OnDisconnected") return;
    returned = false;
    std::this_thread::sleep_for(2ms);
    CST::ReqLogin again = LoginOf(account);
    caller.LoginToServer(again);
    ++relogins;
    returned = true;
  };
  for (int trial = 0; trial < 12; ++trial) {
    const std::string account = "drop" + std::to_string(trial);
    CST::ReqLogin req = LoginOf(account);
    ASSERT_TRUE(caller.LoginToServer(req));
    ASSERT_TRUE(front.WaitForRequests(ctpwire::REQ_QRY_INVESTOR_POSITION, 1, account));
    front.DropAll();
    ASSERT_TRUE(caller.WaitForCall("OnRspLogOut", account)) << account;
    FailIfStuck(returned, "LoginToServer");
    auto logout = caller.CallsNamed("OnRspLogOut", account).front();
    EXPECT_EQ(START_UP_FAILED_ERROR, logout.error_id);
    EXPECT_NE(std::string::npos, logout.text.find("查持仓[" + account + "]")) << logout.text;
  }
  std::this_thread::sleep_for(100ms);
  FailIfStuck(returned, "LoginToServer");
  EXPECT_TRUE(caller.CallsNamed("OnDisconnected").empty());
  EXPECT_EQ(0, relogins.load());
  caller.Release();
  api.Init(2, "");
}

// Pings from a callback: the ping must not need the caller's thread, which
// is a callback thread of the library and busy with this very callback.
TEST_F(KestrumApiFront, PingsFromACallbackReachALiveFront) {
  ReentrantApi caller;
  caller.Init(2, "");
  std::vector<bool> answers;
  std::atomic<bool> returned{false};
  caller.hook = [&](const std::string& name, const std::string&) {
    if (name != "OnRspLogin" || returned.load()) return;
    for (int i = 0; i < 4; ++i) answers.push_back(caller.SendPingToServer("127.0.0.1", front.Port()));
    returned = true;
  };
  CST::ReqLogin req = LoginOf("ping1");
  ASSERT_TRUE(caller.LoginToServer(req));
  FailIfStuck(returned, "SendPingToServer");
  EXPECT_EQ(std::vector<bool>(4, true), answers);
  EXPECT_FALSE(caller.SendPingToServer("127.0.0.1", 1)) << "nothing listens on port 1";
  caller.Release();
  api.Init(2, "");
}

// Two accounts log each other in again from OnDisconnected, both callbacks
// inside at once, round after round on the library's long-lived callback
// threads. Neither login may wait for the other's running callback, and an
// account's callbacks (its old session's and its new one's) never overlap.
TEST_F(KestrumApiFront, CallbacksThatLogEachOthersAccountsInAgainNeverWaitForEachOther) {
  constexpr int kRounds = 15;
  const std::map<std::string, std::string> other = {{"pairA", "pairB"}, {"pairB", "pairA"}};
  ReentrantApi caller;
  caller.Init(2, "");
  std::map<std::string, std::atomic<int>> busy;
  for (const auto& entry : other) busy[entry.first] = 0;
  std::atomic<int> overlaps{0}, relogins{0}, rounds{0};
  std::mutex m;
  std::condition_variable both;
  int arrived = 0;
  caller.hook = [&](const std::string& name, const std::string& account) {
    if (!other.count(account)) return;
    if (busy[account].fetch_add(1) != 0) ++overlaps;
    if (name == "OnDisconnected") {
      {
        std::unique_lock<std::mutex> lock(m);
        ++arrived;
        both.notify_all();
        both.wait_for(lock, 2s, [&] { return arrived >= 2; });
      }
      CST::ReqLogin again = LoginOf(other.at(account));
      EXPECT_TRUE(caller.LoginToServer(again));
      ++relogins;
    }
    // Long enough for a new session of the account to overlap, if it could.
    std::this_thread::sleep_for(20ms);
    busy[account].fetch_sub(1);
  };
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    int seen = -1;
    auto last = std::chrono::steady_clock::now();
    while (!done.load()) {
      if (rounds.load() != seen) {
        seen = rounds.load();
        last = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - last > 20s) {
        std::fprintf(stderr, "round %d of the mutual re-logins never ended: the callbacks wait for each other\n",
                     seen + 1);
        std::fflush(stderr);
        std::_Exit(1);
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  auto startUps = [&](const std::string& account) {
    int n = 0;
    for (const std::string& line : log.Lines())
      n += line.find("账户[" + account + "]登录初始化成功!") != std::string::npos;
    return n;
  };
  auto waitStartUps = [&](int count) {
    return Until([&] { return startUps("pairA") >= count && startUps("pairB") >= count; }, 60s);
  };
  for (const auto& entry : other) {
    CST::ReqLogin req = LoginOf(entry.first);
    ASSERT_TRUE(caller.LoginToServer(req));
  }
  ASSERT_TRUE(waitStartUps(1));
  for (int round = 1; round <= kRounds; ++round) {
    {
      std::lock_guard<std::mutex> lock(m);
      arrived = 0;
    }
    front.DropAll();
    // Each round logs both accounts in again, once each.
    ASSERT_TRUE(waitStartUps(round + 1)) << "round " << round;
    rounds = round;
  }
  done = true;
  watchdog.join();
  caller.Release();
  EXPECT_EQ(2 * kRounds, relogins.load());
  EXPECT_EQ(0, overlaps.load());
  api.Init(2, "");
}

// Logged-in accounts with nothing to do leave the library's own threads
// asleep: the start-up threads, the heap reserve and the log writer.
TEST_F(KestrumApiFront, IdleSessionsLeaveTheLibrarysThreadsAsleep) {
  for (const char* account : {"idle1", "idle2", "idle3"}) LogIn(account);
  ASSERT_EQ(3, wakeups::Count("CInitThread"));
  // The heap reserve looks again for about a second after the heap moved.
  std::this_thread::sleep_for(1500ms);
  const auto before = wakeups::ByName();
  std::this_thread::sleep_for(1s);
  const auto after = wakeups::ByName();
  for (const char* name : {"CInitThread", "heap reserve", "BaseLogThread"})
    EXPECT_LE(wakeups::Between(before, after, name), 2) << name << " woke with nothing to do";
}

// Queries queued by four long-lived threads, round after round, each while
// the start-up thread may just be going to sleep: every one goes out. A lost
// wake-up leaves a query queued for ever and the round fails. In the second
// case the front allows one unanswered query and a fifth thread answers the
// fund queries late, so that most turns are refused and put back.
TEST_F(KestrumApiFront, QueriesQueuedFromManyThreadsAllGoOut) {
  simtest::Watchdog watchdog(60s, "queries queued from many threads");
  KestrumTimings t = ShortClocks();
  t.pace_ms = 1;
  SetKestrumTimings(t);
  struct Case {
    const char* account;
    int in_flight;
  };
  for (const Case& c : {Case{"wake1", 0}, Case{"wake2", 1}}) {
    SCOPED_TRACE(c.account);
    const bool late = c.in_flight > 0;
    front.AnnounceFlowLimits(c.in_flight, 0);
    LogIn(c.account);
    front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT, late);
    constexpr int kThreads = 4, kRounds = 30;
    std::atomic<int> turn{-1};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
      threads.emplace_back([&, n] {
        for (int r = 0; r < kRounds; ++r) {
          while (turn.load() < r) std::this_thread::sleep_for(100us);
          std::this_thread::sleep_for(std::chrono::microseconds((r * 7 + n * 13) % 40 * 100));
          CST::ReqQryFund fund;
          fund.set_account_no(c.account);
          EXPECT_TRUE(api.QueryFund(fund, 1000 + r * kThreads + n));
        }
      });
    }
    std::thread answerer([&] {
      while (late && !done.load()) {
        std::this_thread::sleep_for(3ms);
        front.AnswerStalled(ctpwire::REQ_QRY_TRADING_ACCOUNT);
      }
    });
    for (int r = 0; r < kRounds; ++r) {
      turn = r;
      if (!front.WaitForRequests(ctpwire::REQ_QRY_TRADING_ACCOUNT, static_cast<size_t>((r + 1) * kThreads), c.account,
                                 10s)) {
        ADD_FAILURE() << "round " << r << ": a queued query never went out";
        break;
      }
    }
    turn = kRounds;
    for (auto& th : threads) th.join();
    done = true;
    answerer.join();
    if (late) {
      EXPECT_TRUE(log.Contains(std::string("QueryAccount error  ") + c.account)) << "turns were refused";
    }
    front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT, false);
  }
  api.Release();
}

namespace {

// One query of each kind for an account, sent with an id.
struct QueryKind {
  const char* callback;
  unsigned request_type;
  std::function<bool(KestrumApi&, const std::string&, int)> send;
};

template <class Req>
std::function<bool(KestrumApi&, const std::string&, int)> QuerySender(bool (KestrumApi::*member)(const Req&, int)) {
  return [member](KestrumApi& api, const std::string& account, int id) {
    Req req;
    req.set_account_no(account);
    return (api.*member)(req, id);
  };
}

std::vector<QueryKind> EveryQueryKind() {
  return {
      {"OnRspQryPosition", ctpwire::REQ_QRY_INVESTOR_POSITION, QuerySender(&KestrumApi::QueryPosition)},
      {"OnRspQryFund", ctpwire::REQ_QRY_TRADING_ACCOUNT, QuerySender(&KestrumApi::QueryFund)},
      {"OnRspQryContract", ctpwire::REQ_QRY_INSTRUMENT, QuerySender(&KestrumApi::QueryContract)},
      {"OnRspQryCommiRate", ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE, QuerySender(&KestrumApi::QueryCommiRate)},
      {"OnRspQryMarginRate", ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE, QuerySender(&KestrumApi::QueryMarginRate)},
      {"OnRspQryOrder", ctpwire::REQ_QRY_ORDER, QuerySender(&KestrumApi::QueryOrder)},
      {"OnRspQryDeal", ctpwire::REQ_QRY_TRADE, QuerySender(&KestrumApi::QueryDeal)},
      {"OnRspQryContractBank", ctpwire::REQ_QRY_CONTRACT_BANK, QuerySender(&KestrumApi::QueryContractBank)},
      {"OnRspQryAccountRegister", ctpwire::REQ_QRY_ACCOUNTREGISTER, QuerySender(&KestrumApi::QueryAccountRegister)},
      {"OnRspQryMoneyIo", ctpwire::REQ_QRY_TRANSFER_SERIAL, QuerySender(&KestrumApi::QueryMoneyIo)},
      {"OnRspQryAccountInfo", ctpwire::REQ_QRY_INVESTOR, QuerySender(&KestrumApi::QueryAccountInfo)},
  };
}

}  // namespace

// Every query kind gets exactly one answer with is_last whatever the front
// does: finds nothing (error 100), answers with an error record or with an
// error answer (the front's error passed on), or turns it away for its flow
// control (90: sent again, then answered).
TEST_F(KestrumApiFront, EveryQueryKindIsAnsweredOnceWhateverTheFrontAnswers) {
  simtest::Watchdog watchdog(120s, "every query kind answered");
  const std::string account = "ans1";
  front.EmptyFunds();
  LogIn(account);
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> refusals;  // of the query's requests, in turn
    int error_id;
    size_t requests;  // that reach the front
  };
  const Case cases[] = {
      {"nothing found", {}, NO_RECORDS_ERROR, 1},
      {"error record", {{31, "own:资金账户不存在"}}, 31, 1},
      {"error answer", {{22, "不合法的查询"}}, 22, 1},
      {"flow control", {{90, "CTP:查询未就绪，请稍后重试"}}, NO_RECORDS_ERROR, 2},
      {"flow control twice, then an error", {{90, "CTP:查询未就绪"}, {90, "CTP:查询未就绪"}, {22, "不合法"}}, 22, 3},
  };
  int id = 600;
  for (const QueryKind& kind : EveryQueryKind()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.callback) + ": " + c.name);
      const size_t before = front.RequestsOf(kind.request_type, account).size();
      front.RefuseRequests(kind.request_type, c.refusals);
      ++id;
      ASSERT_TRUE(kind.send(api, account, id)) << KestrumApi::GetLastRefusal();
      auto answered = [&](const std::vector<Callback>& calls) {
        std::vector<Callback> out;
        for (const Callback& k : calls)
          if (k.name == kind.callback && k.number == id) out.push_back(k);
        return out;
      };
      ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) { return !answered(calls).empty(); }, 5s));
      // A second answer would come behind a later query's.
      const auto probe = kind.request_type == ctpwire::REQ_QRY_INVESTOR ? QuerySender(&KestrumApi::QueryPosition)
                                                                        : QuerySender(&KestrumApi::QueryAccountInfo);
      ASSERT_TRUE(probe(api, account, id + 10000));
      ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
        for (const Callback& k : calls)
          if (k.number == id + 10000) return true;
        return false;
      }));
      const std::vector<Callback> answers = answered(api.Calls());
      ASSERT_EQ(1u, answers.size()) << "answered once";
      EXPECT_EQ(c.error_id, answers[0].error_id) << answers[0].text;
      if (kind.request_type != ctpwire::REQ_QRY_TRADING_ACCOUNT) EXPECT_TRUE(answers[0].is_last);
      if (kind.request_type != ctpwire::REQ_QRY_INSTRUMENT && kind.request_type != ctpwire::REQ_QRY_CONTRACT_BANK) {
        EXPECT_EQ(account, answers[0].account) << "the answer names its account";
      }
      EXPECT_EQ(before + c.requests, front.RequestsOf(kind.request_type, account).size());
    }
  }
}

// A query the front never answers ends, after the bound, with the library's
// own error answer, and the account's next query goes on, whether or not the
// API's flow control waits for the first; the late answer is not a second
// one.
TEST_F(KestrumApiFront, UnansweredQueryEndsAfterItsBoundAndTheNextGoesOn) {
  simtest::Watchdog watchdog(60s, "an unanswered query");
  KestrumTimings t = ShortClocks();
  t.query_answer_ms = 400;
  SetKestrumTimings(t);
  struct Case {
    const char* account;
    int in_flight;
  };
  for (const Case& c : {Case{"mute1", 1}, Case{"mute2", 0}}) {
    SCOPED_TRACE(c.account);
    const std::string account = c.account;
    front.AnnounceFlowLimits(c.in_flight, 0);
    LogIn(account);
    front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT);
    CST::ReqQryFund fund;
    fund.set_account_no(account);
    CST::ReqQryPositon pos;
    pos.set_account_no(account);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(api.QueryFund(fund, 71));
    ASSERT_TRUE(api.QueryPosition(pos, 72));
    auto count_in = [&](const std::vector<Callback>& calls, const char* name, int id) {
      int n = 0;
      for (const Callback& k : calls) n += k.name == name && k.account == account && k.number == id;
      return n;
    };
    auto count = [&](const char* name, int id) { return count_in(api.Calls(), name, id); };
    ASSERT_TRUE(api.WaitFor([&](const auto& calls) { return count_in(calls, "OnRspQryPosition", 72) > 0; }, 10s));
    // Held back by the API's flow control, the next query goes only once the
    // first has ended.
    if (c.in_flight > 0) EXPECT_EQ(1, count("OnRspQryFund", 71)) << "ended before the next query was answered";
    ASSERT_TRUE(api.WaitFor([&](const auto& calls) { return count_in(calls, "OnRspQryFund", 71) > 0; }, 10s));
    ASSERT_EQ(1, count("OnRspQryFund", 71));
    const Callback ended = api.CallsNamed("OnRspQryFund", account).back();
    EXPECT_EQ(QUERY_UNANSWERED_ERROR, ended.error_id);
    EXPECT_FALSE(ended.text.empty());
    EXPECT_GE(Ms(std::chrono::steady_clock::now() - sent), t.query_answer_ms);

    // The front answers at last: the caller already has its answer.
    front.Stall(ctpwire::REQ_QRY_TRADING_ACCOUNT, false);
    front.AnswerStalled(ctpwire::REQ_QRY_TRADING_ACCOUNT);
    ASSERT_TRUE(api.QueryPosition(pos, 73));
    ASSERT_TRUE(api.WaitFor([&](const auto& calls) { return count_in(calls, "OnRspQryPosition", 73) > 0; }, 10s));
    EXPECT_EQ(1, count("OnRspQryFund", 71)) << "the late answer is dropped";
    EXPECT_TRUE(log.Contains("迟到的应答丢弃"));
  }
}

// Long-lived threads over many rounds: callers queue queries for three
// accounts from four threads while the front answers some, finds nothing for
// some, refuses some with an error answer or its flow control (90) and never
// answers others (answered late, after the library has ended them). Every
// round each query is answered once; between rounds Release stops the
// start-up threads and the record stock's, and a new Init, login and order
// start them again. A lost wake-up or a query left waiting hangs a round.
TEST_F(KestrumApiFront, QueriesOfEveryFateAreAnsweredOnceOverManyRounds) {
  simtest::Watchdog watchdog(150s, "rounds of queries of every fate");
  KestrumTimings t = ShortClocks();
  t.pace_ms = 2;
  t.startup_gap_ms = 2;
  t.query_answer_ms = 150;
  SetKestrumTimings(t);
  const std::vector<std::string> accounts = {"fate1", "fate2", "fate3"};
  const std::vector<QueryKind> kinds = EveryQueryKind();
  constexpr int kRounds = 8;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 6;
  int next_id = 1000;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    if (round > 0) api.Init(2, "");
    front.AnnounceFlowLimits(round % 2, 0);
    front.Stall(ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE);  // never answered in time
    for (const std::string& account : accounts) {
      const int done = log.Count("账户[" + account + "]登录初始化成功!");
      CST::ReqLogin req = LoginOf(account);
      ASSERT_TRUE(api.LoginToServer(req));
      ASSERT_TRUE(log.WaitForCount("账户[" + account + "]登录初始化成功!", done + 1)) << account;
    }
    ASSERT_TRUE(api.SendOrder(Order(accounts[0], 3500))) << KestrumApi::GetLastRefusal();
    // The stock's thread names itself once it runs.
    Until([&] { return wakeups::Count("record stock") > 0; });
    EXPECT_EQ(1, wakeups::Count("record stock"));
    // The front's refusals of the round, by kind.
    front.RefuseRequests(ctpwire::REQ_QRY_TRADING_ACCOUNT, {{90, "CTP:查询未就绪"}, {31, "own:拒绝"}, {90, "x"}});
    front.RefuseRequests(ctpwire::REQ_QRY_INVESTOR_POSITION, {{22, "不合法"}, {90, "CTP:查询未就绪"}});
    std::vector<std::pair<std::string, int>> asked[kThreads];  // (callback, id) per thread
    const int first_id = next_id;
    next_id += kThreads * kPerThread;
    std::vector<std::thread> callers;
    for (int th = 0; th < kThreads; ++th) {
      callers.emplace_back([&, th] {
        for (int i = 0; i < kPerThread; ++i) {
          const int id = first_id + th * kPerThread + i;
          const QueryKind& kind = kinds[(id * 7 + round) % kinds.size()];
          if (kind.send(api, accounts[(id + th) % accounts.size()], id)) asked[th].emplace_back(kind.callback, id);
        }
      });
    }
    for (std::thread& c : callers) c.join();
    std::map<int, std::string> expected;
    for (const auto& list : asked)
      for (const auto& q : list) expected[q.second] = q.first;
    ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), expected.size()) << "every query queued";
    std::thread late_answers([&] {
      // Stalled answers come late, now and then.
      for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(100ms);
        front.AnswerStalled(ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE);
      }
    });
    const bool all = api.WaitFor(
        [&](const std::vector<Callback>& calls) {
          std::map<int, int> n;
          for (const Callback& k : calls) {
            auto it = expected.find(k.number);
            if (it != expected.end() && it->second == k.name) ++n[k.number];
          }
          return n.size() == expected.size();
        },
        60s);
    late_answers.join();
    front.Stall(ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE, false);
    front.AnswerStalled(ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE);
    ASSERT_TRUE(all) << "a query was left without its answer";
    // Anything more would come behind one more query of each account.
    for (const std::string& account : accounts) {
      ASSERT_TRUE(QuerySender(&KestrumApi::QueryAccountInfo)(api, account, 1));
    }
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      int n = 0;
      for (const Callback& k : calls) n += k.name == "OnRspQryAccountInfo" && k.number == 1;
      return n >= static_cast<int>(accounts.size());
    }));
    std::map<int, int> answers;
    for (const Callback& k : api.Calls()) {
      auto it = expected.find(k.number);
      if (it != expected.end() && it->second == k.name) ++answers[k.number];
    }
    for (const auto& a : answers) EXPECT_EQ(1, a.second) << "query " << a.first << " " << expected[a.first];
    api.Release();
    EXPECT_EQ(0, wakeups::Count("CInitThread"));
    EXPECT_EQ(0, wakeups::Count("record stock")) << "Release stops the record stock's thread";
    api.Clear();
  }
}
