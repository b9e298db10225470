/*
 * Builds the row keys, the cell values and the static column tables of the four record types. Keys
 * join the store key's fields, each with its length in front. Exchange numbers and session times
 * become cells that keep the received text for display and a double for sorting, NaN where no
 * value can be read. Position figures (averages, floating profit) are worked out from the record's
 * multiplier and latest price, which the store lookups supply with fallbacks of 1 and none. Each
 * column table is built on the first call of its function, and the same object is returned after
 * that.
 */
#include "RecordRows.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "CstText.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "StoreKeys.h"
#include "TextKit.h"

namespace recordrows {

namespace {

// NaN and infinities fail isfinite and the marker fails the second test, so a price needs both
// tests to be used.
bool IsUsablePrice(double value) { return std::isfinite(value) && value != kGridMissingValue; }

// Decides whether a number cell gets a value at all: "" or " - " gives false, so
// ExchangeNumberValue makes NaN rather than 0.
bool HasDigit(const std::string& text) {
  for (char c : text)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// Digits only: the number they write; anything else 0.
double DigitsValue(const std::string& text) {
  double value = 0;
  // The first non-digit makes the whole result 0, so "12a" is 0 and an empty text is 0; only a
  // pure digit string such as "305" gives 305.
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// --- keys ---

std::string RowKey(std::initializer_list<std::string> fields) {
  // Each field is preceded by its byte length and a colon, so ("ab","c") gives "R2:ab1:c" while
  // ("a","bc") gives "R1:a2:bc". A field holding ':' or digits cannot shift a boundary, because
  // its length is read first.
  std::string key = "R";
  for (const std::string& field : fields) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
  }
  return key;
}

std::string OrderRowKey(const CST::OrderData& order) {
  // A record with no local number, session or front but a positive private number is taken as a
  // send not answered yet. Its three-field key begins with "s", so it differs from any four-field
  // key of an answered order.
  if (order.local_no() == 0 && order.session_id() == 0 && order.front_id() == 0 && order.private_no() > 0) {
    const SentOrderKey key = SentOrderKeyOf(order);
    return RowKey({"s", key.account_no, std::to_string(key.private_no)});
  }
  const OrderKey key = OrderKeyOf(order);
  return RowKey(
      {key.account_no, std::to_string(key.local_no), std::to_string(key.session_id), std::to_string(key.front_id)});
}

std::string DealRowKey(const CST::DealData& deal) {
  const DealKey key = DealKeyOf(deal);
  return RowKey({key.account_no, key.exch, key.sys_order, key.sys_match, key.trading_day});
}

std::string PositionRowKey(const CST::PositionData& position) {
  const PositionKey key = PositionKeyOf(position);
  return RowKey({key.account_no, key.contract, key.bs_flag, key.sh_flag});
}

std::string FundRowKey(const CST::FundData& fund) { return RowKey({FundKeyOf(fund)}); }

// --- texts and numbers ---

int64_t ReadExchangeNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  // Only one sign is taken: "--5" stops at the second '-', no digit follows, and the result is 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number so that INT64_MIN fits; saturates.
  int64_t v = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Before v * 10 - digit, tests that the result stays at or above INT64_MIN. Once it would not,
    // the remaining digits are only skipped and the result saturates. Nineteen nines pass the
    // first eighteen digits and saturate on the last.
    if (v < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      saturated = true;
      continue;
    }
    v = v * 10 - digit;
  }
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (negative) return v;
  // The positive side cannot hold -INT64_MIN. "9223372036854775808" reads to v == INT64_MIN and
  // returns INT64_MAX, while "-9223372036854775808" already returned INT64_MIN above.
  return v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -v;
}

GridCellValue ExchangeNumberValue(const std::string& text) {
  // " 00123 " shows as "00123" and sorts as 123; "ABC" shows as itself with NaN.
  const std::string shown = textkit::Trim(text);
  const double value =
      HasDigit(shown) ? static_cast<double>(ReadExchangeNumber(shown)) : std::numeric_limits<double>::quiet_NaN();
  return GridCellValue(shown, value);
}

Grid_Cell_tag ExchangeNumberCell(const std::string& text) {
  return MakeGridCell(GridColumnKind::ShownNumber, ExchangeNumberValue(text));
}

GridCellValue SessionTimeValue(const std::string& text, const std::string& trading_day, const std::string& number) {
  // Pads "9:30:00" to "09:30:00". Without the pad, the text comparison with kNightSessionStart
  // below would find '9' > '2' and take a morning time as night.
  const std::string time = text.size() == 7 ? "0" + text : text;
  int h = 0, m = 0, s = 0;
  char rest = 0;
  // sscanf must match exactly three numbers. A trailing character fills rest and makes the count
  // 4, and a text that is not h:m:s makes it lower. Both cases, and negative parts, give NaN, with
  // the time text still shown.
  if (std::sscanf(time.c_str(), "%d:%d:%d%c", &h, &m, &s, &rest) != 3 || h < 0 || m < 0 || s < 0)
    return GridCellValue(time, std::numeric_limits<double>::quiet_NaN());
  // The night's seconds first, then the day's: a night time of a trading day
  // was on the evening before its day times.
  const bool night = time > kNightSessionStart;
  // Example: "09:30:00" is a day time, 34200 + 86400 = 120600; "21:00:00" is night, 75600. Both
  // get D * 1e6 added for trading-day digits D, so the night time sorts first. A trading day with
  // separators gives D = 0.
  const double seconds = h * 3600.0 + m * 60.0 + s + (night ? 0 : 86400.0);
  GridCellValue value(time, DigitsValue(trading_day) * 1e6 + seconds);
  // The exchange number breaks ties within one second; with the default empty number it is 0.
  value.tie = static_cast<double>(ReadExchangeNumber(number));
  return value;
}

double DynamicEquity(const CST::FundData& f) {
  return f.last_remain() - f.commi() + f.drop_profit() + f.float_profit() + f.today_inout();
}

std::string RiskRatioText(const CST::FundData& fund) {
  const double d = fund.last_remain() + fund.drop_profit() - fund.commi() + fund.today_inout() + fund.hold_profit();
  // A zero denominator gives the text "0", without a percent sign, instead of dividing. Example:
  // hold_margin 500 and d 10000 give "5.00%".
  if (d == 0) return "0";
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%0.2f%%", fund.hold_margin() * 100 / d);
  return buffer;
}

double AveragePrice(double cost, int multiplier, int lots) {
  // !(cost > 0) also rejects NaN. Example: cost 69000, multiplier 10 and 2 lots give 3450.
  if (!(cost > 0) || multiplier <= 0 || lots <= 0) return 0;
  const double average = cost / multiplier / lots;
  return std::isfinite(average) ? average : 0;
}

double FloatingProfit(const CST::PositionData& p, int multiplier, std::optional<double> last) {
  // No price, an unusable price or an empty position gives 0 before any arithmetic.
  if (!last || !IsUsablePrice(*last) || p.total_position() <= 0) return 0;
  // From the open cost itself, as the exchange works it out: the average
  // (cost / multiplier / lots) is never rounded on the way.
  const double cost = AveragePrice(p.open_cost(), multiplier, p.total_position()) > 0 ? p.open_cost() : 0;
  // Example: last 3500, 2 lots and multiplier 10 give value 70000. With open cost 69000, a buy
  // makes 1000 and a sell -1000.
  const double value = *last * p.total_position() * multiplier;
  const double profit = CST::IsBuy(p.bs_flag()) ? value - cost : cost - value;
  return std::isfinite(profit) ? profit : 0;
}

// --- store lookups ---

std::optional<int> ContractDecimals(const CGlobleData& store, const std::string& contract) {
  CST::ContractData data;
  if (!store.FindContract(contract, &data)) return std::nullopt;
  return data.decimal();
}

int ContractMultiplier(const CGlobleData& store, const std::string& contract) {
  CST::ContractData data;
  // The fallback of 1 keeps AveragePrice and FloatingProfit working for an unknown contract; a
  // multiplier of 0 would make the average 0 and the market value 0.
  if (store.FindContract(contract, &data) && data.hands() > 0) return data.hands();
  return 1;
}

std::optional<double> LastPrice(const CGlobleData& store, const std::string& contract) {
  CST::MarketData quote;
  if (!store.FindQuote(contract, &quote) || !IsUsablePrice(quote.lastprice())) return std::nullopt;
  return GridQuotedPrice(quote.lastprice(), ContractDecimals(store, contract));
}

// --- records ---

bool PositionRecord::IsBuy() const { return CST::IsBuy(position.bs_flag()); }

// Open and holding averages differ only in the cost field read; both divide by the total position,
// so a position of 0 lots gives 0.
double PositionRecord::OpenAverage() const {
  return AveragePrice(position.open_cost(), multiplier, position.total_position());
}

double PositionRecord::HoldAverage() const {
  return AveragePrice(position.position_cost(), multiplier, position.total_position());
}

double PositionRecord::Floating() const { return FloatingProfit(position, multiplier, last); }

GridCellValue PriceValue(std::optional<int> contractDecimals, double value) {
  return GridCellValue(value, textkit::PriceTextDigits(contractDecimals, value));
}

GridCellValue OrderPriceValue(std::optional<int> contractDecimals, double value) {
  return GridCellValue(value, textkit::OrderPriceTextDigits(contractDecimals, value));
}

GridCellValue AverageValue(std::optional<int> contractDecimals, double value) {
  // One decimals value drives both the rounding of the value and the cell's shown precision, so
  // the two agree.
  const int decimals = GridAverageDecimals(contractDecimals);
  return GridCellValue(GridAverageValue(value, decimals), decimals);
}

// Adding a column a grid of the record shows: one entry here (if no grid
// shows its field yet), its caption in the grid's pick list and its default
// in "config/ConfigListDef.xml".

namespace {

// An order's time cell. An order without its time is not answered yet: the
// latest; without a cancel time it has no value there.
GridCellValue OrderTimeValue(const CST::OrderData& order, const std::string& time, bool cancel = false) {
  // An order without a time that is not a cancel gets +infinity, which sorts after every real
  // time. A blank cancel time falls through to SessionTimeValue, fails to parse and gets NaN.
  if (!cancel && textkit::Trim(time).empty()) return GridCellValue(time, std::numeric_limits<double>::infinity());
  // The order's date serves as the trading day, and its exchange order number breaks ties within
  // one second.
  return SessionTimeValue(time, order.order_date(), order.sys_order());
}

}  // namespace

const GridColumns<OrderRecord>& OrderColumns() {
  using K = GridColumnKind;
  using R = OrderRecord;
  // Built on the first call and returned by reference on every later call. Some fields appear
  // under two captions, each its own column. 批次号 shows "-" for a batch number below 1.
  static const GridColumns<R> columns = {
      {"委托号", K::ShownNumber, [](const R& r) { return ExchangeNumberValue(r.order.sys_order()); }},
      {"批次号", K::NumberText,
       [](const R& r) { return r.order.algo_no() >= 1 ? std::to_string(r.order.algo_no()) : std::string("-"); }},
      {"状态", K::Text, [](const R& r) { return CST::StatusText(r.order.status()); }},
      {"客户号", K::Text, [](const R& r) { return r.order.account_no(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
      {"买卖", K::Text, [](const R& r) { return CST::BsFlagBrief(r.order.bs_flag()); }},
      {"合约", K::Text, [](const R& r) { return r.order.contract(); }},
      {"挂单量", K::Whole, [](const R& r) { return r.order.nvol(); }},
      {"未成交量", K::Whole, [](const R& r) { return r.order.nvol(); }},
      {"委托价", K::Price, [](const R& r) { return OrderPriceValue(r.contractDecimals, r.order.price()); }},
      {"开平", K::Text, [](const R& r) { return CST::EoFlagBrief(r.order.eo_flag()); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.order.sh_flag()); }},
      {"成交量", K::Whole, [](const R& r) { return r.order.cvol(); }},
      {"成交均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.Average()); }},
      {"委托量", K::Whole, [](const R& r) { return r.order.vol(); }},
      {"本地号", K::Whole, [](const R& r) { return r.order.local_no(); }},
      {"委托时间", K::ShownNumber, [](const R& r) { return OrderTimeValue(r.order, r.order.order_time()); }},
      {"报单时间", K::ShownNumber, [](const R& r) { return OrderTimeValue(r.order, r.order.order_time()); }},
      {"撤单时间", K::ShownNumber, [](const R& r) { return OrderTimeValue(r.order, r.order.del_time(), true); }},
      {"交易所", K::Text, [](const R& r) { return r.order.exch(); }},
      {"错误信息", K::Text, [](const R& r) { return r.order.status_msg(); }},
  };
  return columns;
}

const GridColumns<DealRecord>& DealColumns() {
  using K = GridColumnKind;
  using R = DealRecord;
  // The time column sorts deals within one second by their exchange trade number.
  static const GridColumns<R> columns = {
      {"成交时间", K::ShownNumber,
       [](const R& r) { return SessionTimeValue(r.deal.match_time(), r.deal.trading_day(), r.deal.sys_match()); }},
      {"成交号", K::ShownNumber, [](const R& r) { return ExchangeNumberValue(r.deal.sys_match()); }},
      {"委托号", K::ShownNumber, [](const R& r) { return ExchangeNumberValue(r.deal.sys_order()); }},
      {"状态", K::Text, [](const R& r) { return CST::StatusText(r.deal.status()); }},
      {"客户号", K::Text, [](const R& r) { return r.deal.account_no(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
      {"合约", K::Text, [](const R& r) { return r.deal.contract(); }},
      {"买卖", K::Text, [](const R& r) { return CST::BsFlagBrief(r.deal.bs_flag()); }},
      {"开平", K::Text, [](const R& r) { return CST::EoFlagBrief(r.deal.eo_flag()); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.deal.sh_flag()); }},
      {"成交量", K::Whole, [](const R& r) { return r.deal.cvol(); }},
      {"成交价", K::Price, [](const R& r) { return PriceValue(r.contractDecimals, r.deal.cprice()); }},
      {"剩余量", K::Whole, [](const R& r) { return r.deal.nvol(); }},
      {"本地号", K::Whole, [](const R& r) { return r.deal.local_no(); }},
      {"交易所", K::Text, [](const R& r) { return r.deal.exch(); }},
  };
  return columns;
}

// Every buy or sell column goes through Buy or Sell, so a sell position shows 0 in the buy
// columns, including a 0 average, and the reverse.
const GridColumns<PositionRecord>& PositionColumns() {
  using K = GridColumnKind;
  using R = PositionRecord;
  // The query page splits a position into buy and sell columns: a buy fills
  // the buy columns and shows 0 in the sell columns.
  static const GridColumns<R> columns = {
      {"客户号", K::Text, [](const R& r) { return r.position.account_no(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
      {"合约", K::Text, [](const R& r) { return r.position.contract(); }},
      {"买卖", K::Text, [](const R& r) { return CST::BsFlagBrief(r.position.bs_flag()); }},
      {"总持仓", K::Whole, [](const R& r) { return r.position.total_position(); }},
      {"今仓", K::Whole, [](const R& r) { return r.position.today_position(); }},
      {"可平量", K::Whole, [](const R& r) { return r.position.total_can_offset(); }},
      {"今可平", K::Whole, [](const R& r) { return r.position.today_can_offset(); }},
      {"开仓均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.OpenAverage()); }},
      {"持仓均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.HoldAverage()); }},
      {"买持仓", K::Whole, [](const R& r) { return r.Buy(r.position.total_position()); }},
      {"卖持仓", K::Whole, [](const R& r) { return r.Sell(r.position.total_position()); }},
      {"今买仓", K::Whole, [](const R& r) { return r.Buy(r.position.today_position()); }},
      {"今卖仓", K::Whole, [](const R& r) { return r.Sell(r.position.today_position()); }},
      {"买可平", K::Whole, [](const R& r) { return r.Buy(r.position.total_can_offset()); }},
      {"卖可平", K::Whole, [](const R& r) { return r.Sell(r.position.total_can_offset()); }},
      {"今买可平", K::Whole, [](const R& r) { return r.Buy(r.position.today_can_offset()); }},
      {"今卖可平", K::Whole, [](const R& r) { return r.Sell(r.position.today_can_offset()); }},
      {"买开均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.Buy(r.OpenAverage())); }},
      {"卖开均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.Sell(r.OpenAverage())); }},
      {"买持均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.Buy(r.HoldAverage())); }},
      {"卖持均价", K::Price, [](const R& r) { return AverageValue(r.contractDecimals, r.Sell(r.HoldAverage())); }},
      {"持仓盈亏", K::Money, [](const R& r) { return r.position.hold_profit(); }},
      {"浮动盈亏", K::Money, [](const R& r) { return r.Floating(); }},
      {"平仓盈亏", K::Money, [](const R& r) { return r.position.drop_profit(); }},
      {"保证金", K::Money, [](const R& r) { return r.position.hold_margin(); }},
      {"买保证金", K::Money, [](const R& r) { return r.Buy(r.position.hold_margin()); }},
      {"卖保证金", K::Money, [](const R& r) { return r.Sell(r.position.hold_margin()); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.position.sh_flag()); }},
      {"交易所", K::Text, [](const R& r) { return r.position.exch(); }},
  };
  return columns;
}

const GridColumns<FundRecord>& FundColumns() {
  using K = GridColumnKind;
  using R = FundRecord;
  static const GridColumns<R> columns = {
      {"客户号", K::Text, [](const R& r) { return r.fund.account_no(); }},
      {"客户名称", K::Text, [](const R& r) { return r.accountName; }},
      {"可用资金", K::Money, [](const R& r) { return r.fund.avail_fund(); }},
      {"动态权益", K::Money, [](const R& r) { return DynamicEquity(r.fund); }},
      {"浮动盈亏", K::Money, [](const R& r) { return r.fund.float_profit(); }},
      {"风险度", K::Text, [](const R& r) { return RiskRatioText(r.fund); }},
      // Two layouts' captions of one empty column.
      {"保留", K::Whole, [](const R&) { return 0.0; }},
      {"预留", K::Whole, [](const R&) { return 0.0; }},
      {"上日结存", K::Money, [](const R& r) { return r.fund.last_remain(); }},
      {"冻结手续费", K::Money, [](const R& r) { return r.fund.frozen_commi(); }},
      {"冻结保证金", K::Money, [](const R& r) { return r.fund.frozen_margin(); }},
      {"保证金", K::Money, [](const R& r) { return r.fund.hold_margin(); }},
      {"出入金", K::Money, [](const R& r) { return r.fund.today_inout(); }},
      {"平仓盈亏", K::Money, [](const R& r) { return r.fund.drop_profit(); }},
      {"手续费", K::Money, [](const R& r) { return r.fund.commi(); }},
  };
  return columns;
}

}  // namespace recordrows
