// The customer-group editor driven through its widgets: the name prompt, the
// member checks against accounts logged in through the store, the listed
// group as the target of every operation, moves, the key ring, the selected
// row's colours, saving, leaving, and a reload after the store saves.
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <cstring>

#include "BatchOrderSetDlg.h"
#include "CTComGridCtrl.h"
#include "CTComReportControl.h"
#include "SettingsDlgTestSupport.h"

namespace {

// A zeroed member record with its account cut to fit cust; unlike the editor test's helper it sets
// no exchange.
GroupCustInfo Member(const std::string& account, int hands) {
  GroupCustInfo m;
  std::memset(&m, 0, sizeof m);
  std::strncpy(m.cust, account.c_str(), sizeof m.cust - 1);
  m.Hands = hands;
  return m;
}

std::vector<std::string> Accounts(const std::vector<GroupCustInfo>& members) {
  std::vector<std::string> out;
  for (const GroupCustInfo& m : members) out.push_back(m.cust);
  return out;
}

class BatchOrderSetDlgTest : public SettingsTest {
 protected:
  // Loads the groups before showing and waits until the dialog is active, so typed keys and clicks
  // reach it; EXPECT, not ASSERT, because gtest's ASSERT macros only work in functions returning
  // void.
  std::unique_ptr<CBatchOrderSetDlg> Open() {
    auto dlg = std::make_unique<CBatchOrderSetDlg>(Cfg(), Store());
    dlg->LoadGroups();
    dlg->show();
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return dlg;
  }
  // The group names as the grid shows them, top to bottom.
  static QStringList GridGroups(CBatchOrderSetDlg& dlg) {
    // The grid's second cell of each row holds the group name in GBK, converted back for
    // comparison.
    QStringList names;
    CCTComGridCtrl* grid = dlg.GroupGrid();
    for (int i = 0; i < grid->GetRowCount(); ++i) {
      std::vector<Grid_Cell_tag> cells;
      grid->GetRow(static_cast<unsigned>(i), cells);
      names << FromGbk(cells.at(1).strText);
    }
    return names;
  }
  static void ClickGroup(CBatchOrderSetDlg& dlg, const QString& name) {
    CCTComGridCtrl* grid = dlg.GroupGrid();
    grid->Rebuild(1);
    // Looks up the row by the name's GBK text after grid->Rebuild(1), then clicks the centre of
    // that row's first column in the report's viewport, where the report takes mouse presses.
    const int row = grid->Rows().IndexOf(ToGbk(name));
    ASSERT_GE(row, 0) << name.toStdString();
    CCTComReportControl* report = grid->GetReportCtrl();
    const QRect r = report->visualRect(report->model()->index(row, 0));
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, r.center());
  }
  void AddGroup(CBatchOrderSetDlg& dlg, const QString& name) {
    // The prompt's answer is registered before the click that opens it, since the prompt is modal
    // and is handled while the click is still running.
    WhenModal<CAddGroupDlg>([name](CAddGroupDlg& prompt) {
      Type(&prompt, IDC_ADDGROUP_NAME, name);
      Click(&prompt, IDC_ADDGROUP_OK);
    });
    Click(&dlg, IDC_BOS_ADD_GROUP);
  }
  // Fills both edits and presses add, the same path a user takes; the result shows up in boxes or
  // in the lists.
  void AddMember(CBatchOrderSetDlg& dlg, const QString& account, const QString& hands) {
    Type(&dlg, IDC_BOS_ACCOUNT, account);
    Type(&dlg, IDC_BOS_QUANTITY, hands);
    Click(&dlg, IDC_BOS_ADD_MEMBER);
  }
  // -1 when no group row has the focus, as after a delete.
  static int FocusedGroupRow(CBatchOrderSetDlg& dlg) { return dlg.GroupGrid()->GetFocusedRowIndex(); }
  static int RowOf(CBatchOrderSetDlg& dlg, const QString& name) { return dlg.GroupGrid()->Rows().IndexOf(ToGbk(name)); }
};

TEST_F(BatchOrderSetDlgTest, OpensOnTheFirstGroupWithItsRowFocused) {
  Cfg().m_mapBatchGroup["G1"] = {Member("80010001", 2), Member("80010002", 3)};
  Cfg().m_mapBatchGroup["G2"] = {Member("80010003", 1)};
  auto dlg = Open();
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join('|').toStdString();
  EXPECT_EQ(QStringLiteral("批量下单设置"), dlg->windowTitle());
  // The grid shows G2 above G1 while G1, the first group of the map, is listed and focused: the
  // grid's order is its own.
  EXPECT_EQ((QStringList{"G2", "G1"}), GridGroups(*dlg));
  EXPECT_EQ((QStringList{"80010001", "80010002"}), Column(dlg->MemberList(), 0));
  EXPECT_EQ((QStringList{"2", "3"}), Column(dlg->MemberList(), 1));
  EXPECT_EQ(QStringLiteral("客户号"), dlg->MemberList()->horizontalHeaderItem(0)->text());
  EXPECT_EQ(QStringLiteral("数量"), dlg->MemberList()->horizontalHeaderItem(1)->text());
  EXPECT_EQ(80, dlg->MemberList()->columnWidth(1));
  EXPECT_EQ(RowOf(*dlg, "G1"), FocusedGroupRow(*dlg));
  EXPECT_EQ(700, dlg->MemberList()->font().weight() == QFont::Bold ? 700 : 0);
  EXPECT_EQ(13, Child<QLineEdit>(dlg.get(), IDC_BOS_ACCOUNT)->font().pixelSize());
  // Saves a picture of the dialog for a person to look at; nothing checks it.
  GrabPng(*dlg, "BatchOrderSetDlg.png");
}

TEST_F(BatchOrderSetDlgTest, GroupNamesThroughThePrompt) {
  auto dlg = Open();
  // Spaces around the name are dropped: "  G1  " is kept as "G1", with no members.
  AddGroup(*dlg, QStringLiteral("  G1  "));
  EXPECT_EQ((QStringList{"G1"}), GridGroups(*dlg));
  ASSERT_EQ(1u, dlg->Groups().count("G1"));
  EXPECT_TRUE(dlg->Groups().at("G1").empty());

  // Empty and blank names: the prompt says so and stays open.
  bool stayed = false;
  // An empty name sent with OK and a blank one sent with Return each raise the empty-name box and
  // keep the prompt open; Cancel then closes it so the click at the next step returns.
  WhenModal<CAddGroupDlg>([&](CAddGroupDlg& prompt) {
    Type(&prompt, IDC_ADDGROUP_NAME, QString());
    Click(&prompt, IDC_ADDGROUP_OK);
    Type(&prompt, IDC_ADDGROUP_NAME, QStringLiteral("   "));
    Key(prompt.findChild<QLineEdit*>(QString::number(IDC_ADDGROUP_NAME)), Qt::Key_Return);
    stayed = prompt.isVisible();
    Click(&prompt, IDC_ADDGROUP_CANCEL);
  });
  Click(dlg.get(), IDC_BOS_ADD_GROUP);
  EXPECT_TRUE(stayed);
  // Two boxes, one for each refused name.
  EXPECT_EQ((QStringList{"组号不能为空！", "组号不能为空！"}), BoxTexts());
  EXPECT_EQ(QStringLiteral("Kestrum"), boxes[0].caption);
  EXPECT_EQ(unsigned(MB_OK | MB_ICONEXCLAMATION), boxes[0].type);

  boxes.clear();
  // A duplicate name is refused with its own box and the grid is unchanged.
  AddGroup(*dlg, QStringLiteral("G1"));
  EXPECT_EQ((QStringList{"该组号已经存在，不能再添加！"}), BoxTexts());
  EXPECT_EQ((QStringList{"G1"}), GridGroups(*dlg));

  // No length check: the hint's ten characters are not enforced.
  const QString longName(30, QChar('x'));
  AddGroup(*dlg, longName);
  // New groups go to the top of the grid, above G1.
  EXPECT_EQ((QStringList{longName, "G1"}), GridGroups(*dlg));
  EXPECT_EQ(1u, boxes.size());
}

TEST_F(BatchOrderSetDlgTest, MemberChecksAndTheirTexts) {
  LoginAccounts({"80010001", "80010002"});
  BatchLoginItem saved{};
  std::strcpy(saved.account_no, "80010003");
  // 80010003 is in the saved login list but never logged in, so it fails like the unknown
  // 80019999; the entry is erased at the end so later tests do not see it.
  Cfg().m_mapBatchLogin.Set("80010003", saved);  // in the saved list, never logged in
  Cfg().m_mapBatchGroup["G"] = {};
  auto dlg = Open();
  const struct {
    const char* account;
    const char* hands;
    const char* text;  // "" for none
  } cases[] = {
      {"", "5", "客户号不能为空！"},
      {"   ", "5", "客户号不能为空！"},
      {"80010001", "0", "数量应该大于0！"},
      {"80010001", "", "数量应该大于0！"},
      {"80010003", "5", "客户不存在或者客户未登录成功！"},
      {"80019999", "5", "客户不存在或者客户未登录成功！"},
      {"80010001", "5", ""},
      {"80010001", "3", "该客户:80010001 已经存在了，无法再次加入"},
      {" 80010002 ", "4", ""},
  };
  // The cases share one dialog, so the 80010001 added with 5 makes the next 80010001 a duplicate;
  // " 80010002 " is trimmed and added.
  for (const auto& c : cases) {
    boxes.clear();
    AddMember(*dlg, QString::fromUtf8(c.account), QString::fromUtf8(c.hands));
    EXPECT_EQ(std::string(c.text), BoxTexts().join('|').toStdString()) << c.account << "/" << c.hands;
  }
  EXPECT_EQ((QStringList{"80010001", "80010002"}), Column(dlg->MemberList(), 0));
  EXPECT_EQ((QStringList{"5", "4"}), Column(dlg->MemberList(), 1));
  EXPECT_EQ((std::vector<std::string>{"80010001", "80010002"}), Accounts(dlg->Groups().at("G")));
  Cfg().m_mapBatchLogin.Erase("80010003");
}

TEST_F(BatchOrderSetDlgTest, LeadingZerosAndModify) {
  LoginAccounts({"80010001", "80010002"});
  Cfg().m_mapBatchGroup["G"] = {};
  auto dlg = Open();
  // Adding normalises "007" to "7" in the list and stores 7.
  AddMember(*dlg, "80010001", "007");
  EXPECT_EQ((QStringList{"7"}), Column(dlg->MemberList(), 1));
  EXPECT_EQ(7, dlg->Groups().at("G")[0].Hands);

  Type(dlg.get(), IDC_BOS_QUANTITY, "008");
  // Modify keeps the typed "008" as the row's text and stores the value 8.
  Click(dlg.get(), IDC_BOS_MODIFY_MEMBER);
  EXPECT_EQ((QStringList{"008"}), Column(dlg->MemberList(), 1));
  EXPECT_EQ(8, dlg->Groups().at("G")[0].Hands);
  EXPECT_TRUE(boxes.empty());

  // A logged-in account that the list does not hold.
  Type(dlg.get(), IDC_BOS_ACCOUNT, "80010002");
  // 80010002 is logged in but not in the listed group, so modify is refused with its own box and
  // the list keeps one row.
  Click(dlg.get(), IDC_BOS_MODIFY_MEMBER);
  EXPECT_EQ((QStringList{"该客户号不存在左边的list中，无法修改！"}), BoxTexts());
  EXPECT_EQ((QStringList{"80010001"}), Column(dlg->MemberList(), 0));

  // A member click copies the row into the edits.
  ClickRow(dlg->MemberList(), 0, 1);
  EXPECT_EQ(QStringLiteral("80010001"), Child<QLineEdit>(dlg.get(), IDC_BOS_ACCOUNT)->text());
  EXPECT_EQ(QStringLiteral("008"), Child<QLineEdit>(dlg.get(), IDC_BOS_QUANTITY)->text());

  // Save accepts the dialog and only then writes the working copy into the config.
  Click(dlg.get(), IDC_BOS_SAVE);
  EXPECT_EQ(QDialog::Accepted, dlg->result());
  EXPECT_EQ(8, Cfg().m_mapBatchGroup.at("G")[0].Hands);
}

TEST_F(BatchOrderSetDlgTest, EditsTakeOnlyWhatIsStored) {
  auto dlg = Open();
  // The quantity edit takes digits only, nine at most: "12a3-4567890123" becomes "123456789".
  Type(dlg.get(), IDC_BOS_QUANTITY, "12a3-4567890123");
  EXPECT_EQ(QStringLiteral("123456789"), Child<QLineEdit>(dlg.get(), IDC_BOS_QUANTITY)->text());
  Type(dlg.get(), IDC_BOS_ACCOUNT, QString(40, QChar('9')));
  // The account edit keeps at most 31 characters of the 40 typed.
  EXPECT_EQ(31, Child<QLineEdit>(dlg.get(), IDC_BOS_ACCOUNT)->text().size());
}

TEST_F(BatchOrderSetDlgTest, MovesAtTheEndsChangeNothing) {
  Cfg().m_mapBatchGroup["G"] = {Member("A", 1), Member("B", 2), Member("C", 3)};
  auto dlg = Open();
  QTableWidget* list = dlg->MemberList();
  // Each case starts from the order the previous case left. From A, B, C: row 2 to top gives C, A,
  // B with row 0 selected; row 0 down then gives A, C, B with row 1 selected. At the ends nothing
  // moves and the selection stays.
  const struct {
    int row;
    int button;
    QStringList order;
    int selected;
  } cases[] = {
      {0, IDC_BOS_MOVE_UP, {"A", "B", "C"}, 0},     {0, IDC_BOS_MOVE_TOP, {"A", "B", "C"}, 0},
      {2, IDC_BOS_MOVE_DOWN, {"A", "B", "C"}, 2},   {2, IDC_BOS_MOVE_BOTTOM, {"A", "B", "C"}, 2},
      {2, IDC_BOS_MOVE_TOP, {"C", "A", "B"}, 0},    {0, IDC_BOS_MOVE_DOWN, {"A", "C", "B"}, 1},
      {1, IDC_BOS_MOVE_BOTTOM, {"A", "B", "C"}, 2}, {2, IDC_BOS_MOVE_UP, {"A", "C", "B"}, 1},
  };
  for (const auto& c : cases) {
    ClickRow(list, c.row);
    Click(dlg.get(), c.button);
    EXPECT_EQ(c.order, Column(list, 0)) << c.row << " " << c.button;
    // Exactly one row stays selected after each move, the moved member's new row.
    ASSERT_EQ(1, list->selectionModel()->selectedRows().size());
    EXPECT_EQ(c.selected, list->selectionModel()->selectedRows().first().row());
    QStringList stored;
    for (const GroupCustInfo& m : dlg->Groups().at("G")) stored << m.cust;
    EXPECT_EQ(c.order, stored);
  }
  // With no row selected, nothing moves.
  list->clearSelection();
  Click(dlg.get(), IDC_BOS_MOVE_TOP);
  EXPECT_EQ((QStringList{"A", "C", "B"}), Column(list, 0));
}

TEST_F(BatchOrderSetDlgTest, DeletedGroupStaysDeletedAndNothingIsListed) {
  LoginAccounts({"80010001"});
  Cfg().m_mapBatchGroup["G1"] = {Member("A", 1)};
  Cfg().m_mapBatchGroup["G2"] = {Member("B", 2)};
  auto dlg = Open();

  // Declining the confirmation keeps G1; the box names G1, the listed group.
  boxAnswer = IDCANCEL;
  Click(dlg.get(), IDC_BOS_DELETE_GROUP);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("是否删除该组:G1"), boxes[0].text);
  EXPECT_EQ(QStringLiteral("删除组"), boxes[0].caption);
  EXPECT_EQ(unsigned(MB_OKCANCEL | MB_ICONQUESTION), boxes[0].type);
  EXPECT_EQ((QStringList{"G2", "G1"}), GridGroups(*dlg));

  boxAnswer = IDOK;
  boxes.clear();
  Click(dlg.get(), IDC_BOS_DELETE_GROUP);
  EXPECT_EQ((QStringList{"G2"}), GridGroups(*dlg));
  // After the delete nothing is listed: the member list is empty, the current group is "" and no
  // grid row has the focus.
  EXPECT_EQ(0, dlg->MemberList()->rowCount());
  EXPECT_EQ("", dlg->CurrentGroup());
  EXPECT_EQ(-1, FocusedGroupRow(*dlg));
  EXPECT_EQ(0u, dlg->Groups().count("G1"));

  // With nothing listed the member operations refuse and change nothing.
  boxes.clear();
  // Add, modify and remove each refuse with their own text; remove shares the save text. The
  // remove uses the account B, which G2 holds, and G2 stays unchanged.
  AddMember(*dlg, "80010001", "1");
  Click(dlg.get(), IDC_BOS_MODIFY_MEMBER);
  Type(dlg.get(), IDC_BOS_ACCOUNT, "B");
  Click(dlg.get(), IDC_BOS_REMOVE_MEMBER);
  EXPECT_EQ(
      (QStringList{"没有选中组号，不能增加客户！", "没有选中组号，不能修改数据！", "没有选中组号，不能保存数据！"}),
      BoxTexts());
  EXPECT_EQ((std::vector<std::string>{"B"}), Accounts(dlg->Groups().at("G2")));
  // Deleting with no row focused does nothing.
  boxes.clear();
  // With no row focused, delete asks nothing and deletes nothing.
  Click(dlg.get(), IDC_BOS_DELETE_GROUP);
  EXPECT_TRUE(boxes.empty());

  // A click on G2 lists it again; the deleted G1 stays gone from the working copy.
  ClickGroup(*dlg, "G2");
  EXPECT_EQ((QStringList{"B"}), Column(dlg->MemberList(), 0));
  EXPECT_EQ(0u, dlg->Groups().count("G1"));
  // Save writes only the remaining G2 to the config.
  Click(dlg.get(), IDC_BOS_SAVE);
  EXPECT_EQ(1u, Cfg().m_mapBatchGroup.size());
  EXPECT_EQ(1u, Cfg().m_mapBatchGroup.count("G2"));
}

TEST_F(BatchOrderSetDlgTest, MembersGoToTheListedGroupWhateverIsAddedOrSorted) {
  LoginAccounts({"80010001", "80010002", "80010003"});
  Cfg().m_mapBatchGroup["A"] = {};
  Cfg().m_mapBatchGroup["B"] = {};
  auto dlg = Open();
  ASSERT_EQ("A", dlg->CurrentGroup());
  // The new group C goes to the top, yet the focus and the listed group stay on A, so the member
  // added next goes to A.
  AddGroup(*dlg, "C");
  EXPECT_EQ((QStringList{"C", "B", "A"}), GridGroups(*dlg));
  EXPECT_EQ(RowOf(*dlg, "A"), FocusedGroupRow(*dlg));
  AddMember(*dlg, "80010001", "1");
  EXPECT_EQ((std::vector<std::string>{"80010001"}), Accounts(dlg->Groups().at("A")));
  EXPECT_TRUE(dlg->Groups().at("C").empty());

  // Sorting by the first layout column reorders the rows to A, B, C; the focus follows A to its
  // new row, and the next add still goes to A.
  dlg->GroupGrid()->SortByColumn(dlg->GroupGrid()->GetLayout().vecItems.at(0).strCaption, 0);
  EXPECT_EQ((QStringList{"A", "B", "C"}), GridGroups(*dlg));
  EXPECT_EQ(RowOf(*dlg, "A"), FocusedGroupRow(*dlg));
  AddMember(*dlg, "80010002", "2");
  EXPECT_EQ((std::vector<std::string>{"80010001", "80010002"}), Accounts(dlg->Groups().at("A")));

  // Another group by a click, then back: each keeps its own members.
  ClickGroup(*dlg, "C");
  EXPECT_EQ(RowOf(*dlg, "C"), FocusedGroupRow(*dlg));
  AddMember(*dlg, "80010003", "3");
  ClickGroup(*dlg, "A");
  EXPECT_EQ((QStringList{"80010001", "80010002"}), Column(dlg->MemberList(), 0));
  EXPECT_EQ((std::vector<std::string>{"80010003"}), Accounts(dlg->Groups().at("C")));
  EXPECT_TRUE(dlg->Groups().at("B").empty());
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join('|').toStdString();
}

TEST_F(BatchOrderSetDlgTest, AnyPressOnARowListsItsGroupAndTheButtonsActOnIt) {
  LoginAccounts({"80010001"});
  Cfg().m_mapBatchGroup["G1"] = {Member("A", 1)};
  Cfg().m_mapBatchGroup["G2"] = {Member("B", 2)};
  Cfg().m_mapBatchGroup["G3"] = {Member("C", 3)};
  auto dlg = Open();
  ASSERT_EQ("G1", dlg->CurrentGroup());
  CCTComReportControl* report = dlg->GroupGrid()->GetReportCtrl();
  QWidget* viewport = report->viewport();
  auto rowY = [&](const QString& name) {
    return report->visualRect(report->model()->index(RowOf(*dlg, name), 0)).center().y();
  };
  // Right of the group names the rows have no cell.
  QHeaderView* header = report->horizontalHeader();
  // An x just right of the last header section, 4 px in, where the rows have no cell; the assert
  // keeps the press inside the viewport.
  const int blankX = header->sectionViewportPosition(header->logicalIndex(header->count() - 1)) +
                     header->sectionSize(header->logicalIndex(header->count() - 1)) + 4;
  ASSERT_LT(blankX, viewport->width());
  const int nameX = 20;

  const struct {
    const char* what;
    Qt::MouseButton button;
    int x;
    const char* group;
    const char* member;
  } presses[] = {
      {"left, beside the name", Qt::LeftButton, blankX, "G3", "C"},
      {"right, on the name", Qt::RightButton, nameX, "G2", "B"},
      {"left, on the name", Qt::LeftButton, nameX, "G1", "A"},
      {"right, beside the name", Qt::RightButton, blankX, "G3", "C"},
  };
  for (const auto& p : presses) {
    QTest::mouseClick(viewport, p.button, {}, QPoint(p.x, rowY(p.group)));
    // Lets the dialog act on the press before the checks.
    QApplication::processEvents();
    EXPECT_EQ(p.group, dlg->CurrentGroup()) << p.what;
    EXPECT_EQ(RowOf(*dlg, p.group), FocusedGroupRow(*dlg)) << p.what;
    EXPECT_EQ((QStringList{p.member}), Column(dlg->MemberList(), 0)) << p.what;
  }
  // The keys that move the highlight choose its group as well.
  report->setFocus();
  // The rows read G3, G2, G1, so End lists the bottom G1 and Home the top G3.
  QTest::keyClick(report, Qt::Key_End);
  QApplication::processEvents();
  EXPECT_EQ("G1", dlg->CurrentGroup());
  EXPECT_EQ(RowOf(*dlg, "G1"), FocusedGroupRow(*dlg));
  QTest::keyClick(report, Qt::Key_Home);
  QApplication::processEvents();
  EXPECT_EQ("G3", dlg->CurrentGroup());
  EXPECT_EQ(RowOf(*dlg, "G3"), FocusedGroupRow(*dlg));

  // A member added goes where the highlight is, and delete asks for that group.
  QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(blankX, rowY("G2")));
  QApplication::processEvents();
  AddMember(*dlg, "80010001", "4");
  EXPECT_EQ((std::vector<std::string>{"B", "80010001"}), Accounts(dlg->Groups().at("G2")));
  EXPECT_EQ((std::vector<std::string>{"C"}), Accounts(dlg->Groups().at("G3")));
  boxAnswer = IDOK;
  Click(dlg.get(), IDC_BOS_DELETE_GROUP);
  EXPECT_EQ((QStringList{"是否删除该组:G2"}), BoxTexts());
  EXPECT_EQ((QStringList{"G3", "G1"}), GridGroups(*dlg));
  EXPECT_EQ(0u, dlg->Groups().count("G2"));
}

TEST_F(BatchOrderSetDlgTest, ExitAndCloseKeepTheStoreSaveAppliesEverything) {
  LoginAccounts({"80010001"});
  Cfg().m_mapBatchGroup["G"] = {Member("80010009", 4)};
  // Three ways out: the exit button, close, and Escape in the account edit. Each rejects and
  // leaves the config as it was, one group G still holding 80010009; each round reopens from that
  // config.
  for (int how = 0; how < 3; ++how) {
    auto dlg = Open();
    AddGroup(*dlg, "H");
    AddMember(*dlg, "80010001", "2");
    Type(dlg.get(), IDC_BOS_ACCOUNT, "80010009");
    Click(dlg.get(), IDC_BOS_REMOVE_MEMBER);
    // The remove only changed the working copy, which the config does not see until a save.
    ASSERT_EQ((std::vector<std::string>{"80010001"}), Accounts(dlg->Groups().at("G")));
    if (how == 0) Click(dlg.get(), IDC_BOS_EXIT);
    if (how == 1) dlg->close();
    if (how == 2) Key(Child<QLineEdit>(dlg.get(), IDC_BOS_ACCOUNT), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Rejected, dlg->result());
    ASSERT_EQ(1u, Cfg().m_mapBatchGroup.size()) << how;
    EXPECT_EQ((std::vector<std::string>{"80010009"}), Accounts(Cfg().m_mapBatchGroup.at("G")));
  }
  auto dlg = Open();
  AddGroup(*dlg, "H");
  AddMember(*dlg, "80010001", "2");
  Click(dlg.get(), IDC_BOS_SAVE);
  EXPECT_EQ(QDialog::Accepted, dlg->result());
  EXPECT_EQ(2u, Cfg().m_mapBatchGroup.size());
  // The saved G keeps 80010009 and gets 80010001 after it; H is saved empty.
  EXPECT_EQ((std::vector<std::string>{"80010009", "80010001"}), Accounts(Cfg().m_mapBatchGroup.at("G")));
  EXPECT_TRUE(Cfg().m_mapBatchGroup.at("H").empty());
}

TEST_F(BatchOrderSetDlgTest, EnterDownAndUpWalkTheRing) {
  Cfg().m_mapBatchGroup["G"] = {Member("A", 1)};
  auto dlg = Open();
  // The order Return, Down and Enter walk through, eight controls.
  const int ring[] = {IDC_BOS_ACCOUNT,       IDC_BOS_QUANTITY, IDC_BOS_ADD_MEMBER, IDC_BOS_MODIFY_MEMBER,
                      IDC_BOS_REMOVE_MEMBER, IDC_BOS_SAVE,     IDC_BOS_ADD_GROUP,  IDC_BOS_DELETE_GROUP};
  auto focused = [] {
    QWidget* w = QApplication::focusWidget();
    return w == nullptr ? -1 : w->objectName().toInt();
  };
  Child<QWidget>(dlg.get(), IDC_BOS_ACCOUNT)->setFocus();
  ASSERT_EQ(IDC_BOS_ACCOUNT, focused());
  // Each key moves one step; after eight steps i % 8 wraps back to the account edit, so all three
  // keys start there.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Down), int(Qt::Key_Enter)}) {
    for (int i = 1; i <= 8; ++i) {
      Key(QApplication::focusWidget(), key);
      EXPECT_EQ(ring[i % 8], focused()) << key << " step " << i;
    }
  }
  // Up walks the ring backwards from the account edit: first to the delete-group button, then down
  // to the account edit.
  for (int i = 7; i >= 0; --i) {
    Key(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(ring[i], focused()) << "up to " << i;
  }
  // Enter on "保存" moves on and saves nothing.
  Child<QWidget>(dlg.get(), IDC_BOS_SAVE)->setFocus();
  // Typing puts something in the account edit, so an Enter that saved or added would show; the
  // focus is then put back on save.
  Type(dlg.get(), IDC_BOS_ACCOUNT, "B");
  Child<QWidget>(dlg.get(), IDC_BOS_SAVE)->setFocus();
  Key(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(IDC_BOS_ADD_GROUP, focused());
  // Elsewhere the keys are swallowed: the list keeps its row.
  ClickRow(dlg->MemberList(), 0);
  dlg->MemberList()->setFocus();
  Key(dlg->MemberList(), Qt::Key_Down);
  Key(dlg->MemberList(), Qt::Key_Return);
  EXPECT_EQ(dlg->MemberList(), QApplication::focusWidget());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BatchOrderSetDlgTest, SelectedMemberIsWhiteOnBlue) {
  Cfg().m_mapBatchGroup["G"] = {Member("80010001", 1), Member("80010002", 2)};
  auto dlg = Open();
  QTableWidget* list = dlg->MemberList();
  ClickRow(list, 1);
  // The focus moves to the group grid so the colour is checked on a list that has no focus.
  dlg->GroupGrid()->GetReportCtrl()->setFocus();  // also while the list has no focus
  QApplication::processEvents();
  const QImage image = list->viewport()->grab().toImage();
  const QRect selected = list->visualRect(list->model()->index(1, 1));
  const QRect plain = list->visualRect(list->model()->index(0, 1));
  const qreal ratio = image.devicePixelRatio();
  auto pixel = [&](const QRect& r) {
    // Samples 4 px in from the right edge of the cell at its vertical centre, scaled by the device
    // pixel ratio so it holds on high-DPI screens.
    return image.pixelColor(int((r.right() - 4) * ratio), int(r.center().y() * ratio));
  };
  // The selected row is drawn in this blue even without focus, an unselected row white, and
  // selected text is white.
  EXPECT_EQ(QColor(0x31, 0x6A, 0xC5), pixel(selected));
  EXPECT_EQ(QColor(Qt::white), pixel(plain));
  EXPECT_EQ(QColor(Qt::white), list->palette().color(QPalette::HighlightedText));
}

TEST_F(BatchOrderSetDlgTest, SavedGroupsSurviveTheStoreSave) {
  LoginAccounts({"80010001"});
  {
    auto dlg = Open();
    AddGroup(*dlg, QStringLiteral("甲组"));
    ClickGroup(*dlg, QStringLiteral("甲组"));
    AddMember(*dlg, "80010001", "6");
    Click(dlg.get(), IDC_BOS_SAVE);
  }
  ASSERT_TRUE(boxes.empty()) << BoxTexts().join('|').toStdString();
  Cfg().SaveAll();
  // A fresh config reads what SaveAll wrote from the same folder; the group is looked up by its
  // GBK bytes, as the config keeps names.
  CConfig fresh;
  fresh.SetBaseDir(Cfg().GetBaseDir());
  fresh.LoadAll();
  const std::string name = ToGbk(QStringLiteral("甲组"));
  ASSERT_EQ(1u, fresh.m_mapBatchGroup.count(name));
  ASSERT_EQ(1u, fresh.m_mapBatchGroup.at(name).size());
  EXPECT_STREQ("80010001", fresh.m_mapBatchGroup.at(name)[0].cust);
  EXPECT_EQ(6, fresh.m_mapBatchGroup.at(name)[0].Hands);
}

}  // namespace
