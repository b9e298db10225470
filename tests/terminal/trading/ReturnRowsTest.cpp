// Rows of the return views and the compact pages, built from records: keys,
// statuses, cells, exchange numbers and the position figures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "GbkText.h"
#include "GlobleData.h"
#include "PriceCases.h"
#include "PriceDigits.h"
#include "ReturnRows.h"
#include "StoreTestAccess.h"
#include "TextKit.h"

using namespace returnrows;

namespace {

// Data columns are counted from 1, cells from 0; the GBK cell text is decoded for comparison.
QString Shown(Cells& cells, size_t dataColumn) { return FromGbk(GridCellText(cells.at(dataColumn - 1))); }

// The exchange number carries leading spaces so that the cells can be seen to trim it ("2001").
CST::OrderData Order(const std::string& status) {
  CST::OrderData o;
  o.set_account_no("80010001");
  o.set_local_no(12);
  o.set_session_id(3);
  o.set_front_id(1);
  o.set_sys_order("   2001");
  o.set_status(status);
  o.set_contract("zz9999");
  o.set_bs_flag("0");
  o.set_eo_flag("0");
  o.set_sh_flag("0");
  o.set_price(3725.5);
  o.set_cprice(3725.25);
  o.set_vol(5);
  o.set_cvol(2);
  o.set_nvol(3);
  o.set_order_time("09:30:01");
  o.set_exch("SHFE");
  return o;
}

// Single status letters only: the empty status and the two-letter "cc" match none of the three
// rules.
TEST(ReturnRowsTest, StatusesThatRemoveHideOrList) {
  struct Case {
    const char* status;
    bool removesOrder, hidesDeal, working;
  } cases[] = {
      {"a", false, true, true},  {"p", false, false, true}, {"e", false, true, false}, {"b", true, false, false},
      {"c", true, false, false}, {"d", true, true, false},  {"f", true, true, false},  {"n", true, true, false},
      {"q", true, true, false},  {"o", false, true, false}, {"", false, false, false}, {"cc", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.removesOrder, RemovesOrderRow(c.status)) << c.status;
    EXPECT_EQ(c.hidesDeal, HidesDeal(c.status)) << c.status;
    EXPECT_EQ(c.working, CST::IsWorkingStatus(c.status)) << c.status;
  }
}

TEST(ReturnRowsTest, OrderKeyKeepsSessionsApart) {
  CST::OrderData a = Order("a"), b = Order("a");
  b.set_session_id(4);
  // The key is account, local number, session and front; status and remaining volume leave it
  // unchanged.
  EXPECT_EQ(recordrows::RowKey({"80010001", "12", "3", "1"}), OrderRowKey(a));
  EXPECT_NE(OrderRowKey(a), OrderRowKey(b));
  b.set_session_id(3);
  b.set_status("p");
  b.set_nvol(1);
  EXPECT_EQ(OrderRowKey(a), OrderRowKey(b));
}

TEST(ReturnRowsTest, OrderCellsFollowTheTable) {
  CST::OrderData o = Order("a");
  // No decimals given: each price shows its own digits, as 3725.5 and 3725.25.
  Cells cells = OrderCells(o, std::nullopt);
  ASSERT_EQ(16u, cells.size());
  const char* expected[] = {"2001", "-",    "已经报入", "80010001", "买", "zz9999", "3",        "3725.5",
                            "开",   "投机", "2",        "3725.25",  "5",  "12",     "09:30:01", "SHFE"};
  for (size_t c = 1; c <= 16; ++c) EXPECT_EQ(QString::fromUtf8(expected[c - 1]), Shown(cells, c)) << c;
  // The contract's decimals serve both prices when the contract is known.
  Cells known = OrderCells(o, 2);
  EXPECT_EQ("3725.50", Shown(known, 8));
  EXPECT_EQ("3725.25", Shown(known, 12));
}

TEST(ReturnRowsTest, OrderColumnsOfFlagsAndBatch) {
  struct Case {
    const char* bs;
    const char* eo;
    int batch;  // -1: absent
    const char* side;
    const char* openClose;
    const char* batchText;
  } cases[] = {
      {"0", "0", -1, "买", "开", "-"}, {"1", "1", 0, "卖", "平", "-"}, {"1", "3", 1, "卖", "今", "1"},
      {"9", "2", 7, "", "", "7"},      {"0", "4", -3, "买", "", "-"},
  };
  // Sides other than "0"/"1" and unlisted open/close flags show empty; a batch that is absent or
  // not positive shows "-".
  for (const Case& c : cases) {
    CST::OrderData o = Order("a");
    o.set_bs_flag(c.bs);
    o.set_eo_flag(c.eo);
    if (c.batch != -1) o.set_algo_no(c.batch);
    Cells cells = OrderCells(o, std::nullopt);
    EXPECT_EQ(QString::fromUtf8(c.side), Shown(cells, 5)) << c.bs;
    EXPECT_EQ(QString::fromUtf8(c.openClose), Shown(cells, 9)) << c.eo;
    EXPECT_EQ(QString::fromUtf8(c.batchText), Shown(cells, 2)) << c.batch;
  }
}

TEST(ReturnRowsTest, ExchangeNumbersReadAsSixtyFourBits) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"123", 123},
      {"   123", 123},
      {"", 0},
      {"abc", 0},
      {"12ab", 12},
      {"2147483648", 2147483648LL},
      {"12345678901234", 12345678901234LL},
      {"-5", -5},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    // Leading spaces are skipped, reading stops at the first non-digit, and values past the 64-bit
    // range saturate to its limits.
    EXPECT_EQ(c.value, ReadExchangeNumber(c.text)) << c.text;
    // Shown as received without its padding, sorted by the value.
    Grid_Cell_tag cell = ExchangeNumberCell(c.text);
    EXPECT_EQ(textkit::Trim(c.text), GridCellText(cell)) << c.text;
    if (std::strpbrk(c.text, "0123456789") != nullptr)
      EXPECT_EQ(static_cast<double>(c.value), cell.dValue) << c.text;
    else
      EXPECT_TRUE(std::isnan(cell.dValue)) << c.text;
  }
}

TEST(ReturnRowsTest, DealKeyAndCells) {
  CST::DealData d;
  d.set_account_no("80010001");
  d.set_sys_order(" 2001");
  d.set_sys_match("  9001");
  d.set_exch("SHFE");
  d.set_status("c");
  d.set_contract("zz9999");
  d.set_cvol(2);
  d.set_cprice(3725.5);
  d.set_bs_flag("1");
  d.set_eo_flag("3");
  d.set_sh_flag("1");
  d.set_nvol(1);
  d.set_local_no(12);
  d.set_match_time("09:30:02");
  Cells cells = DealCells(d, std::nullopt);
  // The exchange numbers " 2001" and "  9001" show trimmed.
  ASSERT_EQ(14u, cells.size());
  const char* expected[] = {"2001", "全部成交", "zz9999", "2",    "3725.5", "80010001", "卖",
                            "今",   "保值",     "1",      "9001", "12",     "SHFE",     "09:30:02"};
  for (size_t c = 1; c <= 14; ++c) EXPECT_EQ(QString::fromUtf8(expected[c - 1]), Shown(cells, c)) << c;
  d.set_bs_flag("x");
  Cells other = DealCells(d, 2);
  EXPECT_EQ("", Shown(other, 7));
  EXPECT_EQ("3725.50", Shown(other, 5));

  // The same fill reported again keeps its key; the other leg of a
  // self-trade (same trade number, another order) and another exchange
  // get their own.
  CST::DealData again = d, leg = d, elsewhere = d;
  again.set_sys_order("2001");
  leg.set_sys_order("2002");
  elsewhere.set_exch("DCE");
  EXPECT_EQ(DealRowKey(d), DealRowKey(again));
  EXPECT_NE(DealRowKey(d), DealRowKey(leg));
  EXPECT_NE(DealRowKey(d), DealRowKey(elsewhere));
}

TEST(ReturnRowsTest, FundCellsAndDynamicEquity) {
  CST::FundData f;
  f.set_account_no("80010001");
  f.set_last_remain(1000);
  f.set_avail_fund(800);
  f.set_frozen_commi(1);
  f.set_frozen_margin(2);
  f.set_commi(5);
  f.set_hold_margin(150);
  f.set_today_inout(100);
  f.set_drop_profit(20);
  f.set_float_profit(-30);
  // 1085 matches last remain 1000 + today's in/out 100 + drop profit 20 + float profit -30 -
  // commission 5.
  EXPECT_DOUBLE_EQ(1085, DynamicEquity(f));
  Cells cells = FundCells(f);
  ASSERT_EQ(13u, cells.size());
  const char* expected[] = {"80010001", "800.00", "1085.00", "-30.00", "13.45%", "0",   "1000.00",
                            "1.00",     "2.00",   "150.00",  "100.00", "20.00",  "5.00"};
  for (size_t c = 1; c <= 13; ++c) EXPECT_EQ(QString::fromUtf8(expected[c - 1]), Shown(cells, c)) << c;
}

// Average is open cost over lots times size: 600 / (2 × 10) = 30. Floating is (last − average) ×
// lots × size, e.g. (35 − 30) × 20 = 100, negated for a short; zero lots or size give 0.00 rather
// than a division by zero, and a missing, NaN or absent last gives floating 0.00.
TEST(ReturnRowsTest, PositionFigures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    const char* bs;
    int total;
    double openCost;
    int size;
    std::optional<double> last;
    const char* average;
    const char* floating;
  } cases[] = {
      {"long", "0", 2, 600, 10, 35.0, "30.00", "100.00"},
      {"short", "1", 2, 600, 10, 35.0, "30.00", "-100.00"},
      {"size 1 (unknown contract)", "0", 2, 60, 1, 35.0, "30.00", "10.00"},
      {"no quote", "0", 2, 600, 10, std::nullopt, "30.00", "0.00"},
      {"closed today", "0", 0, 600, 10, 35.0, "0.00", "0.00"},
      {"size 0", "0", 2, 600, 0, 35.0, "0.00", "0.00"},
      {"no cost", "0", 2, 0, 10, 35.0, "0.00", "700.00"},
      {"missing price", "0", 2, 600, 10, kGridMissingValue, "30.00", "0.00"},
      {"NaN price", "0", 2, 600, 10, nan, "30.00", "0.00"},
  };
  for (const Case& c : cases) {
    CST::PositionData p;
    p.set_account_no("80010001");
    p.set_contract("zz9999");
    p.set_bs_flag(c.bs);
    p.set_sh_flag("0");
    p.set_total_position(c.total);
    p.set_today_position(1);
    p.set_total_can_offset(c.total);
    p.set_today_can_offset(1);
    p.set_open_cost(c.openCost);
    p.set_position_cost(c.openCost);
    p.set_hold_profit(7);
    p.set_drop_profit(8);
    p.set_hold_margin(9);
    Cells cells = PositionCells(p, c.size, c.last, std::nullopt);
    ASSERT_EQ(13u, cells.size());
    EXPECT_EQ(QString::fromUtf8(c.average), Shown(cells, 8)) << c.name;
    EXPECT_EQ(QString::fromUtf8(c.average), Shown(cells, 9)) << c.name;
    EXPECT_EQ(QString::fromUtf8(c.floating), Shown(cells, 11)) << c.name;
    EXPECT_EQ(QString::fromUtf8(std::string(c.bs) == "0" ? "买" : "卖"), Shown(cells, 3)) << c.name;
    EXPECT_EQ("7.00", Shown(cells, 10));
    EXPECT_EQ("9.00", Shown(cells, 13));
  }
  CST::PositionData p;
  p.set_account_no("A");
  p.set_contract("c1");
  p.set_bs_flag("0");
  p.set_sh_flag("1");
  // The position key is account, contract, side and hedge flag.
  EXPECT_EQ(recordrows::RowKey({"A", "c1", "0", "1"}), PositionRowKey(p));
}

TEST(ReturnRowsTest, StoreLookupsOfSizeQuoteAndDecimals) {
  CGlobleData& store = *CGlobleDataManager::instance();
  CST::ContractData c;
  c.set_contract("zzsize");
  c.set_hands(10);
  c.set_decimal(2);
  // The store is a shared instance, so the test erases both entries at the end.
  StoreTestAccess(store).m_mapContract.Set("zzsize", c);
  CST::MarketData q;
  q.set_instrumentid("zzsize");
  q.set_lastprice(35);
  StoreTestAccess(store).m_mapMarket.Set("zzsize", q);
  // The multiplier is read from hands; an unknown contract gives 1, while its quote and decimals
  // are absent.
  EXPECT_EQ(10, ContractMultiplier(store, "zzsize"));
  EXPECT_EQ(1, ContractMultiplier(store, "zzunknown"));
  EXPECT_EQ(35.0, LastPrice(store, "zzsize").value_or(-1));
  EXPECT_FALSE(LastPrice(store, "zzunknown").has_value());
  EXPECT_EQ(2, ContractDecimals(store, "zzsize").value_or(-1));
  EXPECT_FALSE(ContractDecimals(store, "zzunknown").has_value());
  StoreTestAccess(store).m_mapContract.Erase("zzsize");
  StoreTestAccess(store).m_mapMarket.Erase("zzsize");
}

TEST(ReturnRowsTest, ClosingOrderOfAPositionRow) {
  // Cells 1, 2, 3 and 6 hold account, contract, GBK side text and the closable number.
  auto row = [](const std::string& account, const std::string& side, double closable) {
    GridRow r(14);
    r[1].strText = account;
    r[2].strText = "rb2410";
    r[3].strText = ToGbk(QString::fromStdString(side));
    r[6].cType = 'N';
    r[6].dValue = closable;
    return r;
  };
  struct Case {
    const char* side;
    double closable;
    const char* bs;
    int vol;
  } cases[] = {{"买   ", 2, "0", 2}, {"卖", 3.9, "1", 3}, {"  买", 1, "0", 1}, {"x", 0, "1", 0}, {"买", 1e12, "0", 0}};
  for (const Case& c : cases) {
    Close_Position_Item_tag item;
    ASSERT_TRUE(ClosePositionFromRow(row("80010001", c.side, c.closable), item));
    EXPECT_STREQ("80010001", item.account_no);
    EXPECT_STREQ("rb2410", item.contract);
    EXPECT_STREQ(c.bs, item.bs_flag) << c.side;
    EXPECT_EQ(c.vol, item.vol) << c.side;
  }
  // Texts are cut to 31 bytes, never inside a double-byte character.
  Close_Position_Item_tag item;
  ASSERT_TRUE(ClosePositionFromRow(row(std::string(40, 'x'), "买", 1), item));
  EXPECT_EQ(31u, std::strlen(item.account_no));
  // 30 single bytes plus one two-byte character would need 32 bytes, so the character is dropped
  // and 30 remain.
  const std::string wide = std::string(30, 'x') + ToGbk(QStringLiteral("买"));
  ASSERT_TRUE(ClosePositionFromRow(row(wide, "买", 1), item));
  EXPECT_EQ(30u, std::strlen(item.account_no));
  // A row of 6 cells lacks the needed columns and is refused.
  EXPECT_FALSE(ClosePositionFromRow(GridRow(6), item));
}

}  // namespace

TEST(ReturnRowsTest, PricesOutsideTheGridsAndAveragesTakeTheContractsDecimals) {
  for (const ContractPriceCase& c : ContractPriceCases()) {
    // Each shared case's tick gives the decimals that both the order words and the averages must
    // use.
    const int decimals = CST::PriceDigits(c.tick);
    CST::OrderData o = Order("a");
    o.set_price(c.price);
    EXPECT_EQ(QStringLiteral("zz9999,买入,开仓,%1,投机").arg(QString::fromUtf8(c.text)),
              FromGbk(textkit::OrderInWords(
                  o,
                  {textkit::OrderWord::kContract, textkit::OrderWord::kSide, textkit::OrderWord::kOpenClose,
                   textkit::OrderWord::kPrice, textkit::OrderWord::kHedge},
                  {decimals, {}})))
        << c.what;
    // Three lots of a contract of size 10 bought at the price.
    CST::PositionData p;
    p.set_bs_flag("0");
    p.set_total_position(3);
    // Open cost is price × 30, so the average over 3 lots of size 10 is the price itself.
    p.set_open_cost(c.price * 30);
    p.set_position_cost(c.price * 30);
    Cells cells = PositionCells(p, 10, std::nullopt, decimals);
    EXPECT_EQ(QString::fromUtf8(c.text), Shown(cells, 8)) << c.what;
    EXPECT_EQ(QString::fromUtf8(c.text), Shown(cells, 9)) << c.what;
  }
  // An average between ticks is rounded to the contract's decimals, not cut.
  CST::PositionData p;
  p.set_bs_flag("1");
  p.set_total_position(3);
  // (3000 + 3001 + 3001) × 10 / 30 = 3000.67, shown as 3001 with 0 decimals; cutting would give
  // 3000.
  p.set_open_cost((3000 + 3001 + 3001) * 10.0);
  Cells cells = PositionCells(p, 10, std::nullopt, 0);
  EXPECT_EQ("3001", Shown(cells, 8));
}
