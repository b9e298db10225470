// The one row model's formats and keys: deal times that sort night deals
// ahead of their trading day's day deals, exchange numbers shown as received
// and sorted by value, one side text, and the keys of the store's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GbkText.h"
#include "RecordRows.h"
#include "StoreKeys.h"

using namespace recordrows;

namespace {

TEST(RecordRowsTest, DealTimesShowAsSentAndSortNightFirst) {
  const struct {
    const char* time;
    const char* day;
    const char* shown;
  } cases[] = {
      {"21:03:15", "20240605", "21:03:15"}, {"9:30:00", "20240605", "09:30:00"},
      {"20:00:01", "20240605", "20:00:01"}, {"20:00:00", "20240605", "20:00:00"},
      {"00:30:00", "20240605", "00:30:00"}, {"14:59:59", "20240604", "14:59:59"},
      {"22:00:00", "20240604", "22:00:00"}, {"", "20240605", ""},
  };
  std::vector<GridRow> rows;
  for (const auto& c : cases) {
    Grid_Cell_tag cell = MakeGridCell(GridColumnKind::ShownNumber, DealTimeValue(c.time, c.day));
    EXPECT_EQ(GridCellText(cell), c.shown) << c.time;
    rows.push_back({cell});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const GridRow& a, const GridRow& b) { return GridRowLess(a, b, 0); });
  std::vector<std::string> order;
  for (GridRow& row : rows) order.push_back(GridCellText(row[0]));
  // A trading day opens with its night (after 20:00:00, past midnight too).
  const std::vector<std::string> expected = {"22:00:00", "14:59:59", "20:00:01", "21:03:15",
                                             "00:30:00", "09:30:00", "20:00:00", ""};
  EXPECT_EQ(order, expected);
}

TEST(RecordRowsTest, ExchangeNumbersShowAsReceivedAndSortByValue) {
  const struct {
    const char* text;
    const char* shown;
    double value;  // NaN: none
  } cases[] = {
      {"     12345", "12345", 12345},
      {"000010", "000010", 10},
      {"12AB", "12AB", 12},
      {"", "", NAN},
      {"-", "-", NAN},
      {"12345678901234", "12345678901234", 12345678901234.0},
  };
  for (const auto& c : cases) {
    Grid_Cell_tag cell = ExchangeNumberCell(c.text);
    EXPECT_EQ(GridCellText(cell), c.shown) << c.text;
    EXPECT_EQ(cell.cType, 'N') << c.text;
    if (std::isnan(c.value))
      EXPECT_TRUE(std::isnan(cell.dValue)) << c.text;
    else
      EXPECT_EQ(cell.dValue, c.value) << c.text;
  }
}

CST::DealData Deal(const std::string& order, const std::string& match, const std::string& day) {
  CST::DealData d;
  d.set_account_no("80010001");
  d.set_exch("SHFE");
  d.set_sys_order(order);
  d.set_sys_match(match);
  d.set_trading_day(day);
  return d;
}

// A query answer pads the exchange's numbers where the return does not: one
// deal, one store entry and one row key; the next day's deal of the same
// numbers is another.
TEST(RecordRowsTest, OneDealOneKeyWhereverItComesFrom) {
  const CST::DealData returned = Deal("2001", "12", "20240605");
  const CST::DealData answered = Deal("      2001", "   12", "20240605");
  EXPECT_EQ(DealRowKey(returned), DealRowKey(answered));
  const DealKey a = DealKeyOf(returned), b = DealKeyOf(answered);
  EXPECT_FALSE(a < b || b < a);
  const CST::DealData nextDay = Deal("2001", "12", "20240606");
  EXPECT_NE(DealRowKey(returned), DealRowKey(nextDay));
  // Both legs of a self-trade: one trade number, two orders.
  EXPECT_NE(DealRowKey(returned), DealRowKey(Deal("2002", "12", "20240605")));
}

TEST(RecordRowsTest, AnUnansweredSendHasItsOwnKey) {
  CST::OrderData sent;
  sent.set_account_no("8001");
  sent.set_private_no(5);
  CST::OrderData other = sent;
  other.set_private_no(6);
  EXPECT_NE(OrderRowKey(sent), OrderRowKey(other));
  CST::OrderData answered = sent;
  answered.set_local_no(5);
  EXPECT_NE(OrderRowKey(sent), OrderRowKey(answered));
  // Fields that run together still give two keys.
  CST::OrderData a, b;
  a.set_account_no("8001");
  a.set_local_no(1);
  a.set_session_id(123);
  b.set_account_no("8001");
  b.set_local_no(11);
  b.set_session_id(23);
  EXPECT_NE(OrderRowKey(a), OrderRowKey(b));
}

}  // namespace

// Orders and deals of one second sort by the exchange's number (by value,
// whatever its padding): ascending, number 1 before number 2 before 10.
TEST(RecordRowsTest, TimesOfOneSecondSortByTheExchangesNumber) {
  const struct {
    const char* time;
    const char* number;
  } cases[] = {{"10:00:00", "   10"}, {"21:00:00", "7"}, {"10:00:00", "2"}, {"10:00:00", "1"}, {"09:59:59", "99"}};
  std::vector<GridRow> rows;
  for (const auto& c : cases)
    rows.push_back({MakeGridCell(GridColumnKind::ShownNumber, SessionTimeValue(c.time, "20240612", c.number)),
                    ExchangeNumberCell(c.number)});
  std::stable_sort(rows.begin(), rows.end(), [](const GridRow& a, const GridRow& b) { return GridRowLess(a, b, 0); });
  std::vector<std::string> order;
  for (GridRow& row : rows) order.push_back(GridCellText(row[1]));
  EXPECT_EQ(order, (std::vector<std::string>{"7", "99", "1", "2", "10"}));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const GridRow& a, const GridRow& b) { return GridRowGreater(a, b, 0); });
  order.clear();
  for (GridRow& row : rows) order.push_back(GridCellText(row[1]));
  EXPECT_EQ(order, (std::vector<std::string>{"10", "2", "1", "99", "7"}));
}
