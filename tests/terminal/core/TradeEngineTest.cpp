// The trade engine's overrides: what reaches the store, what is posted and
// what is asked of the back office.
#include <cfloat>
#include <chrono>

#include "EngineTestSupport.h"
#include "StoreTestAccess.h"
#include "TestSeams.h"
#include "TradeEngine.h"

namespace {

std::vector<std::pair<std::string, std::string>> g_batchQueries;
void RecordBatchQuery(const std::string& account, const std::string& date) {
  g_batchQueries.emplace_back(account, date);
}

class TradeEngineFixture : public ReturnsFixture {
 protected:
  void SetUp() override {
    ReturnsFixture::SetUp();
    g_batchQueries.clear();
  }
  static CST::OrderData QueriedOrder(int local, const char* status, int algo_no, const char* sys_order = "9") {
    CST::OrderData o;
    o.set_account_no("A1");
    o.set_local_no(local);
    o.set_order_date("20240612");
    o.set_session_id(3);
    o.set_front_id(1);
    o.set_status(status);
    o.set_algo_no(algo_no);
    o.set_sys_order(sys_order);
    return o;
  }
  static CST::RspLogin LoginAnswer(const std::string& account, const std::string& day) {
    CST::RspLogin r;
    r.set_account_no(account);
    r.set_trade_date(day);
    r.set_shfe_time("--:--:--");
    r.set_dce_time("--:--:--");
    r.set_zce_time("--:--:--");
    r.set_cffe_time("--:--:--");
    return r;
  }

  CTradeEngine engine{store};
  ScopedOrderBatchQueryHook batchQueries;
};

}  // namespace

TEST_F(TradeEngineFixture, OrderQueryAnswersAreStoredPendingAndAnnounced) {
  batchQueries.Set(&RecordBatchQuery);
  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("A1", 2, 3, 1, "20240612"), 17);
  engine.OnRspQryOrder(QueriedOrder(1, "a", 0), 0, 5, "", false);        // no batch known: 0
  engine.OnRspQryOrder(QueriedOrder(2, "p", 0, ""), 0, 5, "", false);    // batch restored, no system number
  engine.OnRspQryOrder(QueriedOrder(3, "c", 23, "10"), 0, 5, "", true);  // finished: stored, not pending
  Pump();

  std::vector<CST::OrderData> pending;
  store.TakeOrderQueue(pending);
  ASSERT_EQ(2u, pending.size());
  EXPECT_EQ(0, pending[0].algo_no());
  EXPECT_TRUE(pending[0].has_algo_no());
  EXPECT_EQ(17, pending[1].algo_no());
  EXPECT_EQ(3u, StoreTestAccess(store).m_mapOrder.Size());
  EXPECT_EQ(2u, StoreTestAccess(store).m_mapSysOrder.Size());
  int32_t batch = 0;
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(OrderKey::BySession("A1", 3, 3, 1, "20240612"), batch));
  EXPECT_EQ(23, batch);
  EXPECT_EQ(1u, window.Count(WM_ORDERS_PENDING));
  ASSERT_EQ(1u, g_batchQueries.size());
  EXPECT_EQ("A1", g_batchQueries[0].first);
  EXPECT_EQ("20240612", g_batchQueries[0].second);
}

TEST_F(TradeEngineFixture, FailedQueryAnswersChangeNothing) {
  batchQueries.Set(&RecordBatchQuery);
  engine.OnRspQryOrder(CST::OrderData(), NO_RECORDS_ERROR, 5, "", true);
  engine.OnRspQryDeal(CST::DealData(), NO_RECORDS_ERROR, 5, "", true);
  engine.OnRspQryFund(CST::FundData(), 12, 5, "");
  CST::PositionData p;
  p.set_account_no("A1");
  LogIn("A1");
  engine.OnRspQryPosition(p, NO_RECORDS_ERROR, 5, "", true);
  CST::CommiRateData commi;
  commi.set_account_no("A1");
  engine.OnRspQryCommiRate(commi, 1, 5, "", true);
  CST::AccountInfo info;
  info.set_account_no("A1");
  engine.OnRspQryAccountInfo(info, 1, 5, "", true);
  // The library answers a contract query that found nothing, or was never
  // answered, with one error record and no contract.
  engine.OnRspQryContract(CST::ContractData(), NO_RECORDS_ERROR, 5, "", true);
  Pump();
  // Only the end of the deal answer is told: the deal view drops an earlier
  // day's rows on it, deals or none.
  ASSERT_EQ(1u, window.messages.size());
  EXPECT_EQ(static_cast<UINT>(WM_DEALS_PENDING), window.messages[0].msg);
  EXPECT_TRUE(g_batchQueries.empty());
  EXPECT_EQ(0u, StoreTestAccess(store).m_mapOrder.Size() + StoreTestAccess(store).m_mapDeal.Size() +
                    StoreTestAccess(store).m_mapFund.Size() + StoreTestAccess(store).m_mapPosition.Size() +
                    StoreTestAccess(store).m_mapCommiRate.Size() + StoreTestAccess(store).m_mapAccountInfo.Size() +
                    StoreTestAccess(store).m_mapContract.Size() + StoreTestAccess(store).m_mapVariety.Size());
}

TEST_F(TradeEngineFixture, DealQueryAnswersAreStoredAndPending) {
  CST::DealData d;
  d.set_account_no("A1");
  d.set_sys_order("9");
  d.set_sys_match("m1");
  d.set_status("c");
  engine.OnRspQryDeal(d, 0, 5, "", false);
  d.set_sys_match("m2");
  engine.OnRspQryDeal(d, 0, 5, "", true);
  Pump();
  std::vector<CST::DealData> pending;
  store.TakeDealQueue(pending);
  EXPECT_EQ(2u, pending.size());
  EXPECT_EQ(2u, StoreTestAccess(store).m_mapDeal.Size());
  EXPECT_EQ(1u, window.Count(WM_DEALS_PENDING));
}

TEST_F(TradeEngineFixture, DealSystemNumbersLoseTheirPadding) {
  struct Case {
    const char* sent;
    const char* stored;
  };
  const Case cases[] = {{"      1234", "1234"}, {"   ", ""}, {"77 ", "77"}};
  int match = 0;
  for (const Case& c : cases) {
    CST::DealData d;
    d.set_account_no("A1");
    d.set_sys_order(c.sent);
    d.set_sys_match(std::to_string(++match));
    d.set_eo_flag("0");
    d.set_cvol(1);
    engine.OnRspDeal(d, 0, 0, "");
    EXPECT_TRUE(
        StoreTestAccess(store).m_mapDeal.Contains(DealKey("A1", "", c.stored, std::to_string(match), "", "11111")))
        << c.sent;
  }
  Pump();
  const auto deals = window.Of(WM_DEAL_RETURN);
  ASSERT_EQ(3u, deals.size());
  EXPECT_EQ("1234", deals[0].deal.sys_order());
}

TEST_F(TradeEngineFixture, LoginsSetTheTradingDateClocksAndOneContractQuery) {
  LogIn("A1");
  LogIn("A2");
  engine.OnRspLogin(LoginAnswer("A1", "20240611"), 3, "不合法的登录");
  EXPECT_EQ("", engine.GetTradeDate());
  EXPECT_FALSE(store.m_bTimeDiffSet);
  EXPECT_FALSE(store.IsLoggedIn("A1"));

  link.queryResult = true;
  engine.OnRspLogin(LoginAnswer("A1", "20240612"), 0, "登录成功");
  EXPECT_EQ("20240612", engine.GetTradeDate());
  EXPECT_TRUE(store.m_bTimeDiffSet);
  EXPECT_TRUE(store.m_bContractQueried);
  EXPECT_TRUE(store.IsLoggedIn("A1"));
  const size_t queries = link.requestIds.size();

  engine.OnRspLogin(LoginAnswer("A2", "20240613"), 0, "登录成功");
  EXPECT_EQ("20240613", engine.GetTradeDate());
  EXPECT_EQ(queries, link.requestIds.size());  // the contract list was asked once
}

TEST_F(TradeEngineFixture, ARefusedContractQueryIsTriedAtTheNextLogin) {
  // A1 logs in through the engine while the store does not know it: the
  // query is refused ("客户未登录!") and the next login tries again.
  engine.OnRspLogin(LoginAnswer("A1", "20240612"), 0, "登录成功");
  EXPECT_FALSE(store.m_bContractQueried);
  LogIn("A2");
  engine.OnRspLogin(LoginAnswer("A2", "20240612"), 0, "登录成功");
  EXPECT_TRUE(store.m_bContractQueried);
}

TEST_F(TradeEngineFixture, LogoutsAndDisconnectionsClearTheAccountState) {
  LogIn("A1");
  CST::RspLogOut out;
  out.set_account_no("A1");
  engine.OnRspLogOut(out, 5, "失败");
  EXPECT_TRUE(store.IsLoggedIn("A1"));
  engine.OnRspLogOut(out, 0, "退出");
  EXPECT_FALSE(store.IsLoggedIn("A1"));
  LogIn("A1");
  engine.OnDisconnected("A1");
  AccountState state;
  ASSERT_TRUE(StoreTestAccess(store).m_mapAccount.Get("A1", state));
  EXPECT_FALSE(state.logged_in);
  EXPECT_STREQ("交易连接断开!", state.status_text);

  // The library ended the session after a failed start-up: the account is out.
  LogIn("A1");
  engine.OnRspLogOut(out, START_UP_FAILED_ERROR, "查持仓[A1]超时!");
  ASSERT_TRUE(StoreTestAccess(store).m_mapAccount.Get("A1", state));
  EXPECT_FALSE(state.logged_in);
  EXPECT_STREQ("查持仓[A1]超时!", state.status_text);
}

TEST_F(TradeEngineFixture, AnswersPassedToTheStore) {
  LogIn("A1");
  CST::ContractData c;
  c.set_contract("rb2410");
  c.set_exch("SHFE");
  c.set_product_id("rb");
  c.set_long_margin_rate(DBL_MAX);
  engine.OnRspQryContract(c, 0, 1, "", true);
  CST::ContractData stored;
  ASSERT_TRUE(StoreTestAccess(store).m_mapContract.Get("rb2410", stored));
  EXPECT_EQ(DBL_MAX, stored.long_margin_rate());

  CST::FundData f;
  f.set_account_no("A1");
  engine.OnRspQryFund(f, 0, 1, "");
  CST::MarginRateData m;
  m.set_account_no("A1");
  m.set_contract("rb2410");
  engine.OnRspQryMarginRate(m, 0, 1, "", true);
  CST::AccountInfo info;
  info.set_account_no("A1");
  info.set_account_name("张伟");
  engine.OnRspQryAccountInfo(info, 0, 1, "", true);
  EXPECT_EQ("张伟", store.GetAccountName("A1"));
  EXPECT_TRUE(StoreTestAccess(store).m_mapFund.Contains("A1"));
  EXPECT_TRUE(StoreTestAccess(store).m_mapMarginRate.Contains(AccountCodeKey("A1", "rb2410", "11")));

  CST::OrderData o = QueriedOrder(8, "a", 0);
  o.set_contract("rb2410");
  engine.OnRspOrder(o, 0, 4, "");
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrder.Contains(OrderKey("A1", 8, 3, 1)));
  Pump();
  EXPECT_EQ(1u, window.Count(WM_CONTRACT_UPDATE));
  EXPECT_EQ(1u, window.Count(WM_FUND_UPDATE));
  EXPECT_EQ(1u, window.Count(WM_ORDER_RETURN));
}

namespace {

// An answered deal of order "9" (SHFE, 20240612), as the library hands it on:
// status "c" and the order's volume left now.
CST::DealData AnsweredDeal(const std::string& number, int lots) {
  CST::DealData d;
  d.set_account_no("A1");
  d.set_exch("SHFE");
  d.set_contract("rb2410");
  d.set_sys_order("9");
  d.set_sys_match(number);
  d.set_trading_day("20240612");
  d.set_eo_flag("0");
  d.set_cvol(lots);
  d.set_vol(3);
  d.set_nvol(0);
  d.set_status("c");
  return d;
}

}  // namespace

// After a restart the deal answers rebuild the deal rows: each deal reads the
// order's state at that deal (a first fill of 1 of 3 lots "p" with 2 left,
// the second "c" with 0), whichever of the order and deal answers comes
// first. Trade numbers count as numbers: 9 before 10.
TEST_F(TradeEngineFixture, AnsweredDealsReadTheirOrdersStateAtThatDeal) {
  struct Case {
    const char* name;
    const char* arrival;  // o: the order, 1: the first fill, 2: the second
  };
  const Case cases[] = {
      {"order first", "o12"},
      {"deals first", "12o"},
      {"deals first, last fill first", "21o"},
      {"order between the fills", "2o1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreTestAccess(store).m_mapDeal.Clear();
    StoreTestAccess(store).m_DealIndex.Clear();
    StoreTestAccess(store).m_mapOrder.Clear();
    StoreTestAccess(store).m_mapSysOrder.Clear();
    std::vector<CST::DealData> drained;
    store.TakeDealQueue(drained);
    Pump();
    window.messages.clear();
    for (const char* step = c.arrival; *step; ++step) {
      if (*step == 'o') {
        CST::OrderData o = QueriedOrder(1, "c", 0);
        o.set_exch("SHFE");
        o.set_contract("rb2410");
        o.set_vol(3);
        o.set_cvol(3);
        o.set_nvol(0);
        engine.OnRspQryOrder(o, 0, 5, "", true);
      } else {
        engine.OnRspQryDeal(*step == '1' ? AnsweredDeal("9", 1) : AnsweredDeal("10", 2), 0, 5, "", step[1] == '\0');
      }
    }
    Pump();
    const struct {
      const char* number;
      int nvol;
      const char* status;
    } expected[] = {{"9", 2, "p"}, {"10", 0, "c"}};
    std::vector<CST::DealData> queued;
    store.TakeDealQueue(queued);
    for (const auto& e : expected) {
      SCOPED_TRACE(e.number);
      CST::DealData stored;
      ASSERT_TRUE(
          StoreTestAccess(store).m_mapDeal.Get(DealKey("A1", "SHFE", "9", e.number, "20240612", "11111"), stored));
      EXPECT_EQ(e.nvol, stored.nvol());
      EXPECT_EQ(e.status, stored.status());
      EXPECT_EQ(3, stored.vol());
      // The deal view's last copy of the row reads the same.
      const CST::DealData* last = nullptr;
      for (const CST::DealData& q : queued)
        if (q.sys_match() == e.number) last = &q;
      ASSERT_NE(nullptr, last);
      EXPECT_EQ(e.nvol, last->nvol());
      EXPECT_EQ(e.status, last->status());
    }
    EXPECT_GE(window.Count(WM_DEALS_PENDING), 1u);
  }
}

// A day's answer of one big order: 2,000 fills of one lot each, order known
// first, as a reconnect answers them. Each fill reads the lots left after it,
// and the answer settles in one pass per fill, not a sort of all fills per
// fill (that took seconds; the benchmark holds the speed target).
TEST_F(TradeEngineFixture, TwoThousandAnsweredFillsOfOneOrderSettleInTime) {
  constexpr int kFills = 2000;
  CST::OrderData o = QueriedOrder(1, "c", 0);
  o.set_exch("SHFE");
  o.set_contract("rb2410");
  o.set_vol(kFills);
  o.set_cvol(kFills);
  engine.OnRspQryOrder(o, 0, 5, "", true);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= kFills; ++i) {
    CST::DealData d = AnsweredDeal(std::to_string(i), 1);
    d.set_vol(kFills);
    engine.OnRspQryDeal(d, 0, 5, "", i == kFills);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  for (int i : {1, 2, 999, 1999, 2000}) {
    SCOPED_TRACE(i);
    CST::DealData stored;
    ASSERT_TRUE(StoreTestAccess(store).m_mapDeal.Get(DealKey("A1", "SHFE", "9", std::to_string(i), "20240612", "11111"),
                                                     stored));
    EXPECT_EQ(kFills - i, stored.nvol());
    EXPECT_EQ(i < kFills ? "p" : "c", stored.status());
  }
}

// A deal stored from its live return keeps the return's state when an answer
// reports it again or its order is answered.
TEST_F(TradeEngineFixture, ALiveDealKeepsItsReturnsState) {
  LogIn("A1");
  CST::DealData live = AnsweredDeal("10", 2);
  live.set_nvol(1);
  live.set_status("p");
  engine.OnRspDeal(live, 0, 0, "");
  CST::OrderData o = QueriedOrder(1, "c", 0);
  o.set_exch("SHFE");
  o.set_contract("rb2410");
  o.set_vol(3);
  engine.OnRspQryOrder(o, 0, 5, "", true);
  engine.OnRspQryDeal(AnsweredDeal("9", 1), 0, 5, "", false);
  engine.OnRspQryDeal(AnsweredDeal("10", 2), 0, 5, "", true);
  Pump();
  CST::DealData stored;
  ASSERT_TRUE(StoreTestAccess(store).m_mapDeal.Get(DealKey("A1", "SHFE", "9", "10", "20240612", "11111"), stored));
  EXPECT_EQ("p", stored.status());
  EXPECT_EQ(1, stored.nvol());
  ASSERT_TRUE(StoreTestAccess(store).m_mapDeal.Get(DealKey("A1", "SHFE", "9", "9", "20240612", "11111"), stored));
  EXPECT_EQ("p", stored.status());
  EXPECT_EQ(2, stored.nvol());
}

// An order answer carries the library's latest trade price, not an average:
// the store keeps the average its returns gave while the answer counts the
// same fills, and knows none otherwise (the pages then take the fills').
TEST_F(TradeEngineFixture, AnOrderAnswerNeverTurnsTheAverageIntoTheLatestTrade) {
  const struct {
    const char* name;
    int storedFills;  // -1: not stored before the answer
    double storedAverage;
    double expected;
  } cases[] = {
      {"kept average", 3, 882.8333333333334, 882.8333333333334},
      {"fills since", 1, 882.5, 0},
      {"not stored", -1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreTestAccess(store).m_mapOrder.Clear();
    CST::OrderData o = QueriedOrder(1, "c", 0);
    o.set_exch("DCE");
    o.set_contract("i2409");
    o.set_vol(3);
    if (c.storedFills >= 0) {
      CST::OrderData s = o;
      s.set_cvol(c.storedFills);
      s.set_cprice(c.storedAverage);
      StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(s), s);
    }
    o.set_cvol(3);
    o.set_nvol(0);
    o.set_cprice(883.0);
    engine.OnRspQryOrder(o, 0, 5, "", true);
    CST::OrderData stored;
    ASSERT_TRUE(StoreTestAccess(store).m_mapOrder.Get(OrderKeyOf(o), stored));
    EXPECT_DOUBLE_EQ(c.expected, stored.cprice());
    EXPECT_EQ(3, stored.cvol());
  }
}

// The average of answered fills follows each deal's latest figures: a deal
// answered again with another price or lots replaces its share, once.
TEST_F(TradeEngineFixture, AFillAnsweredAgainReplacesItsShareOfTheAverage) {
  CST::OrderData o = QueriedOrder(1, "c", 0);
  o.set_exch("SHFE");
  o.set_contract("rb2410");
  o.set_vol(3);
  o.set_cvol(3);
  engine.OnRspQryOrder(o, 0, 5, "", true);
  auto fill = [&](const char* number, int lots, double price) {
    CST::DealData d = AnsweredDeal(number, lots);
    d.set_cprice(price);
    engine.OnRspQryDeal(d, 0, 5, "", false);
    CST::OrderData stored;
    EXPECT_TRUE(StoreTestAccess(store).m_mapOrder.Get(OrderKeyOf(o), stored));
    return stored.cprice();
  };
  EXPECT_DOUBLE_EQ(0, fill("1", 1, 3600));  // 1 of 3 lots known
  EXPECT_DOUBLE_EQ(3602, fill("2", 2, 3603));
  EXPECT_DOUBLE_EQ(3602, fill("2", 2, 3603));  // the same again
  EXPECT_DOUBLE_EQ(3604, fill("2", 2, 3606));
  fill("2", 1, 3606);  // now 2 of 3 lots known
  EXPECT_DOUBLE_EQ(3605, fill("3", 1, 3609));
}
