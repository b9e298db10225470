/*
 * Checks a day's price limits against its pre-settlement price and tick, rolls them to the next
 * day, and converts double prices to whole units. Problem tests the rules in turn and returns the
 * first failure's message.
 */
#include "exchange/PriceLimits.h"

#include <algorithm>
#include <cmath>

#include "PriceDigits.h"

namespace sim {

const char* PriceLimits::Problem(std::int64_t preSettle, std::int64_t tick) const {
  // Both comparisons are strict, so a pre-settlement price equal to either limit fails.
  if (!(lower < preSettle && preSettle < upper)) return "limits must enclose the pre-settlement price";
  if (tick <= 0 || lower % tick != 0 || upper % tick != 0 || preSettle % tick != 0)
    return "limits and pre-settlement must be on the tick grid";
  // With tick 5, limits 100 and 160 pass (60 is 12 ticks), while 100 and 155 fail.
  if (upper - lower < 12 * tick) return "limits must be at least 12 ticks apart";
  return nullptr;
}

PriceLimits PriceLimits::Next(std::int64_t preSettle, std::int64_t settle, std::int64_t tick) const {
  const std::int64_t shift = settle - preSettle;
  // Limits 900..1100 with pre-settlement 1000 and settlement 950 shift by -50 to 850..1050; only
  // the lower limit is clamped to one tick.
  return PriceLimits{std::max(lower + shift, tick), upper + shift};
}

// The digits as the terminal counts them.
std::int64_t PriceScale(double tick) { return CST::PriceScale(CST::PriceDigits(tick)); }

bool PriceUnits(double price, std::int64_t scale, std::int64_t* units) {
  const double u = price * static_cast<double>(scale);
  // Capped just below 2^53, so every whole number of units is exact in a double.
  if (!std::isfinite(u) || std::fabs(u) > 9e15) return false;
  const std::int64_t r = std::llround(u);
  // The tolerance scales with magnitude: 1.23 at scale 100 gives about 123.00000000000001 and is
  // accepted, while 1.234 gives 123.4 and is rejected.
  if (std::fabs(u - static_cast<double>(r)) > 1e-6 * std::max(1.0, std::fabs(u))) return false;
  *units = r;
  return true;
}

}  // namespace sim
