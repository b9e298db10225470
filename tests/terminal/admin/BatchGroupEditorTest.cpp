// The customer-group editor's working copy without widgets: the listed group,
// the member checks in their order, texts against stored values, moves, and
// that every operation writes into the listed group only.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "BatchGroupEditor.h"

namespace {

// Zeroes the whole record first, so fields the test does not set read as 0 or empty, and copies at
// most sizeof-1 bytes so the last byte stays the terminator that memset left; an account longer
// than cust is cut, not overrun.
GroupCustInfo Member(const std::string& account, int hands, const std::string& exch = "") {
  GroupCustInfo m;
  std::memset(&m, 0, sizeof m);
  std::strncpy(m.cust, account.c_str(), sizeof m.cust - 1);
  std::strncpy(m.Exch, exch.c_str(), sizeof m.Exch - 1);
  m.Hands = hands;
  return m;
}

std::vector<std::string> Accounts(const std::vector<GroupCustInfo>& members) {
  std::vector<std::string> out;
  for (const GroupCustInfo& m : members) out.push_back(m.cust);
  return out;
}

// The editor's shown rows, beside Accounts for the stored group, so a test can check the list and
// the working copy separately after each operation.
std::vector<std::string> RowAccounts(const CBatchGroupEditor& e) {
  std::vector<std::string> out;
  for (const BatchMemberRow& r : e.Rows()) out.push_back(r.account);
  return out;
}

class BatchGroupEditorTest : public ::testing::Test {
 protected:
  // The accounts the editor's check accepts; a test may add to it later, because the lambda below
  // reads the set at call time rather than copying it.
  std::set<std::string> known{"A1", "A2", "A3", "A4"};
  // Declared after known, since members are built in declaration order and the editor's callback
  // reads known through this.
  CBatchGroupEditor editor{[this](const std::string& a) { return known.count(a) != 0; }};

  // G1 holds A1 (1 hand, an exchange) and A2 (2 hands); G2 holds A3. The exchange on A1 lets a
  // test see what a write-back drops.
  void LoadTwo() {
    CBatchGroupEditor::GroupMap groups;
    groups["G1"] = {Member("A1", 1, "SHFE"), Member("A2", 2)};
    groups["G2"] = {Member("A3", 3)};
    editor.Load(groups);
  }
};

TEST_F(BatchGroupEditorTest, OpensOnTheFirstGroupAndSwitchesOnAClick) {
  LoadTwo();
  EXPECT_TRUE(editor.HasListedGroup());
  EXPECT_EQ("G1", editor.ListedGroup());
  EXPECT_EQ((std::vector<std::string>{"A1", "A2"}), RowAccounts(editor));
  EXPECT_EQ("2", editor.Rows()[1].hands);

  // SelectGroup reports whether the listed group changed: false for the group already listed, true
  // for a real switch.
  EXPECT_FALSE(editor.SelectGroup("G1"));
  EXPECT_TRUE(editor.SelectGroup("G2"));
  EXPECT_EQ((std::vector<std::string>{"A3"}), RowAccounts(editor));
  // Writing the list back on the switch drops what the editor never keeps.
  EXPECT_STREQ("", editor.Groups().at("G1")[0].Exch);
}

TEST_F(BatchGroupEditorTest, NoGroupsMeansNothingListed) {
  editor.Load({});
  EXPECT_FALSE(editor.HasListedGroup());
  EXPECT_TRUE(editor.Rows().empty());
  // Adding a group needs no listed group, but AddMember then still refuses with kNoGroupToAdd and
  // the new group stays empty.
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.AddGroup("G"));
  // A new group is not listed by itself.
  EXPECT_FALSE(editor.HasListedGroup());
  EXPECT_EQ(CBatchGroupEditor::kNoGroupToAdd, editor.AddMember("A1", "1"));
  EXPECT_TRUE(editor.Groups().at("G").empty());
}

TEST_F(BatchGroupEditorTest, AddMemberChecksInOrder) {
  LoadTwo();
  struct Case {
    const char* account;
    const char* hands;
    CBatchGroupEditor::Result result;
  };
  // Each case fails only one check and passes the ones before it, so the table pins their order:
  // "" with "0" gives kEmptyAccount, and the unknown X9 with "0" gives kBadQuantity, not
  // kUnknownAccount.
  const Case cases[] = {
      {"", "0", CBatchGroupEditor::kEmptyAccount},   // account before quantity
      {"X9", "0", CBatchGroupEditor::kBadQuantity},  // quantity before the store
      {"X9", "", CBatchGroupEditor::kBadQuantity},
      {"X9", "5", CBatchGroupEditor::kUnknownAccount},  // store before the list
      {"A1", "5", CBatchGroupEditor::kMemberExists},
      {"A4", "007", CBatchGroupEditor::kOk},
  };
  // All cases run on one editor, so only the last, A4, adds a row; the earlier refusals must leave
  // G1 as loaded.
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, editor.AddMember(c.account, c.hands)) << c.account << "/" << c.hands;
  }
  EXPECT_EQ((std::vector<std::string>{"A1", "A2", "A4"}), RowAccounts(editor));
  // AddMember normalises the text: "007" shows as "7" and is stored as 7.
  EXPECT_EQ("7", editor.Rows()[2].hands);
  EXPECT_EQ(7, editor.Groups().at("G1")[2].Hands);
}

TEST_F(BatchGroupEditorTest, ModifyKeepsTheTypedTextAndStoresTheValue) {
  LoadTwo();
  // Starts at -2 so the test can tell that ModifyMember writes the row: 1 for A2, -1 for an
  // account the listed group lacks.
  int row = -2;
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.ModifyMember("A2", "007", &row));
  EXPECT_EQ(1, row);
  EXPECT_EQ("007", editor.Rows()[1].hands);
  EXPECT_EQ(7, editor.Groups().at("G1")[1].Hands);

  // A3 is a known account but belongs to G2, not the listed G1, so the modify is refused as
  // kNotListed.
  EXPECT_EQ(CBatchGroupEditor::kNotListed, editor.ModifyMember("A3", "4", &row));
  EXPECT_EQ(-1, row);
  EXPECT_EQ(CBatchGroupEditor::kUnknownAccount, editor.ModifyMember("X9", "4"));
  EXPECT_EQ(CBatchGroupEditor::kBadQuantity, editor.ModifyMember("A2", "0"));
  EXPECT_EQ(CBatchGroupEditor::kEmptyAccount, editor.ModifyMember("", "0"));
  // None of the refused modifies changed G1's members.
  EXPECT_EQ((std::vector<std::string>{"A1", "A2"}), Accounts(editor.Groups().at("G1")));
}

TEST_F(BatchGroupEditorTest, OperationsWithoutAListedGroupChangeNothing) {
  LoadTwo();
  // G2 is not the listed group, yet deleting it still leaves nothing listed.
  ASSERT_TRUE(editor.DeleteGroup("G2"));
  // Deleting any group leaves nothing listed.
  EXPECT_FALSE(editor.HasListedGroup());
  EXPECT_EQ("", editor.ListedGroup());
  // A copy of the groups to compare with after the refused calls below.
  const CBatchGroupEditor::GroupMap before = editor.Groups();
  EXPECT_EQ(CBatchGroupEditor::kNoGroupToModify, editor.ModifyMember("A1", "9"));
  EXPECT_EQ(CBatchGroupEditor::kNoGroupToStore, editor.RemoveMember("A1"));
  EXPECT_EQ(CBatchGroupEditor::kNoGroupToStore, editor.StoreMembers());
  // MoveMember returns the row the member lands on, or -1 when nothing moves.
  EXPECT_EQ(-1, editor.MoveMember(0, CBatchGroupEditor::kDown));
  ASSERT_EQ(before.size(), editor.Groups().size());
  EXPECT_EQ(Accounts(before.at("G1")), Accounts(editor.Groups().at("G1")));
  EXPECT_EQ(1, editor.Groups().at("G1")[0].Hands);
}

TEST_F(BatchGroupEditorTest, RemoveTakesTheFirstRowOfTheAccountFromTheListedGroup) {
  LoadTwo();
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.RemoveMember("A1"));
  EXPECT_EQ((std::vector<std::string>{"A2"}), Accounts(editor.Groups().at("G1")));
  // Removing an account the list does not hold still reports kOk and changes nothing.
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.RemoveMember("A9"));
  EXPECT_EQ((std::vector<std::string>{"A2"}), RowAccounts(editor));
  EXPECT_EQ((std::vector<std::string>{"A3"}), Accounts(editor.Groups().at("G2")));
}

TEST_F(BatchGroupEditorTest, MovesTable) {
  struct Case {
    int row;
    CBatchGroupEditor::Move move;
    int to;
    std::vector<std::string> order;
  };
  const std::vector<std::string> start{"A1", "A2", "A3"};
  // An out-of-range row (-1, 3) or a move past an end returns -1 and keeps the order; otherwise
  // the result is the landing row, e.g. row 1 up gives 0 and A2, A1, A3.
  const Case cases[] = {
      {0, CBatchGroupEditor::kUp, -1, start},
      {2, CBatchGroupEditor::kDown, -1, start},
      {0, CBatchGroupEditor::kTop, -1, start},
      {2, CBatchGroupEditor::kBottom, -1, start},
      {-1, CBatchGroupEditor::kDown, -1, start},
      {3, CBatchGroupEditor::kUp, -1, start},
      {1, CBatchGroupEditor::kUp, 0, {"A2", "A1", "A3"}},
      {1, CBatchGroupEditor::kDown, 2, {"A1", "A3", "A2"}},
      {2, CBatchGroupEditor::kTop, 0, {"A3", "A1", "A2"}},
      {0, CBatchGroupEditor::kBottom, 2, {"A2", "A3", "A1"}},
  };
  // Each case reloads the same three members, so no case depends on the one before it.
  for (const Case& c : cases) {
    CBatchGroupEditor::GroupMap groups;
    groups["G"] = {Member("A1", 1), Member("A2", 2), Member("A3", 3)};
    editor.Load(groups);
    EXPECT_EQ(c.to, editor.MoveMember(c.row, c.move)) << c.row << " " << c.move;
    EXPECT_EQ(c.order, RowAccounts(editor));
    EXPECT_EQ(c.order, Accounts(editor.Groups().at("G")));
  }
}

TEST_F(BatchGroupEditorTest, GroupNames) {
  LoadTwo();
  EXPECT_EQ(CBatchGroupEditor::kEmptyName, editor.AddGroup(""));
  EXPECT_EQ(CBatchGroupEditor::kGroupExists, editor.AddGroup("G1"));
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.AddGroup("g1"));  // names are case-sensitive
  // A 30-character name is accepted: the editor checks no length.
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.AddGroup(std::string(30, 'x')));
  // Adding a group leaves the list on its group.
  EXPECT_EQ("G1", editor.ListedGroup());
  // The listed group stays G1 after the adds, so A3 lands in G1 while the new g1 stays empty.
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.AddMember("A3", "2"));
  EXPECT_EQ((std::vector<std::string>{"A1", "A2", "A3"}), Accounts(editor.Groups().at("G1")));
  EXPECT_TRUE(editor.Groups().at("g1").empty());
}

TEST_F(BatchGroupEditorTest, StoredAccountsAreCutToWholeCharacters) {
  editor.Load({{"G", {}}});
  // known takes the account first, so the check passes and only the cut to cust's size is under
  // test.
  const std::string longAccount = std::string(30, '1') + "\xb2\xe2";  // 32 bytes, ends in a GBK pair
  known.insert(longAccount);
  EXPECT_EQ(CBatchGroupEditor::kOk, editor.AddMember(longAccount, "1"));
  // The stored account keeps the 30 digits and drops the trailing two-byte character whole instead
  // of keeping half of it.
  EXPECT_EQ(std::string(30, '1'), std::string(editor.Groups().at("G")[0].cust));
}

// HandsValue reads leniently: leading zeros go, text that is no number gives 0, a leading space is
// skipped and trailing text ignored (" 12x" gives 12), and nine digits stay whole.
TEST(BatchGroupHandsTest, LenientQuantity) {
  EXPECT_EQ(7, CBatchGroupEditor::HandsValue("007"));
  EXPECT_EQ(0, CBatchGroupEditor::HandsValue("abc"));
  EXPECT_EQ(12, CBatchGroupEditor::HandsValue(" 12x"));
  EXPECT_EQ(999999999, CBatchGroupEditor::HandsValue("999999999"));
}

}  // namespace
