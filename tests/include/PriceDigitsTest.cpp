// The price rule itself over the one table of ticks and prices.
#include <gtest/gtest.h>

#include <limits>

#include "PriceCases.h"
#include "PriceDigits.h"

// Each row's decimals must come from PriceDigits and round-trip through PriceScale and
// PriceDigitsOfScale.
TEST(PriceDigits, EachTickAndPriceHasItsDecimals) {
  for (const PriceCase& c : PriceCases()) {
    EXPECT_EQ(CST::PriceDigits(c.value), c.decimals) << c.what;
    EXPECT_EQ(CST::PriceScale(CST::PriceDigits(c.value)), PriceCaseScale(c.decimals)) << c.what;
    EXPECT_EQ(CST::PriceDigitsOfScale(PriceCaseScale(c.decimals)), c.decimals) << c.what;
    // The fewest decimals: one less does not hold the value.
    if (c.decimals > 0 && c.decimals < CST::kMaxPriceDigits) {
      EXPECT_FALSE(CST::PriceWithinDigits(c.value, c.decimals - 1)) << c.what;
    }
  }
}

TEST(PriceDigits, ValuesWithoutDecimalsAndScalesOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double v : {nan, inf, -inf}) {
    EXPECT_EQ(CST::PriceDigits(v), 0) << v;
    EXPECT_FALSE(CST::PriceWithinDigits(v, 2)) << v;
  }
  EXPECT_TRUE(std::isnan(CST::PriceRounded(nan, 2)));
  // Values too large to round, and digits outside 0 to kMaxPriceDigits, come back unchanged.
  EXPECT_EQ(CST::PriceRounded(1e300, 2), 1e300);
  EXPECT_EQ(CST::PriceRounded(560.76, -1), 560.76);
  EXPECT_EQ(CST::PriceRounded(560.76, CST::kMaxPriceDigits + 1), 560.76);
  EXPECT_EQ(CST::PriceRounded(3725.37, 1), 3725.37);  // not that close: kept
  // A count beyond the maximum is clamped to the maximum's scale, 10^8.
  EXPECT_EQ(CST::PriceScale(CST::kMaxPriceDigits + 3), 100000000);
  const struct {
    long long scale;
    int digits;
  } scales[] = {{1, 0},  {10, 1},  {1000, 3}, {50, 1}, {999, 2}, {1000000000000LL, CST::kMaxPriceDigits},
                {0, -1}, {-10, -1}};
  // A scale maps to the digits of the largest power of ten not above it (50 gives 1, 999 gives 2),
  // capped at kMaxPriceDigits; zero and negative scales give -1.
  for (const auto& s : scales) EXPECT_EQ(CST::PriceDigitsOfScale(s.scale), s.digits) << s.scale;
}
