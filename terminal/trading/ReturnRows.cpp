#include "ReturnRows.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "CstText.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "GridLayout.h"

namespace returnrows {

namespace {

// The batch grid and the position page pad the side and open/close texts:
// buy and open to the left, close to the right.
std::string PaddedSideText(const std::string& bs_flag) {
  return CST::IsBuy(bs_flag) ? CST::BsFlagBrief(CST::BS_FLAG_BUY) + "   " : CST::BsFlagBrief(CST::BS_FLAG_SELL);
}

std::string PaddedOpenCloseText(const std::string& eo_flag) {
  if (eo_flag == CST::EO_FLAG_OPEN) return CST::EoFlagBrief(eo_flag) + "   ";
  if (eo_flag == CST::EO_FLAG_CLOSE || eo_flag == CST::EO_FLAG_CLOSE_TODAY) return "  " + CST::EoFlagBrief(eo_flag);
  return std::string();
}

bool IsOneOf(const std::string& status, std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (status == v) return true;
  }
  return false;
}

Grid_Cell_tag Text(const std::string& text) {
  Grid_Cell_tag cell;
  cell.strText = text;
  return cell;
}

Grid_Cell_tag Number(double value, int decimals) {
  Grid_Cell_tag cell;
  cell.cType = 'N';
  cell.dValue = value;
  cell.nDecimals = decimals;
  return cell;
}

bool IsUsablePrice(double value) { return std::isfinite(value) && value != kGridMissingValue; }

// Copies at most 31 bytes of GBK text without splitting a double-byte
// character; the rest of the field stays zero.
void CopyField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  size_t n = 0;
  while (n < text.size()) {
    const size_t step = static_cast<unsigned char>(text[n]) >= 0x81 && n + 1 < text.size() ? 2 : 1;
    if (n + step > size - 1) break;
    n += step;
  }
  std::memcpy(field, text.data(), n);
}

}  // namespace

bool RemovesOrderRow(const std::string& status) {
  using namespace CST;
  return IsOneOf(status, {ORDER_STATUS_PART_CANCELLED, ORDER_STATUS_ALL_TRADED, ORDER_STATUS_CANCELLED,
                          ORDER_STATUS_CANCEL_PENDING, ORDER_STATUS_ACCEPTED, ORDER_STATUS_REJECTED});
}

bool HidesDeal(const std::string& status) {
  using namespace CST;
  return IsOneOf(status, {ORDER_STATUS_UNKNOWN, ORDER_STATUS_ENTERED, ORDER_STATUS_CANCELLED, ORDER_STATUS_ERROR,
                          ORDER_STATUS_ACCEPTED, ORDER_STATUS_CANCEL_PENDING, ORDER_STATUS_REJECTED});
}

int64_t ReadExchangeNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number so that INT64_MIN fits; saturates.
  int64_t v = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (v < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      saturated = true;
      continue;
    }
    v = v * 10 - digit;
  }
  if (saturated) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (negative) return v;
  return v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -v;
}

Grid_Cell_tag ExchangeNumberCell(const std::string& text) {
  const int64_t n = ReadExchangeNumber(text);
  Grid_Cell_tag cell = Number(static_cast<double>(n), 0);
  cell.strText = std::to_string(n);
  cell.bFormatted = 1;
  return cell;
}

int PriceDecimals(std::optional<int> contractDecimals, double value) {
  if (contractDecimals) return *contractDecimals;
  int32_t multiplier = 1, digits = 0;
  CGlobleData::GetPriceDigits(value, multiplier, digits);
  return digits;
}

std::optional<int> ContractDecimals(CGlobleData& store, const std::string& contract) {
  CST::ContractData c;
  if (!store.FindContract(contract, &c)) return std::nullopt;
  return c.decimal();
}

std::string SideText(const std::string& bs_flag) {
  return CST::BsFlagBrief(CST::IsBuy(bs_flag) ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL);
}

std::string OpenCloseText(const std::string& eo_flag) { return CST::EoFlagBrief(eo_flag); }

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

std::string OrderDescription(const CST::OrderData& order) {
  char price[64];
  std::snprintf(price, sizeof price, "%0.2f", order.price());
  return order.contract() + "," + CST::BsFlagText(order.bs_flag()) + "," +
         CST::EoFlagText(order.eo_flag()) + "," + price + "," + CST::ShFlagText(order.sh_flag());
}

std::string OrderRowKey(const CST::OrderData& order) {
  char numbers[48];
  std::snprintf(numbers, sizeof numbers, "-%d-%d-%d", order.local_no(), order.session_id(), order.front_id());
  return order.account_no() + numbers;
}

Cells OrderCells(const CST::OrderData& o, std::optional<int> contractDecimals) {
  return {
      GridNumberTextCell(o.sys_order()),
      GridNumberTextCell(o.algo_no() >= 1 ? std::to_string(o.algo_no()) : std::string("-")),
      Text(CST::StatusText(o.status())),
      Text(o.account_no()),
      Text(SideText(o.bs_flag())),
      Text(o.contract()),
      Number(o.nvol(), 0),
      Number(o.price(), PriceDecimals(contractDecimals, o.price())),
      Text(OpenCloseText(o.eo_flag())),
      Text(CST::ShFlagText(o.sh_flag())),
      Number(o.cvol(), 0),
      Number(o.cprice(), PriceDecimals(contractDecimals, o.cprice())),
      Number(o.vol(), 0),
      Number(o.local_no(), 0),
      Text(o.order_time()),
      Text(o.exch()),
  };
}

Cells BatchOrderCells(const CST::OrderData& o, std::optional<int> contractDecimals) {
  const int decimals = PriceDecimals(contractDecimals, o.price());
  return {
      GridNumberTextCell(o.sys_order()),
      Number(o.algo_no(), 0),
      Text(CST::StatusText(o.status())),
      Text(o.account_no()),
      Text(PaddedSideText(o.bs_flag())),
      Text(o.contract()),
      Number(o.nvol(), 0),
      Number(o.price(), decimals),
      Text(PaddedOpenCloseText(o.eo_flag())),
      Text(CST::ShFlagText(o.sh_flag())),
      Number(o.cvol(), 0),
      Number(o.cprice(), decimals),
      Number(o.vol(), 0),
      Number(o.local_no(), 0),
      Text(o.order_time()),
      Text(o.exch()),
  };
}

std::string DealRowKey(const CST::DealData& deal) {
  return deal.account_no() + "," + deal.exch() + "," + Trim(deal.sys_order()) + "," + Trim(deal.sys_match());
}

Cells DealCells(const CST::DealData& d, std::optional<int> contractDecimals) {
  return {
      ExchangeNumberCell(d.sys_order()),
      Text(CST::StatusText(d.status())),
      Text(d.contract()),
      Number(d.cvol(), 0),
      Number(d.cprice(), PriceDecimals(contractDecimals, d.cprice())),
      Text(d.account_no()),
      Text(CST::BsFlagBrief(d.bs_flag())),
      Text(OpenCloseText(d.eo_flag())),
      Text(CST::ShFlagText(d.sh_flag())),
      Number(d.nvol(), 0),
      ExchangeNumberCell(d.sys_match()),
      Number(d.local_no(), 0),
      Text(d.exch()),
      Text(d.match_time()),
  };
}

double DynamicEquity(const CST::FundData& f) {
  return f.last_remain() - f.commi() + f.drop_profit() + f.float_profit() + f.today_inout();
}

Cells FundCells(const CST::FundData& f) {
  return {
      Text(f.account_no()),
      Number(f.avail_fund(), 2),
      Number(DynamicEquity(f), 2),
      Number(f.float_profit(), 2),
      Number(0, 2),
      Number(0, 0),
      Number(f.last_remain(), 2),
      Number(f.frozen_commi(), 2),
      Number(f.frozen_margin(), 2),
      Number(f.hold_margin(), 2),
      Number(f.today_inout(), 2),
      Number(f.drop_profit(), 2),
      Number(f.commi(), 2),
  };
}

std::string PositionRowKey(const CST::PositionData& p) {
  return p.account_no() + p.contract() + p.bs_flag() + p.sh_flag();
}

double AveragePrice(double cost, int contractSize, int lots) {
  if (!(cost > 0) || contractSize == 0 || lots == 0) return 0;
  const double average = cost / contractSize / lots;
  return std::isfinite(average) ? average : 0;
}

Cells PositionCells(const CST::PositionData& p, int contractSize, std::optional<double> lastPrice) {
  const double openAverage = AveragePrice(p.open_cost(), contractSize, p.total_position());
  const double holdAverage = AveragePrice(p.position_cost(), contractSize, p.total_position());
  double floating = 0;
  if (lastPrice && IsUsablePrice(*lastPrice)) {
    const double move = CST::IsBuy(p.bs_flag()) ? *lastPrice - openAverage : openAverage - *lastPrice;
    floating = move * p.total_position() * contractSize;
    if (!std::isfinite(floating)) floating = 0;
  }
  return {
      Text(p.account_no()),
      Text(p.contract()),
      Text(PaddedSideText(p.bs_flag())),
      Number(p.total_position(), 0),
      Number(p.today_position(), 0),
      Number(p.total_can_offset(), 0),
      Number(p.today_can_offset(), 0),
      Number(openAverage, 2),
      Number(holdAverage, 2),
      Number(p.hold_profit(), 2),
      Number(floating, 2),
      Number(p.drop_profit(), 2),
      Number(p.hold_margin(), 2),
  };
}

int ContractSize(CGlobleData& store, const std::string& contract) {
  CST::ContractData c;
  if (!store.FindContract(contract, &c)) return 1;
  return c.hands();
}

std::optional<double> LastPrice(CGlobleData& store, const std::string& contract) {
  CST::MarketData quote;
  if (!store.FindQuote(contract, &quote)) return std::nullopt;
  return quote.lastprice();
}

bool ClosePositionFromRow(const GridRow& row, Close_Position_Item_tag& item) {
  if (row.size() < 7) return false;
  std::memset(&item, 0, sizeof item);
  CopyField(item.account_no, sizeof item.account_no, row[1].strText);
  CopyField(item.contract, sizeof item.contract, row[2].strText);
  CopyField(item.bs_flag, sizeof item.bs_flag, Trim(row[3].strText) == CST::BsFlagBrief(CST::BS_FLAG_BUY) ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL);
  const double lots = row[6].dValue;
  item.vol = std::isfinite(lots) && std::fabs(lots) < 2147483648.0 ? static_cast<int32_t>(lots) : 0;
  return true;
}

}  // namespace returnrows
