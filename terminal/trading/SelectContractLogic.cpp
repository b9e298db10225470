/*
 * Keeps the contract picker's state in two maps keyed by code: m_mapPick holds what can still be
 * picked and m_mapShown what the grid shows. TakeContract, ReturnContract and Pick move items
 * between the maps and return whether the list needs a refill. The filter is stored in upper case
 * and matched as a substring of the upper-cased code. PlaceBesideCursor is a pure computation of
 * the first window position.
 */
#include "SelectContractLogic.h"

#include <algorithm>

#include "LoginListSupport.h"

Select_Contract_Item_tag MakeSelectContractItem(const std::string& code, const std::string& name) {
  Select_Contract_Item_tag item;
  CopyGbkField(item.code, code);
  CopyGbkField(item.name, name);
  return item;
}

std::string SelectItemCode(const Select_Contract_Item_tag& item) { return FieldText(item.code); }

std::string SelectItemName(const Select_Contract_Item_tag& item) { return FieldText(item.name); }

void CSelectContractLogic::SetShownContracts(const std::vector<Select_Contract_Item_tag>& items) {
  m_mapShown.clear();
  // A later item with the same code replaces an earlier one.
  for (const Select_Contract_Item_tag& item : items) m_mapShown[SelectItemCode(item)] = item;
}

CSelectContractLogic::Refill CSelectContractLogic::TakeContract(const Select_Contract_Item_tag& item) {
  const std::string code = SelectItemCode(item);
  // Stored before the lookup; when the code was in the pick list, that list's item replaces it
  // just below.
  m_mapShown[code] = item;
  auto it = m_mapPick.find(code);
  if (it == m_mapPick.end()) return Refill::None;
  m_mapShown[code] = it->second;
  m_mapPick.erase(it);
  return Refill::All;
}

bool CSelectContractLogic::ReturnContract(const Select_Contract_Item_tag& item) {
  const std::string code = SelectItemCode(item);
  m_mapShown.erase(code);
  // A code already in the pick list keeps its item and asks for no new row, so the list never
  // lists it twice.
  if (m_mapPick.count(code) != 0) return false;
  m_mapPick[code] = item;
  return true;
}

CSelectContractLogic::Refill CSelectContractLogic::SetFilter(const std::string& text) {
  const std::string filter = Upper(text);
  // Compared after upper-casing, so changing "CU" to "cu" changes nothing.
  if (filter == m_strFilter) return Refill::None;
  m_strFilter = filter;
  // An empty filter lists the whole pick list again.
  return m_strFilter.empty() ? Refill::All : Refill::Filtered;
}

bool CSelectContractLogic::Pick(const std::string& code) { return m_mapPick.erase(code) != 0; }

std::vector<Select_Contract_Item_tag> CSelectContractLogic::AllRows() const {
  std::vector<Select_Contract_Item_tag> rows;
  for (const auto& entry : m_mapPick) rows.push_back(entry.second);
  return rows;
}

std::vector<Select_Contract_Item_tag> CSelectContractLogic::FilteredRows() const {
  std::vector<Select_Contract_Item_tag> rows;
  for (const auto& entry : m_mapPick)
    if (Upper(SelectItemCode(entry.second)).find(m_strFilter) != std::string::npos) rows.push_back(entry.second);
  return rows;
}

std::string CSelectContractLogic::Upper(const std::string& gbk) {
  std::string out(gbk);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A lead byte with a following byte skips that trail byte, which can fall in a..z and must
    // stay as it is; a lone last lead byte is left alone.
    if (c >= 0x81 && c <= 0xFE && i + 1 < out.size()) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

void CSelectContractLogic::PlaceBesideCursor(int cx, int cy, int w, int h, int screenLeft, int screenTop,
                                             int screenRight, int& left, int& top) {
  // With the cursor at y 300, screen top 0 and height 200, 300 > 220 gives top 100, which puts the
  // bottom edge at the cursor. At y 200 the test fails and top becomes the screen's top.
  top = cy - screenTop > h + 20 ? cy - h : screenTop;
  if (cx - screenLeft >= w + 20) {
    left = cx - 20 - w;
  } else {
    left = cx + 20;
    // Right edge first, then left, so a picker wider than the screen ends up at screenLeft.
    if (left + w > screenRight) left = screenRight - w;
    if (left < screenLeft) left = screenLeft;
  }
}
