/*
 * Implements the settings decisions without Qt: lenient number reading, GBK-aware cutting into
 * fixed char fields, the letter form of the order-entry field sequence and the text of hotkey
 * entries. It also holds two row lists, shortcut codes and default quantities, that work the same
 * way. Fill replaces the rows from a stored map, edits change only m_rows, and Store builds a
 * fresh map from the rows top to bottom. Store cuts each key with CopyGbkField, so rows whose keys
 * become equal collapse into one entry. The shortcut list keeps the first such row, the quantity
 * list the last. SortedCodes orders codes case-insensitively for ASCII only.
 */
#include "SettingsLogic.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Example: "  -12x" skips two blanks, takes the minus, reads 12 and stops at x, giving -12. Both
// "abc" and "" give 0.
int LenientInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX + 1 keeps the long long from overflowing on long digit runs and still
    // lets "-2147483648" reach INT_MIN after negation. A positive INT_MAX + 1 is pulled down by
    // the final min.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

std::string GbkPrefix(const std::string& text, size_t maxBytes) {
  size_t end = 0;
  while (end < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[end]);
    // A lead byte in 0x81..0xFE takes two bytes unless it is the last byte of the text, where it
    // counts alone. Example: "A" followed by a two-byte character with maxBytes 2 moves end to 1,
    // then stops because 1 + 2 > 2, giving "A".
    const size_t len = (c >= 0x81 && c <= 0xFE && end + 1 < text.size()) ? 2 : 1;
    if (end + len > maxBytes) break;
    end += len;
  }
  return text.substr(0, end);
}

void CopyGbkField(char* field, size_t size, const std::string& text) {
  // A zero size leaves no room even for the terminator, so nothing is written.
  if (size == 0) return;
  std::memset(field, 0, size);
  // Cutting to size - 1 keeps at least one zero byte at the end. For example, size 8 holds at most
  // 7 text bytes.
  const std::string cut = GbkPrefix(text, size - 1);
  std::memcpy(field, cut.data(), cut.size());
}

std::vector<int> SequenceFields(const std::string& letters) {
  std::vector<int> fields;
  for (char c : letters) {
    // Example: "cbxcad" gives 2, 1, 0, 3. The x is skipped and the second c is dropped because
    // field 2 is already taken.
    if (c < 'a' || c > 'd') continue;
    const int field = c - 'a';
    if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
  }
  return fields;
}

std::string FieldsSequence(const std::vector<int>& fields) {
  std::string letters;
  for (int field : fields)
    if (field >= 0 && field <= 3) letters += static_cast<char>('a' + field);
  return letters;
}

namespace {

// Splits on every comma and keeps empty pieces: "" gives one empty field and "0,," gives three. A
// result always has at least one field, which DescribeHotkey relies on when it reads f[0].
std::vector<std::string> SplitFields(const std::string& entry) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = entry.find(',', start);
    fields.push_back(entry.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Rule text of a field; an absent or empty field has none.
std::string RuleText(const std::vector<std::string>& fields, size_t i, std::string (*text)(int)) {
  if (i >= fields.size() || fields[i].empty()) return std::string();
  // The field is read with LenientInt, so "3x" passes 3 to text and "x" passes 0.
  return text(LenientInt(fields[i]));
}

std::string Field(const std::vector<std::string>& fields, size_t i) {
  return i < fields.size() ? fields[i] : std::string();
}

}  // namespace

HotkeyDescription DescribeHotkey(const std::string& entry) {
  HotkeyDescription d;
  const std::vector<std::string> f = SplitFields(entry);
  // Any kind text other than "0", "1" or "2", including "" and " 0", leaves kind at -1 and items
  // empty.
  if (f[0] == "0") {
    d.kind = 0;
    // Items follow the description order, not the field order. Example: "0,A1,2,3,5,1,10,1" gives
    // account A1, price text(3), N 5, volume text(1), volume 10, open/close text(2) and
    // confirmation text(1).
    d.items = {Field(f, 1),
               RuleText(f, 3, &CConfig::GetHotkeyPriceText),
               Field(f, 4),
               RuleText(f, 5, &CConfig::GetHotkeyHandsText),
               Field(f, 6),
               RuleText(f, 2, &CConfig::GetHotkeyOffsetText),
               RuleText(f, 7, &CConfig::GetHotkeyConfirmText)};
  } else if (f[0] == "1") {
    d.kind = 1;
    d.items = {RuleText(f, 1, &CConfig::GetHotkeyCancelText), RuleText(f, 2, &CConfig::GetHotkeyConfirmText)};
  } else if (f[0] == "2") {
    d.kind = 2;
    d.items = {RuleText(f, 1, &CConfig::GetHotkeyFuncText)};
  }
  return d;
}

// --- contract shortcut codes ---

void CShortcutCodeList::Fill(const std::map<std::string, ShortcutCodeItem>& codes) {
  // Inserting each entry at the front reverses map order, so keys "A" and "B" give rows B then A.
  // strnlen stops at the array end, so a field with no terminator is read only within its bounds.
  m_rows.clear();
  for (const auto& entry : codes) {
    const ShortcutCodeItem& item = entry.second;
    m_rows.insert(m_rows.begin(),
                  ShortcutCodeRow{std::string(item.key, strnlen(item.key, sizeof item.key)),
                                  std::string(item.product, strnlen(item.product, sizeof item.product))});
  }
}

CShortcutCodeList::Result CShortcutCodeList::Add(const std::string& key, const std::string& code) {
  if (key.empty()) return kEmptyKey;
  if (code.empty()) return kEmptyCode;
  // Keys are compared as typed. Store later cuts them, and among keys that become equal there only
  // the upper row survives.
  for (const ShortcutCodeRow& row : m_rows)
    if (row.key == key) return kKeyExists;
  m_rows.push_back(ShortcutCodeRow{key, code});
  return kOk;
}

CShortcutCodeList::Result CShortcutCodeList::Remove(const std::string& key, const std::string& code) {
  if (key.empty()) return kEmptyKey;
  if (code.empty()) return kEmptyCode;
  // Removes every row with an equal key. A key that is not listed still returns kOk.
  m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [&](const ShortcutCodeRow& row) { return row.key == key; }),
               m_rows.end());
  return kOk;
}

std::map<std::string, ShortcutCodeItem> CShortcutCodeList::Store() const {
  std::map<std::string, ShortcutCodeItem> codes;
  for (const ShortcutCodeRow& row : m_rows) {
    ShortcutCodeItem item;
    CopyGbkField(item.key, sizeof item.key, row.key);
    CopyGbkField(item.product, sizeof item.product, row.code);
    // insert leaves an existing key untouched, so the earlier, higher row wins.
    // std::string(item.key) stops at the terminator that CopyGbkField always leaves.
    codes.insert(std::make_pair(std::string(item.key), item));
  }
  return codes;
}

// --- default quantities ---

void CDefaultHandsList::Fill(const std::map<std::string, Contract_Default_Item_tag>& table) {
  m_rows.clear();
  // Rows keep map order, unlike CShortcutCodeList::Fill. Quantities are kept as decimal text.
  for (const auto& entry : table) m_rows.push_back(DefaultHandsRow{entry.first, std::to_string(entry.second.hands)});
}

int CDefaultHandsList::Find(const std::string& code) const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].code == code) return static_cast<int>(i);
  // Returns -1 when the code is absent, which EditRow treats as not listed.
  return -1;
}

CDefaultHandsList::Result CDefaultHandsList::CheckPress(const std::string& code, const std::string& hands) {
  if (code.empty()) return kEmptyCode;
  // Any text that reads 0, such as "", "abc" or "0", is refused. A negative quantity such as "-3"
  // passes.
  if (LenientInt(hands) == 0) return kZeroHands;
  return kOk;
}

CDefaultHandsList::Result CDefaultHandsList::Press(const std::string& code, const std::string& hands, Mode mode) {
  const Result check = CheckPress(code, hands);
  // The quantity is read again as a number and stored re-formatted, so a typed " 07" becomes the
  // row text "7".
  return check != kOk ? check : EditRow(code, LenientInt(hands), mode);
}

CDefaultHandsList::Result CDefaultHandsList::EditRow(const std::string& code, int hands, Mode mode) {
  const int row = Find(code);
  if (row < 0) {
    // Changing or removing what is not there would add it.
    if (mode != kAdd) return kNotListed;
    m_rows.push_back(DefaultHandsRow{code, std::to_string(hands)});
    return kOk;
  }
  switch (mode) {
    case kAdd:
      return kExists;
    case kModify:
      m_rows[static_cast<size_t>(row)].hands = std::to_string(hands);
      break;
    case kDelete:
      m_rows.erase(m_rows.begin() + row);
      break;
  }
  return kOk;
}

std::map<std::string, Contract_Default_Item_tag> CDefaultHandsList::Store() const {
  std::map<std::string, Contract_Default_Item_tag> table;
  for (const DefaultHandsRow& row : m_rows) {
    Contract_Default_Item_tag item;
    CopyGbkField(item.code, sizeof item.code, row.code);
    item.hands = LenientInt(row.hands);
    // operator[] overwrites, so, unlike CShortcutCodeList::Store, the last of the rows whose cut
    // codes match wins.
    table[std::string(item.code)] = item;
  }
  return table;
}

std::vector<std::string> SortedCodes(std::vector<std::string> codes) {
  // ASCII letters fold; the trail byte of a double-byte character never does.
  auto folded = [](const std::string& s) {
    std::string f(s);
    for (size_t i = 0; i < f.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(f[i]);
      if (c >= 0x81 && c <= 0xFE) {
        ++i;
      } else if (c >= 'A' && c <= 'Z') {
        f[i] = static_cast<char>(c - 'A' + 'a');
      }
    }
    return f;
  };
  // Ties after folding fall back to raw bytes, so "ab" and "AB" always sort as "AB" before "ab",
  // since 'A' is 0x41.
  std::sort(codes.begin(), codes.end(), [&](const std::string& a, const std::string& b) {
    const std::string fa = folded(a), fb = folded(b);
    if (fa != fb) return fa < fb;
    return a < b;
  });
  return codes;
}
