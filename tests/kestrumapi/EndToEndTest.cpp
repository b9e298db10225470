// A trading day through KestrumApi alone against the embedded simulated
// exchange: login and start-up, a filled buy, positions and funds that show
// it, a refused order, a cancelled resting order, bank records and logout.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ReceiverRecorder.h"
#include "SimExchangeTest.h"
#include "TestWait.h"

using namespace std::chrono_literals;

namespace {

// The fixture's timings: small poll, pace and start-up gap values with a 3000 ms start-up wait, so
// that every step of the day finishes well inside the 10 s default of Until below.
KestrumTimings EndToEndClocks() {
  KestrumTimings t;
  t.poll_ms = 5;
  t.pace_ms = 30;
  t.startup_gap_ms = 10;
  t.startup_wait_ms = 3000;
  return t;
}

// Runs against the embedded simulated exchange, with api recording each callback as a Raised entry
// that carries its name, request number, error id, text and is_last flag.
class EndToEnd : public SimExchangeTest<ReceiverRecorder> {
 protected:
  EndToEnd() : SimExchangeTest(EndToEndClocks()) {}

  // Polls pred over the raised callbacks.
  bool Until(const std::function<bool(const std::vector<Raised>&)>& pred, std::chrono::milliseconds timeout = 10s) {
    // Each poll hands pred a fresh snapshot from api.All(), so a predicate always sees every
    // callback recorded so far, not only new ones.
    return ::Until([&] { return pred(api.All()); }, timeout);
  }
  // The records of one answer once its last record arrived.
  std::vector<Raised> Answer(const std::string& name, int request_id) {
    // The result is rebuilt from the whole snapshot on each poll, which is why it is cleared
    // first. It is complete once its last matching record has is_last set. On timeout the Until
    // result is ignored and whatever matched at the final poll is returned, possibly nothing, so
    // callers check the contents themselves.
    std::vector<Raised> out;
    Until([&](const std::vector<Raised>& all) {
      out.clear();
      for (const Raised& r : all)
        if (r.name == name && r.number == request_id) out.push_back(r);
      return !out.empty() && out.back().is_last;
    });
    return out;
  }
  // A buy order with the open and speculative flags all "0". algo_no is derived from private_no so
  // a test can see it come back, e.g. private_no 55 gives algo_no 955.
  CST::OrderData Buy(const std::string& account, const std::string& contract, double price, int vol, int private_no) {
    CST::OrderData o;
    o.set_account_no(account);
    o.set_contract(contract);
    o.set_bs_flag("0");
    o.set_eo_flag("0");
    o.set_sh_flag("0");
    o.set_price(price);
    o.set_vol(vol);
    o.set_private_no(private_no);
    o.set_algo_no(900 + private_no);
    return o;
  }
  // Reads each record as PositionData and returns total_position of the first error-free long
  // record for the contract. It returns 0 when there is none, so an account with no position yet
  // counts from zero.
  static int LongLots(const std::vector<Raised>& answer, const std::string& contract) {
    for (const Raised& r : answer) {
      const auto& p = r.As<CST::PositionData>();
      if (r.error_id == 0 && p.contract() == contract && p.bs_flag() == "0") return p.total_position();
    }
    return 0;
  }
};

}  // namespace

TEST_F(EndToEnd, AccountDayFromLoginToLogout) {
  const std::string acct = "80010003";
  CST::ReqLogin login = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(login));
  ASSERT_TRUE(api.WaitFor("OnRspLogin"));
  Raised answer = api.Named("OnRspLogin").front();
  ASSERT_EQ(0, answer.error_id) << answer.text;
  EXPECT_EQ(acct, answer.As<CST::RspLogin>().account_no());
  EXPECT_EQ(server->Exchange().TradingDay(), answer.As<CST::RspLogin>().trade_date());
  // The start-up answers, including the position query under START_UP_REQUEST_ID, are read only
  // after the log reports this account's start-up as done.
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  // A baseline, so the later +2 check holds whatever positions the market data gives the account.
  const int long_before = LongLots(Answer("OnRspQryPosition", START_UP_REQUEST_ID), "rb2410");
  ASSERT_EQ(1u, api.Named("OnRspQryAccountInfo").size());
  EXPECT_EQ("李娜", api.Named("OnRspQryAccountInfo")[0].As<CST::AccountInfo>().account_name());

  CST::ReqQryFund fund_req;
  fund_req.set_account_no(acct);
  ASSERT_TRUE(api.QueryFund(fund_req, 500));
  ASSERT_TRUE(api.WaitFor("OnRspQryFund"));
  // Fund baseline for the commission, margin and available-fund comparisons after the fill.
  const CST::FundData fund_before = api.Named("OnRspQryFund")[0].As<CST::FundData>();

  // Buy 2 lots at the ask: entered, then filled.
  sim::Book book;
  ASSERT_TRUE(server->Exchange().GetBook("rb2410", &book));
  // Make sure the best ask can fill all 2 lots at one price. Only its volume is raised; the price
  // stays, so the fill price can be compared exactly below.
  if (book.asks[0].volume < 2) {
    book.asks[0].volume = 5;
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  }
  ASSERT_TRUE(api.SendOrder(Buy(acct, "rb2410", book.asks[0].price, 2, 55)));
  // Sums cvol over all deal callbacks, so the wait ends whether the 2 lots come as one deal or as
  // several partial ones.
  ASSERT_TRUE(Until([](const std::vector<Raised>& all) {
    int lots = 0;
    for (const Raised& r : all)
      if (r.name == "OnRspDeal") lots += r.As<CST::DealData>().cvol();
    return lots >= 2;
  }));
  std::vector<Raised> all = api.All();
  // all.size() serves as "not found". If no order answer arrived, first_order stays at size and
  // the ordering check below fails.
  size_t first_order = all.size(), first_deal = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == "OnRspOrder" && first_order == all.size()) first_order = i;
    if (all[i].name == "OnRspDeal" && first_deal == all.size()) first_deal = i;
  }
  ASSERT_LT(first_order, first_deal) << "the order is entered before it fills";
  const auto& entered = all[first_order].As<CST::OrderData>();
  EXPECT_EQ("a", entered.status());
  EXPECT_EQ(55, all[first_order].number);
  EXPECT_EQ(955, entered.algo_no()) << "the caller's batch number comes back";
  EXPECT_FALSE(entered.sys_order().empty());
  // The last deal carries the final state: fully filled, nothing left.
  const Raised filled = api.Named("OnRspDeal").back();
  const auto& deal = filled.As<CST::DealData>();
  EXPECT_EQ("c", deal.status());
  EXPECT_EQ(2, deal.vol());
  EXPECT_EQ(0, deal.nvol());
  EXPECT_EQ(55, filled.number);
  EXPECT_EQ(955, deal.algo_no());
  EXPECT_EQ(entered.sys_order(), deal.sys_order());
  EXPECT_EQ(book.asks[0].price, deal.cprice());

  // Positions and funds show the fill.
  CST::ReqQryPositon pos_req;
  pos_req.set_account_no(acct);
  ASSERT_TRUE(api.QueryPosition(pos_req, 501));
  std::vector<Raised> positions = Answer("OnRspQryPosition", 501);
  EXPECT_EQ(long_before + 2, LongLots(positions, "rb2410"));
  ASSERT_TRUE(api.QueryFund(fund_req, 502));
  // Waits for a second fund answer; index 1 is the reply to request 502, since 500 was the first.
  ASSERT_TRUE(api.WaitFor("OnRspQryFund", 2));
  const Raised fund_after = api.Named("OnRspQryFund")[1];
  EXPECT_EQ(502, fund_after.number);
  EXPECT_GT(fund_after.As<CST::FundData>().commi(), fund_before.commi());
  EXPECT_GT(fund_after.As<CST::FundData>().hold_margin(), fund_before.hold_margin());
  EXPECT_LT(fund_after.As<CST::FundData>().avail_fund(), fund_before.avail_fund());

  // An order the front refuses comes back "e" with the front's reason.
  ASSERT_TRUE(api.SendOrder(Buy(acct, "xx9999", 100, 1, 66)));
  // The refusal may come as one or more order answers numbered 66; each of them is checked below.
  ASSERT_TRUE(Until([](const std::vector<Raised>& all) {
    for (const Raised& r : all)
      if (r.name == "OnRspOrder" && r.number == 66) return true;
    return false;
  }));
  for (const Raised& r : api.Named("OnRspOrder")) {
    if (r.number != 66) continue;
    EXPECT_EQ("e", r.As<CST::OrderData>().status());
    EXPECT_NE(0, r.error_id);
    EXPECT_FALSE(r.text.empty());
    EXPECT_EQ(r.text, r.As<CST::OrderData>().status_msg());
    EXPECT_EQ(966, r.As<CST::OrderData>().algo_no()) << "the sent copy was found by its request";
  }

  // A resting order is cancelled.
  ASSERT_TRUE(server->Exchange().GetBook("rb2410", &book));
  // Priced 50 under the best bid, so the order rests instead of filling and can be cancelled.
  ASSERT_TRUE(api.SendOrder(Buy(acct, "rb2410", book.bids[0].price - 50, 1, 77)));
  // Waits for the answer that carries a system order number, because the cancel is addressed by
  // that number.
  ASSERT_TRUE(Until([](const std::vector<Raised>& all) {
    for (const Raised& r : all)
      if (r.name == "OnRspOrder" && r.number == 77 && !r.As<CST::OrderData>().sys_order().empty()) return true;
    return false;
  }));
  CST::OrderData resting;
  for (const Raised& r : api.Named("OnRspOrder"))
    if (r.number == 77) resting = r.As<CST::OrderData>();
  EXPECT_EQ("a", resting.status());
  // The cancel names the order only by account, system order number and exchange.
  CST::OrderData cancel;
  cancel.set_account_no(acct);
  cancel.set_sys_order(resting.sys_order());
  cancel.set_exch(resting.exch());
  ASSERT_TRUE(api.SendDelOrder(cancel));
  ASSERT_TRUE(api.WaitFor("OnRspDelOrder"));
  const Raised del = api.Named("OnRspDelOrder").front();
  EXPECT_EQ("d", del.As<CST::OrderData>().status());
  EXPECT_EQ(77, del.number);
  EXPECT_FALSE(del.As<CST::OrderData>().del_time().empty());

  // Bank records are named from the banks the front reported.
  CST::ReqQryContractBank banks;
  banks.set_account_no(acct);
  ASSERT_TRUE(api.QueryContractBank(banks, 503));
  // The bank list is queried first, so the register records that follow can carry bank names.
  ASSERT_FALSE(Answer("OnRspQryContractBank", 503).empty());
  CST::ReqQryAccountRegister regs;
  regs.set_account_no(acct);
  ASSERT_TRUE(api.QueryAccountRegister(regs, 504));
  for (const Raised& r : Answer("OnRspQryAccountRegister", 504)) {
    EXPECT_FALSE(r.As<CST::AccountRegister>().bank_name().empty()) << r.As<CST::AccountRegister>().bank_id();
  }
  CST::ReqMoneyIo deposit;
  deposit.set_account_no(acct);
  deposit.set_direction("01");
  deposit.set_bank_id("3");
  deposit.set_bank_brch_id("0000");
  deposit.set_money_pwd("123456");
  deposit.set_amount(1000);
  // The deposit's own answer is not awaited. The transfer query that follows is expected to list
  // it as its last record, with direction and bank shown as text rather than codes.
  ASSERT_TRUE(api.ReqMoneyIo(deposit));
  CST::ReqQryMoneyIo transfers;
  transfers.set_account_no(acct);
  ASSERT_TRUE(api.QueryMoneyIo(transfers, 505));
  std::vector<Raised> records = Answer("OnRspQryMoneyIo", 505);
  ASSERT_FALSE(records.empty());
  const auto& io = records.back().As<CST::MoneyIoData>();
  EXPECT_EQ("入金", io.direction());
  EXPECT_EQ("中国银行", io.bank_name());
  EXPECT_EQ(1000, io.amount());

  CST::ReqLogOut logout;
  logout.set_account_no(acct);
  ASSERT_TRUE(api.LogOutFromServer(logout));
  ASSERT_TRUE(api.WaitFor("OnRspLogOut"));
  const Raised out = api.Named("OnRspLogOut").front();
  EXPECT_EQ(acct, out.As<CST::RspLogOut>().account_no());
  EXPECT_EQ(0, out.error_id);
}
