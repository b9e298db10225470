/*
 * Builds the rows of the return views and compact pages from the store's records. Each grid's
 * column list is picked from its record's table by caption once, on first use, and kept in a
 * function-local static. Each Cells function runs one record through that list. The status tests
 * compare a status with fixed sets of CstValues constants. ClosePositionFromRow works the other
 * way: it reads a closing order back out of a position row by looking up each needed caption in
 * PositionColumns, so the caption list and the reader must agree.
 */
#include "ReturnRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "CstText.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "TextKit.h"

namespace returnrows {

namespace {

// Exact byte comparison against each value in turn; an empty list never matches.
bool IsOneOf(const std::string& status, std::initializer_list<const char*> values) {
  for (const char* v : values) {
    if (status == v) return true;
  }
  return false;
}

// Copies at most 31 bytes of GBK text without splitting a double-byte
// character; the rest of the field stays zero.
void CopyField(char* field, size_t size, const std::string& text) {
  // Zeroing first leaves the terminator and the unused tail in place, because memcpy below writes
  // only n bytes.
  std::memset(field, 0, size);
  size_t n = 0;
  while (n < text.size()) {
    // A byte of 0x81 or more is taken as a lead byte with its trail only when a next byte exists;
    // a lone lead byte at the end counts as one byte.
    const size_t step = static_cast<unsigned char>(text[n]) >= 0x81 && n + 1 < text.size() ? 2 : 1;
    // size - 1 keeps one byte for the terminator. With size 32 and a double-byte character
    // starting at byte 30, 30 + 2 > 31 stops the copy at 30 bytes instead of cutting the
    // character.
    if (n + step > size - 1) break;
    n += step;
  }
  std::memcpy(field, text.data(), n);
}

}  // namespace

// Any status outside these six, error included, keeps the row.
bool RemovesOrderRow(const std::string& status) {
  using namespace CST;
  return IsOneOf(status, {ORDER_STATUS_PART_CANCELLED, ORDER_STATUS_ALL_TRADED, ORDER_STATUS_CANCELLED,
                          ORDER_STATUS_CANCEL_PENDING, ORDER_STATUS_ACCEPTED, ORDER_STATUS_REJECTED});
}

// Part traded is not in the set, so fills that carry it show; any status outside these seven
// shows.
bool HidesDeal(const std::string& status) {
  using namespace CST;
  return IsOneOf(status, {ORDER_STATUS_UNKNOWN, ORDER_STATUS_ENTERED, ORDER_STATUS_CANCELLED, ORDER_STATUS_ERROR,
                          ORDER_STATUS_ACCEPTED, ORDER_STATUS_CANCEL_PENDING, ORDER_STATUS_REJECTED});
}

// Each grid picks its columns from its record's table; the captions are the
// layout file's.

const GridColumns<OrderRecord>& OrderColumns() {
  // Built on the first call and reused after that; the captions pick the table's columns, and
  // their order is the order of the cells.
  static const GridColumns<OrderRecord> columns = GridColumnsPicked(
      recordrows::OrderColumns(), {"委托号", "批次号", "状态", "客户号", "买卖", "合约", "挂单量", "委托价", "开平",
                                   "投保", "成交量", "成交均价", "委托量", "本地号", "委托时间", "交易所"});
  return columns;
}

Cells OrderCells(const CST::OrderData& o, std::optional<int> contractDecimals) {
  // GridCells turns the record, the order together with its decimals, into cells through the
  // cached column list.
  return GridCells(OrderColumns(), OrderRecord{o, contractDecimals});
}

const GridColumns<DealRecord>& DealColumns() {
  static const GridColumns<DealRecord> columns = GridColumnsPicked(
      recordrows::DealColumns(), {"委托号", "状态", "合约", "成交量", "成交价", "客户号", "买卖", "开平", "投保",
                                  "剩余量", "成交号", "本地号", "交易所", "成交时间"});
  return columns;
}

Cells DealCells(const CST::DealData& d, std::optional<int> contractDecimals) {
  return GridCells(DealColumns(), DealRecord{d, contractDecimals});
}

const GridColumns<FundRecord>& FundColumns() {
  static const GridColumns<FundRecord> columns = GridColumnsPicked(
      recordrows::FundColumns(), {"客户号", "可用资金", "动态权益", "浮动盈亏", "风险度", "保留", "上日结存",
                                  "冻结手续费", "冻结保证金", "保证金", "出入金", "平仓盈亏", "手续费"});
  return columns;
}

Cells FundCells(const CST::FundData& f) { return GridCells(FundColumns(), FundRecord{f}); }

const GridColumns<PositionRecord>& PositionColumns() {
  static const GridColumns<PositionRecord> columns = GridColumnsPicked(
      recordrows::PositionColumns(), {"客户号", "合约", "买卖", "总持仓", "今仓", "可平量", "今可平", "开仓均价",
                                      "持仓均价", "持仓盈亏", "浮动盈亏", "平仓盈亏", "保证金"});
  return columns;
}

Cells PositionCells(const CST::PositionData& p, int multiplier, std::optional<double> lastPrice,
                    std::optional<int> contractDecimals) {
  // The empty string fills the record's field between the decimals and the multiplier.
  return GridCells(PositionColumns(), PositionRecord{p, contractDecimals, std::string(), multiplier, lastPrice});
}

bool ClosePositionFromRow(const GridRow& row, Close_Position_Item_tag& item) {
  // Cell 0 of a row is its key: a column's cell is one further on.
  const GridColumns<PositionRecord>& columns = PositionColumns();
  // In the picked list, 客户号, 合约, 买卖 and 可平量 are at positions 0, 1, 2 and 5, so their cells are 1,
  // 2, 3 and 6.
  const size_t account = GridColumnOf(columns, "客户号") + 1;
  const size_t contract = GridColumnOf(columns, "合约") + 1;
  const size_t side = GridColumnOf(columns, "买卖") + 1;
  const size_t closable = GridColumnOf(columns, "可平量") + 1;
  // One check on the largest index covers all four reads; a shorter row leaves item untouched.
  if (row.size() <= std::max({account, contract, side, closable})) return false;
  // Cleared so that every field not set below stays zero.
  std::memset(&item, 0, sizeof item);
  CopyField(item.account_no, sizeof item.account_no, row[account].strText);
  CopyField(item.contract, sizeof item.contract, row[contract].strText);
  // Any side text other than the buy brief, an empty one included, becomes sell.
  CopyField(
      item.bs_flag, sizeof item.bs_flag,
      textkit::Trim(row[side].strText) == CST::BsFlagBrief(CST::BS_FLAG_BUY) ? CST::BS_FLAG_BUY : CST::BS_FLAG_SELL);
  const double lots = row[closable].dValue;
  // NaN, infinities and magnitudes of 2^31 or more become 0 instead of going through an undefined
  // conversion. The cast truncates toward zero, so 3.9 lots gives 3 and -3.9 gives -3.
  item.vol = std::isfinite(lots) && std::fabs(lots) < 2147483648.0 ? static_cast<int32_t>(lots) : 0;
  return true;
}

}  // namespace returnrows
