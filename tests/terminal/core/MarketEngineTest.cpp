// The market-data engine: depth records to quotes, the login on every front
// connection and the subscription of the quote tabs.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Config.h"
#include "EngineTestSupport.h"
#include "MarketEngine.h"
#include "StoreTestAccess.h"

namespace {

// Builds the record a case starts from, zeroed first so every field a case does not set reads 0.
// The prices, volumes, texts and open interest filled here are the values the conversion checks
// below expect, shifted where they are prices.
CThostFtdcDepthMarketDataField Depth(const char* contract, const char* exchange = "SHFE") {
  CThostFtdcDepthMarketDataField d;
  std::memset(&d, 0, sizeof(d));
  std::strcpy(d.TradingDay, "20240612");
  std::strcpy(d.InstrumentID, contract);
  std::strcpy(d.ExchangeID, exchange);
  std::strcpy(d.UpdateTime, "10:15:02");
  d.UpdateMillisec = 500;
  d.LastPrice = 3500;
  d.BidPrice1 = 3499;
  d.AskPrice1 = 3501;
  d.BidVolume1 = 7;
  d.AskVolume5 = 9;
  d.Volume = 1200;
  d.Turnover = 42000000.5;
  d.OpenInterest = 123456.0;
  d.PreOpenInterest = 120000.0;
  return d;
}

// A price counts as missing when it is NaN, either infinity, or DBL_MAX, the feed's no-value
// marker. The table test below uses this to pick which expectation an ask or second-bid price
// gets.
bool NoPrice(double price) { return !std::isfinite(price) || price == DBL_MAX; }

// The engine's sender is the fake API, so logins and subscriptions land in api for the checks. The
// store's market engine is this engine. TearDown undoes both links in reverse order and clears the
// quote tabs, so tabs set by one test do not reach the next.
class MarketEngineFixture : public ReturnsFixture {
 protected:
  void SetUp() override {
    ReturnsFixture::SetUp();
    engine.m_pSender = &api;
    store.m_pMarketEngine = &engine;
  }
  void TearDown() override {
    store.m_pMarketEngine = nullptr;
    engine.m_pSender = nullptr;
    config.SetQuoteTabs({});
    ReturnsFixture::TearDown();
  }
  // Converts a record on its own, without the engine or the store, and returns the quote
  // ConvertDepthRecord fills.
  CST::MarketData Convert(const CThostFtdcDepthMarketDataField& d) {
    CST::MarketData q;
    ConvertDepthRecord(d, q);
    return q;
  }
  // Sets the login the engine sends on each front connection: empty password and broker 9999, the
  // same values EveryFrontConnectionLogsIn checks in the fake API.
  void LoginAs(const std::string& account) {
    CST::ReqLogin req;
    req.set_account_no(account);
    req.set_password("");
    req.set_broker_id("9999");
    engine.SetReqLogin(req);
  }

  FakeMdApi api;
  CMarketEngine engine{store};
};

}  // namespace

// Each case applies one change to the default record and checks the converted quote. The checks
// show the rules: a positive or negative price moves 1e-7 away from zero, zero stays zero, NaN
// becomes 0, and open interest becomes an integer.
TEST_F(MarketEngineFixture, DepthRecordBecomesAQuote) {
  struct Case {
    const char* name;
    void (*change)(CThostFtdcDepthMarketDataField&);
    void (*check)(const CST::MarketData&);
  };
  const Case cases[] = {
      {"positive price shifted up", [](CThostFtdcDepthMarketDataField&) {},
       [](const CST::MarketData& q) {
         // The default 3500 comes out as 3500.0000001, and the bid 3499 as 3499.0000001.
         EXPECT_DOUBLE_EQ(3500.0000001, q.lastprice());
         EXPECT_DOUBLE_EQ(3499.0000001, q.bidprice1());
       }},
      {"zero stays zero", [](CThostFtdcDepthMarketDataField& d) { d.LastPrice = 0; },
       [](const CST::MarketData& q) { EXPECT_EQ(0.0, q.lastprice()); }},
      {"negative spread shifted down", [](CThostFtdcDepthMarketDataField& d) { d.LastPrice = -12.5; },
       [](const CST::MarketData& q) { EXPECT_DOUBLE_EQ(-12.5000001, q.lastprice()); }},
      {"NaN becomes zero", [](CThostFtdcDepthMarketDataField& d) { d.SettlementPrice = std::nan(""); },
       [](const CST::MarketData& q) { EXPECT_EQ(0.0, q.settlementprice()); }},
      {"level-1 marker becomes zero",
       [](CThostFtdcDepthMarketDataField& d) {
         // DBL_MAX at level 1 is read as no price and becomes 0. The same marker at level 2, in
         // the next case, passes through unchanged.
         d.BidPrice1 = DBL_MAX;
         d.AskPrice1 = DBL_MAX;
       },
       [](const CST::MarketData& q) {
         EXPECT_EQ(0.0, q.bidprice1());
         EXPECT_EQ(0.0, q.askprice1());
       }},
      {"level-2 marker unchanged", [](CThostFtdcDepthMarketDataField& d) { d.BidPrice2 = DBL_MAX; },
       [](const CST::MarketData& q) { EXPECT_EQ(DBL_MAX, q.bidprice2()); }},
      {"open interest truncated", [](CThostFtdcDepthMarketDataField& d) { d.OpenInterest = 123456.9; },
       [](const CST::MarketData& q) { EXPECT_EQ(123456, q.openinterest()); }},
      {"open interest marker and NaN are zero",
       [](CThostFtdcDepthMarketDataField& d) {
         // Open interest is an integer in the quote: the DBL_MAX marker and NaN both give 0, and
         // 123456.9 in the case above truncates to 123456.
         d.OpenInterest = DBL_MAX;
         d.PreOpenInterest = std::nan("");
       },
       [](const CST::MarketData& q) {
         EXPECT_EQ(0, q.openinterest());
         EXPECT_EQ(0, q.preopeninterest());
       }},
      {"open interest beyond int32 clamped, below zero without value",
       [](CThostFtdcDepthMarketDataField& d) {
         // 5e12 is beyond INT32_MAX and clamps to it. -5e12 is not clamped to INT32_MIN; it leaves
         // pre-open interest unset.
         d.OpenInterest = 5e12;
         d.PreOpenInterest = -5e12;
       },
       [](const CST::MarketData& q) {
         EXPECT_EQ(INT32_MAX, q.openinterest());
         EXPECT_FALSE(q.has_preopeninterest());
       }},
      {"texts, volumes and turnover copied", [](CThostFtdcDepthMarketDataField&) {},
       [](const CST::MarketData& q) {
         EXPECT_EQ("20240612", q.tradingday());
         EXPECT_EQ("rb2410", q.instrumentid());
         EXPECT_EQ("SHFE", q.exchangeid());
         EXPECT_EQ("10:15:02", q.updatetime());
         EXPECT_EQ(500, q.updatemillisec());
         EXPECT_EQ(1200, q.volume());
         EXPECT_EQ(7, q.bidvolume1());
         EXPECT_EQ(9, q.askvolume5());
         EXPECT_DOUBLE_EQ(42000000.5, q.turnover());
         EXPECT_EQ(120000, q.preopeninterest());
         // ConvertDepthRecord alone leaves the tick volume unset. The tick appears only when
         // records pass through the engine, as the next test shows.
         EXPECT_FALSE(q.has_lastvol());
       }},
      {"unterminated contract text read to the field's end",
       [](CThostFtdcDepthMarketDataField& d) { std::memset(d.InstrumentID, 'a', sizeof(d.InstrumentID)); },
       [](const CST::MarketData& q) { EXPECT_EQ(std::string(31, 'a'), q.instrumentid()); }},
  };
  // Each case starts from a fresh rb2410 record, so one case's change never leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CThostFtdcDepthMarketDataField d = Depth("rb2410");
    c.change(d);
    c.check(Convert(d));
  }
}

// Records through the engine into the store, one contract in order: what the
// windows then read. A negative count and an empty book side have no value
// (the field is unset), and the tick is never larger than the day's total.
TEST_F(MarketEngineFixture, CountsWithoutValueAndEmptySidesReachTheStoreUnset) {
  // kNone as an expectation means the field must be unset and its getter must read 0.
  constexpr int kNone = -1;  // expected: field unset
  struct Case {
    const char* what;
    int volume;
    double openInterest;
    int bidVolume1;
    int askVolume1;
    double askPrice1;
    double bidPrice2;
    int bidVolume2;
    // expected
    int tick;
    int volumeSeen;
    int openInterestSeen;
    int bidVolume1Seen;
    int askVolume1Seen;
    int bidVolume2Seen;
  };
  // The rows run in order against one contract, so each tick is this total minus the last valid
  // total: 130 after 100 gives 30, and 140 after 130 gives 10. A negative total (-5 or INT32_MIN)
  // leaves Volume and the tick unset, and the next record has no tick either. A total lower than
  // the last (20 after 160) is its own tick, 20. INT32_MAX after 25 gives INT32_MAX - 25. Negative
  // level volumes are unset, and so is any volume on a side whose price is missing.
  const Case cases[] = {
      {"first record", 100, 500, 7, 3, 3501, 3498, 4, kNone, 100, 500, 7, 3, 4},
      {"normal record", 130, 510, 7, 3, 3501, 3498, 4, 30, 130, 510, 7, 3, 4},
      {"negative level volumes", 140, 510, -10, INT32_MIN, 3501, 3498, -1, 10, 140, 510, kNone, kNone, kNone},
      {"negative total and open interest", -5, -1, 7, 3, 3501, 3498, 4, kNone, kNone, kNone, 7, 3, 4},
      {"after a negative total", 150, 520, 7, 3, 3501, 3498, 4, kNone, 150, 520, 7, 3, 4},
      {"lowest total", INT32_MIN, 520, 7, 3, 3501, 3498, 4, kNone, kNone, 520, 7, 3, 4},
      {"after the lowest total", 160, 520, 7, 3, 3501, 3498, 4, kNone, 160, 520, 7, 3, 4},
      {"a new day's lower total", 20, 520, 7, 3, 3501, 3498, 4, 20, 20, 520, 7, 3, 4},
      {"empty ask side and empty second bid level", 25, 520, 7, 0, DBL_MAX, DBL_MAX, 0, 5, 25, 520, 7, kNone, kNone},
      {"side without a price but a volume", 25, 520, 7, 9, std::nan(""), -INFINITY, 9, 0, 25, 520, 7, kNone, kNone},
      {"largest total after a small one", INT32_MAX, 520, 7, 3, 3501, 3498, 4, INT32_MAX - 25, INT32_MAX, 520, 7, 3, 4},
  };
  // For kNone the field must be unset and read 0; otherwise it must be set to the expected value.
  // field names the count in failure messages.
  auto expectCount = [](bool has, int value, int expected, const char* field) {
    if (expected == kNone) {
      EXPECT_FALSE(has) << field << " holds " << value;
      EXPECT_EQ(0, value) << field;
    } else {
      EXPECT_TRUE(has) << field;
      EXPECT_EQ(expected, value) << field;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CThostFtdcDepthMarketDataField d = Depth("rb2410");
    d.Volume = c.volume;
    d.OpenInterest = c.openInterest;
    d.BidVolume1 = c.bidVolume1;
    d.AskVolume1 = c.askVolume1;
    d.AskPrice1 = c.askPrice1;
    d.BidPrice2 = c.bidPrice2;
    d.BidVolume2 = c.bidVolume2;
    // The queue is drained after each record, so exactly one quote is expected. Both that quote
    // and the store's kept copy for rb2410 must pass every check.
    engine.OnRtnDepthMarketData(&d);
    std::vector<CST::MarketData> queued;
    store.TakeQuoteQueue(queued);
    ASSERT_EQ(1u, queued.size());
    CST::MarketData kept;
    ASSERT_TRUE(StoreTestAccess(store).m_mapMarket.Get("rb2410", kept));
    for (const CST::MarketData& q : {queued[0], kept}) {
      expectCount(q.has_lastvol(), q.lastvol(), c.tick, "lastVol");
      expectCount(q.has_volume(), q.volume(), c.volumeSeen, "Volume");
      expectCount(q.has_openinterest(), q.openinterest(), c.openInterestSeen, "OpenInterest");
      expectCount(q.has_bidvolume1(), q.bidvolume1(), c.bidVolume1Seen, "BidVolume1");
      expectCount(q.has_askvolume1(), q.askvolume1(), c.askVolume1Seen, "AskVolume1");
      expectCount(q.has_bidvolume2(), q.bidvolume2(), c.bidVolume2Seen, "BidVolume2");
      // The tick never exceeds the day's total; when both are unset, both read 0.
      EXPECT_LE(q.lastvol(), q.volume());
      // A missing best ask price (DBL_MAX, NaN) is unset and reads 0, while a real price gets the
      // 1e-7 shift. At level 2 a missing price, even -INFINITY, comes out as DBL_MAX.
      if (NoPrice(c.askPrice1)) {
        EXPECT_FALSE(q.has_askprice1()) << "an empty best side has no price";
        EXPECT_EQ(0.0, q.askprice1());
      } else {
        EXPECT_DOUBLE_EQ(c.askPrice1 + 0.0000001, q.askprice1());
      }
      if (NoPrice(c.bidPrice2))
        EXPECT_EQ(DBL_MAX, q.bidprice2()) << "an empty deeper level keeps the marker";
      else
        EXPECT_DOUBLE_EQ(c.bidPrice2 + 0.0000001, q.bidprice2());
    }
  }
}

// An empty exchange is taken from the stored contract, so m2409 gets DCE, while the unknown zz9999
// keeps an empty one. An exchange the record does carry is kept even when it differs from the
// contract's.
TEST_F(MarketEngineFixture, EmptyExchangeIsTakenFromTheContract) {
  AddContract("m2409", "DCE");
  CThostFtdcDepthMarketDataField known = Depth("m2409", "");
  engine.OnRtnDepthMarketData(&known);
  CThostFtdcDepthMarketDataField unknown = Depth("zz9999", "");
  engine.OnRtnDepthMarketData(&unknown);
  std::vector<CST::MarketData> quotes;
  store.TakeQuoteQueue(quotes);
  ASSERT_EQ(2u, quotes.size());
  EXPECT_EQ("DCE", quotes[0].exchangeid());
  EXPECT_EQ("", quotes[1].exchangeid());

  CThostFtdcDepthMarketDataField sent = Depth("m2409", "XDCE");
  engine.OnRtnDepthMarketData(&sent);
  std::vector<CST::MarketData> later;
  store.TakeQuoteQueue(later);
  ASSERT_EQ(1u, later.size());
  EXPECT_EQ("XDCE", later[0].exchangeid());
  // The total 1200 equals the earlier m2409 quote's, so the tick is set and 0.
  EXPECT_EQ(0, later[0].lastvol());  // same volume as the first m2409 quote
  EXPECT_TRUE(later[0].has_lastvol());
}

// Connect, disconnect, connect: each connection sends a login, so the fake API sees two, and the
// first carries request id 1. Three state messages are posted: connected, disconnected, then
// connected again.
TEST_F(MarketEngineFixture, EveryFrontConnectionLogsIn) {
  CST::ReqLogin req;
  req.set_account_no(kMarketDataUser);
  req.set_password("");
  req.set_broker_id("9999");
  engine.SetReqLogin(req);
  engine.OnFrontConnected();
  engine.OnFrontDisconnected(0x1001);
  engine.OnFrontConnected();
  Pump();
  ASSERT_EQ(2u, api.logins.size());
  EXPECT_STREQ(kMarketDataUser, api.logins[0].UserID);
  EXPECT_STREQ("9999", api.logins[0].BrokerID);
  EXPECT_STREQ("", api.logins[0].Password);
  EXPECT_EQ(1, api.loginRequestIds[0]);
  const auto states = window.Of(WM_QUOTE_LOGIN_STATE);
  ASSERT_EQ(3u, states.size());
  EXPECT_TRUE(states[0].state.connected);
  EXPECT_STREQ("连接成功", states[0].state.status_text);
  EXPECT_FALSE(states[1].state.connected);
  EXPECT_STREQ("连接断开", states[1].state.status_text);
}

// Without SetReqLogin nothing is sent or posted, not even for a login answer. A zero-timeout wait
// returning 0 shows the connect event was still signalled.
TEST_F(MarketEngineFixture, AnEngineWithoutALoginOnlySignalsTheConnection) {
  engine.OnFrontConnected();
  engine.OnFrontDisconnected(0);
  engine.OnRspUserLogin(nullptr, nullptr, 1, true);
  Pump();
  EXPECT_TRUE(api.logins.empty());
  EXPECT_TRUE(window.messages.empty());
  ACE_Time_Value none(0);
  EXPECT_EQ(0, engine.m_ConnectEvent.wait(&none, 0));
}

TEST_F(MarketEngineFixture, LoginSubscribesTheContractsOfEveryQuoteTab) {
  // rb2410 sits in two tabs but is subscribed once, in tab order. The zeroed ok answer, ErrorID 0,
  // counts as a successful login, which posts one login result.
  config.SetQuoteTabs({{"上期所", {"rb2410", "cu2407"}}, {"大商所", {"m2409"}}, {"自定义", {"rb2410", "SR409"}}});
  LoginAs(kMarketDataUser);
  CThostFtdcRspUserLoginField answer;
  std::memset(&answer, 0, sizeof(answer));
  std::strcpy(answer.UserID, kMarketDataUser);
  CThostFtdcRspInfoField ok;
  std::memset(&ok, 0, sizeof(ok));
  engine.OnRspUserLogin(&answer, &ok, 1, true);
  Pump();
  EXPECT_EQ((std::vector<std::string>{"rb2410", "cu2407", "m2409", "SR409"}), api.Subscribed());
  const AccountState state = store.GetMarketState();
  EXPECT_TRUE(state.logged_in);
  EXPECT_STREQ("登录成功", state.status_text);
  const auto results = window.Of(WM_CLIENT_LOGIN_RESULT);
  ASSERT_EQ(1u, results.size());
  EXPECT_TRUE(results[0].state.logged_in);
}

TEST_F(MarketEngineFixture, EveryLoginSubscribesTheContractsAddedForTheRunAlsoWhenTheirSendFailed) {
  config.SetQuoteTabs({{"上期所", {"rb2410"}}});
  // With the fake subscribe failing, ShowContractForRun returns false. Even so, each later login
  // subscribes ag2412 after the saved tabs' contracts. rb2410, shown for the run and also saved,
  // is listed once.
  api.subscribeResults = {-1};  // market data down
  EXPECT_FALSE(store.ShowContractForRun("自定义", "ag2412"));
  store.ShowContractForRun("上期所", "rb2410");  // saved there too: listed once
  LoginAs(kMarketDataUser);
  CThostFtdcRspInfoField ok;
  std::memset(&ok, 0, sizeof(ok));
  for (int login = 0; login < 2; ++login) {
    api.subscribeCalls.clear();
    engine.OnRspUserLogin(nullptr, &ok, 1, true);
    Pump();
    EXPECT_EQ((std::vector<std::string>{"rb2410", "ag2412"}), api.Subscribed()) << login;
  }
  // Released, it is no longer subscribed at the next login.
  store.ReleaseContractsForRun("自定义", {"ag2412"});
  // Releasing ag2412 sends one unsubscribe for it at once.
  ASSERT_EQ(1u, api.unsubscribeCalls.size());
  EXPECT_EQ(std::vector<std::string>{"ag2412"}, api.unsubscribeCalls[0]);
  // Releasing rb2410 sends nothing, because a saved tab still holds it, and the next login still
  // subscribes it.
  store.ReleaseContractsForRun("上期所", {"rb2410"});
  EXPECT_EQ(1u, api.unsubscribeCalls.size()) << "rb2410 is still a saved tab's";
  api.subscribeCalls.clear();
  engine.OnRspUserLogin(nullptr, &ok, 1, true);
  EXPECT_EQ((std::vector<std::string>{"rb2410"}), api.Subscribed());
}

// A nonzero ErrorID refuses the login: nothing is subscribed, and the market state takes the
// answer's error text.
TEST_F(MarketEngineFixture, RefusedLoginSubscribesNothing) {
  config.SetQuoteTabs({{"上期所", {"rb2410"}}});
  LoginAs(kMarketDataUser);
  CThostFtdcRspInfoField refused;
  std::memset(&refused, 0, sizeof(refused));
  refused.ErrorID = 3;
  std::strcpy(refused.ErrorMsg, "不合法的登录");
  engine.OnRspUserLogin(nullptr, &refused, 1, true);
  Pump();
  EXPECT_TRUE(api.subscribeCalls.empty());
  const AccountState state = store.GetMarketState();
  EXPECT_FALSE(state.logged_in);
  EXPECT_STREQ("不合法的登录", state.status_text);
}

// A logout answer, even with null fields, leaves the market state logged out with the logout text.
TEST_F(MarketEngineFixture, LogoutAnswerClearsTheMarketState) {
  LoginAs(kMarketDataUser);
  engine.OnRspUserLogin(nullptr, nullptr, 1, true);
  engine.OnRspUserLogout(nullptr, nullptr, 2, true);
  EXPECT_FALSE(store.GetMarketState().logged_in);
  EXPECT_STREQ("登出成功", store.GetMarketState().status_text);
}
