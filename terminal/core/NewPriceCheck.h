// Whether the exchange can take a new price for an order: on the contract's
// price tick and inside the day's price limits. A change of price is a
// cancel followed by a new order, so the price must pass before anything is
// cancelled: a price the exchange refuses would cost the trader the order.
//
// Prices arrive as doubles (0.6 / 0.2 is 2.9999999999999996), and the quote's
// limits come shifted a little off the rounding edge (1e-7). So the price is
// counted in whole units of the tick's decimals by the one price rule
// (PriceDigits.h), and compared with the limits with a tolerance of a
// thousandth of a tick (at least 1e-6), far below the tick a price on it
// lies beyond a limit by.
//
// No state, no locks: any thread. Texts are GBK.
#pragma once

#include <optional>
#include <string>

namespace CST {
class ContractData;
class MarketData;
}  // namespace CST

// What a new price is checked against.
struct NewPriceRules {
  // The contract's price tick; 0 (or anything not above 0): none known, so
  // no tick rule.
  double tick = 0;
  // The day's limits from a quote; 0: none given yet, so no limit rule.
  double upper = 0;
  double lower = 0;
  // Decimals the texts show a price with (the contract's); none without a
  // contract: then each price its own (textkit::PriceText).
  std::optional<int> decimals;
};

enum class NewPriceFault {
  kNone,
  kNotAPrice,   // not above 0, not finite, or beyond any price
  kOffTick,     // "价格不是最小变动价位的整数倍"
  kAboveUpper,  // "价格超出涨跌停板"
  kBelowLower,  // "价格超出涨跌停板"
};

// The rules of a contract (its tick and decimals) and of its latest quote
// (the limits, where it gives usable ones); either may be null.
NewPriceRules NewPriceRulesOf(const CST::ContractData* contract, const CST::MarketData* quote);

// The tick is checked first, as the exchange does.
NewPriceFault CheckNewPrice(double price, const NewPriceRules& rules);

// The refusal text of a fault, naming the rule in the exchange's words and
// the figures it was checked against; empty for kNone.
std::string NewPriceFaultText(NewPriceFault fault, double price, const NewPriceRules& rules);
