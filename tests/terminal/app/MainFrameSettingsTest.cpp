// The frame's four settings commands open their dialogs modally over the
// frame, and what a dialog saves is in the settings store afterwards.
#include <QComboBox>
#include <cstring>

#include "BatchOrderSetDlg.h"
#include "ContractDefautSetDlg.h"
#include "CustomResetDlg.h"
#include "MainFrame.h"
#include "ResourceIds.h"
#include "SettingsDlgTestSupport.h"
#include "ShortCutSetDlg.h"

namespace {

// A fresh frame is built for each test on the settings store that SettingsTest prepares. TearDown
// destroys the frame before the base teardown runs.
class MainFrameSettingsTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    m_frame = std::make_unique<CMainFrame>();
  }
  void TearDown() override {
    m_frame.reset();
    SettingsTest::TearDown();
  }
  CMainFrame& Frame() { return *m_frame; }

 private:
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameSettingsTest, BatchGroupsOpenOnTheStoresGroups) {
  GroupCustInfo m;
  // The struct is zeroed, and then the eight-digit account and its null fit into cust.
  std::memset(&m, 0, sizeof m);
  std::strcpy(m.cust, "80010001");
  m.Hands = 3;
  // The store holds group "G" with one member of 3 hands before the dialog opens.
  Cfg().m_mapBatchGroup["G"] = {m};
  bool seen = false;
  // The handler is registered before the command because OnCommand opens the dialog modally and
  // returns only after it closes.
  WhenModal<CBatchOrderSetDlg>([&, this](CBatchOrderSetDlg& dlg) {
    seen = true;
    EXPECT_EQ(&Frame(), dlg.parentWidget());
    EXPECT_EQ((QStringList{"80010001"}), Column(dlg.MemberList(), 0));
    EXPECT_EQ(1u, dlg.Groups().size());
    Click(&dlg, IDC_BOS_SAVE);
  });
  // The saved store must still hold group "G", with its member's hands unchanged.
  Frame().OnCommand(ID_MENU_BATCH_GROUPS);
  EXPECT_TRUE(seen);
  ASSERT_EQ(1u, Cfg().m_mapBatchGroup.count("G"));
  EXPECT_EQ(3, Cfg().m_mapBatchGroup.at("G")[0].Hands);
}

TEST_F(MainFrameSettingsTest, OptionsSave) {
  bool seen = false;
  WhenModal<CCustomResetDlg>([&, this](CCustomResetDlg& dlg) {
    seen = true;
    EXPECT_EQ(&Frame(), dlg.parentWidget());
    // One click flips the clear-hands box, and after the save the store reads 1.
    Click(&dlg, IDC_IF_CLEAR_HANDS);
    Click(&dlg, IDC_CR_SAVE);
  });
  Frame().OnCommand(ID_MENU_OPTIONS);
  EXPECT_TRUE(seen);
  EXPECT_EQ(1, Cfg().m_InterFaceSet.enablehands());
}

TEST_F(MainFrameSettingsTest, HotkeysAndContractDefaults) {
  bool hotkeys = false;
  WhenModal<CShortCutSetDlg>([&, this](CShortCutSetDlg& dlg) {
    hotkeys = true;
    EXPECT_EQ(&Frame(), dlg.parentWidget());
    // The hotkey dialog is left without saving, so only its parent is checked.
    Click(&dlg, IDC_HK_EXIT);
  });
  Frame().OnCommand(ID_MENU_HOTKEYS);
  EXPECT_TRUE(hotkeys);

  bool defaults = false;
  WhenModal<CContractDefautSetDlg>([&, this](CContractDefautSetDlg& dlg) {
    defaults = true;
    EXPECT_EQ(&Frame(), dlg.parentWidget());
    // The product code is set through the combo's edit text, its hands are typed, and Add then
    // Save store "rb" with 4 hands.
    QComboBox* code = Child<QComboBox>(&dlg, IDC_CD_PRODUCT_CODE);
    code->setEditText("rb");
    Type(&dlg, IDC_CD_PRODUCT_HANDS, "4");
    Click(&dlg, IDC_CD_PRODUCT_ADD);
    Click(&dlg, IDC_CD_SAVE);
  });
  Frame().OnCommand(ID_MENU_CONTRACT_DEFAULTS);
  EXPECT_TRUE(defaults);
  ASSERT_EQ(1u, Cfg().m_mapProductHands.count("rb"));
  EXPECT_EQ(4, Cfg().m_mapProductHands.at("rb").hands);
}

}  // namespace
