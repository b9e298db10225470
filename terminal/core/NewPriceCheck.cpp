#include "NewPriceCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CST.pb.h"
#include "PriceDigits.h"
#include "TextKit.h"

namespace {

// A millionth of a tick: far above the error of a double, far below a tick.
constexpr long double kTickTolerance = 1e-6L;
// Of a limit: a thousandth of a tick, and never below this many yuan.
constexpr long double kLimitTolerance = 1e-3L;
constexpr long double kLimitFloor = 1e-6L;
// Whole units of a price are exact in a double below 2^53.
constexpr long double kExactUnits = 9007199254740992.0L;
// The market-data feed's prices without value lie beyond this.
constexpr double kHighestPrice = 999999999999.0;

bool IsPrice(double value) { return std::isfinite(value) && value > 0 && value <= kHighestPrice; }

// Whether price is a whole number of ticks.
bool OnTick(double price, double tick) {
  const int digits = CST::PriceDigits(tick);
  const long double scale = CST::PriceScale(digits);
  // Counted in whole units of the tick's decimals, exactly.
  if (CST::PriceWithinDigits(tick, digits) && static_cast<long double>(price) * scale < kExactUnits) {
    if (!CST::PriceWithinDigits(price, digits)) return false;
    const long long tickUnits = std::llround(static_cast<long double>(tick) * scale);
    const long long priceUnits = std::llround(static_cast<long double>(price) * scale);
    return tickUnits > 0 && priceUnits % tickUnits == 0;
  }
  // A tick without a short decimal form, or a price beyond exact units.
  const long double ticks = static_cast<long double>(price) / tick;
  return std::fabs(ticks - std::round(ticks)) <= kTickTolerance;
}

// price lies beyond limit (above it when above, else below it) by more than
// a thousandth of a tick, and by more than 1e-6: the feed's limits come
// 1e-7 off their value, which is much of a small tick.
bool Beyond(double price, double limit, double tick, bool above) {
  const long double tolerance = std::max(IsPrice(tick) ? tick * kLimitTolerance : 0.0L, kLimitFloor);
  const long double over = static_cast<long double>(price) - limit;
  return above ? over > tolerance : over < -tolerance;
}

}  // namespace

NewPriceRules NewPriceRulesOf(const CST::ContractData* contract, const CST::MarketData* quote) {
  NewPriceRules rules;
  if (contract != nullptr) {
    if (IsPrice(contract->step())) rules.tick = contract->step();
    rules.decimals = contract->decimal() > 0 ? contract->decimal() : CST::PriceDigits(rules.tick);
  }
  if (quote != nullptr) {
    if (IsPrice(quote->upperlimitprice())) rules.upper = quote->upperlimitprice();
    if (IsPrice(quote->lowerlimitprice())) rules.lower = quote->lowerlimitprice();
  }
  return rules;
}

NewPriceFault CheckNewPrice(double price, const NewPriceRules& rules) {
  if (!IsPrice(price)) return NewPriceFault::kNotAPrice;
  if (IsPrice(rules.tick) && !OnTick(price, rules.tick)) return NewPriceFault::kOffTick;
  if (IsPrice(rules.upper) && Beyond(price, rules.upper, rules.tick, true)) return NewPriceFault::kAboveUpper;
  if (IsPrice(rules.lower) && Beyond(price, rules.lower, rules.tick, false)) return NewPriceFault::kBelowLower;
  return NewPriceFault::kNone;
}

std::string NewPriceFaultText(NewPriceFault fault, double price, const NewPriceRules& rules) {
  // The price as typed: an off-tick price keeps the decimals it has.
  const std::string typed = textkit::OrderPriceText(rules.decimals, price);
  switch (fault) {
    case NewPriceFault::kNone:
      return std::string();
    case NewPriceFault::kNotAPrice:
      return "价格无效!";
    case NewPriceFault::kOffTick:
      return "价格不是最小变动价位的整数倍(价格" + typed + ",最小变动价位" +
             textkit::PriceText(std::nullopt, rules.tick) + ")";
    case NewPriceFault::kAboveUpper:
      return "价格超出涨跌停板(价格" + typed + ",涨停价" + textkit::PriceText(rules.decimals, rules.upper) + ")";
    case NewPriceFault::kBelowLower:
      return "价格超出涨跌停板(价格" + typed + ",跌停价" + textkit::PriceText(rules.decimals, rules.lower) + ")";
  }
  return std::string();
}
