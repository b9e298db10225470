// The one name of an order, for the trading library's caches and the
// terminal's store alike.
//
// Exchanges number their orders each on their own and afresh every trading
// day, and an order reference is unique only within its session; so an
// order is named either as its exchange names it (account, exchange,
// number) or as its session does (account, order reference, session,
// front), each with or without its trading day. A map holds keys of one
// form; the flags (FlaggedKey.h) say which fields take part.
//
// The fields are declared so that each form orders as its fields read:
// by exchange, account, exch, sys_order, trading_day; by session, account,
// local_no, trading_day, session_id, front_id. Patterns of one account
// (OfAccount) or of every account (Any) select in maps of either form.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "FlaggedKey.h"

struct OrderKey : FlaggedKey<OrderKey, 7> {
  std::string account_no;
  std::string exch;
  std::string sys_order;
  int32_t local_no = 0;  // the order reference
  std::string trading_day;
  int32_t session_id = 0;
  int32_t front_id = 0;

  // The flags of each form (account, exch, sys_order, local_no, trading_day,
  // session_id, front_id).
  static constexpr const char kBySession[] = "1001011";
  static constexpr const char kBySessionOfDay[] = "1001111";
  static constexpr const char kByExchange[] = "1110000";
  static constexpr const char kByExchangeOfDay[] = "1110100";

  // Every field given, flagged by flags.
  OrderKey(const std::string& account, const std::string& exchange, const std::string& number, int32_t local,
           const std::string& day, int32_t session, int32_t front, const char* flags)
      : FlaggedKey(flags),
        account_no(account),
        exch(exchange),
        sys_order(number),
        local_no(local),
        trading_day(day),
        session_id(session),
        front_id(front) {}
  // By session, on any day: the library keeps one trading day of each
  // account; the store's order takes its day from a later return.
  OrderKey(const std::string& account, int32_t local, int32_t session, int32_t front)
      : OrderKey(account, std::string(), std::string(), local, std::string(), session, front, kBySession) {}
  OrderKey() : OrderKey(std::string(), 0, 0, 0) {}
  // Flags of a key of four fields would flag other fields here.
  OrderKey(const std::string&, int32_t, int32_t, int32_t, const char*) = delete;

  // By session, within its trading day.
  static OrderKey BySession(const std::string& account, int32_t local, int32_t session, int32_t front,
                            const std::string& day) {
    return OrderKey(account, std::string(), std::string(), local, day, session, front, kBySessionOfDay);
  }
  // By exchange, on any day.
  static OrderKey ByExchange(const std::string& account, const std::string& exchange, const std::string& number) {
    return OrderKey(account, exchange, number, 0, std::string(), 0, 0, kByExchange);
  }
  // By exchange, within its trading day.
  static OrderKey ByExchange(const std::string& account, const std::string& exchange, const std::string& number,
                             const std::string& day) {
    return OrderKey(account, exchange, number, 0, day, 0, 0, kByExchangeOfDay);
  }
  // Patterns: every order of one account, of every account.
  static OrderKey OfAccount(const std::string& account) {
    return OrderKey(account, std::string(), std::string(), 0, std::string(), 0, 0, "1");
  }
  static OrderKey Any() { return OrderKey(std::string(), std::string(), std::string(), 0, std::string(), 0, 0, ""); }

  auto Fields() const { return std::tie(account_no, exch, sys_order, local_no, trading_day, session_id, front_id); }
};
