// The column list of the table settings dialogs (the generic grid's and the
// quote grid's): the columns in display order with their shown flags, the
// selected entry and its moves, the font-size box, and what a confirm does to
// a layout. No Qt here; the dialogs mirror it in their list controls.
#pragma once

#include <string>
#include <vector>

#include "GridLayout.h"

struct GridColumnEntry {
  std::string strCaption;  // GBK
  bool bChecked = false;
};

class CGridColumnList {
 public:
  // Entry a: the column item at display position a, checked when shown.
  void Load(const Grid_Panel_tag& panel);

  std::vector<GridColumnEntry>& Entries() { return m_entries; }
  const std::vector<GridColumnEntry>& Entries() const { return m_entries; }

  int Selected() const { return m_nSelected; }
  // -1 (or a number beyond the entries) selects nothing.
  void Select(int index);

  // Move the selected entry one place; it stays selected. Nothing happens to
  // the first entry going up, the last going down, or without a selection.
  bool MoveUp();
  bool MoveDown();

  // For each entry i, the column item of the same caption gets nIndex i and
  // bVisible from the check (items of equal captions are matched in turn).
  void ApplyTo(Grid_Panel_tag& panel) const;

  // The font-size box: "18" to "29".
  static std::vector<std::string> FontSizes();
  // The first entry that begins with the size's decimal text; -1 for none.
  static int FindFontSize(int size);
  // The number in the box; a box without a number (or 0 or less) keeps
  // previous, since the rows are measured by it.
  static int ReadFontSize(const std::string& text, int previous);

 private:
  std::vector<GridColumnEntry> m_entries;
  int m_nSelected = -1;
};
