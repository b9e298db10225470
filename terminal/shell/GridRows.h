// Rows of a report grid: the cell record, number formatting, the row order of
// a sort and the keyed row store behind the generic grid.
//
// No Qt here. Cell texts and keys are GBK bytes, as the core keeps them; the
// grid's model converts them when it draws.
//
// Threads: none of these objects lock; a grid uses its store on the GUI
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFont;
typedef std::uint32_t COLORREF;  // 0x00BBGGRR

// One cell of a row. Cell 0 of a row is its key (a 'C' cell holding the key).
struct Grid_Cell_tag {
  std::string strText;          // GBK; a number cell's text once formatted
  char cType = 'C';             // 'C' text; 'N' (or anything else) number
  unsigned char bUseColor = 0;  // 1: clrText and the other stripe colour
  COLORREF clrText = 0xFFFFFF;  // also the text colour of the focused row
  double dValue = 0.0;
  double dTie = 0.0;             // orders number cells of one dValue (a time's exchange number)
  int nDecimals = 0;             // 0 whole number, 1..5 decimals, else 6
  const QFont* pFont = nullptr;  // null: the layout's row font; not owned
  unsigned char bFormatted = 0;  // 1 once strText holds the number
};

using GridRow = std::vector<Grid_Cell_tag>;

// The feed's marker of a missing value.
constexpr double kGridMissingValue = 1.7976931348623157e308;

// Text of a number: decimals 0 the value truncated toward zero ("%lld";
// beyond 64 bits it saturates), 1..5 "%0.Nf", anything else "%0.6f". A value
// that is not finite, and the missing-value marker, shows "0".
std::string FormatGridNumber(double value, int decimals);

// Prices as the exchange wrote them, by the one price rule (PriceDigits.h).
// Which decimals a price shows, and its text outside the grids, are the text
// kit's (textkit::PriceTextDigits, textkit::PriceText in TextKit.h).
// The price value of decimals stands for (CST::PriceRounded): the nearest
// value with that many decimals when it lies that close, otherwise the value
// itself. A price cell holds this, so that 3650 stored as 3649.9999999999995
// shows "3650" also without decimals.
double GridPriceValue(double value, int decimals);
// An average price (of fills, of a position's cost) rounded to decimals: an
// average is no multiple of a tick, and a price cell of no decimals would
// cut it short.
double GridAverageValue(double value, int decimals);
// A price of a quote as the exchange sent it: the market engine shifts
// quote prices 0.0000001 off the rounding edge, which a sum over lots and a
// multiplier would carry into money (0.01 on 8 lots of 10000) and which
// would read as decimals of their own. Rounded to the contract's decimals,
// to 6 while the contract is unknown; a value that is not finite or beyond
// a price stays as it is.
double GridQuotedPrice(double value, std::optional<int> contractDecimals);
// The decimals of an average: its contract's; 2 while the contract is not
// known, as an average has no decimals of its own.
int GridAverageDecimals(std::optional<int> contractDecimals);

// The shown text of a cell: a 'C' cell's text; any other cell is formatted
// from dValue once (bFormatted) and keeps that text.
const std::string& GridCellText(Grid_Cell_tag& cell);

// A number that arrives as text (an exchange's order or trade number, a
// batch number): a number cell that shows the text exactly as received and
// sorts by its value, whatever blanks or zeros pad it. A text without
// digits ("", "-") has no value (NaN) and sorts last.
Grid_Cell_tag GridNumberTextCell(const std::string& text);

// Ascending order of two rows by their cell number `cell`, a strict weak
// ordering over any rows: text cells by bytes, then number cells by value
// (dTie between equal values), then empty text cells and NaN values, then
// rows that have no such cell.
bool GridRowLess(const GridRow& a, const GridRow& b, size_t cell);
// Descending order: numbers and texts reversed, empty texts, NaN values and
// rows without the cell still last (in that order). Also a strict weak
// ordering.
bool GridRowGreater(const GridRow& a, const GridRow& b, size_t cell);

// Rows by key (ordered by key bytes) and in display order. A row keeps its
// place when it is replaced; new rows go to the top or the bottom, or, once
// the rows have been sorted, to their sorted place (ahead of the rows that
// compare equal for a top row, after them otherwise). The focus
// follows its row, so inserting above it or sorting keeps the same row
// focused. Positions are counted lazily, so inserting on top costs a pointer
// move, not a renumbering.
class CGridRowStore {
 public:
  CGridRowStore() = default;
  CGridRowStore(const CGridRowStore&) = delete;
  CGridRowStore& operator=(const CGridRowStore&) = delete;

  // Adds or replaces the row of key; row holds the key cell in front.
  // Returns true when the row is new.
  bool SetRow(const std::string& key, GridRow&& row, bool insertTop);
  // Removes the row of key; false when there is none. Removing the focused
  // row leaves no row focused.
  bool DeleteRow(const std::string& key);
  void DeleteAllRows();

  size_t Size() const { return m_display.size(); }
  bool Has(const std::string& key) const { return m_rows.count(key) != 0; }
  // The row of key shows and sorts as cells would (cells without the key
  // cell): replacing it would change nothing.
  bool Shows(const std::string& key, const GridRow& cells) const;
  // Row at a display position, null beyond the rows.
  GridRow* RowAt(size_t index);
  const GridRow* RowAt(size_t index) const;
  const std::string* KeyAt(size_t index) const;
  // Display position of key, -1 when absent.
  int IndexOf(const std::string& key) const;

  // Focused row: display position, -1 for none.
  int FocusIndex() const;
  bool IsFocused(size_t index) const { return index < m_display.size() && m_display[index] == m_pFocus; }
  // -1 (or a position beyond the rows) clears the focus.
  void SetFocusIndex(int index);

  // Stable sort of the display order by cell number `cell`; new rows are
  // sorted in from now on (also after DeleteAllRows).
  void Sort(size_t cell, bool descending);
  bool IsSorted() const { return m_bSorted; }
  bool SortDescending() const { return m_bSortDescending; }

  // Changes since ClearChanges: rows were added, removed or reordered; or the
  // display positions of the rows that were only replaced (ascending).
  bool StructureChanged() const { return m_bStructure; }
  std::vector<size_t> ChangedRows() const;
  void ClearChanges();

 private:
  struct Entry {
    GridRow cells;
    const std::string* key = nullptr;  // the map's key
    size_t pos = 0;
    bool changed = false;
  };
  void EnsurePositions() const;
  void Forget(Entry* entry);
  // Display position of a new row in the sorted order.
  size_t SortedPlace(const GridRow& row, bool insertTop) const;

  std::map<std::string, std::unique_ptr<Entry>> m_rows;
  std::vector<Entry*> m_display;
  mutable bool m_bPosValid = true;
  Entry* m_pFocus = nullptr;
  std::vector<Entry*> m_changed;
  bool m_bStructure = false;
  bool m_bSorted = false;
  size_t m_nSortCell = 0;
  bool m_bSortDescending = false;
};
