// The contract groups editor's lists and its save computation, without
// widgets.
#include <gtest/gtest.h>

#include <QString>

#include "ContractGroupSetupLogic.h"
#include "GbkText.h"

namespace {

// Lists are compared as whole vectors, so every expectation fixes both the members and their
// order.
typedef std::vector<std::string> Codes;

// Tab names are held as GBK bytes, so each Chinese literal is converted before it is compared with
// a tab's name.
std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// cu2407 and m2409 each appear in two tabs, while rb2410, au2412 and IF2409 appear in one only;
// the Save cases rely on this overlap.
std::vector<QuoteTabItem> Tabs() {
  return {{G("上期所"), {"rb2410", "cu2407", "au2412"}},
          {G("大商所"), {"m2409"}},
          {G("自定义"), {"cu2407", "m2409", "IF2409"}}};
}

}  // namespace

TEST(ContractGroupSetupLogic, RightListIsEveryEntryOfTheTabInOrderAndLeftTheRestSorted) {
  std::vector<QuoteTabItem> tabs = Tabs();
  tabs.push_back({G("上期所"), {"ag2412"}});  // a second entry of the same name
  CContractGroupSetupLogic logic;
  logic.Init(tabs, G("上期所"));
  // Entries sharing the tab's name are concatenated in their vector order, so ag2412 from the
  // second entry follows the first entry's three codes.
  EXPECT_EQ(logic.Right(), (Codes{"rb2410", "cu2407", "au2412", "ag2412"}));
  // Of these seven codes, rb2410 and ag2412 are dropped because they are already on the right, and
  // the repeated zn2408 appears once, leaving four sorted codes.
  logic.FillLeft({"zn2408", "rb2410", "AL2408", "ag2412", "bu2409", "al2409", "zn2408"});
  EXPECT_EQ(logic.Left(), (Codes{"AL2408", "al2409", "bu2409", "zn2408"}));

  // An unknown tab starts empty and offers everything.
  logic.Init(tabs, G("中金所"));
  EXPECT_TRUE(logic.Right().empty());
  logic.FillLeft({"IF2409", "IC2409"});
  EXPECT_EQ(logic.Left(), (Codes{"IC2409", "IF2409"}));
}

TEST(ContractGroupSetupLogic, ListOrderFoldsLettersOnly) {
  struct Case {
    std::string a, b;
    bool less;
  } cases[] = {
      {"AL2408", "al2409", true},  {"al2409", "AL2408", false}, {"AL2408", "al2408", true}, {"al2408", "AL2408", false},
      {"IF2409", "au2412", false}, {"au2412", "IF2409", true},  {"a", "a", false},
  };
  // Letters compare without case, and only a tie falls back to case, with upper case first: AL2408
  // precedes al2408, while IF2409 follows au2412 because i folds after a.
  for (const Case& c : cases) EXPECT_EQ(CContractGroupSetupLogic::ListLess(c.a, c.b), c.less) << c.a << " " << c.b;
  // "\x81\x61" is one double-byte character: its trail byte is not a letter.
  EXPECT_TRUE(CContractGroupSetupLogic::ListLess("\x81\x42", "\x81\x61"));
  // Byte 0x81 leads a double-byte character, so its trail byte is compared raw; folding it as a
  // letter would reverse the order of these two.
  EXPECT_FALSE(CContractGroupSetupLogic::ListLess("\x81\x61", "\x81\x42"));
}

// Every case starts from a right list of rb2410, cu2407 and a left list of ag2412, al2409, bu2409,
// zn2408; the selected indices point into the source list.
TEST(ContractGroupSetupLogic, MovesOfSelectedEntries) {
  struct Case {
    const char* what;
    bool toRight;
    std::vector<int> selected;
    bool moved;
    Codes left, right;
  } cases[] = {
      {"none selected", true, {}, false, {"ag2412", "al2409", "bu2409", "zn2408"}, {"rb2410", "cu2407"}},
      {"out of range", false, {7, -1}, false, {"ag2412", "al2409", "bu2409", "zn2408"}, {"rb2410", "cu2407"}},
      {"> two apart, in any order", true, {3, 0}, true, {"al2409", "bu2409"}, {"rb2410", "cu2407", "ag2412", "zn2408"}},
      {"> one", true, {2}, true, {"ag2412", "al2409", "zn2408"}, {"rb2410", "cu2407", "bu2409"}},
      {"< into sorted place", false, {0}, true, {"ag2412", "al2409", "bu2409", "rb2410", "zn2408"}, {"cu2407"}},
      {"< both", false, {1, 0}, true, {"ag2412", "al2409", "bu2409", "cu2407", "rb2410", "zn2408"}, {}},
  };
  for (const Case& c : cases) {
    CContractGroupSetupLogic logic;
    logic.Init({{"t", {"rb2410", "cu2407"}}}, "t");
    logic.FillLeft({"zn2408", "ag2412", "bu2409", "al2409"});
    // Add appends the picked codes to the right in left-list order whatever the selection order,
    // so {3, 0} moves ag2412 then zn2408; Remove puts codes back at their sorted place; indices
    // out of range are ignored and report no move.
    const bool moved = c.toRight ? logic.Add(c.selected) : logic.Remove(c.selected);
    EXPECT_EQ(moved, c.moved) << c.what;
    EXPECT_EQ(logic.Left(), c.left) << c.what;
    EXPECT_EQ(logic.Right(), c.right) << c.what;
  }
}

TEST(ContractGroupSetupLogic, MoveAllAndTheRightListNeverHoldsACodeTwice) {
  CContractGroupSetupLogic logic;
  logic.Init({{"t", {"rb2410"}}}, "t");
  logic.FillLeft({"cu2407", "rb2410", "ag2412"});
  EXPECT_EQ(logic.Left(), (Codes{"ag2412", "cu2407"}));  // the right list's code is not offered
  // AddAll appends the whole left list, in its sorted order, after the existing right entries.
  logic.AddAll();
  EXPECT_TRUE(logic.Left().empty());
  EXPECT_EQ(logic.Right(), (Codes{"rb2410", "ag2412", "cu2407"}));

  // Another exchange, then this one again: what went right is not offered.
  logic.FillLeft({"IF2409"});
  // FillLeft replaces the left list each time, yet it still excludes the codes now on the right.
  logic.FillLeft({"cu2407", "rb2410", "ag2412", "zn2408"});
  EXPECT_EQ(logic.Left(), (Codes{"zn2408"}));
  EXPECT_TRUE(logic.IsInTab("cu2407"));

  // RemoveAll merges the right codes back into the sorted left list.
  logic.RemoveAll();
  EXPECT_TRUE(logic.Right().empty());
  EXPECT_EQ(logic.Left(), (Codes{"ag2412", "cu2407", "rb2410", "zn2408"}));
  // Moved back left, a code is offered again after an exchange change.
  logic.FillLeft({"cu2407", "rb2410"});
  // After RemoveAll these codes are no longer on the right, so FillLeft offers them again.
  EXPECT_EQ(logic.Left(), (Codes{"cu2407", "rb2410"}));
}

TEST(ContractGroupSetupLogic, UpAndDownNeedExactlyOneMovableEntry) {
  struct Case {
    bool up;
    std::vector<int> selected;
    int newIndex;
    Codes right;
  } cases[] = {
      {true, {2}, 1, {"a", "c", "b", "d"}},     {false, {1}, 2, {"a", "c", "b", "d"}},
      {true, {0}, -1, {"a", "b", "c", "d"}},    {false, {3}, -1, {"a", "b", "c", "d"}},
      {true, {1, 2}, -1, {"a", "b", "c", "d"}}, {false, {1, 2}, -1, {"a", "b", "c", "d"}},
      {true, {}, -1, {"a", "b", "c", "d"}},     {false, {9}, -1, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    CContractGroupSetupLogic logic;
    logic.Init({{"t", {"a", "b", "c", "d"}}}, "t");
    // Up and Down return the moved entry's new index; they return -1 and leave the list unchanged
    // when the selection is empty, holds more than one index, is out of range, or is already at
    // the edge.
    EXPECT_EQ(c.up ? logic.Up(c.selected) : logic.Down(c.selected), c.newIndex);
    EXPECT_EQ(logic.Right(), c.right);
  }
}

TEST(ContractGroupSetupLogic, SaveSubscribesTheNewListAndUnsubscribesWhatNoOtherTabShows) {
  struct Case {
    const char* what;
    const char* tab;
    Codes newList;
    Codes unsubscribe;
    bool created;
  } cases[] = {
      // cu2407 is also in 自定义; rb2410 and au2412 are only in 上期所.
      {"drop two, one still shown elsewhere", "上期所", {"au2412", "ag2412"}, {"rb2410"}, false},
      {"drop all", "上期所", {}, {"rb2410", "au2412"}, false},
      {"reorder only", "上期所", {"au2412", "cu2407", "rb2410"}, {}, false},
      {"drop from 自定义: 上期所 and 大商所 still show them", "自定义", {"IF2409"}, {}, false},
      {"drop from 自定义: m2409 stays for 大商所", "自定义", {"cu2407"}, {"IF2409"}, false},
      {"a tab without an entry gets one", "中金所", {"IF2409", "IC2409"}, {}, true},
  };
  for (const Case& c : cases) {
    // Save is static: it subscribes the whole new list, unsubscribes only codes dropped from this
    // tab that no other tab still holds, and sets bCreated when no entry had the name, appending a
    // new entry at the end.
    const ContractGroupSaveResult r = CContractGroupSetupLogic::Save(Tabs(), G(c.tab), c.newList);
    EXPECT_EQ(r.subscribe, c.newList) << c.what;
    EXPECT_EQ(r.unsubscribe, c.unsubscribe) << c.what;
    EXPECT_EQ(r.bCreated, c.created) << c.what;
    // Every tab keeps its place; the edited one holds the new list.
    std::vector<QuoteTabItem> expected = Tabs();
    bool found = false;
    for (QuoteTabItem& t : expected)
      if (t.name == G(c.tab)) t.contracts = c.newList, found = true;
    // A tab name absent from the fixture is expected as a new entry at the end.
    if (!found) expected.push_back({G(c.tab), c.newList});
    ASSERT_EQ(r.tabs.size(), expected.size()) << c.what;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(r.tabs[i].name, expected[i].name) << c.what;
      EXPECT_EQ(r.tabs[i].contracts, expected[i].contracts) << c.what;
    }
  }
}

TEST(ContractGroupSetupLogic, SaveReplacesEveryEntryOfTheTabAndListsADroppedCodeOnce) {
  const std::vector<QuoteTabItem> tabs = {{"t", {"a", "b"}}, {"u", {"c"}}, {"t", {"b", "d"}}};
  const ContractGroupSaveResult r = CContractGroupSetupLogic::Save(tabs, "t", {"d"});
  // b was in both entries of t but is listed once; d survives the edit, so it is not unsubscribed.
  EXPECT_EQ(r.unsubscribe, (Codes{"a", "b"}));
  ASSERT_EQ(r.tabs.size(), 3u);
  // Each entry named t receives the new list in place, not only the first one.
  EXPECT_EQ(r.tabs[0].contracts, (Codes{"d"}));
  EXPECT_EQ(r.tabs[1].contracts, (Codes{"c"}));
  EXPECT_EQ(r.tabs[2].contracts, (Codes{"d"}));
}
