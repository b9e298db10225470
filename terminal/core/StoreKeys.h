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

#define STORE_KEY_CMP(field, i)                                                                         \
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

// Exchanges number their orders and trades independently: a deal is known by
// its exchange too. The flags have no default, so that a key written for the
// three-field form cannot compile into a wrong pattern.
struct DealKey {
  std::string account_no;
  std::string exch;
  std::string sys_order;
  std::string sys_match;
  char use[5];

  DealKey() { store_key_detail::CopyFlags(use, 4, "1111"); }
  DealKey(const std::string& account, const std::string& exchange, const std::string& order,
          const std::string& match, const char* flags)
      : account_no(account), exch(exchange), sys_order(order), sys_match(match) {
    store_key_detail::CopyFlags(use, 4, flags);
  }
  bool operator<(const DealKey& other) const {
    STORE_KEY_CMP(account_no, 0)
    STORE_KEY_CMP(exch, 1)
    STORE_KEY_CMP(sys_order, 2)
    STORE_KEY_CMP(sys_match, 3)
    return false;
  }
  bool Matches(const DealKey& pattern) const {
    STORE_KEY_MATCH(account_no, 0)
    STORE_KEY_MATCH(exch, 1)
    STORE_KEY_MATCH(sys_order, 2)
    STORE_KEY_MATCH(sys_match, 3)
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
