// What the quote grid computes without a window: the quote record a tab hands
// to the grid, its column table and the 19 data cells of a quote row with
// their trend colours, the
// rows by code in their display order, the drop target of a row drag and the
// small rules of the report's mouse handling.
//
// No Qt here. Codes and cell texts are GBK bytes, as the core keeps them.
// Threads: none of this locks; the quote grid uses it on the GUI thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GridColumns.h"
#include "GridLayout.h"
#include "GridRows.h"
#include "PriceDigits.h"

// A cell of a quote row is a grid cell: text or number, its own colour, the
// decimals of its number and the text once formatted.
typedef Grid_Cell_tag Quote_Cell_tag;
using QuoteRow = std::vector<Quote_Cell_tag>;

// One quote as a tab hands it to the grid.
struct Quote_Item_tag {
  unsigned int nPriceMultiple = 0;  // 10^decimals of the contract; 0 while it is unknown
  int nVolumeMultiple = 0;          // the contract's hands (not shown)
  double dPriceTick = 0;            // the contract's step (not shown)
  char szContract[31] = {};         // zero-terminated
  char cExchange = 0;               // first letter of the exchange id (not shown)
  double OpenPrice = 0;
  double PreClosePrice = 0;
  double HighestPrice = 0;
  double LowestPrice = 0;
  double BidPrice1 = 0;
  double AskPrice1 = 0;
  double LastPrice = 0;
  int lastVol = 0;  // not shown
  int Volume = 0;
  int OpenInterest = 0;
  int BidVolume1 = 0;
  int AskVolume1 = 0;
  double ClosePrice = 0;
  double Turnover = 0;
  double AveragePrice = 0;  // not shown
  double PreSettlementPrice = 0;
  double UpperLimitPrice = 0;
  double LowerLimitPrice = 0;
};

// Quote colours (COLORREF), shared with the depth panel.
constexpr COLORREF kQuoteRise = 0x0000FF;
constexpr COLORREF kQuoteFall = 0x27E727;
constexpr COLORREF kQuoteFlat = 0x000000;
constexpr COLORREF kQuoteNormal = 0x000000;
// Prices closer than this count as equal: the price rule's epsilon.
constexpr double kQuoteEpsilon = static_cast<double>(CST::kPriceEpsilon);

// A number of a quote that stands for a value: finite, neither of the feed's
// markers (+/-DBL_MAX) and within a 64-bit whole number (nothing real is
// larger). Anything else is shown and used as no value.
bool IsQuoteValue(double value);
// The value itself, or 0 for no value.
double QuoteValueOr0(double value);

// Decimals of a price multiple 10^d (CST::PriceDigitsOfScale: 1 -> 0,
// 10 -> 1, 1000 -> 3, 50 -> 1); 0 (or less), a contract not known, gives 2.
int QuotePriceDecimals(long long multiple);

// Colour of price x against the reference r (the previous settlement).
COLORREF QuoteTrendColor(double x, double r);

// What a click on a quote column hands to the order entry: the best bid on
// the bid column, the best ask on the ask column, the last price on the others.
enum class QuotePick { Last, Bid, Ask };

// The figures of a quote that its cells are read from: the quote with its
// price decimals, and the prices that count as 0 when they have no value
// (the change and the colours use those).
struct QuoteFigures {
  const Quote_Item_tag& item;
  std::string code;   // GBK
  int decimals;       // the contract's (of the price multiple); -1 while unknown: each price its own
  double settlement;  // the previous settlement, 0 without value
  double last;        // the last price, 0 without value
};

// What a quote column reads from the figures: a text or a number, the
// number's decimals, the cell's colour, and whether there is a value at all
// (a number without one shows nothing and sorts last).
struct QuoteCellValue {
  double number = 0;
  int decimals = 0;
  std::string text;
  COLORREF color = kQuoteNormal;
  bool valued = true;
};

// One column of the quote grids: its caption, exactly as the layout files
// ("config/ConfigListDef.xml") name it (UTF-8), how its cells show (Text,
// Whole or Price), how its cell is read from a quote and what a click on it
// picks.
struct QuoteColumn {
  const char* caption;
  GridColumnKind kind;
  QuoteCellValue (*value)(const QuoteFigures&);
  QuotePick pick = QuotePick::Last;

  Quote_Cell_tag Cell(const QuoteFigures& figures) const;
};

// The quote grids' data columns, in the order of a row's data cells (the
// layout files' CN0..CN18): code, last, bid, ask, change, change %, upper
// limit, lower limit, bid volume, ask volume, previous close, open, high,
// low, volume, open interest, turnover, previous settlement, close. The row
// builder and the check against the layout files both read it.
const std::vector<QuoteColumn>& QuoteColumns();
std::vector<std::string> QuoteCaptions();
// Position of the column captioned caption (UTF-8); a caption the table
// lacks is a fault of the code that asks and throws.
size_t QuoteColumnOf(const char* caption);
// What a click on data column `column` picks; the last price beyond the table.
QuotePick QuotePickOf(int column);

// The 19 data cells of a quote, one per column of QuoteColumns, prices with
// the contract's decimals (each price its own, CST::PriceDigits, while the
// contract is unknown: a price shows as it is in the book). Every cell
// keeps its own colour and starts unformatted. A number without value
// (IsQuoteValue; a volume or open interest below 0) shows nothing and sorts
// last, and so does the volume of a side without a price; in the change and
// the colours such a price counts as 0.
QuoteRow BuildQuoteRow(const Quote_Item_tag& item);

// The row of a contract before its first quote: the code, then number cells
// of 0 (cells in all, the code included).
QuoteRow EmptyQuoteRow(const std::string& code, int cells);

// The layout rules of the quote grids: caption fit 0.35, row font "Arial"
// bold at 0.85 of the size, both stripes white, focus 0xE3E7A0 (user layout)
// and 0x966423 (defaults).
GridLayoutOptions QuoteLayoutOptions();

// Rows by code and in display order. A row holds its key cell in front. The
// focus follows its row: a row added or removed above it keeps the same
// contract focused; removing the focused row leaves none.
class CQuoteRowStore {
 public:
  CQuoteRowStore() = default;
  CQuoteRowStore(const CQuoteRowStore&) = delete;
  CQuoteRowStore& operator=(const CQuoteRowStore&) = delete;

  // Adds (first when insertTop and rows exist, else last) or replaces in
  // place. True when the row is new.
  bool Set(const std::string& code, QuoteRow&& row, bool insertTop);
  bool Remove(const std::string& code);
  void Clear();

  size_t Size() const { return m_display.size(); }
  bool Has(const std::string& code) const { return m_rows.count(code) != 0; }
  QuoteRow* RowAt(size_t index);
  const QuoteRow* RowAt(size_t index) const;
  const std::string* KeyAt(size_t index) const;
  int IndexOf(const std::string& code) const;
  // The codes in code order.
  std::vector<std::string> Codes() const;

  int FocusIndex() const;
  bool IsFocused(size_t index) const { return index < m_display.size() && m_display[index] == m_pFocus; }
  // -1 (or beyond the rows) focuses nothing.
  void SetFocusIndex(int index);

  // Takes the row of from out and puts it before the row of to, or at the end
  // when after; a to that is not there puts it back where it was. The moved
  // row becomes the focused one. Returns its new position, -1 when from is
  // not there.
  int Move(const std::string& from, const std::string& to, bool after);
  // Sorts the display order by cell number `cell` (GridRowLess, or
  // GridRowGreater descending: cells without a value last either way); rows
  // that compare equal keep their order.
  void Sort(size_t cell, bool descending);

  // Rows added, removed or reordered since ClearChanges.
  bool StructureChanged() const { return m_bStructure; }
  void ClearChanges() { m_bStructure = false; }

 private:
  struct Entry {
    QuoteRow cells;
    const std::string* key = nullptr;
  };
  std::map<std::string, std::unique_ptr<Entry>> m_rows;
  std::vector<Entry*> m_display;
  Entry* m_pFocus = nullptr;
  bool m_bStructure = false;
};

// Where a dragged row lands. `overHeader`: released at or above the header's
// bottom; h: the row under the release (top + rows from the top), top the
// first row in view, page the rows that fit, rows the row count, source the
// dragged row. The row goes before row `target`, or after it when `after`.
struct QuoteDropTarget {
  int target = 0;
  bool after = false;
};
QuoteDropTarget QuoteDropTargetOf(bool overHeader, int h, int top, int page, int rows, int source);

// The height the report's own handling sees for a pointer at y below the
// header: never within 5 pixels of a row boundary.
int QuoteKitY(int y, int headerHeight, int rowHeight);

// A header drag past the report's edge by `overshoot` pixels scrolls `step`
// pixels every `delayMs`.
struct QuoteDragScroll {
  int step = 3;
  int delayMs = 100;
};
QuoteDragScroll QuoteDragScrollOf(int overshoot);

// The code typed into the add-contract box: trimmed of blanks; the grey
// prompt (shown while nothing was typed) counts as empty.
std::string QuoteTypedCode(const std::string& gbkText, bool promptShowing);
