// The quote column dialog's rows and what a confirm writes into the layout,
// without widgets.
#include <gtest/gtest.h>

#include "QuotGridColumeSetLogic.h"

namespace {

// Captions here are plain strings compared byte for byte, and the width is left unset.
Grid_Item_tag Item(const char* caption, int index, int visible) {
  Grid_Item_tag item;
  item.strCaption = caption;
  item.nIndex = index;
  item.bVisible = visible;
  return item;
}

// Gives one string per entry: the caption plus "+" when bChecked, else "-".
std::vector<std::string> Rows(const CGridColumnList& rows) {
  std::vector<std::string> out;
  for (const GridColumnEntry& e : rows.Entries()) out.push_back(e.strCaption + (e.bChecked ? "+" : "-"));
  return out;
}

}  // namespace

TEST(QuotGridColumeSetLogic, OneRowPerDisplayPosition) {
  struct Case {
    const char* what;
    std::vector<Grid_Item_tag> items;
    std::vector<std::string> rows;
  } cases[] = {
      {"in order", {Item("code", 0, 1), Item("last", 1, 0), Item("bid", 2, 1)}, {"code+", "last-", "bid+"}},
      {"shuffled", {Item("code", 2, 1), Item("last", 0, 1), Item("bid", 1, 0)}, {"last+", "bid-", "code+"}},
      {"a position without an item stays empty",
       {Item("code", 0, 1), Item("last", 2, 1), Item("bid", 2, 0)},
       {"code+", "-", "bid-"}},
      {"a position beyond the items is not listed", {Item("code", 0, 1), Item("last", 5, 1)}, {"code+", "-"}},
      {"a shown flag other than 1 is unchecked", {Item("code", 0, 2)}, {"code-"}},
      {"no items", {}, {}},
  };
  // Load makes as many rows as items, placed by nIndex. With positions 0 and 5 and only two items,
  // position 5 is dropped and row 1 stays empty. Only a shown flag of exactly 1 checks a row.
  for (const Case& c : cases) {
    Grid_Panel_tag panel;
    panel.vecItems = c.items;
    EXPECT_EQ(Rows(CQuotGridColumeSetLogic::Load(panel)), c.rows) << c.what;
  }
}

TEST(QuotGridColumeSetLogic, ConfirmGivesEveryItemOfTheRowsCaptionItsPlaceAndCheck) {
  Grid_Panel_tag panel;
  panel.vecItems = {Item("code", 0, 1), Item("last", 1, 1), Item("vol", 2, 1), Item("vol", 3, 0), Item("oi", 4, 1)};
  CGridColumnList rows;
  rows.Entries() = {{"oi", true}, {"vol", false}, {"code", true}, {"", false}, {"last", false}};
  // Each item takes as nIndex the position of the row bearing its caption, and bChecked becomes
  // bVisible. Here oi is row 0 checked, giving (0,1), and code is row 2, giving (2,1). last is row
  // 4 unchecked, giving (4,0). Both vol items take row 1 unchecked. The empty-caption row matches
  // nothing.
  CQuotGridColumeSetLogic::Apply(rows, panel);
  struct Want {
    int index, visible;
  } want[] = {{2, 1}, {4, 0}, {1, 0}, {1, 0}, {0, 1}};
  for (size_t i = 0; i < panel.vecItems.size(); ++i) {
    EXPECT_EQ(panel.vecItems[i].nIndex, want[i].index) << panel.vecItems[i].strCaption;
    EXPECT_EQ(panel.vecItems[i].bVisible, want[i].visible) << panel.vecItems[i].strCaption;
  }

  // A caption that matches no row leaves its item alone; captions match
  // exactly.
  Grid_Panel_tag other;
  // "Code" differs from "code" only in case, so no row matches and the item keeps position 3 and
  // shown.
  other.vecItems = {Item("Code", 3, 1)};
  CQuotGridColumeSetLogic::Apply(rows, other);
  EXPECT_EQ(other.vecItems[0].nIndex, 3);
  EXPECT_EQ(other.vecItems[0].bVisible, 1);
}
