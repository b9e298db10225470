// Query answers, reference data, pending lists and exchange clocks in the
// store.
#include <ctime>

#include "EngineTestSupport.h"
#include "StoreTestAccess.h"

namespace {

// Builds a long position answer of 4 lots, all of them closable, for one account and contract.
CST::PositionData PositionAnswer(const std::string& account, const std::string& contract) {
  CST::PositionData p;
  p.set_account_no(account);
  p.set_contract(contract);
  p.set_bs_flag("0");
  p.set_sh_flag("0");
  p.set_total_position(4);
  p.set_total_can_offset(4);
  return p;
}

}  // namespace

TEST_F(ReturnsFixture, PositionAnswersLandInTheMapAndTheirMessages) {
  LogIn("A1");
  AddContract("rb2410", "SHFE");

  CST::PositionData startUp = PositionAnswer("A1", "rb2410");
  // With -100 in this argument the position is stored, but no position message is posted.
  store.OnPositionData(startUp, 0, -100, "", true);
  Pump();
  EXPECT_EQ(4, Position("A1", "rb2410", "0").total_position());
  EXPECT_EQ(0u, window.Count(WM_POSITION_UPDATE));

  CST::PositionData answer = PositionAnswer("A1", "rb2410");
  answer.set_total_position(6);
  // This answer overwrites the stored lots with 6. Its exchange is filled in from the contract,
  // both in the caller's object and in the posted message.
  store.OnPositionData(answer, 0, 7, "", true);
  Pump();
  EXPECT_EQ(6, Position("A1", "rb2410", "0").total_position());
  EXPECT_EQ("SHFE", answer.exch());
  const auto updates = window.Of(WM_POSITION_UPDATE);
  ASSERT_EQ(1u, updates.size());
  EXPECT_EQ(1u, updates[0].wParam);
  EXPECT_EQ("SHFE", updates[0].position.exch());
  EXPECT_EQ(6, updates[0].position.total_position());

  CST::PositionData stranger = PositionAnswer("ZZ", "rb2410");
  // An answer for an unknown account and one with error 100 are both kept out of the map and post
  // nothing: the map keeps one position and the message count stays at 1.
  store.OnPositionData(stranger, 0, 8, "", false);
  CST::PositionData failed = PositionAnswer("A1", "hc2410");
  store.OnPositionData(failed, 100, 9, "", true);
  Pump();
  EXPECT_EQ(1u, StoreTestAccess(store).m_mapPosition.Size());
  EXPECT_EQ(1u, window.Count(WM_POSITION_UPDATE));
}

TEST_F(ReturnsFixture, FundAnswerLandsInTheMapAndItsMessage) {
  CST::FundData fund;
  fund.set_account_no("A1");
  fund.set_avail_fund(987654.5);
  store.OnFundData(fund);
  CST::FundData stored;
  ASSERT_TRUE(StoreTestAccess(store).m_mapFund.Get("A1", stored));
  EXPECT_DOUBLE_EQ(987654.5, stored.avail_fund());
  const auto updates = window.Of(WM_FUND_UPDATE);
  ASSERT_EQ(1u, updates.size());
  EXPECT_DOUBLE_EQ(987654.5, updates[0].fund.avail_fund());
}

TEST_F(ReturnsFixture, ContractAnswersStoreProductsAndAnnounceTheLastOnce) {
  // Ten contracts: the first six are of product rb and the last four of hc, and only the tenth
  // call passes true.
  for (int i = 0; i < 10; ++i) {
    CST::ContractData c;
    c.set_contract("rb24" + std::to_string(10 + i));
    c.set_exch("SHFE");
    c.set_product_id(i < 6 ? "rb" : "hc");
    c.set_hands(10);
    c.set_step(i < 6 ? 1 : 2);
    c.set_multiple(10 + i);
    store.OnContractData(c, i == 9);
  }
  EXPECT_EQ(10u, StoreTestAccess(store).m_mapContract.Size());
  // The ten contracts collapse into one variety per product.
  ASSERT_EQ(2u, StoreTestAccess(store).m_mapVariety.Size());
  CST::VarietyData hc;
  ASSERT_TRUE(StoreTestAccess(store).m_mapVariety.Get("hc", hc));
  EXPECT_EQ(19, hc.multiple());  // the last contract of a product wins
  EXPECT_DOUBLE_EQ(2, hc.step());
  // Only the call marked as last posts a contract message, and that message carries the tenth
  // contract.
  const auto updates = window.Of(WM_CONTRACT_UPDATE);
  ASSERT_EQ(1u, updates.size());
  EXPECT_EQ("rb2419", updates[0].contract.contract());
}

TEST_F(ReturnsFixture, RateAnswersAreStoredUnderTheirCode) {
  CST::CommiRateData commi;
  commi.set_account_no("A1");
  commi.set_contract("rb");
  commi.set_openratiobymoney(0.0001);
  store.OnCommiRateData(commi);
  CST::MarginRateData margin;
  margin.set_account_no("A1");
  margin.set_contract("rb2410");
  margin.set_longmarginratiobymoney(0.1);
  store.OnMarginRateData(margin);
  // The commission rate is keyed by the product code and the margin rate by the contract, both
  // with "11" as the third key part.
  EXPECT_TRUE(StoreTestAccess(store).m_mapCommiRate.Contains(AccountCodeKey("A1", "rb", "11")));
  EXPECT_TRUE(StoreTestAccess(store).m_mapMarginRate.Contains(AccountCodeKey("A1", "rb2410", "11")));
  // Rate answers post no message.
  EXPECT_TRUE(window.messages.empty());
}

TEST_F(ReturnsFixture, PendingListsAreTakenWholeInArrivalOrder) {
  for (int i = 1; i <= 3; ++i) {
    CST::OrderData o;
    o.set_local_no(i);
    store.AddQueryOrder(o);
    CST::DealData d;
    d.set_sys_match(std::to_string(i));
    store.AddQueryDeal(d);
  }
  std::vector<CST::OrderData> orders;
  // A take hands over the whole queue in arrival order and empties it, so the takes below get
  // nothing.
  store.TakeOrderQueue(orders);
  ASSERT_EQ(3u, orders.size());
  EXPECT_EQ(1, orders[0].local_no());
  EXPECT_EQ(3, orders[2].local_no());
  std::vector<CST::DealData> deals;
  store.TakeDealQueue(deals);
  ASSERT_EQ(3u, deals.size());
  EXPECT_EQ("2", deals[1].sys_match());

  std::vector<CST::OrderData> again;
  store.TakeOrderQueue(again);
  EXPECT_TRUE(again.empty());
  std::vector<CST::DealData> againDeals;
  store.TakeDealQueue(againDeals);
  EXPECT_TRUE(againDeals.empty());
}

namespace {

// Local time of day of t as "HH:MM:SS".
std::string ClockText(time_t t) {
  struct tm local;
  // localtime_r fills the caller's struct instead of shared static storage.
  localtime_r(&t, &local);
  char text[16];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

TEST(ExchangeTimeOffset, ReadsClocksAheadBehindAndMissing) {
  // Noon of a fixed day: no day boundary between the clocks.
  struct tm noon = {};
  noon.tm_year = 124;
  noon.tm_mon = 5;
  noon.tm_mday = 12;
  noon.tm_hour = 12;
  // A tm_isdst of -1 lets mktime decide whether daylight saving applies.
  noon.tm_isdst = -1;
  const time_t now = mktime(&noon);

  struct Case {
    std::string text;
    int32_t offset;
  };
  // Each text is read against now, so ClockText(now + 5) reads 5 seconds ahead. In "12:0x:30" the
  // minutes stop at the letter, so it reads 12:00:30, 30 seconds after noon. The last text has a
  // NUL after "12:00:0" and reading stops there, giving 12:00:00.
  const Case cases[] = {
      {ClockText(now + 5), 5},
      {ClockText(now - 7), -7},
      {ClockText(now + 3600), 3600},
      {"--:--:--", 0},
      {"", 0},
      {"12:00", 0},      // missing seconds read as 0
      {"12", 0},         // minutes and seconds missing
      {"12:0x:30", 30},  // digits as far as they go
      {std::string("12:00:0\0"
                   "9",
                   9),
       0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.offset, CGlobleData::ExchangeTimeOffset(c.text, now)) << "\"" << c.text << "\"";
  }
}

TEST(ExchangeTimeOffset, LoginAnswerSetsAllFourExchanges) {
  CGlobleData store(false);
  CST::RspLogin rsp;
  const time_t now = time(nullptr);
  rsp.set_shfe_time(ClockText(now + 60));
  rsp.set_dce_time("--:--:--");
  rsp.set_zce_time(ClockText(now - 60));
  rsp.set_cffe_time(ClockText(now + 120));
  // Each exchange's offset is its clock minus the local clock; a clock of dashes leaves 0.
  store.SetExchangeTimeDiff(rsp);
  // A second may pass between the two clocks; midnight is not tested here.
  struct tm local;
  localtime_r(&now, &local);
  // Skips within an hour of midnight, where a clock 120 seconds ahead could fall on the next day.
  if (local.tm_hour == 23 || local.tm_hour == 0) GTEST_SKIP() << "too close to midnight";
  EXPECT_NEAR(60, store.m_nShfeTimeDiff.load(), 1);
  EXPECT_EQ(0, store.m_nDceTimeDiff.load());
  EXPECT_NEAR(-60, store.m_nCzceTimeDiff.load(), 1);
  EXPECT_NEAR(120, store.m_nCffexTimeDiff.load(), 1);
}
