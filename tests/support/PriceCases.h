// Ticks and prices as they arrive (doubles, many a step off their decimal),
// the decimals the price rule gives each (the library for a contract's tick,
// the store, a grid for a price of a contract not known yet) and the text a
// grid shows with them. One table for every test of the rule.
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
      // Ticks of the exchanges (0.29 and 0.57 are held below their decimal:
      // x 100 gives 28.999999999999996 and 56.99999999999999).
      {"tick 0.29", 0.29, 2, "0.29"},
      {"tick 0.57", 0.57, 2, "0.57"},
      {"tick 0.005 (bond futures)", 0.005, 3, "0.005"},
      {"tick 0.02", 0.02, 2, "0.02"},
      {"tick 0.05", 0.05, 2, "0.05"},
      {"tick 0.2", 0.2, 1, "0.2"},
      {"tick 0.5", 0.5, 1, "0.5"},
      {"tick 1", 1, 0, "1"},
      {"tick 2.5", 2.5, 1, "2.5"},
      {"tick 5", 5, 0, "5"},
      {"tick 0.0001", 0.0001, 4, "0.0001"},
      {"a small tick", 0.0002, 4, "0.0002"},
      {"negative", -0.5, 1, "-0.5"},
      {"no tick", 0, 0, "0"},
      {"no short form", 1.0 / 3, 8, "0.333333"},
      // Prices, at and near a round number.
      {"whole", 3650, 0, "3650"},
      {"whole, stored just below", std::nextafter(3650.0, 0.0), 0, "3650"},
      {"whole, a little above", 3650 + 1e-9, 0, "3650"},
      {"one decimal", 3725.5, 1, "3725.5"},
      {"two decimals, stored just below", 560.76, 2, "560.76"},  // 560.7599999999999909...
      {"two decimals, a little further below", 560.76 - 1e-12, 2, "560.76"},
      {"three ticks of 0.29", 0.29 * 3, 2, "0.87"},  // 0.8699999999999999
      {"three ticks of 0.2", 0.2 * 3, 1, "0.6"},     // 0.6000000000000001
      {"one decimal, stored just above", 0.1 + 0.2, 1, "0.3"},
      {"negative, stored just below", -(0.1 + 0.2), 1, "-0.3"},
      {"four decimals", 560.7599, 4, "560.7599"},
      {"a bond price", 110.005, 3, "110.005"},  // 110.00499999999999545...
      {"a bond price, a tick under a round number", 99.995, 3, "99.995"},
      {"a bond price, half way", 102.505, 3, "102.505"},
  };
  return cases;
}

// 10^decimals, counted here rather than taken from the rule under test.
inline int PriceCaseScale(int decimals) {
  int scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  return scale;
}

// Prices of contracts of a known tick and the text every notice, dialog and
// grid shows for them: the contract's decimals, also when the value is
// stored a step off it or is a round number.
struct ContractPriceCase {
  const char* what;
  double tick;
  double price;
  const char* text;
};

inline const std::vector<ContractPriceCase>& ContractPriceCases() {
  static const std::vector<ContractPriceCase> cases = {
      {"bond, tick 0.005", 0.005, 110.005, "110.005"},
      {"bond, half way", 0.005, 102.505, "102.505"},
      {"bond, a tick under a round number", 0.005, 99.995, "99.995"},
      {"bond, a round number", 0.005, 110, "110.000"},
      {"tick 0.02, a round number", 0.02, 550, "550.00"},
      {"tick 0.02, stored just below", 0.02, 549.98, "549.98"},
      {"tick 0.05", 0.05, 560.75, "560.75"},
      {"tick 0.2, a round number", 0.2, 3500, "3500.0"},
      {"tick 0.2, stored just above", 0.2, 3599.2 + 1e-10, "3599.2"},
      {"tick 0.5, half", 0.5, 882.5, "882.5"},
      {"tick 0.5, a whole number", 0.5, 883, "883.0"},
      {"tick 1", 1, 3000, "3000"},
      {"tick 1, stored just below", 1, std::nextafter(3000.0, 0.0), "3000"},
      {"tick 5", 5, 3650, "3650"},
  };
  return cases;
}
