// Quotes in the store: tick volumes, the pending-quote list, subscriptions
// and price digits.
#include <cmath>
#include <limits>

#include "EngineTestSupport.h"
#include "MarketEngine.h"

namespace {

CST::MarketData Quote(const std::string& contract, int volume, double last = 3600) {
  CST::MarketData q;
  q.set_instrumentid(contract);
  q.set_volume(volume);
  q.set_lastprice(last);
  return q;
}

class QuotesFixture : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    engine.m_pSender = &api;
    store.m_pMarketEngine = &engine;
  }
  void TearDown() override {
    store.m_pMarketEngine = nullptr;
    engine.m_pSender = nullptr;
    StoreFixture::TearDown();
  }
  FakeMdApi api;
  CMarketEngine engine{&store};
};

}  // namespace

TEST_F(QuotesFixture, TickVolumeIsTheVolumeSinceThePreviousQuote) {
  struct Step {
    const char* contract;
    int volume;
    int expectedTick;
  };
  const Step steps[] = {
      {"rb2410", 1200, 0},   // first quote: nothing to compare with
      {"rb2410", 1500, 300},
      {"m2409", 80, 0},
      {"rb2410", 1500, 0},
      {"rb2410", 20, -1480},  // the exchange restarted its count
  };
  for (const Step& s : steps) {
    CST::MarketData q = Quote(s.contract, s.volume);
    store.OnMarketData(q);
    EXPECT_EQ(s.expectedTick, q.lastvol()) << s.contract << " " << s.volume;
  }
  std::vector<CST::MarketData> taken;
  store.TakeQuoteQueue(taken);
  ASSERT_EQ(5u, taken.size());
  EXPECT_EQ(300, taken[1].lastvol());
  EXPECT_EQ(-1480, taken[4].lastvol());
}

TEST_F(QuotesFixture, QuotesBetweenTwoTakesArriveInOrderAndTheMapHoldsTheLast) {
  CST::MarketData first = Quote("rb2410", 10, 3600);
  CST::MarketData second = Quote("rb2410", 12, 3601);
  store.OnMarketData(first);
  store.OnMarketData(second);
  std::vector<CST::MarketData> taken;
  store.TakeQuoteQueue(taken);
  ASSERT_EQ(2u, taken.size());
  EXPECT_DOUBLE_EQ(3600, taken[0].lastprice());
  EXPECT_DOUBLE_EQ(3601, taken[1].lastprice());
  CST::MarketData latest;
  ASSERT_TRUE(store.m_mapMarket.Get("rb2410", latest));
  EXPECT_DOUBLE_EQ(3601, latest.lastprice());
  EXPECT_EQ(2, latest.lastvol());

  std::vector<CST::MarketData> none;
  store.TakeQuoteQueue(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(QuotesFixture, SubscriptionsDropDuplicatesAndGoOutInChunksOf1024) {
  std::vector<std::string> codes;
  for (int i = 0; i < 2500; ++i) codes.push_back("c" + std::to_string(i));
  codes.push_back("c7");
  codes.push_back("c2499");
  EXPECT_TRUE(store.SubscribeMarketData(codes));
  ASSERT_EQ(3u, api.subscribeCalls.size());
  EXPECT_EQ(1024u, api.subscribeCalls[0].size());
  EXPECT_EQ(1024u, api.subscribeCalls[1].size());
  EXPECT_EQ(452u, api.subscribeCalls[2].size());
  EXPECT_EQ("c0", api.subscribeCalls[0][0]);
  EXPECT_EQ("c2499", api.subscribeCalls[2].back());
}

TEST_F(QuotesFixture, SubscriptionCutsCodesAndReportsTheRealResult) {
  EXPECT_TRUE(store.SubscribeMarketData({}));
  EXPECT_TRUE(api.subscribeCalls.empty());

  const std::string longCode(40, 'x');
  EXPECT_TRUE(store.SubscribeMarketData({longCode, "rb2410", "rb2410"}));
  ASSERT_EQ(1u, api.subscribeCalls.size());
  EXPECT_EQ((std::vector<std::string>{std::string(32, 'x'), "rb2410"}), api.subscribeCalls[0]);

  api.subscribeResults = {-1};
  EXPECT_FALSE(store.SubscribeMarketData({"m2409"}));

  EXPECT_TRUE(store.UnSubscribeMarketData({"m2409", "m2409", "y2409"}));
  ASSERT_EQ(1u, api.unsubscribeCalls.size());
  EXPECT_EQ((std::vector<std::string>{"m2409", "y2409"}), api.unsubscribeCalls[0]);

  engine.m_pSender = nullptr;
  EXPECT_FALSE(store.SubscribeMarketData({"m2409"}));
  EXPECT_FALSE(store.UnSubscribeMarketData({"m2409"}));
  EXPECT_TRUE(store.SubscribeMarketData({}));
}

TEST(PriceDigits, MultiplierAndDigitsOfAStep) {
  struct Case {
    double step;
    int32_t multiplier;
    int32_t digits;
  };
  const Case cases[] = {
      {0.2, 10, 1},
      {0.05, 100, 2},
      {1, 1, 0},
      {2.5, 10, 1},
      {0.01, 100, 2},
      {5, 1, 0},
      {0.0001, 10000, 4},
      {1.0 / 3, 100000000, 8},  // no short decimal form: stops at 8
      {std::nan(""), 1, 0},
      {std::numeric_limits<double>::infinity(), 1, 0},
      {-0.5, 10, 1},
  };
  for (const Case& c : cases) {
    int32_t multiplier = -1, digits = -1;
    CGlobleData::GetPriceDigits(c.step, multiplier, digits);
    EXPECT_EQ(c.multiplier, multiplier) << c.step;
    EXPECT_EQ(c.digits, digits) << c.step;
  }
}
