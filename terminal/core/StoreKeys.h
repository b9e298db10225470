// Keys of the trading store's maps. Each field carries a use flag ('1' takes
// part, '0' does not): stored keys flag every field; partly flagged keys are
// patterns that select, for instance, every entry of one account.
//
// Order (A < B): the fields in declaration order, each compared only when
// both keys flag it; strings byte-wise (unsigned), integers as signed 32-bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "CST.pb.h"
#include "CstValues.h"
#include "TextKit.h"

namespace store_key_detail {

inline void CopyFlags(char* use, size_t fields, const char* flags) {
  std::memset(use, '0', fields);
  use[fields] = '\0';
  if (flags == nullptr) return;
  for (size_t i = 0; i < fields && flags[i] != '\0'; ++i) use[i] = flags[i];
}

// -1, 0 or 1 when the field takes part in both keys; 0 when it does not.
inline int CompareField(int32_t a, int32_t b, char useA, char useB) {
  if (useA != '1' || useB != '1') return 0;
  return a < b ? -1 : (b < a ? 1 : 0);
}

// One pass over the bytes (compare() is unsigned, as the key order wants).
inline int CompareField(const std::string& a, const std::string& b, char useA, char useB) {
  if (useA != '1' || useB != '1') return 0;
  return a.compare(b);
}

}  // namespace store_key_detail

#define STORE_KEY_CMP(field, i) \
  if (int c = store_key_detail::CompareField(field, other.field, use[i], other.use[i])) return c < 0;
#define STORE_KEY_MATCH(field, i) \
  if (pattern.use[i] == '1' && !(field == pattern.field)) return false;

struct OrderKey {
  std::string account_no;
  int32_t local_no = 0;
  int32_t session_id = 0;
  int32_t front_id = 0;
  char use[5];

  OrderKey() { store_key_detail::CopyFlags(use, 4, "1111"); }
  OrderKey(const std::string& account, int32_t local, int32_t session, int32_t front, const char* flags = "1111")
      : account_no(account), local_no(local), session_id(session), front_id(front) {
    store_key_detail::CopyFlags(use, 4, flags);
  }
  bool operator<(const OrderKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(local_no, 1)
    STORE_KEY_CMP(session_id, 2)
    STORE_KEY_CMP(front_id, 3)
    return false;
  }
  // This key's fields equal the pattern's flagged fields.
  bool Matches(const OrderKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(local_no, 1)
    STORE_KEY_MATCH(session_id, 2)
    STORE_KEY_MATCH(front_id, 3)
    return true;
  }
};

struct OrderBatchKey {
  std::string account_no;
  int32_t local_no = 0;
  std::string order_date;
  int32_t session_id = 0;
  int32_t front_id = 0;
  char use[6];

  OrderBatchKey() { store_key_detail::CopyFlags(use, 5, "11111"); }
  OrderBatchKey(const std::string& account, int32_t local, const std::string& date, int32_t session, int32_t front,
                const char* flags = "11111")
      : account_no(account), local_no(local), order_date(date), session_id(session), front_id(front) {
    store_key_detail::CopyFlags(use, 5, flags);
  }
  bool operator<(const OrderBatchKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(local_no, 1)
    STORE_KEY_CMP(order_date, 2)
    STORE_KEY_CMP(session_id, 3)
    STORE_KEY_CMP(front_id, 4)
    return false;
  }
  bool Matches(const OrderBatchKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(local_no, 1)
    STORE_KEY_MATCH(order_date, 2)
    STORE_KEY_MATCH(session_id, 3)
    STORE_KEY_MATCH(front_id, 4)
    return true;
  }
};

struct TwoFieldKey {
  std::string account_no;
  std::string code;
  char use[3];

  TwoFieldKey() { store_key_detail::CopyFlags(use, 2, "11"); }
  TwoFieldKey(const std::string& account, const std::string& c, const char* flags = "11")
      : account_no(account), code(c) {
    store_key_detail::CopyFlags(use, 2, flags);
  }
  bool operator<(const TwoFieldKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(code, 1)
    return false;
  }
  bool Matches(const TwoFieldKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(code, 1)
    return true;
  }
};

// Exchanges number their orders and trades independently and afresh every
// trading day: a deal is known by its exchange and its day too. The flags
// have no default, so that a key written for a shorter form cannot compile
// into a wrong pattern.
struct DealKey {
  std::string account_no;
  std::string exch;
  std::string sys_order;
  std::string sys_match;
  std::string trading_day;
  char use[6];

  DealKey() { store_key_detail::CopyFlags(use, 5, "11111"); }
  DealKey(const std::string& account, const std::string& exchange, const std::string& order, const std::string& match,
          const std::string& day, const char* flags)
      : account_no(account), exch(exchange), sys_order(order), sys_match(match), trading_day(day) {
    store_key_detail::CopyFlags(use, 5, flags);
  }
  bool operator<(const DealKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(exch, 1)
    STORE_KEY_CMP(sys_order, 2)
    STORE_KEY_CMP(sys_match, 3)
    STORE_KEY_CMP(trading_day, 4)
    return false;
  }
  bool Matches(const DealKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(exch, 1)
    STORE_KEY_MATCH(sys_order, 2)
    STORE_KEY_MATCH(sys_match, 3)
    STORE_KEY_MATCH(trading_day, 4)
    return true;
  }
};

// An order as its exchange names it: exchanges number their orders each on
// their own and afresh every trading day, so the number alone names none.
struct SysOrderKey {
  std::string account_no;
  std::string exch;
  std::string sys_order;
  std::string trading_day;
  char use[5];

  SysOrderKey() { store_key_detail::CopyFlags(use, 4, "1111"); }
  SysOrderKey(const std::string& account, const std::string& exchange, const std::string& order, const std::string& day,
              const char* flags)
      : account_no(account), exch(exchange), sys_order(order), trading_day(day) {
    store_key_detail::CopyFlags(use, 4, flags);
  }
  bool operator<(const SysOrderKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(exch, 1)
    STORE_KEY_CMP(sys_order, 2)
    STORE_KEY_CMP(trading_day, 3)
    return false;
  }
  bool Matches(const SysOrderKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(exch, 1)
    STORE_KEY_MATCH(sys_order, 2)
    STORE_KEY_MATCH(trading_day, 3)
    return true;
  }
};

// An order the terminal sent, before its first return: the account and the
// terminal's own number of the send (private_no, unique in the run), which
// every return of the order carries back.
struct SentOrderKey {
  std::string account_no;
  int32_t private_no = 0;
  char use[3];

  SentOrderKey() { store_key_detail::CopyFlags(use, 2, "11"); }
  SentOrderKey(const std::string& account, int32_t number, const char* flags)
      : account_no(account), private_no(number) {
    store_key_detail::CopyFlags(use, 2, flags);
  }
  bool operator<(const SentOrderKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(private_no, 1)
    return false;
  }
  bool Matches(const SentOrderKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(private_no, 1)
    return true;
  }
};

struct PositionKey {
  std::string account_no;
  std::string contract;
  std::string bs_flag;
  std::string sh_flag;
  char use[5];

  PositionKey() { store_key_detail::CopyFlags(use, 4, "1111"); }
  PositionKey(const std::string& account, const std::string& c, const std::string& bs, const std::string& sh,
              const char* flags = "1111")
      : account_no(account), contract(c), bs_flag(bs), sh_flag(sh) {
    store_key_detail::CopyFlags(use, 4, flags);
  }
  bool operator<(const PositionKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(contract, 1)
    STORE_KEY_CMP(bs_flag, 2)
    STORE_KEY_CMP(sh_flag, 3)
    return false;
  }
  bool Matches(const PositionKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(contract, 1)
    STORE_KEY_MATCH(bs_flag, 2)
    STORE_KEY_MATCH(sh_flag, 3)
    return true;
  }
};

#undef STORE_KEY_CMP
#undef STORE_KEY_MATCH

// --- the one key of each record type ---
//
// The store files every record under these; the views and the queries key
// their rows by the same fields, so that one record is one row everywhere.

// m_mapOrder: an order keeps its key through all its returns.
inline OrderKey OrderKeyOf(const CST::OrderData& order) {
  return OrderKey(order.account_no(), order.local_no(), order.session_id(), order.front_id(), "1111");
}
// The order that a deal fills.
inline OrderKey OrderKeyOf(const CST::DealData& deal) {
  return OrderKey(deal.account_no(), deal.local_no(), deal.session_id(), deal.front_id(), "1111");
}
// m_mapSysOrder and the change-price requests: an order by its exchange,
// the exchange's number and its trading day (order_date).
inline SysOrderKey SysOrderKeyOf(const CST::OrderData& order) {
  return SysOrderKey(order.account_no(), order.exch(), order.sys_order(), order.order_date(), "1111");
}
// The fields that name one order wherever it is acted on: the account, the
// exchange's name (exchange, number, trading day) and the session's
// (front, session, order reference) for before the number exists. A request
// that acts on an order carries these, copied from the order's own record.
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
  if (name.account_no() != order.account_no() || name.order_date() != order.order_date()) return false;
  if (!name.sys_order().empty()) return name.exch() == order.exch() && name.sys_order() == order.sys_order();
  return name.local_no() == order.local_no() && name.session_id() == order.session_id() &&
         name.front_id() == order.front_id();
}
// m_mapOrderBatch: an order's batch number, under its own date.
inline OrderBatchKey OrderBatchKeyOf(const CST::OrderData& order) {
  return OrderBatchKey(order.account_no(), order.local_no(), order.order_date(), order.session_id(), order.front_id(),
                       "11111");
}
// The change-price requests: an order by the name it has from its first
// return to its last (account, order reference, session, front, trading
// day), whether or not the exchange has numbered it yet; the cancel return
// may carry a number the request's record had not.
inline OrderBatchKey SessionOrderKeyOf(const CST::OrderData& order) { return OrderBatchKeyOf(order); }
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
inline TwoFieldKey CommiRateKeyOf(const std::string& account_no, const std::string& product_id) {
  return TwoFieldKey(account_no, product_id, "11");
}
// m_mapMarginRate: margin rates are kept by contract.
inline TwoFieldKey MarginRateKeyOf(const std::string& account_no, const std::string& contract) {
  return TwoFieldKey(account_no, contract, "11");
}

// Patterns: every order, deal or position of one account (account_no only
// flagged), or of every account ("0000").
inline OrderKey OrdersOf(const std::string& account_no) { return OrderKey(account_no, 0, 0, 0, "1000"); }
inline DealKey DealsOf(const std::string& account_no) { return DealKey(account_no, "", "", "", "", "10000"); }
inline PositionKey PositionsOf(const std::string& account_no) { return PositionKey(account_no, "", "", "", "1000"); }
inline OrderKey AllOrders() { return OrderKey("", 0, 0, 0, "0000"); }
inline SysOrderKey OrderNumbersOf(const std::string& account_no) { return SysOrderKey(account_no, "", "", "", "1000"); }
inline DealKey AllDeals() { return DealKey("", "", "", "", "", "00000"); }
