/*
 * Keeps the editor's two lists as plain code vectors. The left one is sorted by ListLess without
 * duplicates, and the right one is in the order the trader arranges. Every move works on indices
 * into these vectors, which the dialog mirrors row for row. Save is static: it only computes the
 * new tabs and which codes to subscribe and unsubscribe, and leaves applying them to the caller.
 */
#include "ContractGroupSetupLogic.h"

#include <algorithm>
#include <set>

namespace {

bool Holds(const std::vector<std::string>& list, const std::string& code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// The text with ASCII letters in upper case; trail bytes stay.
std::string FoldCase(const std::string& gbk) {
  std::string out(gbk);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A GBK lead byte takes the next byte with it, so a trail byte in the a-z range is never
    // upper-cased. For example, "cu2405" folds to "CU2405".
    if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

}  // namespace

const std::vector<std::string>& CContractGroupSetupLogic::Exchanges() {
  static const std::vector<std::string> exchanges = {"SHFE", "CFFEX", "DCE", "CZCE"};
  return exchanges;
}

// Ties after folding fall back to raw bytes, so distinct codes never compare equal: "AG" sorts
// before "ag" because 'A' is below 'a'.
bool CContractGroupSetupLogic::ListLess(const std::string& a, const std::string& b) {
  const std::string fa = FoldCase(a);
  const std::string fb = FoldCase(b);
  if (fa != fb) return fa < fb;
  return a < b;
}

// Both lists are cleared first, then the codes of every entry named tab are appended in turn.
void CContractGroupSetupLogic::Init(const std::vector<QuoteTabItem>& tabs, const std::string& tab) {
  m_vecLeft.clear();
  m_vecRight.clear();
  for (const QuoteTabItem& item : tabs) {
    if (item.name != tab) continue;
    for (const std::string& code : item.contracts) m_vecRight.push_back(code);
  }
}

void CContractGroupSetupLogic::FillLeft(const std::vector<std::string>& exchangeCodes) {
  m_vecLeft.clear();
  for (const std::string& code : exchangeCodes)
    if (!IsInTab(code)) InsertLeft(code);
}

bool CContractGroupSetupLogic::IsInTab(const std::string& code) const { return Holds(m_vecRight, code); }

void CContractGroupSetupLogic::InsertLeft(const std::string& code) {
  // lower_bound needs the left list sorted by ListLess. This holds because only this function
  // inserts and erasing keeps the order. An equal code already at the found place is not inserted
  // again.
  auto at = std::lower_bound(m_vecLeft.begin(), m_vecLeft.end(), code, &ListLess);
  if (at != m_vecLeft.end() && *at == code) return;
  m_vecLeft.insert(at, code);
}

void CContractGroupSetupLogic::AppendRight(const std::string& code) {
  if (!IsInTab(code)) m_vecRight.push_back(code);
}

// Drops out-of-range and repeated indices and sorts the rest: {3, 1, 3, 9} with size 4 gives {1,
// 3}.
std::vector<int> CContractGroupSetupLogic::Ascending(const std::vector<int>& selected, size_t size) {
  std::set<int> unique;
  for (int i : selected)
    if (i >= 0 && static_cast<size_t>(i) < size) unique.insert(i);
  return std::vector<int>(unique.begin(), unique.end());
}

bool CContractGroupSetupLogic::Add(const std::vector<int>& selectedLeft) {
  const std::vector<int> rows = Ascending(selectedLeft, m_vecLeft.size());
  if (rows.empty()) return false;
  for (int i : rows) AppendRight(m_vecLeft[static_cast<size_t>(i)]);
  // Entries are erased from the back so earlier indices stay valid: for rows {1, 3}, index 3 goes
  // before index 1.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) m_vecLeft.erase(m_vecLeft.begin() + *it);
  return true;
}

bool CContractGroupSetupLogic::Remove(const std::vector<int>& selectedRight) {
  const std::vector<int> rows = Ascending(selectedRight, m_vecRight.size());
  if (rows.empty()) return false;
  std::vector<std::string> moved;
  // Codes are copied out before erasing, since each erase shifts the later indices.
  for (int i : rows) moved.push_back(m_vecRight[static_cast<size_t>(i)]);
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) m_vecRight.erase(m_vecRight.begin() + *it);
  for (const std::string& code : moved) InsertLeft(code);
  return true;
}

void CContractGroupSetupLogic::AddAll() {
  for (const std::string& code : m_vecLeft) AppendRight(code);
  m_vecLeft.clear();
}

void CContractGroupSetupLogic::RemoveAll() {
  const std::vector<std::string> moved = m_vecRight;
  m_vecRight.clear();
  for (const std::string& code : moved) InsertLeft(code);
}

int CContractGroupSetupLogic::Up(const std::vector<int>& selectedRight) {
  const std::vector<int> rows = Ascending(selectedRight, m_vecRight.size());
  // Several selected rows, or the top row, move nothing.
  if (rows.size() != 1 || rows[0] == 0) return -1;
  const size_t i = static_cast<size_t>(rows[0]);
  std::swap(m_vecRight[i], m_vecRight[i - 1]);
  return rows[0] - 1;
}

int CContractGroupSetupLogic::Down(const std::vector<int>& selectedRight) {
  const std::vector<int> rows = Ascending(selectedRight, m_vecRight.size());
  // With five entries, row 4 is the last one: 4 + 1 >= 5, so the result is -1.
  if (rows.size() != 1 || static_cast<size_t>(rows[0]) + 1 >= m_vecRight.size()) return -1;
  const size_t i = static_cast<size_t>(rows[0]);
  std::swap(m_vecRight[i], m_vecRight[i + 1]);
  return rows[0] + 1;
}

ContractGroupSaveResult CContractGroupSetupLogic::Save(const std::vector<QuoteTabItem>& tabs, const std::string& tab,
                                                       const std::vector<std::string>& newList) {
  ContractGroupSaveResult result;
  result.subscribe = newList;
  result.tabs = tabs;
  bool found = false;
  for (QuoteTabItem& item : result.tabs) {
    if (item.name != tab) continue;
    found = true;
    for (const std::string& code : item.contracts)
      if (!Holds(newList, code) && !Holds(result.unsubscribe, code)) result.unsubscribe.push_back(code);
    item.contracts = newList;
  }
  if (!found) {
    result.tabs.push_back(QuoteTabItem{tab, newList});
    result.bCreated = true;
  }
  // A contract another tab still shows stays subscribed.
  for (const QuoteTabItem& item : result.tabs) {
    // Entries named tab are skipped, since they now hold newList. In the example, another tab
    // holding c leaves only b to unsubscribe.
    if (item.name == tab) continue;
    auto shown = [&item](const std::string& code) { return Holds(item.contracts, code); };
    result.unsubscribe.erase(std::remove_if(result.unsubscribe.begin(), result.unsubscribe.end(), shown),
                             result.unsubscribe.end());
  }
  return result;
}
