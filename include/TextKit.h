// The terminal's one kit for texts and numbers: trimming, writing a number
// with a fixed count of decimals, the text of a price (its contract's
// decimals, the value's own while the contract is unknown), reading a typed
// price, and an order described in words. Each job is written here once, so
// that every grid, dialog, notice and log line says the same.
//
// No Qt. Texts are GBK bytes, as the store and the grids keep them:
// TextKit.cpp is compiled with a GBK execution charset whatever target calls
// it. Qt code converts through GbkText.h.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace CST {
class OrderData;
}  // namespace CST

namespace textkit {

// --- trimming ---

// ASCII white space: space, tab, LF, VT, FF, CR. No byte of a GBK
// double-byte character is one, so a double-byte blank stays.
bool IsBlank(char c);
// The text without white space at either end.
std::string Trim(std::string_view text);
// The same in place, so that no second copy is made (a password).
void TrimInPlace(std::string& text);

// --- numbers and prices written ---

// value with exactly decimals places ("%.*f"), decimals clamped to
// 0..CST::kMaxPriceDigits; a value that rounds to zero shows no sign ("-0.00"
// is no figure). Empty for a value that is not finite.
std::string FixedText(double value, int decimals);

// The market-data feed marks a missing price with the largest double.
bool IsNoPrice(double value);

// The decimals a price is shown with: its contract's (clamped to
// 0..CST::kMaxPriceDigits) when known, else the value's own
// (CST::PriceDigits), so that an unknown contract's price reads as sent.
int PriceTextDigits(std::optional<int> contractDecimals, double value);
// The decimals of an order's own price: its contract's, or the value's own
// where it has more. A price the exchange refused may lie off the tick; cut
// to the contract's decimals it would read as another price than the one
// sent.
int OrderPriceTextDigits(std::optional<int> contractDecimals, double value);
// The text of a price with PriceTextDigits, of the value that many decimals
// stand for (CST::PriceRounded). Empty without a price (not finite, or the
// feed's missing-price marker).
std::string PriceText(std::optional<int> contractDecimals, double value);
// The text of an order's own price with OrderPriceTextDigits.
std::string OrderPriceText(std::optional<int> contractDecimals, double value);

// --- a typed price read ---

// A price text is a decimal number, blanks at either end ignored: an
// optional sign, digits with at most one point, at least one digit ("12",
// "-5", "+2", ".5", "12."). Anything else is refused, and so is a number
// beyond a double or the missing-price marker: "", ".", "-", "1.2.3",
// "12abc", "1e5", "inf", 400 nines. Independent of the locale.
std::optional<double> ReadPrice(std::string_view text);

// --- an order in words ---

// The parts of an order a text names.
enum class OrderWord {
  kAccount,
  kContract,
  kSide,       // "买入", "卖出"
  kOpenClose,  // "开仓", "平今", ...
  kVolume,
  kPrice,     // OrderPriceText, with OrderWordsOf::contractDecimals
  kHedge,     // "投机", "保值"
  kExchange,  // OrderWordsOf::exchange
  kNumber,    // "委托号：" and the exchange's number, or "(本地号N)" before it
};

// What the order itself does not say.
struct OrderWordsOf {
  std::optional<int> contractDecimals;
  std::string exchange;  // the exchange's name (GBK)
};

// The parts in the order given, joined by ",".
std::string OrderInWords(const CST::OrderData& order, std::initializer_list<OrderWord> words,
                         const OrderWordsOf& of = {});

}  // namespace textkit
