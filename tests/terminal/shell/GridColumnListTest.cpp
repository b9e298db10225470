// The column list behind the table settings dialogs, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GridColumnList.h"

namespace {

// Builds a panel whose items are in storage order. Each pair gives a caption and its display
// position nIndex, and visible[i] sets bVisible. Visible items get width 50 and hidden ones 0, and
// nDataCol numbers the items from 1. visible must be at least as long as itemsByIndex.
Grid_Panel_tag Panel(const std::vector<std::pair<std::string, int>>& itemsByIndex, const std::vector<int>& visible) {
  Grid_Panel_tag panel;
  for (size_t i = 0; i < itemsByIndex.size(); ++i) {
    Grid_Item_tag item;
    item.strCaption = itemsByIndex[i].first;
    item.nIndex = itemsByIndex[i].second;
    item.bVisible = visible[i];
    item.nWidth = visible[i] == 1 ? 50 : 0;
    item.nDataCol = static_cast<int>(i) + 1;
    panel.vecItems.push_back(item);
  }
  return panel;
}

// Renders the list in its current order as each caption plus '+' for checked or '-' for unchecked,
// so one vector compares both order and checks.
std::vector<std::string> Captions(const CGridColumnList& list) {
  std::vector<std::string> out;
  for (const GridColumnEntry& e : list.Entries()) out.push_back(e.strCaption + (e.bChecked ? "+" : "-"));
  return out;
}

TEST(GridColumnListTest, LoadsTheColumnsInDisplayOrder) {
  CGridColumnList list;
  list.Load(Panel({{"a", 2}, {"b", 0}, {"c", 1}}, {1, 0, 1}));
  // Entries are sorted by nIndex: b has index 0, c has 1 and a has 2. Checks follow bVisible, and
  // nothing is selected after a load.
  EXPECT_EQ(Captions(list), (std::vector<std::string>{"b-", "c+", "a+"}));
  EXPECT_EQ(list.Selected(), -1);
}

TEST(GridColumnListTest, MovesKeepTheSelectionAndStopAtTheEnds) {
  struct Case {
    const char* name;
    int selected;
    bool up;
    bool moved;
    std::vector<std::string> after;
    int selectedAfter;
  } cases[] = {
      {"middle up", 1, true, true, {"b+", "a+", "c+"}, 0},  {"middle down", 1, false, true, {"a+", "c+", "b+"}, 2},
      {"first up", 0, true, false, {"a+", "b+", "c+"}, 0},  {"last down", 2, false, false, {"a+", "b+", "c+"}, 2},
      {"none up", -1, true, false, {"a+", "b+", "c+"}, -1}, {"none down", -1, false, false, {"a+", "b+", "c+"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGridColumnList list;
    list.Load(Panel({{"a", 0}, {"b", 1}, {"c", 2}}, {1, 1, 1}));
    // Select(-1) means no selection, and every move then returns false and changes nothing.
    list.Select(c.selected);
    // A move swaps the selected entry with its neighbour, and the selection follows the entry. At
    // either end the move is refused and returns false.
    EXPECT_EQ(c.up ? list.MoveUp() : list.MoveDown(), c.moved);
    EXPECT_EQ(Captions(list), c.after);
    EXPECT_EQ(list.Selected(), c.selectedAfter);
  }
}

TEST(GridColumnListTest, ConfirmWritesPositionsAndChecksByCaption) {
  Grid_Panel_tag panel = Panel({{"a", 0}, {"b", 1}, {"c", 2}, {"b", 3}}, {1, 1, 0, 1});
  CGridColumnList list;
  list.Load(panel);
  // In display order the entries are a, b, c, b. Two moves up bring c from position 2 to 0, giving
  // c, a, b, b.
  list.Select(2);  // "c"
  list.MoveUp();
  list.MoveUp();
  list.Entries()[0].bChecked = true;
  list.Entries()[3].bChecked = false;  // the second "b"
  // ApplyTo writes each entry's list position into nIndex and its check into bVisible, finding the
  // panel item by caption.
  list.ApplyTo(panel);
  // Items of equal captions are matched in turn.
  EXPECT_EQ(panel.vecItems[2].nIndex, 0);
  EXPECT_EQ(panel.vecItems[2].bVisible, 1);
  EXPECT_EQ(panel.vecItems[0].nIndex, 1);
  EXPECT_EQ(panel.vecItems[1].nIndex, 2);
  EXPECT_EQ(panel.vecItems[1].bVisible, 1);
  // The first b entry took item 1, so the second b entry, now unchecked, lands on item 3: it keeps
  // position 3 and turns hidden.
  EXPECT_EQ(panel.vecItems[3].nIndex, 3);
  EXPECT_EQ(panel.vecItems[3].bVisible, 0);
}

TEST(GridColumnListTest, FontSizeBox) {
  EXPECT_EQ(CGridColumnList::FontSizes(),
            (std::vector<std::string>{"18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29"}));
  struct Find {
    int size;
    int entry;
  } finds[] = {{18, 0}, {20, 2}, {29, 11}, {2, 2}, {1, 0}, {30, -1}, {17, -1}, {0, -1}, {-5, -1}};
  for (const Find& f : finds) EXPECT_EQ(CGridColumnList::FindFontSize(f.size), f.entry) << f.size;
  struct Read {
    const char* text;
    int size;
  } reads[] = {{"24", 24}, {"", 20}, {"0", 20}, {"-3", 20}, {"x", 20}, {" 26", 26}};
  for (const Read& r : reads) EXPECT_EQ(CGridColumnList::ReadFontSize(r.text, 20), r.size) << r.text;
}

TEST(GridColumnListTest, ShownColumnsWithoutWidthGetTheCaptionFit) {
  Grid_Panel_tag panel = Panel({{"ab", 0}, {"cdef", 1}, {"x", 2}}, {1, 1, 0});
  panel.vecItems[1].nWidth = 0;
  panel.nFontSize = 20;
  // Only visible items without a width get the caption fit. For 4 caption bytes at size 20 and
  // factor 0.4 the fit is trunc(32 + 16) = 48. The item that already has 50 keeps it, and the
  // hidden item stays at 0.
  GridWidenShownColumns(panel, 0.4f);
  EXPECT_EQ(panel.vecItems[0].nWidth, 50);
  EXPECT_EQ(panel.vecItems[1].nWidth, 48);  // trunc(4 * 20 * 0.4 + 16)
  EXPECT_EQ(panel.vecItems[2].nWidth, 0);
}

}  // namespace
