// The price-limit rule that the data files, the book controls, order entry,
// the walk and the new trading day all follow.
#include <gtest/gtest.h>

#include <string>

#include "exchange/PriceLimits.h"

namespace {

using sim::PriceLimits;

struct AllowsCase {
  std::int64_t px;
  bool allowed;
};

TEST(SimPriceLimits, PricesWithinTheLimitsBothEndsIncludedAreAllowed) {
  // Allows counts both ends as inside, so 100 and 200 pass while 99 and 201 fail, and zero and
  // negative prices fall below the lower limit.
  const PriceLimits limits{100, 200};
  const AllowsCase cases[] = {{100, true},  {200, true}, {150, true},  {99, false},
                              {201, false}, {0, false},  {-150, false}};
  for (const AllowsCase& c : cases) EXPECT_EQ(limits.Allows(c.px), c.allowed) << c.px;
}

struct ProblemCase {
  PriceLimits limits;
  std::int64_t preSettle, tick;
  // Only a substring of the returned message is checked, so the wording can change as long as the
  // key phrase stays; nullptr means no problem is expected.
  const char* problem;  // a part of it; nullptr: none
};

TEST(SimPriceLimits, ADaysLimitsEncloseItsPreSettlementOnTheGridTwelveTicksApart) {
  // The span must reach at least twelve ticks: 88..112 at tick 2 is 24/2 = 12 and passes, 90..112
  // is 11 and fails, and 80..120 at tick 5 is only 8. A pre-settlement on a limit itself fails
  // "enclose", and a zero tick is reported as a grid problem.
  const ProblemCase cases[] = {
      {{80, 120}, 100, 1, nullptr},     {{80, 120}, 100, 2, nullptr},
      {{88, 112}, 100, 2, nullptr},  // exactly 12 ticks
      {{80, 120}, 80, 1, "enclose"},    {{80, 120}, 120, 1, "enclose"},
      {{80, 120}, 130, 1, "enclose"},   {{120, 80}, 100, 1, "enclose"},
      {{81, 120}, 100, 2, "tick grid"}, {{80, 121}, 100, 2, "tick grid"},
      {{80, 120}, 101, 2, "tick grid"}, {{80, 120}, 100, 0, "tick grid"},
      {{90, 112}, 100, 2, "12 ticks"},  {{80, 120}, 100, 5, "12 ticks"},
  };
  for (const ProblemCase& c : cases) {
    const char* problem = c.limits.Problem(c.preSettle, c.tick);
    const std::string what = std::to_string(c.limits.lower) + ".." + std::to_string(c.limits.upper) + " around " +
                             std::to_string(c.preSettle) + " tick " + std::to_string(c.tick);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, nullptr) << what << ": " << problem;
    } else {
      ASSERT_NE(problem, nullptr) << what;
      EXPECT_NE(std::string(problem).find(c.problem), std::string::npos) << what << ": " << problem;
    }
  }
}

struct NextCase {
  PriceLimits limits;
  std::int64_t preSettle, settle, tick;
  PriceLimits next;
};

TEST(SimPriceLimits, TheNextDaysLimitsKeepTheirDistanceFromTheSettlementNeverBelowOneTick) {
  // Each limit keeps its distance from the pre-settlement, moved to the settlement: 80..120 around
  // 100 settling at 110 gives 90..130. For 10..50 around 30 settling at 12, the lower limit would
  // be 12 - 20 = -8, so it is raised to one tick, 2.
  const NextCase cases[] = {
      {{80, 120}, 100, 100, 1, {80, 120}}, {{80, 120}, 100, 110, 1, {90, 130}},
      {{80, 120}, 100, 85, 1, {65, 105}},  {{10, 50}, 30, 12, 2, {2, 32}},  // the lower one stops at one tick
      {{10, 50}, 30, 2, 2, {2, 22}},
  };
  for (const NextCase& c : cases) {
    const PriceLimits next = c.limits.Next(c.preSettle, c.settle, c.tick);
    EXPECT_EQ(next.lower, c.next.lower) << "settling at " << c.settle;
    EXPECT_EQ(next.upper, c.next.upper) << "settling at " << c.settle;
  }
}

struct UnitsCase {
  double tick, price;
  bool whole;
  std::int64_t units;
};

// PriceScale is the power of ten that makes the tick whole, so 0.2 and 0.5 give 10 and whole ticks
// give 1.
TEST(SimPriceLimits, PricesAreCountedInUnitsOfTheTicksDigits) {
  EXPECT_EQ(sim::PriceScale(1), 1);
  EXPECT_EQ(sim::PriceScale(5), 1);
  EXPECT_EQ(sim::PriceScale(0.2), 10);
  EXPECT_EQ(sim::PriceScale(0.5), 10);
  EXPECT_EQ(sim::PriceScale(0.001), 1000);
  // 3650.25 at scale 10 is not whole, and 1e300 cannot fit in 64 bits, so both fail; negative
  // prices convert.
  const UnitsCase cases[] = {
      {0.2, 3650.2, true, 36502}, {0.2, 3650.25, false, 0}, {1, 3650, true, 3650},
      {0.001, 1.234, true, 1234}, {1, 1e300, false, 0},     {1, -5, true, -5},
  };
  for (const UnitsCase& c : cases) {
    std::int64_t units = 0;
    EXPECT_EQ(sim::PriceUnits(c.price, sim::PriceScale(c.tick), &units), c.whole) << c.price;
    // The units are compared only on success, since their value after a failure is not part of the
    // rule.
    if (c.whole) {
      EXPECT_EQ(units, c.units) << c.price;
    }
  }
}

}  // namespace
