// The store's read operations for the windows: copies out, in key order, and
// the batch number the back office gives back.
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"

namespace {

// Fixture whose helpers put orders straight into the store's order map, so the read operations
// below see exactly the records each test adds.
class StoreRecordsTest : public StoreFixture {
 protected:
  // Every order is one lot of cu2405. The batch number goes into algo_no and the status defaults
  // to "a". The record is stored under OrderKeyOf(o), so a later order with the same key replaces
  // an earlier one.
  void AddOrder(const std::string& account, int local_no, int32_t batch, const std::string& status = "a") {
    CST::OrderData o = Order(account, "cu2405", "0", "0", 1);
    o.set_local_no(local_no);
    o.set_algo_no(batch);
    o.set_status(status);
    StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(o), o);
  }
  // Turns each order into "account/local_no", for example "A/2", so that a whole result, order
  // included, can be compared as one vector of strings.
  static std::vector<std::string> Accounts(const std::vector<CST::OrderData>& orders) {
    std::vector<std::string> out;
    for (const CST::OrderData& o : orders) out.push_back(o.account_no() + "/" + std::to_string(o.local_no()));
    return out;
  }
};

// Given a pointer, the Find calls copy the record out and return true. Given nullptr, they only
// report whether the record exists.
TEST_F(StoreRecordsTest, FindCopiesOutOrOnlyTellsWhetherTheRecordIsThere) {
  AddContract("cu2405", "SHFE", 5);
  CST::MarketData q;
  q.set_instrumentid("cu2405");
  q.set_lastprice(70010);
  StoreTestAccess(store).m_mapMarket.Set("cu2405", q);
  LogIn("A");

  CST::ContractData c;
  ASSERT_TRUE(store.FindContract("cu2405", &c));
  EXPECT_EQ(5, c.hands());
  CST::MarketData quote;
  ASSERT_TRUE(store.FindQuote("cu2405", &quote));
  EXPECT_EQ(70010, quote.lastprice());
  AccountState state;
  ASSERT_TRUE(store.FindAccount("A", &state));
  EXPECT_TRUE(state.logged_in);
  EXPECT_TRUE(store.FindContract("cu2405", nullptr));
  EXPECT_TRUE(store.FindQuote("cu2405", nullptr));
  EXPECT_TRUE(store.FindAccount("A", nullptr));

  // Absent: false, and what the caller holds stays as it was.
  EXPECT_FALSE(store.FindContract("m2409", &c));
  EXPECT_EQ(5, c.hands());
  EXPECT_FALSE(store.FindQuote("m2409", &quote));
  EXPECT_EQ(70010, quote.lastprice());
  EXPECT_FALSE(store.FindAccount("B", &state));
  EXPECT_TRUE(state.logged_in);
  EXPECT_FALSE(store.FindContract("m2409", nullptr));
  EXPECT_FALSE(store.FindAccount("B", nullptr));
}

// Contracts are added m2409 first and accounts B first, yet every list below comes out sorted by
// key rather than by order of insertion.
TEST_F(StoreRecordsTest, CodeListsComeInKeyOrderAndByExchange) {
  AddContract("m2409", "DCE");
  AddContract("cu2405", "SHFE");
  AddContract("al2406", "SHFE");
  CST::VarietyData v;
  StoreTestAccess(store).m_mapVariety.Set("rb", v);
  StoreTestAccess(store).m_mapVariety.Set("al", v);
  LogIn("B");
  LogIn("A");

  // An empty exchange stands for all exchanges. An exchange with no contracts yields an empty
  // list, not an error.
  const struct {
    const char* what;
    std::string exchange;
    std::vector<std::string> codes;
  } cases[] = {
      {"all exchanges", "", {"al2406", "cu2405", "m2409"}},
      {"one exchange", "SHFE", {"al2406", "cu2405"}},
      {"an exchange without contracts", "CZCE", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.codes, store.ContractCodes(c.exchange)) << c.what;
  EXPECT_EQ((std::vector<std::string>{"al2406", "cu2405", "m2409"}), store.ContractCodes());
  EXPECT_EQ((std::vector<std::string>{"al", "rb"}), store.VarietyCodes());
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), store.AccountNos());

  std::vector<std::string> shfe;
  for (const CST::ContractData& c : store.CopyContracts([](const CST::ContractData& c) { return c.exch() == "SHFE"; }))
    shfe.push_back(c.contract());
  EXPECT_EQ((std::vector<std::string>{"al2406", "cu2405"}), shfe);
}

// The orders are added as B/1, A/2, A/1, C/3, and the results below expect A/1, A/2, B/1, C/3,
// which is key order. Only A's orders carry batch 7.
TEST_F(StoreRecordsTest, OrdersAndDealsOfOneAccountOrOfAll) {
  AddOrder("B", 1, 0);
  AddOrder("A", 2, 7);
  AddOrder("A", 1, 7);
  AddOrder("C", 3, 8);
  for (const char* account : {"B", "A"}) {
    CST::DealData d;
    d.set_account_no(account);
    d.set_sys_match(std::string("m") + account);
    StoreTestAccess(store).m_mapDeal.Set(DealKeyOf(d), d);
  }

  EXPECT_EQ((std::vector<std::string>{"A/1", "A/2"}), Accounts(store.AccountOrders("A")));
  // An empty account number selects the orders of every account.
  EXPECT_EQ((std::vector<std::string>{"A/1", "A/2", "B/1", "C/3"}), Accounts(store.AccountOrders("")));
  EXPECT_TRUE(store.AccountOrders("D").empty());
  EXPECT_EQ((std::vector<std::string>{"A/1", "A/2"}),
            Accounts(store.CopyOrders([](const CST::OrderData& o) { return o.algo_no() == 7; })));
  // One deal is stored per account, keyed by its sys_match, so B's list holds only "mB".
  ASSERT_EQ(1u, store.AccountDeals("B").size());
  EXPECT_EQ("mB", store.AccountDeals("B")[0].sys_match());
  EXPECT_EQ(2u, store.AccountDeals("").size());

  std::vector<std::string> visited;
  store.VisitOrders(
      [&](const CST::OrderData& o) { visited.push_back(o.account_no() + "/" + std::to_string(o.local_no())); });
  EXPECT_EQ((std::vector<std::string>{"A/1", "A/2", "B/1", "C/3"}), visited);
  std::vector<std::string> loggedIn;
  LogIn("A");
  AccountState out;
  // Account Z is stored directly as logged out. VisitAccounts still visits it, but the filter
  // keeps only A, which LogIn marked as logged in.
  out.logged_in = false;
  StoreTestAccess(store).m_mapAccount.Set("Z", out);
  store.VisitAccounts([&](const std::string& account, const AccountState& s) {
    if (s.logged_in) loggedIn.push_back(account);
  });
  EXPECT_EQ(std::vector<std::string>{"A"}, loggedIn);
}

// RestoreOrderBatchNo writes the given number only when the stored algo_no is 0. Order 1 (batch 0)
// takes 9, order 2 keeps 5, and order 3 is not found, so the Get below leaves stored at its
// default 0.
TEST_F(StoreRecordsTest, BatchNumberFromTheBackOfficeOnlyFillsAMissingOne) {
  AddOrder("A", 1, 0);
  AddOrder("A", 2, 5);
  const struct {
    const char* what;
    int local_no;
    bool restored;
    int32_t after;
  } cases[] = {
      {"missing: given", 1, true, 9},
      {"already given: kept", 2, false, 5},
      {"unknown order", 3, false, 0},
  };
  for (const auto& c : cases) {
    const OrderKey key("A", c.local_no, 0, 0);
    CST::OrderData copy;
    EXPECT_EQ(c.restored, store.RestoreOrderBatchNo(key, 9, &copy)) << c.what;
    // On a false return the copy is not filled. For order 2 it stays 0 even though the stored
    // batch is 5.
    EXPECT_EQ(c.restored ? 9 : 0, copy.algo_no()) << c.what;
    CST::OrderData stored;
    StoreTestAccess(store).m_mapOrder.Get(key, stored);
    EXPECT_EQ(c.after, stored.algo_no()) << c.what;
  }
  // Order 1 received 9 in the first case, so a second restore, here with 4, returns false.
  EXPECT_FALSE(store.RestoreOrderBatchNo(OrderKey("A", 1, 0, 0), 4, nullptr)) << "given once";

  // RecordOrderBatch stores the number in a separate map keyed by session, independent of the
  // order's algo_no.
  const OrderKey key = OrderKey::BySession("A", 1, 0, 0, "20240105");
  store.RecordOrderBatch(key, 9);
  int32_t batch = 0;
  ASSERT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(key, batch));
  EXPECT_EQ(9, batch);
}

}  // namespace
