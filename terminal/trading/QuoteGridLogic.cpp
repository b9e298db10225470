/*
 * Turns one Quote_Item_tag into a row of grid cells through a fixed column table. Each column's
 * function computes a value, a colour and a valued flag, and Cell formats them by the column's
 * kind. CQuoteRowStore keeps the rows in a map by contract code with a separate display order of
 * entry pointers, and focus is held by pointer. Sort and Move reorder only the display order. The
 * remaining functions are the drag, scroll and typing rules of the grid's mouse and keyboard
 * handling.
 */
#include "QuoteGridLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

bool IsQuoteValue(double value) {
  // 2^63: beyond it a whole number cannot be shown.
  constexpr double kLargest = 9223372036854775808.0;
  // NaN, the infinities and any magnitude of 2^63 or more are no value. For example, 1e300 is
  // none, while 1e18 is one.
  return std::isfinite(value) && value < kLargest && value > -kLargest;
}

// No-value prices become 0, so the colour and change arithmetic never sees NaN or infinity.
double QuoteValueOr0(double value) { return IsQuoteValue(value) ? value : 0.0; }

int QuotePriceDecimals(long long multiple) {
  const int digits = CST::PriceDigitsOfScale(multiple);
  // A negative digit count falls back to 2 decimals.
  return digits < 0 ? 2 : digits;
}

COLORREF QuoteTrendColor(double x, double r) {
  // Within kQuoteEpsilon of the reference, or with the price itself at about 0 (no trade), the
  // colour is flat. For example, x = 0 against r = 3500 is flat, not a fall.
  if (std::fabs(x - r) <= kQuoteEpsilon || std::fabs(x) <= kQuoteEpsilon) return kQuoteFlat;
  return x > r ? kQuoteRise : kQuoteFall;
}

namespace {

Quote_Cell_tag Number(double value, int decimals, COLORREF color) {
  Quote_Cell_tag c;
  c.cType = 'N';
  c.bUseColor = 1;
  c.clrText = color;
  c.dValue = value;
  c.nDecimals = decimals;
  return c;
}

// A number without value (IsQuoteValue) shows nothing and sorts last.
Quote_Cell_tag NoValue() {
  // Built on an empty number-text cell, so it shows nothing but still sorts as a number cell.
  Quote_Cell_tag c = GridNumberTextCell(std::string());
  c.bUseColor = 1;
  c.clrText = kQuoteNormal;
  return c;
}

Quote_Cell_tag Text(const std::string& text, COLORREF color) {
  Quote_Cell_tag c;
  c.cType = 'C';
  c.bUseColor = 1;
  c.clrText = color;
  c.strText = text;
  return c;
}

}  // namespace

namespace {

QuoteCellValue Valued(double number, int decimals, COLORREF color, bool valued = true) {
  QuoteCellValue v;
  v.number = number;
  v.decimals = decimals;
  v.color = color;
  v.valued = valued;
  return v;
}

QuoteCellValue Shown(std::string text, COLORREF color) {
  QuoteCellValue v;
  v.text = std::move(text);
  v.color = color;
  return v;
}

// A price's decimals: the contract's, the price's own while it is unknown.
int DecimalsOf(const QuoteFigures& f, double price) {
  // The contract's decimals are used when known (0 or more). When BuildQuoteRow passed -1, the
  // count comes from the price itself, with no-value prices read as 0.
  return f.decimals >= 0 ? f.decimals : CST::PriceDigits(GridQuotedPrice(QuoteValueOr0(price), std::nullopt));
}

// A price of the quote, coloured against the previous settlement.
QuoteCellValue Trend(const QuoteFigures& f, double price) {
  // The colour uses 0 for a no-value price, which gives flat. Whether the cell is valued depends
  // on the raw price.
  return Valued(price, DecimalsOf(f, price), QuoteTrendColor(QuoteValueOr0(price), f.settlement), IsQuoteValue(price));
}

QuoteCellValue Plain(const QuoteFigures& f, double price, COLORREF color) {
  return Valued(price, DecimalsOf(f, price), color, IsQuoteValue(price));
}

// A volume or open interest below 0 is no value.
QuoteCellValue Count(int volume) { return Valued(volume, 0, kQuoteNormal, volume >= 0); }

// A side without a price shows no volume either.
QuoteCellValue SideVolume(double price, int volume) {
  QuoteCellValue v = Count(volume);
  // For example, a NaN bid price with volume 5 leaves the bid volume empty.
  v.valued = v.valued && IsQuoteValue(price);
  return v;
}

QuoteCellValue Change(const QuoteFigures& f) {
  // A last price of about 0 means no trade, so the change is 0 and flat.
  const bool noTrade = std::fabs(f.last) <= kQuoteEpsilon;
  // For example, last 3510 against settlement 3500 gives 10, coloured as a rise.
  const double change = noTrade ? 0.0 : f.last - f.settlement;
  COLORREF color = kQuoteFlat;
  if (!noTrade && std::fabs(change) > kQuoteEpsilon) color = change > 0 ? kQuoteRise : kQuoteFall;
  // Unknown contract: as many decimals as the finer of the two prices.
  const int decimals = f.decimals >= 0 ? f.decimals : std::max(DecimalsOf(f, f.last), DecimalsOf(f, f.settlement));
  // The change is always valued, so its cell is never blank.
  return Valued(change, decimals, color);
}

QuoteCellValue ChangePercent(const QuoteFigures& f) {
  const double r = f.settlement;
  const double last = f.last;
  // Both prices must be positive; a 0 settlement would divide by zero.
  if (r > 0 && last > 0) {
    // For example, settlement 3500 and last 3535 give 1.00%, coloured as a rise.
    const double ratio = (last - r) / r * 100;
    if (std::isfinite(ratio)) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%0.2f%%", ratio);
      return Shown(buffer, QuoteTrendColor(last, r));
    }
  }
  // Anything else shows 0.00% in the flat colour.
  return Shown("0.00%", kQuoteFlat);
}

using K = GridColumnKind;
using F = const QuoteFigures&;

// A price column's cell has the row's decimals; the turnover has none.
const std::vector<QuoteColumn> kColumns = {
    {"合约", K::Text, [](F f) { return Shown(f.code, kQuoteNormal); }},
    {"最新价", K::Price, [](F f) { return Trend(f, f.item.LastPrice); }},
    {"买价", K::Price, [](F f) { return Trend(f, f.item.BidPrice1); }, QuotePick::Bid},
    {"卖价", K::Price, [](F f) { return Trend(f, f.item.AskPrice1); }, QuotePick::Ask},
    {"涨跌", K::Price, Change},
    {"涨跌幅", K::Text, ChangePercent},
    {"涨停价", K::Price, [](F f) { return Plain(f, f.item.UpperLimitPrice, kQuoteRise); }},
    {"跌停价", K::Price, [](F f) { return Plain(f, f.item.LowerLimitPrice, kQuoteFall); }},
    {"买量", K::Whole, [](F f) { return SideVolume(f.item.BidPrice1, f.item.BidVolume1); }},
    {"卖量", K::Whole, [](F f) { return SideVolume(f.item.AskPrice1, f.item.AskVolume1); }},
    {"昨收盘", K::Price, [](F f) { return Plain(f, f.item.PreClosePrice, kQuoteFlat); }},
    {"开盘价", K::Price, [](F f) { return Trend(f, f.item.OpenPrice); }},
    {"最高价", K::Price, [](F f) { return Trend(f, f.item.HighestPrice); }},
    {"最低价", K::Price, [](F f) { return Trend(f, f.item.LowestPrice); }},
    {"成交量", K::Whole, [](F f) { return Count(f.item.Volume); }},
    {"持仓量", K::Whole, [](F f) { return Count(f.item.OpenInterest); }},
    {"成交额", K::Whole, [](F f) { return Valued(f.item.Turnover, 0, kQuoteNormal, IsQuoteValue(f.item.Turnover)); }},
    {"昨结算", K::Price, [](F f) { return Plain(f, f.item.PreSettlementPrice, kQuoteNormal); }},
    {"收盘价", K::Price, [](F f) { return Trend(f, f.item.ClosePrice); }},
};

}  // namespace

Quote_Cell_tag QuoteColumn::Cell(const QuoteFigures& figures) const {
  // A value without the valued flag gives a blank cell whatever the column's kind.
  const QuoteCellValue v = value(figures);
  if (!v.valued) return NoValue();
  switch (kind) {
    case GridColumnKind::Text:
    case GridColumnKind::NumberText:
      return Text(v.text, v.color);
    case GridColumnKind::Whole:
      // Whole columns always show 0 decimals.
      return Number(v.number, 0, v.color);
    default:
      // Price columns and any other kind use the computed decimals.
      return Number(v.number, v.decimals, v.color);
  }
}

const std::vector<QuoteColumn>& QuoteColumns() { return kColumns; }

std::vector<std::string> QuoteCaptions() { return GridCaptions(kColumns); }

size_t QuoteColumnOf(const char* caption) { return GridColumnOf(kColumns, caption); }

QuotePick QuotePickOf(int column) {
  // A column outside the table picks the last price.
  return column >= 0 && static_cast<size_t>(column) < kColumns.size() ? kColumns[static_cast<size_t>(column)].pick
                                                                      : QuotePick::Last;
}

QuoteRow BuildQuoteRow(const Quote_Item_tag& item) {
  // strnlen stops at the array's end, so a code that fills szContract needs no terminator. A
  // multiple of 0 gives -1 decimals, meaning unknown. No-value settlement and last prices become
  // 0.
  const QuoteFigures figures{item, std::string(item.szContract, strnlen(item.szContract, sizeof item.szContract)),
                             item.nPriceMultiple == 0 ? -1 : QuotePriceDecimals(item.nPriceMultiple),
                             QuoteValueOr0(item.PreSettlementPrice), QuoteValueOr0(item.LastPrice)};
  QuoteRow row;
  row.reserve(kColumns.size());
  // One cell per table column in table order, so a cell's index is its column's index.
  for (const QuoteColumn& column : kColumns) row.push_back(column.Cell(figures));
  return row;
}

QuoteRow EmptyQuoteRow(const std::string& code, int cells) {
  QuoteRow row;
  row.push_back(Text(code, kQuoteNormal));
  // The code cell comes first, then zero numbers with 0 decimals. With cells at 1 or less, the row
  // holds the code only.
  for (int i = 1; i < cells; ++i) row.push_back(Number(0, 0, kQuoteNormal));
  return row;
}

GridLayoutOptions QuoteLayoutOptions() {
  GridLayoutOptions o;
  o.fFitFactor = 0.35f;
  o.fFontHeightFactor = 0.85;
  o.fFontWidthFactor = 0.35f;
  o.nFontWeight = 700;
  o.current.clrStripe1 = 0xFFFFFF;
  o.current.clrStripe2 = 0xFFFFFF;
  o.current.clrFocusBack = 0xE3E7A0;
  o.deflt.clrStripe1 = 0xFFFFFF;
  o.deflt.clrStripe2 = 0xFFFFFF;
  o.deflt.clrFocusBack = 0x966423;
  return o;
}

// --- rows ---

bool CQuoteRowStore::Set(const std::string& code, QuoteRow&& row, bool insertTop) {
  auto it = m_rows.find(code);
  if (it != m_rows.end()) {
    // An existing code's cells are replaced in place; its display position and focus stay, and Set
    // returns false.
    it->second->cells = std::move(row);
    return false;
  }
  auto inserted = m_rows.emplace(code, std::make_unique<Entry>());
  Entry* e = inserted.first->second.get();
  e->cells = std::move(row);
  // The key points at the map's own copy of the code, so the display order needs no second copy.
  e->key = &inserted.first->first;
  // On an empty list, inserting at the top and appending give the same result.
  if (insertTop && !m_display.empty())
    m_display.insert(m_display.begin(), e);
  else
    m_display.push_back(e);
  // The flag marks rows added, removed or reordered; a content update alone leaves it unset.
  m_bStructure = true;
  return true;
}

bool CQuoteRowStore::Remove(const std::string& code) {
  auto it = m_rows.find(code);
  if (it == m_rows.end()) return false;
  Entry* e = it->second.get();
  // Each entry in m_rows is also in m_display, because Set, Remove, Clear, Move and Sort keep them
  // together. The find therefore always hits.
  m_display.erase(std::find(m_display.begin(), m_display.end(), e));
  // The focus is dropped before the entry is freed, so it never points at a freed entry.
  if (m_pFocus == e) m_pFocus = nullptr;
  m_rows.erase(it);
  m_bStructure = true;
  return true;
}

void CQuoteRowStore::Clear() {
  m_display.clear();
  m_rows.clear();
  m_pFocus = nullptr;
  m_bStructure = true;
}

QuoteRow* CQuoteRowStore::RowAt(size_t index) { return index < m_display.size() ? &m_display[index]->cells : nullptr; }

const QuoteRow* CQuoteRowStore::RowAt(size_t index) const {
  return index < m_display.size() ? &m_display[index]->cells : nullptr;
}

const std::string* CQuoteRowStore::KeyAt(size_t index) const {
  return index < m_display.size() ? m_display[index]->key : nullptr;
}

int CQuoteRowStore::IndexOf(const std::string& code) const {
  auto it = m_rows.find(code);
  if (it == m_rows.end()) return -1;
  auto pos = std::find(m_display.begin(), m_display.end(), it->second.get());
  // A linear search of the display order.
  return static_cast<int>(pos - m_display.begin());
}

std::vector<std::string> CQuoteRowStore::Codes() const {
  std::vector<std::string> codes;
  codes.reserve(m_rows.size());
  // Codes come in the map's order, not in display order.
  for (const auto& kv : m_rows) codes.push_back(kv.first);
  return codes;
}

int CQuoteRowStore::FocusIndex() const {
  if (m_pFocus == nullptr) return -1;
  auto pos = std::find(m_display.begin(), m_display.end(), m_pFocus);
  // Focus follows the entry's pointer, so it stays on the same row through sorts and moves.
  return pos == m_display.end() ? -1 : static_cast<int>(pos - m_display.begin());
}

void CQuoteRowStore::SetFocusIndex(int index) {
  // An out-of-range index clears the focus.
  m_pFocus =
      (index >= 0 && static_cast<size_t>(index) < m_display.size()) ? m_display[static_cast<size_t>(index)] : nullptr;
}

int CQuoteRowStore::Move(const std::string& from, const std::string& to, bool after) {
  const int source = IndexOf(from);
  if (source < 0) return -1;
  Entry* moved = m_display[static_cast<size_t>(source)];
  // The source row is taken out before the target is searched, so the target index counts rows
  // without it. For example, with A B C D, Move(A, C, false) leaves B C D, finds C at 1, gives B A
  // C D and returns 1.
  m_display.erase(m_display.begin() + source);
  int target = -1;
  for (size_t i = 0; i < m_display.size(); ++i) {
    if (*m_display[i]->key == to) {
      target = static_cast<int>(i);
      break;
    }
  }
  int position;
  if (target < 0) {
    // No such row: the taken row goes back to its place.
    position = source;
    m_display.insert(m_display.begin() + source, moved);
  } else if (after) {
    // With after set, the row always goes to the end, whatever the target is.
    position = static_cast<int>(m_display.size());
    m_display.push_back(moved);
  } else {
    position = target;
    m_display.insert(m_display.begin() + target, moved);
  }
  // The moved row takes the focus, even when it goes back to its old place.
  m_pFocus = moved;
  m_bStructure = true;
  return position;
}

void CQuoteRowStore::Sort(size_t cell, bool descending) {
  // The stable sort keeps rows that compare equal in their current order.
  std::stable_sort(m_display.begin(), m_display.end(), [cell, descending](const Entry* a, const Entry* b) {
    return descending ? GridRowGreater(a->cells, b->cells, cell) : GridRowLess(a->cells, b->cells, cell);
  });
  m_bStructure = true;
}

// --- mouse rules ---

QuoteDropTarget QuoteDropTargetOf(bool overHeader, int h, int top, int page, int rows, int source) {
  QuoteDropTarget t;
  if (overHeader) {
    // A drop over the header goes to the first visible row.
    t.target = top;
  } else if (h >= rows - 1) {
    // At or past the last row, the drop goes after the last row.
    t.target = rows - 1;
    t.after = true;
  } else if (h > top + page) {
    // Below the visible page, the target is one past the page end, plus 1 when the source is at or
    // above the hover row. For example, top 0, page 20, source 3 and h 25 give 21.
    t.target = top + page + (h >= source ? 1 : 0);
  } else {
    // Within the page, a row above the source is targeted as is, and one at or below it gives h +
    // 1. For example, with source 5, h 2 gives 2 and h 8 gives 9.
    t.target = h < source ? h : h + 1;
  }
  // The target is clamped into 0..rows-1; with 0 rows it is 0.
  t.target = std::max(0, std::min(rows - 1, t.target));
  return t;
}

int QuoteKitY(int y, int headerHeight, int rowHeight) {
  // A non-positive row height, or a y in the header, is returned as it is.
  if (rowHeight <= 0 || y < headerHeight) return y;
  const int r = (y - headerHeight) % rowHeight;
  // A y within 5 pixels of a row boundary is pushed 5 pixels into its row. For example, with
  // header 20 and row height 18, y 40 (r 2) becomes 45, and y 53 (r 15) becomes 48.
  if (r <= 5) return y + 5;
  if (r >= rowHeight - 5) return y - 5;
  return y;
}

QuoteDragScroll QuoteDragScrollOf(int overshoot) {
  QuoteDragScroll s;
  // The step stays in 3..7 and the delay in 10..100 ms. For example, an overshoot of 45 gives step
  // 4 and 55 ms, and 200 gives step 7 and 10 ms.
  s.step = std::max(3, std::min(7, overshoot / 10));
  s.delayMs = std::max(10, 100 - overshoot);
  return s;
}

std::string QuoteTypedCode(const std::string& gbkText, bool promptShowing) {
  // While the prompt shows, typing gives no code.
  if (promptShowing) return std::string();
  const char* blanks = " \t\r\n";
  const size_t first = gbkText.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = gbkText.find_last_not_of(blanks);
  // Spaces, tabs, CR and LF are trimmed from both ends; text of only blanks gives an empty code.
  return gbkText.substr(first, last - first + 1);
}
