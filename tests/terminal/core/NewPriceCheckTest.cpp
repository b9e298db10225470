// The check of a new price before a change of price cancels anything: on the
// contract's tick, inside the day's limits once a quote has given them, with
// prices as doubles hold them (0.6 / 0.2 is 2.9999999999999996) and limits
// as the market-data engine shifts them (+1e-7).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "CST.pb.h"
#include "NewPriceCheck.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"

namespace {

using F = NewPriceFault;

// The shift the market-data engine gives every price of a quote.
constexpr double kShift = 0.0000001;

NewPriceRules Rules(double tick, int decimals, double lower = 0, double upper = 0) {
  NewPriceRules r;
  r.tick = tick;
  r.decimals = decimals;
  r.lower = lower > 0 ? lower + kShift : 0;
  r.upper = upper > 0 ? upper + kShift : 0;
  return r;
}

// The tick check allows for how doubles hold prices, so 0.6 and 3649.9999999999995 count as on
// tick at 0.2 and 1, but a real extra decimal such as 12.3461 at 0.002 does not. The tick is
// checked before the limits (3900.5 reports off tick). A tick of 0 skips the tick check, and a
// limit of 0 skips that side. Zero, negative, infinite, NaN and DBL_MAX are not prices.
TEST(NewPriceCheckTest, TickAndLimitsInTicks) {
  struct Case {
    const char* what;
    double price;
    NewPriceRules rules;
    NewPriceFault fault;
  } cases[] = {
      // tick 0.002 (three decimals)
      {"0.002 on", 12.346, Rules(0.002, 3), F::kNone},
      {"0.002 off by one unit", 12.345, Rules(0.002, 3), F::kOffTick},
      {"0.002 more decimals", 12.3461, Rules(0.002, 3), F::kOffTick},
      {"0.002 noise", 12.346 + 1e-12, Rules(0.002, 3), F::kNone},
      {"0.002 upper itself", 12.4, Rules(0.002, 3, 12.0, 12.4), F::kNone},
      {"0.002 one tick above", 12.402, Rules(0.002, 3, 12.0, 12.4), F::kAboveUpper},
      {"0.002 one tick below", 11.998, Rules(0.002, 3, 12.0, 12.4), F::kBelowLower},
      // tick 0.005
      {"0.005 on", 1.005, Rules(0.005, 3), F::kNone},
      {"0.005 off", 1.003, Rules(0.005, 3), F::kOffTick},
      {"0.005 binary", 0.29 + 0.005 * 3, Rules(0.005, 3), F::kNone},
      {"0.005 lower itself", 2.5, Rules(0.005, 3, 2.5, 3.5), F::kNone},
      // tick 0.2
      {"0.2 held as 2.9999..x0.2", 0.6, Rules(0.2, 1), F::kNone},
      {"0.2 on", 3601.4, Rules(0.2, 1), F::kNone},
      {"0.2 off", 3601.5, Rules(0.2, 1), F::kOffTick},
      {"0.2 sum of steps", 3600 + 0.2 * 7, Rules(0.2, 1), F::kNone},
      {"0.2 above", 3869.2, Rules(0.2, 1, 3431, 3869), F::kAboveUpper},
      // tick 0.5
      {"0.5 on", 3601.5, Rules(0.5, 1), F::kNone},
      {"0.5 off", 3601.25, Rules(0.5, 1), F::kOffTick},
      {"0.5 below", 1472, Rules(0.5, 1, 1472.5, 1728), F::kBelowLower},
      {"0.5 lower itself", 1472.5, Rules(0.5, 1, 1472.5, 1728), F::kNone},
      // tick 1
      {"1 on", 3601, Rules(1, 0), F::kNone},
      {"1 off", 3601.5, Rules(1, 0), F::kOffTick},
      {"1 held short of a whole", 3649.9999999999995, Rules(1, 0), F::kNone},
      {"1 upper itself", 3869, Rules(1, 0, 3431, 3869), F::kNone},
      {"1 above", 3900, Rules(1, 0, 3431, 3869), F::kAboveUpper},
      {"1 below", 3430, Rules(1, 0, 3431, 3869), F::kBelowLower},
      {"1 off tick and above: the tick first", 3900.5, Rules(1, 0, 3431, 3869), F::kOffTick},
      // tick 5
      {"5 on", 3605, Rules(5, 0), F::kNone},
      {"5 off", 3601, Rules(5, 0), F::kOffTick},
      {"5 above", 3875, Rules(5, 0, 3430, 3870), F::kAboveUpper},
      // no quote yet: the tick alone
      {"no limits: far above any day", 99990, Rules(1, 0), F::kNone},
      {"no limits: still the tick", 99990.5, Rules(1, 0), F::kOffTick},
      // one limit given
      {"upper alone", 3900, Rules(1, 0, 0, 3869), F::kAboveUpper},
      {"lower alone", 3000, Rules(1, 0, 3431, 0), F::kBelowLower},
      // no tick known: the limits alone
      {"no tick", 3601.5, Rules(0, 0), F::kNone},
      {"no tick, above", 3869.5, Rules(0, 0, 3431, 3869), F::kAboveUpper},
      {"no tick, upper itself", 3869, Rules(0, 0, 3431, 3869), F::kNone},
      // not a price
      {"zero", 0, Rules(1, 0), F::kNotAPrice},
      {"negative", -3600, Rules(1, 0), F::kNotAPrice},
      {"infinite", std::numeric_limits<double>::infinity(), Rules(1, 0), F::kNotAPrice},
      {"NaN", std::nan(""), Rules(1, 0), F::kNotAPrice},
      {"the feed's no-value marker", DBL_MAX, Rules(1, 0), F::kNotAPrice},
  };
  // One expectation per case, named by its text so a failure shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(c.fault, CheckNewPrice(c.price, c.rules)) << c.what;
}

// NewPriceRulesOf takes the tick from the contract's step and the limits from the quote. A quote
// limit of DBL_MAX, 0 or NaN gives no limit, and a null quote gives none either, leaving the tick
// alone.
TEST(NewPriceCheckTest, RulesFromTheContractAndTheQuote) {
  CST::ContractData rb;
  rb.set_step(1);
  rb.set_decimal(0);
  CST::MarketData quote;
  quote.set_upperlimitprice(3869 + kShift);
  quote.set_lowerlimitprice(3431 + kShift);
  const NewPriceRules both = NewPriceRulesOf(&rb, &quote);
  EXPECT_EQ(1, both.tick);
  EXPECT_EQ(F::kAboveUpper, CheckNewPrice(3870, both));

  // A quote without limits (the feed's marker, or none at all) gives none.
  for (double missing : {DBL_MAX, 0.0, std::nan("")}) {
    quote.set_upperlimitprice(missing);
    quote.set_lowerlimitprice(missing);
    const NewPriceRules none = NewPriceRulesOf(&rb, &quote);
    EXPECT_EQ(0, none.upper);
    EXPECT_EQ(0, none.lower);
    EXPECT_EQ(F::kNone, CheckNewPrice(3900, none));
  }
  EXPECT_EQ(F::kNone, CheckNewPrice(3900, NewPriceRulesOf(&rb, nullptr)));
  EXPECT_EQ(F::kOffTick, CheckNewPrice(3900.5, NewPriceRulesOf(&rb, nullptr)));

  // Decimals from the tick when the contract gives none.
  CST::ContractData jm;
  // With no decimal set, a step of 0.5 yields one decimal.
  jm.set_step(0.5);
  EXPECT_EQ(1, NewPriceRulesOf(&jm, nullptr).decimals);
}

// A fault text names the rule with the price and the figure it broke. The limit is printed without
// its shift, and 1472 at one decimal prints as 1472.0. kNone gives an empty text.
TEST(NewPriceCheckTest, TextsNameTheRuleAndTheFigures) {
  struct Case {
    NewPriceFault fault;
    double price;
    NewPriceRules rules;
    const char* text;
  } cases[] = {
      {F::kOffTick, 3601.5, Rules(1, 0, 3431, 3869), "价格不是最小变动价位的整数倍(价格3601.5,最小变动价位1)"},
      {F::kOffTick, 12.3461, Rules(0.002, 3), "价格不是最小变动价位的整数倍(价格12.3461,最小变动价位0.002)"},
      {F::kAboveUpper, 3900, Rules(1, 0, 3431, 3869), "价格超出涨跌停板(价格3900,涨停价3869)"},
      {F::kBelowLower, 1472, Rules(0.5, 1, 1472.5, 1728), "价格超出涨跌停板(价格1472.0,跌停价1472.5)"},
      {F::kNotAPrice, 0, Rules(1, 0), "价格无效!"},
      {F::kNone, 3600, Rules(1, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, NewPriceFaultText(c.fault, c.price, c.rules)) << c.text;
}

// The store's check reads the contract's tick and the latest quote's limits.
class StoreNewPriceTest : public StoreFixture {};

// With the contract missing, the store refuses and sets the "no contract info" text. With the
// contract but no quote, only the tick applies, so 3900 passes. Once OnMarketData stores a quote
// with limits, 3900 is refused, while both limits themselves pass.
TEST_F(StoreNewPriceTest, ContractTickThenQuoteLimits) {
  std::string text;
  EXPECT_FALSE(store.CheckNewPrice("rb2410", 3601, text));
  EXPECT_EQ("合约信息不存在!", text);

  CST::ContractData rb;
  rb.set_contract("rb2410");
  rb.set_exch("SHFE");
  rb.set_step(1);
  rb.set_decimal(0);
  StoreTestAccess(store).m_mapContract.Set("rb2410", rb);
  EXPECT_TRUE(store.CheckNewPrice("rb2410", 3900, text)) << "before any quote: the tick alone";
  EXPECT_FALSE(store.CheckNewPrice("rb2410", 3601.5, text));
  EXPECT_EQ("价格不是最小变动价位的整数倍(价格3601.5,最小变动价位1)", text);

  CST::MarketData quote;
  quote.set_instrumentid("rb2410");
  quote.set_upperlimitprice(3869 + kShift);
  quote.set_lowerlimitprice(3431 + kShift);
  store.OnMarketData(quote);
  EXPECT_FALSE(store.CheckNewPrice("rb2410", 3900, text));
  EXPECT_EQ("价格超出涨跌停板(价格3900,涨停价3869)", text);
  EXPECT_TRUE(store.CheckNewPrice("rb2410", 3869, text));
  EXPECT_TRUE(store.CheckNewPrice("rb2410", 3431, text));
}

}  // namespace
