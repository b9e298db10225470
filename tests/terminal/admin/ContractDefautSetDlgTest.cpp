// The default-quantity dialog driven through its widgets: the code combos
// from the store, the button checks and row edits of both groups, saving and
// reopening, leaving, and the keys.
#include <QComboBox>
#include <cstring>

#include "ContractDefautSetDlg.h"
#include "SettingsDlgTestSupport.h"
#include "StoreTestAccess.h"

namespace {

// Builds a zeroed Contract_Default_Item_tag so fixture rows hold nothing but the code and hands.
// strncpy copies at most one byte less than the array, so the last byte stays zero and a code of
// any length stays terminated.
Contract_Default_Item_tag Item(const char* code, int hands) {
  Contract_Default_Item_tag item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.code, code, sizeof item.code - 1);
  item.hands = hands;
  return item;
}

// Flattens a code-to-item table into code-to-hands so whole tables compare and print with
// EXPECT_EQ. It also checks that each map key equals the code stored inside its item, which
// catches a row filed under one code but holding another.
std::map<std::string, int> Plain(const std::map<std::string, Contract_Default_Item_tag>& table) {
  std::map<std::string, int> out;
  for (const auto& e : table) {
    EXPECT_EQ(e.first, std::string(e.second.code));
    out[e.first] = e.second.hands;
  }
  return out;
}

// Every test starts from the same data: four contracts with their four varieties in the store, one
// contract row in the config (rb2410, 5 hands) and two product rows (cu 2, rb 3). The button cases
// below are written against these rows.
class ContractDefautSetDlgTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    for (const char* code : {"rb2410", "IF2406", "cu2407", "a2409"}) {
      CST::ContractData c;
      c.set_contract(code);
      // Each contract goes into the store's m_mapContract under the same code that set_contract
      // records inside it.
      StoreTestAccess(Store()).m_mapContract.Set(code, c);
    }
    for (const char* code : {"rb", "IF", "cu", "a"})
      StoreTestAccess(Store()).m_mapVariety.Set(code, CST::VarietyData());
    // Assigning whole maps replaces whatever the base fixture left, so both tables hold exactly
    // these rows when the dialog opens.
    Cfg().m_mapContractHands = {{"rb2410", Item("rb2410", 5)}};
    Cfg().m_mapProductHands = {{"cu", Item("cu", 2)}, {"rb", Item("rb", 3)}};
  }
  // Shows the dialog, activates it and waits until it is the active window, so later clicks and
  // key presses go to a window that has focus.
  std::unique_ptr<CContractDefautSetDlg> Open() {
    auto dlg = std::make_unique<CContractDefautSetDlg>(Cfg(), Store());
    dlg->show();
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return dlg;
  }
  // Selecting all and pressing Delete empties the combo's edit before typing, so the new text
  // replaces the old instead of being added to it. Typing goes key by key into the line edit, so
  // any length limit on that edit applies, as the 31-character check relies on.
  static void TypeCombo(QWidget* dlg, int id, const QString& text) {
    QComboBox* combo = Child<QComboBox>(dlg, id);
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
    TypeInto(combo->lineEdit(), text);
  }
  // One button press of a group with the code and quantity typed.
  void Press(QWidget* dlg, bool contract, const QString& code, const QString& hands, int mode) {
    TypeCombo(dlg, contract ? IDC_CD_CONTRACT_CODE : IDC_CD_PRODUCT_CODE, code);
    Type(dlg, contract ? IDC_CD_CONTRACT_HANDS : IDC_CD_PRODUCT_HANDS, hands);
    // mode indexes these arrays and must be 0 (add), 1 (modify) or 2 (delete), in the same order
    // for both groups.
    const int contractButtons[] = {IDC_CD_CONTRACT_ADD, IDC_CD_CONTRACT_MODIFY, IDC_CD_CONTRACT_DELETE};
    const int productButtons[] = {IDC_CD_PRODUCT_ADD, IDC_CD_PRODUCT_MODIFY, IDC_CD_PRODUCT_DELETE};
    Click(dlg, contract ? contractButtons[mode] : productButtons[mode]);
  }
};

TEST_F(ContractDefautSetDlgTest, CombosHoldTheStoresCodesSorted) {
  auto dlg = Open();
  EXPECT_EQ(QStringLiteral("合约默认值设置"), dlg->windowTitle());
  const struct {
    int id;
    QStringList codes;
  } combos[] = {{IDC_CD_CONTRACT_CODE, {"a2409", "cu2407", "IF2406", "rb2410"}},
                {IDC_CD_PRODUCT_CODE, {"a", "cu", "IF", "rb"}}};
  // The expected order a2409, cu2407, IF2406, rb2410 is neither the insertion order nor byte
  // order, which would put IF2406 first. So each combo must sort the store's codes without regard
  // to case.
  for (const auto& c : combos) {
    QComboBox* combo = Child<QComboBox>(dlg.get(), c.id);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(c.codes, items);
    EXPECT_TRUE(combo->isEditable());
  }
  // Only the configured rb2410 row is listed, with its hands shown as the text "5".
  EXPECT_EQ((QStringList{"rb2410"}), Column(dlg->ContractList(), 0));
  EXPECT_EQ((QStringList{"5"}), Column(dlg->ContractList(), 1));
  EXPECT_EQ((QStringList{"cu", "rb"}), Column(dlg->ProductList(), 0));
  EXPECT_EQ(QStringLiteral("合约代码"), dlg->ContractList()->horizontalHeaderItem(0)->text());
  EXPECT_EQ(QStringLiteral("品种代码"), dlg->ProductList()->horizontalHeaderItem(0)->text());
  EXPECT_EQ(100, dlg->ProductList()->columnWidth(1));
  // A code is kept in 31 bytes.
  TypeCombo(dlg.get(), IDC_CD_CONTRACT_CODE, QString(40, QChar('x')));
  // Forty 'x' characters are typed but 31 remain, because the contract combo's edit stops
  // accepting input at that length.
  EXPECT_EQ(31, Child<QComboBox>(dlg.get(), IDC_CD_CONTRACT_CODE)->currentText().size());
  GrabPng(*dlg, "ContractDefautSetDlg.png");
}

TEST_F(ContractDefautSetDlgTest, ButtonsOfBothGroups) {
  auto dlg = Open();
  const struct {
    bool contract;
    const char* code;
    const char* hands;
    int mode;
    const char* text;
    QStringList codes;
    QStringList quantities;
  } cases[] = {
      {true, "rb2410", "3", 0, "已存在该合约默认设置", {"rb2410"}, {"5"}},
      {true, "", "3", 0, "合约不能为空！", {"rb2410"}, {"5"}},
      {true, "  ", "3", 1, "合约不能为空！", {"rb2410"}, {"5"}},
      {true, "cu2407", "0", 0, "手数不能为0！", {"rb2410"}, {"5"}},
      {true, "cu2407", "abc", 2, "手数不能为0！", {"rb2410"}, {"5"}},
      {true, "cu2407", "4", 1, "不存在该合约默认设置", {"rb2410"}, {"5"}},
      {true, "cu2407", "4", 2, "不存在该合约默认设置", {"rb2410"}, {"5"}},
      {true, "rb2410", "8", 1, "", {"rb2410"}, {"8"}},
      {true, "cu2407", "-1", 0, "", {"rb2410", "cu2407"}, {"8", "-1"}},
      {false, "", "1", 0, "品种不能为空！", {"cu", "rb"}, {"2", "3"}},
      {false, "cu", "1", 0, "已存在该品种默认设置", {"cu", "rb"}, {"2", "3"}},
      {false, "IF", "1", 1, "不存在该品种默认设置", {"cu", "rb"}, {"2", "3"}},
      {false, "a", "1", 0, "", {"cu", "rb", "a"}, {"2", "3", "1"}},  // new rows at the bottom
      {false, "cu", "9", 2, "", {"rb", "a"}, {"3", "1"}},
  };
  // All cases run in order on one dialog, so each row's expected lists include the effect of
  // earlier successful presses. For example, the modify of rb2410 to 8 shows in every later
  // contract row.
  for (const auto& c : cases) {
    // Clearing boxes before each press means BoxTexts reports only the message boxes raised by
    // that press. An empty expected text means no box appeared.
    boxes.clear();
    // The cases fix the order of checks. An empty code is refused first, and "  " counts as empty.
    // Next, hands that read as 0 are refused, and "abc" reads as 0 even for a delete. The
    // existence check comes last. Only zero hands is refused, so -1 is added. New rows go to the
    // bottom, and deleting cu leaves rb then a.
    Press(dlg.get(), c.contract, QString::fromUtf8(c.code), QString::fromUtf8(c.hands), c.mode);
    const std::string label = std::string(c.code) + "/" + c.hands + "/" + std::to_string(c.mode);
    EXPECT_EQ(std::string(c.text), BoxTexts().join('|').toStdString()) << label;
    QTableWidget* list = c.contract ? dlg->ContractList() : dlg->ProductList();
    EXPECT_EQ(c.codes, Column(list, 0)) << label;
    EXPECT_EQ(c.quantities, Column(list, 1)) << label;
  }
  // Nothing reaches the store before "保存".
  EXPECT_EQ((std::map<std::string, int>{{"rb2410", 5}}), Plain(Cfg().m_mapContractHands));
  // Saving accepts the dialog and writes both tables. Plain returns maps ordered by code, so
  // cu2407 comes before rb2410 even though it was added last.
  Click(dlg.get(), IDC_CD_SAVE);
  EXPECT_EQ(QDialog::Accepted, dlg->result());
  EXPECT_EQ((std::map<std::string, int>{{"cu2407", -1}, {"rb2410", 8}}), Plain(Cfg().m_mapContractHands));
  EXPECT_EQ((std::map<std::string, int>{{"a", 1}, {"rb", 3}}), Plain(Cfg().m_mapProductHands));

  // Reopened, the lists show the store.
  dlg = Open();
  // The reopened dialog lists rows in the config map's key order, so cu2407 now comes before
  // rb2410, and the product list shows a before rb, not in the order they were added.
  EXPECT_EQ((QStringList{"cu2407", "rb2410"}), Column(dlg->ContractList(), 0));
  EXPECT_EQ((QStringList{"-1", "8"}), Column(dlg->ContractList(), 1));
  EXPECT_EQ((QStringList{"a", "rb"}), Column(dlg->ProductList(), 0));
}

TEST_F(ContractDefautSetDlgTest, LeavingKeepsTheTables) {
  const auto contracts = Plain(Cfg().m_mapContractHands);
  const auto products = Plain(Cfg().m_mapProductHands);
  // how picks the exit path: 0 the exit button, 1 Escape in an edit, 2 close(). Each round opens a
  // fresh dialog on the unchanged config.
  for (int how = 0; how < 3; ++how) {
    auto dlg = Open();
    // Modifying rb2410 to 9 and deleting cu leaves unsaved edits in both tables, for the exit path
    // to discard.
    Press(dlg.get(), true, "rb2410", "9", 1);
    Press(dlg.get(), false, "cu", "1", 2);
    // Return and Enter in the edits must neither accept nor close the dialog, which isVisible
    // confirms before the exit path runs.
    Key(Child<QWidget>(dlg.get(), IDC_CD_PRODUCT_HANDS), Qt::Key_Return);
    Key(dlg->findChild<QComboBox*>(QString::number(IDC_CD_CONTRACT_CODE))->lineEdit(), Qt::Key_Enter);
    EXPECT_TRUE(dlg->isVisible());
    if (how == 0) Click(dlg.get(), IDC_CD_EXIT);
    if (how == 1) Key(Child<QWidget>(dlg.get(), IDC_CD_CONTRACT_HANDS), Qt::Key_Escape);
    if (how == 2) dlg->close();
    // Every exit path rejects, and both config tables still equal the snapshots taken before the
    // loop.
    EXPECT_EQ(QDialog::Rejected, dlg->result());
    EXPECT_EQ(contracts, Plain(Cfg().m_mapContractHands)) << how;
    EXPECT_EQ(products, Plain(Cfg().m_mapProductHands)) << how;
  }
}

}  // namespace
