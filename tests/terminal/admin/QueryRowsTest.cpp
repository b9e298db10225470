// The query pages' rules without windows: keys, filters, cells, texts and the
// totals of the order, deal, position, fund and contract pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include "PriceCases.h"
#include "PriceDigits.h"
#include "QueryRows.h"
#include "QueryTestSupport.h"

using namespace query;
using querytest::G;
using querytest::StoreRecords;
using recordrows::AveragePrice;
using recordrows::FloatingProfit;

namespace {

// GridCellText is called on a copy so that the const cell passed in stays untouched; its text goes
// through FromGbk so it can be compared with the UTF-8 literals below.
QString Text(const Grid_Cell_tag& cell) {
  Grid_Cell_tag copy = cell;
  return FromGbk(GridCellText(copy));
}

// Columns are counted from 1, as the grid's captions number them (成交量 is 12 on the order page).
// at() throws on a column past the row's width, so a short row fails the test instead of reading
// past the end.
QString Cell(const QueryRow& row, size_t dataColumn) { return Text(row.cells.at(dataColumn - 1)); }

QueryRow AddOrder(COrderRows& rows, const CST::OrderData& o, std::optional<int> decimals, const std::string& name) {
  return rows.Add(OrderRecord{o, decimals, name});
}
QueryRow AddDeal(CDealRows& rows, const CST::DealData& d, std::optional<int> decimals, const std::string& name) {
  return rows.Add(DealRecord{d, decimals, name});
}
QueryRow AddPosition(CPositionRows& rows, const CST::PositionData& p, int multiplier, bool hasLast, double last,
                     const std::string& name, std::optional<int> decimals = std::nullopt) {
  // With hasLast false the record gets no latest price at all, and last is ignored; this is how
  // the "no quote" cases reach the row builder.
  return rows.Add(PositionRecord{p, decimals, name, multiplier, hasLast ? std::optional<double>(last) : std::nullopt});
}

// The fixture's records put contracts, quotes, accounts, orders and deals into the store that
// StoreRecords::Store() returns, which the TEST_F cases then read through the query helpers.
class QueryRowsTest : public ShellTest {
 protected:
  StoreRecords records;
};

// --- keys ---

TEST(QueryKeys, FieldsThatRunTogetherStillGiveTwoKeys) {
  // Session 123 with number 1 and session 23 with number 11 join to the same digits "1231", so the
  // key must keep the fields apart to tell these orders apart.
  CST::OrderData a = StoreRecords::MakeOrder("8001", 1, "a");
  a.set_session_id(123);
  CST::OrderData b = StoreRecords::MakeOrder("8001", 11, "a");
  b.set_session_id(23);
  EXPECT_NE(OrderRowKey(a), OrderRowKey(b));
  // A copy gives the same key, so the key depends only on the record's fields.
  EXPECT_EQ(OrderRowKey(a), OrderRowKey(CST::OrderData(a)));

  // "8001" + "a1" and "8001a" + "1" also join to one text; the position key must still differ.
  CST::PositionData p1, p2;
  p1.set_account_no("8001");
  p1.set_contract("a1");
  p1.set_bs_flag("0");
  p2.set_account_no("8001a");
  p2.set_contract("1");
  p2.set_bs_flag("0");
  EXPECT_NE(PositionRowKey(p1), PositionRowKey(p2));

  // Both legs of a self-trade: one trade number, two orders.
  CST::DealData buy = StoreRecords::MakeDeal("8001", "77", "09:30:00", "0");
  // The sell leg shares the buy's trade number and differs only in side and order number, so both
  // legs need their own rows.
  CST::DealData sell = buy;
  sell.set_bs_flag("1");
  sell.set_sys_order("other");
  EXPECT_NE(DealRowKey(buy), DealRowKey(sell));
  // The exchange numbers afresh every day: one number on two days, two rows.
  CST::DealData yesterday = buy;
  // yesterday was copied before buy got its day, so the two deals differ only in trading day.
  buy.set_trading_day("20240605");
  yesterday.set_trading_day("20240604");
  EXPECT_NE(DealRowKey(buy), DealRowKey(yesterday));
}

TEST(QueryKeys, TotalRowsHaveTheirOwnKeys) {
  CST::FundData fund;
  fund.set_account_no(G("合计"));
  // An account literally named 合计 must not take the place of the totals row.
  EXPECT_NE(FundRowKey(fund), TotalKey(G("合计")));
  // An empty field and an empty key list must not match the totals key made from an empty caption
  // either.
  EXPECT_NE(RowKey({""}), TotalKey(""));
  EXPECT_NE(RowKey({}), TotalKey(""));
}

// --- texts and numbers ---

TEST(QueryTexts, RiskRatio) {
  CST::FundData f;
  f.set_hold_margin(30000);
  f.set_last_remain(100000);
  // 30000 of margin over a base of 100000 gives 30.00%.
  EXPECT_EQ(RiskRatioText(f), "30.00%");
  f.set_last_remain(0);
  // A zero base gives "0" instead of a division by zero.
  EXPECT_EQ(RiskRatioText(f), "0");
  // d counts the position profit, the close profit, deposits and commission.
  f.set_last_remain(90000);
  f.set_hold_profit(5000);
  f.set_drop_profit(6000);
  f.set_commi(2000);
  f.set_today_inout(1000);
  EXPECT_EQ(RiskRatioText(f), "30.00%");
}

// --- order pages ---

TEST(QueryOrders, Filter) {
  struct Case {
    const char* name;
    OrderFilter filter;
    std::vector<std::string> listed;  // statuses of the listed orders
  };
  OrderFilter none;
  // All five status boxes unchecked.
  for (bool& s : none.status) s = false;
  OrderFilter allBox = none;
  allBox.all = true;
  // The contract "zz" is set to show that the all-orders box still lists every status below.
  allBox.contract = "zz";
  OrderFilter onlyB = none;
  onlyB.status[1] = true;
  // Statuses f and n are listed even with every box cleared, while e and q appear only under the
  // all-orders box.
  const Case cases[] = {
      {"defaults", OrderFilter(), {"a", "b", "c", "d", "p", "f", "n"}},
      {"all five unchecked", none, {"f", "n"}},
      {"one item", onlyB, {"b", "f", "n"}},
      {"all orders whatever the boxes say", allBox, {"a", "b", "c", "d", "p", "e", "q", "f", "n"}},
  };
  const std::vector<std::string> statuses = {"a", "b", "c", "d", "p", "e", "q", "f", "n"};
  for (const Case& c : cases) {
    std::vector<std::string> listed;
    for (const std::string& s : statuses)
      if (OrderListed(StoreRecords::MakeOrder("A", 1, s), c.filter)) listed.push_back(s);
    EXPECT_EQ(listed, c.listed) << c.name;
  }
  std::vector<std::string> rejected;
  for (const std::string& s : statuses)
    if (RejectedListed(StoreRecords::MakeOrder("A", 1, s))) rejected.push_back(s);
  // The rejected page lists only e and q, whatever the boxes say.
  EXPECT_EQ(rejected, (std::vector<std::string>{"e", "q"}));
}

TEST(QueryOrders, ContractAndExchangeCompareExactly) {
  const CST::OrderData order = StoreRecords::MakeOrder("A", 1, "a", "0", 1, "rb2410", "SHFE");
  const struct {
    const char* contract;
    const char* exchange;
    bool listed;
  } cases[] = {
      {"", "", true},     {"rb2410", "", true}, {"RB2410", "", false},
      {"", "SHFE", true}, {"", "shfe", false},  {"rb2410", "DCE", false},
  };
  for (const auto& c : cases) {
    OrderFilter f;
    f.contract = c.contract;
    f.exchange = c.exchange;
    EXPECT_EQ(OrderListed(order, f), c.listed) << c.contract << "/" << c.exchange;
    // The deal filter must give the same answer as the order filter for each case in this table.
    EXPECT_EQ(DealListed(StoreRecords::MakeDeal("A", "1", "09:00:00"), DealFilter{c.contract, c.exchange}), c.listed);
  }
}

TEST(QueryOrders, TotalsCountRowsAndSumTheVolumes) {
  for (COrderRows::Page page : {COrderRows::Page::Orders, COrderRows::Page::Rejected}) {
    const bool orders = page == COrderRows::Page::Orders;
    COrderRows rows(page);
    // Volumes 3 (bought), 5 (bought, 2 traded and 3 open) and 2 (sold): buy subtotal 8, sell 2,
    // total 10.
    AddOrder(rows, StoreRecords::MakeOrder("A", 1, "a", "0", 3), 0, "");
    CST::OrderData part = StoreRecords::MakeOrder("A", 2, "p", "0", 5);
    part.set_cvol(2);
    part.set_nvol(3);
    AddOrder(rows, part, 0, "");
    AddOrder(rows, StoreRecords::MakeOrder("A", 3, "a", "1", 2), 0, "");
    const std::vector<QueryRow> totals = rows.Totals();
    // The order page has 18 columns and the rejected page 15, so the volume sum sits in column 10
    // or 9 respectively.
    const size_t width = orders ? 18 : 15;
    ASSERT_EQ(totals.size(), 3u);
    // The captions count rows: three orders, two bought, one sold.
    EXPECT_EQ(Cell(totals[0], 3), QStringLiteral("(合计)3条"));
    EXPECT_EQ(Cell(totals[0], 4), QString());
    EXPECT_EQ(Cell(totals[1], 3), QStringLiteral("买小计"));
    EXPECT_EQ(Cell(totals[1], 4), QStringLiteral("共2条"));
    EXPECT_EQ(Cell(totals[2], 3), QStringLiteral("卖小计"));
    EXPECT_EQ(Cell(totals[2], 4), QStringLiteral("共1条"));
    // The volume columns add up the rows counted.
    const size_t vol = orders ? 10 : 9;
    EXPECT_EQ(Cell(totals[0], vol), QStringLiteral("10"));
    EXPECT_EQ(Cell(totals[1], vol), QStringLiteral("8"));
    EXPECT_EQ(Cell(totals[2], vol), QStringLiteral("2"));
    if (orders) {
      // Only the partly traded order adds traded and open lots, so the buy subtotal shows 2 and 3.
      EXPECT_EQ(Cell(totals[1], 12), QStringLiteral("2"));  // 成交量
      EXPECT_EQ(Cell(totals[1], 14), QStringLiteral("3"));  // 未成交量
    }
    for (const QueryRow& t : totals) {
      ASSERT_EQ(t.cells.size(), width);
      // Numbers under the volume columns only: nothing under 委托号 or the
      // prices, which have no sum.
      EXPECT_EQ(Cell(t, 2), QString());
      const std::set<size_t> sums = orders ? std::set<size_t>{10, 12, 14} : std::set<size_t>{9};
      for (size_t c = 5; c <= width; ++c) {
        // Only the summed volume columns hold numbers ('N'); every other column from 5 on must be
        // empty text.
        EXPECT_EQ(t.cells[c - 1].cType == 'N', sums.count(c) != 0) << c;
        if (sums.count(c) == 0 && c != 3 && c != 4) EXPECT_EQ(Cell(t, c), QString()) << c;
      }
    }
    EXPECT_NE(totals[0].key, totals[1].key);
    rows.Clear();
    // After Clear the caption still shows with a count of 0.
    EXPECT_EQ(Cell(rows.Totals()[0], 3), QStringLiteral("(合计)0条"));
  }
}

TEST_F(QueryRowsTest, OrderCellsAndPriceDecimals) {
  // The contract gives au2408 two price decimals, so a price of 560.1 shows as "560.10".
  records.Contract("au2408", "SHFE", 1000, 2, 0.02);
  CST::OrderData o = StoreRecords::MakeOrder("80010001", 7, "e", "1", 4, "au2408", "SHFE");
  o.set_price(560.1);
  o.set_cprice(0);
  o.set_eo_flag("3");
  o.set_sh_flag("1");
  o.set_del_time("10:00:00");
  o.set_status_msg(G("价格不在最小变动价位上"));
  CGlobleData& store = StoreRecords::Store();
  COrderRows orders(COrderRows::Page::Orders);
  const QueryRow row = AddOrder(orders, o, ContractDecimals(store, o.contract()), G("张三"));
  ASSERT_EQ(row.cells.size(), 18u);
  // Traced from the order: status e reads 错误委托, bs "1" reads 卖, eo "3" reads 今, sh "1" reads 保值,
  // and the price and cprice take the contract's two decimals.
  const QString expected[] = {"09:30:00", "1007",   "7", "80010001", "张三", "au2408", "错误委托", "卖",       "今",
                              "4",        "560.10", "0", "0.00",     "0",    "保值",   "09:30:00", "10:00:00", "SHFE"};
  for (size_t c = 0; c < 18; ++c) EXPECT_EQ(Cell(row, c + 1), expected[c]) << "column " << c + 1;

  // The rejected page reorders the same record: the price in 10, the exchange's message in 14, the
  // name in 15.
  COrderRows rejected(COrderRows::Page::Rejected);
  const QueryRow r = AddOrder(rejected, o, 2, G("张三"));
  ASSERT_EQ(r.cells.size(), 15u);
  EXPECT_EQ(Cell(r, 14), QStringLiteral("价格不在最小变动价位上"));
  EXPECT_EQ(Cell(r, 15), QStringLiteral("张三"));
  EXPECT_EQ(Cell(r, 10), QStringLiteral("560.10"));

  // A contract the store does not know: the price's own decimals.
  EXPECT_FALSE(ContractDecimals(store, "unknown1").has_value());
  o.set_contract("unknown1");
  o.set_price(3.25);
  EXPECT_EQ(Cell(AddOrder(rejected, o, ContractDecimals(store, o.contract()), ""), 10), QStringLiteral("3.25"));
  o.set_price(3650);
  EXPECT_EQ(Cell(AddOrder(rejected, o, ContractDecimals(store, o.contract()), ""), 10), QStringLiteral("3650"));
}

// The order pages' 委托号 shows the text received, without its padding
// blanks, and sorts by value.
TEST(QueryOrders, OrderNumbersSortByValueAsReceived) {
  COrderRows orders(COrderRows::Page::Orders);
  std::vector<GridRow> rows;
  // The padded, short, empty and zero-led numbers cover trimming and value order; "000010" keeps
  // its zeros in the text.
  for (const char* number : {"          12", "7", "", "000010", "  9"}) {
    CST::OrderData o = StoreRecords::MakeOrder("80010001", 7, "a", "0", 1, "au2408", "SHFE");
    o.set_sys_order(number);
    rows.push_back(AddOrder(orders, o, 2, "").cells);
  }
  for (const bool descending : {false, true}) {
    // Data column 1 (0-based) is 委托号; it sorts by value, so 7 < 9 < 10 < 12, and the empty number
    // stays last in both directions.
    std::stable_sort(rows.begin(), rows.end(), [descending](const GridRow& a, const GridRow& b) {
      return descending ? GridRowGreater(a, b, 1) : GridRowLess(a, b, 1);
    });
    QStringList shown;
    for (GridRow& row : rows) shown << QString::fromStdString(GridCellText(row[1]));
    EXPECT_EQ(shown,
              descending ? QStringList({"12", "000010", "9", "7", ""}) : QStringList({"7", "9", "000010", "12", ""}));
  }
}

// --- deal page ---
// --- deal page ---

TEST(QueryDeals, CountsVolumesAndCells) {
  CDealRows rows;
  // The time "9:30:00" is padded to "09:30:00" and the padded number is trimmed to "12345".
  CST::DealData d = StoreRecords::MakeDeal("A", "     12345", "9:30:00", "0", 2);
  // The order's state at this deal: 2 of 4 lots traded.
  d.set_vol(4);
  d.set_nvol(2);
  d.set_status("p");
  const QueryRow first = AddDeal(rows, d, 0, G("名"));
  ASSERT_EQ(first.cells.size(), 15u);
  EXPECT_EQ(Cell(first, 1), QStringLiteral("09:30:00"));
  EXPECT_EQ(Cell(first, 2), QStringLiteral("12345"));
  EXPECT_EQ(Cell(first, 6), QStringLiteral("买"));
  EXPECT_EQ(Cell(first, 9), QStringLiteral("2"));
  EXPECT_EQ(Cell(first, 11), QStringLiteral("部分成交"));
  EXPECT_EQ(Cell(first, 12), QStringLiteral("2"));
  EXPECT_EQ(Cell(first, 15), QStringLiteral("名"));
  // Once sys_match is set to 12AB, column 2 shows it.
  d.set_sys_match("12AB");
  // The second deal traded 3 lots, so the buy subtotal in column 9 is 2 + 3 = 5, the sell 1 and
  // the total 6.
  d.set_cvol(3);
  EXPECT_EQ(Cell(AddDeal(rows, d, 0, ""), 2), QStringLiteral("12AB"));
  AddDeal(rows, StoreRecords::MakeDeal("A", "3", "21:00:00", "1", 1), 0, "");
  const std::vector<QueryRow> totals = rows.Totals();
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(Cell(totals[0], 3), QStringLiteral("(合计)3条"));
  EXPECT_EQ(Cell(totals[0], 9), QStringLiteral("6"));
  EXPECT_EQ(Cell(totals[1], 9), QStringLiteral("5"));
  EXPECT_EQ(Cell(totals[2], 9), QStringLiteral("1"));
  // The deal page puts the 共n条 counts in column 15, not 4 as on the order pages.
  EXPECT_EQ(Cell(totals[1], 15), QStringLiteral("共2条"));
  EXPECT_EQ(Cell(totals[2], 15), QStringLiteral("共1条"));
  for (const QueryRow& t : totals) {
    EXPECT_EQ(t.cells.size(), 15u);
    EXPECT_EQ(Cell(t, 1), QString());
  }
}

// --- position page ---

CST::PositionData Position(const std::string& account, const std::string& contract, const std::string& bs, int total,
                           double openCost) {
  // The whole position is today's and closable, none closable today; open and position costs are
  // equal so open and hold averages match.
  CST::PositionData p;
  p.set_account_no(account);
  p.set_contract(contract);
  p.set_bs_flag(bs);
  p.set_sh_flag("0");
  p.set_exch("SHFE");
  p.set_total_position(total);
  p.set_today_position(total);
  p.set_total_can_offset(total);
  p.set_today_can_offset(0);
  p.set_open_cost(openCost);
  p.set_position_cost(openCost);
  return p;
}

TEST(QueryPositions, AveragesAndFloatingProfit) {
  const struct {
    const char* name;
    const char* bs;
    int total;
    double openCost;
    int multiplier;
    bool hasLast;
    double last;
    double average;
    double profit;
  } cases[] = {
      {"buy", "0", 2, 70000, 10, true, 3510, 3500, 200},           {"sell", "1", 2, 70000, 10, true, 3490, 3500, 200},
      {"unknown contract", "0", 2, 7000, 1, true, 3510, 3500, 20}, {"no quote", "0", 2, 70000, 10, false, 0, 3500, 0},
      {"empty position", "0", 0, 70000, 10, true, 3510, 0, 0},
  };
  for (const auto& c : cases) {
    const CST::PositionData p = Position("A", "rb2410", c.bs, c.total, c.openCost);
    // The average is cost / (multiplier × lots): 70000 / (10 × 2) = 3500; a buy at 3510 gains
    // (3510 - 3500) × 10 × 2 = 200 and a sell at 3490 gains the same.
    EXPECT_DOUBLE_EQ(AveragePrice(p.open_cost(), c.multiplier, p.total_position()), c.average) << c.name;
    EXPECT_DOUBLE_EQ(FloatingProfit(p, c.multiplier, c.hasLast ? std::optional<double>(c.last) : std::nullopt),
                     c.profit)
        << c.name;
    CPositionRows rows;
    // The unknown contract uses multiplier 1: 7000 / 2 = 3500 and a profit of 10 × 2 = 20; with no
    // quote or no lots both come out 0, with no division by zero.
    const QueryRow row = AddPosition(rows, p, c.multiplier, c.hasLast, c.last, "");
    ASSERT_EQ(row.cells.size(), 22u);
    const bool buy = std::string(c.bs) == "0";
    // 0-based cell 10 is the buy average and 11 the sell average; the other side's cell stays 0.
    EXPECT_DOUBLE_EQ(row.cells[buy ? 10 : 11].dValue, c.average) << c.name;
    EXPECT_DOUBLE_EQ(row.cells[buy ? 11 : 10].dValue, 0) << c.name;
    EXPECT_DOUBLE_EQ(row.cells[15].dValue, c.profit) << c.name;
  }
}

TEST_F(QueryRowsTest, MultiplierAndLatestPriceFromTheStore) {
  records.Contract("rb2410", "SHFE", 10);
  records.Contract("zero01", "DCE", 0);
  CGlobleData& store = StoreRecords::Store();
  // A multiplier of 0 and an unknown contract both fall back to 1.
  EXPECT_EQ(ContractMultiplier(store, "rb2410"), 10);
  EXPECT_EQ(ContractMultiplier(store, "zero01"), 1);
  EXPECT_EQ(ContractMultiplier(store, "nosuch1"), 1);
  EXPECT_FALSE(LastPrice(store, "rb2410").has_value());
  records.Quote("rb2410", 3510);
  EXPECT_EQ(LastPrice(store, "rb2410").value_or(-1), 3510);
  // The missing-value marker and infinity count as no price, like no quote at all.
  records.Quote("rb2410", kGridMissingValue);
  EXPECT_FALSE(LastPrice(store, "rb2410").has_value());
  records.Quote("rb2410", std::numeric_limits<double>::infinity());
  EXPECT_FALSE(LastPrice(store, "rb2410").has_value());
}

TEST(QueryPositions, AveragePricesTakeTheContractsDecimals) {
  for (const ContractPriceCase& c : ContractPriceCases()) {
    // Three lots of a contract of size 10 at the price, bought and sold.
    for (const char* bs : {"0", "1"}) {
      // The cost is price × 30, and 3 lots × 10 a lot brings the average back to the price itself,
      // shown with the tick's digits.
      const CST::PositionData p = Position("A", "zn2501", bs, 3, c.price * 30);
      CPositionRows rows;
      QueryRow row = AddPosition(rows, p, 10, false, 0, "", CST::PriceDigits(c.tick));
      const bool buy = std::string(bs) == "0";
      EXPECT_EQ(Cell(row, buy ? 11 : 12), QString::fromUtf8(c.text)) << c.what;  // 买开均价 / 卖开均价
      EXPECT_EQ(Cell(row, buy ? 13 : 14), QString::fromUtf8(c.text)) << c.what;  // 买持均价 / 卖持均价
    }
  }
  // Without the contract an average shows two decimals.
  CPositionRows rows;
  // (3599.2 × 30 + 3) / 30 = 3599.3, shown with the default two decimals as "3599.30".
  QueryRow row = AddPosition(rows, Position("A", "zn2501", "0", 3, 3599.2 * 30 + 3), 10, false, 0, "");
  EXPECT_EQ(Cell(row, 11), QStringLiteral("3599.30"));
}

TEST(QueryPositions, TotalsCountEachRowOnce) {
  CPositionRows rows;
  EXPECT_FALSE(rows.HasRows());
  CST::PositionData buy = Position("A", "rb2410", "0", 2, 70000);
  buy.set_hold_margin(100.6);
  CST::PositionData buy2 = Position("A", "hc2410", "0", 3, 70000);
  buy2.set_hold_margin(100.6);
  CST::PositionData sell = Position("B", "rb2410", "1", 4, 70000);
  sell.set_hold_margin(50.25);
  AddPosition(rows, buy, 10, false, 0, "");
  // The second add of the same record replaces its row, so buy lots total 2 + 3 = 5, not 7, margin
  // 100.6 × 2 = 201.20, and the row count is 3.
  AddPosition(rows, buy, 10, false, 0, "");  // the same record again
  AddPosition(rows, buy2, 10, false, 0, "");
  AddPosition(rows, sell, 10, false, 0, "");
  ASSERT_TRUE(rows.HasRows());
  const QueryRow total = rows.TotalRow();
  ASSERT_EQ(total.cells.size(), 22u);
  EXPECT_EQ(Cell(total, 1), QStringLiteral("合计"));
  EXPECT_EQ(Cell(total, 3), QStringLiteral("5"));  // buy total_position
  EXPECT_EQ(Cell(total, 4), QStringLiteral("4"));  // sell
  EXPECT_EQ(Cell(total, 7), QStringLiteral("5"));  // buy can-offset
  EXPECT_EQ(Cell(total, 18), QStringLiteral("201.20"));
  EXPECT_EQ(Cell(total, 19), QStringLiteral("50.25"));
  EXPECT_EQ(Cell(total, 22), QStringLiteral("合计:3"));
  // A replaced row takes its new figures, once.
  buy.set_total_position(1);
  // The replaced row now has 1 lot, so the buy total drops to 1 + 3 = 4.
  AddPosition(rows, buy, 10, false, 0, "");
  EXPECT_EQ(Cell(rows.TotalRow(), 3), QStringLiteral("4"));
  rows.Clear();
  EXPECT_FALSE(rows.HasRows());
}

// The profits add up like the volumes; the average prices stay empty.
TEST(QueryPositions, TotalsSumTheProfitsAndLeaveTheAveragePricesEmpty) {
  struct Figures {
    const char* account;
    const char* bs;
    double holdProfit;
    double dropProfit;
    double last;  // the floating profit follows from it
  } rows[] = {
      {"A", "0", -12000, 300.5, 3450},  // bought at 3500: -1000.00
      {"B", "1", 900, -0.5, 3450},      // sold at 3500: 1000.00
      {"C", "0", 0, 0, 3600},           // 2000.00
  };
  CPositionRows positions;
  double hold = 0, floating = 0, drop = 0;
  for (const Figures& f : rows) {
    CST::PositionData p = Position(f.account, "rb2410", f.bs, 2, 70000);
    p.set_hold_profit(f.holdProfit);
    p.set_drop_profit(f.dropProfit);
    const QueryRow row = AddPosition(positions, p, 10, true, f.last, "");
    // Cells 14, 15 and 16 (0-based) are the hold, floating and close profits; their sums are
    // compared with the totals row.
    hold += row.cells[14].dValue;
    floating += row.cells[15].dValue;
    drop += row.cells[16].dValue;
  }
  EXPECT_DOUBLE_EQ(floating, 2000);
  const QueryRow total = positions.TotalRow();
  EXPECT_EQ(Cell(total, 15), QString::number(hold, 'f', 2));
  // -12000 + 900 + 0 = -11100, and the close profits 300.5 - 0.5 + 0 = 300.
  EXPECT_EQ(Cell(total, 15), QStringLiteral("-11100.00"));
  EXPECT_EQ(Cell(total, 16), QStringLiteral("2000.00"));
  EXPECT_EQ(Cell(total, 17), QString::number(drop, 'f', 2));
  EXPECT_EQ(Cell(total, 17), QStringLiteral("300.00"));
  for (size_t column : {11, 12, 13, 14}) {
    // The four average price columns of the totals row are text cells with no value.
    EXPECT_EQ(total.cells[column - 1].cType, 'C') << column;
    EXPECT_EQ(Cell(total, column), QString()) << column;
  }
}

TEST(QueryPositions, FilterByTheBoxes) {
  const CST::PositionData p = Position("A", "rb2410", "0", 1, 1);
  const struct {
    PositionFilter filter;
    bool listed;
  } cases[] = {
      {{"", "", ""}, true},        {{"A", "rb2410", "SHFE"}, true}, {{"B", "", ""}, false},
      {{"", "RB2410", ""}, false}, {{"", "", "DCE"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PositionListed(p, c.filter), c.listed) << c.filter.account << c.filter.contract;
}

// --- fund page ---

CST::FundData Fund(const std::string& account, double avail, double margin = 0) {
  CST::FundData f;
  f.set_account_no(account);
  f.set_avail_fund(avail);
  // The base equals the available funds unless a case sets it apart.
  f.set_last_remain(avail);
  f.set_hold_margin(margin);
  return f;
}

TEST(QueryFunds, RowCells) {
  CST::FundData f = Fund("A", 70000, 30000);
  f.set_last_remain(100000);
  f.set_commi(10);
  f.set_drop_profit(20);
  f.set_float_profit(5);
  f.set_today_inout(-15);
  const QueryRow row = FundRow(f, G("名"));
  ASSERT_EQ(row.cells.size(), 14u);
  EXPECT_EQ(Cell(row, 1), QStringLiteral("A"));
  EXPECT_EQ(Cell(row, 3), QStringLiteral("100000.00"));  // 100000 - 10 + 20 + 5 - 15
  // Column 6 shows "0" for this record.
  EXPECT_EQ(Cell(row, 6), QStringLiteral("0"));
  EXPECT_EQ(Cell(row, 14), QStringLiteral("名"));
}

TEST(QueryFunds, TotalsWaitForEveryExpectedAccountThenFollowTheRows) {
  CFundTotals totals;
  totals.Begin();
  totals.Expect("A");
  totals.Expect("B");
  // Two accounts are still unanswered, so no totals are due yet.
  EXPECT_FALSE(totals.EndSending());
  EXPECT_FALSE(totals.Add(Fund("A", 100)));
  EXPECT_FALSE(totals.Add(Fund("A", 999)));  // a refresh of A meanwhile
  EXPECT_FALSE(totals.Add(Fund("C", 5)));    // listed, though not asked for
  // C is summed in the totals but not counted as an answer, and A's two records count once, so one
  // of two expected accounts has answered.
  EXPECT_EQ(totals.Answered(), 1);
  EXPECT_TRUE(totals.Add(Fund("B", 50)));
  EXPECT_FALSE(totals.Pending());
  EXPECT_TRUE(totals.Shown());
  QueryRow row = totals.TotalRow();
  ASSERT_EQ(row.cells.size(), 14u);
  EXPECT_EQ(Cell(row, 1), QStringLiteral("合计"));
  // Each listed row once, as it shows: A's latest record.
  EXPECT_EQ(Cell(row, 2), QStringLiteral("1054.00"));
  EXPECT_EQ(Cell(row, 7), QStringLiteral("1054.00"));  // last_remain
  EXPECT_EQ(Cell(row, 5), QStringLiteral("0.00%"));
  EXPECT_EQ(Cell(row, 14), QStringLiteral("3"));
  // Every later record is due at once and the sums follow it.
  EXPECT_TRUE(totals.Add(Fund("B", 80, 20)));
  row = totals.TotalRow();
  EXPECT_EQ(Cell(row, 2), QStringLiteral("1084.00"));
  EXPECT_EQ(Cell(row, 10), QStringLiteral("20.00"));  // hold_margin
  EXPECT_EQ(Cell(row, 14), QStringLiteral("3"));
  // An account that was never expected still joins the sums: 1085 over 4 rows.
  EXPECT_TRUE(totals.Add(Fund("D", 1)));  // an account that logged in later
  EXPECT_EQ(Cell(totals.TotalRow(), 2), QStringLiteral("1085.00"));
  EXPECT_EQ(Cell(totals.TotalRow(), 14), QStringLiteral("4"));
  totals.Cancel();  // a query of one account
  EXPECT_FALSE(totals.Shown());
  // After Cancel, records no longer make the totals due.
  EXPECT_FALSE(totals.Add(Fund("B", 1)));
}

TEST(QueryFunds, TotalsEdgeCases) {
  CFundTotals none;
  none.Begin();
  // With no account expected, no totals row ever comes.
  EXPECT_FALSE(none.EndSending());  // nobody asked: no totals
  EXPECT_FALSE(none.Add(Fund("A", 1)));

  CFundTotals early;  // answers while the queries go out
  early.Begin();
  early.Expect("A");
  EXPECT_FALSE(early.Add(Fund("A", 1)));
  // A's answer came before the queries were all out, so EndSending reports the totals as due.
  EXPECT_TRUE(early.EndSending());

  CFundTotals cancelled;
  cancelled.Begin();
  cancelled.Expect("A");
  cancelled.EndSending();
  cancelled.Cancel();  // a query of one account
  EXPECT_FALSE(cancelled.Add(Fund("A", 1)));

  CFundTotals many;  // no counter to wrap
  many.Begin();
  // 5000 expected accounts: the first 4999 answers return false, only the last makes the totals
  // due.
  for (int i = 0; i < 5000; ++i) many.Expect("A" + std::to_string(i));
  many.EndSending();
  for (int i = 0; i < 4999; ++i) EXPECT_FALSE(many.Add(Fund("A" + std::to_string(i), 1)));
  EXPECT_TRUE(many.Add(Fund("A4999", 1)));
  EXPECT_EQ(Cell(many.TotalRow(), 14), QStringLiteral("5000"));
}

// --- contract page ---

TEST(QueryContracts, Cells) {
  const struct {
    const char* exch;
    const char* name;
    double step;
    int decimal;
    const char* tick;
  } cases[] = {
      {"SHFE", "上期所", 0.2, 1, "0.2"},  {"DCE", "大商所", 5, 0, "5"}, {"CZCE", "郑商所", 0.02, 2, "0.02"},
      {"CFFEX", "中金所", 0.2, 1, "0.2"}, {"INE", "未知", 1, 0, "1"},
  };
  for (const auto& c : cases) {
    CST::ContractData contract;
    contract.set_contract("x1");
    contract.set_exch(c.exch);
    contract.set_hands(10);
    contract.set_step(c.step);
    contract.set_decimal(c.decimal);
    contract.set_contract_name(G("名称"));
    const QueryRow row = ContractRow(contract);
    ASSERT_EQ(row.cells.size(), 6u);
    EXPECT_EQ(Cell(row, 1), QString::fromUtf8(c.exch));
    EXPECT_EQ(Cell(row, 2), QString::fromUtf8(c.name));
    EXPECT_EQ(Cell(row, 4), QStringLiteral("10"));
    EXPECT_EQ(Cell(row, 5), QString::fromUtf8(c.tick)) << c.exch;
    EXPECT_EQ(Cell(row, 6), QStringLiteral("名称"));
  }
}

TEST_F(QueryRowsTest, StoreCollections) {
  records.Contract("zq1", "SHFE");
  records.Contract("zq2", "DCE");
  records.Account("Z1", true);
  records.Account("Z2", false);
  records.Account("Z3", true);
  CGlobleData& store = StoreRecords::Store();
  auto codes = [&](const std::string& exchange) {
    std::vector<std::string> out;
    for (const CST::ContractData& c : CollectContracts(store, exchange))
      if (c.contract().rfind("zq", 0) == 0) out.push_back(c.contract());
    return out;
  };
  EXPECT_EQ(codes(""), (std::vector<std::string>{"zq1", "zq2"}));
  EXPECT_EQ(codes("DCE"), (std::vector<std::string>{"zq2"}));
  EXPECT_TRUE(codes("shfe").empty());
  // Only the accounts marked logged in are listed, Z2 is left out.
  EXPECT_EQ(LoggedInAccounts(store), (std::vector<std::string>{"Z1", "Z3"}));

  records.Order(StoreRecords::MakeOrder("Z1", 1, "a"));
  records.Order(StoreRecords::MakeOrder("Z3", 1, "a"));
  EXPECT_EQ(CollectOrders(store, "Z1").size(), 1u);
  // An empty account collects the orders of all accounts.
  EXPECT_EQ(CollectOrders(store, "").size(), 2u);
  records.Deal(StoreRecords::MakeDeal("Z3", "1", "09:00:00"));
  EXPECT_EQ(CollectDeals(store, "Z3").size(), 1u);
  EXPECT_EQ(CollectDeals(store, "Z1").size(), 0u);
}

}  // namespace

// The floating profit from the open cost, never from a rounded average: 8
// lots of T2409 (10000 a point) bought at 104.505 x 3, 104.510 and 104.515 x
// 4 (average 104.510625) are worth exactly 350.00 at 104.515; five lots whose
// cost is their worth at the last price show 0.00, never "-0.00".
TEST(QueryPositions, FloatingProfitFromTheUnroundedAverage) {
  const struct {
    std::vector<double> fills;
    double last;
    const char* shown;
  } cases[] = {
      {{104.505, 104.505, 104.505, 104.510, 104.515, 104.515, 104.515, 104.515}, 104.515, "350.00"},
      {{104.515, 104.5, 104.515, 104.525, 104.52}, 104.515, "0.00"},
      {{104.52, 104.475, 104.49, 104.48, 104.485}, 104.49, "0.00"},
  };
  for (const auto& c : cases) {
    double cost = 0;
    // Summing 3 × 1045050 + 1045100 + 4 × 1045150 gives 8360850; the worth 104.515 × 80000 =
    // 8361200 is 350 above it.
    for (double price : c.fills) cost += price * 10000 * 1;  // as the exchange adds up the opens
    const CST::PositionData p = Position("A", "T2409", "0", static_cast<int>(c.fills.size()), cost);
    CPositionRows rows;
    // The last two cases sum to exactly five times the last price (522.575 and 522.45), so the
    // profit must show "0.00" even if the floating sum lands a hair below zero.
    const QueryRow row = AddPosition(rows, p, 10000, true, c.last, "");
    EXPECT_EQ(Cell(row, 16), QString::fromUtf8(c.shown)) << c.shown;
    // The totals row of a single position shows the same profit.
    EXPECT_EQ(Cell(rows.TotalRow(), 16), QString::fromUtf8(c.shown)) << c.shown;
    // 投保 reads as on the other grids.
    EXPECT_EQ(Cell(row, GridColumnOf(PositionColumns(), "投保") + 1), QStringLiteral("投机"));
  }
}

// The totals' risk ratio is that of the summed funds: margin 30 + 20 of
// a base of 100 + 100 is 25.00%; without a base it stays empty.
TEST(QueryFunds, TotalRiskRatioIsTheTotalsOwn) {
  CFundTotals totals;
  totals.Begin();
  totals.Expect("A");
  totals.Expect("B");
  totals.EndSending();
  totals.Add(Fund("A", 100, 30));
  EXPECT_TRUE(totals.Add(Fund("B", 100, 20)));
  // Margins 30 + 20 over bases 100 + 100: 50 / 200 = 25.00%.
  EXPECT_EQ(Cell(totals.TotalRow(), 5), QStringLiteral("25.00%"));
  CFundTotals empty;
  empty.Begin();
  empty.Expect("A");
  empty.EndSending();
  EXPECT_TRUE(empty.Add(Fund("A", 0, 0)));
  // A zero base leaves the totals' ratio empty, where a single row's RiskRatioText gives "0".
  EXPECT_EQ(Cell(empty.TotalRow(), 5), QString());
}

// The latest price reaches the store as the market engine hands it on,
// 0.0000001 above the exchange's; the floating profit reads the exchange's
// price: 8 lots of T2409 (10000 a point) at an average of 104.510625 are
// worth 350.00 at 104.515 (not 350.01), 5 bought at 104.740 lose 1250.00 at
// 104.715 (not 1249.99), 5 lots of TS2409 (20000) at 101.590 gain 200.00 at
// 101.592.
TEST_F(QueryRowsTest, FloatingProfitReadsTheLatestPriceAsTheExchangeSentIt) {
  records.Contract("T2409", "CFFEX", 10000, 3, 0.005);
  records.Contract("TS2409", "CFFEX", 20000, 3, 0.002);
  CGlobleData& store = StoreRecords::Store();
  const struct {
    const char* code;
    int lots;
    double cost;
    double last;
    const char* bs;
    const char* shown;
  } cases[] = {
      {"T2409", 8, 8360850, 104.515, "0", "350.00"},
      {"T2409", 5, 104.74 * 10000 * 5, 104.715, "0", "-1250.00"},
      {"TS2409", 5, 101.59 * 20000 * 5, 101.592, "0", "200.00"},
  };
  for (const auto& c : cases) {
    // The stored quote is 0.0000001 above the exchange's price, and LastPrice must still return
    // the exchange's price exactly.
    records.Quote(c.code, c.last + 0.0000001);  // as the market engine stores it
    const std::optional<double> last = LastPrice(store, c.code);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last, c.last);
    CPositionRows rows;
    // T2409 5 lots: 104.74 × 50000 = 5237000 against 104.715 × 50000 = 5235750, a loss of 1250;
    // TS2409: 10159000 against 101.592 × 100000 = 10159200, a gain of 200.
    const QueryRow row = AddPosition(rows, Position("A", c.code, c.bs, c.lots, c.cost),
                                     ContractMultiplier(store, c.code), true, *last, "");
    EXPECT_EQ(Cell(row, 16), QString::fromUtf8(c.shown)) << c.code;
  }
}
