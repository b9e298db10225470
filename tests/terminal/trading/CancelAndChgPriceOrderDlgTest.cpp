// The cancel dialog through its widgets: opening as a plain cancel, the
// change-price and new-volume boxes, the checks of confirm, the keys, and the
// run for an order of the store.
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <memory>

#include "CancelAndChgPriceOrderDlg.h"
#include "GbkText.h"
#include "PriceCases.h"
#include "PriceDigits.h"
#include "ReturnViewsTestSupport.h"
#include "StoreTestAccess.h"

using namespace returntest;

namespace {

// Fixture that puts one order (account T1, local number 501, front and session 9, exchange number
// "501") into the shared store under two keys: its OrderKey in m_mapOrder and its exchange-number
// key in m_mapSysOrder. Each test then opens a fresh dialog through Make, or goes through
// RunForOrder.
class CancelAndChgPriceOrderDlgTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    CGlobleData& store = *CGlobleDataManager::instance();
    // Every field set here feeds something the tests compare. Contract, direction, open/close and
    // hedge flags and price make up the description "rb2410,买入,开仓,…,投机". The volume of 3 is the
    // number that the new-volume edit must offer.
    order.set_account_no("T1");
    order.set_local_no(501);
    order.set_session_id(9);
    order.set_front_id(9);
    order.set_sys_order("501");
    order.set_exch("SHFE");
    order.set_order_date("20240105");
    order.set_status("a");
    order.set_contract("rb2410");
    order.set_bs_flag("0");
    order.set_eo_flag("0");
    order.set_sh_flag("0");
    order.set_price(3600);
    order.set_nvol(3);
    order.set_vol(3);
    // Both maps get an entry, so a lookup by the number "501" and a lookup by OrderKey("T1", 501,
    // 9, 9) reach the same order. A number such as "999" is in neither map, and the tests that use
    // it expect the store not to hold that order.
    StoreTestAccess(store).m_mapOrder.Set(OrderKey("T1", 501, 9, 9), order);
    StoreTestAccess(store).m_mapSysOrder.Set(SysOrderKeyOf(order), OrderKey("T1", 501, 9, 9));
  }
  void TearDown() override {
    while (QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->QDialog::done(0);
    // The dialog is destroyed before the store entries it may refer to are erased.
    dlg.reset();
    CGlobleData& store = *CGlobleDataManager::instance();
    // Both keys are erased, so the next SetUp starts from a store without this order.
    StoreTestAccess(store).m_mapOrder.Erase(OrderKey("T1", 501, 9, 9));
    StoreTestAccess(store).m_mapSysOrder.Erase(SysOrderKeyOf(order));
    ShellTest::TearDown();
  }

  CCancelAndChgPriceOrderDlg& Make(const QString& orderNo = QStringLiteral("501")) {
    // Each call replaces, and so destroys, the dialog built by the previous call. A loop can
    // therefore call Make once per case and always get a dialog in its first state.
    dlg = std::make_unique<CCancelAndChgPriceOrderDlg>(TestStore());
    // The order the dialog is for: the fixture's, or one of another number.
    dlg->m_order = OrderNameOf(order);
    // The order gets the trimmed number, while m_strOrderNo keeps the text as given.
    // OkAtOnceIsAPlainCancel passes "  501 " and expects "501" back after confirm.
    dlg->m_order.set_sys_order(orderNo.trimmed().toStdString());
    dlg->m_strOrderNo = orderNo;
    dlg->m_strAccount = QStringLiteral("T1");
    dlg->m_strOrderDesc = QStringLiteral("rb2410,买入,开仓,3600.00,投机");
    dlg->show();
    // The dialog is made the active window so key clicks and focus checks reach it. A timeout only
    // fails the expectation; it does not abort the test.
    QApplication::setActiveWindow(dlg.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    return *dlg;
  }
  void Press(QWidget* w, int key) {
    // Focus is set first, so the key goes to the widget that would hold it in real use; Enter on a
    // focused button depends on this.
    w->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(w, static_cast<Qt::Key>(key));
  }

  CST::OrderData order;
  std::unique_ptr<CCancelAndChgPriceOrderDlg> dlg;
};

TEST_F(CancelAndChgPriceOrderDlgTest, OpensAsAPlainCancel) {
  CCancelAndChgPriceOrderDlg& d = Make();
  EXPECT_EQ(QStringLiteral("撤单"), d.windowTitle());
  EXPECT_EQ(QStringLiteral("确认撤单"), d.m_stTitle->text());
  EXPECT_EQ("501", d.m_editOrderNo->text());
  // Only the horizontal bits are compared, so any vertical alignment flag set alongside them does
  // not matter.
  EXPECT_EQ(Qt::AlignRight, d.m_editOrderNo->alignment() & Qt::AlignHorizontal_Mask);
  EXPECT_EQ("T1", d.m_editAccount->text());
  EXPECT_EQ(QStringLiteral("rb2410,买入,开仓,3600.00,投机"), d.m_stDesc->text());
  EXPECT_FALSE(d.m_chkChangePrice->isChecked());
  EXPECT_FALSE(d.m_editNewPrice->isEnabled());
  EXPECT_FALSE(d.m_chkNewVolume->isEnabled());
  EXPECT_FALSE(d.m_editNewVolume->isEnabled());
  // While new volume is off, the edit holds this hint text rather than a number.
  EXPECT_EQ(QStringLiteral("新委托数量=撤单数"), d.m_editNewVolume->text());
  EXPECT_EQ(0, d.m_bChangePrice);
  EXPECT_EQ(15, d.m_stTitle->font().pixelSize());
  EXPECT_TRUE(d.m_stTitle->font().bold());
  for (QWidget* w : {static_cast<QWidget*>(d.m_btnConfirm), static_cast<QWidget*>(d.m_editNewPrice),
                     static_cast<QWidget*>(d.m_stDesc)}) {
    EXPECT_EQ(13, w->font().pixelSize()) << w->objectName().toStdString();
    EXPECT_TRUE(w->font().bold());
  }
  // Found by objectName, which for these widgets is the decimal id.
  for (int id : {IDC_CANCEL_ORDERNO_LABEL, IDC_CANCEL_ACCOUNT_LABEL, IDC_CANCEL_PRICE_LABEL, IDC_CANCEL_CANCEL})
    EXPECT_NE(nullptr, d.findChild<QWidget*>(QString::number(id))) << id;
}

TEST_F(CancelAndChgPriceOrderDlgTest, OkAtOnceIsAPlainCancel) {
  CCancelAndChgPriceOrderDlg& d = Make(QStringLiteral("  501 "));
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(0, d.m_bChangePrice);
  EXPECT_EQ(0, d.m_nNewVol);
  // The untrimmed "  501 " given to Make is stored back trimmed once confirm is pressed.
  EXPECT_EQ("501", d.m_strOrderNo);
  // A plain cancel passes its checks without any message box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CancelAndChgPriceOrderDlgTest, UncheckingChangePriceResetsTheNewVolume) {
  CCancelAndChgPriceOrderDlg& d = Make();
  ClickBox(d.m_chkChangePrice);
  EXPECT_EQ(1, d.m_bChangePrice);
  EXPECT_TRUE(d.m_editNewPrice->isEnabled());
  EXPECT_TRUE(d.m_chkNewVolume->isEnabled());
  EXPECT_FALSE(d.m_editNewVolume->isEnabled());
  // Checking change-price moves the focus to the price edit; checking new volume later moves it to
  // the volume edit.
  EXPECT_EQ(d.m_editNewPrice, QApplication::focusWidget());
  ClickBox(d.m_chkNewVolume);
  EXPECT_TRUE(d.m_editNewVolume->isEnabled());
  // The volume edit is filled from the store's order, whose volume is 3.
  EXPECT_EQ("3", d.m_editNewVolume->text());
  EXPECT_EQ(d.m_editNewVolume, QApplication::focusWidget());
  // Unchecking change-price also unchecks and disables the new-volume box and puts the hint back.
  // So the confirm that follows reports m_nNewVol 0 even though "3" was shown.
  ClickBox(d.m_chkChangePrice);
  EXPECT_EQ(0, d.m_bChangePrice);
  EXPECT_FALSE(d.m_chkNewVolume->isChecked());
  EXPECT_FALSE(d.m_chkNewVolume->isEnabled());
  EXPECT_FALSE(d.m_editNewVolume->isEnabled());
  EXPECT_FALSE(d.m_editNewPrice->isEnabled());
  EXPECT_EQ(QStringLiteral("新委托数量=撤单数"), d.m_editNewVolume->text());
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  EXPECT_EQ(0, d.m_nNewVol);
  EXPECT_EQ(0, d.m_bChangePrice);
}

TEST_F(CancelAndChgPriceOrderDlgTest, ChangeOfPriceWithANewVolume) {
  CCancelAndChgPriceOrderDlg& d = Make();
  ClickBox(d.m_chkChangePrice);
  QTest::keyClicks(d.m_editNewPrice, QStringLiteral("3650.5"));
  ClickBox(d.m_chkNewVolume);
  // Selecting all first makes the typed text replace the prefilled "3".
  d.m_editNewVolume->selectAll();
  QTest::keyClicks(d.m_editNewVolume, QStringLiteral("1x"));
  // The edit's filter drops the "x", so only "1" is left.
  EXPECT_EQ("1", d.m_editNewVolume->text());
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  EXPECT_EQ(1, d.m_bChangePrice);
  // An exact comparison works here because 3650.5 is exactly representable as a double.
  EXPECT_EQ(3650.5, d.m_dNewPrice);
  EXPECT_EQ(1, d.m_nNewVol);
}

TEST_F(CancelAndChgPriceOrderDlgTest, NewVolumeOfAnOrderTheStoreNoLongerHolds) {
  // "999" is not in the store, so no volume can be looked up. The new-volume edit stays disabled
  // and keeps its hint, even with both boxes checked.
  CCancelAndChgPriceOrderDlg& d = Make(QStringLiteral("999"));
  ClickBox(d.m_chkChangePrice);
  ClickBox(d.m_chkNewVolume);
  EXPECT_FALSE(d.m_editNewVolume->isEnabled());
  EXPECT_EQ(QStringLiteral("新委托数量=撤单数"), d.m_editNewVolume->text());
}

TEST_F(CancelAndChgPriceOrderDlgTest, PricesNotAboveZeroAreRefused) {
  // Set directly: the edit's own filter keeps a sign or letters from being typed.
  for (const char* price : {"0", "-1", "", ".", "0.0", "abc"}) {
    boxes.clear();
    CCancelAndChgPriceOrderDlg& d = Make();
    ClickBox(d.m_chkChangePrice);
    d.m_editNewPrice->setText(QString::fromUtf8(price));
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    EXPECT_EQ(QStringList{QStringLiteral("改价，价格不能为0！")}, BoxTexts()) << price;
    EXPECT_TRUE(d.isVisible()) << price;
  }
  // An absurd digit run is not a price either.
  boxes.clear();
  CCancelAndChgPriceOrderDlg& d = Make();
  ClickBox(d.m_chkChangePrice);
  // Four hundred nines lie beyond the largest double (about 1.8e308), so this text is refused with
  // the same message.
  d.m_editNewPrice->setText(QString(400, QLatin1Char('9')));
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QStringList{QStringLiteral("改价，价格不能为0！")}, BoxTexts());
}

TEST_F(CancelAndChgPriceOrderDlgTest, PriceEditTakesDigitsAndOnePoint) {
  CCancelAndChgPriceOrderDlg& d = Make();
  ClickBox(d.m_chkChangePrice);
  // The keys go in one at a time. The filter drops the minus sign, the second point and the
  // letter, so "-1.2.3a" leaves "1.23".
  QTest::keyClicks(d.m_editNewPrice, QStringLiteral("-1.2.3a"));
  EXPECT_EQ("1.23", d.m_editNewPrice->text());
  d.m_editNewPrice->clear();
  QApplication::clipboard()->setText(QStringLiteral("-36"));
  QTest::keyClick(d.m_editNewPrice, Qt::Key_V, Qt::ControlModifier);
  // A paste is judged as a whole: "-36" is refused outright rather than stripped to "36", which
  // leaves the edit empty.
  EXPECT_EQ("", d.m_editNewPrice->text());
  QApplication::clipboard()->setText(QStringLiteral("3650.5"));
  QTest::keyClick(d.m_editNewPrice, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ("3650.5", d.m_editNewPrice->text());
}

// The number and account show the order that is cancelled: typing or
// pasting into them changes neither.
TEST_F(CancelAndChgPriceOrderDlgTest, OrderNumberAndAccountCannotBeEditedIntoAnotherOrder) {
  CCancelAndChgPriceOrderDlg& d = Make();
  QApplication::clipboard()->setText(QStringLiteral("777"));
  for (QLineEdit* edit : {d.m_editOrderNo, d.m_editAccount}) {
    // The loop's clicks, End, Backspace, typing and Ctrl+V (with "777" on the clipboard) all go to
    // edits that must report read-only.
    EXPECT_TRUE(edit->isReadOnly());
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QStringLiteral("9"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }
  EXPECT_EQ("501", d.m_editOrderNo->text());
  EXPECT_EQ("T1", d.m_editAccount->text());
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  EXPECT_EQ("501", d.m_strOrderNo);
  EXPECT_EQ("T1", d.m_strAccount);
}

TEST_F(CancelAndChgPriceOrderDlgTest, EmptyOrderNumberOrAccountIsRefused) {
  struct Case {
    const char* orderNo;
    const char* account;
    const char* box;
  } cases[] = {{"  ", "T1", "委托号不能为空！"}, {"501", " ", "客户号不能为空！"}, {"", "", "委托号不能为空！"}};
  for (const Case& c : cases) {
    boxes.clear();
    CCancelAndChgPriceOrderDlg& d = Make();
    // setText is not blocked by read-only, which only stops user edits. That lets the test put
    // blank values in directly.
    d.m_editOrderNo->setText(QString::fromUtf8(c.orderNo));
    d.m_editAccount->setText(QString::fromUtf8(c.account));
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    EXPECT_EQ(QStringList{QString::fromUtf8(c.box)}, BoxTexts());
    EXPECT_TRUE(d.isVisible());
  }
}

TEST_F(CancelAndChgPriceOrderDlgTest, KeysOfTheDialog) {
  struct Case {
    const char* name;
    int key;
    std::function<QWidget*(CCancelAndChgPriceOrderDlg&)> focus;
    // A result of -1 means the case expects the dialog to stay open after the key.
    int result;  // -1: still open
  } cases[] = {
      {"Enter in the price edit", Qt::Key_Return, [](CCancelAndChgPriceOrderDlg& d) { return d.m_editNewPrice; }, -1},
      {"Enter on the box", Qt::Key_Enter, [](CCancelAndChgPriceOrderDlg& d) { return d.m_chkChangePrice; }, -1},
      {"Enter in the order number", Qt::Key_Return, [](CCancelAndChgPriceOrderDlg& d) { return d.m_editOrderNo; }, -1},
      {"Enter on confirm", Qt::Key_Return, [](CCancelAndChgPriceOrderDlg& d) { return d.m_btnConfirm; },
       QDialog::Accepted},
      {"Enter on cancel", Qt::Key_Return, [](CCancelAndChgPriceOrderDlg& d) { return d.m_btnCancel; },
       QDialog::Rejected},
      {"Esc", Qt::Key_Escape, [](CCancelAndChgPriceOrderDlg& d) { return d.m_editAccount; }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    CCancelAndChgPriceOrderDlg& d = Make();
    // Change-price is on with a valid price, so a press that accepts passes every check and shows
    // no box.
    ClickBox(d.m_chkChangePrice);
    d.m_editNewPrice->setText(QStringLiteral("3650"));
    // The result is reset so that a value left over from an earlier step cannot pass for this
    // key's outcome.
    d.setResult(-1);
    Press(c.focus(d), c.key);
    if (c.result == -1) {
      EXPECT_TRUE(d.isVisible()) << c.name;
    } else {
      EXPECT_FALSE(d.isVisible()) << c.name;
      EXPECT_EQ(c.result, d.result()) << c.name;
    }
  }
  // None of the six keys, including the accepting one, raised a message box.
  EXPECT_TRUE(boxes.empty());
  // The close box cancels.
  CCancelAndChgPriceOrderDlg& d = Make();
  // Closing through close() rejects the dialog.
  d.close();
  EXPECT_EQ(QDialog::Rejected, d.result());
}

TEST_F(CancelAndChgPriceOrderDlgTest, RunForAnOrderSendsWhatWasConfirmed) {
  QWidget parent;
  // An order the store does not hold: no dialog at all.
  CST::OrderData other = OrderNameOf(order);
  other.set_sys_order("999");
  // For an order missing from the store, RunForOrder shows neither the dialog nor a box.
  CCancelAndChgPriceOrderDlg::RunForOrder(TestStore(), &parent, other);
  EXPECT_TRUE(boxes.empty());
  // A row without the exchange's number names the order by its session.
  {
    CST::OrderData unnumbered = order;
    // The store's copy loses its exchange number, so the number field names the order by front,
    // session and local number instead.
    unnumbered.set_sys_order("");
    StoreTestAccess(TestStore()).m_mapOrder.Set(OrderKey("T1", 501, 9, 9), unnumbered);
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([](CCancelAndChgPriceOrderDlg& d) {
      EXPECT_EQ(QStringLiteral("前置9 会话9 本地号501"), d.m_editOrderNo->text());
      // The description here shows the price without decimals ("3600"), unlike the text that Make
      // sets directly.
      EXPECT_EQ(QStringLiteral("rb2410,买入,开仓,3600,投机"), d.m_stDesc->text());
      d.reject();
    });
    CCancelAndChgPriceOrderDlg::RunForOrder(TestStore(), &parent, unnumbered);
    EXPECT_TRUE(driver.Done());
    // The numbered order is put back, so the blocks below find "501".
    StoreTestAccess(TestStore()).m_mapOrder.Set(OrderKey("T1", 501, 9, 9), order);
  }

  // T1 is not logged in: the store refuses the cancel and the change.
  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([](CCancelAndChgPriceOrderDlg& d) {
      EXPECT_EQ("501", d.m_editOrderNo->text());
      EXPECT_EQ(QStringLiteral("rb2410,买入,开仓,3600,投机"), d.m_stDesc->text());
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    CCancelAndChgPriceOrderDlg::RunForOrder(TestStore(), &parent, order);
    EXPECT_TRUE(driver.Done());
  }
  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([](CCancelAndChgPriceOrderDlg& d) {
      ClickBox(d.m_chkChangePrice);
      d.m_editNewPrice->setText(QStringLiteral("3650"));
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    CCancelAndChgPriceOrderDlg::RunForOrder(TestStore(), &parent, order);
    EXPECT_TRUE(driver.Done());
  }
  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([](CCancelAndChgPriceOrderDlg& d) { d.reject(); });
    CCancelAndChgPriceOrderDlg::RunForOrder(TestStore(), &parent, order);
  }
  // The two texts come in run order: first from the plain cancel, then from the change of price.
  // The rejected run adds none.
  EXPECT_EQ((QStringList{QStringLiteral("撤单失败，错误原因:客户未登录!"), QStringLiteral("客户未登录!")}), BoxTexts());
}

TEST_F(CancelAndChgPriceOrderDlgTest, DescriptionShowsThePriceWithItsContractsDecimals) {
  QWidget parent;
  CGlobleData& store = TestStore();
  // For each case, the contract's decimal count comes from its tick through PriceDigits, and the
  // order carries the case's price.
  for (const ContractPriceCase& c : ContractPriceCases()) {
    CST::ContractData contract;
    contract.set_contract("rb2410");
    contract.set_decimal(CST::PriceDigits(c.tick));
    StoreTestAccess(store).m_mapContract.Set("rb2410", contract);
    CST::OrderData priced = order;
    priced.set_price(c.price);
    // The store's order is replaced, because the dialog reads the price from the store rather than
    // from the argument.
    StoreTestAccess(store).m_mapOrder.Set(OrderKey("T1", 501, 9, 9), priced);
    ModalDriver driver;
    QString shown;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      shown = d.m_stDesc->text();
      d.reject();
    });
    CCancelAndChgPriceOrderDlg::RunForOrder(store, &parent, priced);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(QStringLiteral("rb2410,买入,开仓,%1,投机").arg(QString::fromUtf8(c.text)), shown) << c.what;
  }
  // Restores the store: no rb2410 contract, and the fixture's order back at its key.
  StoreTestAccess(store).m_mapContract.Erase("rb2410");
  StoreTestAccess(store).m_mapOrder.Set(OrderKey("T1", 501, 9, 9), order);
}

}  // namespace
