/*
 * Formats and rounds the numbers of grid cells, orders rows for a sort, and keeps the keyed row
 * store. The store owns each row as an Entry in a map by key; m_display holds pointers to those
 * entries in display order, and each entry caches its display position. That cache is renumbered
 * lazily, only when a query needs it after an insert, erase or sort has set m_bPosValid false. A
 * replaced row is queued once in m_changed until ClearChanges, while adding, removing or sorting
 * only sets m_bStructure. Sort records the cell and direction, so rows added later are placed by a
 * binary search.
 */
#include "GridRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "PriceDigits.h"
#include "TextKit.h"

// Example: 12.7 with decimals 0 gives "12" and -12.7 gives "-12"; with decimals 3 the text has
// three decimals, and with decimals 9 it has six.
std::string FormatGridNumber(double value, int decimals) {
  if (!std::isfinite(value) || value == kGridMissingValue || value == -kGridMissingValue) return "0";
  if (decimals != 0) return textkit::FixedText(value, (decimals >= 1 && decimals <= 5) ? decimals : 6);
  // Truncation toward zero; beyond the 64-bit range the value saturates.
  long long whole;
  // Casting a double outside the long long range is undefined, so the bounds are checked first;
  // 9223372036854775807.0 rounds to 2^63, and >= catches every value too large.
  if (value >= 9223372036854775807.0)
    whole = 9223372036854775807LL;
  else if (value <= -9223372036854775808.0)
    whole = static_cast<long long>(-9223372036854775807LL - 1);
  else
    whole = static_cast<long long>(value);
  return std::to_string(whole);
}

double GridPriceValue(double value, int decimals) { return CST::PriceRounded(value, decimals); }

double GridAverageValue(double value, int decimals) {
  // A value that is not finite, or decimals outside 0..kMaxPriceDigits, is returned unchanged
  // rather than scaled.
  if (!std::isfinite(value) || decimals < 0 || decimals > CST::kMaxPriceDigits) return value;
  const long double scale = CST::PriceScale(decimals);
  // The product is taken in long double to keep more precision before rounding to the nearest
  // step.
  const long double rounded = std::round(static_cast<long double>(value) * scale) / scale;
  // Beyond the range of a price the value stays as it is.
  return std::isfinite(static_cast<double>(rounded)) ? GridPriceValue(static_cast<double>(rounded), decimals) : value;
}

double GridQuotedPrice(double value, std::optional<int> contractDecimals) {
  // Decimals that are unknown or out of range fall back to 6.
  const int decimals =
      contractDecimals && *contractDecimals >= 0 && *contractDecimals <= CST::kMaxPriceDigits ? *contractDecimals : 6;
  // A value at or beyond 1e15 in magnitude returns before scaling, so it is never multiplied up.
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return value;
  const long double scale = CST::PriceScale(decimals);
  return static_cast<double>(std::round(static_cast<long double>(value) * scale) / scale);
}

// The contract's decimals are not range-checked here; GridAverageValue leaves the value unrounded
// when they are out of range.
int GridAverageDecimals(std::optional<int> contractDecimals) { return contractDecimals ? *contractDecimals : 2; }

const std::string& GridCellText(Grid_Cell_tag& cell) {
  // The text is cached in the cell itself, so code that changes dValue must reset bFormatted to 0
  // or the old text stays shown.
  if (cell.cType != 'C' && cell.bFormatted != 1) {
    cell.strText = FormatGridNumber(cell.dValue, cell.nDecimals);
    cell.bFormatted = 1;
  }
  return cell.strText;
}

Grid_Cell_tag GridNumberTextCell(const std::string& text) {
  Grid_Cell_tag cell;
  cell.cType = 'N';
  cell.strText = text;
  cell.bFormatted = 1;
  cell.dValue = std::numeric_limits<double>::quiet_NaN();
  // Blanks and tabs are skipped, then one optional sign, then only leading digits count. Example:
  // " 00123x" gives 123, "+5" gives 5, and "-" gives NaN.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t first = i;
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i > first) cell.dValue = negative ? -value : value;
  return cell;
}

namespace {
// Rank of a row's sort cell: text, number, no value (an empty text or NaN),
// no cell.
int Rank(const GridRow& row, size_t cell) {
  if (cell >= row.size()) return 3;
  const Grid_Cell_tag& c = row[cell];
  // An empty text cell ranks with NaN numbers as having no value.
  if (c.cType == 'C') return c.strText.empty() ? 2 : 0;
  return std::isnan(c.dValue) ? 2 : 1;
}
}  // namespace

bool GridRowLess(const GridRow& a, const GridRow& b, size_t cell) {
  int ra = Rank(a, cell);
  int rb = Rank(b, cell);
  if (ra != rb) return ra < rb;
  if (ra == 0) return a[cell].strText < b[cell].strText;  // unsigned byte order
  if (ra == 1)
    return a[cell].dValue < b[cell].dValue || (a[cell].dValue == b[cell].dValue && a[cell].dTie < b[cell].dTie);
  // Rows of rank 2 or 3 compare equal within their rank, so stable_sort keeps their order.
  return false;
}

bool GridRowGreater(const GridRow& a, const GridRow& b, size_t cell) {
  const int ra = Rank(a, cell);
  const int rb = Rank(b, cell);
  // Cells without a value and rows without the cell stay at the end.
  if (ra >= 2 || rb >= 2) return ra < rb;
  // Swapping the arguments reverses only texts and numbers.
  return GridRowLess(b, a, cell);
}

namespace {

// The text a cell shows, without formatting it in place.
std::string ShownText(const Grid_Cell_tag& cell) {
  return cell.cType == 'C' || cell.bFormatted == 1 ? cell.strText : FormatGridNumber(cell.dValue, cell.nDecimals);
}

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Equal values: two unformatted number cells show alike when their decimals
// are; a text is formatted only when one side has its text and the other not.
bool SameText(const Grid_Cell_tag& a, const Grid_Cell_tag& b) {
  const bool aText = a.cType == 'C' || a.bFormatted == 1;
  const bool bText = b.cType == 'C' || b.bFormatted == 1;
  if (aText && bText) return a.strText == b.strText;
  if (!aText && !bText) return a.nDecimals == b.nDecimals;
  // The mixed case formats copies, so neither cell is changed.
  return ShownText(a) == ShownText(b);
}

bool SameCell(const Grid_Cell_tag& a, const Grid_Cell_tag& b) {
  // Only text versus number is compared, not the exact cType, and fonts are compared by pointer.
  return (a.cType == 'C') == (b.cType == 'C') && a.bUseColor == b.bUseColor && a.clrText == b.clrText &&
         a.pFont == b.pFont && SameNumber(a.dValue, b.dValue) && SameNumber(a.dTie, b.dTie) && SameText(a, b);
}

}  // namespace

bool CGridRowStore::Shows(const std::string& key, const GridRow& cells) const {
  auto it = m_rows.find(key);
  if (it == m_rows.end()) return false;
  const GridRow& row = it->second->cells;  // the key cell in front
  // The stored row has the key cell at index 0 and cells lacks it, hence the +1 and the offset.
  return row.size() == cells.size() + 1 && std::equal(cells.begin(), cells.end(), row.begin() + 1, SameCell);
}

bool CGridRowStore::SetRow(const std::string& key, GridRow&& row, bool insertTop) {
  auto it = m_rows.find(key);
  // A replaced row keeps its display place, and m_changed gets it only once however often it is
  // replaced.
  if (it != m_rows.end()) {
    Entry* e = it->second.get();
    e->cells = std::move(row);
    if (!e->changed) {
      e->changed = true;
      m_changed.push_back(e);
    }
    return false;
  }
  auto inserted = m_rows.emplace(key, std::make_unique<Entry>());
  Entry* e = inserted.first->second.get();
  e->cells = std::move(row);
  // The pointer into the map's key stays valid because std::map nodes never move.
  e->key = &inserted.first->first;
  if (m_bSorted) {
    const size_t at = SortedPlace(e->cells, insertTop);
    // Inserting before the end shifts later rows, so the cached positions go stale; appending
    // keeps them valid.
    if (at < m_display.size()) m_bPosValid = false;
    e->pos = at;
    m_display.insert(m_display.begin() + static_cast<std::ptrdiff_t>(at), e);
  } else if (insertTop && !m_display.empty()) {
    m_display.insert(m_display.begin(), e);
    m_bPosValid = false;
  } else {
    e->pos = m_display.size();
    m_display.push_back(e);
  }
  m_bStructure = true;
  return true;
}

void CGridRowStore::Forget(Entry* entry) {
  if (entry->changed) {
    // Without this removal, ChangedRows and the focus would point at a freed entry.
    m_changed.erase(std::remove(m_changed.begin(), m_changed.end(), entry), m_changed.end());
    entry->changed = false;
  }
  if (m_pFocus == entry) m_pFocus = nullptr;
}

bool CGridRowStore::DeleteRow(const std::string& key) {
  auto it = m_rows.find(key);
  if (it == m_rows.end()) return false;
  Entry* e = it->second.get();
  // e->pos must be current before it is used as the erase position.
  EnsurePositions();
  m_display.erase(m_display.begin() + static_cast<std::ptrdiff_t>(e->pos));
  // Erasing the last row shifts nothing, so positions stay valid.
  if (e->pos < m_display.size()) m_bPosValid = false;
  Forget(e);
  m_rows.erase(it);
  m_bStructure = true;
  return true;
}

// m_bSorted is kept, so later rows are still sorted in.
void CGridRowStore::DeleteAllRows() {
  m_display.clear();
  m_rows.clear();
  m_changed.clear();
  m_pFocus = nullptr;
  m_bPosValid = true;
  m_bStructure = true;
}

GridRow* CGridRowStore::RowAt(size_t index) { return index < m_display.size() ? &m_display[index]->cells : nullptr; }

const GridRow* CGridRowStore::RowAt(size_t index) const {
  return index < m_display.size() ? &m_display[index]->cells : nullptr;
}

const std::string* CGridRowStore::KeyAt(size_t index) const {
  return index < m_display.size() ? m_display[index]->key : nullptr;
}

// Marked const with mutable positions, so const queries can renumber.
void CGridRowStore::EnsurePositions() const {
  if (m_bPosValid) return;
  for (size_t i = 0; i < m_display.size(); ++i) m_display[i]->pos = i;
  m_bPosValid = true;
}

int CGridRowStore::IndexOf(const std::string& key) const {
  auto it = m_rows.find(key);
  if (it == m_rows.end()) return -1;
  EnsurePositions();
  return static_cast<int>(it->second->pos);
}

int CGridRowStore::FocusIndex() const {
  if (m_pFocus == nullptr) return -1;
  EnsurePositions();
  return static_cast<int>(m_pFocus->pos);
}

void CGridRowStore::SetFocusIndex(int index) {
  m_pFocus =
      (index >= 0 && static_cast<size_t>(index) < m_display.size()) ? m_display[static_cast<size_t>(index)] : nullptr;
}

// Example: ascending [1,3,3,5] with a new 3. A normal insert lands at index 3, after the equal
// rows; a top insert lands at index 1, ahead of them.
size_t CGridRowStore::SortedPlace(const GridRow& row, bool insertTop) const {
  // A binary search of its own: rows replaced since the sort may stand out
  // of order, which the standard searches do not allow.
  const auto before = [this](const GridRow& a, const GridRow& b) {
    return m_bSortDescending ? GridRowGreater(a, b, m_nSortCell) : GridRowLess(a, b, m_nSortCell);
  };
  size_t low = 0;
  size_t high = m_display.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const GridRow& there = m_display[mid]->cells;
    // A top row goes ahead of its equals, any other after them.
    const bool goesAfter = insertTop ? before(there, row) : !before(row, there);
    if (goesAfter)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

void CGridRowStore::Sort(size_t cell, bool descending) {
  m_bSorted = true;
  m_nSortCell = cell;
  m_bSortDescending = descending;
  // A stable sort keeps equal rows in order, and the focus follows its entry pointer.
  if (descending)
    std::stable_sort(m_display.begin(), m_display.end(),
                     [cell](const Entry* a, const Entry* b) { return GridRowGreater(a->cells, b->cells, cell); });
  else
    std::stable_sort(m_display.begin(), m_display.end(),
                     [cell](const Entry* a, const Entry* b) { return GridRowLess(a->cells, b->cells, cell); });
  m_bPosValid = false;
  m_bStructure = true;
}

std::vector<size_t> CGridRowStore::ChangedRows() const {
  // Positions are refreshed first, since a sort or insert may have made them stale.
  EnsurePositions();
  std::vector<size_t> rows;
  rows.reserve(m_changed.size());
  for (const Entry* e : m_changed) rows.push_back(e->pos);
  std::sort(rows.begin(), rows.end());
  return rows;
}

void CGridRowStore::ClearChanges() {
  // Clearing each flag lets the next SetRow queue the row again.
  for (Entry* e : m_changed) e->changed = false;
  m_changed.clear();
  m_bStructure = false;
}
