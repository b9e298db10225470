/*
 * Tests how the store routes orders, cancels and queries to the trading link, and what text it
 * returns for each outcome. Each test builds state through the StoreFixture helpers or writes
 * straight into the store's maps through StoreTestAccess. It then calls one store method and
 * checks the returned text against what the fake link recorded: orders, cancels, query counts and
 * request ids. The link's orderResults, cancelResult and queryResult script refusals, and the
 * fixture's now clock drives query timeouts.
 */
#include <cfloat>
#include <limits>

#include "CstText.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"

namespace {

class RoutingTest : public StoreFixture {};

// One sell of 5 lots against a long position. todayCanOffset is the position's lots closable
// today, and parts lists each part the link should get, in send order.
struct SplitCase {
  const char* name;
  const char* exch;
  const char* eo_flag;
  bool position;
  int todayCanOffset;
  std::vector<std::pair<int, std::string>> parts;  // volume, eo_flag
};

// A close ("1") on SHFE with 3 lots closable today and 5 lots ordered goes out as a close-today
// part ("3") of 3, then a close part of the remaining 2. Every other case goes out as a single
// part: today covering all 5, nothing today, no position, another eo_flag or another exchange.
TEST_F(RoutingTest, ShanghaiCloseSplitsIntoCloseTodayThenClose) {
  const SplitCase cases[] = {
      {"today 3 of 5", "SHFE", "1", true, 3, {{3, "3"}, {2, "1"}}},
      {"today covers all", "SHFE", "1", true, 8, {{5, "3"}}},
      {"nothing today", "SHFE", "1", true, 0, {{5, "1"}}},
      {"no position", "SHFE", "1", false, 0, {{5, "1"}}},
      {"close yesterday", "SHFE", "4", true, 3, {{5, "4"}}},
      {"open", "SHFE", "0", true, 3, {{5, "0"}}},
      {"other exchange", "DCE", "1", true, 3, {{5, "1"}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Positions persist across iterations; without this the "no position" case would still see the
    // previous case's position.
    StoreTestAccess(store).m_mapPosition.Clear();
    AddContract("cu2405", c.exch);
    if (c.position) AddPosition("A", "cu2405", "0", 10, c.todayCanOffset);
    LogIn("A");
    // link.orders accumulates across cases, so clearing it makes index 0 this case's first part.
    link.orders.clear();
    CST::OrderData order = Order("A", "cu2405", "1", c.eo_flag, 5);
    std::string text;
    EXPECT_TRUE(store.SendOrder(order, text));
    EXPECT_EQ(text, "报单发送成功!");
    ASSERT_EQ(link.orders.size(), c.parts.size());
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(link.orders[i].vol(), c.parts[i].first);
      EXPECT_EQ(link.orders[i].eo_flag(), c.parts[i].second);
      if (i > 0) {
        // The parts of one order take consecutive request numbers.
        EXPECT_EQ(link.orders[i].private_no(), link.orders[i - 1].private_no() + 1);
      }
    }
  }
}

// The checks run in a fixed order: the contract first (so an unknown contract wins even while
// logged out), then login, then a volume above zero. Only then does the order reach the link.
TEST_F(RoutingTest, RefusalsAndTheirTexts) {
  AddContract("cu2405", "SHFE");
  std::string text;
  CST::OrderData unknown = Order("A", "zz9999", "0", "0", 1);
  EXPECT_FALSE(store.SendOrder(unknown, text));
  EXPECT_EQ(text, "合约信息不存在!");  // even though A is not logged in

  CST::OrderData notLoggedIn = Order("A", "cu2405", "0", "0", 1);
  EXPECT_FALSE(store.SendOrder(notLoggedIn, text));
  EXPECT_EQ(text, "客户未登录!");

  LogIn("A");
  for (int vol : {0, -3}) {
    CST::OrderData bad = Order("A", "cu2405", "0", "0", vol);
    EXPECT_FALSE(store.SendOrder(bad, text));
    EXPECT_EQ(text, "报单手数必须大于0!");
  }
  // None of the refused orders above reached the link.
  EXPECT_TRUE(link.orders.empty());

  // orderResults scripts the link's answer to each sent part in turn; here the one part is
  // refused.
  link.orderResults = {false};
  CST::OrderData refused = Order("A", "cu2405", "0", "0", 1);
  EXPECT_FALSE(store.SendOrder(refused, text));
  EXPECT_EQ(text, "报单发送失败!");
}

// The 5-lot close splits into 3 close-today lots and 2 close lots. The link accepts the first part
// and refuses the second, so SendOrder returns false and its text names each part's lots and
// outcome. Both parts were still handed to the link.
TEST_F(RoutingTest, SplitWithOneRefusedPartSaysWhichPartWasSent) {
  AddContract("cu2405", "SHFE");
  AddPosition("A", "cu2405", "0", 10, 3);
  LogIn("A");
  link.orderResults = {true, false};
  CST::OrderData order = Order("A", "cu2405", "1", "1", 5);
  std::string text;
  EXPECT_FALSE(store.SendOrder(order, text));
  EXPECT_EQ(text, "平今3手发送成功，平仓2手发送失败!");
  EXPECT_EQ(link.orders.size(), 2u);
}

// A working order of account A as the exchange named it.
CST::OrderData Named(const std::string& exch, const std::string& sys, const std::string& day, int local,
                     const std::string& contract, const char* status = "a") {
  // Starts from a 2-lot order and sets every field that names it: exchange, exchange order number,
  // order date, local number, session and front ids, and status.
  CST::OrderData o = Order("A", contract, "0", "0", 2);
  o.set_exch(exch);
  o.set_sys_order(sys);
  o.set_order_date(day);
  o.set_local_no(local);
  o.set_session_id(1);
  o.set_front_id(2);
  o.set_status(status);
  return o;
}

// The cancel takes request number 1 even though it is refused for login, so the next cancel gets
// 2.
TEST_F(RoutingTest, CancelTakesRequestNumberBeforeTheLoginCheck) {
  std::string text;
  CST::OrderData stored = Named("SHFE", "100", "20240105", 5, "cu2405");
  // Stores the order under its key and indexes its exchange name to that key, so the cancel can
  // find it without OnOrderData.
  StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(stored), stored);
  StoreTestAccess(store).m_mapSysOrder.Set(SysOrderKeyOf(stored), OrderKeyOf(stored));
  CST::OrderData cancel = OrderNameOf(stored);
  EXPECT_FALSE(store.SendDelOrder(cancel, text));
  EXPECT_EQ(text, "客户未登录!");
  EXPECT_EQ(cancel.private_no(), 1);
  LogIn("A");
  EXPECT_TRUE(store.SendDelOrder(cancel, text));
  EXPECT_EQ(text, "撤单发送成功!");
  EXPECT_EQ(cancel.private_no(), 2);
  // The link refuses the cancel.
  link.cancelResult = false;
  EXPECT_FALSE(store.SendDelOrder(cancel, text));
  EXPECT_EQ(text, "撤单发送失败!");
}

// Exchanges number their orders each on their own and afresh every day: a
// cancel goes for the order its name names, as the store holds it now, and
// for no other order of that number.
TEST_F(RoutingTest, CancelSendsTheStoredOrderOfTheWholeName) {
  // Both orders carry exchange number "7" on the same day and differ only in exchange, contract
  // and local number.
  LogIn("A");
  CST::OrderData shfe = Named("SHFE", "7", "20240105", 1, "rb2410");
  CST::OrderData dce = Named("DCE", "7", "20240105", 2, "m2409");
  for (CST::OrderData* o : {&shfe, &dce}) {
    CST::OrderData copy = *o;
    // A copy goes in so that shfe and dce keep their own fields for the OrderNameOf calls below.
    store.OnOrderData(copy, 0, 0, "");
  }
  link.cancelResult = true;
  std::string text;
  struct Case {
    CST::OrderData name;
    const char* contract;  // of the cancel the library gets; "" none
  } cases[] = {
      {OrderNameOf(shfe), "rb2410"},
      {OrderNameOf(dce), "m2409"},
      {OrderNameOf(Named("CZCE", "7", "20240105", 3, "x")), ""},
      {OrderNameOf(Named("SHFE", "7", "20240104", 1, "x")), ""},       // yesterday's #7
      {OrderNameOf(Named("SHFE", "", "20240105", 1, "x")), "rb2410"},  // by the session's numbers
  };
  for (const Case& c : cases) {
    link.cancels.clear();
    CST::OrderData request = c.name;
    const bool sent = store.SendDelOrder(request, text);
    // A cancel is sent only for the cases that expect a contract; CZCE #7 and yesterday's SHFE #7
    // match no stored order.
    EXPECT_EQ(sent, c.contract[0] != '\0') << c.name.ShortDebugString();
    if (!sent) {
      EXPECT_EQ(text, "本地委托单不存在!");
      EXPECT_TRUE(link.cancels.empty());
      continue;
    }
    ASSERT_EQ(link.cancels.size(), 1u);
    EXPECT_EQ(link.cancels[0].contract(), c.contract);
    // A name without an exchange found the SHFE order through its local, session and front
    // numbers. The cancel then carries the stored order's exchange, not the request's empty one.
    EXPECT_EQ(link.cancels[0].exch(), c.name.exch().empty() ? "SHFE" : c.name.exch());
    // The request gets back the request number the cancel went out with.
    EXPECT_EQ(link.cancels[0].private_no(), request.private_no());
  }
}

// Account A has 100000 available and a commission of 0.0001 by money for product "rb". It has
// margin ratios of 0.1 long and 0.2 short for rb2405, and 7 short lots, 2 of them closable today.
// At price 4000 and 10 per lot, a long lot needs 4000 margin + 4 commission, so 100000 / 4004 =
// 24.97 → 24.
class CalcOrderVolumeTest : public StoreFixture {
 protected:
  void SetUpAccount() {
    LogIn("A");
    AddContract("rb2405", "SHFE", 10, "rb");
    AddPosition("A", "rb2405", "1", 7, 2);  // short: what a buy can close
    CST::FundData fund;
    fund.set_account_no("A");
    fund.set_avail_fund(100000);
    StoreTestAccess(store).m_mapFund.Set("A", fund);
    CST::CommiRateData commi;
    commi.set_account_no("A");
    commi.set_contract("rb");
    commi.set_openratiobymoney(0.0001);
    commi.set_openratiobyvolume(0);
    // Commission is keyed by account and product; margin below is keyed by account and contract.
    StoreTestAccess(store).m_mapCommiRate.Set(AccountCodeKey("A", "rb"), commi);
    CST::MarginRateData margin;
    margin.set_account_no("A");
    margin.set_contract("rb2405");
    margin.set_longmarginratiobymoney(0.1);
    margin.set_shortmarginratiobymoney(0.2);
    StoreTestAccess(store).m_mapMarginRate.Set(AccountCodeKey("A", "rb2405"), margin);
  }
  // -1 in the lot fields means not yet filled, so a test can see which figures a refused call left
  // alone.
  static OrderVolumeInfo Info(const std::string& bs, double price) {
    OrderVolumeInfo info;
    info.account_no = "A";
    info.contract = "rb2405";
    info.bs_flag = bs;
    info.sh_flag = "0";
    info.price = price;
    info.nCanOpen = -1;
    info.nCanOffset = -1;
    info.nCanOffsetToday = -1;
    return info;
  }
};

// Each case checks open, close and close-today lots for one side and price.
TEST_F(CalcOrderVolumeTest, FiguresFromFundsRatesAndPositions) {
  SetUpAccount();
  struct Case {
    const char* bs;
    double price;
    int canOpen, canClose, canCloseToday;
  };
  const Case cases[] = {
      {"0", 4000, 24, 7, 2},  // margin 4000 + commission 4 per lot
      {"1", 4000, 12, 0, 0},  // short margin 8000 + 4; no long position
      {"0", 0, 0, 7, 2},      // price 0 opens nothing
  };
  for (const Case& c : cases) {
    OrderVolumeInfo info = Info(c.bs, c.price);
    std::string text = "unchanged";
    EXPECT_TRUE(store.CalcOrderVolume(info, text)) << c.bs << " " << c.price;
    // A successful call leaves the text as it was.
    EXPECT_EQ(text, "unchanged");
    EXPECT_DOUBLE_EQ(info.avail_fund, 100000);
    EXPECT_EQ(info.nCanOpen, c.canOpen);
    EXPECT_EQ(info.can_open(), c.canOpen);  // the order entry's name of the same figure
    EXPECT_EQ(info.nCanOffset, c.canClose);
    EXPECT_EQ(info.can_close_today(), c.canCloseToday);
  }
}

// Each refusal stops at a different missing piece, and the fields set so far show how far the call
// got.
TEST_F(CalcOrderVolumeTest, BadInputAndMissingDataAreRefusedWithTheReason) {
  std::string text;
  OrderVolumeInfo badSide = Info("2", 4000);
  // An unknown side is refused before anything is filled or any text is set.
  EXPECT_FALSE(store.CalcOrderVolume(badSide, text));
  EXPECT_EQ(badSide.nCanOpen, -1);
  EXPECT_TRUE(text.empty());
  OrderVolumeInfo noAccount = Info("0", 4000);
  noAccount.account_no.clear();
  EXPECT_FALSE(store.CalcOrderVolume(noAccount, text));

  OrderVolumeInfo noContract = Info("0", 4000);
  // A has no login here, yet the missing contract decides the text.
  EXPECT_FALSE(store.CalcOrderVolume(noContract, text));
  EXPECT_EQ(text, "合约信息不存在!");

  LogIn("A");
  AddContract("rb2405", "SHFE", 10, "rb");
  OrderVolumeInfo noFunds = Info("0", 4000);
  EXPECT_FALSE(store.CalcOrderVolume(noFunds, text));
  EXPECT_EQ(text, "资金信息不存在!");
  EXPECT_EQ(noFunds.nCanOpen, -1);
  // Positions are counted before funds, so the close figure is already 0 while the open figure
  // stays unfilled.
  EXPECT_EQ(noFunds.nCanOffset, 0);

  CST::FundData fund;
  fund.set_account_no("A");
  fund.set_avail_fund(5000);
  StoreTestAccess(store).m_mapFund.Set("A", fund);
  OrderVolumeInfo noRates = Info("0", 4000);
  EXPECT_FALSE(store.CalcOrderVolume(noRates, text));
  EXPECT_EQ(text, "费率或保证金不存在!");
  // With funds known but rates missing, the open figure becomes 0. One commission query and one
  // margin query go to the link.
  EXPECT_EQ(noRates.nCanOpen, 0);
  EXPECT_DOUBLE_EQ(noRates.avail_fund, 5000);
  EXPECT_EQ(link.commiQueries, 1);
  EXPECT_EQ(link.marginQueries, 1);
}

// NaN, infinity and DBL_MAX in funds or margin rates count as missing data, while negative funds
// give 0 lots. The close figure comes from the position alone and stays 7 throughout.
TEST_F(CalcOrderVolumeTest, NonNumbersAreMissingAndLotCountsNeverNegative) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double funds;
    double contractMargin;  // the contract's rate, for a stored rate without ratios
    double storedMargin;    // the stored rate's long ratio by money
    bool known;             // the call's result
    const char* text;
    bool fundFilled, openFilled;
    int canOpen;
  };
  const Case cases[] = {
      {"funds NaN", nan, 0.1, 0.1, false, "资金信息不存在!", false, false, -1},
      {"funds infinite", inf, 0.1, 0.1, false, "资金信息不存在!", false, false, -1},
      {"funds no-value marker", DBL_MAX, 0.1, 0.1, false, "资金信息不存在!", false, false, -1},
      {"funds negative", -50000, 0.1, 0.1, true, "unchanged", true, true, 0},
      {"contract margin no-value marker", 100000, DBL_MAX, 0, false, "费率或保证金不存在!", true, false, 0},
      {"contract margin NaN", 100000, nan, 0, false, "费率或保证金不存在!", true, false, 0},
      {"stored margin NaN", 100000, 0.1, nan, false, "费率或保证金不存在!", true, false, 0},
      {"figures", 100000, 0.1, 0.1, true, "unchanged", true, true, 24},
  };
  SetUpAccount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CST::FundData fund;
    fund.set_account_no("A");
    fund.set_avail_fund(c.funds);
    StoreTestAccess(store).m_mapFund.Set("A", fund);
    CST::ContractData contract;
    // Reads back the stored contract so only its margin rates change and its lot size and product
    // stay.
    StoreTestAccess(store).m_mapContract.Get("rb2405", contract);
    contract.set_long_margin_rate(c.contractMargin);
    contract.set_short_margin_rate(c.contractMargin);
    StoreTestAccess(store).m_mapContract.Set("rb2405", contract);
    CST::MarginRateData margin;
    margin.set_account_no("A");
    margin.set_contract("rb2405");
    margin.set_longmarginratiobymoney(c.storedMargin);
    margin.set_shortmarginratiobymoney(c.storedMargin);
    StoreTestAccess(store).m_mapMarginRate.Set(AccountCodeKey("A", "rb2405"), margin);

    OrderVolumeInfo info = Info("0", 4000);
    std::string text = "unchanged";
    EXPECT_EQ(store.CalcOrderVolume(info, text), c.known);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(info.fund_filled, c.fundFilled);
    EXPECT_EQ(info.open_filled, c.openFilled);
    EXPECT_EQ(info.can_open(), c.canOpen);
    EXPECT_EQ(info.can_close(), 7);  // the position does not depend on either
  }

  AddPosition("A", "rb2405", "1", -3, -1);  // a broken answer closes nothing
  OrderVolumeInfo info = Info("0", 4000);
  std::string text;
  EXPECT_TRUE(store.CalcOrderVolume(info, text));
  // A position with negative figures still fills the close figures, each clamped to 0.
  EXPECT_TRUE(info.close_filled);
  EXPECT_EQ(info.can_close(), 0);
  EXPECT_EQ(info.can_close_today(), 0);
}

// While a query is unanswered, repeated calls return false without asking the link again. After
// kPendingQueryTimeoutMs it is asked again, and once the answer is stored the call returns it.
TEST_F(RoutingTest, MissingRatesAreAskedOnceUntilAnswerOrTimeOut) {
  LogIn("A");
  AddContract("rb2405", "SHFE", 10, "rb");
  CST::CommiRateData commi;
  CST::MarginRateData margin;
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(store.QueryCommiRate("A", "rb2405", commi));
    EXPECT_FALSE(store.QueryMarginRate("A", "rb2405", margin));
  }
  EXPECT_EQ(link.commiQueries, 1);
  EXPECT_EQ(link.marginQueries, 1);

  now += kPendingQueryTimeoutMs;  // unanswered: asked again
  store.QueryMarginRate("A", "rb2405", margin);
  EXPECT_EQ(link.marginQueries, 2);

  CST::MarginRateData answer;
  answer.set_account_no("A");
  answer.set_contract("rb2405");
  answer.set_longmarginratiobymoney(0.12);
  store.OnMarginRateData(answer);
  EXPECT_TRUE(store.QueryMarginRate("A", "rb2405", margin));
  EXPECT_DOUBLE_EQ(margin.longmarginratiobymoney(), 0.12);

  link.queryResult = false;  // a refused request is not in flight
  store.QueryCommiRate("B", "rb2405", commi);
  LogIn("B");
  store.QueryCommiRate("B", "rb2405", commi);
  store.QueryCommiRate("B", "rb2405", commi);
  // The three calls for B add two requests to the one from A.
  EXPECT_EQ(link.commiQueries, 3);
}

// A stored margin rate with no ratios set comes out with the contract's long and short rates.
TEST_F(RoutingTest, MarginRateWithoutRatiosTakesTheContractsRates) {
  CST::ContractData c;
  c.set_contract("rb2405");
  c.set_long_margin_rate(0.09);
  c.set_short_margin_rate(0.11);
  StoreTestAccess(store).m_mapContract.Set("rb2405", c);
  CST::MarginRateData empty;
  empty.set_account_no("A");
  empty.set_contract("rb2405");
  StoreTestAccess(store).m_mapMarginRate.Set(AccountCodeKey("A", "rb2405"), empty);
  CST::MarginRateData out;
  EXPECT_TRUE(store.QueryMarginRate("A", "rb2405", out));
  EXPECT_DOUBLE_EQ(out.longmarginratiobymoney(), 0.09);
  EXPECT_DOUBLE_EQ(out.shortmarginratiobymoney(), 0.11);
}

// An unknown name gives "" and sends one query, and a second call sends none. Once the account
// info is stored, its name is returned.
TEST_F(RoutingTest, AccountNameIsAskedOnceWhileUnknown) {
  EXPECT_EQ(store.GetAccountName("A"), "");
  EXPECT_EQ(store.GetAccountName("A"), "");
  EXPECT_EQ(link.infoQueries, 1);
  CST::AccountInfo info;
  info.set_account_no("A");
  info.set_account_name("张三");
  StoreTestAccess(store).m_mapAccountInfo.Set("A", info);
  EXPECT_EQ(store.GetAccountName("A"), "张三");
}

// A query refused for login still stamps the worker's fund refresh for the account. The two sent
// queries reach the link with ids 2 and 3.
TEST_F(RoutingTest, QueriesNeedLoginAndTakeRequestNumbers) {
  std::string text;
  CST::ReqQryFund fund;
  fund.set_account_no("A");
  EXPECT_FALSE(store.QueryFund(fund, text));
  EXPECT_EQ(text, "客户未登录!");
  EXPECT_TRUE(worker.m_mapFundRefresh.Contains("A"));  // stamped in every case
  LogIn("A");
  EXPECT_TRUE(store.QueryFund(fund, text));
  EXPECT_EQ(text, "发送成功!");
  CST::ReqQryPositon pos;
  pos.set_account_no("A");
  EXPECT_TRUE(store.QueryPosition(pos, text));
  EXPECT_EQ(link.requestIds, (std::vector<int>{2, 3}));
}

TEST_F(RoutingTest, FindOrderCopiesTheLiveOrderOfTheWholeName) {
  LogIn("A");
  // The leading spaces are part of the exchange number; the deal below uses the same padded
  // string.
  CST::OrderData o = Named("SHFE", "  900", "20240105", 7, "cu2405");
  CST::OrderData first = o;
  store.OnOrderData(first, 0, 0, "");
  // A fill moves the stored order on; the index keeps no copy of its own.
  CST::DealData deal;
  deal.set_account_no("A");
  deal.set_exch("SHFE");
  deal.set_contract("cu2405");
  deal.set_sys_order("  900");
  deal.set_sys_match("1");
  deal.set_bs_flag("0");
  deal.set_eo_flag("0");
  deal.set_sh_flag("0");
  deal.set_cvol(1);
  deal.set_cprice(4000);
  deal.set_local_no(7);
  deal.set_session_id(1);
  deal.set_front_id(2);
  store.OnDealData(deal, 0, 0, "");
  CST::OrderData found;
  // The result reflects the fill (status "p", 1 lot done), so it comes from the stored order as it
  // is now.
  EXPECT_TRUE(store.FindOrder(OrderNameOf(o), found));
  EXPECT_EQ(found.status(), "p");
  EXPECT_EQ(found.cvol(), 1);
  CST::OrderData other = OrderNameOf(o);
  other.set_account_no("B");
  // Changing any one of account, exchange or date finds nothing.
  EXPECT_FALSE(store.FindOrder(other, found));
  other = OrderNameOf(o);
  other.set_exch("DCE");
  EXPECT_FALSE(store.FindOrder(other, found));
  other = OrderNameOf(o);
  other.set_order_date("20240104");
  EXPECT_FALSE(store.FindOrder(other, found));
  // A new login of the account forgets its orders and their numbers.
  store.OnAccountState("A", true, "", 0);
  EXPECT_FALSE(store.FindOrder(OrderNameOf(o), found));
  EXPECT_EQ(StoreTestAccess(store).m_mapSysOrder.Size(), 0u);
}

// Codes match without regard to case and come back as stored; an unknown code comes back
// unchanged.
TEST_F(RoutingTest, ContractCodeAsStored) {
  AddContract("cu2405", "SHFE");
  AddContract("IF2406", "CFFEX");
  EXPECT_EQ(store.GetContractCode("CU2405"), "cu2405");
  EXPECT_EQ(store.GetContractCode("if2406"), "IF2406");
  EXPECT_EQ(store.GetContractCode("Xy1"), "Xy1");
}

// Unknown and empty codes give "未知". The exchange text needs the full code, so "SHF" is unknown.
TEST(StoreTexts, LettersAndCodes) {
  struct Case {
    std::string (*fn)(const std::string&);
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {&CST::StatusText, "a", "已经报入"},
      {&CST::StatusText, "b", "部成部撤"},
      {&CST::StatusText, "c", "全部成交"},
      {&CST::StatusText, "d", "全部撤销"},
      {&CST::StatusText, "e", "错误委托"},
      {&CST::StatusText, "f", "等待撤销"},
      {&CST::StatusText, "n", "已经接受"},
      {&CST::StatusText, "p", "部分成交"},
      {&CST::StatusText, "q", "报单拒绝"},
      {&CST::StatusText, "x", "未知"},
      {&CST::StatusText, "", "未知"},
      {&CST::BsFlagText, "0", "买入"},
      {&CST::BsFlagText, "1", "卖出"},
      {&CST::EoFlagText, "3", "平今"},
      {&CST::EoFlagText, "4", "平昨"},
      {&CST::EoFlagText, "2", "强平"},
      {&CST::ShFlagText, "1", "保值"},
      {&CST::ShFlagText, "9", "未知"},
      {&CGlobleData::GetExchText, "SHFE", "上期所"},
      {&CGlobleData::GetExchText, "CZCE", "郑商所"},
      {&CGlobleData::GetExchText, "SHF", "未知"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

}  // namespace
