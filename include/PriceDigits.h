// The decimals of a price: one rule for the trading library (a contract's
// decimals from its tick), the store and every grid, notice and dialog text
// of the terminal.
//
// Ticks and prices arrive as doubles, so 0.29 is held as 0.28999999999999998
// and 560.76 as 560.75999999999999; 0.29 x 100 is then 28.999999999999996.
// A value has d decimals when value x 10^d lies within kPriceEpsilon of a
// whole number on either side; a test of the fraction alone (truncating)
// would take 0.29 for three decimals and 3650 held as 3649.9999999999995 for
// eight. A value with no short decimal form (1/3) stops at kMaxPriceDigits,
// which also keeps the scale 10^d within 32 bits.
//
// Header only and without dependencies: the library, the simulator and the
// terminal all include it.
#pragma once

#include <cmath>
#include <cstdint>

namespace CST {

constexpr int kMaxPriceDigits = 8;
constexpr long double kPriceEpsilon = 1.1920928955078125e-07L;  // 2^-23

// 10^digits for digits 0..kMaxPriceDigits (clamped to that range).
constexpr std::int32_t PriceScale(int digits) {
  std::int32_t scale = 1;
  for (int i = 0; i < digits && i < kMaxPriceDigits; ++i) scale *= 10;
  return scale;
}

// Whether value x 10^digits lies within kPriceEpsilon of a whole number; the
// nearest value of that many decimals goes to *nearest. False for a value
// that is not finite or digits outside 0..kMaxPriceDigits.
inline bool PriceWithinDigits(double value, int digits, long double* nearest = nullptr) {
  if (!std::isfinite(value) || digits < 0 || digits > kMaxPriceDigits) return false;
  const long double scale = PriceScale(digits);
  const long double scaled = static_cast<long double>(value) * scale;
  const long double whole = std::round(scaled);
  if (nearest != nullptr) *nearest = whole / scale;
  return std::fabs(scaled - whole) <= kPriceEpsilon;
}

// The decimals of a tick or of a price: the fewest d in 0..kMaxPriceDigits
// within which the value lies (PriceWithinDigits); kMaxPriceDigits when none
// does; 0 for NaN and infinity.
inline int PriceDigits(double value) {
  if (!std::isfinite(value)) return 0;
  int digits = 0;
  while (digits < kMaxPriceDigits && !PriceWithinDigits(value, digits)) ++digits;
  return digits;
}

// The value of that many decimals that value stands for: the nearest one
// when it lies that close, otherwise value itself (also beyond 2^53, where a
// double has no fraction left to mend, and for digits out of range).
inline double PriceRounded(double value, int digits) {
  if (!(std::fabs(value) < 9007199254740992.0)) return value;
  long double nearest = 0;
  return PriceWithinDigits(value, digits, &nearest) ? static_cast<double>(nearest) : value;
}

// The decimals of a price scale 10^d, counted in integers (1 -> 0, 10 -> 1,
// 1000 -> 3; a scale that is no power of ten counts its whole digits: 50 ->
// 1), at most kMaxPriceDigits; -1 for a scale below 1.
constexpr int PriceDigitsOfScale(long long scale) {
  if (scale < 1) return -1;
  int digits = 0;
  while (scale >= 10 && digits < kMaxPriceDigits) {
    scale /= 10;
    ++digits;
  }
  return digits;
}

}  // namespace CST
