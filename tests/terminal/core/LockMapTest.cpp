#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LockMap.h"
#include "StoreKeys.h"

namespace {

TEST(StoreKeys, OrderKeysCompareOnlyFieldsBothFlag) {
  struct Case {
    OrderKey a, b;
    bool equivalent;
  };
  const Case cases[] = {
      {{"A", 1, 2, 3}, {"A", 1, 2, 3}, true},         {{"A", 1, 2, 3}, {"A", 1, 2, 4}, false},
      {{"A", 0, 0, 0, "1000"}, {"A", 7, 8, 9}, true}, {{"A", 0, 0, 0, "1000"}, {"AB", 7, 8, 9}, false},
      {{"A", 0, 0, 0, "1000"}, {"", 7, 8, 9}, false}, {{"X", 5, 0, 0, "0100"}, {"A", 5, 1, 1}, true},
      {{"X", 0, 0, 0, "0000"}, {"A", 5, 1, 1}, true},
  };
  for (const Case& c : cases) {
    bool eq = !(c.a < c.b) && !(c.b < c.a);
    EXPECT_EQ(eq, c.equivalent) << c.a.account_no << "/" << c.a.use << " vs " << c.b.account_no;
  }
}

TEST(StoreKeys, StringsCompareByUnsignedBytesAndIntegersSigned) {
  EXPECT_TRUE(TwoFieldKey("A", "z") < TwoFieldKey("A", "\xb0\xa1"));  // GBK byte above ASCII
  EXPECT_TRUE(TwoFieldKey("A", "ab") < TwoFieldKey("A", "abc"));
  EXPECT_TRUE(OrderKey("A", -1, 0, 0) < OrderKey("A", 1, 0, 0));
}

TEST(StoreKeys, PositionsOfTwoSidesAreTwoEntries) {
  CLockMap<PositionKey, int> map;
  map.Set(PositionKey("A", "cu2405", "0", "0"), 1);
  map.Set(PositionKey("A", "cu2405", "1", "0"), 2);
  EXPECT_EQ(map.Size(), 2u);
}

TEST(StoreKeys, FlagsTextIsCopiedAndShortTextPadsWithZeroFlags) {
  DealKey k("A", "", "", "", "", "1");
  EXPECT_STREQ(k.use, "10000");
  OrderBatchKey b;
  EXPECT_STREQ(b.use, "11111");
}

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

TEST(LockMap, EraseMatchingAccountRemovesOnlyThatAccount) {
  CLockMap<OrderKey, int> map;
  map.Set(OrderKey("A", 1, 1, 1), 1);
  map.Set(OrderKey("A", 2, 1, 1), 2);
  map.Set(OrderKey("AB", 1, 1, 1), 3);
  map.Set(OrderKey("", 1, 1, 1), 4);
  EXPECT_EQ(map.EraseMatching(OrderKey("A", 0, 0, 0, "1000")), 2);
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_TRUE(map.Contains(OrderKey("AB", 1, 1, 1)));
  EXPECT_TRUE(map.Contains(OrderKey("", 1, 1, 1)));
  EXPECT_EQ(map.EraseMatching(OrderKey("A", 0, 0, 0, "1000")), 0);
  CLockMap<OrderKey, int> empty;
  EXPECT_EQ(empty.EraseMatching(OrderKey("A", 0, 0, 0, "1000")), 0);
}

TEST(LockMap, EraseMatchingFullKeyRemovesOneEntry) {
  CLockMap<DealKey, int> map;
  map.Set(DealKey("A", "SHFE", "1", "10", "20240105", "11111"), 1);
  map.Set(DealKey("A", "SHFE", "1", "11", "20240105", "11111"), 2);
  map.Set(DealKey("A", "DCE", "1", "10", "20240105", "11111"), 3);  // the same numbers on another exchange
  map.Set(DealKey("A", "SHFE", "1", "10", "20240108", "11111"), 4);  // or on the next day
  EXPECT_EQ(map.EraseMatching(DealKey("A", "SHFE", "1", "10", "20240105", "11111")), 1);
  EXPECT_TRUE(map.Contains(DealKey("A", "SHFE", "1", "11", "20240105", "11111")));
  EXPECT_TRUE(map.Contains(DealKey("A", "DCE", "1", "10", "20240105", "11111")));
  EXPECT_TRUE(map.Contains(DealKey("A", "SHFE", "1", "10", "20240108", "11111")));
}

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
    threads.emplace_back([&map, t] {
      std::string account = "acc" + std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        map.Set(OrderKey(account, i % 50, 1, 1), i);
        map.Update(OrderKey(account, i % 50, 1, 1), [](int& v) { ++v; });
        std::vector<int> seen;
        map.CollectMatching(OrderKey(account, 0, 0, 0, "1000"), seen);
        if (i % 100 == 0) map.EraseMatching(OrderKey(account, 0, 0, 0, "1000"));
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
    map.CollectMatching(OrderKey("acc" + std::to_string(t), 0, 0, 0, "1000"), values);
    ASSERT_EQ(values.size(), 50u) << t;
    for (int key = 0; key < 50; ++key) EXPECT_EQ(values[key], 1951 + key) << t << " " << key;
  }
}

}  // namespace
