/*
 * Holds the trimming, number-writing, price-reading and order-description helpers declared in
 * TextKit.h. The price texts choose their decimals from the contract or the value, mend the value
 * to those decimals with CST::PriceRounded and then write it through FixedText. ReadPrice checks
 * the characters itself before from_chars parses them. OrderInWords joins the chosen parts with
 * the helpers above and CstText.
 */
#include "TextKit.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "CST.pb.h"
#include "CstText.h"
#include "PriceDigits.h"

namespace textkit {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

namespace {

// Where the text without its blanks begins and ends.
std::pair<size_t, size_t> TrimmedRange(std::string_view text) {
  // The end is found first, so an all-blank text stops the begin scan at once and gives {0, 0}.
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsBlank(text[begin])) ++begin;
  return {begin, end};
}

}  // namespace

std::string Trim(std::string_view text) {
  const auto [begin, end] = TrimmedRange(text);
  return std::string(text.substr(begin, end - begin));
}

void TrimInPlace(std::string& text) {
  const auto [begin, end] = TrimmedRange(text);
  // The tail goes first: erasing the head first would shift the characters and make end point past
  // them.
  text.erase(end);
  text.erase(0, begin);
}

std::string FixedText(double value, int decimals) {
  if (!std::isfinite(value)) return std::string();
  // The largest double has 309 whole digits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, CST::kMaxPriceDigits), value);
  // A negative value that rounds to zero, for example -0.001 at 2 decimals, prints as "-0.00".
  // Every byte after the sign is then '0' or '.', so the sign is dropped and "0.00" is returned.
  if (buffer[0] == '-' && std::strspn(buffer + 1, "0.") == std::strlen(buffer + 1)) return buffer + 1;
  return buffer;
}

// NaN fails both comparisons, so it counts as no price, as do both infinities and ±DBL_MAX.
bool IsNoPrice(double value) { return !(value < DBL_MAX) || !(value > -DBL_MAX); }

int PriceTextDigits(std::optional<int> contractDecimals, double value) {
  return contractDecimals ? std::clamp(*contractDecimals, 0, CST::kMaxPriceDigits) : CST::PriceDigits(value);
}

int OrderPriceTextDigits(std::optional<int> contractDecimals, double value) {
  const int own = CST::PriceDigits(value);
  // For example, with contract decimals 2 and a price of 3650.125, own is 3, so 3 decimals are
  // shown.
  return contractDecimals ? std::max(PriceTextDigits(contractDecimals, value), own) : own;
}

namespace {

std::string PriceOfDigits(double value, int digits) {
  if (IsNoPrice(value)) return std::string();
  return FixedText(CST::PriceRounded(value, digits), digits);
}

}  // namespace

std::string PriceText(std::optional<int> contractDecimals, double value) {
  return PriceOfDigits(value, PriceTextDigits(contractDecimals, value));
}

std::string OrderPriceText(std::optional<int> contractDecimals, double value) {
  return PriceOfDigits(value, OrderPriceTextDigits(contractDecimals, value));
}

std::optional<double> ReadPrice(std::string_view text) {
  const auto [begin, end] = TrimmedRange(text);
  const std::string_view t = text.substr(begin, end - begin);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  int digits = 0;
  int points = 0;
  // Only digits and at most one point may follow the sign: "1e5" stops at 'e', "+-5" at '-', and
  // "1.2.3" at the second point.
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9')
      ++digits;
    else if (t[k] != '.' || ++points > 1)
      return std::nullopt;
  }
  // Rejects "", "-" and ".", and leaves t non-empty for the t[0] read below.
  if (digits == 0) return std::nullopt;
  // from_chars takes no '+'; its '-' is part of the number.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  const char* last = t.data() + t.size();
  double value = 0;
  const std::from_chars_result r = std::from_chars(first, last, value);
  // 400 nines overflow and give an error, a parse that stops short of the end is refused, and a
  // typed DBL_MAX is refused as the missing-price marker.
  if (r.ec != std::errc() || r.ptr != last || IsNoPrice(value)) return std::nullopt;
  return value;
}

std::string OrderInWords(const CST::OrderData& order, std::initializer_list<OrderWord> words, const OrderWordsOf& of) {
  std::string text;
  bool first = true;
  for (const OrderWord word : words) {
    // A comma goes before every part but the first; an empty list gives "".
    if (!first) text += ",";
    first = false;
    switch (word) {
      case OrderWord::kAccount:
        text += order.account_no();
        break;
      case OrderWord::kContract:
        text += order.contract();
        break;
      case OrderWord::kSide:
        text += CST::BsFlagText(order.bs_flag());
        break;
      case OrderWord::kOpenClose:
        text += CST::EoFlagText(order.eo_flag());
        break;
      case OrderWord::kVolume:
        text += std::to_string(order.vol());
        break;
      case OrderWord::kPrice:
        text += OrderPriceText(of.contractDecimals, order.price());
        break;
      case OrderWord::kHedge:
        text += CST::ShFlagText(order.sh_flag());
        break;
      case OrderWord::kExchange:
        text += of.exchange;
        break;
      case OrderWord::kNumber: {
        const std::string number = Trim(order.sys_order());
        // A sys_order of blanks counts as none, so the local number is shown instead.
        text += "委托号：" + (number.empty() ? "(本地号" + std::to_string(order.local_no()) + ")" : number);
        break;
      }
    }
  }
  return text;
}

}  // namespace textkit
