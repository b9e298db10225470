// The contract picker's pick and shown maps, its filter, its items' fixed
// fields and its first place beside the cursor, without widgets.
#include <gtest/gtest.h>

#include <QString>

#include "GbkText.h"
#include "SelectContractLogic.h"

namespace {

typedef std::vector<std::string> Codes;

Codes CodesOf(const std::vector<Select_Contract_Item_tag>& rows) {
  Codes codes;
  for (const Select_Contract_Item_tag& r : rows) codes.push_back(SelectItemCode(r));
  return codes;
}

template <class Map>
Codes KeysOf(const Map& map) {
  Codes codes;
  for (const auto& entry : map) codes.push_back(entry.first);
  return codes;
}

// A picker that showed rb2410, cu2407, ag2412, AU2412, m2409 and gave them all back.
CSelectContractLogic Returned() {
  CSelectContractLogic logic;
  for (const char* code : {"rb2410", "cu2407", "ag2412", "AU2412", "m2409"})
    EXPECT_TRUE(logic.ReturnContract(MakeSelectContractItem(code)));
  return logic;
}

}  // namespace

TEST(SelectContractLogic, ItemFieldsAreCutOnACharacterBoundary) {
  const std::string name46 = ToGbk(QString(23, QChar(0x4E2D)));  // 23 characters of 2 bytes
  struct Case {
    std::string code, name;
    std::string wantCode, wantName;
  } cases[] = {
      {"rb2410", "", "rb2410", ""},
      {std::string(40, 'x'), "", std::string(30, 'x'), ""},
      {"a", name46, "a", name46},
      {"a", name46 + "z", "a", name46},
      // 45 bytes, then a double-byte character: the half of it never stays.
      {"a", std::string(45, 'n') + name46.substr(0, 2), "a", std::string(45, 'n')},
      {std::string(29, 'c') + name46.substr(0, 2), "", std::string(29, 'c'), ""},
  };
  for (const Case& c : cases) {
    const Select_Contract_Item_tag item = MakeSelectContractItem(c.code, c.name);
    EXPECT_EQ(SelectItemCode(item), c.wantCode);
    EXPECT_EQ(SelectItemName(item), c.wantName);
    EXPECT_EQ(item.code[sizeof item.code - 1], '\0');
    EXPECT_EQ(item.name[sizeof item.name - 1], '\0');
  }
}

TEST(SelectContractLogic, ReturnedContractsJoinThePickListOnce) {
  CSelectContractLogic logic;
  logic.SetShownContracts({MakeSelectContractItem("rb2410"), MakeSelectContractItem("cu2407")});
  EXPECT_EQ(KeysOf(logic.ShownMap()), (Codes{"cu2407", "rb2410"}));
  EXPECT_TRUE(logic.ReturnContract(MakeSelectContractItem("rb2410", "name")));
  EXPECT_FALSE(logic.ReturnContract(MakeSelectContractItem("rb2410")));  // already there
  EXPECT_EQ(KeysOf(logic.ShownMap()), (Codes{"cu2407"}));
  EXPECT_EQ(KeysOf(logic.PickMap()), (Codes{"rb2410"}));
  EXPECT_EQ(SelectItemName(logic.PickMap().at("rb2410")), "name");

  logic.SetShownContracts({MakeSelectContractItem("m2409")});
  EXPECT_EQ(KeysOf(logic.ShownMap()), (Codes{"m2409"}));
}

TEST(SelectContractLogic, ATakenContractLeavesThePickListAndEverythingIsListedUnfiltered) {
  CSelectContractLogic logic = Returned();
  logic.SetFilter("ag");
  struct Case {
    const char* code;
    CSelectContractLogic::Refill refill;
    Codes pick;
  } cases[] = {
      {"cu2407", CSelectContractLogic::Refill::All, {"AU2412", "ag2412", "m2409", "rb2410"}},
      {"cu2407", CSelectContractLogic::Refill::None, {"AU2412", "ag2412", "m2409", "rb2410"}},
      {"zz9999", CSelectContractLogic::Refill::None, {"AU2412", "ag2412", "m2409", "rb2410"}},
      {"ag2412", CSelectContractLogic::Refill::All, {"AU2412", "m2409", "rb2410"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logic.TakeContract(MakeSelectContractItem(c.code, "from grid")), c.refill) << c.code;
    EXPECT_EQ(KeysOf(logic.PickMap()), c.pick) << c.code;
    EXPECT_EQ(logic.ShownMap().count(c.code), 1u) << c.code;
  }
  EXPECT_EQ(CodesOf(logic.AllRows()), (Codes{"AU2412", "m2409", "rb2410"}));
  // The picker's own item is kept for a contract it had; the grid's item
  // for one it did not have.
  EXPECT_EQ(SelectItemName(logic.ShownMap().at("ag2412")), "");
  EXPECT_EQ(SelectItemName(logic.ShownMap().at("zz9999")), "from grid");
}

TEST(SelectContractLogic, FilterIsAnUpperCaseSubstringOfTheCode) {
  CSelectContractLogic logic = Returned();
  struct Case {
    const char* text;
    CSelectContractLogic::Refill refill;
    std::string filter;
    Codes rows;  // the rows of the refill it asks for
  } cases[] = {
      {"a", CSelectContractLogic::Refill::Filtered, "A", {"AU2412", "ag2412"}},
      {"A", CSelectContractLogic::Refill::None, "A", {"AU2412", "ag2412"}},
      {"ag", CSelectContractLogic::Refill::Filtered, "AG", {"ag2412"}},
      {"2412", CSelectContractLogic::Refill::Filtered, "2412", {"AU2412", "ag2412"}},
      {"24", CSelectContractLogic::Refill::Filtered, "24", {"AU2412", "ag2412", "cu2407", "m2409", "rb2410"}},
      {"41", CSelectContractLogic::Refill::Filtered, "41", {"AU2412", "ag2412", "rb2410"}},
      {"x", CSelectContractLogic::Refill::Filtered, "X", {}},
      {"", CSelectContractLogic::Refill::All, "", {"AU2412", "ag2412", "cu2407", "m2409", "rb2410"}},
      {"", CSelectContractLogic::Refill::None, "", {"AU2412", "ag2412", "cu2407", "m2409", "rb2410"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logic.SetFilter(c.text), c.refill) << c.text;
    EXPECT_EQ(logic.Filter(), c.filter) << c.text;
    const auto rows =
        c.refill == CSelectContractLogic::Refill::All || c.filter.empty() ? logic.AllRows() : logic.FilteredRows();
    EXPECT_EQ(CodesOf(rows), c.rows) << c.text;
  }
  // A picked contract leaves the pick list.
  EXPECT_TRUE(logic.Pick("m2409"));
  EXPECT_FALSE(logic.Pick("m2409"));
  EXPECT_EQ(KeysOf(logic.PickMap()), (Codes{"AU2412", "ag2412", "cu2407", "rb2410"}));
}

TEST(SelectContractLogic, UpperCaseLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(CSelectContractLogic::Upper("ag2412x"), "AG2412X");
  // 0x81 0x61: one character whose trail byte looks like 'a'.
  EXPECT_EQ(CSelectContractLogic::Upper("a\x81\x61"
                                        "b"),
            "A\x81\x61"
            "B");
}

TEST(SelectContractLogic, FirstPlaceBesideTheCursor) {
  // A 226 x 300 picker on a 1280 x 1024 screen at (0, 0).
  struct Case {
    const char* what;
    int x, y;
    int left, top;
  } cases[] = {
      {"room above and left", 600, 500, 600 - 20 - 226, 200},
      {"exactly w + 20 from the left edge", 246, 500, 0, 200},
      {"near the left edge: to the right, full width", 245, 500, 265, 200},
      {"at the left edge", 0, 500, 20, 200},
      {"y just above h + 20", 600, 320, 354, 0},
      {"y one past h + 20", 600, 321, 354, 21},
  };
  for (const Case& c : cases) {
    int left = -1, top = -1;
    CSelectContractLogic::PlaceBesideCursor(c.x, c.y, 226, 300, 0, 0, 1280, left, top);
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_EQ(top, c.top) << c.what;
  }
  // A screen narrower than cursor + 20 + w keeps the picker on it.
  int left = -1, top = -1;
  CSelectContractLogic::PlaceBesideCursor(200, 500, 226, 300, 0, 0, 400, left, top);
  EXPECT_EQ(left, 400 - 226);
  // A second screen to the right: measured from its own edges.
  CSelectContractLogic::PlaceBesideCursor(1300, 100, 226, 300, 1280, 0, 2560, left, top);
  EXPECT_EQ(left, 1300 + 20);
  EXPECT_EQ(top, 0);
}
