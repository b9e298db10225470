#include "ReturnRows.h"

#include <algorithm>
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

GridCellValue ExchangeNumberValue(const std::string& text) {
  const int64_t n = ReadExchangeNumber(text);
  return GridCellValue(std::to_string(n), static_cast<double>(n));
}

Grid_Cell_tag ExchangeNumberCell(const std::string& text) {
  return MakeGridCell(GridColumnKind::ShownNumber, ExchangeNumberValue(text));
}

int PriceDecimals(std::optional<int> contractDecimals, double value) {
  return GridPriceDecimals(contractDecimals, value);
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

std::string OrderDescription(const CST::OrderData& order, std::optional<int> contractDecimals) {
  return order.contract() + "," + CST::BsFlagText(order.bs_flag()) + "," + CST::EoFlagText(order.eo_flag()) + "," +
         GridPriceText(contractDecimals, order.price()) + "," + CST::ShFlagText(order.sh_flag());
}

std::string OrderRowKey(const CST::OrderData& order) {
  char numbers[48];
  // A send not answered yet has no reference: the terminal's number of it
  // keeps two such rows apart (a status "n" copy of it removes its row).
  if (order.local_no() == 0 && order.session_id() == 0 && order.front_id() == 0 && order.private_no() > 0)
    std::snprintf(numbers, sizeof numbers, "-s%d", order.private_no());
  else
    std::snprintf(numbers, sizeof numbers, "-%d-%d-%d", order.local_no(), order.session_id(), order.front_id());
  return order.account_no() + numbers;
}

// One column table per grid; the captions are the layout file's.

const GridColumns<OrderRecord>& OrderColumns() {
  using K = GridColumnKind;
  using R = OrderRecord;
  static const GridColumns<R> columns = {
      {"委托号", K::NumberText, [](const R& r) { return r.order.sys_order(); }},
      {"批次号", K::NumberText,
       [](const R& r) { return r.order.algo_no() >= 1 ? std::to_string(r.order.algo_no()) : std::string("-"); }},
      {"状态", K::Text, [](const R& r) { return CST::StatusText(r.order.status()); }},
      {"客户号", K::Text, [](const R& r) { return r.order.account_no(); }},
      {"买卖", K::Text, [](const R& r) { return SideText(r.order.bs_flag()); }},
      {"合约", K::Text, [](const R& r) { return r.order.contract(); }},
      {"挂单量", K::Whole, [](const R& r) { return r.order.nvol(); }},
      {"委托价", K::Price, [](const R& r) { return r.Price(r.order.price(), r.order.price()); }},
      {"开平", K::Text, [](const R& r) { return OpenCloseText(r.order.eo_flag()); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.order.sh_flag()); }},
      {"成交量", K::Whole, [](const R& r) { return r.order.cvol(); }},
      {"成交均价", K::Price, [](const R& r) { return r.Average(r.order.cprice()); }},
      {"委托量", K::Whole, [](const R& r) { return r.order.vol(); }},
      {"本地号", K::Whole, [](const R& r) { return r.order.local_no(); }},
      {"委托时间", K::Text, [](const R& r) { return r.order.order_time(); }},
      {"交易所", K::Text, [](const R& r) { return r.order.exch(); }},
  };
  return columns;
}

// The batch grid: the batch number as a number, padded side and open/close
// texts, the order price's decimals for both prices.
const GridColumns<OrderRecord>& BatchOrderColumns() {
  using K = GridColumnKind;
  using R = OrderRecord;
  static const GridColumns<R> columns = GridColumnsReplaced(
      OrderColumns(), {
                          {"批次号", K::Whole, [](const R& r) { return r.order.algo_no(); }},
                          {"买卖", K::Text, [](const R& r) { return PaddedSideText(r.order.bs_flag()); }},
                          {"开平", K::Text, [](const R& r) { return PaddedOpenCloseText(r.order.eo_flag()); }},
                          {"成交均价", K::Price, [](const R& r) { return r.Price(r.order.cprice(), r.order.price()); }},
                      });
  return columns;
}

GridCellValue OrderRecord::Price(double value, double decimalsOf) const {
  return GridCellValue(value, PriceDecimals(contractDecimals, decimalsOf));
}

GridCellValue OrderRecord::Average(double value) const {
  // Without the contract the average shows the decimals it has.
  if (!contractDecimals) return Price(value, value);
  return GridCellValue(GridAverageValue(value, *contractDecimals), *contractDecimals);
}

Cells OrderCells(const CST::OrderData& o, std::optional<int> contractDecimals) {
  return GridCells(OrderColumns(), OrderRecord{o, contractDecimals});
}

Cells BatchOrderCells(const CST::OrderData& o, std::optional<int> contractDecimals) {
  return GridCells(BatchOrderColumns(), OrderRecord{o, contractDecimals});
}

std::string DealRowKey(const CST::DealData& deal) {
  return deal.account_no() + "," + deal.exch() + "," + deal.trading_day() + "," + Trim(deal.sys_order()) + "," +
         Trim(deal.sys_match());
}

const GridColumns<DealRecord>& DealColumns() {
  using K = GridColumnKind;
  using R = DealRecord;
  static const GridColumns<R> columns = {
      {"委托号", K::ShownNumber, [](const R& r) { return ExchangeNumberValue(r.deal.sys_order()); }},
      {"状态", K::Text, [](const R& r) { return CST::StatusText(r.deal.status()); }},
      {"合约", K::Text, [](const R& r) { return r.deal.contract(); }},
      {"成交量", K::Whole, [](const R& r) { return r.deal.cvol(); }},
      {"成交价", K::Price,
       [](const R& r) { return GridCellValue(r.deal.cprice(), PriceDecimals(r.contractDecimals, r.deal.cprice())); }},
      {"客户号", K::Text, [](const R& r) { return r.deal.account_no(); }},
      {"买卖", K::Text, [](const R& r) { return CST::BsFlagBrief(r.deal.bs_flag()); }},
      {"开平", K::Text, [](const R& r) { return OpenCloseText(r.deal.eo_flag()); }},
      {"投保", K::Text, [](const R& r) { return CST::ShFlagText(r.deal.sh_flag()); }},
      {"剩余量", K::Whole, [](const R& r) { return r.deal.nvol(); }},
      {"成交号", K::ShownNumber, [](const R& r) { return ExchangeNumberValue(r.deal.sys_match()); }},
      {"本地号", K::Whole, [](const R& r) { return r.deal.local_no(); }},
      {"交易所", K::Text, [](const R& r) { return r.deal.exch(); }},
      {"成交时间", K::Text, [](const R& r) { return r.deal.match_time(); }},
  };
  return columns;
}

Cells DealCells(const CST::DealData& d, std::optional<int> contractDecimals) {
  return GridCells(DealColumns(), DealRecord{d, contractDecimals});
}

double DynamicEquity(const CST::FundData& f) {
  return f.last_remain() - f.commi() + f.drop_profit() + f.float_profit() + f.today_inout();
}

const GridColumns<CST::FundData>& FundColumns() {
  using K = GridColumnKind;
  using R = CST::FundData;
  static const GridColumns<R> columns = {
      {"客户号", K::Text, [](const R& f) { return f.account_no(); }},
      {"可用资金", K::Money, [](const R& f) { return f.avail_fund(); }},
      {"动态权益", K::Money, [](const R& f) { return DynamicEquity(f); }},
      {"浮动盈亏", K::Money, [](const R& f) { return f.float_profit(); }},
      {"风险度", K::Money, [](const R&) { return 0.0; }},
      {"保留", K::Whole, [](const R&) { return 0.0; }},
      {"上日结存", K::Money, [](const R& f) { return f.last_remain(); }},
      {"冻结手续费", K::Money, [](const R& f) { return f.frozen_commi(); }},
      {"冻结保证金", K::Money, [](const R& f) { return f.frozen_margin(); }},
      {"保证金", K::Money, [](const R& f) { return f.hold_margin(); }},
      {"出入金", K::Money, [](const R& f) { return f.today_inout(); }},
      {"平仓盈亏", K::Money, [](const R& f) { return f.drop_profit(); }},
      {"手续费", K::Money, [](const R& f) { return f.commi(); }},
  };
  return columns;
}

Cells FundCells(const CST::FundData& f) { return GridCells(FundColumns(), f); }

std::string PositionRowKey(const CST::PositionData& p) {
  return p.account_no() + p.contract() + p.bs_flag() + p.sh_flag();
}

double AveragePrice(double cost, int contractSize, int lots) {
  if (!(cost > 0) || contractSize == 0 || lots == 0) return 0;
  const double average = cost / contractSize / lots;
  return std::isfinite(average) ? average : 0;
}

const GridColumns<PositionRecord>& PositionColumns() {
  using K = GridColumnKind;
  using R = PositionRecord;
  static const GridColumns<R> columns = {
      {"客户号", K::Text, [](const R& r) { return r.position.account_no(); }},
      {"合约", K::Text, [](const R& r) { return r.position.contract(); }},
      {"买卖", K::Text, [](const R& r) { return PaddedSideText(r.position.bs_flag()); }},
      {"总持仓", K::Whole, [](const R& r) { return r.position.total_position(); }},
      {"今仓", K::Whole, [](const R& r) { return r.position.today_position(); }},
      {"可平量", K::Whole, [](const R& r) { return r.position.total_can_offset(); }},
      {"今可平", K::Whole, [](const R& r) { return r.position.today_can_offset(); }},
      {"开仓均价", K::Price, [](const R& r) { return r.Average(r.openAverage); }},
      {"持仓均价", K::Price, [](const R& r) { return r.Average(r.holdAverage); }},
      {"持仓盈亏", K::Money, [](const R& r) { return r.position.hold_profit(); }},
      {"浮动盈亏", K::Money, [](const R& r) { return r.floating; }},
      {"平仓盈亏", K::Money, [](const R& r) { return r.position.drop_profit(); }},
      {"保证金", K::Money, [](const R& r) { return r.position.hold_margin(); }},
  };
  return columns;
}

GridCellValue PositionRecord::Average(double value) const {
  const int decimals = GridAverageDecimals(contractDecimals);
  return GridCellValue(GridAverageValue(value, decimals), decimals);
}

Cells PositionCells(const CST::PositionData& p, int contractSize, std::optional<double> lastPrice,
                    std::optional<int> contractDecimals) {
  const double openAverage = AveragePrice(p.open_cost(), contractSize, p.total_position());
  const double holdAverage = AveragePrice(p.position_cost(), contractSize, p.total_position());
  double floating = 0;
  if (lastPrice && IsUsablePrice(*lastPrice)) {
    const double move = CST::IsBuy(p.bs_flag()) ? *lastPrice - openAverage : openAverage - *lastPrice;
    floating = move * p.total_position() * contractSize;
    if (!std::isfinite(floating)) floating = 0;
  }
  return GridCells(PositionColumns(), PositionRecord{p, openAverage, holdAverage, floating, contractDecimals});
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
  // Cell 0 of a row is its key: a column's cell is one further on.
  const GridColumns<PositionRecord>& columns = PositionColumns();
  const size_t account = GridColumnOf(columns, "客户号") + 1;
  const size_t contract = GridColumnOf(columns, "合约") + 1;
  const size_t side = GridColumnOf(columns, "买卖") + 1;
  const size_t closable = GridColumnOf(columns, "可平量") + 1;
  if (row.size() <= std::max({account, contract, side, closable})) return false;
  std::memset(&item, 0, sizeof item);
  CopyField(item.account_no, sizeof item.account_no, row[account].strText);
  CopyField(item.contract, sizeof item.contract, row[contract].strText);
  CopyField(item.bs_flag, sizeof item.bs_flag,
            Trim(row[side].strText) == CST::BsFlagBrief(CST::BS_FLAG_BUY) ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL);
  const double lots = row[closable].dValue;
  item.vol = std::isfinite(lots) && std::fabs(lots) < 2147483648.0 ? static_cast<int32_t>(lots) : 0;
  return true;
}

}  // namespace returnrows
