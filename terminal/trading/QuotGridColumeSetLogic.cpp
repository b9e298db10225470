/*
 * Converts between a panel's items and the column dialog's rows. Load places each item at the row
 * its nIndex names. Apply writes each row's position and check back into the items that share its
 * caption.
 */
#include "QuotGridColumeSetLogic.h"

CGridColumnList CQuotGridColumeSetLogic::Load(const Grid_Panel_tag& panel) {
  CGridColumnList rows;
  const size_t count = panel.vecItems.size();
  rows.Entries().assign(count, GridColumnEntry());
  for (const Grid_Item_tag& item : panel.vecItems) {
    // An nIndex outside 0..count-1 is skipped, and its row stays empty. For example, items with
    // nIndex 0, 2 and 5 give three rows, and row 1 stays blank.
    if (item.nIndex < 0 || static_cast<size_t>(item.nIndex) >= count) continue;
    GridColumnEntry& row = rows.Entries()[static_cast<size_t>(item.nIndex)];
    row.strCaption = item.strCaption;
    row.bChecked = item.bVisible == 1;
  }
  return rows;
}

void CQuotGridColumeSetLogic::Apply(const CGridColumnList& rows, Grid_Panel_tag& panel) {
  const std::vector<GridColumnEntry>& entries = rows.Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    for (Grid_Item_tag& item : panel.vecItems) {
      if (item.strCaption != entries[i].strCaption) continue;
      item.nIndex = static_cast<int>(i);
      item.bVisible = entries[i].bChecked ? 1 : 0;
    }
  }
}
