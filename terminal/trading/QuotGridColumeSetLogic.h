// The column list of the quote column dialog, without Qt: one row per
// display position, and what a confirm writes back into the layout.
#pragma once

#include "GridColumnList.h"
#include "GridLayout.h"

class CQuotGridColumeSetLogic {
 public:
  // One row per display position 0..(items - 1): the caption and shown flag
  // of the item whose nIndex is that position (the last one in file order
  // when several are), an empty unchecked row when no item has it.
  static CGridColumnList Load(const Grid_Panel_tag& panel);

  // For each row i in order: every item whose caption equals the row's
  // exactly gets nIndex i and bVisible = the row's check (1 or 0).
  static void Apply(const CGridColumnList& rows, Grid_Panel_tag& panel);
};
