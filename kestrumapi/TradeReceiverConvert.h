// CTP codes to CST letters: the one place where the library translates them.
// Every translation goes through a table; a value without a row takes the
// table's fallback.
#pragma once

#include <exception>
#include <string>

#include "ApiLog.h"
#include "KestrumApi.h"
#include "ThostFtdcTraderApi.h"

namespace kapi {

// The answer's error; 0 and "" without an error record.
int ErrorId(const CThostFtdcRspInfoField* info);
std::string ErrorText(const CThostFtdcRspInfoField* info);

// The error of an answer without records: the front's error when it gives
// one (a failed query is not an empty one), else NO_RECORDS_ERROR with the
// answer's own "nothing found" text.
struct NoneAnswer {
  NoneAnswer(const CThostFtdcRspInfoField* info, const char* nothing)
      : error_id(ErrorId(info) != 0 ? ErrorId(info) : NO_RECORDS_ERROR),
        text(ErrorId(info) != 0 ? ErrorText(info) : std::string(nothing)) {}
  int error_id;
  std::string text;
};

// Integer value of a decimal text (leading blanks skipped); 0 when it holds no
// number or the number does not fit an int.
int DecimalValue(const char* text);
// The text without leading and trailing spaces.
std::string TrimSpaces(const char* text);

// A one-character code as a text; "" for a zero character.
std::string CharText(char c);

// Direction: the character itself ('0' buy, '1' sell).
std::string DirectionLetter(char direction);
// Offset: '0' "0"; '1', '4' "1"; '2' "2" (forced close); any other "3".
std::string OffsetLetter(char offset);
// Hedge: '1' (speculation) "0"; any other "1".
std::string HedgeLetter(char hedge);
// Position direction: '2' (long) "0", '3' (short) "1"; null for a net
// position or an unknown code.
const char* PosiDirectionLetter(char posi_direction);

// Order-return status: what one CTP order return becomes.
enum class ReturnAction {
  RAISE,       // raise with `letter` and `error_id`
  INSERT_ACK,  // no exchange number yet: handled as an accepted insert answer
  IGNORE,      // nothing raised
  UNKNOWN,     // no row: logged and dropped
};
struct ReturnStatus {
  ReturnAction action = ReturnAction::UNKNOWN;
  const char* letter = nullptr;
  int error_id = 0;
  bool cancel_time = false;  // del_time from CancelTime
};
ReturnStatus MapReturnStatus(const CThostFtdcOrderField& order);

// Order-query status letter.
const char* MapQueryStatus(const CThostFtdcOrderField& order);

// Price digits of a tick (CST::PriceDigits) and the scale 10^digits.
void CalcPriceDigits(double tick, int* digits, int* scale);

// Direction of a transfer record by its trade code; null for other codes.
const char* TransferDirection(const char* trade_code);

// The leg of a contract that its trades name: after the first '&' when there
// is one past the first character, else the whole contract.
std::string TradedLeg(const std::string& contract);

// Records built from CTP records (status and volumes as the callers set them).
// An order return: cvol 0, nvol the ordered volume, no status yet.
CST::OrderData OrderFromReturn(const CThostFtdcOrderField& order);
// An order of a query answer, status by the order-query table.
CST::OrderData OrderFromQuery(const CThostFtdcOrderField& order);
// A trade return or a deal of a query answer, status "c".
CST::DealData DealFromTrade(const CThostFtdcTradeField& trade);

// Runs fn; an exception (the callback target's included) is logged as
// "<what> except" and goes no further: CTP's thread never sees it.
template <class Fn>
void Guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Log("%s except: %s", what, e.what());
  } catch (...) {
    Log("%s except", what);
  }
}

}  // namespace kapi
