// Keys of the trading store's maps. Each field carries a use flag
// (FlaggedKey.h): stored keys flag every field of their form; partly flagged
// keys are patterns that select, for instance, every entry of one account.
// Orders are keyed by OrderKey, the library's name of an order too.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "CST.pb.h"
#include "CstValues.h"
#include "FlaggedKey.h"
#include "OrderKey.h"
#include "TextKit.h"

// Commission and margin rates, and the queries of them not answered yet: an
// account and a product or contract code.

struct AccountCodeKey : FlaggedKey<AccountCodeKey, 2> {
  std::string account_no;
  std::string code;

  AccountCodeKey() : FlaggedKey("11") {}
  AccountCodeKey(const std::string& account, const std::string& c, const char* flags = "11")
      : FlaggedKey(flags), account_no(account), code(c) {}
  auto Fields() const { return std::tie(account_no, code); }
};

// Exchanges number their orders and trades independently and afresh every
// trading day: a deal is known by its exchange and its day too. The flags
// have no default, so that a key written for a shorter form cannot compile
// into a wrong pattern.
struct DealKey : FlaggedKey<DealKey, 5> {
  std::string account_no;
  std::string exch;
  std::string sys_order;
  std::string sys_match;
  std::string trading_day;

  DealKey() : FlaggedKey("11111") {}
  DealKey(const std::string& account, const std::string& exchange, const std::string& order, const std::string& match,
          const std::string& day, const char* flags)
      : FlaggedKey(flags), account_no(account), exch(exchange), sys_order(order), sys_match(match), trading_day(day) {}
  auto Fields() const { return std::tie(account_no, exch, sys_order, sys_match, trading_day); }
};

// A send of the terminal's before its first return. It is not yet an order
// of any exchange or session (OrderKey): the account and the terminal's own
// number of the send (private_no, unique in the run) are all it has, and
// every return of the order carries that number back.
struct SentOrderKey : FlaggedKey<SentOrderKey, 2> {
  std::string account_no;
  int32_t private_no = 0;

  SentOrderKey() : FlaggedKey("11") {}
  SentOrderKey(const std::string& account, int32_t number, const char* flags)
      : FlaggedKey(flags), account_no(account), private_no(number) {}
  auto Fields() const { return std::tie(account_no, private_no); }
};

struct PositionKey : FlaggedKey<PositionKey, 4> {
  std::string account_no;
  std::string contract;
  std::string bs_flag;
  std::string sh_flag;

  PositionKey() : FlaggedKey("1111") {}
  PositionKey(const std::string& account, const std::string& c, const std::string& bs, const std::string& sh,
              const char* flags = "1111")
      : FlaggedKey(flags), account_no(account), contract(c), bs_flag(bs), sh_flag(sh) {}
  auto Fields() const { return std::tie(account_no, contract, bs_flag, sh_flag); }
};

// --- the one key of each record type ---
//
// The store files every record under these; the views and the queries key
// their rows by the same fields, so that one record is one row everywhere.

// m_mapOrder: an order keeps its key through all its returns, by session on
// any day (the record takes its day from a later return).
inline OrderKey OrderKeyOf(const CST::OrderData& order) {
  return OrderKey(order.account_no(), order.local_no(), order.session_id(), order.front_id());
}
// The order that a deal fills.
inline OrderKey OrderKeyOf(const CST::DealData& deal) {
  return OrderKey(deal.account_no(), deal.local_no(), deal.session_id(), deal.front_id());
}
// m_mapSysOrder: an order by its exchange, the exchange's number and its
// trading day (order_date).
inline OrderKey SysOrderKeyOf(const CST::OrderData& order) {
  return OrderKey::ByExchange(order.account_no(), order.exch(), order.sys_order(), order.order_date());
}
// The order a deal fills, by its exchange's name.
inline OrderKey SysOrderKeyOf(const CST::DealData& deal) {
  return OrderKey::ByExchange(deal.account_no(), deal.exch(), deal.sys_order(), deal.trading_day());
}
// m_mapOrderBatch and the change-price requests: an order by the name it has
// from its first return to its last (account, order reference, session,
// front, trading day), whether or not the exchange has numbered it yet; the
// cancel return may carry a number the request's record had not.
inline OrderKey SessionOrderKeyOf(const CST::OrderData& order) {
  return OrderKey::BySession(order.account_no(), order.local_no(), order.session_id(), order.front_id(),
                             order.order_date());
}
// The fields that name one order wherever it is acted on: the account, the
// exchange's name (exchange, number, trading day) and the session's
// (front, session, order reference) for before the number exists. A request
// that acts on an order carries these, copied from the order's own record
// (the library takes a request as a record).
inline CST::OrderData OrderNameOf(const CST::OrderData& order) {
  CST::OrderData name;
  name.set_account_no(order.account_no());
  name.set_exch(order.exch());
  name.set_sys_order(order.sys_order());
  name.set_order_date(order.order_date());
  name.set_local_no(order.local_no());
  name.set_session_id(order.session_id());
  name.set_front_id(order.front_id());
  return name;
}
// Whether a record is the order that name names: by its exchange's name when
// the name has a number, else by its session's; always within its trading day.
inline bool NamesOrder(const CST::OrderData& name, const CST::OrderData& order) {
  const OrderKey named = name.sys_order().empty() ? SessionOrderKeyOf(name) : SysOrderKeyOf(name);
  return OrderKey(order.account_no(), order.exch(), order.sys_order(), order.local_no(), order.order_date(),
                  order.session_id(), order.front_id(), "1111111")
      .Matches(named);
}
// m_mapSentOrder: a send waiting for its first return, found again by the
// number the return carries.
inline SentOrderKey SentOrderKeyOf(const std::string& account_no, int32_t private_no) {
  return SentOrderKey(account_no, private_no, "11");
}
inline SentOrderKey SentOrderKeyOf(const CST::OrderData& order) {
  return SentOrderKeyOf(order.account_no(), order.private_no());
}
// A record that stands for a send not answered yet (status "待报"): it has no
// name of the exchange's or the session's, only the terminal's number.
inline bool IsSentRecord(const CST::OrderData& order) { return order.status() == CST::ORDER_STATUS_SENT; }
// m_mapDeal: a deal reported twice (live and by a query) is one entry. The
// exchange's numbers without their padding blanks: a query answer may pad
// them ("   12") where the return of the same deal does not.
inline DealKey DealKeyOf(const CST::DealData& deal) {
  return DealKey(deal.account_no(), deal.exch(), textkit::Trim(deal.sys_order()), textkit::Trim(deal.sys_match()),
                 deal.trading_day(), "11111");
}
// m_mapPosition: one entry per account, contract, side and hedge flag.
inline PositionKey PositionKeyOf(const std::string& account_no, const std::string& contract, const std::string& bs_flag,
                                 const std::string& sh_flag) {
  return PositionKey(account_no, contract, bs_flag, sh_flag, "1111");
}
inline PositionKey PositionKeyOf(const CST::PositionData& position) {
  return PositionKeyOf(position.account_no(), position.contract(), position.bs_flag(), position.sh_flag());
}
// The position that a close on side bs_flag reduces: the other side's.
inline PositionKey ClosedPositionKeyOf(const std::string& account_no, const std::string& contract,
                                       const std::string& bs_flag, const std::string& sh_flag) {
  return PositionKeyOf(account_no, contract, CST::IsBuy(bs_flag) ? CST::BS_FLAG_SELL : CST::BS_FLAG_BUY, sh_flag);
}
// m_mapFund, m_mapAccount, m_mapAccountInfo: the account number.
inline const std::string& FundKeyOf(const CST::FundData& fund) { return fund.account_no(); }
// m_mapContract: the contract code.
inline const std::string& ContractKeyOf(const CST::ContractData& contract) { return contract.contract(); }
// m_mapCommiRate: commission rates are kept by product.
inline AccountCodeKey CommiRateKeyOf(const std::string& account_no, const std::string& product_id) {
  return AccountCodeKey(account_no, product_id, "11");
}
// m_mapMarginRate: margin rates are kept by contract.
inline AccountCodeKey MarginRateKeyOf(const std::string& account_no, const std::string& contract) {
  return AccountCodeKey(account_no, contract, "11");
}

// Patterns: every order, deal or position of one account (account_no only
// flagged), or of every account ("0000").
inline OrderKey OrdersOf(const std::string& account_no) { return OrderKey::OfAccount(account_no); }
inline DealKey DealsOf(const std::string& account_no) { return DealKey(account_no, "", "", "", "", "10000"); }
inline PositionKey PositionsOf(const std::string& account_no) { return PositionKey(account_no, "", "", "", "1000"); }
inline OrderKey AllOrders() { return OrderKey::Any(); }
inline DealKey AllDeals() { return DealKey("", "", "", "", "", "00000"); }
