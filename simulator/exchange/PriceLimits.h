// A contract's price limits for a day, and the one rule they follow: an
// order's or a book's price lies within them, both ends included; a day's
// limits enclose its pre-settlement price, on the tick grid and at least 12
// ticks apart; from one day to the next they keep their distance from the
// settlement price, the lower one never below one tick. Prices are in units
// of 1/scale of the contract's price (PriceScale).
#pragma once

#include <cstdint>

namespace sim {

struct PriceLimits {
  std::int64_t lower = 0, upper = 0;

  bool Allows(std::int64_t px) const { return px >= lower && px <= upper; }
  // Why these limits do not fit a day of pre-settlement price `preSettle`
  // and tick `tick`; nullptr when they do.
  const char* Problem(std::int64_t preSettle, std::int64_t tick) const;
  // The next day's limits, when the day of pre-settlement price `preSettle`
  // settles at `settle`.
  PriceLimits Next(std::int64_t preSettle, std::int64_t settle, std::int64_t tick) const;
};

// The units of a contract whose tick is `tick`: 10 to the power of the
// tick's decimal digits, at most 8 of them.
std::int64_t PriceScale(double tick);
// `price` in units of 1/scale; false when it is not a whole number of them
// (or beyond any price).
bool PriceUnits(double price, std::int64_t scale, std::int64_t* units);

}  // namespace sim
