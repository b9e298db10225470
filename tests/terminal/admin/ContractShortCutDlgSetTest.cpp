// The contract shortcut code dialog driven through its widgets: the listed
// codes, the refusals, the 7-byte edits, "确定" replacing the map, cancel and
// the keys, and what the store writes at exit.
#include <QFile>
#include <cstring>

#include "ContractShortCutDlgSet.h"
#include "SettingsDlgTestSupport.h"

namespace {

// Builds a zeroed ShortcutCodeItem. Each field is copied at most one byte short of its array, so
// both strings stay terminated.
ShortcutCodeItem Code(const char* key, const char* product) {
  ShortcutCodeItem item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.key, key, sizeof item.key - 1);
  std::strncpy(item.product, product, sizeof item.product - 1);
  return item;
}

// Flattens key-to-item into key-to-product, checking that each map key matches the key stored
// inside its item.
std::map<std::string, std::string> Plain(const std::map<std::string, ShortcutCodeItem>& codes) {
  std::map<std::string, std::string> out;
  for (const auto& e : codes) {
    EXPECT_EQ(e.first, std::string(e.second.key));
    out[e.first] = e.second.product;
  }
  return out;
}

class ContractShortCutDlgSetTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // The config starts with key "1" for rb and key "2" for cu. Every refusal and edit case below
    // is written against these two entries.
    Cfg().m_mapShortcut = {{"1", Code("1", "rb")}, {"2", Code("2", "cu")}};
  }
  std::unique_ptr<CContractShortCutDlgSet> Open() {
    auto dlg = std::make_unique<CContractShortCutDlgSet>(Cfg());
    dlg->show();
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return dlg;
  }
};

TEST_F(ContractShortCutDlgSetTest, ListsTheMapReversed) {
  auto dlg = Open();
  EXPECT_EQ(QStringLiteral("快捷键设置"), dlg->windowTitle());
  // The list shows the map in reverse key order, "2" above "1", while the product column follows
  // the same rows.
  EXPECT_EQ((QStringList{"2", "1"}), Column(dlg->List(), 0));
  EXPECT_EQ((QStringList{"cu", "rb"}), Column(dlg->List(), 1));
  EXPECT_EQ(QStringLiteral("快捷将"), dlg->List()->horizontalHeaderItem(0)->text());
  EXPECT_EQ(QStringLiteral("对应代码"), dlg->List()->horizontalHeaderItem(1)->text());
  EXPECT_EQ(80, dlg->List()->columnWidth(0));
  EXPECT_EQ(80, dlg->List()->columnWidth(1));
  // Clicking row 1, the key "1" entry, copies its key and code into the two edits.
  ClickRow(dlg->List(), 1);
  EXPECT_EQ(QStringLiteral("1"), Child<QLineEdit>(dlg.get(), IDC_SC_KEY)->text());
  EXPECT_EQ(QStringLiteral("rb"), Child<QLineEdit>(dlg.get(), IDC_SC_CODE)->text());
}

TEST_F(ContractShortCutDlgSetTest, RefusalsLeaveTheList) {
  auto dlg = Open();
  const struct {
    int button;
    const char* key;
    const char* code;
    const char* text;
    QStringList keys;
  } cases[] = {
      {IDC_SC_ADD, "", "al", "快捷键不能为空！", {"2", "1"}},
      {IDC_SC_ADD, "3", "  ", "品种代码不能为空！", {"2", "1"}},
      {IDC_SC_ADD, "1", "al", "当前快捷键重复，请重新输入！", {"2", "1"}},
      {IDC_SC_DELETE, "", "rb", "快捷键不能为空！", {"2", "1"}},
      {IDC_SC_DELETE, "1", "", "品种代码不能为空！", {"2", "1"}},  // even for a listed key
      {IDC_SC_ADD, "3", "al", "", {"2", "1", "3"}},
      {IDC_SC_DELETE, "2", "x", "", {"1", "3"}},
      {IDC_SC_DELETE, "9", "x", "", {"1", "3"}},
  };
  // The cases share one dialog and run in order. An empty key is refused before the code is looked
  // at. A code of spaces counts as empty. A listed key is refused only at add. Delete also needs
  // both fields filled, but then removes the key without matching the code ("2" with "x"), and a
  // key not listed ("9") is dropped without a box.
  for (const auto& c : cases) {
    boxes.clear();
    Type(dlg.get(), IDC_SC_KEY, QString::fromUtf8(c.key));
    Type(dlg.get(), IDC_SC_CODE, QString::fromUtf8(c.code));
    Click(dlg.get(), c.button);
    EXPECT_EQ(std::string(c.text), BoxTexts().join('|').toStdString()) << c.key << "/" << c.code;
    EXPECT_EQ(c.keys, Column(dlg->List(), 0)) << c.key << "/" << c.code;
  }
  // "增加" is never disabled by what is typed.
  Type(dlg.get(), IDC_SC_KEY, "3");
  EXPECT_TRUE(Child<QPushButton>(dlg.get(), IDC_SC_ADD)->isEnabled());
}

TEST_F(ContractShortCutDlgSetTest, EditsHoldSevenBytes) {
  auto dlg = Open();
  Type(dlg.get(), IDC_SC_KEY, "123456789");
  EXPECT_EQ(QStringLiteral("1234567"), Child<QLineEdit>(dlg.get(), IDC_SC_KEY)->text());
  // "12a3" becomes "123": the key edit drops non-digits as they are typed.
  Type(dlg.get(), IDC_SC_KEY, "12a3");
  EXPECT_EQ(QStringLiteral("123"), Child<QLineEdit>(dlg.get(), IDC_SC_KEY)->text());
  Type(dlg.get(), IDC_SC_CODE, "abcdefghij");
  EXPECT_EQ(QStringLiteral("abcdefg"), Child<QLineEdit>(dlg.get(), IDC_SC_CODE)->text());
  // The limit counts bytes in GBK, two per Chinese character: "螺纹钢" takes 6 of the 7 bytes, so
  // only "a" of "ab" fits.
  Type(dlg.get(), IDC_SC_CODE, QStringLiteral("螺纹钢ab"));
  EXPECT_EQ(QStringLiteral("螺纹钢a"), Child<QLineEdit>(dlg.get(), IDC_SC_CODE)->text());
  // So a seven-digit key that is listed is caught at "增加".
  Type(dlg.get(), IDC_SC_KEY, "12345678");
  Click(dlg.get(), IDC_SC_ADD);
  Type(dlg.get(), IDC_SC_KEY, "12345679");
  Click(dlg.get(), IDC_SC_ADD);
  EXPECT_EQ((QStringList{"当前快捷键重复，请重新输入！"}), BoxTexts());
}

TEST_F(ContractShortCutDlgSetTest, OkStoresTheListCancelAndKeysDoNot) {
  const std::map<std::string, std::string> before = Plain(Cfg().m_mapShortcut);
  // Each round adds key 3 for al and presses Return in the code edit, which must not close the
  // dialog. The round then leaves by cancel (0) or Escape (1), and the map must stay unchanged.
  for (int how = 0; how < 2; ++how) {
    auto dlg = Open();
    Type(dlg.get(), IDC_SC_KEY, "3");
    Type(dlg.get(), IDC_SC_CODE, "al");
    Click(dlg.get(), IDC_SC_ADD);
    Key(Child<QWidget>(dlg.get(), IDC_SC_CODE), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    if (how == 0) Click(dlg.get(), IDC_SC_CANCEL);
    if (how == 1) Key(Child<QWidget>(dlg.get(), IDC_SC_KEY), Qt::Key_Escape);
    EXPECT_EQ(QDialog::Rejected, dlg->result());
    EXPECT_EQ(before, Plain(Cfg().m_mapShortcut));
  }
  auto dlg = Open();
  Type(dlg.get(), IDC_SC_KEY, "1");
  Type(dlg.get(), IDC_SC_CODE, "rb");
  // Deleting key 1 and adding key 55 before OK shows that OK replaces the config map with the
  // list's rows rather than merging them.
  Click(dlg.get(), IDC_SC_DELETE);
  Type(dlg.get(), IDC_SC_KEY, QStringLiteral("55"));
  Type(dlg.get(), IDC_SC_CODE, QStringLiteral("螺纹钢"));
  Click(dlg.get(), IDC_SC_ADD);
  Click(dlg.get(), IDC_SC_OK);
  EXPECT_EQ(QDialog::Accepted, dlg->result());
  // The product is stored as GBK bytes, so the expected value is built with ToGbk rather than as
  // UTF-8.
  const std::map<std::string, std::string> expected{{"2", "cu"}, {"55", ToGbk(QStringLiteral("螺纹钢"))}};
  EXPECT_EQ(expected, Plain(Cfg().m_mapShortcut));

  // What the store writes at exit is what a fresh store reads.
  const QString shipped = ShippedLayoutDir() + "../../config/InterfaceSetup.xml";
  const QString target = QString::fromStdString(Cfg().GetBaseDir() + "InterfaceSetup.xml");
  QFile::remove(target);
  ASSERT_TRUE(QFile::copy(shipped, target)) << shipped.toStdString();
  // The copied file is made owner read-write, so SaveAll can write into it.
  QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  // SaveAll writes, then a fresh CConfig on the same base directory loads. The shortcut map, GBK
  // product included, must come back unchanged.
  Cfg().SaveAll();
  CConfig fresh;
  fresh.SetBaseDir(Cfg().GetBaseDir());
  fresh.LoadAll();
  EXPECT_EQ(expected, Plain(fresh.m_mapShortcut));
}

}  // namespace
