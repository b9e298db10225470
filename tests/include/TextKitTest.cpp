// The text and number kit, one table per job. Compiled with the GBK charset,
// as the kit is: the Chinese texts compare as the same GBK bytes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "CST.pb.h"
#include "PriceCases.h"
#include "PriceDigits.h"
#include "TextKit.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Only ASCII space, tab, CR, LF, VT and FF are removed, and only at the two ends; a double-byte
// character, even one used as a blank, is kept whole.
TEST(TextKit, TrimDropsAsciiWhiteSpaceAtBothEnds) {
  const struct {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},
      {"  \t", ""},
      {"2001", "2001"},
      {" \t2001 ", "2001"},
      {"\r\n  12345\r\n", "12345"},
      {"\v\fx\v\f", "x"},
      {"a b", "a b"},  // inside stays
      {" \t a \t b \t ", "a \t b"},
      {" 中 ", "中"},                              // a double-byte character is never cut
      {"\xA1\xA1x\xA1\xA1", "\xA1\xA1x\xA1\xA1"},  // the double-byte blank stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textkit::Trim(c.text), c.trimmed) << '"' << c.text << '"';
    std::string inPlace = c.text;
    // TrimInPlace must give the same result as Trim in every case.
    textkit::TrimInPlace(inPlace);
    EXPECT_EQ(inPlace, c.trimmed) << '"' << c.text << '"';
  }
}

// Decimals are clamped to 0 through 8, NaN and infinities give an empty text, a negative value
// that rounds to zero prints without a sign, and DBL_MAX prints in full, all 309 digits.
TEST(TextKit, FixedTextWritesExactlyThatManyDecimals) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {3650, 2, "3650.00"},
      {3650.4, 0, "3650"},
      {3650.6, 0, "3651"},
      {3725.5, 1, "3725.5"},
      {0.125, 2, "0.12"},  // as printf rounds the double
      {-0.5, 1, "-0.5"},
      {-0.001, 2, "0.00"},  // no sign on a figure of zero
      {-0.0, 0, "0"},
      {1.0 / 3, 8, "0.33333333"},
      {1.0 / 3, 12, "0.33333333"},  // at most the price rule's 8
      {2.5, -3, "2"},               // at least 0
      {DBL_MAX, 0,
       "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878"
       "171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075"
       "868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026"
       "184124858368"},
      {kNan, 2, ""},
      {kInf, 2, ""},
      {-kInf, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(textkit::FixedText(c.value, c.decimals), c.text) << c.value << "/" << c.decimals;
}

TEST(TextKit, PriceTextTakesTheContractsDecimalsElseTheValuesOwn) {
  // Unknown contract: each price as the price rule reads it.
  for (const PriceCase& c : PriceCases()) {
    // With no contract the decimals come from the value itself, as PriceDigits reads it; the text
    // is compared only for rows of at most 6 decimals.
    EXPECT_EQ(textkit::PriceTextDigits(std::nullopt, c.value), c.decimals) << c.what;
    if (c.decimals <= 6) EXPECT_EQ(textkit::PriceText(std::nullopt, c.value), c.text) << c.what;
  }
  // Known contract: its decimals, also for a value stored a step off.
  for (const ContractPriceCase& c : ContractPriceCases()) {
    // A known contract's decimals come from its tick, so a price stored slightly off still prints
    // at the tick's precision.
    const int decimals = CST::PriceDigits(c.tick);
    EXPECT_EQ(textkit::PriceText(decimals, c.price), c.text) << c.what;
    EXPECT_EQ(textkit::OrderPriceText(decimals, c.price), c.text) << c.what;
  }
  // PriceText rounds to the contract's decimals, while OrderPriceText keeps an order's finer
  // digits: at 1 decimal, 3650.25 prints as 3650.2 and as 3650.25.
  const struct {
    const char* what;
    std::optional<int> contract;
    double value;
    const char* price;
    const char* order;
  } cases[] = {
      {"no short form, unknown contract", std::nullopt, 1.0 / 3, "0.33333333", "0.33333333"},
      {"known contract", 2, 3650, "3650.00", "3650.00"},
      {"off the tick: an order's own price reads as sent", 1, 3650.25, "3650.2", "3650.25"},
      {"contract of no decimals", 0, 3650.25, "3650", "3650.25"},
      {"contract's decimals beyond the rule are clamped", 12, 0.5, "0.50000000", "0.50000000"},
      {"contract's decimals below 0 are clamped", -2, 3650, "3650", "3650"},
      {"the feed's missing price", 2, DBL_MAX, "", ""},
      {"missing price, unknown contract", std::nullopt, DBL_MAX, "", ""},
      {"not finite", 2, kNan, "", ""},
      {"infinite", std::nullopt, kInf, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(textkit::PriceText(c.contract, c.value), c.price) << c.what;
    EXPECT_EQ(textkit::OrderPriceText(c.contract, c.value), c.order) << c.what;
  }
  // Both signs of DBL_MAX, and NaN, mean no price; 1e300 is an ordinary value.
  EXPECT_TRUE(textkit::IsNoPrice(DBL_MAX));
  EXPECT_TRUE(textkit::IsNoPrice(-DBL_MAX));
  EXPECT_TRUE(textkit::IsNoPrice(kNan));
  EXPECT_FALSE(textkit::IsNoPrice(1e300));
}

// Accepted: optional blanks around the number, one optional sign, and digits with at most one
// point and at least one digit. Everything else is refused whole, as is any value that overflows
// or equals DBL_MAX.
TEST(TextKit, ReadPriceTakesADecimalNumberAndRefusesAllElse) {
  const std::string dblMax =
      "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953"
      "514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236"
      "903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.00";
  const struct {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"3500", 3500},
      {" 3500.5 ", 3500.5},
      {"\t3600.5\r\n", 3600.5},
      {"0", 0},
      {".5", 0.5},
      {"12.", 12},
      {"5.", 5},
      {"-5", -5},
      {"+2", 2},
      {"0.0000001", 0.0000001},
      // Junk: refused, not read up to where it stops.
      {"", std::nullopt},
      {"  ", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-2", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12abc", std::nullopt},
      {"abc", std::nullopt},
      {"1e5", std::nullopt},
      {"1 2", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"3,500", std::nullopt},
      // Overflow: refused the same, and so is the feed's missing price.
      {std::string(400, '9'), std::nullopt},
      {"-" + std::string(400, '9'), std::nullopt},
      {dblMax, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> read = textkit::ReadPrice(c.text);
    // ASSERT first, so *c.value is read only when a value is expected.
    ASSERT_EQ(read.has_value(), c.value.has_value()) << '"' << c.text << '"';
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since texts such as 0.0000001 have no
    // exact binary value.
    if (read) EXPECT_DOUBLE_EQ(*read, *c.value) << '"' << c.text << '"';
  }
}

// Each case asks for some words of an order and expects them joined by commas, in the order asked.
TEST(TextKit, OrderInWordsNamesThePartsAskedFor) {
  CST::OrderData o;
  o.set_account_no("80010001");
  o.set_contract("zz9999");
  o.set_bs_flag("0");
  o.set_eo_flag("3");
  o.set_sh_flag("0");
  o.set_vol(3);
  o.set_price(3725.5);
  o.set_local_no(17);
  // numbered and sell are copies of o, changed only in the fields set below.
  CST::OrderData numbered = o;
  // The leading blanks of this number do not appear in the expected texts.
  numbered.set_sys_order("  12345");
  CST::OrderData sell = o;
  sell.set_bs_flag("1");
  sell.set_eo_flag("0");
  sell.set_sh_flag("1");
  sell.set_account_no("");
  using W = textkit::OrderWord;
  const struct {
    const char* what;
    const CST::OrderData& order;
    std::initializer_list<W> words;
    // The first member is the contract's decimals, nullopt when unknown, and steers the price
    // word; the second is the text given for kExchange.
    textkit::OrderWordsOf of;
    const char* text;
  } cases[] = {
      {"the cancel dialog's description",
       o,
       {W::kContract, W::kSide, W::kOpenClose, W::kPrice, W::kHedge},
       {2, ""},
       "zz9999,买入,平今,3725.50,投机"},
      {"the price of an unknown contract has its own decimals", o, {W::kPrice}, {}, "3725.5"},
      {"an order's own price keeps what it has", o, {W::kPrice}, {0, ""}, "3725.5"},
      {"a refused action's order, numbered",
       numbered,
       {W::kAccount, W::kContract, W::kSide, W::kExchange, W::kNumber},
       {std::nullopt, "上期所"},
       "80010001,zz9999,买入,上期所,委托号：12345"},
      {"not numbered yet: its local number", o, {W::kAccount, W::kNumber}, {}, "80010001,委托号：(本地号17)"},
      {"a refused order",
       numbered,
       {W::kAccount, W::kContract, W::kSide, W::kOpenClose, W::kVolume, W::kPrice, W::kNumber},
       {1, ""},
       "80010001,zz9999,买入,平今,3,3725.5,委托号：12345"},
      {"an empty part keeps its place", sell, {W::kAccount, W::kSide, W::kOpenClose, W::kHedge}, {}, ",卖出,开仓,保值"},
      {"nothing asked", o, {}, {}, ""},
  };
  // Without a contract, or with 0 or 1 decimals, the price keeps its own 3725.5, while 2 decimals
  // widen it to 3725.50; an order without sys_order is named by its local_no, 17 here.
  for (const auto& c : cases) EXPECT_EQ(textkit::OrderInWords(c.order, c.words, c.of), c.text) << c.what;
}

}  // namespace
