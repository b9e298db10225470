// The one-letter values that CST records carry for states and flags, and
// the few questions the terminal asks of them. Code elsewhere names these
// values; it never spells the letters.
#pragma once

#include <string>

namespace CST {

// OrderData::status, DealData::status, ReqQryOrder::status
constexpr const char ORDER_STATUS_ENTERED[] = "a";         // entered and working
constexpr const char ORDER_STATUS_PART_TRADED[] = "p";     // partly traded, rest working
constexpr const char ORDER_STATUS_ALL_TRADED[] = "c";      // wholly traded
constexpr const char ORDER_STATUS_PART_CANCELLED[] = "b";  // cancelled after a partial fill
constexpr const char ORDER_STATUS_CANCELLED[] = "d";       // cancelled, nothing traded
constexpr const char ORDER_STATUS_ERROR[] = "e";           // refused, failed or not sent
constexpr const char ORDER_STATUS_CANCEL_PENDING[] = "f";  // shown by the terminal, never produced
constexpr const char ORDER_STATUS_ACCEPTED[] = "n";        // shown by the terminal, never produced
constexpr const char ORDER_STATUS_REJECTED[] = "q";        // shown by the terminal, never produced
constexpr const char ORDER_STATUS_UNKNOWN[] = "o";         // answered while on its way to the exchange
// Sent by the terminal and not answered yet: the terminal's own, never on the
// wire; its record travels in WM_SENT_ORDER only, never as an order return.
constexpr const char ORDER_STATUS_SENT[] = "s";

// bs_flag; for a position the direction (long / short)
constexpr const char BS_FLAG_BUY[] = "0";
constexpr const char BS_FLAG_SELL[] = "1";

// eo_flag
constexpr const char EO_FLAG_OPEN[] = "0";
constexpr const char EO_FLAG_CLOSE[] = "1";
constexpr const char EO_FLAG_FORCE_CLOSE[] = "2";
constexpr const char EO_FLAG_CLOSE_TODAY[] = "3";
constexpr const char EO_FLAG_CLOSE_YESTERDAY[] = "4";

// sh_flag
constexpr const char SH_FLAG_SPECULATION[] = "0";
constexpr const char SH_FLAG_HEDGE[] = "1";

// Still on the book: it may trade or be cancelled.
inline bool IsWorkingStatus(const std::string& s) { return s == ORDER_STATUS_ENTERED || s == ORDER_STATUS_PART_TRADED; }
// Off the book by a cancel, whether or not part of it traded.
inline bool IsCancelledStatus(const std::string& s) {
  return s == ORDER_STATUS_CANCELLED || s == ORDER_STATUS_PART_CANCELLED;
}
// Refused by the exchange, the broker or the terminal.
inline bool IsRefusedStatus(const std::string& s) { return s == ORDER_STATUS_ERROR || s == ORDER_STATUS_REJECTED; }
// Will change no more: wholly traded, cancelled or refused.
inline bool IsFinishedStatus(const std::string& s) {
  return s == ORDER_STATUS_ALL_TRADED || IsCancelledStatus(s) || IsRefusedStatus(s);
}

inline bool IsBuy(const std::string& bs) { return bs == BS_FLAG_BUY; }
inline bool IsOpen(const std::string& eo) { return eo == EO_FLAG_OPEN; }
// Any of the close flags.
inline bool IsClose(const std::string& eo) {
  return eo == EO_FLAG_CLOSE || eo == EO_FLAG_FORCE_CLOSE || eo == EO_FLAG_CLOSE_TODAY || eo == EO_FLAG_CLOSE_YESTERDAY;
}

}  // namespace CST
