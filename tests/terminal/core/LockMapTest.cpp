/*
 * Tests the store's key types and CLockMap. A key's use text flags which fields take part in a
 * comparison, so one key type serves both as an exact key and as a selection pattern. The key
 * tests cover equivalence under flags, sort order, byte and sign rules, and NamesOrder matching.
 * The map tests cover replace-on-set, missing-key reads, erase and collect by pattern, locked
 * update, and a concurrent run whose end state can be worked out.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LockMap.h"
#include "StoreKeys.h"

namespace {

// Returns a copy of the key with its use text replaced, so only the fields flagged '1' take part
// in comparisons.
OrderKey Flagged(OrderKey key, const char* flags) {
  key.SetFlags(flags);
  return key;
}

TEST(StoreKeys, OrderKeysCompareOnlyFieldsBothFlag) {
  struct Case {
    OrderKey a, b;
    bool equivalent;
  };
  // The account is compared whole: OrdersOf("A") matches "A" but not "AB" or "". "0001000" flags
  // one field, and X/5 matching A/5 shows it is the reference number.
  const Case cases[] = {
      {{"A", 1, 2, 3}, {"A", 1, 2, 3}, true},
      {{"A", 1, 2, 3}, {"A", 1, 2, 4}, false},
      {OrdersOf("A"), {"A", 7, 8, 9}, true},
      {OrdersOf("A"), {"AB", 7, 8, 9}, false},
      {OrdersOf("A"), {"", 7, 8, 9}, false},
      {Flagged({"X", 5, 0, 0}, "0001000"), {"A", 5, 1, 1}, true},
      {AllOrders(), {"A", 5, 1, 1}, true},
      // By session on any day, and within its day.
      {OrderKey::BySession("A", 1, 2, 3, "20240105"), OrderKey::BySession("A", 1, 2, 3, "20240108"), false},
      {OrderKey::BySession("A", 1, 2, 3, "20240105"), {"A", 1, 2, 3}, true},
      // By exchange: the number is unique within its exchange and day only.
      {OrderKey::ByExchange("A", "SHFE", "7", "20240105"), OrderKey::ByExchange("A", "DCE", "7", "20240105"), false},
      {OrderKey::ByExchange("A", "SHFE", "7", "20240105"), OrderKey::ByExchange("A", "SHFE", "7", "20240108"), false},
      {OrderKey::ByExchange("A", "SHFE", "7", "20240105"), OrderKey::ByExchange("A", "SHFE", "7"), true},
      {OrdersOf("A"), OrderKey::ByExchange("A", "SHFE", "7", "20240105"), true},
  };
  for (const Case& c : cases) {
    // Equivalence as an ordered map sees it: neither key is less than the other.
    bool eq = !(c.a < c.b) && !(c.b < c.a);
    EXPECT_EQ(eq, c.equivalent) << c.a.account_no << "/" << c.a.use << " vs " << c.b.account_no << "/" << c.b.use;
  }
}

// Each form orders as its fields read: orderbatch.dat is written in the order
// of m_mapOrderBatch (account, reference, day, session, front), and the
// numbers of an account sort by exchange before their day.
TEST(StoreKeys, EachOrderKeyFormOrdersByItsOwnFields) {
  // Within an account, BySession sorts by reference before day, and ByExchange by exchange before
  // number before day. Account "B" sorts before "BA" because it is a prefix.
  EXPECT_TRUE(OrderKey::BySession("A", 1, 9, 9, "20240105") < OrderKey::BySession("A", 1, 1, 1, "20240108"));
  EXPECT_TRUE(OrderKey::BySession("A", 1, 9, 9, "20240108") < OrderKey::BySession("A", 2, 1, 1, "20240105"));
  EXPECT_TRUE(OrderKey("A", 1, 1, 9) < OrderKey("A", 1, 2, 1));
  EXPECT_TRUE(OrderKey::ByExchange("A", "DCE", "9", "20240108") < OrderKey::ByExchange("A", "SHFE", "1", "20240105"));
  EXPECT_TRUE(OrderKey::ByExchange("A", "DCE", "1", "20240108") < OrderKey::ByExchange("A", "DCE", "2", "20240105"));
  EXPECT_TRUE(OrderKey::ByExchange("B", "CZCE", "1", "20240105") <
              OrderKey::ByExchange("BA", "CFFEX", "1", "20240105"));
}

// Whether a record is the order a name names: by exchange when the name has a
// number, else by session; always within the day.
TEST(StoreKeys, NamesOrderByExchangeOrBySessionWithinItsDay) {
  CST::OrderData order;
  order.set_account_no("A");
  order.set_exch("SHFE");
  order.set_sys_order("7");
  order.set_order_date("20240105");
  order.set_local_no(1);
  order.set_session_id(2);
  order.set_front_id(3);
  // byNumber keeps the exchange number. bySession has the number and exchange cleared, so
  // NamesOrder has to match it by session.
  const CST::OrderData byNumber = OrderNameOf(order);
  CST::OrderData bySession = OrderNameOf(order);
  bySession.clear_sys_order();
  bySession.clear_exch();
  EXPECT_TRUE(NamesOrder(byNumber, order));
  EXPECT_TRUE(NamesOrder(bySession, order));
  struct Change {
    const char* what;
    void (*apply)(CST::OrderData&);
    bool byNumber, bySession;
  };
  // Changing the account or day breaks both matches. Changing the exchange or number breaks only
  // the by-number match, and changing the reference, session or front breaks only the by-session
  // match.
  const Change changes[] = {
      {"account", [](CST::OrderData& o) { o.set_account_no("B"); }, false, false},
      {"day", [](CST::OrderData& o) { o.set_order_date("20240108"); }, false, false},
      {"exchange", [](CST::OrderData& o) { o.set_exch("DCE"); }, false, true},
      {"number", [](CST::OrderData& o) { o.set_sys_order("8"); }, false, true},
      {"reference", [](CST::OrderData& o) { o.set_local_no(9); }, true, false},
      {"session", [](CST::OrderData& o) { o.set_session_id(9); }, true, false},
      {"front", [](CST::OrderData& o) { o.set_front_id(9); }, true, false},
  };
  for (const Change& c : changes) {
    CST::OrderData other = order;
    c.apply(other);
    EXPECT_EQ(c.byNumber, NamesOrder(byNumber, other)) << c.what;
    EXPECT_EQ(c.bySession, NamesOrder(bySession, other)) << c.what;
  }
}

TEST(StoreKeys, StringsCompareByUnsignedBytesAndIntegersSigned) {
  // 0xB0 sorts above 'z' (0x7A) only when bytes are compared as unsigned.
  EXPECT_TRUE(AccountCodeKey("A", "z") < AccountCodeKey("A", "\xb0\xa1"));  // GBK byte above ASCII
  EXPECT_TRUE(AccountCodeKey("A", "ab") < AccountCodeKey("A", "abc"));
  EXPECT_TRUE(OrderKey("A", -1, 0, 0) < OrderKey("A", 1, 0, 0));
}

// The buy/sell flag is part of the key, so the two sides of one contract are kept apart.
TEST(StoreKeys, PositionsOfTwoSidesAreTwoEntries) {
  CLockMap<PositionKey, int> map;
  map.Set(PositionKey("A", "cu2405", "0", "0"), 1);
  map.Set(PositionKey("A", "cu2405", "1", "0"), 2);
  EXPECT_EQ(map.Size(), 2u);
}

// A short flag text is padded with '0' up to the key's field count: "1" becomes "10000" for
// DealKey. A default OrderKey uses kBySession.
TEST(StoreKeys, FlagsTextIsCopiedAndShortTextPadsWithZeroFlags) {
  DealKey k("A", "", "", "", "", "1");
  EXPECT_STREQ(k.use, "10000");
  OrderKey b;
  EXPECT_STREQ(b.use, OrderKey::kBySession);
  EXPECT_STREQ(OrderKey::BySession("A", 1, 2, 3, "20240105").use, "1001111");
}

// The second key is equivalent to the first, so Set replaces the value and the size stays 1.
TEST(LockMap, SetReplacesEquivalentEntry) {
  CLockMap<OrderKey, std::string> map;
  map.Set(OrderKey("A", 1, 2, 3), "first");
  map.Set(OrderKey("A", 1, 2, 3), "second");
  std::string out;
  EXPECT_EQ(map.Size(), 1u);
  EXPECT_TRUE(map.Get(OrderKey("A", 1, 2, 3), out));
  EXPECT_EQ(out, "second");
}

TEST(LockMap, GetOnMissingKeyLeavesOutputUntouched) {
  CLockMap<std::string, int> map;
  int out = 42;
  EXPECT_FALSE(map.Get("none", out));
  EXPECT_EQ(out, 42);
}

// EraseMatching returns the count removed: 2 here, then 0 on a repeat, and 0 on an empty map.
TEST(LockMap, EraseMatchingAccountRemovesOnlyThatAccount) {
  CLockMap<OrderKey, int> map;
  map.Set(OrderKey("A", 1, 1, 1), 1);
  map.Set(OrderKey("A", 2, 1, 1), 2);
  map.Set(OrderKey("AB", 1, 1, 1), 3);
  map.Set(OrderKey("", 1, 1, 1), 4);
  EXPECT_EQ(map.EraseMatching(OrdersOf("A")), 2);
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_TRUE(map.Contains(OrderKey("AB", 1, 1, 1)));
  EXPECT_TRUE(map.Contains(OrderKey("", 1, 1, 1)));
  EXPECT_EQ(map.EraseMatching(OrdersOf("A")), 0);
  CLockMap<OrderKey, int> empty;
  EXPECT_EQ(empty.EraseMatching(OrdersOf("A")), 0);
}

// A key with every field flagged removes one entry. Exchange and day alone are enough to keep the
// other two.
TEST(LockMap, EraseMatchingFullKeyRemovesOneEntry) {
  CLockMap<DealKey, int> map;
  map.Set(DealKey("A", "SHFE", "1", "10", "20240105", "11111"), 1);
  map.Set(DealKey("A", "SHFE", "1", "11", "20240105", "11111"), 2);
  map.Set(DealKey("A", "DCE", "1", "10", "20240105", "11111"), 3);   // the same numbers on another exchange
  map.Set(DealKey("A", "SHFE", "1", "10", "20240108", "11111"), 4);  // or on the next day
  EXPECT_EQ(map.EraseMatching(DealKey("A", "SHFE", "1", "10", "20240105", "11111")), 1);
  EXPECT_TRUE(map.Contains(DealKey("A", "SHFE", "1", "11", "20240105", "11111")));
  EXPECT_TRUE(map.Contains(DealKey("A", "DCE", "1", "10", "20240105", "11111")));
  EXPECT_TRUE(map.Contains(DealKey("A", "SHFE", "1", "10", "20240108", "11111")));
}

// Values come back in key order, so A's 1 and 2 come before B's 3 even though B was inserted
// first. "00000" compares no field and matches everything.
TEST(LockMap, CollectMatchingCopiesFlaggedSelection) {
  CLockMap<DealKey, int> map;
  map.Set(DealKey("B", "SHFE", "1", "1", "20240105", "11111"), 3);
  map.Set(DealKey("A", "SHFE", "1", "1", "20240105", "11111"), 1);
  map.Set(DealKey("A", "SHFE", "2", "1", "20240105", "11111"), 2);
  std::vector<int> ofA, all;
  map.CollectMatching(DealKey("A", "", "", "", "", "10000"), ofA);
  map.CollectMatching(DealKey("", "", "", "", "", "00000"), all);
  EXPECT_EQ(ofA, (std::vector<int>{1, 2}));
  EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
}

// Update changes the stored value from 1 to 6 and returns false for a missing key.
TEST(LockMap, UpdateChangesValueUnderLock) {
  CLockMap<std::string, int> map;
  map.Set("k", 1);
  EXPECT_TRUE(map.Update("k", [](int& v) { v += 5; }));
  EXPECT_FALSE(map.Update("missing", [](int& v) { v = 0; }));
  int out = 0;
  map.Get("k", out);
  EXPECT_EQ(out, 6);
}

TEST(LockMap, ConcurrentWritersAndReadersStayConsistent) {
  CLockMap<OrderKey, int> map;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread works only on its own account, so the threads never touch one another's keys and
    // the final values are predictable.
    threads.emplace_back([&map, t] {
      std::string account = "acc" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        map.Set(OrderKey(account, i % 50, 1, 1), i);
        map.Update(OrderKey(account, i % 50, 1, 1), [](int& v) { ++v; });
        std::vector<int> seen;
        map.CollectMatching(OrdersOf(account), seen);
        // This erase runs at every hundredth step, and the last one is at i = 1900.
        if (i % 100 == 0) map.EraseMatching(OrdersOf(account));
      }
    });
  }
  for (auto& th : threads) th.join();
  // Each thread owns its account's entries, so the end state is known: its
  // last erase came at i = 1900, and every key was set (and raised by one)
  // again after it, last at i = 1950 + key.
  EXPECT_EQ(map.Size(), 200u);
  for (int t = 0; t < 4; ++t) {
    std::vector<int> values;
    map.CollectMatching(OrdersOf("acc" + std::to_string(t)), values);
    // Results are in key order, so values[key] belongs to reference number key.
    ASSERT_EQ(values.size(), 50u) << t;
    for (int key = 0; key < 50; ++key) EXPECT_EQ(values[key], 1951 + key) << t << " " << key;
  }
}

}  // namespace
