#include "exchange/PriceLimits.h"

#include <algorithm>
#include <cmath>

namespace sim {

const char* PriceLimits::Problem(std::int64_t preSettle, std::int64_t tick) const {
  if (!(lower < preSettle && preSettle < upper)) return "limits must enclose the pre-settlement price";
  if (tick <= 0 || lower % tick != 0 || upper % tick != 0 || preSettle % tick != 0)
    return "limits and pre-settlement must be on the tick grid";
  if (upper - lower < 12 * tick) return "limits must be at least 12 ticks apart";
  return nullptr;
}

PriceLimits PriceLimits::Next(std::int64_t preSettle, std::int64_t settle, std::int64_t tick) const {
  const std::int64_t shift = settle - preSettle;
  return PriceLimits{std::max(lower + shift, tick), upper + shift};
}

// The digits as the terminal counts them.
std::int64_t PriceScale(double tick) {
  std::int64_t m = 1;
  for (int n = 0; n < 8; ++n) {
    const double x = tick * static_cast<double>(m);
    if (std::fabs(x - std::trunc(x)) <= 1.1920928955078125e-07) break;
    m *= 10;
  }
  return m;
}

bool PriceUnits(double price, std::int64_t scale, std::int64_t* units) {
  const double u = price * static_cast<double>(scale);
  if (!std::isfinite(u) || std::fabs(u) > 9e15) return false;
  const std::int64_t r = std::llround(u);
  if (std::fabs(u - static_cast<double>(r)) > 1e-6 * std::max(1.0, std::fabs(u))) return false;
  *units = r;
  return true;
}

}  // namespace sim
