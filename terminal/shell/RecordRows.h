// One row model per record type (order, deal, position, fund), shared by the
// return views and compact pages (trading) and the query window's pages
// (admin): the record a row is read from, the row's key, and ONE column
// table per record type holding every column any grid of it shows, each
// field formatted one way. A grid's columns are a pick list of its record's
// table (GridColumnsPicked), in the order and with the captions of the
// grid's layout in "config/ConfigListDef.xml".
//
// Row keys: the fields of the store's key of the record (StoreKeys.h), each
// with its length in front ("R" then "<bytes>:<field>" per field), so that
// two different field sets never give the same key however the fields run
// together.
//
// No Qt here. Keys and cell texts are GBK bytes, as the grids and the core
// keep them. Records are read, never kept.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "CST.pb.h"
#include "GridColumns.h"

class CGlobleData;

namespace recordrows {

// --- keys ---

std::string RowKey(std::initializer_list<std::string> fields);
// OrderKeyOf; a send not answered yet (no order reference, session or front,
// a number of the terminal's: the "待报" record of WM_SENT_ORDER) by
// SentOrderKeyOf, so that two such rows stay apart and its removal finds it.
std::string OrderRowKey(const CST::OrderData& order);
// DealKeyOf: account, exchange, order and trade number (blanks aside),
// trading day. A deal from a return and from a query answer is one row.
std::string DealRowKey(const CST::DealData& deal);
// PositionKeyOf: account, contract, side, hedge flag.
std::string PositionRowKey(const CST::PositionData& position);
// FundKeyOf: the account.
std::string FundRowKey(const CST::FundData& fund);

// --- texts and numbers ---

// An exchange's order or trade number: leading blanks, an optional sign and
// the leading digits as a 64-bit value (saturated beyond); 0 without digits.
int64_t ReadExchangeNumber(const std::string& text);
// The cell of an exchange's order or trade number (ShownNumber): the text as
// received without its padding blanks, sorted by its value; a text without
// digits has no value and sorts last.
GridCellValue ExchangeNumberValue(const std::string& text);
Grid_Cell_tag ExchangeNumberCell(const std::string& text);
// The cell of an order's or a deal's time (ShownNumber): the time as the
// exchange sent it, a "0" in front of a 7-character one ("9:30:00"). It sorts
// by trading day, then night times (after kNightSessionStart, which open the
// trading day) ahead of the same day's day times, then by time, and within
// one second by the exchange's number (ReadExchangeNumber of number). A time
// that does not read as h:m:s has no value and sorts last. (The order grids
// sort an order without its time, one not answered yet, as the latest.)
GridCellValue SessionTimeValue(const std::string& time, const std::string& trading_day,
                               const std::string& number = std::string());
inline GridCellValue DealTimeValue(const std::string& match_time, const std::string& trading_day) {
  return SessionTimeValue(match_time, trading_day);
}
// The night session opens the next trading day.
constexpr const char* kNightSessionStart = "20:00:00";

// last_remain - commi + drop_profit + float_profit + today_inout.
double DynamicEquity(const CST::FundData& fund);
// "%0.2f%%" of hold_margin x 100 / d with d = last_remain + drop_profit -
// commi + today_inout + hold_profit; "0" when d is 0.
std::string RiskRatioText(const CST::FundData& fund);
// Open or holding average price: cost / multiplier / lots when all three
// are above 0 and the result is finite; else 0.
double AveragePrice(double cost, int multiplier, int lots);
// Floating profit of a position at the latest price: last x volume x
// multiplier less the open cost for a buy, the other way round for a sell
// (the open average unrounded, as the exchange counts it);
// 0 without a price (or the feed's no-value marker, or one not finite), for
// an empty position, or when the result is not finite.
double FloatingProfit(const CST::PositionData& position, int multiplier, std::optional<double> last);

// --- store lookups ---

// The contract's price decimals; none while the store does not know it.
std::optional<int> ContractDecimals(const CGlobleData& store, const std::string& contract);
// The contract's volume multiple (hands); 1 for an unknown contract or one
// without a positive multiple.
int ContractMultiplier(const CGlobleData& store, const std::string& contract);
// The latest price of the contract as the exchange sent it
// (GridQuotedPrice); none without a quote, for the feed's no-value marker or
// a value that is not finite.
std::optional<double> LastPrice(const CGlobleData& store, const std::string& contract);

// --- records ---

// An order: its contract's decimals (none while unknown), the account's
// name where a grid shows it, and the average of its fills when it is known
// from elsewhere than the order (the deals of an order answered without it).
struct OrderRecord {
  const CST::OrderData& order;
  std::optional<int> contractDecimals = {};
  std::string accountName = {};
  std::optional<double> fillAverage = {};

  double Average() const { return fillAverage ? *fillAverage : order.cprice(); }
};

struct DealRecord {
  const CST::DealData& deal;
  std::optional<int> contractDecimals = {};
  std::string accountName = {};
};

// A position with its contract's multiplier and decimals and the latest
// price; the averages and the floating profit are worked out from them.
struct PositionRecord {
  const CST::PositionData& position;
  std::optional<int> contractDecimals = {};
  std::string accountName = {};
  int multiplier = 1;
  std::optional<double> last = {};

  bool IsBuy() const;
  double OpenAverage() const;
  double HoldAverage() const;
  double Floating() const;
  // A value of the buy (sell) column: the value on the position's side, 0 on
  // the other.
  double Buy(double value) const { return IsBuy() ? value : 0; }
  double Sell(double value) const { return IsBuy() ? 0 : value; }
};

struct FundRecord {
  const CST::FundData& fund;
  std::string accountName = {};
};

// A price cell: the contract's decimals, the value's own while the contract
// is unknown (textkit::PriceTextDigits).
GridCellValue PriceValue(std::optional<int> contractDecimals, double value);
// An order's price cell: as PriceValue, with more decimals where the price
// has them (textkit::OrderPriceTextDigits).
GridCellValue OrderPriceValue(std::optional<int> contractDecimals, double value);
// An average price cell: rounded to the contract's decimals, 2 while the
// contract is unknown (GridAverageValue, GridAverageDecimals).
GridCellValue AverageValue(std::optional<int> contractDecimals, double value);

// Every column any grid of the record type shows, each field formatted one
// way. A grid picks its columns by caption (GridColumnsPicked).
const GridColumns<OrderRecord>& OrderColumns();
const GridColumns<DealRecord>& DealColumns();
const GridColumns<PositionRecord>& PositionColumns();
const GridColumns<FundRecord>& FundColumns();

}  // namespace recordrows
