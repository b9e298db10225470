// The quote grid's rules without a window: the cells and colours of a quote
// row, price decimals, the rows by code with their focus, row moves and sorts,
// the drop target of a row drag and the small mouse rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PriceCases.h"
#include "QuoteGridLogic.h"

namespace {

// The largest finite double, which the tests treat as a quote field that carries no value.
constexpr double kMarker = 1.7976931348623157e308;

// The prices are set at fixed offsets from the settlement, so each trend colour can be worked out
// by hand. Bid is settlement+1 and rises, ask is settlement−1 and falls, low is −5 and falls, and
// close equals the settlement and is flat. The default multiple of 10 gives one decimal.
Quote_Item_tag Item(const char* code, double last, double settlement, unsigned multiple = 10) {
  Quote_Item_tag item;
  std::strncpy(item.szContract, code, sizeof item.szContract - 1);
  item.nPriceMultiple = multiple;
  item.LastPrice = last;
  item.PreSettlementPrice = settlement;
  item.BidPrice1 = settlement + 1;
  item.AskPrice1 = settlement - 1;
  item.OpenPrice = settlement + 2;
  item.HighestPrice = settlement + 5;
  item.LowestPrice = settlement - 5;
  item.ClosePrice = settlement;
  item.PreClosePrice = settlement + 7;
  item.UpperLimitPrice = settlement * 1.05;
  item.LowerLimitPrice = settlement * 0.95;
  item.BidVolume1 = 12;
  item.AskVolume1 = 34;
  item.Volume = 5600;
  item.OpenInterest = 78000;
  item.Turnover = 1234567.89;
  return item;
}

// Data cell n (1..19) of a built row.
const Quote_Cell_tag& Cell(const QuoteRow& row, int n) { return row.at(static_cast<size_t>(n - 1)); }

// Takes the row by value and turns its 1-based cell n into the text the grid would draw.
std::string Shown(QuoteRow row, int n) { return GridCellText(row.at(static_cast<size_t>(n - 1))); }

}  // namespace

// The decimals are the number of whole factors of ten in the multiple: 50 gives 1 and 999 gives 2.
// A zero or negative multiple falls back to 2.
TEST(QuoteGridLogic, PriceDecimalsAreCountedInIntegers) {
  const struct {
    long long multiple;
    int decimals;
  } cases[] = {{1, 0}, {10, 1}, {100, 2}, {1000, 3}, {10000, 4}, {50, 1}, {999, 2}, {0, 2}, {-10, 2}};
  for (const auto& c : cases) EXPECT_EQ(QuotePriceDecimals(c.multiple), c.decimals) << c.multiple;
  // The multiple a contract of each tick carries gives back the tick's decimals.
  for (const PriceCase& c : PriceCases())
    EXPECT_EQ(QuotePriceDecimals(PriceCaseScale(c.decimals)), c.decimals) << c.what;
}

// Built from last 3660 and settlement 3650. The change is 10, the upper limit is 3650×1.05 =
// 3832.5, the lower limit is 3650×0.95 = 3467.5 and the previous close is 3657.
TEST(QuoteGridLogic, RowHoldsNineteenCellsInColumnOrderWithTheirColours) {
  const QuoteRow row = BuildQuoteRow(Item("rb2410", 3660, 3650));
  ASSERT_EQ(row.size(), 19u);
  for (const Quote_Cell_tag& c : row) {
    EXPECT_EQ(c.bUseColor, 1);
    EXPECT_EQ(c.bFormatted, 0);
    EXPECT_EQ(c.pFont, nullptr);
  }
  // Only cells 1 and 6, the code and the percentage, are text cells. Every other cell is numeric
  // with its own decimals.
  EXPECT_EQ(Cell(row, 1).cType, 'C');
  EXPECT_EQ(Cell(row, 1).strText, "rb2410");
  EXPECT_EQ(Cell(row, 6).cType, 'C');
  const struct {
    int cell;
    double value;
    int decimals;
    COLORREF color;
  } cases[] = {
      {2, 3660, 1, kQuoteRise},      // last above the settlement
      {3, 3651, 1, kQuoteRise},      // bid
      {4, 3649, 1, kQuoteFall},      // ask
      {5, 10, 1, kQuoteRise},        // change
      {7, 3832.5, 1, kQuoteRise},    // upper limit always rise
      {8, 3467.5, 1, kQuoteFall},    // lower limit always fall
      {9, 12, 0, kQuoteNormal},      // bid volume
      {10, 34, 0, kQuoteNormal},     // ask volume
      {11, 3657, 1, kQuoteFlat},     // previous close always flat
      {12, 3652, 1, kQuoteRise},     // open
      {13, 3655, 1, kQuoteRise},     // high
      {14, 3645, 1, kQuoteFall},     // low
      {15, 5600, 0, kQuoteNormal},   // volume
      {16, 78000, 0, kQuoteNormal},  // open interest
      {17, 1234567.89, 0, kQuoteNormal},
      {18, 3650, 1, kQuoteNormal},  // previous settlement
      {19, 3650, 1, kQuoteFlat},    // close equal to the settlement
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cell(row, c.cell).cType, 'N') << c.cell;
    EXPECT_DOUBLE_EQ(Cell(row, c.cell).dValue, c.value) << c.cell;
    EXPECT_EQ(Cell(row, c.cell).nDecimals, c.decimals) << c.cell;
    EXPECT_EQ(Cell(row, c.cell).clrText, c.color) << c.cell;
  }
  // The percentage is 10 / 3650 ≈ 0.274%, shown with two decimals and coloured as a rise.
  EXPECT_EQ(Shown(row, 6), "0.27%");
  EXPECT_EQ(Cell(row, 6).clrText, kQuoteRise);
  // A turnover of 1234567.89 with 0 decimals shows 1234567, so the fraction is cut off rather than
  // rounded up to 1234568.
  EXPECT_EQ(Shown(row, 17), "1234567");
  EXPECT_EQ(Shown(row, 2), "3660.0");
}

// A last price of 0 means no trade yet. The last price, change and percentage go flat, with change
// 0 and "0.00%". Bid, ask, open, high and low still colour against the settlement.
TEST(QuoteGridLogic, NoTradeYetKeepsTheOtherPricesTrendColours) {
  const QuoteRow row = BuildQuoteRow(Item("rb2410", 0, 3650));
  EXPECT_EQ(Cell(row, 2).clrText, kQuoteFlat);
  EXPECT_DOUBLE_EQ(Cell(row, 5).dValue, 0);
  EXPECT_EQ(Cell(row, 5).clrText, kQuoteFlat);
  EXPECT_EQ(Shown(row, 6), "0.00%");
  EXPECT_EQ(Cell(row, 6).clrText, kQuoteFlat);
  EXPECT_EQ(Cell(row, 3).clrText, kQuoteRise);
  EXPECT_EQ(Cell(row, 4).clrText, kQuoteFall);
  EXPECT_EQ(Cell(row, 12).clrText, kQuoteRise);
  EXPECT_EQ(Cell(row, 13).clrText, kQuoteRise);
  EXPECT_EQ(Cell(row, 14).clrText, kQuoteFall);
}

TEST(QuoteGridLogic, ChangeAndPercentFollowTheSettlement) {
  // eps is 2^-23, about 1.2e-7, so 3650+eps counts as equal to the settlement. An offset of 1e-3
  // already counts as a rise.
  const double eps = std::ldexp(1.0, -23);
  const struct {
    double last;
    double settlement;
    const char* percent;
    COLORREF lastColor;
    COLORREF changeColor;
  } cases[] = {
      {3640, 3650, "-0.27%", kQuoteFall, kQuoteFall},
      {3650 + eps, 3650, "0.00%", kQuoteFlat, kQuoteFlat},   // within the tolerance
      {3650 + 1e-3, 3650, "0.00%", kQuoteRise, kQuoteRise},  // just beyond it
      {3660, 0, "0.00%", kQuoteRise, kQuoteRise},            // no settlement: no percentage
      {3660, -5, "0.00%", kQuoteRise, kQuoteRise},
  };
  for (const auto& c : cases) {
    const QuoteRow row = BuildQuoteRow(Item("x", c.last, c.settlement));
    EXPECT_EQ(Shown(row, 6), c.percent) << c.last << " " << c.settlement;
    EXPECT_EQ(Cell(row, 2).clrText, c.lastColor) << c.last << " " << c.settlement;
    EXPECT_EQ(Cell(row, 5).clrText, c.changeColor) << c.last << " " << c.settlement;
  }
  // A percentage without settlement is flat whatever the last price did.
  EXPECT_EQ(Cell(BuildQuoteRow(Item("x", 3660, 0)), 6).clrText, kQuoteFlat);
}

// The multiple sets the decimals of the shown last price, so 3650.7 shows as "3650.70" at 100 and
// "3650" at 1. With multiple 0 the price keeps its own "3650.7".
TEST(QuoteGridLogic, DecimalsComeFromThePriceMultiple) {
  const struct {
    unsigned multiple;
    const char* last;
  } cases[] = {{100, "3650.70"},
               {10, "3650.7"},
               {1, "3650"},
               {1000, "3650.700"},
               {0, "3650.7"}};  // 0: the contract is unknown, the price's own
  for (const auto& c : cases) EXPECT_EQ(Shown(BuildQuoteRow(Item("x", 3650.7, 3650, c.multiple)), 2), c.last);
}

TEST(QuoteGridLogic, TurnoverWithoutValueShowsNothing) {
  Quote_Item_tag item = Item("x", 1, 1);
  item.Turnover = kMarker;
  EXPECT_EQ(Shown(BuildQuoteRow(item), 17), "");
}

// Each value counts as no value, including ±1e300. A blank ask also blanks the ask volume while
// the bid volume still shows 12. The ask cell's dValue becomes NaN, which is what sends such cells
// last in a sort.
TEST(QuoteGridLogic, EveryNumberWithoutValueShowsNothingSortsLastAndTheChangeStaysFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {kMarker, -kMarker, inf, -inf, std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300};
  for (const double v : values) {
    Quote_Item_tag item = Item("x", 3660, 3650);
    item.Turnover = v;
    item.AskPrice1 = v;
    item.HighestPrice = v;
    item.LastPrice = v;
    const QuoteRow row = BuildQuoteRow(item);
    EXPECT_EQ(Shown(row, 17), "") << v;
    EXPECT_EQ(Shown(row, 4), "") << v;
    EXPECT_EQ(Shown(row, 10), "") << v;  // the ask side's volume
    EXPECT_EQ(Shown(row, 9), "12") << v;
    EXPECT_EQ(Shown(row, 13), "") << v;
    EXPECT_EQ(Shown(row, 2), "") << v;
    EXPECT_EQ(Shown(row, 6), "0.00%") << v;
    // With no last price the change is 0.0 and not an infinite difference.
    EXPECT_EQ(Shown(row, 5), "0.0") << v;  // no trade: no change
    EXPECT_TRUE(std::isnan(Cell(row, 4).dValue)) << v;
  }
  // A settlement without value and a last price: no "inf%".
  Quote_Item_tag item = Item("x", 3660, inf);
  EXPECT_EQ(Shown(BuildQuoteRow(item), 6), "0.00%");
  EXPECT_EQ(Shown(BuildQuoteRow(item), 18), "");
  item = Item("x", 3660, 1e-320);
  EXPECT_EQ(Shown(BuildQuoteRow(item), 6), "0.00%");
}

// Negative volumes and open interest are blank, while a zero volume still shows "0".
TEST(QuoteGridLogic, VolumesBelowZeroShowNothing) {
  Quote_Item_tag item = Item("x", 3660, 3650);
  item.Volume = -1;
  item.OpenInterest = -143000;
  item.BidVolume1 = -5;
  item.AskVolume1 = 0;
  const QuoteRow row = BuildQuoteRow(item);
  EXPECT_EQ(Shown(row, 15), "");
  EXPECT_EQ(Shown(row, 16), "");
  EXPECT_EQ(Shown(row, 9), "");
  EXPECT_EQ(Shown(row, 10), "0");
}

// EmptyQuoteRow(code, n) returns n cells: the code, then numeric zeros.
TEST(QuoteGridLogic, EmptyRowShowsZerosAfterTheCode) {
  QuoteRow row = EmptyQuoteRow("cu2407", 20);
  ASSERT_EQ(row.size(), 20u);
  EXPECT_EQ(row[0].strText, "cu2407");
  for (size_t i = 1; i < row.size(); ++i) EXPECT_EQ(GridCellText(row[i]), "0");
}

// Set with true puts a new row on top. Adding C, then B, then A leaves A,B,C.
TEST(QuoteGridLogic, RowsAddedOnTopEndInTheGroupsOrder) {
  CQuoteRowStore rows;
  for (const char* code : {"C", "B", "A"}) rows.Set(code, EmptyQuoteRow(code, 2), true);
  ASSERT_EQ(rows.Size(), 3u);
  EXPECT_EQ(*rows.KeyAt(0), "A");
  EXPECT_EQ(*rows.KeyAt(1), "B");
  EXPECT_EQ(*rows.KeyAt(2), "C");
  // Replacing keeps the place.
  EXPECT_FALSE(rows.Set("C", EmptyQuoteRow("C", 3), true));
  EXPECT_EQ(rows.IndexOf("C"), 2);
  EXPECT_EQ(rows.RowAt(2)->size(), 3u);
  EXPECT_EQ(rows.Codes(), (std::vector<std::string>{"A", "B", "C"}));
}

// Rows A,B,C,D with focus on C at index 2. Removing C clears the focus to -1. Removing A shifts it
// to 1 so it stays on C. Removing D or the unknown X leaves it at 2.
TEST(QuoteGridLogic, FocusRulesOnRemove) {
  const struct {
    const char* removed;
    int focusAfter;
  } cases[] = {{"C", -1}, {"A", 1}, {"D", 2}, {"X", 2}};
  for (const auto& c : cases) {
    CQuoteRowStore rows;
    for (const char* code : {"A", "B", "C", "D"}) rows.Set(code, EmptyQuoteRow(code, 1), false);
    rows.SetFocusIndex(2);  // C
    rows.Remove(c.removed);
    EXPECT_EQ(rows.FocusIndex(), c.focusAfter) << c.removed;
    if (c.focusAfter >= 0) {
      EXPECT_EQ(*rows.KeyAt(static_cast<size_t>(c.focusAfter)), "C");
    }
  }
}

// Move returns the row's new index, and that index also becomes the focus. Moving A onto D goes
// before the row after D, which is the end, giving BCAD at 2. An unknown target leaves the row
// where it was and returns its index.
TEST(QuoteGridLogic, MoveRowPlacesBeforeOrAtTheEndAndFocusesIt) {
  const struct {
    const char* from;
    const char* to;
    bool after;
    const char* order;
    int position;
  } cases[] = {
      {"A", "D", false, "BCAD", 2},  // down: before the row after the target
      {"D", "B", false, "ADBC", 1},  // up: before the target
      {"B", "D", true, "ACDB", 3},   // onto the last row: at the end
      {"B", "Z", false, "ABCD", 1},  // no such target: back in its place
  };
  for (const auto& c : cases) {
    CQuoteRowStore rows;
    for (const char* code : {"A", "B", "C", "D"}) rows.Set(code, EmptyQuoteRow(code, 1), false);
    EXPECT_EQ(rows.Move(c.from, c.to, c.after), c.position) << c.from << c.to;
    std::string order;
    for (size_t i = 0; i < rows.Size(); ++i) order += *rows.KeyAt(i);
    EXPECT_EQ(order, c.order) << c.from << c.to;
    EXPECT_EQ(rows.FocusIndex(), c.position);
  }
  CQuoteRowStore rows;
  rows.Set("A", EmptyQuoteRow("A", 1), false);
  // An unknown source code returns -1.
  EXPECT_EQ(rows.Move("Q", "A", false), -1);
}

// Row E has no column 1 at all and D holds NaN. B holds a default text cell, while A and C hold
// numbers.
TEST(QuoteGridLogic, SortIsATotalOrderOverMixedShortAndNanCells) {
  CQuoteRowStore rows;
  auto add = [&](const char* code, QuoteRow cells) {
    cells.insert(cells.begin(), EmptyQuoteRow(code, 1)[0]);
    rows.Set(code, std::move(cells), false);
  };
  Quote_Cell_tag text;
  text.strText = "abc";
  Quote_Cell_tag nan = EmptyQuoteRow("n", 2)[1];
  nan.dValue = std::numeric_limits<double>::quiet_NaN();
  Quote_Cell_tag five = EmptyQuoteRow("n", 2)[1];
  five.dValue = 5;
  Quote_Cell_tag two = five;
  two.dValue = 2;
  add("E", {});
  add("D", {nan});
  add("C", {five});
  add("B", {text});
  add("A", {two});
  // Ascending by column 1: the text cell B first, then 2 and 5, then the NaN and the missing cell.
  rows.Sort(1, false);
  std::string order;
  for (size_t i = 0; i < rows.Size(); ++i) order += *rows.KeyAt(i);
  EXPECT_EQ(order, "BACDE");
  // Descending reverses only the valued cells, giving 5, 2, then text. D and E stay at the end in
  // both directions.
  rows.Sort(1, true);
  order.clear();
  for (size_t i = 0; i < rows.Size(); ++i) order += *rows.KeyAt(i);
  EXPECT_EQ(order, "CABDE");  // cells without a value stay last
  rows.Sort(0, false);        // by the key
  EXPECT_EQ(*rows.KeyAt(0), "A");
}

// The view shows rows 4..11. Rows past it, like row 14, are handled as row 12: coming down from 5
// the target is 13, and going up from 17 it is 12.
TEST(QuoteGridLogic, DropTargetOfARowDrag) {
  // 20 rows, 8 in view from row 4.
  const struct {
    const char* what;
    bool overHeader;
    int h;
    int source;
    int target;
    bool after;
  } cases[] = {
      {"down onto a row: before the next one", false, 7, 5, 8, false},
      {"up onto a row: before it", false, 6, 9, 6, false},
      {"onto its own row", false, 5, 5, 6, false},
      {"below the last row: after the last", false, 25, 5, 19, true},
      {"onto the last row", false, 19, 5, 19, true},
      {"over the header: the top row", true, -1, 9, 4, false},
      {"beyond the view, after the source", false, 14, 5, 13, false},
      {"beyond the view, before the source", false, 14, 17, 12, false},
  };
  for (const auto& c : cases) {
    // Arguments are header flag, hovered row, top row 4, 8 visible rows, 20 rows in all, and the
    // dragged row.
    const QuoteDropTarget t = QuoteDropTargetOf(c.overHeader, c.h, 4, 8, 20, c.source);
    EXPECT_EQ(t.target, c.target) << c.what;
    EXPECT_EQ(t.after, c.after) << c.what;
  }
}

// Near a row boundary the y is pulled towards the row's middle at 54. 44 gives 49, 47 gives 52, 62
// gives 57 and 63 gives 58. A y of 10 in the header is left as it is.
TEST(QuoteGridLogic, PointerNeverSeenOnARowBoundary) {
  // Header 24, rows 20: row boundaries at 24, 44, 64.
  const struct {
    int y;
    int seen;
  } cases[] = {{47, 52}, {62, 57}, {54, 54}, {44, 49}, {63, 58}, {10, 10}};
  for (const auto& c : cases) EXPECT_EQ(QuoteKitY(c.y, 24, 20), c.seen) << c.y;
}

// A larger overshoot past the header edge gives larger steps at a shorter delay: 1 gives step 3
// every 99 ms and 60 gives 6 every 40 ms. From 95 on it stays capped at step 7 every 10 ms.
TEST(QuoteGridLogic, HeaderDragScrollStepAndPace) {
  const struct {
    int overshoot;
    int step;
    int delay;
  } cases[] = {{1, 3, 99}, {45, 4, 55}, {60, 6, 40}, {95, 7, 10}, {300, 7, 10}};
  for (const auto& c : cases) {
    const QuoteDragScroll s = QuoteDragScrollOf(c.overshoot);
    EXPECT_EQ(s.step, c.step) << c.overshoot;
    EXPECT_EQ(s.delayMs, c.delay) << c.overshoot;
  }
}

// Surrounding blanks and tabs are trimmed. With the second argument true, the text counts as the
// prompt and gives an empty code.
TEST(QuoteGridLogic, TypedCodeIsTrimmedAndThePromptCountsAsEmpty) {
  EXPECT_EQ(QuoteTypedCode("  rb2410\t", false), "rb2410");
  EXPECT_EQ(QuoteTypedCode("   ", false), "");
  EXPECT_EQ(QuoteTypedCode("", false), "");
  EXPECT_EQ(QuoteTypedCode("\xca\xe4\xc8\xeb\xba\xcf\xd4\xbc", true), "");  // the grey prompt
}

// A row height of 20 gives a bold Arial font 17 high and 7 wide. GridCaptionFit with 4 and 20
// gives 44. Both current stripe colours are the same, so the current layout has no striping.
TEST(QuoteGridLogic, LayoutRulesOfTheQuoteGrids) {
  const GridLayoutOptions o = QuoteLayoutOptions();
  const Grid_Font_tag font = GridRowFont(20, o);
  EXPECT_EQ(font.strFace, "Arial");
  EXPECT_EQ(font.nHeight, 17);
  EXPECT_EQ(font.nWidth, 7);
  EXPECT_EQ(font.nWeight, 700);
  EXPECT_EQ(GridCaptionFit(4, 20, o.fFitFactor), 44);
  EXPECT_EQ(o.current.clrStripe1, 0xFFFFFFu);
  EXPECT_EQ(o.current.clrStripe2, 0xFFFFFFu);
  EXPECT_EQ(o.current.clrFocusBack, 0xE3E7A0u);
  EXPECT_EQ(o.deflt.clrFocusBack, 0x966423u);
}

// The table names each cell: read by its caption, a column shows its own
// figure, and only the bid and ask columns pick a price of their own.
TEST(QuoteGridLogic, ColumnTableNamesEachCellAndItsPick) {
  // QuoteColumns must line up one to one with the cells BuildQuoteRow makes. Each caption's index
  // holds that field's value in the built row.
  const Quote_Item_tag item = Item("rb2410", 3660, 3650);
  const QuoteRow row = BuildQuoteRow(item);
  ASSERT_EQ(QuoteColumns().size(), row.size());
  const struct {
    const char* caption;
    double value;
    QuotePick pick;
  } cases[] = {
      {"最新价", item.LastPrice, QuotePick::Last},
      {"买价", item.BidPrice1, QuotePick::Bid},
      {"卖价", item.AskPrice1, QuotePick::Ask},
      {"买量", static_cast<double>(item.BidVolume1), QuotePick::Last},
      {"卖量", static_cast<double>(item.AskVolume1), QuotePick::Last},
      {"成交额", item.Turnover, QuotePick::Last},
      {"昨结算", item.PreSettlementPrice, QuotePick::Last},
      {"收盘价", item.ClosePrice, QuotePick::Last},
  };
  for (const auto& c : cases) {
    const size_t at = QuoteColumnOf(c.caption);
    EXPECT_DOUBLE_EQ(row.at(at).dValue, c.value) << c.caption;
    EXPECT_EQ(QuotePickOf(static_cast<int>(at)), c.pick) << c.caption;
  }
  // Exactly two columns pick a price other than the last, the bid and the ask columns.
  int picking = 0;
  for (const QuoteColumn& column : QuoteColumns()) picking += column.pick != QuotePick::Last ? 1 : 0;
  EXPECT_EQ(picking, 2);
  EXPECT_EQ(QuoteCaptions().front(), "合约");
  EXPECT_EQ(row.at(QuoteColumnOf("合约")).strText, "rb2410");
}
