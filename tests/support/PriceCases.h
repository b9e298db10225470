// Prices as they arrive (doubles, some a step off their decimal) and what a
// grid shows for each when the contract's decimals are not known yet: the
// decimals the value itself has, and the text.
#pragma once

#include <cmath>
#include <vector>

struct PriceCase {
  const char* what;
  double value;
  int decimals;
  const char* text;
};

inline const std::vector<PriceCase>& PriceCases() {
  static const std::vector<PriceCase> cases = {
      {"whole", 3650, 0, "3650"},
      {"whole, stored just below", std::nextafter(3650.0, 0.0), 0, "3650"},
      {"one decimal", 3725.5, 1, "3725.5"},
      {"two decimals, stored just below", 560.76, 2, "560.76"},  // 560.7599999999999909...
      {"two decimals, a little further below", 560.76 - 1e-12, 2, "560.76"},
      {"one decimal, stored just above", 0.1 + 0.2, 1, "0.3"},
      {"negative, stored just below", -(0.1 + 0.2), 1, "-0.3"},
      {"four decimals", 560.7599, 4, "560.7599"},
      {"a small tick", 0.0002, 4, "0.0002"},
      {"no short form", 1.0 / 3, 8, "0.333333"},
  };
  return cases;
}
