// Our market-data API against the embedded simulated exchange.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <thread>

#include "SampleUser.h"
#include "SimClients.h"

using namespace simtest;

namespace {

// Three contracts from the shipped data, always requested in this order so answers can be matched
// by index.
const std::vector<std::string> kThree = {"rb2410", "m2409", "IF2406"};

// A moving market (20 ms ticks) unless a test stills it.
std::unique_ptr<sim::SimServer> MovingSim() {
  // runMarket makes the exchange move books by itself every 20 ms; StartSim on its own keeps the
  // market still.
  return StartSim([](sim::SimServer::Config& c) {
    c.exchange.runMarket = true;
    c.exchange.tick = std::chrono::milliseconds(20);
  });
}

// Checks one depth record for a sane five-level book: best bid below best ask, every level with
// positive volume, bids strictly falling and asks strictly rising away from the top, all prices
// inside the limit band, plus the fixed trading day, a non-empty exchange id, an eight-character
// update time and a positive pre-settlement price.
void ExpectConsistentBook(const CThostFtdcDepthMarketDataField& d) {
  SCOPED_TRACE(d.InstrumentID);
  const double bids[5] = {d.BidPrice1, d.BidPrice2, d.BidPrice3, d.BidPrice4, d.BidPrice5};
  const double asks[5] = {d.AskPrice1, d.AskPrice2, d.AskPrice3, d.AskPrice4, d.AskPrice5};
  const int bidVolumes[5] = {d.BidVolume1, d.BidVolume2, d.BidVolume3, d.BidVolume4, d.BidVolume5};
  const int askVolumes[5] = {d.AskVolume1, d.AskVolume2, d.AskVolume3, d.AskVolume4, d.AskVolume5};
  EXPECT_LT(d.BidPrice1, d.AskPrice1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_GT(bidVolumes[i], 0) << "bid level " << i + 1;
    EXPECT_GT(askVolumes[i], 0) << "ask level " << i + 1;
    EXPECT_GE(bids[i], d.LowerLimitPrice);
    EXPECT_LE(asks[i], d.UpperLimitPrice);
    if (i > 0) {
      EXPECT_LT(bids[i], bids[i - 1]);
      EXPECT_GT(asks[i], asks[i - 1]);
    }
  }
  EXPECT_STREQ("20240612", d.TradingDay);
  EXPECT_STRNE("", d.ExchangeID);
  EXPECT_EQ(8u, std::strlen(d.UpdateTime));
  EXPECT_GT(d.PreSettlementPrice, 0);
}

}  // namespace

TEST(MdSim, LoginTakesTheMarketDataUserWithAnEmptyPasswordOrATradingAccount) {
  auto server = StartSim();
  struct Case {
    const char* user;
    const char* password;
    int error;
  } cases[] = {{kSampleUser, "", 0}, {kSampleUser, "x", 3}, {"80010001", "123456", 0}, {"80010001", "bad", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    // A fresh client for each case, so one case's login cannot carry into the next.
    MdClient md(server->MdAddress());
    ASSERT_TRUE(md.spi->WaitCount("connected", 1));
    EXPECT_EQ(c.error, md.Login(c.user, c.password));
    if (c.error == 0) {
      EXPECT_STREQ("20240612", md.api->GetTradingDay());
    }
  }
}

TEST(MdSim, SubscribedContractsTickWithConsistentBooksUntilUnsubscribed) {
  auto server = MovingSim();
  MdClient md(server->MdAddress());
  ASSERT_TRUE(md.Ready());
  ASSERT_EQ(0, md.Subscribe(kThree));
  ASSERT_TRUE(md.spi->WaitCount("sub", 3));
  const auto answers = md.spi->Answers("sub");
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(kThree[i], answers[i].As<CThostFtdcSpecificInstrumentField>().InstrumentID);
    EXPECT_EQ(0, answers[i].errorId);
    // Only the final answer of the three carries the last flag.
    EXPECT_EQ(i + 1 == answers.size(), answers[i].last);
  }
  // At least five records for every contract, so the book checks cover several ticks of each.
  ASSERT_TRUE(md.spi->WaitUntil([&] {
    for (const auto& id : kThree)
      if (md.spi->Depths(id).size() < 5) return false;
    return true;
  }));
  for (const auto& d : md.spi->Depths()) ExpectConsistentBook(d);

  ASSERT_EQ(0, md.Subscribe(kThree, false));
  ASSERT_TRUE(md.spi->WaitCount("unsub", 3));
  // Records sent before the unsubscribe took effect may still arrive; the 50 ms wait lets them
  // land before the baseline is taken, and the next 200 ms must add none.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // records already on the way
  const std::size_t afterUnsubscribe = md.spi->Depths().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(afterUnsubscribe, md.spi->Depths().size());
}

TEST(MdSim, UnknownContractGetsItsErrorAndTheOthersTheirRecords) {
  auto server = StartSim();
  MdClient md(server->MdAddress());
  ASSERT_TRUE(md.Ready());
  ASSERT_EQ(0, md.Subscribe({"rb2410", "zz9999", "m2409"}));
  ASSERT_TRUE(md.spi->WaitCount("sub", 3));
  const auto answers = md.spi->Answers("sub");
  // zz9999 is not a known contract and gets 16; its neighbours still succeed.
  const int errors[] = {0, 16, 0};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(errors[i], answers[i].errorId);
  // Two depth records, one for each known contract.
  ASSERT_TRUE(md.spi->WaitCount("depth", 2));
  EXPECT_TRUE(md.spi->Depths("zz9999").empty());
}

TEST(MdSim, DroppedConnectionReconnectsAndSubscribesAgain) {
  auto server = MovingSim();
  MdClient md(server->MdAddress());
  ASSERT_TRUE(md.Ready());
  ASSERT_EQ(0, md.Subscribe({"rb2410"}));
  ASSERT_TRUE(md.spi->WaitCount("depth", 2));
  // After the drop the API reconnects by itself, giving a second connected event; the test then
  // logs in and subscribes again on the new session.
  server->Md().DropAllConnections();
  ASSERT_TRUE(md.spi->WaitCount("disconnected", 1));
  ASSERT_TRUE(md.spi->WaitCount("connected", 2));
  ASSERT_EQ(0, md.Login());
  const int before = md.spi->Count("depth");
  ASSERT_EQ(0, md.Subscribe({"rb2410"}));
  // Three more records show that the new subscription is delivering ticks.
  EXPECT_TRUE(md.spi->WaitCount("depth", before + 3));
}

TEST(MdSim, SpecialValuesArriveAsSent) {
  auto server = StartSim();
  MdClient md(server->MdAddress());
  ASSERT_TRUE(md.Ready());
  ASSERT_EQ(0, md.Subscribe({"rb2410"}));
  ASSERT_TRUE(md.spi->WaitCount("depth", 1));

  // Takes the exchange's current rb2410 record and republishes it with NaN, DBL_MAX, zero volume
  // and an empty exchange id; the untouched BidPrice1 checks that the rest of the record came
  // through as well.
  CThostFtdcDepthMarketDataField special;
  ASSERT_TRUE(server->Exchange().GetDepth("rb2410", &special));
  special.LastPrice = std::nan("");
  special.AskPrice1 = DBL_MAX;
  special.AskVolume1 = 0;
  special.ExchangeID[0] = '\0';
  server->Exchange().PublishDepth(special);
  ASSERT_TRUE(md.spi->WaitCount("depth", 2));
  const auto got = md.spi->Depths().back();
  EXPECT_TRUE(std::isnan(got.LastPrice));
  EXPECT_EQ(DBL_MAX, got.AskPrice1);
  EXPECT_STREQ("", got.ExchangeID);
  EXPECT_DOUBLE_EQ(special.BidPrice1, got.BidPrice1);
}

// Quotes and fills agree: a buy at the best ask the last depth record showed
// fills at that price, for a market-data client and a trader of one market.
TEST(MdSim, TraderFillsAtThePriceTheLastDepthRecordShowed) {
  auto server = StartSim();
  MdClient md(server->MdAddress());
  ASSERT_TRUE(md.Ready());
  Trader trader(server->TradeAddress());
  ASSERT_TRUE(trader.Ready("80010017"));
  for (const char* id : {"rb2410", "m2409"}) {
    SCOPED_TRACE(id);
    // Clearing before each contract keeps the second round's depth counts from including the first
    // round's records.
    md.spi->Clear();
    ASSERT_EQ(0, md.Subscribe({id}));
    ASSERT_TRUE(md.spi->WaitUntil([&] { return !md.spi->Depths(id).empty(); }));
    const auto quote = md.spi->Depths(id).back();
    // At most two lots and no more than the best ask offers, so the whole order can fill at that
    // one price.
    const int volume = std::min(quote.AskVolume1, 2);
    const auto ref = trader.Insert(trader.Order(id, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, quote.AskPrice1, volume));
    ASSERT_TRUE(trader.WaitStatus(ref, THOST_FTDC_OST_AllTraded));
    // The order's last return may come before its trade returns.
    ASSERT_TRUE(trader.spi->WaitUntil([&] {
      int traded = 0;
      // Sums the trade volumes, since one order may fill in several trades.
      for (const auto& t : trader.spi->Trades(ref)) traded += t.Volume;
      return traded == volume;
    }));
    const auto trades = trader.spi->Trades(ref);
    for (const auto& t : trades) EXPECT_DOUBLE_EQ(quote.AskPrice1, t.Price);
    // The fill moves the book, and the subscriber sees the trade's price as last.
    ASSERT_TRUE(md.spi->WaitUntil([&] { return md.spi->Depths(id).size() >= 2; }));
    EXPECT_DOUBLE_EQ(quote.AskPrice1, md.spi->Depths(id).back().LastPrice);
  }
}
