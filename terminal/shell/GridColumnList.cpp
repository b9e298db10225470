/*
 * Holds a grid panel's columns as an ordered list of captions with check marks, plus one selected
 * index, for the table settings dialogs. Load fills the list in display order, the moves swap
 * neighbouring entries, and ApplyTo writes the order and the checks back by matching captions.
 */
#include "GridColumnList.h"

#include <utility>

#include "ConfigFileUtil.h"

void CGridColumnList::Load(const Grid_Panel_tag& panel) {
  m_entries.clear();
  m_nSelected = -1;
  // GridDisplayOrder sorts by nIndex and keeps item order among ties, so entry 0 is the leftmost
  // column.
  for (int k : GridDisplayOrder(panel)) {
    const Grid_Item_tag& item = panel.vecItems[static_cast<size_t>(k)];
    m_entries.push_back(GridColumnEntry{item.strCaption, item.bVisible == 1});
  }
}

void CGridColumnList::Select(int index) {
  m_nSelected = (index >= 0 && static_cast<size_t>(index) < m_entries.size()) ? index : -1;
}

bool CGridColumnList::MoveUp() {
  if (m_nSelected <= 0) return false;
  std::swap(m_entries[static_cast<size_t>(m_nSelected)], m_entries[static_cast<size_t>(m_nSelected - 1)]);
  --m_nSelected;
  return true;
}

bool CGridColumnList::MoveDown() {
  if (m_nSelected < 0 || static_cast<size_t>(m_nSelected) + 1 >= m_entries.size()) return false;
  std::swap(m_entries[static_cast<size_t>(m_nSelected)], m_entries[static_cast<size_t>(m_nSelected + 1)]);
  ++m_nSelected;
  return true;
}

void CGridColumnList::ApplyTo(Grid_Panel_tag& panel) const {
  std::vector<bool> taken(panel.vecItems.size(), false);
  for (size_t i = 0; i < m_entries.size(); ++i) {
    for (size_t k = 0; k < panel.vecItems.size(); ++k) {
      // taken lets two items with one caption pair with two entries in turn; an entry with no
      // matching caption changes nothing, and unmatched items keep their values.
      if (taken[k] || panel.vecItems[k].strCaption != m_entries[i].strCaption) continue;
      taken[k] = true;
      panel.vecItems[k].nIndex = static_cast<int>(i);
      panel.vecItems[k].bVisible = m_entries[i].bChecked ? 1 : 0;
      break;
    }
  }
}

std::vector<std::string> CGridColumnList::FontSizes() {
  std::vector<std::string> sizes;
  for (int size = 18; size <= 29; ++size) sizes.push_back(std::to_string(size));
  return sizes;
}

int CGridColumnList::FindFontSize(int size) {
  const std::string prefix = std::to_string(size);
  const std::vector<std::string> sizes = FontSizes();
  // The match is by prefix: size 2 finds "20" at entry 2, and 30 finds nothing.
  for (size_t i = 0; i < sizes.size(); ++i)
    if (sizes[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  return -1;
}

int CGridColumnList::ReadFontSize(const std::string& text, int previous) {
  int size = configfile::Atoi(text.c_str());
  return size > 0 ? size : previous;
}
