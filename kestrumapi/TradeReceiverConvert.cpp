/*
 * Turns CTP order, trade and answer records into CST letters and records. Each code translation is
 * a linear scan of a small constant table in the unnamed namespace. The first row whose code
 * matches wins, and for order states the row's When condition, tested by Holds, must hold as well,
 * so row order decides overlapping cases. The OrderFrom/DealFrom builders combine these
 * translations with DecimalValue and TrimSpaces, and leave the status and fill counts for the
 * receivers to set.
 */
#include "TradeReceiverConvert.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "CstValues.h"
#include "PriceDigits.h"

namespace kapi {

namespace {

// One row of a translation table: a CTP code character and the CST letter it becomes.
struct CodeLetter {
  char code;
  const char* letter;
};

// Letter of `code` in `table`, else `fallback`.
template <size_t N>
const char* Translate(const CodeLetter (&table)[N], char code, const char* fallback) {
  // Rows are checked in table order and the first equal code wins; a later row for the same code
  // is never reached.
  for (const CodeLetter& row : table)
    if (row.code == code) return row.letter;
  return fallback;
}

// Close and CloseYesterday share the close letter; CloseToday, any other code and a zero character
// have no row, so they all take the close-today fallback.
const CodeLetter kOffsets[] = {
    {THOST_FTDC_OF_Open, CST::EO_FLAG_OPEN},
    {THOST_FTDC_OF_Close, CST::EO_FLAG_CLOSE},
    {THOST_FTDC_OF_CloseYesterday, CST::EO_FLAG_CLOSE},
    {THOST_FTDC_OF_ForceClose, CST::EO_FLAG_FORCE_CLOSE},
};
const char* const kOffsetFallback = CST::EO_FLAG_CLOSE_TODAY;

// Only speculation has a row; every other hedge code, a zero character included, becomes the hedge
// letter.
const CodeLetter kHedges[] = {
    {THOST_FTDC_HF_Speculation, CST::SH_FLAG_SPECULATION},
};
const char* const kHedgeFallback = CST::SH_FLAG_HEDGE;

// No fallback here: a net position or any unknown code yields null, which callers have to check
// before use.
const CodeLetter kPosiDirections[] = {
    {THOST_FTDC_PD_Long, CST::BS_FLAG_BUY},
    {THOST_FTDC_PD_Short, CST::BS_FLAG_SELL},
};

// Which rows of a status table apply besides the status code itself.
enum class When {
  ALWAYS,
  INSERT_REJECTED,  // OrderSubmitStatus '4'
  TRADED,           // VolumeTraded > 0
  NO_SYS_ID,        // the integer value of OrderSysID is 0
};

bool Holds(When when, const CThostFtdcOrderField& order) {
  switch (when) {
    case When::ALWAYS:
      return true;
    case When::INSERT_REJECTED:
      return order.OrderSubmitStatus == THOST_FTDC_OSS_InsertRejected;
    case When::TRADED:
      return order.VolumeTraded > 0;
    case When::NO_SYS_ID:
      // DecimalValue also gives 0 for a blank, non-numeric or out-of-range text, so an OrderSysID
      // made only of spaces counts as having no exchange number.
      return DecimalValue(order.OrderSysID) == 0;
  }
  // Reached only for a When value outside the enum; a row carrying one never applies.
  return false;
}

// One order-return row; its ReturnStatus is handed back as it stands when status and condition
// match.
struct ReturnRow {
  char status;
  When when;
  ReturnStatus result;
};

// Order returns: the first row of the status whose condition holds.
const ReturnRow kReturnRows[] = {
    {THOST_FTDC_OST_AllTraded, When::ALWAYS, {ReturnAction::RAISE, CST::ORDER_STATUS_ENTERED, 0, false}},
    {THOST_FTDC_OST_PartTradedQueueing, When::ALWAYS, {ReturnAction::RAISE, CST::ORDER_STATUS_ENTERED, 0, false}},
    {THOST_FTDC_OST_PartTradedNotQueueing, When::ALWAYS, {ReturnAction::RAISE, CST::ORDER_STATUS_ENTERED, 0, false}},
    {THOST_FTDC_OST_NoTradeQueueing, When::ALWAYS, {ReturnAction::RAISE, CST::ORDER_STATUS_ENTERED, 0, false}},
    {THOST_FTDC_OST_NoTradeNotQueueing, When::ALWAYS, {ReturnAction::RAISE, CST::ORDER_STATUS_ENTERED, 0, false}},
    {THOST_FTDC_OST_Canceled, When::INSERT_REJECTED, {ReturnAction::RAISE, CST::ORDER_STATUS_ERROR, 4, false}},
    {THOST_FTDC_OST_Canceled, When::TRADED, {ReturnAction::RAISE, CST::ORDER_STATUS_PART_CANCELLED, 0, true}},
    {THOST_FTDC_OST_Canceled, When::ALWAYS, {ReturnAction::RAISE, CST::ORDER_STATUS_CANCELLED, 0, true}},
    {THOST_FTDC_OST_Unknown, When::NO_SYS_ID, {ReturnAction::INSERT_ACK, nullptr, 0, false}},
    {THOST_FTDC_OST_Unknown, When::ALWAYS, {ReturnAction::IGNORE, nullptr, 0, false}},
};

// One order-query row; unlike a return row it yields only a letter.
struct QueryRow {
  char status;
  When when;
  const char* letter;
};

// Order-query answers; a status without a row is "e". An order the exchange
// refused is answered as cancelled ('5') with OrderSubmitStatus '4'
// (InsertRejected), as its return reads; a trader's cancel keeps the submit
// status the order had ('3' Accepted), so '4' alone tells the two apart.
const QueryRow kQueryRows[] = {
    {THOST_FTDC_OST_Canceled, When::INSERT_REJECTED, CST::ORDER_STATUS_ERROR},
    {THOST_FTDC_OST_AllTraded, When::ALWAYS, CST::ORDER_STATUS_ALL_TRADED},
    {THOST_FTDC_OST_PartTradedQueueing, When::ALWAYS, CST::ORDER_STATUS_PART_TRADED},
    {THOST_FTDC_OST_PartTradedNotQueueing, When::ALWAYS, CST::ORDER_STATUS_PART_TRADED},
    {THOST_FTDC_OST_NoTradeQueueing, When::ALWAYS, CST::ORDER_STATUS_ENTERED},
    {THOST_FTDC_OST_NoTradeNotQueueing, When::ALWAYS, CST::ORDER_STATUS_ERROR},
    {THOST_FTDC_OST_Canceled, When::TRADED, CST::ORDER_STATUS_PART_CANCELLED},
    {THOST_FTDC_OST_Canceled, When::ALWAYS, CST::ORDER_STATUS_CANCELLED},
    // Still on its way to the exchange: not refused, its return may follow.
    {THOST_FTDC_OST_Unknown, When::NO_SYS_ID, CST::ORDER_STATUS_UNKNOWN},
};
// Taken when no row matches, which includes an Unknown order that already carries a nonzero
// exchange number.
const char* const kQueryFallback = CST::ORDER_STATUS_ERROR;

// A bank-futures trade code and the direction text raised for it.
struct TransferRow {
  const char* trade_code;
  const char* direction;
};

const TransferRow kTransferRows[] = {
    {THOST_FTDC_TRADE_CODE_BANK_TO_FUTURE, "入金"},
    {THOST_FTDC_TRADE_CODE_FUTURE_TO_BANK, "出金"},
};

}  // namespace

// A null info means the front sent no error record, read as success.
int ErrorId(const CThostFtdcRspInfoField* info) { return info ? info->ErrorID : 0; }

std::string ErrorText(const CThostFtdcRspInfoField* info) { return info ? std::string(info->ErrorMsg) : std::string(); }

// strtoll skips leading whitespace and stops at the first non-digit, so " 42x" gives 42 and "-5"
// gives -5; no digits gives 0, and "3000000000" parses but exceeds INT_MAX, so it gives 0 as well.
// A real 0 and a failure look the same.
int DecimalValue(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text || value > INT_MAX || value < INT_MIN) return 0;
  return static_cast<int>(value);
}

// Only the space character is stripped, not tabs; a null or all-space text gives an empty string.
std::string TrimSpaces(const char* text) {
  std::string s(text ? text : "");
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// Unset CTP char fields are zero; this keeps them from becoming a one-character string holding
// '\0'.
std::string CharText(char c) { return c == '\0' ? std::string() : std::string(1, c); }

std::string DirectionLetter(char direction) { return CharText(direction); }

std::string OffsetLetter(char offset) { return Translate(kOffsets, offset, kOffsetFallback); }

std::string HedgeLetter(char hedge) { return Translate(kHedges, hedge, kHedgeFallback); }

const char* PosiDirectionLetter(char posi_direction) { return Translate(kPosiDirections, posi_direction, nullptr); }

// Scans kReturnRows in order. For a cancelled order the rejected row precedes the traded one, so a
// refused insert maps to the error letter with error id 4 even with volume traded. Example: status
// Canceled, submit status Accepted, VolumeTraded 2 gives part-cancelled with cancel_time true. A
// status absent from the table returns the default ReturnStatus, whose action is UNKNOWN.
ReturnStatus MapReturnStatus(const CThostFtdcOrderField& order) {
  for (const ReturnRow& row : kReturnRows)
    if (row.status == order.OrderStatus && Holds(row.when, order)) return row.result;
  return ReturnStatus();
}

const char* MapQueryStatus(const CThostFtdcOrderField& order) {
  for (const QueryRow& row : kQueryRows)
    if (row.status == order.OrderStatus && Holds(row.when, order)) return row.letter;
  return kQueryFallback;
}

// Both outputs are written, so neither pointer may be null; the scale comes from the digits just
// computed.
void CalcPriceDigits(double tick, int* digits, int* scale) {
  *digits = CST::PriceDigits(tick);
  *scale = CST::PriceScale(*digits);
}

// trade_code is passed to strcmp, so it must be a non-null terminated text.
const char* TransferDirection(const char* trade_code) {
  for (const TransferRow& row : kTransferRows)
    if (std::strcmp(row.trade_code, trade_code) == 0) return row.direction;
  return nullptr;
}

// The search from index 1 ignores a leading '&', yet the cut uses the first '&' of all: "A&B"
// gives "B", "&A" stays "&A", and "&A&B" gives "A&B".
std::string TradedLeg(const std::string& contract) {
  if (contract.find('&', 1) == std::string::npos) return contract;
  return contract.substr(contract.find('&') + 1);
}

// Treats the whole ordered volume as open (cvol 0, nvol VolumeTotalOriginal) whatever VolumeTraded
// says; the caller sets the status from MapReturnStatus.
CST::OrderData OrderFromReturn(const CThostFtdcOrderField& order) {
  CST::OrderData built;
  built.set_account_no(order.InvestorID);
  built.set_contract(order.InstrumentID);
  // A non-numeric or out-of-range OrderRef becomes local number 0.
  built.set_local_no(DecimalValue(order.OrderRef));
  built.set_price(order.LimitPrice);
  built.set_vol(order.VolumeTotalOriginal);
  built.set_cvol(0);
  built.set_nvol(order.VolumeTotalOriginal);
  built.set_bs_flag(DirectionLetter(order.Direction));
  // Only the first leg's offset and hedge flags are read from the combined-flag arrays.
  built.set_eo_flag(OffsetLetter(order.CombOffsetFlag[0]));
  built.set_sh_flag(HedgeLetter(order.CombHedgeFlag[0]));
  built.set_order_date(order.TradingDay);
  built.set_order_time(order.InsertTime);
  built.set_exch(order.ExchangeID);
  built.set_sys_order(TrimSpaces(order.OrderSysID));
  built.set_status_msg(order.StatusMsg);
  built.set_front_id(order.FrontID);
  built.set_session_id(order.SessionID);
  built.set_del_time("");
  built.set_seat_no("");
  built.set_client_id("");
  built.set_rsp_time("");
  built.set_order_type("");
  built.set_match_property("");
  return built;
}

CST::OrderData OrderFromQuery(const CThostFtdcOrderField& order) {
  CST::OrderData built;
  built.set_account_no(order.InvestorID);
  built.set_contract(order.InstrumentID);
  built.set_local_no(DecimalValue(order.OrderRef));
  built.set_exch(order.ExchangeID);
  built.set_price(order.LimitPrice);
  built.set_vol(order.VolumeTotalOriginal);
  // VolumeTotal is what remains open, so the filled volume is the difference: 10 ordered with 4
  // remaining gives cvol 6 and nvol 4.
  built.set_cvol(order.VolumeTotalOriginal - order.VolumeTotal);
  built.set_nvol(order.VolumeTotal);
  built.set_bs_flag(DirectionLetter(order.Direction));
  built.set_eo_flag(OffsetLetter(order.CombOffsetFlag[0]));
  built.set_sh_flag(HedgeLetter(order.CombHedgeFlag[0]));
  built.set_sys_order(TrimSpaces(order.OrderSysID));
  built.set_order_date(order.TradingDay);
  built.set_order_time(order.InsertTime);
  // A refusal was never cancelled: whatever the answer's CancelTime says, it
  // has no cancel time (as its return has none).
  const bool refused = order.OrderSubmitStatus == THOST_FTDC_OSS_InsertRejected;
  built.set_del_time(refused ? "" : order.CancelTime);
  built.set_seat_no("");
  built.set_front_id(order.FrontID);
  built.set_session_id(order.SessionID);
  built.set_status(MapQueryStatus(order));
  // Why the exchange refused it, or its state in words.
  built.set_status_msg(order.StatusMsg);
  return built;
}

// The status starts as all-traded; OnRtnTrade replaces it only when it matches the trade to the
// traded leg of a cached order. Offset and hedge come from single-character fields here, not from
// combined arrays.
CST::DealData DealFromTrade(const CThostFtdcTradeField& trade) {
  CST::DealData deal;
  deal.set_local_no(DecimalValue(trade.OrderRef));
  deal.set_sys_order(TrimSpaces(trade.OrderSysID));
  deal.set_sys_match(trade.TradeID);
  deal.set_exch(trade.ExchangeID);
  deal.set_account_no(trade.InvestorID);
  deal.set_contract(trade.InstrumentID);
  deal.set_cprice(trade.Price);
  deal.set_bs_flag(DirectionLetter(trade.Direction));
  deal.set_eo_flag(OffsetLetter(trade.OffsetFlag));
  deal.set_sh_flag(HedgeLetter(trade.HedgeFlag));
  deal.set_cvol(trade.Volume);
  deal.set_status(CST::ORDER_STATUS_ALL_TRADED);
  deal.set_match_date(trade.TradeDate);
  deal.set_match_time(trade.TradeTime);
  deal.set_trading_day(trade.TradingDay);
  return deal;
}

}  // namespace kapi
