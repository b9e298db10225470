// Which order a cancel acts on, against the embedded simulator whose
// exchanges number their orders each on their own (SHFE #N and DCE #N of one
// account at once) and afresh each trading day: the order the caller named,
// never another one of that number.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CstValues.h"
#include "SimExchangeTest.h"

namespace {

class KestrumApiOrderKeys : public SimOrdersTest {
 protected:
  KestrumApiOrderKeys() : SimOrdersTest(SimClocks()) {}

  void Configure(sim::SimServer::Config& config) override { config.exchange.perExchangeNumbers = true; }
};

sim::Book MakeBook(double bid, double ask) {
  sim::Book b;
  b.bids[0] = {bid, 10};
  b.asks[0] = {ask, 10};
  return b;
}

}  // namespace

// The other exchange's order of the same number has filled: a cancel naming
// the number alone cancels the one still working.
TEST_F(KestrumApiOrderKeys, AFilledOrderOfTheNumberOnAnotherExchangeDoesNotBlockTheCancel) {
  const std::string acct = "80010001";
  ASSERT_TRUE(server->Exchange().SetBook("m2409", MakeBook(3390, 3400)));
  LogIn(acct);
  const CST::OrderData shfe = Buy(acct, "rb2410", 3500, 1);
  const CST::OrderData dce = Buy(acct, "m2409", 3400, 2);  // fills at once
  ASSERT_EQ(shfe.sys_order(), dce.sys_order()) << "each exchange's first order";
  ASSERT_EQ("SHFE", shfe.exch());
  ASSERT_EQ("DCE", dce.exch());
  ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
    for (const Callback& c : calls)
      if (c.name == "OnRspDeal" && c.number == 2 && c.deal.status() == "c") return true;
    return false;
  }));

  CST::OrderData cancel;
  cancel.set_account_no(acct);
  cancel.set_sys_order(shfe.sys_order());
  ASSERT_TRUE(api.SendDelOrder(cancel));
  ASSERT_TRUE(WaitForCancelOf(1));
  const Callback answer = CancelsOf(1).front();
  EXPECT_EQ(0, answer.error_id) << answer.text;
  EXPECT_EQ("d", answer.order.status());
  EXPECT_EQ("rb2410", answer.order.contract());
  EXPECT_TRUE(CancelsOf(2).empty());
}

// Two working orders of one number: a cancel that carries the order's full
// key (exchange and number, or front, session and reference) acts on that
// one and leaves the other working.
TEST_F(KestrumApiOrderKeys, ACancelByItsFullKeyPicksThatOfTwoWorkingOrdersOfOneNumber) {
  const std::string acct = "80010002";
  LogIn(acct);
  struct Case {
    const char* key;
    bool target_dce;
    bool exch, sys, ref;  // what the cancel carries
  };
  const Case cases[] = {
      {"exchange and number", true, true, true, false},
      {"front, session and reference", false, false, false, true},
      {"number and reference", true, false, true, true},
      {"the whole record", false, true, true, true},
  };
  int private_no = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const CST::OrderData shfe = Buy(acct, "rb2410", 3500, ++private_no);
    const CST::OrderData dce = Buy(acct, "m2409", 3300, ++private_no);
    ASSERT_EQ(shfe.sys_order(), dce.sys_order());
    const CST::OrderData& target = c.target_dce ? dce : shfe;
    const CST::OrderData& other = c.target_dce ? shfe : dce;
    CST::OrderData cancel;
    cancel.set_account_no(acct);
    if (c.exch) cancel.set_exch(target.exch());
    if (c.sys) cancel.set_sys_order(target.sys_order());
    if (c.ref) {
      cancel.set_local_no(target.local_no());
      cancel.set_front_id(target.front_id());
      cancel.set_session_id(target.session_id());
    }
    ASSERT_TRUE(api.SendDelOrder(cancel));
    ASSERT_TRUE(WaitForCancelOf(target.private_no()));
    const Callback answer = CancelsOf(target.private_no()).front();
    EXPECT_EQ(0, answer.error_id) << answer.text;
    EXPECT_EQ("d", answer.order.status());
    EXPECT_EQ(target.contract(), answer.order.contract());
    EXPECT_TRUE(Working(other)) << other.contract() << " must still work";
  }

  // A key whose parts name two orders names none: nothing is sent.
  const CST::OrderData shfe = Buy(acct, "rb2410", 3500, ++private_no);
  const CST::OrderData dce = Buy(acct, "m2409", 3300, ++private_no);
  CST::OrderData mixed;
  mixed.set_account_no(acct);
  mixed.set_exch(dce.exch());
  mixed.set_sys_order(dce.sys_order());
  mixed.set_local_no(shfe.local_no());
  mixed.set_front_id(shfe.front_id());
  mixed.set_session_id(shfe.session_id());
  EXPECT_FALSE(api.SendDelOrder(mixed));
  CST::OrderData alone;  // two working orders of the number: which one is not said
  alone.set_account_no(acct);
  alone.set_sys_order(dce.sys_order());
  EXPECT_FALSE(api.SendDelOrder(alone));
  EXPECT_TRUE(Working(shfe));
  EXPECT_TRUE(Working(dce));
}

// At the next trading day the library forgets the account's orders of the
// day before: they neither block a cancel of today's order of their number
// nor act on it.
TEST_F(KestrumApiOrderKeys, ANewTradingDayForgetsYesterdaysOrders) {
  const std::string acct = "80010003";
  LogIn(acct);
  const std::string firstDay = api.GetTradingDate(acct.c_str());
  const CST::OrderData yesterday = Buy(acct, "rb2410", 3500, 1);  // SHFE #1, expires with its day
  ASSERT_EQ(firstDay, yesterday.order_date());

  std::string why;
  ASSERT_TRUE(server->Exchange().StartTradingDay("", &why)) << why;
  ASSERT_TRUE(WaitForStartUps(acct, 2));
  ASSERT_NE(firstDay, api.GetTradingDate(acct.c_str()));
  CST::OrderData known;
  EXPECT_FALSE(FindKestrumCachedOrder(acct, "SHFE", yesterday.sys_order(), &known)) << "forgotten";

  // Today's DCE #1 is the one order of its number.
  const CST::OrderData dce = Buy(acct, "m2409", 3300, 2);
  ASSERT_EQ(yesterday.sys_order(), dce.sys_order());
  CST::OrderData byNumber;
  byNumber.set_account_no(acct);
  byNumber.set_sys_order(dce.sys_order());
  ASSERT_TRUE(api.SendDelOrder(byNumber));
  ASSERT_TRUE(WaitForCancelOf(2));
  EXPECT_EQ("m2409", CancelsOf(2).front().order.contract());

  // Yesterday's row names nothing today, also once today's SHFE #1 exists.
  EXPECT_FALSE(api.SendDelOrder(yesterday));
  const CST::OrderData today = Buy(acct, "rb2410", 3500, 3);
  ASSERT_EQ(yesterday.sys_order(), today.sys_order());
  ASSERT_EQ(yesterday.exch(), today.exch());
  EXPECT_FALSE(api.SendDelOrder(yesterday));
  EXPECT_TRUE(Working(today));
  EXPECT_TRUE(CancelsOf(1).empty());

  ASSERT_TRUE(api.SendDelOrder(today));
  ASSERT_TRUE(WaitForCancelOf(3));
  EXPECT_EQ("d", CancelsOf(3).front().order.status());
}
