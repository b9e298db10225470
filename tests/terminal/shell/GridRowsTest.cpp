// Rows of the generic grid without a window: number texts, the sort order
// and the keyed store with its focus.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "GridRows.h"
#include "PriceCases.h"

namespace {

Grid_Cell_tag Text(const std::string& s) {
  Grid_Cell_tag c;
  c.strText = s;
  return c;
}

// Builds a number cell of type 'N' with its value and the decimals FormatGridNumber should show;
// the default of 0 shows a whole number.
Grid_Cell_tag Num(double v, int decimals = 0) {
  Grid_Cell_tag c;
  c.cType = 'N';
  c.dValue = v;
  c.nDecimals = decimals;
  return c;
}

// Puts the key in a text cell at index 0, so the data cells start at index 1; that is why the
// tests sort and compare on cell 1.
GridRow Row(const std::string& key, std::vector<Grid_Cell_tag> cells) {
  cells.insert(cells.begin(), Text(key));
  return cells;
}

// Reads the keys from top to bottom through KeyAt, so a test can compare the whole row order as
// one vector.
std::vector<std::string> Keys(const CGridRowStore& store) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < store.Size(); ++i) keys.push_back(*store.KeyAt(i));
  return keys;
}

// When the store is not sorted, top puts a new row first and otherwise last; a key already in the
// store is replaced where it stands.
void Put(CGridRowStore& store, const std::string& key, std::vector<Grid_Cell_tag> cells, bool top = true) {
  store.SetRow(key, Row(key, std::move(cells)), top);
}

TEST(GridRowsTest, NumberTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {12.9, 0, "12"},
      {-12.9, 0, "-12"},
      {3.14159, 2, "3.14"},
      {3.14159, 7, "3.141590"},
      {3.14159, -1, "3.141590"},
      {2.5, 1, "2.5"},
      {1.234567, 5, "1.23457"},
      {nan, 0, "0"},
      {inf, 0, "0"},
      {-inf, 2, "0"},
      {kGridMissingValue, 0, "0"},
      {kGridMissingValue, 2, "0"},
      {1e30, 0, "9223372036854775807"},
      {-1e30, 0, "-9223372036854775808"},
      {9.3e18, 0, "9223372036854775807"},
  };
  // Streams the value and the decimals on failure, so the message names the failing case.
  for (const Case& c : cases) EXPECT_EQ(FormatGridNumber(c.value, c.decimals), c.text) << c.value << "/" << c.decimals;
}

// GridPriceValue adjusts the raw value before FormatGridNumber shows it with the same decimals,
// and each case's own label names any failure.
TEST(GridRowsTest, PricesReadAsTheExchangeWroteThem) {
  for (const PriceCase& c : PriceCases()) {
    EXPECT_EQ(FormatGridNumber(GridPriceValue(c.value, c.decimals), c.decimals), c.text) << c.what;
  }
  EXPECT_EQ(FormatGridNumber(GridPriceValue(kGridMissingValue, 0), 0), "0");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A price of known decimals: mended only when it lies that close.
  const struct {
    double value;
    int decimals;
    double shown;
  } known[] = {{std::nextafter(3650.0, 0.0), 0, 3650},
               {3650.5, 0, 3650.5},  // shows "3650", as any whole number
               {560.76, 2, 560.76},
               {560.7599, 2, 560.7599},
               {560.76, 9, 560.76},  // beyond the bound: as it is
               {nan, 2, nan}};
  // A value one step below 3650 at 0 decimals comes back as 3650, while 3650.5 and 560.7599 stay
  // as they are. At 9 decimals nothing is adjusted. NaN is checked with isnan, because NaN never
  // compares equal.
  for (const auto& k : known) {
    const double shown = GridPriceValue(k.value, k.decimals);
    if (std::isnan(k.shown))
      EXPECT_TRUE(std::isnan(shown));
    else
      EXPECT_EQ(shown, k.shown) << k.value << " " << k.decimals;
  }
}

// A number cell's text is made on its first read and then kept, marked by bFormatted being 1.
TEST(GridRowsTest, ANumberCellIsFormattedOnceAndATextCellNever) {
  Grid_Cell_tag n = Num(1.5, 1);
  EXPECT_EQ(GridCellText(n), "1.5");
  EXPECT_EQ(n.bFormatted, 1);
  // Changing the value after that first read must not change the kept text, which is still "1.5".
  n.dValue = 9;
  EXPECT_EQ(GridCellText(n), "1.5");
  Grid_Cell_tag other = Num(7);
  other.cType = 'X';  // shown like a number
  EXPECT_EQ(GridCellText(other), "7");
  Grid_Cell_tag t = Text("abc");
  t.dValue = 5;
  EXPECT_EQ(GridCellText(t), "abc");
  EXPECT_EQ(t.bFormatted, 0);
}

// Checks over every pair and triple of the twelve rows that GridRowLess and GridRowGreater are
// irreflexive, asymmetric and transitive, and that incomparability under GridRowLess is
// transitive; sorting relies on these rules.
TEST(GridRowsTest, TheSortOrderIsAStrictWeakOrderingOverAnyRows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows cover texts, numbers, -0.0 and 0.0, two NaNs, an empty text and a row with no cell at
  // index 1.
  std::vector<GridRow> rows = {Row("a", {Text("b")}), Row("b", {Text("a")}), Row("c", {Num(1)}),
                               Row("d", {Num(-1)}),   Row("e", {Num(nan)}),  Row("f", {}),
                               Row("g", {Text("")}),  Row("h", {Num(1)}),    Row("i", {Text("\xB0\xA1")}),
                               Row("j", {Num(-0.0)}), Row("k", {Num(0.0)}),  Row("l", {Num(nan)})};
  const size_t cell = 1;
  for (const GridRow& a : rows) {
    // A row never orders before itself.
    EXPECT_FALSE(GridRowLess(a, a, cell));
    for (const GridRow& b : rows) {
      if (GridRowLess(a, b, cell)) {
        EXPECT_FALSE(GridRowLess(b, a, cell));
      }
      for (const GridRow& c : rows) {
        if (GridRowLess(a, b, cell) && GridRowLess(b, c, cell)) {
          EXPECT_TRUE(GridRowLess(a, c, cell));
        }
        // Incomparability is transitive too.
        bool ab = !GridRowLess(a, b, cell) && !GridRowLess(b, a, cell);
        bool bc = !GridRowLess(b, c, cell) && !GridRowLess(c, b, cell);
        if (ab && bc) {
          EXPECT_TRUE(!GridRowLess(a, c, cell) && !GridRowLess(c, a, cell));
        }
        // The descending order too.
        if (GridRowGreater(a, b, cell) && GridRowGreater(b, c, cell)) {
          EXPECT_TRUE(GridRowGreater(a, c, cell));
        }
      }
      if (GridRowGreater(a, b, cell)) {
        EXPECT_FALSE(GridRowGreater(b, a, cell));
      }
    }
    EXPECT_FALSE(GridRowGreater(a, a, cell));
  }
  // Ascending: texts by bytes (a GBK lead byte after ASCII), numbers, cells
  // without a value (empty texts and NaN alike), rows without the cell;
  // equal rows keep their order.
  CGridRowStore store;
  // Rows are added at the bottom in list order, so rows that compare equal keep that order: c
  // before h (both 1), and j before k (-0.0 and 0.0).
  for (GridRow& r : rows) store.SetRow(r[0].strText, GridRow(r), false);
  store.Sort(cell, false);
  EXPECT_EQ(Keys(store), (std::vector<std::string>{"b", "a", "i", "d", "j", "k", "c", "h", "e", "g", "l", "f"}));
  // Descending: numbers, then texts, each reversed; cells without a value
  // and rows without the cell stay last.
  store.Sort(cell, true);
  // j and k are still in list order in the descending sort, so -0.0 and 0.0 compare equal in both
  // directions.
  EXPECT_EQ(Keys(store), (std::vector<std::string>{"c", "h", "j", "k", "d", "i", "a", "b", "e", "g", "l", "f"}));
}

// The fixed seed of 7 gives every run the same mix of text, number, NaN, missing-value and
// cell-less rows; even i go on top and odd i go to the bottom.
TEST(GridRowsTest, TenThousandMixedRowsSort) {
  std::mt19937 rng(7);
  CGridRowStore store;
  for (int i = 0; i < 10000; ++i) {
    std::vector<Grid_Cell_tag> cells;
    int kind = static_cast<int>(rng() % 5);
    if (kind == 0) cells.push_back(Text(std::to_string(rng() % 100)));
    if (kind == 1) cells.push_back(Num(static_cast<double>(rng() % 50)));
    if (kind == 2) cells.push_back(Num(std::numeric_limits<double>::quiet_NaN()));
    if (kind == 3) cells.push_back(Num(kGridMissingValue));
    Put(store, "k" + std::to_string(i), cells, (i % 2) == 0);
  }
  store.SetFocusIndex(1234);
  const std::string focused = *store.KeyAt(1234);
  for (bool desc : {false, true}) {
    store.Sort(1, desc);
    ASSERT_EQ(store.Size(), 10000u);
    for (size_t i = 1; i < store.Size(); ++i) {
      const GridRow& a = *store.RowAt(i - 1);
      const GridRow& b = *store.RowAt(i);
      // Only neighbours are checked: no row may order strictly before the row above it.
      EXPECT_FALSE(desc ? GridRowGreater(b, a, 1) : GridRowLess(b, a, 1)) << i;
    }
    EXPECT_EQ(*store.KeyAt(static_cast<size_t>(store.FocusIndex())), focused);
  }
}

TEST(GridRowsTest, RowsGoOnTopOrBottomAndKeepTheirPlaceWhenReplaced) {
  CGridRowStore store;
  EXPECT_TRUE(store.SetRow("a", Row("a", {Num(3)}), true));  // the first row, top or not
  Put(store, "b", {Num(1)}, true);
  Put(store, "c", {Num(2)}, false);
  // b went on top and c to the bottom, with a, the first row, between them.
  EXPECT_EQ(Keys(store), (std::vector<std::string>{"b", "a", "c"}));
  store.Sort(1, false);
  // Ascending by value gives b=1, c=2, a=3.
  EXPECT_EQ(Keys(store), (std::vector<std::string>{"b", "c", "a"}));
  store.ClearChanges();
  // Replacing c returns false and keeps c at index 1, even though 99 is now out of order. After
  // ClearChanges this does not mark the structure as changed.
  EXPECT_FALSE(store.SetRow("c", Row("c", {Num(99)}), true));
  EXPECT_EQ(Keys(store), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ((*store.RowAt(1))[1].dValue, 99);
  EXPECT_FALSE(store.StructureChanged());
  Put(store, "a", {Num(5)});
  // The replacements of c and then a are recorded by their indexes, 1 and 2.
  EXPECT_EQ(store.ChangedRows(), (std::vector<size_t>{1, 2}));
  // A new row after a sort is sorted in.
  Put(store, "d", {Num(0)}, false);
  EXPECT_TRUE(store.StructureChanged());
  // d=0 goes first even with top false, because the store remembers its ascending sort.
  EXPECT_EQ(Keys(store), (std::vector<std::string>{"d", "b", "c", "a"}));
  EXPECT_EQ(store.IndexOf("a"), 3);
  EXPECT_EQ(store.IndexOf("zz"), -1);
}

TEST(GridRowsTest, NewRowsTakeTheirSortedPlaceOnceSorted) {
  struct Case {
    const char* name;
    bool sorted;
    bool descending;
    bool top;
    std::vector<Grid_Cell_tag> cells;  // the new row "n"
    std::vector<std::string> keys;
  } cases[] = {
      // Rows a=1, b=3, c=3, d=5 (and e without the cell).
      {"not sorted, top", false, false, true, {Num(4)}, {"n", "a", "b", "c", "d", "e"}},
      {"not sorted, bottom", false, false, false, {Num(4)}, {"a", "b", "c", "d", "e", "n"}},
      {"ascending, middle", true, false, true, {Num(4)}, {"a", "b", "c", "n", "d", "e"}},
      {"ascending, smallest", true, false, false, {Num(0)}, {"n", "a", "b", "c", "d", "e"}},
      {"ascending, largest", true, false, true, {Num(9)}, {"a", "b", "c", "d", "n", "e"}},
      {"ascending, equal, top", true, false, true, {Num(3)}, {"a", "n", "b", "c", "d", "e"}},
      {"ascending, equal, bottom", true, false, false, {Num(3)}, {"a", "b", "c", "n", "d", "e"}},
      {"descending, middle", true, true, false, {Num(2)}, {"d", "b", "c", "n", "a", "e"}},
      {"descending, largest", true, true, false, {Num(9)}, {"n", "d", "b", "c", "a", "e"}},
      {"descending, equal, top", true, true, true, {Num(3)}, {"d", "n", "b", "c", "a", "e"}},
      {"descending, equal, bottom", true, true, false, {Num(3)}, {"d", "b", "c", "n", "a", "e"}},
      {"without the cell, with its like", true, true, true, {}, {"d", "b", "c", "a", "n", "e"}},
      {"a text among numbers", true, false, false, {Text("x")}, {"n", "a", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGridRowStore store;
    Put(store, "a", {Num(1)}, false);
    Put(store, "b", {Num(3)}, false);
    Put(store, "c", {Num(3)}, false);
    Put(store, "d", {Num(5)}, false);
    Put(store, "e", {}, false);
    if (c.sorted) store.Sort(1, c.descending);
    EXPECT_EQ(store.IsSorted(), c.sorted);
    // Focuses e, the last row, so each case also checks that the focus index moves when n is put
    // above it.
    store.SetFocusIndex(static_cast<int>(store.Size()) - 1);  // e
    Put(store, "n", c.cells, c.top);
    EXPECT_EQ(Keys(store), c.keys);
    // IndexOf must give each key's new position after the insertion.
    for (size_t i = 0; i < store.Size(); ++i) EXPECT_EQ(store.IndexOf(*store.KeyAt(i)), static_cast<int>(i)) << i;
    EXPECT_EQ(*store.KeyAt(static_cast<size_t>(store.FocusIndex())), "e");
  }
  // The sort outlives emptying the rows: the next answer is sorted in too.
  CGridRowStore store;
  // Sorting an empty store records the column and the direction, and DeleteAllRows keeps them.
  store.Sort(1, true);
  store.DeleteAllRows();
  for (double v : {2.0, 7.0, 1.0, 7.0, 4.0})
    Put(store, std::to_string(static_cast<int>(v * 10)) + "/" + std::to_string(store.Size()), {Num(v)}, true);
  std::vector<double> values;
  for (size_t i = 0; i < store.Size(); ++i) values.push_back((*store.RowAt(i))[1].dValue);
  EXPECT_EQ(values, (std::vector<double>{7, 7, 4, 2, 1}));
  // A replaced row keeps its place even when its value moved.
  Put(store, "10/2", {Num(100)}, true);
  EXPECT_EQ(store.IndexOf("10/2"), 4);
  // Rows out of order since then still give every new row a place.
  for (int i = 0; i < 50; ++i) Put(store, "r" + std::to_string(i), {Num((i * 37) % 11)}, i % 2 == 0);
  EXPECT_EQ(store.Size(), 55u);
  for (size_t i = 0; i < store.Size(); ++i) EXPECT_EQ(store.IndexOf(*store.KeyAt(i)), static_cast<int>(i)) << i;
}

TEST(GridRowsTest, TheFocusFollowsItsRow) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // top to bottom
    int focus;
    const char* remove;
    int after;
  } cases[] = {
      {"focused row removed", {"a", "b", "c"}, 1, "b", -1},
      {"row above removed", {"a", "b", "c"}, 1, "a", 0},
      {"row below removed", {"a", "b", "c"}, 1, "c", 1},
      {"unknown key", {"a", "b", "c"}, 2, "x", 2},
      {"no focus", {"a", "b"}, -1, "a", -1},
  };
  // A removed focused row clears the focus to -1. A removal above shifts the focus up by one, and
  // a removal below leaves it. An unknown key returns false and changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGridRowStore store;
    for (const std::string& k : c.rows) Put(store, k, {Num(1)}, false);
    store.SetFocusIndex(c.focus);
    EXPECT_EQ(store.DeleteRow(c.remove), std::string(c.remove) != "x");
    EXPECT_EQ(store.FocusIndex(), c.after);
  }
  CGridRowStore store;
  // Each value is the key's character code, so the descending sort gives c, b, a and then the top
  // row with 0.
  for (const char* k : {"a", "b", "c"}) Put(store, k, {Num(static_cast<double>(k[0]))}, false);
  store.SetFocusIndex(1);
  Put(store, "top", {Num(0)}, true);
  // The row put on top pushes the focused b from index 1 to index 2.
  EXPECT_EQ(store.FocusIndex(), 2);
  EXPECT_TRUE(store.IsFocused(2));
  store.Sort(1, true);
  // After the descending sort b stands at index 1, and the focus has followed it there.
  EXPECT_EQ(*store.KeyAt(static_cast<size_t>(store.FocusIndex())), "b");
  // An index past the end clears the focus to -1 and is not kept.
  store.SetFocusIndex(99);
  EXPECT_EQ(store.FocusIndex(), -1);
  store.SetFocusIndex(0);
  // DeleteAllRows clears the focus as well as the rows, so the next SetRow reports a new row.
  store.DeleteAllRows();
  EXPECT_EQ(store.FocusIndex(), -1);
  EXPECT_EQ(store.Size(), 0u);
  EXPECT_TRUE(store.SetRow("a", Row("a", {}), true));
}

}  // namespace
