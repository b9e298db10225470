// The trade receiver fed with hand-made CTP records, for the cases a front
// does not produce on demand: status tables, conversions, position sums,
// empty and failed answers, bank records, foreign accounts, null records and
// callers that throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PriceCases.h"
#include "ReceiverRecorder.h"
#include "RecordingApi.h"

namespace {

class TradeReceiver : public ::testing::Test {
 protected:
  void SetUp() override { api.Init(2, ""); }
  void TearDown() override { api.Release(); }

  // Builds a zeroed order record for one five-lot buy, with fixed broker, contract, exchange,
  // times and status text. Only the account, references, status, submit status and traded volume
  // vary. VolumeTotal is 5 minus traded, so traded plus remaining is always the original 5; traded
  // 2 gives VolumeTotal 3. CancelTime and ActiveTime differ so the tests can tell which one
  // becomes del_time. FrontID 1 and SessionID 7 are the values a later cancel action must repeat
  // to find a queried order.
  CThostFtdcOrderField OrderReturn(const std::string& account, const char* ref, const char* sys, char status,
                                   char submit = '3', int traded = 0) {
    auto r = Zeroed<CThostFtdcOrderField>();
    Put(r.InvestorID, account);
    Put(r.UserID, account);
    Put(r.BrokerID, "8888");
    Put(r.InstrumentID, "cu2501");
    Put(r.OrderRef, ref);
    Put(r.OrderSysID, sys);
    Put(r.ExchangeID, "SHFE");
    Put(r.TradingDay, "20261212");
    Put(r.InsertTime, "09:01:02");
    Put(r.CancelTime, "09:05:06");
    Put(r.ActiveTime, "09:01:03");
    Put(r.StatusMsg, "状态");
    Put(r.OrderLocalID, "L1");
    Put(r.CombOffsetFlag, "0");
    Put(r.CombHedgeFlag, "1");
    r.Direction = '0';
    r.LimitPrice = 71230;
    r.VolumeTotalOriginal = 5;
    r.VolumeTraded = traded;
    r.VolumeTotal = 5 - traded;
    r.OrderStatus = status;
    r.OrderSubmitStatus = submit;
    r.FrontID = 1;
    r.SessionID = 7;
    r.RequestID = 41;
    return r;
  }
  // Builds a trade record for the order's exchange number with reference "3" and one fill price.
  // The price 71240 differs from the order's limit 71230, so a test can tell the fill price
  // (cprice) from the limit price. The contract defaults to the order's own and is changed only
  // for combination legs.
  CThostFtdcTradeField Trade(const std::string& account, const char* sys, const char* trade_id, int volume,
                             const char* contract = "cu2501") {
    auto t = Zeroed<CThostFtdcTradeField>();
    Put(t.InvestorID, account);
    Put(t.UserID, account);
    Put(t.InstrumentID, contract);
    Put(t.OrderRef, "3");
    Put(t.OrderSysID, sys);
    Put(t.TradeID, trade_id);
    Put(t.ExchangeID, "SHFE");
    Put(t.TradeDate, "20261212");
    Put(t.TradeTime, "09:02:00");
    t.Direction = '0';
    t.OffsetFlag = '0';
    t.HedgeFlag = '1';
    t.Price = 71240;
    t.Volume = volume;
    return t;
  }
  // Builds a position record of one direction, with speculation as the hedge flag. Margin is 1000
  // per lot and profit 10 per lot, so summed records can be checked by their lots. Records of 2
  // and 3 lots of one contract must sum to 5000 margin and 50 profit.
  CThostFtdcInvestorPositionField Position(const std::string& account, const char* contract, char direction,
                                           int position, int today, int yd, int long_frozen = 0, int short_frozen = 0) {
    auto p = Zeroed<CThostFtdcInvestorPositionField>();
    Put(p.InvestorID, account);
    Put(p.InstrumentID, contract);
    p.PosiDirection = direction;
    p.HedgeFlag = '1';
    p.Position = position;
    p.TodayPosition = today;
    p.YdPosition = yd;
    p.LongFrozen = long_frozen;
    p.ShortFrozen = short_frozen;
    p.UseMargin = 1000.0 * position;
    p.PositionProfit = 10.0 * position;
    return p;
  }

  // Collects what the receiver raises to its caller. Each test reads it through All or Named and
  // empties it with Clear between cases so a case sees only its own callbacks.
  ReceiverRecorder api;
  // Gathers the receiver's log lines, which the tests search with Contains for messages the
  // receiver writes instead of raising.
  LogCapture log;
};

}  // namespace

// Feeds one order return per status and submit status, and checks which callback is raised, the
// status letter, error id, cancel time and volumes that result.
TEST_F(TradeReceiver, OrderReturnStatusTable) {
  DetachedReceiver spi("st1");
  struct Case {
    char status, submit;
    int traded;
    const char* sys;
    // The letter, error id and del_time fields are read only when a callback is named.
    const char* callback;  // "" when nothing is raised
    const char* letter;
    int error_id;
    bool del_time;
  };
  // The fills a return reports make its volumes and status: "p" and "c"
  // come from order returns too.
  const Case cases[] = {
      {'0', '3', 5, "  101", "OnRspOrder", "c", 0, false},  // all traded
      {'1', '3', 2, "  102", "OnRspOrder", "p", 0, false},
      {'2', '3', 2, "  103", "OnRspOrder", "p", 0, false},
      {'3', '3', 0, "  104", "OnRspOrder", "a", 0, false},
      {'4', '3', 0, "  105", "OnRspOrder", "a", 0, false},
      {'5', '4', 0, "  106", "OnRspOrder", "e", 4, false},    // insert rejected by the exchange
      {'5', '4', 1, "  107", "OnRspOrder", "e", 4, false},    // rejection wins over the traded volume
      {'5', '3', 1, "  108", "OnRspDelOrder", "b", 0, true},  // cancelled after a partial fill
      {'5', '3', 0, "  109", "OnRspDelOrder", "d", 0, true},  // cancelled, nothing traded
      {'a', '0', 0, "", "", nullptr, 0, false},               // insert ack without exchange number
      {'a', '0', 0, "  110", "", nullptr, 0, false},          // unknown with a number: nothing
      {'x', '3', 0, "  111", "", nullptr, 0, false},          // no such status: logged, dropped
  };
  // Each case gets its own reference 1, 2, 3 and so on, and its own exchange number, so no case
  // merges into an order cached by an earlier one.
  int ref = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " submit " << c.submit << " traded " << c.traded);
    api.Clear();
    std::string ref_text = std::to_string(ref++);
    auto r = OrderReturn("st1", ref_text.c_str(), c.sys, c.status, c.submit, c.traded);
    spi->OnRtnOrder(&r);
    std::vector<Raised> raised = api.All();
    // An empty callback name means the return must raise nothing. The case then ends before any
    // field is read, because its letter is null.
    if (*c.callback == '\0') {
      EXPECT_TRUE(raised.empty());
      continue;
    }
    // ASSERT, not EXPECT, because reading raised[0] would be out of range if nothing was raised.
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(c.callback, raised[0].name);
    const auto& order = raised[0].As<CST::OrderData>();
    EXPECT_EQ(c.letter, order.status());
    EXPECT_EQ(c.error_id, raised[0].error_id);
    // The front's status message is passed on as the callback's text for every raised status,
    // rejections included.
    EXPECT_EQ("状态", raised[0].text);
    // Only cancelled orders carry a cancel time, and it is CancelTime (09:05:06), not ActiveTime.
    EXPECT_EQ(c.del_time ? "09:05:06" : "", order.del_time());
    // These four fields must be present in every raised order, though this test never fills them
    // in the input.
    EXPECT_TRUE(order.has_seat_no() && order.has_client_id() && order.has_rsp_time() && order.has_order_type());
    EXPECT_EQ(c.traded, order.cvol());
    // Remaining volume is derived from the traded volume: traded 2 of 5 leaves 3.
    EXPECT_EQ(5 - c.traded, order.nvol());
    EXPECT_FALSE(order.has_private_no()) << "not from the cache";
    // The two leading spaces of the exchange number are trimmed, so "  101" is raised as "101".
    EXPECT_EQ(std::string(c.sys).substr(2), order.sys_order());
  }
  // The insert acknowledgement without an exchange number is only logged. Its OrderLocalID is
  // logged as 10, which is the tenth case's order reference, not the record's "L1".
  EXPECT_TRUE(log.Contains("OnRspOrderInsert:RequestID=[41], OrderLocalID=[10], UserID=[st1]"));
  // An unknown status is logged with the record's own local number "L1" and raises nothing.
  EXPECT_TRUE(log.Contains("OnRtnOrder: LocalOrderNo=[L1], OrderStatus=[x], unknown status"));
}

// An order return that arrives after a trade is merged into the cached order instead of replacing
// it. Fill price and traded volume come from the cache, while the status text and cancel time come
// from the cancel return.
TEST_F(TradeReceiver, LaterReturnsMergeIntoTheCachedCopy) {
  DetachedReceiver spi("mg1");
  auto entered = OrderReturn("mg1", "3", "  501", '3');
  entered.VolumeTotalOriginal = 5;
  spi->OnRtnOrder(&entered);
  auto trade = Trade("mg1", "  501", "T1", 2);
  spi->OnRtnTrade(&trade);
  auto cancelled = OrderReturn("mg1", "3", "  501", '5', '3', 2);
  Put(cancelled.StatusMsg, "已撤单");
  spi->OnRtnOrder(&cancelled);
  auto del = api.Named("OnRspDelOrder");
  ASSERT_EQ(1u, del.size());
  const auto& order = del[0].As<CST::OrderData>();
  EXPECT_EQ("b", order.status());
  // 2 lots traded by T1 leave 3 of the 5 original lots, which the cancel reports as status "b",
  // cancelled after a partial fill.
  EXPECT_EQ(2, order.cvol()) << "the cached copy keeps its traded volume";
  EXPECT_EQ(3, order.nvol());
  // The cached fill price 71240 from the trade is kept, not the 71230 limit of the order return.
  EXPECT_EQ(71240, order.cprice());
  EXPECT_EQ("已撤单", order.status_msg());
  EXPECT_EQ("09:05:06", order.del_time());
}

// Traces one order through two fills, a duplicate and an extra fill. A raised deal's cvol is that
// fill's own volume, while the cached order's cvol is the running total.
TEST_F(TradeReceiver, FiveLotsFilledTwoThenThree) {
  DetachedReceiver spi("fill1");
  auto entered = OrderReturn("fill1", "3", "    777", '3');
  spi->OnRtnOrder(&entered);
  CST::OrderData cached;

  // Exchange number and trade id both carry leading spaces, and lookups use the trimmed number
  // "777".
  auto first = Trade("fill1", "    777", "      9001", 2);
  spi->OnRtnTrade(&first);
  auto deals = api.Named("OnRspDeal");
  ASSERT_EQ(1u, deals.size());
  const auto& d1 = deals[0].As<CST::DealData>();
  EXPECT_EQ("p", d1.status());
  EXPECT_EQ(2, d1.cvol());
  // vol is the order's original 5 lots. nvol is what remains after this fill: 5 - 2 = 3.
  EXPECT_EQ(5, d1.vol());
  EXPECT_EQ(3, d1.nvol());
  EXPECT_EQ("777", d1.sys_order());
  EXPECT_EQ(71240, d1.cprice());
  // A deal carries only the fill price in cprice, not the order's limit price.
  EXPECT_FALSE(d1.has_price());
  // The cache is looked up by account, exchange and trimmed exchange number.
  ASSERT_TRUE(FindKestrumCachedOrder("fill1", "SHFE", "777", &cached));
  EXPECT_EQ(2, cached.cvol());
  EXPECT_EQ(3, cached.nvol());
  EXPECT_EQ("p", cached.status());

  // The same trade reported again is passed on but not counted twice.
  spi->OnRtnTrade(&first);
  deals = api.Named("OnRspDeal");
  ASSERT_EQ(2u, deals.size());
  EXPECT_EQ("p", deals[1].As<CST::DealData>().status());
  EXPECT_EQ(3, deals[1].As<CST::DealData>().nvol());
  ASSERT_TRUE(FindKestrumCachedOrder("fill1", "SHFE", "777", &cached));
  EXPECT_EQ(2, cached.cvol());
  // The duplicate is logged with the untrimmed trade id and the trimmed order number.
  EXPECT_TRUE(log.Contains("成交[      9001]已计入委托[777]"));

  auto second = Trade("fill1", "    777", "      9002", 3);
  spi->OnRtnTrade(&second);
  deals = api.Named("OnRspDeal");
  ASSERT_EQ(3u, deals.size());
  const auto& d2 = deals[2].As<CST::DealData>();
  EXPECT_EQ("c", d2.status());
  // This deal's own volume is 3. The cached total becomes 2 + 3 = 5, which equals the original, so
  // the status turns to "c".
  EXPECT_EQ(3, d2.cvol());
  EXPECT_EQ(0, d2.nvol());
  ASSERT_TRUE(FindKestrumCachedOrder("fill1", "SHFE", "777", &cached));
  EXPECT_EQ(5, cached.cvol());
  EXPECT_EQ(0, cached.nvol());
  EXPECT_EQ("c", cached.status());

  // A fill after the order is complete changes nothing and carries "c".
  auto extra = Trade("fill1", "    777", "      9003", 1);
  spi->OnRtnTrade(&extra);
  ASSERT_TRUE(FindKestrumCachedOrder("fill1", "SHFE", "777", &cached));
  EXPECT_EQ(5, cached.cvol());
  EXPECT_EQ("c", api.Named("OnRspDeal").back().As<CST::DealData>().status());
}

// For a combination contract named "SPD SR405&SR409", a fill on the first leg SR405 is raised with
// "c" and leaves the cached traded volume at 0. Only the fill on SR409, the leg after "&", is
// counted, giving 2 of 5 lots and status "p".
TEST_F(TradeReceiver, OnlyTheLastLegOfACombinationCountsItsFills) {
  DetachedReceiver spi("leg1");
  auto entered = OrderReturn("leg1", "4", "  880", '3');
  Put(entered.InstrumentID, "SPD SR405&SR409");
  spi->OnRtnOrder(&entered);
  auto first_leg = Trade("leg1", "  880", "1", 2, "SR405");
  spi->OnRtnTrade(&first_leg);
  EXPECT_EQ("c", api.Named("OnRspDeal").back().As<CST::DealData>().status());
  CST::OrderData cached;
  ASSERT_TRUE(FindKestrumCachedOrder("leg1", "SHFE", "880", &cached));
  EXPECT_EQ(0, cached.cvol());
  auto last_leg = Trade("leg1", "  880", "2", 2, "SR409");
  spi->OnRtnTrade(&last_leg);
  EXPECT_EQ("p", api.Named("OnRspDeal").back().As<CST::DealData>().status());
  ASSERT_TRUE(FindKestrumCachedOrder("leg1", "SHFE", "880", &cached));
  EXPECT_EQ(2, cached.cvol());
}

// Checks how a trade's direction, offset and hedge characters map to the deal's buy/sell,
// open/close and speculation/hedge flags. The mapping is given by the case table and its notes.
TEST_F(TradeReceiver, FlagConversionsOfTrades) {
  DetachedReceiver spi("cv1");
  struct Case {
    char direction, offset, hedge;
    const char *bs, *eo, *sh;
  };
  const Case cases[] = {
      {'0', '0', '1', "0", "0", "0"},  // buy, open, speculation
      {'1', '1', '3', "1", "1", "1"},  // sell, close, hedge
      {'0', '2', '1', "0", "2", "0"},  // forced close stays forced close
      {'0', '3', '2', "0", "3", "1"},  // close today; arbitrage counts as hedge
      {'1', '4', '1', "1", "1", "0"},  // close yesterday is a close
      {'1', '5', '1', "1", "3", "0"},  // other offsets read as close today
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " hedge " << c.hedge);
    api.Clear();
    // The exchange number " 42  " has spaces on both sides, and both are trimmed to "42". No order
    // was entered first, so the deal is raised without a cached order.
    auto t = Trade("cv1", " 42  ", "1", 1);
    t.Direction = c.direction;
    t.OffsetFlag = c.offset;
    t.HedgeFlag = c.hedge;
    spi->OnRtnTrade(&t);
    auto deals = api.Named("OnRspDeal");
    ASSERT_EQ(1u, deals.size());
    const auto& deal = deals[0].As<CST::DealData>();
    EXPECT_EQ(c.bs, deal.bs_flag());
    EXPECT_EQ(c.eo, deal.eo_flag());
    EXPECT_EQ(c.sh, deal.sh_flag());
    EXPECT_EQ("42", deal.sys_order());
    // local_no comes from the trade's OrderRef "3".
    EXPECT_EQ(3, deal.local_no());
  }
}

// Query answers map statuses differently from order returns. Status '4' and an unknown status 'z'
// both read "e" here, while a return with '4' reads "a" and one with an unknown status is dropped.
// Each case is the last record, so it is raised at once.
TEST_F(TradeReceiver, OrderQueryTable) {
  DetachedReceiver spi("qo1");
  struct Case {
    char status;
    char submit;
    int traded;
    // When false, the exchange number is left empty.
    bool numbered;  // the exchange gave it its number
    const char* letter;
    const char* del_time;
  };
  const Case cases[] = {
      {'0', '3', 5, true, "c", "09:05:06"},
      {'1', '3', 2, true, "p", "09:05:06"},
      {'2', '3', 2, true, "p", "09:05:06"},
      {'3', '3', 0, true, "a", "09:05:06"},
      {'4', '3', 0, true, "e", "09:05:06"},
      {'5', '3', 1, true, "b", "09:05:06"},  // cancelled after a partial fill
      {'5', '3', 0, true, "d", "09:05:06"},  // the trader's cancel
      {'z', '3', 0, true, "e", "09:05:06"},
      // Refused by the exchange: answered as cancelled with submit status
      // InsertRejected, mostly without a number; never cancelled.
      {'5', '4', 0, false, "e", ""},
      {'5', '4', 0, true, "e", ""},
  };
  int ref = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " submit " << c.submit << " traded " << c.traded);
    api.Clear();
    std::string ref_text = std::to_string(ref);
    // The exchange number is built from ref before the increment, so reference 1 gets "  601",
    // reference 2 gets "  602", and so on.
    std::string sys = c.numbered ? "  " + std::to_string(600 + ref) : "";
    ++ref;
    auto o = OrderReturn("qo1", ref_text.c_str(), sys.c_str(), c.status, c.submit, c.traded);
    // Request id 5 must come back as the raised record's number, and the null info must count as
    // success.
    spi->OnRspQryOrder(&o, nullptr, 5, false);
    auto raised = api.Named("OnRspQryOrder");
    ASSERT_EQ(1u, raised.size());
    const auto& order = raised[0].As<CST::OrderData>();
    EXPECT_EQ(c.letter, order.status());
    EXPECT_EQ(c.traded, order.cvol());
    EXPECT_EQ(5 - c.traded, order.nvol());
    // Every numbered case expects the cancel time, even the traded and queued ones. Only insert
    // rejections expect an empty del_time.
    EXPECT_EQ(c.del_time, order.del_time()) << "the cancel time, not the active time";
    EXPECT_EQ("状态", order.status_msg());
    EXPECT_EQ(0, raised[0].error_id);
    EXPECT_EQ(5, raised[0].number) << "the query's request id";
    // A successful answer carries a fixed text, not the record's status message, which goes to
    // status_msg instead.
    EXPECT_EQ("查询成功!", raised[0].text);
  }
}

// Covers query answers for orders without an exchange number, and later cancel responses that find
// such an order by its reference.
TEST_F(TradeReceiver, QueriedOrdersWithoutExchangeNumberAndLaterCancelAnswers) {
  DetachedReceiver spi("qo2");
  auto pending = OrderReturn("qo2", "8", "", '3');
  // A record with no exchange number that does not end the answer raises nothing. The same record
  // marked last is raised, so the caller still sees the answer end.
  spi->OnRspQryOrder(&pending, nullptr, 5, false);
  EXPECT_TRUE(api.Named("OnRspQryOrder").empty()) << "dropped unless it ends the answer";
  spi->OnRspQryOrder(&pending, nullptr, 5, true);
  ASSERT_EQ(1u, api.Named("OnRspQryOrder").size());
  EXPECT_TRUE(api.Named("OnRspQryOrder")[0].is_last);
  // One still on its way to the exchange (status unknown, submitted) that
  // ends the answer is not refused: a later return may still enter it.
  api.Clear();
  // Status unknown with submit status InsertSubmitted is raised as "o".
  auto on_its_way = OrderReturn("qo2", "9", "", THOST_FTDC_OST_Unknown, THOST_FTDC_OSS_InsertSubmitted);
  spi->OnRspQryOrder(&on_its_way, nullptr, 5, true);
  ASSERT_EQ(1u, api.Named("OnRspQryOrder").size());
  EXPECT_EQ("o", api.Named("OnRspQryOrder")[0].As<CST::OrderData>().status());

  // A refused cancel of the queried order finds it by reference and passes
  // the front's error on with the order unchanged.
  auto action = Zeroed<CThostFtdcInputOrderActionField>();
  Put(action.UserID, "qo2");
  Put(action.OrderRef, "8");
  action.FrontID = 1;
  action.SessionID = 7;
  action.ActionFlag = '0';
  auto refused = Error(26, "报单已全部成交或撤销");
  spi->OnRspOrderAction(&action, &refused, 12, true);
  auto del = api.Named("OnRspDelOrder");
  ASSERT_EQ(1u, del.size());
  EXPECT_EQ(26, del[0].error_id);
  EXPECT_EQ("报单已全部成交或撤销", del[0].text);
  // The order keeps "a", the letter of its queried status '3'. The refusal changes only the error
  // id and text.
  EXPECT_EQ("a", del[0].As<CST::OrderData>().status());
  // A modify action is not followed.
  action.ActionFlag = '3';
  spi->OnRspOrderAction(&action, &refused, 13, true);
  EXPECT_EQ(1u, api.Named("OnRspDelOrder").size());
}

// Position, order and trade queries answered without a record raise one last record each. An info
// with error 0 counts as empty and takes NO_RECORDS_ERROR with each kind's own text. A nonzero
// front error passes through with the front's text.
TEST_F(TradeReceiver, EmptyAndFailedAnswers) {
  DetachedReceiver spi("em1");
  struct Case {
    int front_error;
    int error_id;
    const char* position_text;
    const char* order_text;
    const char* deal_text;
  };
  const Case cases[] = {
      {0, NO_RECORDS_ERROR, "没有持仓记录", "没有委托记录!", "没有成交记录"},
      {90, 90, "查询未就绪", "查询未就绪", "查询未就绪"},  // a failed query is not an empty one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "front error " << c.front_error);
    api.Clear();
    // The same info object is given to all three queries, so all three report the same case.
    auto info = Error(c.front_error, c.front_error ? "查询未就绪" : "");
    spi->OnRspQryInvestorPosition(nullptr, &info, 21, true);
    spi->OnRspQryOrder(nullptr, &info, 22, true);
    spi->OnRspQryTrade(nullptr, &info, 23, true);
    auto raised = api.All();
    ASSERT_EQ(3u, raised.size());
    EXPECT_EQ("OnRspQryPosition", raised[0].name);
    EXPECT_EQ(c.error_id, raised[0].error_id);
    EXPECT_EQ(21, raised[0].number);
    EXPECT_EQ(c.position_text, raised[0].text);
    EXPECT_EQ("em1", raised[0].As<CST::PositionData>().account_no());
    // The empty position answer names the account but carries no contract.
    EXPECT_FALSE(raised[0].As<CST::PositionData>().has_contract());
    EXPECT_EQ("OnRspQryOrder", raised[1].name);
    EXPECT_EQ(c.error_id, raised[1].error_id);
    EXPECT_EQ(c.order_text, raised[1].text);
    EXPECT_EQ("em1", raised[1].As<CST::OrderData>().account_no());
    EXPECT_EQ("OnRspQryDeal", raised[2].name);
    EXPECT_EQ(c.error_id, raised[2].error_id);
    EXPECT_EQ(c.deal_text, raised[2].text);
    for (const Raised& r : raised) EXPECT_TRUE(r.is_last) << r.name;
  }
}

// Every other query kind answered without records: one record, is_last, the
// account named where the record has the field, error 100 and the kind's
// own text, or the front's error.
TEST_F(TradeReceiver, EveryQueryKindAnswersOnceWhenEmptyOrFailed) {
  // The answer lambdas capture spi by reference, so each one calls the receiver created just
  // above.
  DetachedReceiver spi("em2");
  struct Kind {
    const char* callback;
    const char* nothing;
    bool names_account;
    // Calls one query handler with a null record and the given info, always with request 31 and
    // the last flag.
    std::function<void(CThostFtdcRspInfoField*)> answer;
  };
  const std::vector<Kind> kinds = {
      {"OnRspQryFund", "没有资金记录", true, [&](auto* i) { spi->OnRspQryTradingAccount(nullptr, i, 31, true); }},
      {"OnRspQryContract", "没有合约记录", false, [&](auto* i) { spi->OnRspQryInstrument(nullptr, i, 31, true); }},
      {"OnRspQryMarginRate", "没有保证金率记录", true,
       [&](auto* i) { spi->OnRspQryInstrumentMarginRate(nullptr, i, 31, true); }},
      {"OnRspQryCommiRate", "没有手续费率记录", true,
       [&](auto* i) { spi->OnRspQryInstrumentCommissionRate(nullptr, i, 31, true); }},
      {"OnRspQryAccountInfo", "没有投资者记录", true, [&](auto* i) { spi->OnRspQryInvestor(nullptr, i, 31, true); }},
      {"OnRspQryContractBank", "没有银行记录", false,
       [&](auto* i) { spi->OnRspQryContractBank(nullptr, i, 31, true); }},
      {"OnRspQryAccountRegister", "没有银期签约记录", true,
       [&](auto* i) { spi->OnRspQryAccountregister(nullptr, i, 31, true); }},
      {"OnRspQryMoneyIo", "没有转账记录", true, [&](auto* i) { spi->OnRspQryTransferSerial(nullptr, i, 31, true); }},
  };
  for (const Kind& kind : kinds) {
    for (int front_error : {0, 31}) {
      SCOPED_TRACE(testing::Message() << kind.callback << " front error " << front_error);
      api.Clear();
      auto info = Error(front_error, front_error ? "资金账户不存在" : "");
      // With no front error the info is passed as null, not as error 0. A null info must also read
      // as "nothing found".
      kind.answer(front_error ? &info : nullptr);
      auto raised = api.All();
      ASSERT_EQ(1u, raised.size());
      EXPECT_EQ(kind.callback, raised[0].name);
      EXPECT_EQ(front_error ? front_error : NO_RECORDS_ERROR, raised[0].error_id);
      EXPECT_EQ(front_error ? "资金账户不存在" : kind.nothing, raised[0].text);
      EXPECT_EQ(31, raised[0].number);
      // The fund answer's last flag is not checked.
      if (kind.callback != std::string("OnRspQryFund")) EXPECT_TRUE(raised[0].is_last);
      // Protobuf reflection checks that contract and bank records have no account_no field at all.
      // Where the field exists, it must hold the session's account.
      const google::protobuf::FieldDescriptor* account = raised[0].msg->GetDescriptor()->FindFieldByName("account_no");
      ASSERT_EQ(kind.names_account, account != nullptr);
      if (account != nullptr) EXPECT_EQ("em2", raised[0].msg->GetReflection()->GetString(*raised[0].msg, account));
    }
  }
}

// Position records are summed per account, contract, direction and hedge flag, and held until the
// answer's last record. The results come back ordered ag, cu, rb, whatever order they arrived in.
TEST_F(TradeReceiver, PositionsSummedPerKeyAndFlushedOnTheLastRecord) {
  DetachedReceiver spi("ps1");
  // Today's long lots and earlier days' of one contract come as two records.
  auto today = Position("ps1", "rb2410", '2', 2, 2, 0, 0, 1);
  auto earlier = Position("ps1", "rb2410", '2', 3, 0, 3);
  // A net-direction record ('1'), which the summing leaves out.
  auto net = Position("ps1", "rb2410", '1', 9, 9, 0);
  // Short-frozen 7 exceeds the 5 lots held.
  auto over_frozen = Position("ps1", "ag2412", '2', 5, 5, 0, 0, 7);
  // A short position of 4 lots, 3 of them from earlier days, with 1 lot long-frozen.
  auto short_pos = Position("ps1", "cu2501", '3', 4, 1, 3, 1, 0);
  spi->OnRspQryInvestorPosition(&today, nullptr, 31, false);
  spi->OnRspQryInvestorPosition(&net, nullptr, 31, false);
  spi->OnRspQryInvestorPosition(&over_frozen, nullptr, 31, false);
  spi->OnRspQryInvestorPosition(&earlier, nullptr, 31, false);
  EXPECT_TRUE(api.All().empty()) << "nothing before the last record";
  spi->OnRspQryInvestorPosition(&short_pos, nullptr, 31, true);

  auto raised = api.Named("OnRspQryPosition");
  ASSERT_EQ(3u, raised.size()) << "one per account, contract, direction and hedge flag; the net record not added";
  const auto& ag = raised[0].As<CST::PositionData>();
  const auto& cu = raised[1].As<CST::PositionData>();
  const auto& rb = raised[2].As<CST::PositionData>();
  EXPECT_EQ("ag2412", ag.contract());
  // 5 - 7 would be -2, so the result is held at 0.
  EXPECT_EQ(0, ag.total_can_offset()) << "never below 0";
  EXPECT_EQ(0, ag.today_can_offset());
  EXPECT_EQ("cu2501", cu.contract());
  EXPECT_EQ("1", cu.bs_flag());
  EXPECT_EQ(3, cu.total_can_offset()) << "a short position is freed by long-frozen volume";
  EXPECT_FALSE(cu.has_today_can_offset()) << "only set when nothing is from earlier days";
  EXPECT_EQ("rb2410", rb.contract());
  EXPECT_EQ("0", rb.bs_flag());
  EXPECT_EQ("0", rb.sh_flag());
  // rb sums the two long records: 2 + 3 = 5 lots, 2 of them today.
  EXPECT_EQ(5, rb.total_position());
  EXPECT_EQ(2, rb.today_position());
  // A long position is reduced by short-frozen volume: 2 - 1 = 1 today and 5 - 1 = 4 in total.
  EXPECT_EQ(1, rb.today_can_offset());
  EXPECT_EQ(4, rb.total_can_offset());
  // Margin 1000 × 5 and profit 10 × 5, summed from the two records.
  EXPECT_EQ(5000, rb.hold_margin());
  EXPECT_EQ(50, rb.hold_profit());
  EXPECT_EQ("", rb.client_id());
  // Only the final flushed record is marked last, and each keeps the answer's request id 31.
  EXPECT_FALSE(raised[0].is_last);
  EXPECT_FALSE(raised[1].is_last);
  EXPECT_TRUE(raised[2].is_last);
  for (const Raised& r : raised) EXPECT_EQ(31, r.number);

  // The sums were emptied: the next answer starts afresh, and a net record
  // as its last still flushes.
  api.Clear();
  // If the previous sums had survived, rb would read 5 + 2 = 7. The expected 2 shows the answer
  // started from empty. The net record still ends the answer and triggers the flush.
  spi->OnRspQryInvestorPosition(&today, nullptr, 32, false);
  spi->OnRspQryInvestorPosition(&net, nullptr, 32, true);
  raised = api.Named("OnRspQryPosition");
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(2, raised[0].As<CST::PositionData>().total_position());
  EXPECT_TRUE(raised[0].is_last);
}

// Records with zero lots are not raised. An answer made only of them ends with one "nothing found"
// record that names the account.
TEST_F(TradeReceiver, AnswerOfClosedPositionsStillEnds) {
  DetachedReceiver spi("ps2");
  auto closed = Position("ps2", "rb2410", '2', 0, 0, 0);
  auto closed_short = Position("ps2", "rb2410", '3', 0, 0, 0);
  spi->OnRspQryInvestorPosition(&closed, nullptr, 33, false);
  spi->OnRspQryInvestorPosition(&closed_short, nullptr, 33, true);
  auto raised = api.Named("OnRspQryPosition");
  ASSERT_EQ(1u, raised.size());
  EXPECT_TRUE(raised[0].is_last);
  EXPECT_EQ(NO_RECORDS_ERROR, raised[0].error_id);
  EXPECT_EQ("没有持仓记录", raised[0].text);
  EXPECT_EQ("ps2", raised[0].As<CST::PositionData>().account_no());
}

// For each case from PriceCases, the contract's decimal places and multiple are derived from the
// price tick. The multiple must equal PriceCaseScale of those decimals, while hands and step are
// copied from VolumeMultiple and PriceTick.
TEST_F(TradeReceiver, ContractPriceDigitsFromTheTick) {
  DetachedReceiver spi("ct1");
  for (const PriceCase& c : PriceCases()) {
    SCOPED_TRACE(testing::Message() << c.what << ", tick " << c.value);
    api.Clear();
    auto i = Zeroed<CThostFtdcInstrumentField>();
    Put(i.InstrumentID, "rb2410");
    Put(i.ExchangeID, "SHFE");
    Put(i.InstrumentName, "螺纹钢2410");
    i.PriceTick = c.value;
    i.VolumeMultiple = 10;
    i.OptionsType = '\0';
    spi->OnRspQryInstrument(&i, nullptr, 44, true);
    auto raised = api.Named("OnRspQryContract");
    ASSERT_EQ(1u, raised.size());
    const auto& contract = raised[0].As<CST::ContractData>();
    EXPECT_EQ(c.decimals, contract.decimal());
    EXPECT_EQ(PriceCaseScale(c.decimals), contract.multiple());
    EXPECT_EQ(10, contract.hands());
    EXPECT_EQ(c.value, contract.step());
    EXPECT_EQ("螺纹钢2410", contract.contract_name());
    EXPECT_EQ(44, raised[0].number);
  }
}

TEST_F(TradeReceiver, FundsAndRates) {
  DetachedReceiver spi("fr1");
  auto a = Zeroed<CThostFtdcTradingAccountField>();
  Put(a.AccountID, "fr1");
  a.PreBalance = 100000;
  a.Available = 80000;
  a.Deposit = 500;
  a.Withdraw = 200;
  a.CurrMargin = 15000;
  a.PositionProfit = -30;
  // An info with error 0 and empty text must count as success for a record that is present.
  auto err = Error(0, "");
  spi->OnRspQryTradingAccount(&a, &err, 51, true);
  auto funds = api.Named("OnRspQryFund");
  ASSERT_EQ(1u, funds.size());
  const auto& fund = funds[0].As<CST::FundData>();
  EXPECT_EQ(80000, fund.avail_fund());
  // today_inout is Deposit minus Withdraw: 500 - 200 = 300.
  EXPECT_EQ(300, fund.today_inout());
  EXPECT_EQ(15000, fund.hold_margin());
  EXPECT_EQ(-30, fund.float_profit());
  // Both profit fields come from the one PositionProfit of -30.
  EXPECT_EQ(-30, fund.hold_profit());
  EXPECT_EQ(51, funds[0].number);

  auto c = Zeroed<CThostFtdcInstrumentCommissionRateField>();
  // The record names another investor, but the raised rate carries the session's account "fr1".
  Put(c.InvestorID, "someone");
  Put(c.BrokerID, "8888");
  Put(c.InstrumentID, "rb2410");
  c.OpenRatioByMoney = 0.0001;
  spi->OnRspQryInstrumentCommissionRate(&c, nullptr, 52, true);
  auto rates = api.Named("OnRspQryCommiRate");
  ASSERT_EQ(1u, rates.size());
  EXPECT_EQ("fr1", rates[0].As<CST::CommiRateData>().account_no()) << "the session's account";
  EXPECT_EQ(0.0001, rates[0].As<CST::CommiRateData>().openratiobymoney());

  auto m = Zeroed<CThostFtdcInstrumentMarginRateField>();
  Put(m.InvestorID, "fr1");
  Put(m.InstrumentID, "rb2410");
  // Hedge flag '3' is raised as sh_flag "1", as for trades.
  m.HedgeFlag = '3';
  m.LongMarginRatioByMoney = 0.1;
  spi->OnRspQryInstrumentMarginRate(&m, nullptr, 53, true);
  auto margins = api.Named("OnRspQryMarginRate");
  ASSERT_EQ(1u, margins.size());
  EXPECT_EQ("1", margins[0].As<CST::MarginRateData>().sh_flag());
  EXPECT_EQ(0.1, margins[0].As<CST::MarginRateData>().longmarginratiobymoney());
}

// Bank names are learned from contract-bank answers and applied to later account-register and
// transfer answers of the same receiver.
TEST_F(TradeReceiver, BankNamesAndTransferDirections) {
  DetachedReceiver spi("bk1");
  auto reg = Zeroed<CThostFtdcAccountregisterField>();
  Put(reg.AccountID, "bk1");
  Put(reg.BankID, "1");
  Put(reg.BankAccount, "6222000011112222");
  reg.BankAccType = '2';
  spi->OnRspQryAccountregister(&reg, nullptr, 61, true);
  auto regs = api.Named("OnRspQryAccountRegister");
  ASSERT_EQ(1u, regs.size());
  // The register is queried before any bank answer, so it has no bank name.
  EXPECT_FALSE(regs[0].As<CST::AccountRegister>().has_bank_name()) << "bank not yet reported";
  EXPECT_EQ("2", regs[0].As<CST::AccountRegister>().bank_acc_type());

  auto bank = Zeroed<CThostFtdcContractBankField>();
  Put(bank.BrokerID, "8888");
  Put(bank.BankID, "1");
  Put(bank.BankName, "工商银行");
  // Two records with the same BankID arrive in one answer. Both are raised, and the later name
  // must win.
  spi->OnRspQryContractBank(&bank, nullptr, 62, false);
  Put(bank.BankName, "中国工商银行");
  spi->OnRspQryContractBank(&bank, nullptr, 62, true);
  ASSERT_EQ(2u, api.Named("OnRspQryContractBank").size());
  EXPECT_TRUE(api.Named("OnRspQryContractBank")[1].is_last);

  spi->OnRspQryAccountregister(&reg, nullptr, 63, true);
  EXPECT_EQ("中国工商银行", api.Named("OnRspQryAccountRegister").back().As<CST::AccountRegister>().bank_name())
      << "the newer record replaced the first";

  struct Case {
    const char* code;
    const char* direction;  // null: not set
  };
  // Only trade codes 202001 and 202002 set a direction. Any other code, including the
  // five-character one, leaves it unset.
  const Case cases[] = {{"202001", "入金"}, {"202002", "出金"}, {"202003", nullptr}, {"20200", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto s = Zeroed<CThostFtdcTransferSerialField>();
    Put(s.AccountID, "bk1");
    Put(s.BankID, "1");
    Put(s.BankSerial, "S1");
    Put(s.TradeCode, c.code);
    s.TradeAmount = 1000;
    auto info = Error(0, "");
    spi->OnRspQryTransferSerial(&s, &info, 64, true);
    const CST::MoneyIoData io = api.Named("OnRspQryMoneyIo").back().As<CST::MoneyIoData>();
    EXPECT_EQ("中国工商银行", io.bank_name());
    EXPECT_EQ(1000, io.amount());
    if (c.direction) {
      EXPECT_EQ(c.direction, io.direction());
    } else {
      EXPECT_FALSE(io.has_direction());
    }
  }
  // A new receiver (a new login) knows no banks until they are queried again.
  DetachedReceiver fresh("bk1");
  auto s = Zeroed<CThostFtdcTransferSerialField>();
  Put(s.BankID, "1");
  fresh->OnRspQryTransferSerial(&s, nullptr, 65, true);
  EXPECT_FALSE(api.Named("OnRspQryMoneyIo").back().As<CST::MoneyIoData>().has_bank_name());
}

// Login, logout, order and trade records for another user are dropped, logged and never cached.
// Answers for the session's own account name that account even when the record is null.
TEST_F(TradeReceiver, RecordsOfAnotherAccountAreDropped) {
  DetachedReceiver spi("own1");
  auto login = Zeroed<CThostFtdcRspUserLoginField>();
  Put(login.UserID, "other");
  Put(login.TradingDay, "20261212");
  spi->OnRspUserLogin(&login, nullptr, 1, true);
  auto logout = Zeroed<CThostFtdcUserLogoutField>();
  Put(logout.UserID, "other");
  spi->OnRspUserLogout(&logout, nullptr, 2, true);
  auto order = OrderReturn("other", "1", "  901", '3');
  spi->OnRtnOrder(&order);
  auto trade = Trade("other", "  901", "1", 1);
  spi->OnRtnTrade(&trade);
  EXPECT_TRUE(api.All().empty());
  EXPECT_TRUE(log.Contains("OnRtnOrder: 账户[other]不是本会话账户[own1], 丢弃"));
  CST::OrderData cached;
  EXPECT_FALSE(FindKestrumCachedOrder("other", "SHFE", "901", &cached)) << "nothing cached for the other account";

  // Our own account's answers go through, named by the session's account.
  Put(login.UserID, "own1");
  spi->OnRspUserLogin(&login, nullptr, 3, true);
  // A logout with a null record still raises, named by the session's account.
  spi->OnRspUserLogout(nullptr, nullptr, 4, true);
  auto raised = api.All();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ("OnRspLogin", raised[0].name);
  EXPECT_EQ("own1", raised[0].As<CST::RspLogin>().account_no());
  EXPECT_EQ("20261212", raised[0].As<CST::RspLogin>().trade_date());
  EXPECT_EQ("OnRspLogOut", raised[1].name);
  EXPECT_EQ("own1", raised[1].As<CST::RspLogOut>().account_no());

  // A refusal without a record is reported with the request's account.
  api.Clear();
  auto refused = Error(3, "用户名或密码错误");
  // A refused login with no record raises one record with the front's error, the session's account
  // and broker "8888", and no trading day.
  spi->OnRspUserLogin(nullptr, &refused, 5, true);
  raised = api.All();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(3, raised[0].error_id);
  EXPECT_EQ("own1", raised[0].As<CST::RspLogin>().account_no());
  EXPECT_EQ("8888", raised[0].As<CST::RspLogin>().broker_id());
  EXPECT_FALSE(raised[0].As<CST::RspLogin>().has_trade_date());
}

// An accepted insert raises nothing. A refused one raises an order with status "e", built from the
// input record and the front's error.
TEST_F(TradeReceiver, FrontRefusedInsertCarriesItsReason) {
  DetachedReceiver spi("ins1");
  auto in = Zeroed<CThostFtdcInputOrderField>();
  Put(in.UserID, "ins1");
  Put(in.InvestorID, "ins1");
  Put(in.InstrumentID, "cu2501");
  Put(in.OrderRef, "12");
  Put(in.CombOffsetFlag, "4");
  Put(in.CombHedgeFlag, "1");
  in.Direction = '1';
  in.VolumeTotalOriginal = 3;
  in.LimitPrice = 70000;
  auto ok = Error(0, "");
  spi->OnRspOrderInsert(&in, &ok, 9001, true);
  EXPECT_TRUE(api.All().empty()) << "an accepted insert raises nothing";
  auto refused = Error(31, "资金不足");
  spi->OnRspOrderInsert(&in, &refused, 9002, true);
  auto raised = api.Named("OnRspOrder");
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(31, raised[0].error_id);
  EXPECT_EQ("资金不足", raised[0].text);
  const auto& order = raised[0].As<CST::OrderData>();
  EXPECT_EQ("e", order.status());
  EXPECT_EQ("资金不足", order.status_msg());
  // Offset "4", close yesterday, is raised as a close, "1".
  EXPECT_EQ("1", order.eo_flag());
  EXPECT_EQ(12, order.local_no());
  // Nothing has traded, so all 3 input lots remain and local_no is the reference 12.
  EXPECT_EQ(3, order.nvol());
}

// Calls every handler with a null record, with and without an error, and checks exactly which
// callbacks are raised, and in what order.
TEST_F(TradeReceiver, NullRecordsNeverCrash) {
  DetachedReceiver spi("nul1");
  spi->OnRspUserLogin(nullptr, nullptr, 1, true);
  spi->OnRspUserLogout(nullptr, nullptr, 1, true);
  spi->OnRspSettlementInfoConfirm(nullptr, nullptr, 1, true);
  spi->OnRspError(nullptr, 1, true);
  spi->OnRspOrderInsert(nullptr, nullptr, 1, true);
  auto refused = Error(15, "字段错误");
  spi->OnRspOrderInsert(nullptr, &refused, 123456, true);
  spi->OnRspOrderAction(nullptr, &refused, 1, true);
  spi->OnRtnOrder(nullptr);
  spi->OnRtnTrade(nullptr);
  spi->OnErrRtnOrderInsert(nullptr, nullptr);
  spi->OnErrRtnOrderAction(nullptr, &refused);
  spi->OnRspQryTradingAccount(nullptr, &refused, 1, true);
  spi->OnRspQryInstrument(nullptr, nullptr, 1, true);
  spi->OnRspQryInstrumentMarginRate(nullptr, nullptr, 1, true);
  spi->OnRspQryInstrumentCommissionRate(nullptr, nullptr, 1, true);
  spi->OnRspQryInvestor(nullptr, nullptr, 1, true);
  spi->OnRspQryContractBank(nullptr, nullptr, 1, true);
  spi->OnRspQryAccountregister(nullptr, nullptr, 1, true);
  spi->OnRspQryTransferSerial(nullptr, nullptr, 1, true);
  spi->OnRspQryInvestorPosition(nullptr, nullptr, 1, true);
  spi->OnRspQryOrder(nullptr, nullptr, 1, true);
  spi->OnRspQryTrade(nullptr, nullptr, 1, true);
  std::vector<std::string> names;
  for (const Raised& r : api.All()) names.push_back(r.name);
  // The null login, insert, action, return and error-return calls raise nothing. Each query
  // handler raises once, as does the logout.
  EXPECT_EQ((std::vector<std::string>{"OnRspLogOut", "OnRspQryFund", "OnRspQryContract", "OnRspQryMarginRate",
                                      "OnRspQryCommiRate", "OnRspQryAccountInfo", "OnRspQryContractBank",
                                      "OnRspQryAccountRegister", "OnRspQryMoneyIo", "OnRspQryPosition", "OnRspQryOrder",
                                      "OnRspQryDeal"}),
            names)
      << "a null login answer is dropped; the logout and every query answer, which reports nothing found, raise";
}

// Makes the recorder throw from each listed callback. Every handler must catch the exception, log
// it and keep its own state.
TEST_F(TradeReceiver, CallerExceptionsStayInTheReceiver) {
  DetachedReceiver spi("exc1");
  for (const char* name :
       {"OnRspOrder", "OnRspDelOrder", "OnRspDeal", "OnRspQryPosition", "OnRspQryFund", "OnRspQryContract",
        "OnRspQryOrder", "OnRspQryDeal", "OnRspQryContractBank", "OnRspLogin", "OnRspLogOut", "OnRspQryAccountInfo"})
    api.ThrowFrom(name);
  auto order = OrderReturn("exc1", "1", "  301", '3');
  EXPECT_NO_THROW(spi->OnRtnOrder(&order));
  auto trade = Trade("exc1", "  301", "1", 1);
  EXPECT_NO_THROW(spi->OnRtnTrade(&trade));
  EXPECT_TRUE(log.Contains("OnRtnOrder except"));
  EXPECT_TRUE(log.Contains("OnRtnTrade except"));
  CST::OrderData cached;
  ASSERT_TRUE(FindKestrumCachedOrder("exc1", "SHFE", "301", &cached));
  // The trade was counted in the cache before the throwing callback ran, so the total is 1.
  EXPECT_EQ(1, cached.cvol()) << "the cache was updated before the caller failed";

  // Every record of a flush is offered although each one throws, and the
  // sums are emptied.
  auto a = Position("exc1", "rb2410", '2', 2, 2, 0);
  auto b = Position("exc1", "cu2501", '2', 1, 1, 0);
  EXPECT_NO_THROW(spi->OnRspQryInvestorPosition(&a, nullptr, 71, false));
  // Both summed records are offered although each callback throws, and the last one is still
  // marked last.
  EXPECT_NO_THROW(spi->OnRspQryInvestorPosition(&b, nullptr, 71, true));
  EXPECT_EQ(2u, api.Named("OnRspQryPosition").size());
  EXPECT_TRUE(api.Named("OnRspQryPosition").back().is_last);
  api.Clear();
  EXPECT_NO_THROW(spi->OnRspQryInvestorPosition(&b, nullptr, 72, true));
  // If the sums had survived the failed flush, a, b and the new b would come out as two records.
  // One record shows they were emptied.
  EXPECT_EQ(1u, api.Named("OnRspQryPosition").size()) << "nothing left over from the failed flush";
  // Position failures are logged under the name OnRspQryClientPosition.
  EXPECT_TRUE(log.Contains("OnRspQryClientPosition except"));

  auto fund = Zeroed<CThostFtdcTradingAccountField>();
  EXPECT_NO_THROW(spi->OnRspQryTradingAccount(&fund, nullptr, 1, true));
  auto instrument = Zeroed<CThostFtdcInstrumentField>();
  EXPECT_NO_THROW(spi->OnRspQryInstrument(&instrument, nullptr, 1, true));
  EXPECT_NO_THROW(spi->OnRspQryOrder(&order, nullptr, 1, true));
  EXPECT_NO_THROW(spi->OnRspQryTrade(&trade, nullptr, 1, true));
  auto bank = Zeroed<CThostFtdcContractBankField>();
  EXPECT_NO_THROW(spi->OnRspQryContractBank(&bank, nullptr, 1, true));
  auto login = Zeroed<CThostFtdcRspUserLoginField>();
  Put(login.UserID, "exc1");
  EXPECT_NO_THROW(spi->OnRspUserLogin(&login, nullptr, 1, true));
  EXPECT_NO_THROW(spi->OnRspUserLogout(nullptr, nullptr, 1, true));
  auto investor = Zeroed<CThostFtdcInvestorField>();
  EXPECT_NO_THROW(spi->OnRspQryInvestor(&investor, nullptr, 1, true));
  EXPECT_TRUE(log.Contains("OnRspQryTradingAccount except"));
  EXPECT_TRUE(log.Contains("OnRspQryInstrument except"));
  EXPECT_TRUE(log.Contains("OnRspQryContractBank except"));
}

// A 3-lot order's fills arrive as order returns, trade returns and order-query
// answers in any order (real fronts send answers and returns on separate
// flows), some twice. Each trade counts once: the volumes never pass what was
// traded, end right, and a wholly traded order never reads working again.
TEST_F(TradeReceiver, FillsCountOnceWhateverTheArrivalOrder) {
  // 'E' entered, '1'..'3' trade returns T1..T3 of one lot each, 'rN' an order
  // return and 'qN' a query answer saying N lots traded.
  struct Case {
    const char* name;
    std::vector<std::string> events;
    int cvol;
    const char* status;
  };
  const Case cases[] = {
      {"answer ahead of a trade", {"E", "1", "q2", "2"}, 2, "p"},
      {"answer behind the trades", {"E", "1", "2", "q0"}, 2, "p"},
      {"answer behind a full fill", {"E", "1", "2", "3", "q0"}, 3, "c"},
      {"answer of the full fill first", {"E", "q3", "1", "2", "3"}, 3, "c"},
      {"duplicate trade around an answer", {"E", "1", "1", "q1", "2", "2"}, 2, "p"},
      {"order return ahead", {"E", "r2", "1", "q1", "2"}, 2, "p"},
      {"everything twice", {"E", "1", "r1", "q2", "2", "r2", "2", "q2", "r1"}, 2, "p"},
      {"full fill, then stale return and answer", {"E", "1", "2", "3", "r3", "q2", "r1"}, 3, "c"},
      {"answer ahead of two trades", {"E", "q2", "1", "q1", "2", "3"}, 3, "c"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api.Clear();
    // Each case gets its own account, exchange number and receiver, so cached orders from earlier
    // cases cannot merge in.
    const std::string account = "ord" + std::to_string(++n);
    const std::string sys = "  " + std::to_string(800 + n);
    DetachedReceiver spi(account);
    // Builds a 3-lot order return with the given status and traded lots. Remaining is 3 minus
    // traded.
    auto order = [&](char status, int traded) {
      auto r = OrderReturn(account, "3", sys.c_str(), status, '3', traded);
      r.VolumeTotalOriginal = 3;
      r.VolumeTotal = 3 - traded;
      return r;
    };
    // A set, so a repeated trade event counts once in the expected figure.
    std::set<char> traded;  // what has truly traded so far, by the exchange's account
    int reported = 0;
    for (const std::string& e : c.events) {
      SCOPED_TRACE(e);
      if (e == "E") {
        auto r = order('3', 0);
        spi->OnRtnOrder(&r);
      } else if (e.size() == 1) {
        // Trade ids "    9001" to "    9003", one lot each, all on the same exchange number.
        const std::string id = "    900" + e;
        auto t = Trade(account, sys.c_str(), id.c_str(), 1);
        spi->OnRtnTrade(&t);
        traded.insert(e[0]);
      } else {
        const int lots = e[1] - '0';
        // Only the largest count any return or answer has reported is kept, because the expected
        // total never goes back.
        reported = std::max(reported, lots);
        // 3 lots reads all traded ('0'), 1 or 2 reads partly traded ('1'), and 0 reads queued with
        // nothing traded ('3').
        const char status = lots == 3 ? '0' : (lots > 0 ? '1' : '3');
        auto r = order(status, lots);
        if (e[0] == 'r') {
          spi->OnRtnOrder(&r);
        } else {
          // Each query answer is the last record, so it is raised at once.
          spi->OnRspQryOrder(&r, nullptr, 7, true);
        }
      }
      CST::OrderData cached;
      ASSERT_TRUE(FindKestrumCachedOrder(account, "SHFE", sys.substr(2), &cached));
      // Expected total is the larger of distinct trades seen and the highest reported count. In
      // "E", "1", "q2", "2", the answer lifts the total to 2, and trade 2 then leaves it at 2
      // instead of making 3.
      const int truth = std::max(static_cast<int>(traded.size()), reported);
      EXPECT_EQ(truth, cached.cvol()) << "counted once, never going back";
      EXPECT_EQ(3 - truth, cached.nvol());
      const Raised last = api.All().back();
      // The latest raised record, deal or order, must show the same remaining lots as the cache.
      const int raised_cvol =
          last.name == "OnRspDeal" ? last.As<CST::DealData>().nvol() : last.As<CST::OrderData>().nvol();
      EXPECT_EQ(3 - truth, raised_cvol) << last.name << " carries the same figures";
    }
    CST::OrderData cached;
    ASSERT_TRUE(FindKestrumCachedOrder(account, "SHFE", sys.substr(2), &cached));
    EXPECT_EQ(c.cvol, cached.cvol());
    EXPECT_EQ(3 - c.cvol, cached.nvol());
    EXPECT_EQ(c.status, cached.status());
    const Raised last = api.All().back();
    // A deal's status is not compared at the end. Only an order record must carry the final
    // letter.
    if (last.name != "OnRspDeal") EXPECT_EQ(c.status, last.As<CST::OrderData>().status()) << last.name;
  }
}
