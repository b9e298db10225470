#include "QuoteGridLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

bool IsQuoteValue(double value) {
  // 2^63: beyond it a whole number cannot be shown.
  constexpr double kLargest = 9223372036854775808.0;
  return std::isfinite(value) && value < kLargest && value > -kLargest;
}

double QuoteValueOr0(double value) { return IsQuoteValue(value) ? value : 0.0; }

int QuotePriceDecimals(long long multiple) {
  if (multiple <= 0) return 2;
  int digits = 0;
  while (multiple >= 10) {
    multiple /= 10;
    ++digits;
  }
  return digits;
}

COLORREF QuoteTrendColor(double x, double r) {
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
  Quote_Cell_tag c = GridNumberTextCell(std::string());
  c.bUseColor = 1;
  c.clrText = kQuoteNormal;
  return c;
}

Quote_Cell_tag Price(double value, int decimals, COLORREF color) {
  return IsQuoteValue(value) ? Number(value, decimals, color) : NoValue();
}

// A volume or open interest below 0 is no value.
Quote_Cell_tag Volume(int value) { return value >= 0 ? Number(value, 0, kQuoteNormal) : NoValue(); }

Quote_Cell_tag Text(const std::string& text, COLORREF color) {
  Quote_Cell_tag c;
  c.cType = 'C';
  c.bUseColor = 1;
  c.clrText = color;
  c.strText = text;
  return c;
}

}  // namespace

QuoteRow BuildQuoteRow(const Quote_Item_tag& item) {
  const int d = QuotePriceDecimals(item.nPriceMultiple);
  // A number without value counts as 0 in the change and the colours, and
  // its own cell shows nothing.
  const auto v = QuoteValueOr0;
  const auto trend = [&](double x) { return Price(x, d, QuoteTrendColor(v(x), v(item.PreSettlementPrice))); };
  // A side without a price shows no volume either.
  const auto sideVolume = [](double price, int volume) { return IsQuoteValue(price) ? Volume(volume) : NoValue(); };
  const double r = v(item.PreSettlementPrice);
  const double last = v(item.LastPrice);
  const bool noTrade = std::fabs(last) <= kQuoteEpsilon;
  const std::string code(item.szContract, strnlen(item.szContract, sizeof item.szContract));

  const double change = noTrade ? 0.0 : last - r;
  COLORREF changeColor = kQuoteFlat;
  if (!noTrade && std::fabs(change) > kQuoteEpsilon) changeColor = change > 0 ? kQuoteRise : kQuoteFall;

  Quote_Cell_tag percent = Text("0.00%", kQuoteFlat);
  if (r > 0 && last > 0) {
    char buffer[64];
    const double ratio = (last - r) / r * 100;
    if (std::isfinite(ratio)) {
      std::snprintf(buffer, sizeof buffer, "%0.2f%%", ratio);
      percent = Text(buffer, QuoteTrendColor(last, r));
    }
  }

  QuoteRow row;
  row.reserve(kQuoteDataCells);
  row.push_back(Text(code, kQuoteNormal));
  row.push_back(trend(item.LastPrice));
  row.push_back(trend(item.BidPrice1));
  row.push_back(trend(item.AskPrice1));
  row.push_back(Number(change, d, changeColor));
  row.push_back(percent);
  row.push_back(Price(item.UpperLimitPrice, d, kQuoteRise));
  row.push_back(Price(item.LowerLimitPrice, d, kQuoteFall));
  row.push_back(sideVolume(item.BidPrice1, item.BidVolume1));
  row.push_back(sideVolume(item.AskPrice1, item.AskVolume1));
  row.push_back(Price(item.PreClosePrice, d, kQuoteFlat));
  row.push_back(trend(item.OpenPrice));
  row.push_back(trend(item.HighestPrice));
  row.push_back(trend(item.LowestPrice));
  row.push_back(Volume(item.Volume));
  row.push_back(Volume(item.OpenInterest));
  row.push_back(Price(item.Turnover, 0, kQuoteNormal));
  row.push_back(Price(item.PreSettlementPrice, d, kQuoteNormal));
  row.push_back(trend(item.ClosePrice));
  return row;
}

QuoteRow EmptyQuoteRow(const std::string& code, int cells) {
  QuoteRow row;
  row.push_back(Text(code, kQuoteNormal));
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
    it->second->cells = std::move(row);
    return false;
  }
  auto inserted = m_rows.emplace(code, std::make_unique<Entry>());
  Entry* e = inserted.first->second.get();
  e->cells = std::move(row);
  e->key = &inserted.first->first;
  if (insertTop && !m_display.empty())
    m_display.insert(m_display.begin(), e);
  else
    m_display.push_back(e);
  m_bStructure = true;
  return true;
}

bool CQuoteRowStore::Remove(const std::string& code) {
  auto it = m_rows.find(code);
  if (it == m_rows.end()) return false;
  Entry* e = it->second.get();
  m_display.erase(std::find(m_display.begin(), m_display.end(), e));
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
  return static_cast<int>(pos - m_display.begin());
}

std::vector<std::string> CQuoteRowStore::Codes() const {
  std::vector<std::string> codes;
  codes.reserve(m_rows.size());
  for (const auto& kv : m_rows) codes.push_back(kv.first);
  return codes;
}

int CQuoteRowStore::FocusIndex() const {
  if (m_pFocus == nullptr) return -1;
  auto pos = std::find(m_display.begin(), m_display.end(), m_pFocus);
  return pos == m_display.end() ? -1 : static_cast<int>(pos - m_display.begin());
}

void CQuoteRowStore::SetFocusIndex(int index) {
  m_pFocus =
      (index >= 0 && static_cast<size_t>(index) < m_display.size()) ? m_display[static_cast<size_t>(index)] : nullptr;
}

int CQuoteRowStore::Move(const std::string& from, const std::string& to, bool after) {
  const int source = IndexOf(from);
  if (source < 0) return -1;
  Entry* moved = m_display[static_cast<size_t>(source)];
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
    position = static_cast<int>(m_display.size());
    m_display.push_back(moved);
  } else {
    position = target;
    m_display.insert(m_display.begin() + target, moved);
  }
  m_pFocus = moved;
  m_bStructure = true;
  return position;
}

void CQuoteRowStore::Sort(size_t cell, bool descending) {
  std::stable_sort(m_display.begin(), m_display.end(), [cell, descending](const Entry* a, const Entry* b) {
    return descending ? GridRowGreater(a->cells, b->cells, cell) : GridRowLess(a->cells, b->cells, cell);
  });
  m_bStructure = true;
}

// --- mouse rules ---

QuoteDropTarget QuoteDropTargetOf(bool overHeader, int h, int top, int page, int rows, int source) {
  QuoteDropTarget t;
  if (overHeader) {
    t.target = top;
  } else if (h >= rows - 1) {
    t.target = rows - 1;
    t.after = true;
  } else if (h > top + page) {
    t.target = top + page + (h >= source ? 1 : 0);
  } else {
    t.target = h < source ? h : h + 1;
  }
  t.target = std::max(0, std::min(rows - 1, t.target));
  return t;
}

int QuoteKitY(int y, int headerHeight, int rowHeight) {
  if (rowHeight <= 0 || y < headerHeight) return y;
  const int r = (y - headerHeight) % rowHeight;
  if (r <= 5) return y + 5;
  if (r >= rowHeight - 5) return y - 5;
  return y;
}

QuoteDragScroll QuoteDragScrollOf(int overshoot) {
  QuoteDragScroll s;
  s.step = std::max(3, std::min(7, overshoot / 10));
  s.delayMs = std::max(10, 100 - overshoot);
  return s;
}

std::string QuoteTypedCode(const std::string& gbkText, bool promptShowing) {
  if (promptShowing) return std::string();
  const char* blanks = " \t\r\n";
  const size_t first = gbkText.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = gbkText.find_last_not_of(blanks);
  return gbkText.substr(first, last - first + 1);
}
