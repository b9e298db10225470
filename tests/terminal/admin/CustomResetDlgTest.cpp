// The options window and its pages driven through their widgets: the
// interface page's fields, boxes, combos and field order, the system page's
// error-box choice and times, the order parameter page's loader, saving both
// pages from either tab, the keys, the layout and the hint's colour.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include "ContractShortCutDlgSet.h"
#include "CustomResetDlg.h"
#include "InterfaceSetDlg.h"
#include "OrderParametorResetDlg.h"
#include "SettingsDlgTestSupport.h"
#include "SystemParametorReSetDlg.h"

namespace {

class CustomResetDlgTest : public SettingsTest {
 protected:
  std::unique_ptr<CCustomResetDlg> Open() {
    auto dlg = std::make_unique<CCustomResetDlg>(Cfg());
    dlg->show();
    dlg->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return dlg;
  }
  // Reads the field list's captions in row order. This is the order the interface page would save
  // as letters.
  static QStringList Fields(CCustomResetDlg& dlg) {
    QListWidget* list = Child<QListWidget>(&dlg, IDC_IF_FIELD_LIST);
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }
  // Clicks the centre of the row's rectangle on the viewport, so the selection is made by mouse,
  // as a user makes it.
  static void SelectField(CCustomResetDlg& dlg, int row) {
    QListWidget* list = Child<QListWidget>(&dlg, IDC_IF_FIELD_LIST);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  // Ui and Sys return references into the shared config, so tests set stored values before Open
  // and read what the save wrote afterwards.
  static ConfigPb::ConfigInterFaceSet& Ui() { return Cfg().m_InterFaceSet; }
  static ConfigPb::ConfigSystemParametorSet& Sys() { return Cfg().m_SystemParametorSet; }
};

TEST_F(CustomResetDlgTest, WindowTabsAndLayout) {
  auto dlg = Open();
  EXPECT_EQ(QStringLiteral("个性化设置"), dlg->windowTitle());
  QTabWidget* tabs = Child<QTabWidget>(dlg.get(), IDC_CR_TAB);
  ASSERT_EQ(2, tabs->count());
  EXPECT_EQ(QStringLiteral("界面设置"), tabs->tabText(0));
  EXPECT_EQ(QStringLiteral("系统参数"), tabs->tabText(1));
  EXPECT_EQ(0, tabs->currentIndex());
  EXPECT_EQ(QString::number(IDD_INTERFACE_PAGE), tabs->widget(0)->objectName());
  EXPECT_EQ(QString::number(IDD_SYSTEM_PARAM_PAGE), tabs->widget(1)->objectName());
  // At the opening size and two others, the tab widget fills the full width and all the height but
  // the bottom 30 pixels, so its geometry follows each resize.
  for (const QSize size : {dlg->size(), QSize(700, 520), QSize(560, 400)}) {
    dlg->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(QRect(0, 0, dlg->width(), dlg->height() - 30), tabs->geometry());
  }
  EXPECT_EQ(QStringLiteral("保存"), Child<QPushButton>(dlg.get(), IDC_CR_SAVE)->text());
  EXPECT_EQ(QStringLiteral("应用"), Child<QPushButton>(dlg.get(), IDC_CR_APPLY)->text());
  EXPECT_EQ(QStringLiteral("退出"), Child<QPushButton>(dlg.get(), IDC_CR_EXIT)->text());
  // Built, never shown.
  ASSERT_NE(nullptr, dlg->OrderPage());
  // The order page object exists, but IsCreated is false: it is never made into a tab.
  EXPECT_FALSE(dlg->OrderPage()->IsCreated());
  EXPECT_FALSE(Child<QWidget>(dlg.get(), IDC_IF_QUICK_STYLE)->isVisible());
  EXPECT_FALSE(Child<QWidget>(dlg.get(), IDC_IF_SHORTCUT_CODES)->isVisible());
  dlg->resize(600, 470);
  QApplication::processEvents();
  GrabPng(*dlg, "CustomResetDlg-interface.png");
  tabs->setCurrentIndex(1);
  QApplication::processEvents();
  GrabPng(*dlg, "CustomResetDlg-system.png");
}

TEST_F(CustomResetDlgTest, FieldOrderShownMovedAndSaved) {
  const struct {
    const char* stored;
    QStringList shown;
    int select;  // -1: none
    int button;
    const char* saved;
  } cases[] = {
      {"cadb", {"申报价格", "买卖方向", "申报手数", "开平标记"}, 1, IDC_IF_FIELD_UP, "acdb"},
      {"cadb", {"申报价格", "买卖方向", "申报手数", "开平标记"}, 0, IDC_IF_FIELD_UP, "cadb"},
      {"cadb", {"申报价格", "买卖方向", "申报手数", "开平标记"}, 3, IDC_IF_FIELD_DOWN, "cadb"},
      {"cadb", {"申报价格", "买卖方向", "申报手数", "开平标记"}, 2, IDC_IF_FIELD_DOWN, "cabd"},
      {"abc", {"买卖方向", "开平标记", "申报价格"}, 2, IDC_IF_FIELD_DOWN, "abc"},
      {"abc", {"买卖方向", "开平标记", "申报价格"}, 0, IDC_IF_FIELD_DOWN, "bac"},
      {"abc", {"买卖方向", "开平标记", "申报价格"}, -1, IDC_IF_FIELD_DOWN, "abc"},
      {"", {}, -1, IDC_IF_FIELD_UP, ""},
      {"axbb", {"买卖方向", "开平标记"}, -1, IDC_IF_FIELD_UP, "ab"},
  };
  // A fresh dialog opens per case. Letters map to captions a, b, c, d as LettersAndCaptions lists.
  // Up on row 1 of "cadb" gives "acdb", while Up on row 0 and Down on the last row change nothing.
  // An unknown letter (x) and a repeated b are both dropped, so "axbb" shows and saves as "ab".
  for (const auto& c : cases) {
    Ui().Clear();
    Ui().set_orderctrlsequnce(c.stored);
    auto dlg = Open();
    EXPECT_EQ(c.shown, Fields(*dlg)) << c.stored;
    if (c.select >= 0) SelectField(*dlg, c.select);
    Click(dlg.get(), c.button);
    Click(dlg.get(), IDC_CR_SAVE);
    EXPECT_EQ(QDialog::Accepted, dlg->result());
    // Even the empty sequence is saved with the field marked present.
    EXPECT_TRUE(Ui().has_orderctrlsequnce());
    EXPECT_EQ(std::string(c.saved), Ui().orderctrlsequnce()) << c.stored << " row " << c.select;
  }
}

TEST_F(CustomResetDlgTest, LettersAndCaptions) {
  auto dlg = Open();
  const CInterfaceSetDlg& page = *dlg->InterfacePage();
  const struct {
    const char* letter;
    const char* caption;
  } pairs[] = {{"a", "买卖方向"}, {"b", "开平标记"}, {"c", "申报价格"}, {"d", "申报手数"}};
  for (const auto& p : pairs) {
    EXPECT_EQ(QString::fromUtf8(p.caption), page.LetterToCaption(p.letter));
    EXPECT_EQ(QString::fromUtf8(p.letter), page.CaptionToLetter(QString::fromUtf8(p.caption)));
  }
  // Only the exact single lowercase letters a to d have captions; "A", the empty string and "ab"
  // map to an empty string.
  for (const char* other : {"e", "A", "", "ab"}) EXPECT_EQ(QString(), page.LetterToCaption(other)) << other;
  EXPECT_EQ(QString(), page.CaptionToLetter(QStringLiteral("客户号")));
}

TEST_F(CustomResetDlgTest, MovedFieldStaysSelected) {
  Ui().set_orderctrlsequnce("abcd");
  auto dlg = Open();
  SelectField(*dlg, 3);
  // The first three presses bring row 3 to the top and the fourth does nothing at row 0.
  // currentRow 0 shows that the selection moved with the item.
  for (int i = 0; i < 4; ++i) Click(dlg.get(), IDC_IF_FIELD_UP);
  EXPECT_EQ((QStringList{"申报手数", "买卖方向", "开平标记", "申报价格"}), Fields(*dlg));
  EXPECT_EQ(0, Child<QListWidget>(dlg.get(), IDC_IF_FIELD_LIST)->currentRow());
}

TEST_F(CustomResetDlgTest, BoxesLoadAndSaveTheirFields) {
  typedef ConfigPb::ConfigInterFaceSet R;
  const struct {
    int id;
    int32_t (R::*get)() const;
    void (R::*set)(int32_t);
    bool (R::*has)() const;
  } boxes_[] = {
      {IDC_IF_CLEAR_CLIENT, &R::enableclient, &R::set_enableclient, &R::has_enableclient},
      {IDC_IF_CLEAR_CONTRACT, &R::enablecontract, &R::set_enablecontract, &R::has_enablecontract},
      {IDC_IF_CLEAR_OC, &R::enableoc, &R::set_enableoc, &R::has_enableoc},
      {IDC_IF_CLEAR_PRICE, &R::enableprice, &R::set_enableprice, &R::has_enableprice},
      {IDC_IF_CLEAR_BS, &R::enablebs, &R::set_enablebs, &R::has_enablebs},
      {IDC_IF_CLEAR_HANDS, &R::enablehands, &R::set_enablehands, &R::has_enablehands},
      {IDC_IF_CONTRACT_STAY, &R::contractstay, &R::set_contractstay, &R::has_contractstay},
      {IDC_IF_SHOW_SH, &R::showsh, &R::set_showsh, &R::has_showsh},
      {IDC_IF_DEFAULT_SPECULATE, &R::defaultspeculate, &R::set_defaultspeculate, &R::has_defaultspeculate},
      {IDC_IF_GOTO_AFTER_CANCEL, &R::gotocontractaftercancel, &R::set_gotocontractaftercancel,
       &R::has_gotocontractaftercancel},
  };
  // Each box alone cleared and saved: only its field turns 0, and every
  // field written is marked present.
  for (const auto& b : boxes_) {
    Ui().Clear();
    // Every box field starts at 3. A nonzero value shows as checked, and after the save the
    // still-checked boxes read 1, not 3, so the save writes 1 for checked, not the loaded value.
    for (const auto& other : boxes_) (Ui().*other.set)(3);
    // showseatno and quotationuptype have no control on this page. They must keep 5 and 7 through
    // the save, while the unset showtxcode and enablebuqi stay absent.
    Ui().set_showseatno(5);
    Ui().set_quotationuptype(7);
    auto dlg = Open();
    for (const auto& other : boxes_) EXPECT_TRUE(Child<QCheckBox>(dlg.get(), other.id)->isChecked()) << other.id;
    Click(dlg.get(), b.id);
    Click(dlg.get(), IDC_CR_SAVE);
    for (const auto& other : boxes_) {
      EXPECT_TRUE((Ui().*other.has)()) << other.id;
      EXPECT_EQ(other.id == b.id ? 0 : 1, (Ui().*other.get)()) << b.id << " " << other.id;
    }
    // Fields without a control stay as they were.
    EXPECT_EQ(5, Ui().showseatno());
    EXPECT_FALSE(Ui().has_showtxcode());
    EXPECT_EQ(7, Ui().quotationuptype());
    EXPECT_FALSE(Ui().has_enablebuqi());
  }
  // "开平" cleared and saved opens cleared the next time.
  Ui().Clear();
  Ui().set_enableoc(1);
  {
    auto dlg = Open();
    Click(dlg.get(), IDC_IF_CLEAR_OC);
    Click(dlg.get(), IDC_CR_SAVE);
  }
  EXPECT_TRUE(Ui().has_enableoc());
  EXPECT_EQ(0, Ui().enableoc());
  auto dlg = Open();
  EXPECT_FALSE(Child<QCheckBox>(dlg.get(), IDC_IF_CLEAR_OC)->isChecked());
}

TEST_F(CustomResetDlgTest, DisplayModeAndQuickStyle) {
  const struct {
    int showType;
    int quick;
    bool embeddedChecked;
    bool enabled;
    int saved;
  } cases[] = {
      {0, 0, true, true, 0},
      {1, 0, false, true, 1},
      {1, 1, false, false, 1},  // disabled, showing and keeping the stored mode
      {0, 1, true, false, 0},
  };
  // orderdlgshowtype 0 checks the embedded radio and 1 the popup radio. A nonzero taviorderstype
  // disables both radios but keeps showing, and saving, the stored mode. taviorderstype is always
  // written back as loaded and marked present.
  for (const auto& c : cases) {
    Ui().Clear();
    Ui().set_orderdlgshowtype(c.showType);
    Ui().set_taviorderstype(c.quick);
    auto dlg = Open();
    QRadioButton* embedded = Child<QRadioButton>(dlg.get(), IDC_IF_EMBEDDED);
    QRadioButton* popup = Child<QRadioButton>(dlg.get(), IDC_IF_POPUP);
    EXPECT_EQ(c.embeddedChecked, embedded->isChecked());
    EXPECT_EQ(!c.embeddedChecked, popup->isChecked());
    EXPECT_EQ(c.enabled, embedded->isEnabled());
    EXPECT_EQ(c.enabled, popup->isEnabled());
    EXPECT_EQ(c.quick != 0, Child<QCheckBox>(dlg.get(), IDC_IF_QUICK_STYLE)->isChecked());
    Click(dlg.get(), IDC_CR_SAVE);
    EXPECT_EQ(c.saved, Ui().orderdlgshowtype());
    EXPECT_EQ(c.quick, Ui().taviorderstype());
    EXPECT_TRUE(Ui().has_taviorderstype());
  }
  // The (hidden) quick-style box forces the embedded mode while it is checked.
  Ui().Clear();
  Ui().set_orderdlgshowtype(1);
  auto dlg = Open();
  QCheckBox* quick = Child<QCheckBox>(dlg.get(), IDC_IF_QUICK_STYLE);
  // Checking the hidden quick-style box switches to embedded and disables the radios. Unchecking
  // re-enables them without restoring popup, so the popup click is needed to save 1 alongside a
  // quick value of 0.
  quick->click();
  EXPECT_TRUE(Child<QRadioButton>(dlg.get(), IDC_IF_EMBEDDED)->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dlg.get(), IDC_IF_POPUP)->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dlg.get(), IDC_IF_POPUP)->isEnabled());
  quick->click();
  EXPECT_TRUE(Child<QRadioButton>(dlg.get(), IDC_IF_POPUP)->isEnabled());
  EXPECT_TRUE(Child<QRadioButton>(dlg.get(), IDC_IF_EMBEDDED)->isEnabled());
  Click(dlg.get(), IDC_IF_POPUP);
  Click(dlg.get(), IDC_CR_SAVE);
  EXPECT_EQ(1, Ui().orderdlgshowtype());
  EXPECT_EQ(0, Ui().taviorderstype());
}

TEST_F(CustomResetDlgTest, PositionCombosAndPadDigits) {
  const struct {
    int stored;
    int shown;
    int choose;  // -1: leave
    int saved;
  } cases[] = {{3, 3, -1, 3}, {0, 0, 4, 4}, {7, -1, -1, 7}, {-2, -1, -1, -2}, {7, -1, 1, 1}};
  // Both position combos hold five items, indexes 0 to 4. A stored 7 or -2 selects nothing (-1),
  // and saving then keeps the stored value. Only an index chosen in the combo replaces it, as 7
  // then 1 saves 1.
  for (const auto& c : cases) {
    Ui().Clear();
    Ui().set_positionafterorder(c.stored);
    Ui().set_positionafterclickquotation(c.stored);
    auto dlg = Open();
    for (int id : {IDC_IF_POS_AFTER_ORDER, IDC_IF_POS_AFTER_QUOTE}) {
      QComboBox* combo = Child<QComboBox>(dlg.get(), id);
      ASSERT_EQ(5, combo->count());
      EXPECT_EQ(QStringLiteral("4-开平标记"), combo->itemText(4));
      EXPECT_EQ(c.shown, combo->currentIndex()) << c.stored;
      if (c.choose >= 0) combo->setCurrentIndex(c.choose);
    }
    Click(dlg.get(), IDC_CR_SAVE);
    EXPECT_EQ(c.saved, Ui().positionafterorder()) << c.stored;
    EXPECT_EQ(c.saved, Ui().positionafterclickquotation()) << c.stored;
  }

  const struct {
    const char* typed;
    int saved;
  } digits[] = {{"abc", 0}, {"12", 12}, {"", 0}, {"-3", -3}};
  for (const auto& d : digits) {
    Ui().Clear();
    Ui().set_buqiclientno(9);
    auto dlg = Open();
    QLineEdit* edit = Child<QLineEdit>(dlg.get(), IDC_IF_BUQI_DIGITS);
    EXPECT_EQ(QStringLiteral("9"), edit->text());
    // Enabled at opening, whatever 1229 shows; then it follows 1229.
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(dlg.get(), IDC_IF_BUQI)->isChecked());
    // The first click checks the box with the edit already enabled. The second click unchecks and
    // disables it, and the third enables it again so typing reaches the edit.
    Click(dlg.get(), IDC_IF_BUQI);
    EXPECT_TRUE(edit->isEnabled());
    Click(dlg.get(), IDC_IF_BUQI);
    EXPECT_FALSE(edit->isEnabled());
    Click(dlg.get(), IDC_IF_BUQI);
    Type(dlg.get(), IDC_IF_BUQI_DIGITS, QString::fromUtf8(d.typed));
    // Text that reads as no number, "abc" or "", saves as 0, while "-3" saves as -3.
    Click(dlg.get(), IDC_CR_SAVE);
    EXPECT_EQ(d.saved, Ui().buqiclientno()) << d.typed;
    // 1229 only shows EnableBuqi.
    EXPECT_FALSE(Ui().has_enablebuqi());
  }
}

TEST_F(CustomResetDlgTest, SystemPageErrorBoxChoice) {
  const struct {
    int type;
    int delay;
    int checked;  // radio id, 0: none
    bool editEnabled;
    int savedType;
  } cases[] = {
      {0, -1, IDC_SP_ERROR_NONE, false, 0},
      {1, 7, IDC_SP_ERROR_MANUAL, false, 1},
      {2, 4, IDC_SP_ERROR_AUTO, true, 2},
      {5, 3, 0, true, 5},
  };
  // Type 0 checks "none" and type 1 "manual", both with the seconds edit disabled. Type 2 checks
  // "auto" and enables it. An out-of-range 5 checks no radio, leaves the edit enabled and is saved
  // back unchanged. The delay text shows the stored value, -1 included, and saves unchanged.
  for (const auto& c : cases) {
    Sys().Clear();
    Sys().set_showerrordlgtype(c.type);
    Sys().set_delaytime(c.delay);
    auto dlg = Open();
    for (int id : {IDC_SP_ERROR_NONE, IDC_SP_ERROR_MANUAL, IDC_SP_ERROR_AUTO})
      EXPECT_EQ(id == c.checked, Child<QRadioButton>(dlg.get(), id)->isChecked()) << c.type << " " << id;
    QLineEdit* delay = Child<QLineEdit>(dlg.get(), IDC_SP_DELAY);
    EXPECT_EQ(c.editEnabled, delay->isEnabled()) << c.type;
    EXPECT_EQ(QString::number(c.delay), delay->text());
    Click(dlg.get(), IDC_CR_SAVE);
    EXPECT_EQ(c.savedType, Sys().showerrordlgtype());
    EXPECT_EQ(c.delay, Sys().delaytime());
  }

  Sys().Clear();
  auto dlg = Open();
  // Switching to the system tab first shows its widgets before they are clicked.
  Child<QTabWidget>(dlg.get(), IDC_CR_TAB)->setCurrentIndex(1);
  Click(dlg.get(), IDC_SP_ERROR_AUTO);
  EXPECT_EQ(QStringLiteral("3"), Child<QLineEdit>(dlg.get(), IDC_SP_DELAY)->text());
  Type(dlg.get(), IDC_SP_DELAY, "10");
  // Calling the page's SaveSettings directly writes type 2 and the typed 10, without the dialog's
  // save button.
  dlg->SystemPage()->SaveSettings();
  EXPECT_EQ(2, Sys().showerrordlgtype());
  EXPECT_EQ(10, Sys().delaytime());
  // Choosing "none" sets the edit to -1 and disables it. "manual" sets 0, still disabled, as the
  // cases above show.
  Click(dlg.get(), IDC_SP_ERROR_NONE);
  EXPECT_EQ(QStringLiteral("-1"), Child<QLineEdit>(dlg.get(), IDC_SP_DELAY)->text());
  EXPECT_FALSE(Child<QLineEdit>(dlg.get(), IDC_SP_DELAY)->isEnabled());
  Click(dlg.get(), IDC_SP_ERROR_MANUAL);
  EXPECT_EQ(QStringLiteral("0"), Child<QLineEdit>(dlg.get(), IDC_SP_DELAY)->text());
  Click(dlg.get(), IDC_SP_ERROR_NONE);
  // An emptied lock time is saved as a present 0.
  Type(dlg.get(), IDC_SP_LOCK_TIME, "");
  Click(dlg.get(), IDC_CR_SAVE);
  EXPECT_EQ(0, Sys().showerrordlgtype());
  EXPECT_EQ(-1, Sys().delaytime());
  EXPECT_TRUE(Sys().has_locktime());
  EXPECT_EQ(0, Sys().locktime());
}

TEST_F(CustomResetDlgTest, SystemPageAlarmsAndLockTime) {
  Sys().set_enablenormal(1);
  Sys().set_enablewarn(0);
  // enabledangers 2 shows as checked because any nonzero value does. Untouched, it is saved back
  // as 1.
  Sys().set_enabledangers(2);
  Sys().set_enableother(0);
  Sys().set_locktime(300);
  auto dlg = Open();
  EXPECT_TRUE(Child<QCheckBox>(dlg.get(), IDC_SP_ALARM_NORMAL)->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(dlg.get(), IDC_SP_ALARM_WARN)->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(dlg.get(), IDC_SP_ALARM_DANGER)->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(dlg.get(), IDC_SP_ALARM_OTHER)->isChecked());
  EXPECT_EQ(QStringLiteral("300"), Child<QLineEdit>(dlg.get(), IDC_SP_LOCK_TIME)->text());
  Child<QTabWidget>(dlg.get(), IDC_CR_TAB)->setCurrentIndex(1);
  Click(dlg.get(), IDC_SP_ALARM_NORMAL);
  Click(dlg.get(), IDC_SP_ALARM_OTHER);
  Type(dlg.get(), IDC_SP_LOCK_TIME, "45");
  Click(dlg.get(), IDC_CR_SAVE);
  EXPECT_EQ(0, Sys().enablenormal());
  EXPECT_EQ(0, Sys().enablewarn());
  EXPECT_EQ(1, Sys().enabledangers());
  EXPECT_EQ(1, Sys().enableother());
  EXPECT_EQ(45, Sys().locktime());
  // An absent type reads 0: "不弹出错误信息框", saved as such.
  EXPECT_TRUE(Sys().has_showerrordlgtype());
  EXPECT_EQ(0, Sys().showerrordlgtype());
}

TEST_F(CustomResetDlgTest, SecondsAreTypedAsDigitsOnly) {
  Sys().set_showerrordlgtype(2);
  Sys().set_delaytime(3);
  auto dlg = Open();
  Child<QTabWidget>(dlg.get(), IDC_CR_TAB)->setCurrentIndex(1);
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"abc", ""}, {"4x5", "45"}, {"-5", "5"}, {"1.5", "15"}, {"六十", ""}, {"1234567890", "123456789"}, {"60", "60"},
  };
  // Both edits keep only digits, up to nine: "4x5" becomes "45", "-5" becomes "5", "1.5" becomes
  // "15", "1234567890" loses its last digit, and letters or Chinese numerals leave the edit empty.
  // Each case ends on "60", so both fields save 60.
  for (int id : {IDC_SP_LOCK_TIME, IDC_SP_DELAY}) {
    for (const auto& c : cases) {
      Type(dlg.get(), id, QString::fromUtf8(c.typed));
      EXPECT_EQ(QString::fromUtf8(c.shown), Child<QLineEdit>(dlg.get(), id)->text()) << id << " " << c.typed;
    }
  }
  Click(dlg.get(), IDC_CR_SAVE);
  EXPECT_EQ(60, Sys().locktime());
  EXPECT_EQ(60, Sys().delaytime());
}

TEST_F(CustomResetDlgTest, SaveFromEitherTabSavesBothPages) {
  // The two pages are edited on their own tabs, then save is pressed from tab 0 and then from tab
  // 1. Both pages' edits must be written either way.
  for (int tab : {0, 1}) {
    Ui().Clear();
    Sys().Clear();
    Cfg().m_OrderParametorSet.Clear();
    Cfg().m_OrderParametorSet.set_orderpricezero(2);
    auto dlg = Open();
    Click(dlg.get(), IDC_IF_CLEAR_PRICE);
    Child<QTabWidget>(dlg.get(), IDC_CR_TAB)->setCurrentIndex(1);
    Click(dlg.get(), IDC_SP_ALARM_WARN);
    Type(dlg.get(), IDC_SP_LOCK_TIME, "60");
    Child<QTabWidget>(dlg.get(), IDC_CR_TAB)->setCurrentIndex(tab);
    Click(dlg.get(), IDC_CR_SAVE);
    EXPECT_EQ(1, Ui().enableprice()) << tab;
    EXPECT_EQ(1, Sys().enablewarn()) << tab;
    EXPECT_EQ(60, Sys().locktime()) << tab;
    // The order parameters have no saver.
    EXPECT_EQ(2, Cfg().m_OrderParametorSet.orderpricezero());
    EXPECT_FALSE(Cfg().m_OrderParametorSet.has_sendhandstype());
  }
}

TEST_F(CustomResetDlgTest, ApplyEscapeAndEnter) {
  auto dlg = Open();
  Click(dlg.get(), IDC_IF_CLEAR_CLIENT);
  // Apply neither closes the dialog nor writes enableclient, which stays absent.
  Click(dlg.get(), IDC_CR_APPLY);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(Ui().has_enableclient());
  // Return and Enter in edits and boxes on both tabs must not close or save.
  for (int id : {IDC_IF_BUQI_DIGITS, IDC_IF_CLEAR_HANDS}) Key(Child<QWidget>(dlg.get(), id), Qt::Key_Return);
  Child<QTabWidget>(dlg.get(), IDC_CR_TAB)->setCurrentIndex(1);
  Key(Child<QWidget>(dlg.get(), IDC_SP_DELAY), Qt::Key_Enter);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(Ui().has_enableclient());
  Key(Child<QWidget>(dlg.get(), IDC_SP_LOCK_TIME), Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(QDialog::Rejected, dlg->result());
  // After Escape, both messages serialise to zero bytes: nothing at all was written, not even
  // defaults.
  EXPECT_EQ(0, Ui().ByteSizeLong());
  EXPECT_EQ(0, Sys().ByteSizeLong());

  dlg = Open();
  Click(dlg.get(), IDC_IF_CLEAR_CLIENT);
  Click(dlg.get(), IDC_CR_EXIT);
  EXPECT_EQ(QDialog::Rejected, dlg->result());
  EXPECT_EQ(0, Ui().ByteSizeLong());
}

TEST_F(CustomResetDlgTest, HintsArePureBlue) {
  auto dlg = Open();
  QTabWidget* tabs = Child<QTabWidget>(dlg.get(), IDC_CR_TAB);
  for (int tab : {0, 1}) {
    tabs->setCurrentIndex(tab);
    QApplication::processEvents();
    QLabel* hint = tabs->widget(tab)->findChild<QLabel*>(QString::number(IDC_SETTINGS_HINT));
    ASSERT_NE(nullptr, hint);
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("提示:重新启动程序，修改的配置才会有效")));
    EXPECT_EQ(13, hint->font().pixelSize());
    EXPECT_EQ(QFont::Bold, hint->font().weight());
    // Only pixels exactly (0, 0, 255) are counted, so a hint drawn in any other colour would fall
    // under the threshold of 20.
    const QImage image = hint->grab().toImage();
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(0, 0, 255)) ++blue;
    EXPECT_GT(blue, 20) << tab;
  }
}

TEST_F(CustomResetDlgTest, HiddenShortcutButtonOpensTheCodes) {
  auto dlg = Open();
  bool opened = false;
  // The handler clicks cancel on the shortcut dialog. opened proves the hidden button's click
  // reached that dialog, and the options dialog stays visible afterwards.
  WhenModal<CContractShortCutDlgSet>([&](CContractShortCutDlgSet& codes) {
    opened = true;
    Click(&codes, IDC_SC_CANCEL);
  });
  Child<QPushButton>(dlg.get(), IDC_IF_SHORTCUT_CODES)->click();
  EXPECT_TRUE(opened);
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(CustomResetDlgTest, OrderPageLoaderAndComboKeys) {
  const struct {
    int priceZero;
    int handsType;
    int zeroChecked;   // 0: none
    int handsChecked;  // 0: none
  } cases[] = {
      {0, 0, IDC_OP_ZERO_SEND, IDC_OP_HANDS_SWEEP},
      {1, 1, IDC_OP_ZERO_LIMIT, IDC_OP_HANDS_DEFAULT},
      {2, 0, IDC_OP_ZERO_OPPOSITE, IDC_OP_HANDS_SWEEP},
      {3, 2, 0, 0},
  };
  // priceZero 0, 1, 2 check send, limit and opposite, while handsType 0 and 1 check sweep and
  // default. The values 3 and 2 check no radio. setupshortcutcombokey is priceZero % 2, so the
  // combo keys are on for 1 and 3, and the three key edits are enabled only then.
  for (const auto& c : cases) {
    ConfigPb::ConfigOrderParametorSet& op = Cfg().m_OrderParametorSet;
    op.Clear();
    op.set_orderpricezero(c.priceZero);
    op.set_sendhandstype(c.handsType);
    op.set_ordermaxhands(20);
    op.set_orderpricelimit(5);
    op.set_dbclickcancel(1);
    op.set_setupshortcutcombokey(c.priceZero % 2);
    op.set_shortcutopenkey(1);
    op.set_shortcutclosekey(2);
    op.set_shortcutclosetodaykey(3);
    op.set_ordersetupaskbidprice(1);
    QWidget host;
    auto* page = new COrderParametorResetDlg(Cfg());
    ASSERT_TRUE(page->Create(&host));
    for (int id : {IDC_OP_ZERO_SEND, IDC_OP_ZERO_LIMIT, IDC_OP_ZERO_OPPOSITE})
      EXPECT_EQ(id == c.zeroChecked, Child<QRadioButton>(page, id)->isChecked()) << c.priceZero << " " << id;
    for (int id : {IDC_OP_HANDS_SWEEP, IDC_OP_HANDS_DEFAULT})
      EXPECT_EQ(id == c.handsChecked, Child<QRadioButton>(page, id)->isChecked()) << c.handsType << " " << id;
    EXPECT_EQ(QStringLiteral("20"), Child<QLineEdit>(page, IDC_OP_MAX_HANDS)->text());
    EXPECT_EQ(QStringLiteral("5"), Child<QLineEdit>(page, IDC_OP_PRICE_LIMIT)->text());
    // The start-shortcut box stays unchecked because Clear left its field unset.
    EXPECT_FALSE(Child<QCheckBox>(page, IDC_OP_START_SHORTCUT)->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page, IDC_OP_DBCLICK_CANCEL)->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(page, IDC_OP_ASK_BID_PRICE)->isChecked());
    EXPECT_EQ(QStringLiteral("3"), Child<QLineEdit>(page, IDC_OP_CLOSE_TODAY_KEY)->text());
    const bool on = c.priceZero % 2 != 0;
    EXPECT_EQ(on, Child<QCheckBox>(page, IDC_OP_COMBO_KEYS)->isChecked());
    for (int id : {IDC_OP_OPEN_KEY, IDC_OP_CLOSE_KEY, IDC_OP_CLOSE_TODAY_KEY})
      EXPECT_EQ(on, Child<QLineEdit>(page, id)->isEnabled()) << id;
    // The loaded state was checked with the host hidden. The host is shown only now, before the
    // combo-keys box is clicked.
    host.show();
    // Clicking the box flips the three edits' enablement, while the config value stays as loaded.
    Click(page, IDC_OP_COMBO_KEYS);
    for (int id : {IDC_OP_OPEN_KEY, IDC_OP_CLOSE_KEY, IDC_OP_CLOSE_TODAY_KEY})
      EXPECT_EQ(!on, Child<QLineEdit>(page, id)->isEnabled()) << id;
    // Nothing is written back.
    EXPECT_EQ(c.priceZero % 2, op.setupshortcutcombokey());
  }
}

}  // namespace
