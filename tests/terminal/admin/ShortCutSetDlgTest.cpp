// The hotkey dialog driven through its widgets: the rows its entries give,
// the kind boxes as one choice, the key edit's formatting, row selection,
// and buttons and keys that store nothing.
#include <QComboBox>
#include <QHeaderView>

#include "SettingsDlgTestSupport.h"
#include "ShortCutSetDlg.h"

namespace {

class ShortCutSetDlgTest : public SettingsTest {
 protected:
  // The dialog is built on the config and store singletons and waited on until active, so that key
  // and mouse events reach it.
  std::unique_ptr<CShortCutSetDlg> Open() {
    auto dlg = std::make_unique<CShortCutSetDlg>(Cfg(), Store());
    dlg->show();
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return dlg;
  }
  // The checked kind box and the enabled group, as ids.
  static std::pair<int, int> KindState(CShortCutSetDlg& dlg) {
    int checked = 0;
    for (int id : {IDC_HK_KIND_ORDER, IDC_HK_KIND_CANCEL, IDC_HK_KIND_FUNCTION})
      if (Child<QCheckBox>(&dlg, id)->isChecked()) checked = checked == 0 ? id : -1;
    int enabled = 0;
    // Each group is identified by one of its widgets, paired with the kind box that should enable
    // it.
    const std::pair<int, int> groups[] = {{IDC_HK_ACCOUNT, IDC_HK_KIND_ORDER},
                                          {IDC_HK_CANCEL_ALL, IDC_HK_KIND_CANCEL},
                                          {IDC_HK_FUNC_ORDER, IDC_HK_KIND_FUNCTION}};
    for (const auto& g : groups)
      if (Child<QWidget>(&dlg, g.first)->isEnabled()) enabled = enabled == 0 ? g.second : -1;
    return {checked, enabled};
  }
};

TEST_F(ShortCutSetDlgTest, OpensEmptyWithTheOrderKind) {
  // The accounts log in with 80010002 first, yet the combo lists 80010001 first.
  LoginAccounts({"80010002", "80010001"});
  auto dlg = Open();
  EXPECT_EQ(QStringLiteral("快捷键设置"), dlg->windowTitle());
  QTableWidget* list = dlg->List();
  EXPECT_EQ(0, list->rowCount());
  ASSERT_EQ(3, list->columnCount());
  const QStringList captions{"快捷键", "快捷键功能", "快捷键类别"};
  const int widths[] = {80, 500, 80};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(captions[c], list->horizontalHeaderItem(c)->text());
    EXPECT_EQ(widths[c], list->columnWidth(c));
  }
  // The order kind is checked at opening, and only its group is enabled.
  EXPECT_EQ(std::make_pair(int(IDC_HK_KIND_ORDER), int(IDC_HK_KIND_ORDER)), KindState(*dlg));
  QComboBox* accounts = Child<QComboBox>(dlg.get(), IDC_HK_ACCOUNT);
  ASSERT_EQ(2, accounts->count());
  EXPECT_EQ(QStringLiteral("80010001"), accounts->itemText(0));
  const struct {
    int id;
    int count;
    const char* first;
  } combos[] = {{IDC_HK_OFFSET, 4, "1-开"},
                {IDC_HK_PRICE, 6, "1-以低于买价N个变动价位生成买单"},
                {IDC_HK_HANDS_RULE, 3, "1-默认手数"}};
  for (const auto& c : combos) {
    QComboBox* combo = Child<QComboBox>(dlg.get(), c.id);
    EXPECT_EQ(c.count, combo->count());
    EXPECT_EQ(0, combo->currentIndex());
    EXPECT_EQ(QString::fromUtf8(c.first), combo->currentText());
  }
  // The picture goes beside the test program for a person to look at; nothing is checked on it.
  GrabPng(*dlg, "ShortCutSetDlg.png");
}

TEST_F(ShortCutSetDlgTest, RowsOfEntries) {
  const struct {
    const char* key;
    const char* entry;
    const char* description;
    const char* kind;
  } cases[] = {
      {"F", "2,3", "功能快捷键设置,批量下单", "功能快捷键"},
      {"X", "1,9,0", "撤单,,确认提示！", "一键撤单"},
      {"Y", "1,3,1", "撤单,撤销最后一次发出的委托,不确认提示！", "一键撤单"},
      {"Z", "0,1", "下单,1,,,,,,,", "一键下单"},
      {"O", "0,80010001,4,2,3,1,5,0",
       "下单,80010001,2-以高于卖价N个变动价位生成买单,3,1-默认手数,5,4-自动选择,确认提示！,", "一键下单"},
      {"W", "7", "", ""},
      {"V", "", "", ""},
  };
  auto dlg = Open();
  for (const auto& c : cases) dlg->AddHotkeyRow(c.key, c.entry);
  QTableWidget* list = dlg->List();
  ASSERT_EQ(int(sizeof cases / sizeof cases[0]), list->rowCount());
  for (int r = 0; r < list->rowCount(); ++r) {
    // Only the key letter is stored; the key column prefixes it with Ctrl+Alt+.
    EXPECT_EQ(QStringLiteral("Ctrl+Alt+") + cases[r].key, list->item(r, 0)->text());
    EXPECT_EQ(QString::fromUtf8(cases[r].description), list->item(r, 1)->text()) << cases[r].entry;
    EXPECT_EQ(QString::fromUtf8(cases[r].kind), list->item(r, 2)->text()) << cases[r].entry;
  }
}

TEST_F(ShortCutSetDlgTest, TableEntriesInMapOrderAndSelection) {
  Cfg().m_mapHotkey["X"] = "1,2,0";
  Cfg().m_mapHotkey["F"] = "2,1";
  Cfg().m_mapHotkey["A"] = "0,80010001,1,1,0,1,1,1";
  auto dlg = Open();
  // Rows follow the map's key order, A, F, X, not the order the entries were set in.
  EXPECT_EQ((QStringList{"Ctrl+Alt+A", "Ctrl+Alt+F", "Ctrl+Alt+X"}), Column(dlg->List(), 0));
  const struct {
    int row;
    int kind;
  } picks[] = {{2, IDC_HK_KIND_CANCEL}, {1, IDC_HK_KIND_FUNCTION}, {0, IDC_HK_KIND_ORDER}};
  for (const auto& p : picks) {
    // A click on the description cell still selects the row, copies its key into the key edit, and
    // switches the kind to the row's.
    ClickRow(dlg->List(), p.row, 1);
    EXPECT_EQ(dlg->List()->item(p.row, 0)->text(), Child<QLineEdit>(dlg.get(), IDC_HK_KEY)->text());
    EXPECT_EQ(dlg->List()->item(p.row, 0)->text(), dlg->Key());
    EXPECT_EQ(std::make_pair(p.kind, p.kind), KindState(*dlg)) << p.row;
  }
}

// Clicking the checked cancel or function box falls back to the order kind, and clicking the
// already checked order box moves to cancel, so one kind stays checked at all times.
TEST_F(ShortCutSetDlgTest, KindBoxesActAsOneChoice) {
  auto dlg = Open();
  const struct {
    int click;
    int kind;
  } steps[] = {
      {IDC_HK_KIND_CANCEL, IDC_HK_KIND_CANCEL},     {IDC_HK_KIND_CANCEL, IDC_HK_KIND_ORDER},
      {IDC_HK_KIND_FUNCTION, IDC_HK_KIND_FUNCTION}, {IDC_HK_KIND_FUNCTION, IDC_HK_KIND_ORDER},
      {IDC_HK_KIND_ORDER, IDC_HK_KIND_CANCEL},      {IDC_HK_KIND_ORDER, IDC_HK_KIND_ORDER},
      {IDC_HK_KIND_FUNCTION, IDC_HK_KIND_FUNCTION}, {IDC_HK_KIND_CANCEL, IDC_HK_KIND_CANCEL},
      {IDC_HK_KIND_ORDER, IDC_HK_KIND_ORDER},
  };
  for (const auto& s : steps) {
    Click(dlg.get(), s.click);
    EXPECT_EQ(std::make_pair(s.kind, s.kind), KindState(*dlg)) << "after " << s.click;
  }
}

TEST_F(ShortCutSetDlgTest, KeyEditShowsTheLastCharacterWithCtrlAlt) {
  auto dlg = Open();
  QLineEdit* edit = Child<QLineEdit>(dlg.get(), IDC_HK_KEY);
  edit->setFocus();
  const struct {
    const char* typed;
    const char* shown;
  } steps[] = {
      {"a", "Ctrl+Alt+A"}, {"b", "Ctrl+Alt+B"}, {"7", "Ctrl+Alt+7"}, {"中", "Ctrl+Alt+中"}, {"z", "Ctrl+Alt+Z"}};
  for (const auto& s : steps) {
    // Each character replaces the whole text with Ctrl+Alt+ and that character, uppercased where
    // it has case.
    TypeInto(edit, QString::fromUtf8(s.typed));
    EXPECT_EQ(QString::fromUtf8(s.shown), edit->text()) << s.typed;
    EXPECT_EQ(QString::fromUtf8(s.shown), dlg->Key());
  }
  // Emptied: stays empty.
  edit->clear();
  EXPECT_EQ(QString(), edit->text());
  TypeInto(edit, "q");
  EXPECT_EQ(QStringLiteral("Ctrl+Alt+Q"), edit->text());
}

TEST_F(ShortCutSetDlgTest, ButtonsAndKeysStoreNothing) {
  Cfg().m_mapHotkey["F"] = "2,3";
  const std::map<std::string, std::string> before = Cfg().m_mapHotkey;
  auto dlg = Open();
  // With no key or entry filled in, these buttons keep the dialog open and, as checked below,
  // change no stored entry.
  for (int id : {IDC_HK_ADD, IDC_HK_MODIFY, IDC_HK_DELETE, IDC_HK_RESTORE}) {
    Click(dlg.get(), id);
    EXPECT_TRUE(dlg->isVisible()) << id;
  }
  // Return and Enter in the edits do not close the dialog.
  Key(Child<QWidget>(dlg.get(), IDC_HK_KEY), Qt::Key_Return);
  Key(Child<QWidget>(dlg.get(), IDC_HK_TICKS), Qt::Key_Enter);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(1, dlg->List()->rowCount());
  // Save accepts the dialog, yet the hotkey map stays as it was because nothing was changed.
  Click(dlg.get(), IDC_HK_SAVE);
  EXPECT_EQ(QDialog::Accepted, dlg->result());
  EXPECT_EQ(before, Cfg().m_mapHotkey);

  dlg = Open();
  // Escape and the exit button both reject the dialog.
  Key(Child<QWidget>(dlg.get(), IDC_HK_KEY), Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(QDialog::Rejected, dlg->result());
  dlg = Open();
  Click(dlg.get(), IDC_HK_EXIT);
  EXPECT_EQ(QDialog::Rejected, dlg->result());
  EXPECT_EQ(before, Cfg().m_mapHotkey);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
