// The library against the embedded simulated exchange: a whole account day
// (login, start-up, order, cancel) and a start-up whose answer never ends.
#include <gtest/gtest.h>

#include <string>

#include "SimExchangeTest.h"

namespace {

class KestrumApiSim : public SimExchangeTest<RecordingApi> {
 protected:
  KestrumApiSim() : SimExchangeTest(SimClocks()) {}
};

}  // namespace

// Waits for OnRspLogin and then for the start-up success log line, which comes after the login
// answer. The exchange counters are read only after that line, so each start-up request has
// reached the exchange by then and shows exactly once for one login.
TEST_F(KestrumApiSim, AccountDayFromLoginToCancel) {
  const std::string acct = "80010001";
  CST::ReqLogin req = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(api.WaitForCall("OnRspLogin", acct));
  EXPECT_EQ(0, api.CallsNamed("OnRspLogin", acct).front().error_id);
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  // The trading date the library keeps for the account must match the exchange's day.
  EXPECT_EQ(server->Exchange().TradingDay(), api.GetTradingDate(acct.c_str()));

  // These are per-account request counters on the exchange. A count of 2 for any kind would mean
  // the start-up sent that request twice.
  sim::Counters c = server->Exchange().AccountCounters(acct);
  EXPECT_EQ(1, c.of(sim::RequestKind::SettlementConfirm));
  EXPECT_EQ(1, c.of(sim::RequestKind::QryPosition));
  EXPECT_EQ(1, c.of(sim::RequestKind::QryOrder));
  EXPECT_EQ(1, c.of(sim::RequestKind::QryTrade));
  EXPECT_EQ(1, c.of(sim::RequestKind::QryInvestor));

  sim::Book book;
  ASSERT_TRUE(server->Exchange().GetBook("rb2410", &book));
  CST::OrderData order;
  order.set_account_no(acct);
  order.set_contract("rb2410");
  order.set_bs_flag("0");
  order.set_eo_flag("0");
  order.set_sh_flag("0");
  // If the fifth bid level has volume, the price is 5 below it, so the order stays open for the
  // cancel below; otherwise it is a fixed 3500. For example, bids[4] = {3600, 3} gives 3595.
  order.set_price(book.bids[4].volume > 0 ? book.bids[4].price - 5 : 3500);
  order.set_vol(1);
  // The caller's private_no, 31, comes back as the number of the order callback.
  order.set_private_no(31);
  ASSERT_TRUE(api.SendOrder(order));
  ASSERT_TRUE(api.WaitForCall("OnRspOrder", acct));
  // back() takes the latest order answer; its sys_order and exch are what the cancel must name.
  Callback entered = api.CallsNamed("OnRspOrder", acct).back();
  ASSERT_EQ("a", entered.order.status()) << entered.text;
  EXPECT_EQ(31, entered.number);
  EXPECT_FALSE(entered.order.sys_order().empty());

  // The cancel carries only the account, the exchange order number and the exchange, all taken
  // from the entered answer.
  CST::OrderData cancel;
  cancel.set_account_no(acct);
  cancel.set_sys_order(entered.order.sys_order());
  cancel.set_exch(entered.order.exch());
  ASSERT_TRUE(api.SendDelOrder(cancel));
  ASSERT_TRUE(api.WaitForCall("OnRspDelOrder", acct));
  EXPECT_EQ("d", api.CallsNamed("OnRspDelOrder", acct).back().order.status());
}

// With startup_wait_ms cut to 300 and the last position record held back, the position answer
// never ends. The library gives up after the wait and logs the account out with
// START_UP_FAILED_ERROR.
TEST_F(KestrumApiSim, PositionAnswerThatNeverEndsLogsTheAccountOut) {
  const std::string acct = "80010002";
  // The timings are copied, changed and set back, so the other clocks stay as SimClocks set them.
  KestrumTimings t = GetKestrumTimings();
  t.startup_wait_ms = 300;
  SetKestrumTimings(t);
  // This must come before the login so the start-up's first position query is the one held back.
  server->Exchange().HoldBackLastRecord(acct, sim::RequestKind::QryPosition);
  CST::ReqLogin req = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(api.WaitForCall("OnRspLogOut", acct));
  Callback out = api.CallsNamed("OnRspLogOut", acct).front();
  EXPECT_EQ(START_UP_FAILED_ERROR, out.error_id);
  EXPECT_EQ("查持仓[" + acct + "]超时!", out.text);
  EXPECT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化失败,强制退出"));
  CST::ReqQryFund fund;
  fund.set_account_no(acct);
  // After the forced logout the account has no session, so QueryFund returns false.
  EXPECT_FALSE(api.QueryFund(fund, 1));

  // A new login starts over, confirming again.
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  // The count is 2: one confirm from the failed start-up, which got as far as positions, and one
  // from the new start-up.
  EXPECT_EQ(2, server->Exchange().AccountCounters(acct).of(sim::RequestKind::SettlementConfirm));
}

// A login that replaces a session whose start-up is still running stops the old
// start-up quietly: nobody is logged out, and the new session starts up and
// trades.
TEST_F(KestrumApiSim, ReLoginDuringAStalledStartUpLogsNobodyOut) {
  // Each case stalls the first start-up at a different point before the second login replaces it.
  struct Case {
    const char* stall;
    bool hold_back_positions;  // stalled awaiting the position answer's end
    int gap_ms;                // else stalled in the pause before the order query
  };
  // The first case holds positions back with a 20 ms gap. The second lets positions finish but
  // sets a 1500 ms gap, so the start-up sits in the pause before the order query when the second
  // login arrives.
  const Case cases[] = {{"awaiting positions", true, 20}, {"pausing before orders", false, 1500}};
  const std::string acct = "80010001";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall);
    KestrumTimings t = GetKestrumTimings();
    t.startup_gap_ms = c.gap_ms;
    t.startup_wait_ms = 20000;  // the stall outlasts the test
    SetKestrumTimings(t);
    if (c.hold_back_positions) server->Exchange().HoldBackLastRecord(acct, sim::RequestKind::QryPosition);
    // Login answers so far, so the wait below needs one more than this rather than any earlier
    // one.
    const int logins = api.CallsNamed("OnRspLogin", acct).size();
    CST::ReqLogin req = LoginOf(acct);
    ASSERT_TRUE(api.LoginToServer(req));
    if (c.hold_back_positions) {
      // Position records arrive, but the answer never ends.
      ASSERT_TRUE(log.WaitFor("OnRspQryClientPosition:RequestID=[-100]"));
    } else {
      // Waits for both a new login answer and a position answer, which puts the start-up inside
      // the 1500 ms gap.
      ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
        return RecordingApi::Count(calls, "OnRspLogin", acct) > logins &&
               RecordingApi::Count(calls, "OnRspQryPosition", acct) > 0;
      }));
    }
    // The gap goes back to 20 so the replacing session's own start-up is not slowed by the 1500 ms
    // pause; startup_wait_ms stays at 20000.
    t.startup_gap_ms = 20;
    SetKestrumTimings(t);

    // Logs the same account in again while the first start-up is still stalled.
    ASSERT_TRUE(api.LoginToServer(req));
    ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
    // The stalled start-up ended without any OnRspLogOut for the account.
    EXPECT_TRUE(api.CallsNamed("OnRspLogOut", acct).empty());

    CST::OrderData order;
    order.set_account_no(acct);
    order.set_contract("rb2410");
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(3500);
    order.set_vol(1);
    // Counts the order answers before sending, so the wait sees this order's answer and not an
    // earlier one.
    const int answers = api.CallsNamed("OnRspOrder", acct).size();
    ASSERT_TRUE(api.SendOrder(order));
    ASSERT_TRUE(api.WaitFor(
        [&](const std::vector<Callback>& calls) { return RecordingApi::Count(calls, "OnRspOrder", acct) > answers; }));
    EXPECT_EQ(0, api.CallsNamed("OnRspOrder", acct).back().error_id) << api.CallsNamed("OnRspOrder", acct).back().text;
    EXPECT_TRUE(api.CallsNamed("OnRspLogOut", acct).empty());
    // The recorder and the log are emptied for the next case; the server is not reset between
    // cases.
    api.Clear();
    log.Clear();
  }
}

// Sends an order with private_no 41 and algo_no 9, then has the exchange drop the account's
// connections. After the library's new start-up, the re-queried order and the later cancel answer
// must still carry 41 and 9.
TEST_F(KestrumApiSim, WorkingOrderKeepsTheCallersNumbersAcrossADroppedConnection) {
  const std::string acct = "80010003";
  CST::ReqLogin req = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  CST::OrderData order;
  order.set_account_no(acct);
  order.set_contract("rb2410");
  order.set_bs_flag("0");
  order.set_eo_flag("0");
  order.set_sh_flag("0");
  order.set_price(3500);  // below the book: it works
  order.set_vol(1);
  order.set_private_no(41);
  order.set_algo_no(9);
  ASSERT_TRUE(api.SendOrder(order));
  ASSERT_TRUE(api.WaitForCall("OnRspOrder", acct));
  const CST::OrderData entered = api.CallsNamed("OnRspOrder", acct).back().order;
  ASSERT_EQ("a", entered.status());

  // The log is emptied before the drop, so the success line waited for below comes from the
  // start-up after the reconnect and not from the first login.
  log.Clear();
  server->Exchange().DropConnections(acct);
  ASSERT_TRUE(api.WaitForCall("OnDisconnected", acct));
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  bool requeried = false;
  // The orders are matched by sys_order because the query can return other orders. requeried makes
  // the test fail if no record matched at all.
  for (const Callback& c : api.CallsNamed("OnRspQryOrder", acct)) {
    if (c.order.sys_order() != entered.sys_order()) continue;
    requeried = true;
    EXPECT_EQ(41, c.order.private_no());
    EXPECT_EQ(9, c.order.algo_no());
  }
  EXPECT_TRUE(requeried);

  CST::OrderData cancel;
  cancel.set_account_no(acct);
  cancel.set_sys_order(entered.sys_order());
  cancel.set_exch(entered.exch());
  ASSERT_TRUE(api.SendDelOrder(cancel));
  ASSERT_TRUE(api.WaitForCall("OnRspDelOrder", acct));
  const Callback answer = api.CallsNamed("OnRspDelOrder", acct).back();
  EXPECT_EQ("d", answer.order.status());
  // The cancel answer's number is 41, the private_no given before the connection dropped.
  EXPECT_EQ(41, answer.number);
  EXPECT_EQ(9, answer.order.algo_no());
}

// Two orders of one account trade with each other: two deals under one
// TradeID, each counted into its own order. A trade reported twice is
// counted once.
TEST_F(KestrumApiSim, SelfTradeGivesTwoDealsAndARepeatedTradeCountsOnce) {
  const std::string acct = "80010010";
  sim::Book book;
  book.bids[0] = {3640, 5};
  book.asks[0] = {3660, 5};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  CST::ReqLogin req = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  // send returns the latest order answer after the answer count has risen above its value from
  // before sending.
  auto send = [&](const char* bs, double price, int vol, int private_no) {
    CST::OrderData order;
    order.set_account_no(acct);
    order.set_contract("rb2410");
    order.set_bs_flag(bs);
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(price);
    order.set_vol(vol);
    order.set_private_no(private_no);
    const size_t answers = api.CallsNamed("OnRspOrder", acct).size();
    EXPECT_TRUE(api.SendOrder(order));
    EXPECT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      return static_cast<size_t>(RecordingApi::Count(calls, "OnRspOrder", acct)) > answers;
    }));
    return api.CallsNamed("OnRspOrder", acct).back().order;
  };
  const CST::OrderData buy = send("0", 3655, 2, 51);
  const CST::OrderData sell = send("1", 3645, 2, 52);
  ASSERT_EQ("a", buy.status());
  ASSERT_EQ("a", sell.status());

  std::string why;
  // If CrossOrders fails, why receives the exchange's reason.
  ASSERT_TRUE(server->Exchange().CrossOrders(buy.sys_order(), sell.sys_order(), &why)) << why;
  ASSERT_TRUE(api.WaitFor(
      [&](const std::vector<Callback>& calls) { return RecordingApi::Count(calls, "OnRspDeal", acct) == 2; }));
  std::vector<Callback> deals = api.CallsNamed("OnRspDeal", acct);
  // Both deals come from one cross and share one sys_match.
  EXPECT_EQ(deals[0].deal.sys_match(), deals[1].deal.sys_match());
  for (const Callback& d : deals) {
    SCOPED_TRACE(d.deal.sys_order());
    // Each deal is tied to its order by sys_order, so its number must be that order's private_no,
    // 51 or 52.
    const bool isBuy = d.deal.sys_order() == buy.sys_order();
    EXPECT_EQ(isBuy ? 51 : 52, d.number);
    EXPECT_EQ(isBuy ? "0" : "1", d.deal.bs_flag());
    EXPECT_EQ("c", d.deal.status());
    // nvol 0 and cvol 2 mean both lots of each order were counted into it.
    EXPECT_EQ(0, d.deal.nvol());
    EXPECT_EQ(2, d.deal.cvol());
    EXPECT_EQ(server->Exchange().TradingDay(), d.deal.trading_day());
  }

  // A buy of 2 takes 1 lot from the book; its trade return comes twice.
  server->Trade().DuplicateNextTrade(acct);
  // The ask is cut to one lot at 3660, so a buy of 2 at 3660 fills 1 lot and leaves 1.
  book.asks[0] = {3660, 1};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  send("0", 3660, 2, 53);
  ASSERT_TRUE(api.WaitFor(
      [&](const std::vector<Callback>& calls) { return RecordingApi::Count(calls, "OnRspDeal", acct) == 4; }));
  deals = api.CallsNamed("OnRspDeal", acct);
  // Deals 2 and 3 report one trade under the same sys_match. Both show nvol 1 (2 - 1), so the
  // repeat was not counted as a second lot, which would have left nvol at 0.
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(deals[2].deal.sys_match(), deals[i].deal.sys_match());
    EXPECT_EQ("p", deals[i].deal.status()) << "counted once: one of two lots";
    EXPECT_EQ(1, deals[i].deal.nvol());
  }
}

// The front moves to a new trading day, or comes back without its state: the
// library logs in again by itself, confirms the day's settlement, and orders
// are accepted.
TEST_F(KestrumApiSim, ReLoginAfterANewTradingDayOrAFrontRestartConfirmsTheSettlement) {
  // Both changes run in turn on one account. After each, the library's own new login must confirm
  // the settlement exactly once, report the exchange's day and accept an order.
  const std::string acct = "80010006";
  CST::ReqLogin req = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  const std::string firstDay = api.GetTradingDate(acct.c_str());
  // One lot bought at the best ask: its deal, which the library counts.
  auto buyAtTheAsk = [&](int private_no) {
    // Prices the buy at the best ask so it fills. It waits for a deal carrying this private_no
    // from any account and returns it, or an empty DealData if none is recorded for the account.
    sim::Book book;
    EXPECT_TRUE(server->Exchange().GetBook("rb2410", &book));
    CST::OrderData order;
    order.set_account_no(acct);
    order.set_contract("rb2410");
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(book.asks[0].price);
    order.set_vol(1);
    order.set_private_no(private_no);
    EXPECT_TRUE(api.SendOrder(order));
    EXPECT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& c : calls)
        if (c.name == "OnRspDeal" && c.number == private_no) return true;
      return false;
    }));
    for (const Callback& c : api.CallsNamed("OnRspDeal", acct))
      if (c.number == private_no) return c.deal;
    return CST::DealData();
  };
  const CST::DealData firstDeal = buyAtTheAsk(60);
  EXPECT_EQ("c", firstDeal.status());
  for (const char* change : {"new trading day", "restart without state"}) {
    SCOPED_TRACE(change);
    log.Clear();
    // For a restart this stays 0, since the new server counts from zero. For a new day it holds
    // this server's count so far. Either way the expected total is one more than confirmed.
    int64_t confirmed = 0;  // by this server before the change
    if (std::string(change) == "new trading day") {
      confirmed = server->Exchange().AccountCounters(acct).of(sim::RequestKind::SettlementConfirm);
      std::string why;
      ASSERT_TRUE(server->Exchange().StartTradingDay("", &why)) << why;
    } else {
      // The new server takes the old one's trade and market-data ports, so the library can reach
      // it again with no login from the test.
      sim::SimServer::Config config;
      config.exchange.dataDir = KESTRUM_SIM_DATA;
      config.exchange.runMarket = false;
      config.tradePort = server->TradePort();
      config.mdPort = server->MdPort();
      // The old server is destroyed before Start, so its ports are released first.
      server.reset();
      std::string error;
      server = sim::SimServer::Start(config, &error);
      ASSERT_NE(nullptr, server) << error;
    }
    ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
    EXPECT_EQ(confirmed + 1, server->Exchange().AccountCounters(acct).of(sim::RequestKind::SettlementConfirm));
    EXPECT_EQ(server->Exchange().TradingDay(), api.GetTradingDate(acct.c_str()));
    // confirmed is above 0 only in the new-day pass.
    if (confirmed > 0) {
      EXPECT_NE(firstDay, api.GetTradingDate(acct.c_str()));
      // The new day numbers orders and trades afresh: the same numbers as
      // yesterday's fill, counted all the same.
      const CST::DealData deal = buyAtTheAsk(62);
      EXPECT_EQ(firstDeal.sys_order(), deal.sys_order());
      EXPECT_EQ(firstDeal.sys_match(), deal.sys_match());
      EXPECT_EQ("c", deal.status());
      EXPECT_EQ(0, deal.nvol());
    }

    CST::OrderData order;
    order.set_account_no(acct);
    order.set_contract("rb2410");
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(3500);
    order.set_vol(1);
    order.set_private_no(61);
    // Clearing first means the OnRspOrder waited for, and back(), are this order's answer.
    api.Clear();
    ASSERT_TRUE(api.SendOrder(order));
    ASSERT_TRUE(api.WaitForCall("OnRspOrder", acct));
    const Callback answer = api.CallsNamed("OnRspOrder", acct).back();
    EXPECT_EQ(0, answer.error_id) << answer.text;
    EXPECT_EQ("a", answer.order.status());
    EXPECT_EQ(61, answer.number);
  }
}

// The order's log line shows its price as the trader sees it: with the
// price's own decimals while the contract is unknown to the library, with
// the contract's once its answer has come (T2409 ticks 0.005: 3 decimals).
TEST_F(KestrumApiSim, OrderLogLinesShowThePriceWithItsContractsDecimals) {
  // Sends T2409 orders before and after a contract query and checks how many decimals the price
  // has in the order log line.
  const std::string acct = "80010001";
  CST::ReqLogin req = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(req));
  ASSERT_TRUE(log.WaitFor("账户[" + acct + "]登录初始化成功!"));
  auto send = [&](double price, int private_no) {
    CST::OrderData order;
    order.set_account_no(acct);
    order.set_contract("T2409");
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(price);
    order.set_vol(1);
    order.set_private_no(private_no);
    return api.SendOrder(order);
  };
  ASSERT_TRUE(send(102.005, 41));
  // Before any contract answer, the price appears with its own three decimals, 102.005.
  EXPECT_TRUE(log.WaitFor("InstrumentID=T2409, Direction=0, OffsetFlag=0, Price=102.005,"));

  CST::ReqQryContract all;
  all.set_account_no(acct);
  // Queries all contracts with request id 9 and waits for the last answer, so the library knows
  // T2409's tick.
  ASSERT_TRUE(api.QueryContract(all, 9));
  ASSERT_TRUE(api.WaitFor([](const std::vector<Callback>& calls) {
    for (const Callback& c : calls)
      if (c.name == "OnRspQryContract" && c.is_last) return true;
    return false;
  }));
  ASSERT_TRUE(send(104.6, 42));
  // After the query, 104.6 is printed with three decimals as 104.600; the next check makes sure a
  // two-decimal 104.60 never appears.
  EXPECT_TRUE(log.WaitFor("InstrumentID=T2409, Direction=0, OffsetFlag=0, Price=104.600,"));
  EXPECT_FALSE(log.Contains("Price=104.60,"));
}
