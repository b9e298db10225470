// The order dialog against the embedded simulated exchange: checks, single
// and group orders, the steps after a send, figures, keys, spins and lists.
#include <QApplication>
#include <QClipboard>
#include <QWheelEvent>
#include <memory>
#include <set>

#include "Config.h"
#include "MainOrderDlg.h"
#include "OrderEntryIds.h"
#include "OrderEntryTestSupport.h"
#include "StoreTestAccess.h"
#include "TradingMessages.h"

using namespace ordertest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

// Local copies of the simulated market's three account names, so the tests can pass them to the
// store and the market and turn them into QStrings.
const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2, kA3 = SimMarket::kA3;

// Fixture that builds one order dialog per test in its own host window and drives it through its
// widgets; the dialog is owned by TestOrderWindows, and dlg only points at it.
class MainOrderDlgTest : public EntryWindowTest {
 protected:
  void SetUp() override {
    EntryWindowTest::SetUp();
    // A fatal failure in the base setup leaves no usable shell, so the config is not touched then.
    if (HasFatalFailure()) return;
    // The hedge box is shown by default; HedgeSettingsAndTheFiguresTriggers turns this setting off
    // to check the hidden case.
    CConfigManager::instance()->m_InterFaceSet.set_showsh(1);
  }
  void TearDown() override {
    // The fund callback installed by FiguresAfterRefreshAreTheExchangesFunds captures this and
    // calls into dlg, so it is dropped before the dialog is deleted.
    Hub().onFund = nullptr;
    // The dialog is released through its owner first, then the host window it was created in.
    TestOrderWindows().DeleteMainOrderDlg();
    host.reset();
    ShellTest::TearDown();
  }

  // A dialog in the given layout, in a host window of that size.
  CMainOrderDlg* Make(int mode = 0, int width = 1200, int height = 90) {
    // A fresh host replaces any earlier one, so tests that call Make twice get a new window each
    // time.
    host = std::make_unique<QWidget>();
    host->resize(width, height);
    dlg = new CMainOrderDlg(TestStore(), TestConfig());
    // Ownership passes to TestOrderWindows; dlg keeps only the raw pointer for the test body.
    TestOrderWindows().SetMainOrderDlg(std::unique_ptr<CMainOrderDlg>(dlg));
    dlg->SetLayoutMode(mode);
    dlg->Create(host.get());
    dlg->setGeometry(0, 0, width, height);
    dlg->show();
    host->show();
    // Key clicks and focus checks only work once the host is the active window, so the wait is an
    // expectation of its own.
    QApplication::setActiveWindow(host.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
    // Fills the contract list from the store so that SetContract and typed contracts can match
    // items.
    dlg->RefreshContractList();
    return dlg;
  }

  // Fills the six fields; a list index of -1 leaves that list empty.
  void Fill(const QString& account, const QString& contract, int side, const QString& price, const QString& volume,
            int openClose) {
    // Focus starts on the account so that moving it to the volume later counts as leaving the
    // account field.
    dlg->m_cbAccount->setFocus();
    dlg->m_cbAccount->SetTypedText(account);
    dlg->m_cbContract->SetTypedText(contract);
    // Qt's setCurrentIndex(-1) clears the selection, which is how the "no side" case gets an empty
    // side list.
    dlg->m_cbBuySell->setCurrentIndex(side);
    dlg->m_editPrice->setText(price);
    dlg->m_cbOpenClose->setCurrentIndex(openClose);
    // The volume is typed after the account: leaving a group account puts
    // the group's unit volume first.
    dlg->m_editVolume->setFocus();
    dlg->m_editVolume->setText(volume);
  }
  void Confirm() { QTest::mouseClick(dlg->m_btnConfirm, Qt::LeftButton); }
  // The focused widget's name is the numeric control id, which is why tests compare it with
  // QString::number of an IDC_ value.
  QString FocusName() const { return FocusNameOf(dlg->m_cbAccount, dlg->m_cbContract); }
  void Group(const std::string& name, std::vector<GroupCustInfo> members) {
    // Replaces any group of that name in the config; an account typed as "*name" then means this
    // group.
    CConfigManager::instance()->m_mapBatchGroup[name] = std::move(members);
  }

  CMainOrderDlg* dlg = nullptr;
};

// Each invalid field alone gives exactly one box with its own text and no order reaches the
// simulated exchange.
TEST_F(MainOrderDlgTest, RefusedOrdersShowTheirTextAndSendNothing) {
  Make();
  // The baseline of settled inserts for kA1 is taken before any case, so the last check covers
  // every case at once.
  const int64_t before = market->SettledInserts(kA1);
  // Table of refusals: one field is left empty or malformed per row, with the box text expected
  // for it.
  const struct {
    const char* what;
    const char* account;
    const char* contract;
    int side;
    const char* price;
    const char* volume;
    int openClose;
    const char* text;
  } cases[] = {
      {"no account", "", "rb2410", 0, "3500", "1", 0, "客户号不能为空！"},
      {"blank account", "   ", "rb2410", 0, "3500", "1", 0, "客户号不能为空！"},
      {"no contract", "80010001", " ", 0, "3500", "1", 0, "合约不能为空！"},
      {"no side", "80010001", "rb2410", -1, "3500", "1", 0, "买卖不能为空！"},
      {"no price", "80010001", "rb2410", 0, "", "1", 0, "价格不能为空！"},
      {"point", "80010001", "rb2410", 0, ".", "1", 0, "价格不能为空！"},
      {"dash", "80010001", "rb2410", 0, "-", "1", 0, "价格不能为空！"},
      {"two points", "80010001", "rb2410", 0, "1.2.3", "1", 0, "价格不能为空！"},
      {"no volume", "80010001", "rb2410", 0, "3500", "", 0, "手数不能为0"},
      {"zero", "80010001", "rb2410", 0, "3500", "0", 0, "手数不能为0"},
      {"zeros", "80010001", "rb2410", 0, "3500", "000", 0, "手数不能为0"},
      {"beyond 32 bits", "80010001", "rb2410", 0, "3500", "99999999999", 0, "手数不能为0"},
      {"no open/close", "80010001", "rb2410", 0, "3500", "1", -1, "开平不能为空！"},
  };
  for (const auto& c : cases) {
    // Boxes are cleared per case so each expectation sees only that case's box.
    boxes.clear();
    Fill(QString::fromUtf8(c.account), QString::fromUtf8(c.contract), c.side, QString::fromUtf8(c.price),
         QString::fromUtf8(c.volume), c.openClose);
    Confirm();
    EXPECT_EQ(QStringList{QString::fromUtf8(c.text)}, BoxTexts()) << c.what;
    // A refused send changes nothing.
    EXPECT_EQ(QString::fromUtf8(c.volume), dlg->m_editVolume->text()) << c.what;
  }
  // The down arrow stops at 0, so a spun volume is refused too.
  boxes.clear();
  Fill("80010001", "rb2410", 0, "3500", "0", 0);
  // The down button at 0 must leave "0", not go negative.
  QTest::mouseClick(dlg->m_spinVolume->DownButton(), Qt::LeftButton);
  EXPECT_EQ("0", dlg->m_editVolume->text());
  Confirm();
  EXPECT_EQ(QStringList{"手数不能为0"}, BoxTexts());
  // No case, nor the spun volume, added an insert for kA1.
  EXPECT_EQ(before, market->SettledInserts(kA1));
}

// A price of 0 is accepted without a box and reaches the exchange with price 0.
TEST_F(MainOrderDlgTest, PriceZeroGoesOutAsAMarketOrder) {
  Make();
  const int64_t before = market->Inserts(kA3);
  Fill(QString::fromStdString(kA3), "au2408", 0, "0", "1", 0);
  Confirm();
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  // The exchange answers asynchronously, so the insert count is polled with Until.
  EXPECT_TRUE(Until([&] { return market->Inserts(kA3) == before + 1; }));
  EXPECT_TRUE(Until([&] {
    // Any au2408 order of kA3 at price 0 satisfies the check, since earlier orders of the account
    // are also listed.
    for (const CST::OrderData& o : SimMarket::OrdersOf(kA3)) {
      if (o.contract() == "au2408" && o.price() == 0) return true;
    }
    return false;
  }));
}

// Typing every field with keys, in the default field order, sends one order and resets the volume.
TEST_F(MainOrderDlgTest, ASingleOrderTypedByKeysArrivesOnceWithoutBatch) {
  Make();
  const int64_t before = market->SettledInserts(kA2);
  // Orders of earlier rounds under --gtest_repeat are not this one.
  std::set<std::string> earlier;
  for (const CST::OrderData& o : SimMarket::OrdersOf(kA2)) earlier.insert(o.sys_order());
  // FocusAccount puts the caret in the account box so the following key clicks land there.
  dlg->FocusAccount();
  QTest::keyClicks(dlg->m_cbAccount, QString::fromStdString(kA2));
  QTest::keyClick(dlg->m_cbAccount, Qt::Key_Tab);
  QTest::keyClicks(dlg->m_cbContract, "rb2410");
  QTest::keyClick(dlg->m_cbContract, Qt::Key_Tab);   // side: "1-买"
  QTest::keyClick(dlg->m_cbBuySell, Qt::Key_Tab);    // open/close: "1-开"
  QTest::keyClick(dlg->m_cbOpenClose, Qt::Key_Tab);  // price
  QTest::keyClicks(dlg->m_editPrice, "3502");
  QTest::keyClick(dlg->m_editPrice, Qt::Key_Return);  // volume
  QTest::keyClicks(dlg->m_editVolume, "2");
  QTest::keyClick(dlg->m_editVolume, Qt::Key_Down);  // confirm
  // Down from the volume must land on confirm before Return is pressed there, or the Return would
  // go elsewhere.
  ASSERT_EQ(QString::number(IDC_ORDER_CONFIRM), FocusName());
  QTest::keyClick(dlg->m_btnConfirm, Qt::Key_Return);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  // Exactly one insert is settled by the time the send returns.
  EXPECT_EQ(before + 1, market->SettledInserts(kA2));
  auto priced = [&] {
    std::vector<CST::OrderData> out;
    for (const CST::OrderData& o : SimMarket::OrdersOf(kA2)) {
      // Only orders at 3502 that already have a system number and were not present before this
      // test count.
      if (o.price() == 3502 && !o.sys_order().empty() && earlier.count(o.sys_order()) == 0) out.push_back(o);
    }
    return out;
  };
  ASSERT_TRUE(Until([&] { return !priced().empty(); }));
  int count = 0;
  for (const CST::OrderData& o : priced()) {
    if (o.price() != 3502) continue;
    ++count;
    // Volume 2, algo number 0 and flags "0" are what a single buy to open at 2 lots must carry.
    EXPECT_EQ(2, o.vol());
    EXPECT_EQ(0, o.algo_no());
    EXPECT_EQ("0", o.bs_flag());
    EXPECT_EQ("0", o.eo_flag());
  }
  // Exactly one new order at that price: the send did not go out twice.
  EXPECT_EQ(1, count);
  // Volume reset, and the account is listed once.
  EXPECT_EQ("0", dlg->m_editVolume->text());
  // The account typed by keys appears once in its history list after the send.
  EXPECT_EQ(1, dlg->m_cbAccount->Items().count(QString::fromStdString(kA2)));
}

TEST_F(MainOrderDlgTest, TheListCaptionsOnlyShowWhatTheOrderSends) {
  // The stub trading link collects the sent orders in stub.link.orders, so each case can count and
  // read them directly.
  StubTrading stub;
  stub.Account("S1", 100000);
  stub.Contract("stub01");
  Make();
  // Spacing changed in every caption: the orders sent stay the same.
  dlg->m_cbBuySell->setItemText(0, QStringLiteral("1- 买"));
  dlg->m_cbBuySell->setItemText(1, QStringLiteral("3-卖"));
  dlg->m_cbOpenClose->setItemText(0, QStringLiteral("1 -开"));
  dlg->m_cbOpenClose->setItemText(1, QStringLiteral("2-平"));
  const struct {
    int side, openClose;
    const char* bs;
    const char* eo;
  } cases[] = {{0, 0, "0", "0"}, {1, 0, "1", "0"}, {0, 1, "0", "1"}, {1, 1, "1", "1"}};
  for (const auto& c : cases) {
    // Orders of the previous case are cleared so each case expects exactly one.
    stub.link.orders.clear();
    boxes.clear();
    Fill("S1", "stub01", c.side, "1000", "1", c.openClose);
    Confirm();
    EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
    ASSERT_EQ(1u, stub.link.orders.size()) << c.side << c.openClose;
    EXPECT_EQ(c.bs, stub.link.orders[0].bs_flag()) << c.side << c.openClose;
    EXPECT_EQ(c.eo, stub.link.orders[0].eo_flag()) << c.side << c.openClose;
  }
}

// The focus and clearing settings apply after every send, even one the store refuses with a box.
TEST_F(MainOrderDlgTest, AfterASendFocusAndClearingFollowTheSettings) {
  Make();
  ConfigPb::ConfigInterFaceSet& set = CConfigManager::instance()->m_InterFaceSet;
  // Setting values 0 to 4 of positionafterorder index this array; -1 means no setting.
  const int focusIds[] = {IDC_ORDER_ACCOUNT, IDC_ORDER_BUYSELL, IDC_ORDER_PRICE, IDC_ORDER_VOLUME, IDC_ORDER_OPENCLOSE};
  // Refused by the store: the steps still run.
  const struct {
    const char* account;
    const char* contract;
    const char* box;
  } failures[] = {{"80019999", "rb2410", "下单失败，错误原因:客户未登录!"},
                  {"80010001", "zz9999", "下单失败，错误原因:合约信息不存在!"}};
  // Two refusals, an account that is not logged in and an unknown contract, each tried with every
  // focus setting.
  for (const auto& f : failures) {
    for (int position = -1; position <= 4; ++position) {
      boxes.clear();
      // The position is set before the send, because the steps after the send read it.
      set.set_positionafterorder(position);
      Fill(f.account, f.contract, 0, "3500", "3", 0);
      Confirm();
      EXPECT_EQ(QStringList{QString::fromUtf8(f.box)}, BoxTexts());
      // The volume reads "0" after a refused send as well.
      EXPECT_EQ("0", dlg->m_editVolume->text());
      // Without a setting the focus stays on the clicked button.
      EXPECT_EQ(position < 0 ? QString::number(IDC_ORDER_CONFIRM) : QString::number(focusIds[position]), FocusName())
          << position;
    }
  }
  // A new account goes to the top of the history, once; a listed one stays.
  EXPECT_EQ("80019999", dlg->m_cbAccount->itemText(0));
  // Twelve sends with the same accounts still leave each account listed once.
  EXPECT_EQ(1, dlg->m_cbAccount->Items().count("80019999"));
  EXPECT_EQ(1, dlg->m_cbAccount->Items().count("80010001"));

  // Each clearing setting empties its field.
  set.set_positionafterorder(-1);
  // Each row pairs a clearing setter with a reader of the field it should empty.
  const struct {
    const char* what;
    void (ConfigPb::ConfigInterFaceSet::*setter)(int32_t);
    std::function<QString(CMainOrderDlg*)> field;
  } clearings[] = {
      {"client", &ConfigPb::ConfigInterFaceSet::set_enableclient,
       [](CMainOrderDlg* d) { return d->m_cbAccount->currentText(); }},
      {"contract", &ConfigPb::ConfigInterFaceSet::set_enablecontract,
       [](CMainOrderDlg* d) { return d->m_cbContract->currentText(); }},
      {"open/close", &ConfigPb::ConfigInterFaceSet::set_enableoc,
       [](CMainOrderDlg* d) { return d->m_cbOpenClose->currentText(); }},
      {"price", &ConfigPb::ConfigInterFaceSet::set_enableprice,
       [](CMainOrderDlg* d) { return d->m_editPrice->text(); }},
      {"side", &ConfigPb::ConfigInterFaceSet::set_enablebs,
       [](CMainOrderDlg* d) { return d->m_cbBuySell->currentText(); }},
      {"volume", &ConfigPb::ConfigInterFaceSet::set_enablehands,
       [](CMainOrderDlg* d) { return d->m_editVolume->text(); }},
  };
  for (const auto& c : clearings) {
    (set.*c.setter)(1);
    Fill("80019999", "rb2410", 0, "3500", "3", 0);
    Confirm();
    EXPECT_EQ(QString(), c.field(dlg)) << c.what;
    (set.*c.setter)(0);
  }
  // Without EnableHands the volume reads "0"; the other fields stay.
  Fill("80019999", "rb2410", 1, "3500", "3", 1);
  Confirm();
  EXPECT_EQ("80019999", dlg->m_cbAccount->currentText());
  EXPECT_EQ("rb2410", dlg->m_cbContract->currentText());
  // The dialog's own captions, with two spaces, stay after the send because no clearing setting is
  // on.
  EXPECT_EQ("3-  卖", dlg->m_cbBuySell->currentText());
  EXPECT_EQ("2-  平", dlg->m_cbOpenClose->currentText());
  EXPECT_EQ("3500", dlg->m_editPrice->text());
}

// Group "g" has units 1 and 2, so a group volume must be a multiple of 3 and splits 1:2 across the
// members.
TEST_F(MainOrderDlgTest, GroupOrderOfTwoRealAccountsUnderOneBatchNumber) {
  Make();
  Group("g", {Member(kA1, 1), Member(kA2, 2)});
  const int64_t b1 = market->SettledInserts(kA1), b2 = market->SettledInserts(kA2);
  // The next successful group order takes the current highest batch number plus one.
  const int32_t batch = CGlobleDataManager::instance()->m_nMaxBatchNo.load() + 1;

  // Volume 5 is no multiple of 3: nothing goes, no batch number is used.
  Fill("*g", "rb2410", 0, "3503", "5", 0);
  Confirm();
  EXPECT_EQ(QStringList{"委托手数不为组客户手数总和的整数倍0!"}, BoxTexts());
  // The highest batch number is unchanged by the refusal.
  EXPECT_EQ(batch - 1, CGlobleDataManager::instance()->m_nMaxBatchNo.load());

  boxes.clear();
  // Volume 6 gives 6/3=2 rounds: 2×1=2 lots for kA1 and 2×2=4 lots for kA2, both under one new
  // batch number.
  Fill("*g", "rb2410", 0, "3503", "6", 0);
  Confirm();
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  EXPECT_EQ(batch, CGlobleDataManager::instance()->m_nMaxBatchNo.load());
  EXPECT_EQ(b1 + 1, market->SettledInserts(kA1));
  EXPECT_EQ(b2 + 1, market->SettledInserts(kA2));
  // Both members' orders must show up under that batch number, one each, before their volumes are
  // read.
  ASSERT_TRUE(Until([&] { return BatchOrders(kA1, batch).size() == 1 && BatchOrders(kA2, batch).size() == 1; }));
  EXPECT_EQ(2, BatchOrders(kA1, batch)[0].vol());
  EXPECT_EQ(4, BatchOrders(kA2, batch)[0].vol());
  // One log line per member, in member order.
  ASSERT_EQ(2, logLines.size());
  EXPECT_TRUE(
      logLines[0].startsWith(QStringLiteral("批量委托,批次号=%1 account_no=80010001, contract=rb2410 bs_flag=0, "
                                            "eo_flag = 0, vol = 2, price = 3503,")
                                 .arg(batch)))
      << logLines[0].toStdString();
  EXPECT_TRUE(logLines[1].contains("account_no=80010002")) << logLines[1].toStdString();
  // The group stays in the history with its "*".
  EXPECT_EQ("*g", dlg->m_cbAccount->itemText(0));
}

// Invalid groups are refused before any batch number or log line; members that cannot be sent are
// skipped or stop the rest.
TEST_F(MainOrderDlgTest, GroupOrderChecksSkipsAndRefusals) {
  Make();
  // Four groups: units all 0, a negative unit, a zero unit in the middle, and an account that is
  // not logged in in the middle.
  Group("zero", {Member(kA1, 0), Member(kA2, 0)});
  Group("neg", {Member(kA1, 2), Member(kA2, -1)});
  Group("skip", {Member(kA1, 1), Member(kA2, 0), Member(kA3, 1)});
  Group("out", {Member(kA1, 1), Member("80010009", 1), Member(kA3, 1)});
  CGlobleData& store = *CGlobleDataManager::instance();
  const int32_t start = store.m_nMaxBatchNo.load();
  const int64_t b1 = market->SettledInserts(kA1), b2 = market->SettledInserts(kA2), b3 = market->SettledInserts(kA3);

  // Refusals in the order the dialog checks them: an unknown contract is reported even for an
  // unknown group.
  const struct {
    const char* account;
    const char* contract;
    const char* volume;
    const char* box;
  } refusals[] = {
      {"*nobody", "zz9999", "6", "合约信息不存在！"},
      {"*nobody", "rb2410", "6", "客户组[nobody]不存在!"},
      {"*", "rb2410", "6", "客户组[]不存在!"},
      {"*zero", "rb2410", "6", "组客户委托手数总和不能为0"},
      {"*neg", "rb2410", "1", "客户组[neg]中客户手数不能为负数!"},
  };
  for (const auto& r : refusals) {
    boxes.clear();
    Fill(r.account, r.contract, 0, "3504", r.volume, 0);
    Confirm();
    EXPECT_EQ(QStringList{QString::fromUtf8(r.box)}, BoxTexts()) << r.account;
  }
  // No refusal used a batch number or wrote a log line.
  EXPECT_EQ(start, store.m_nMaxBatchNo.load());
  EXPECT_TRUE(logLines.isEmpty());

  // A member with nothing to send is skipped; the later member still goes.
  boxes.clear();
  // Units 1, 0, 1 sum to 2, so volume 2 is one round: kA1 and kA3 get 1 lot each and kA2's 0 is
  // reported in the box.
  Fill("*skip", "rb2410", 0, "3504", "2", 0);
  Confirm();
  EXPECT_EQ(QStringList{"批量下单：以下客户可下单手数为0，未发送：80010002"}, BoxTexts());
  // Three log lines are expected for the three members, the skipped one included.
  EXPECT_EQ(3, logLines.size());
  EXPECT_EQ(b3 + 1, market->SettledInserts(kA3));
  EXPECT_TRUE(Until([&] { return BatchOrders(kA3, start + 1).size() == 1; }));
  EXPECT_TRUE(BatchOrders(kA2, start + 1).empty());

  // The second of three is not logged in: the first stands, the third is not sent.
  boxes.clear();
  logLines.clear();
  // Units 1, 1, 1 and volume 3 give 1 lot each; the send stops at the member that is not logged
  // in.
  Fill("*out", "rb2410", 0, "3504", "3", 0);
  Confirm();
  EXPECT_EQ(QStringList{"批量下单失败,客户号= 80010009 原因=客户未登录!"}, BoxTexts());
  EXPECT_EQ(2, logLines.size());
  // The stopped group order still used its batch number, start+2.
  EXPECT_EQ(start + 2, store.m_nMaxBatchNo.load());
  // kA1 has its insert from "*skip" plus this one; kA3 keeps only the one from "*skip".
  EXPECT_EQ(b1 + 2, market->SettledInserts(kA1));
  EXPECT_EQ(b2, market->SettledInserts(kA2));
  EXPECT_EQ(b3 + 1, market->SettledInserts(kA3));
  ASSERT_TRUE(Until([&] { return BatchOrders(kA1, start + 2).size() == 1; }));
  EXPECT_TRUE(BatchOrders(kA3, start + 2).empty());
  // The next group order takes the next number.
  boxes.clear();
  // After a stopped group order the numbering goes on at start+3.
  Fill("*skip", "rb2410", 0, "3504", "2", 0);
  Confirm();
  EXPECT_EQ(start + 3, store.m_nMaxBatchNo.load());
}

// Each member's share is cut to what it can open or close; a member left with nothing is skipped
// with one box.
TEST_F(MainOrderDlgTest, GroupMembersAreCappedToWhatTheyCanOpenOrClose) {
  Make();
  StubTrading stub;
  stub.Account("S1", 100000);  // 100 lots of 1000 at price 1000
  stub.Account("S2", 50000);
  stub.Contract("stub01");
  // A spread contract, which the third case shows is never capped.
  stub.Contract("SP stub01&stub02");
  // S1 holds a short position of 2, which the buy side of these orders closes.
  stub.Position("S1", "stub01", "1", 2);  // a short position that a buy closes
  Group("s", {Member("S1", 1), Member("S2", 1)});
  // Each row gives the contract, open or close, the group volume and the lots expected per member.
  const struct {
    const char* what;
    const char* contract;
    int openClose;
    const char* volume;
    // With units 1 and 1 each member is asked for half the volume: 200 to open in the first row, 3
    // to close in the other two.
    int s1, s2;  // volumes sent, 0: none
  } cases[] = {
      {"open capped", "stub01", 0, "400", 100, 50},
      {"close capped, nothing to close skipped", "stub01", 1, "6", 2, 0},
      {"spread never capped", "SP stub01&stub02", 1, "6", 3, 3},
  };
  for (const auto& c : cases) {
    stub.link.orders.clear();
    boxes.clear();
    Fill("*s", c.contract, 0, "1000", c.volume, c.openClose);
    Confirm();
    // Lots are summed per account in case a member's share is split over several orders.
    std::map<std::string, int> sent;
    for (const CST::OrderData& o : stub.link.orders) sent[o.account_no()] += o.vol();
    EXPECT_EQ(c.s1, sent["S1"]) << c.what;
    EXPECT_EQ(c.s2, sent["S2"]) << c.what;
    // A box is expected only in the row where S2 sends nothing.
    EXPECT_EQ(c.s2 == 0 ? 1 : 0, boxes.size()) << c.what;
  }
}

// After a refresh the available-fund figure equals the fund the store received from the exchange,
// formatted with two decimals.
TEST_F(MainOrderDlgTest, FiguresAfterRefreshAreTheExchangesFunds) {
  Make();
  // Fund updates from the hub are passed to the dialog; TearDown removes this callback.
  Hub().onFund = [this](const CST::FundData& fund) { dlg->OnFundUpdated(&fund); };
  dlg->m_cbAccount->SetTypedText(QString::fromStdString(kA1));
  dlg->SetContract("rb2410");
  dlg->m_editPrice->setText("3650");
  CGlobleData& store = *CGlobleDataManager::instance();
  // Erasing kA1's fund from the store means the figure can only come from the refresh's answer.
  StoreTestAccess(store).m_mapFund.Erase(kA1);
  QTest::mouseClick(dlg->m_btnRefresh, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty());
  CST::FundData fund;
  // Polls until the store has kA1's fund again and the figure shows that amount.
  ASSERT_TRUE(Until([&] {
    return StoreTestAccess(store).m_mapFund.Get(kA1, fund) &&
           dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text() ==
               QStringLiteral("可用资金\t%1").arg(fund.avail_fund(), 0, 'f', 2);
  })) << dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text().toStdString();
  EXPECT_GT(fund.avail_fund(), 0);
  EXPECT_GE(Hub().fundUpdates, 1);
  // A buy closes the short position of 2.
  ASSERT_TRUE(Until([&] {
    // Figures are refreshed on each poll because the position may arrive after the fund.
    dlg->RefreshFigures();
    return dlg->m_pFigure[CMainOrderDlg::kCanClose]->text() == "可平手数\t2";
  }));
  // The open figure comes once the account's rates are known.
  EXPECT_TRUE(Until([&] { return dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text() != "可开手数\t"; }));
  EXPECT_TRUE(dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text().startsWith("可开手数\t"));

  // With price 0 the open figure has no number.
  dlg->m_editPrice->setText("0");
  dlg->RefreshFigures();
  EXPECT_EQ("可开手数\t", dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());

  // A group keeps the resting texts; a refusal of the refresh is reported.
  dlg->m_cbAccount->SetTypedText("*g");
  dlg->RefreshFigures();
  EXPECT_EQ("可用资金", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  EXPECT_EQ("可平今数", dlg->m_pFigure[CMainOrderDlg::kCanCloseToday]->text());
  dlg->m_cbAccount->SetTypedText("80019999");
  // A refresh for an account that is not logged in gives the fund query's refusal box and leaves
  // the caption.
  QTest::mouseClick(dlg->m_btnRefresh, Qt::LeftButton);
  EXPECT_EQ(QStringList{"查询资金失败，错误原因：客户未登录!"}, BoxTexts());
  EXPECT_EQ("可用资金", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
}

// The open figure is filled once the store has the rates it fetched on demand, without any fund
// update.
TEST_F(MainOrderDlgTest, FiguresWaitForTheAccountsRatesAndFillWhenTheyArrive) {
  Make();
  CGlobleData& store = *CGlobleDataManager::instance();
  dlg->SetContract("rb2410");
  dlg->m_cbBuySell->setCurrentIndex(0);
  dlg->m_editPrice->setText("3650");
  // As after a login whose start-up has not asked for the rates yet: the
  // store asks the exchange when the figures need them.
  ASSERT_TRUE(Until([&] { return StoreTestAccess(store).m_mapFund.Contains(kA1); }));
  // Removes the margin rate the open figure needs for kA1 and rb2410.
  StoreTestAccess(store).m_mapMarginRate.Erase(AccountCodeKey(kA1, "rb2410", "11"));
  const int index = dlg->m_cbAccount->findText(QString::fromStdString(kA1));
  ASSERT_GE(index, 0);
  dlg->m_cbAccount->setCurrentIndex(index);
  // Qt's setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's
  // choice would.
  emit dlg->m_cbAccount->activated(index);
  // Right after the choice the fund is shown but the open figure is still empty.
  EXPECT_EQ("可开手数\t", dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());
  EXPECT_TRUE(dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text().startsWith("可用资金\t"));
  EXPECT_NE("可用资金\t", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  // No fund update comes: the dialog fills the figure when the rates are in.
  ASSERT_TRUE(Until([&] { return dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text() != "可开手数\t"; }));
  // The expected figure is recomputed from the same store for the same account, contract, side and
  // price.
  const orderentry::CEntryStore entry(TestStore(), TestConfig());
  const OrderVolumeInfo info = entry.CalcVolumes(QString::fromStdString(kA1), "rb2410", "0", false, 3650);
  // The check is only meaningful if that computation has an open value at all.
  ASSERT_TRUE(info.open_filled);
  EXPECT_GT(info.can_open(), 0);
  EXPECT_EQ(QStringLiteral("可开手数\t%1").arg(info.can_open()), dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());
}

// Rates that never come (a back office that does not answer) end the
// figures' retry timer after its tries instead of keeping it running; figures
// of another contract try again, and stop as soon as their rates are in.
TEST_F(MainOrderDlgTest, FigureRetryEndsWhenTheRatesNeverCome) {
  StubTrading stub;
  stub.Contract("stub01");
  stub.Contract("stub02");
  // S1 is added after the contracts, so the stub gives S1 no rates for them.
  stub.Account("S1", 1e6);  // after the contracts: no rates for S1
  Make();
  QTimer& retry = dlg->FigureRetryTimer();
  // A 1 ms interval makes the tries run out quickly; each timeout is counted in looks.
  retry.setInterval(1);
  int looks = 0;
  QObject::connect(&retry, &QTimer::timeout, [&looks] { ++looks; });
  dlg->m_cbAccount->SetTypedText("S1");
  dlg->SetContract("stub01");
  dlg->m_cbBuySell->setCurrentIndex(0);
  dlg->m_editPrice->setText("3650");
  dlg->RefreshFigures();
  ASSERT_TRUE(retry.isActive());
  ASSERT_TRUE(Until([&] { return !retry.isActive(); })) << looks << " looks and still running";
  EXPECT_GT(looks, 0);
  // The timer fired at least once and no more than kTries times.
  EXPECT_LE(looks, orderentry::CFigureRetry::kTries);
  const int ended = looks;
  // After 50 ms the timer has not restarted and counted no further look.
  QTest::qWait(50);
  EXPECT_FALSE(retry.isActive());
  EXPECT_EQ(ended, looks);
  EXPECT_EQ("可开手数\t", dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());

  // Another contract: its figures look again, and end when its rates arrive.
  looks = 0;
  // A 30 ms interval leaves time to put the rates in before the tries run out.
  retry.setInterval(30);
  dlg->SetContract("stub02");
  dlg->RefreshFigures();
  ASSERT_TRUE(retry.isActive());
  CGlobleData& store = *CGlobleDataManager::instance();
  // Commission and margin rates for S1 on stub02 are set directly in the store, with margin ratios
  // of 0.1.
  const AccountCodeKey key("S1", "stub02");
  CST::CommiRateData commi;
  commi.set_account_no("S1");
  commi.set_contract("stub02");
  StoreTestAccess(store).m_mapCommiRate.Set(key, commi);
  CST::MarginRateData margin;
  margin.set_account_no("S1");
  margin.set_contract("stub02");
  margin.set_longmarginratiobymoney(0.1);
  margin.set_shortmarginratiobymoney(0.1);
  StoreTestAccess(store).m_mapMarginRate.Set(key, margin);
  // The result is kept so the rates can be erased before the assertion, which would otherwise
  // return early and leave them in the store.
  const bool filled =
      Until([&] { return !retry.isActive() && dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text() != "可开手数\t"; });
  StoreTestAccess(store).m_mapCommiRate.Erase(key);
  StoreTestAccess(store).m_mapMarginRate.Erase(key);
  ASSERT_TRUE(filled) << dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text().toStdString();
  // The timer ended before its last try because the rates arrived.
  EXPECT_LT(looks, orderentry::CFigureRetry::kTries);
}

// The control sequence setting orders the four middle fields of the focus ring, which wraps from
// refresh to account.
TEST_F(MainOrderDlgTest, KeyRingFollowsTheSequence) {
  const struct {
    const char* sequence;
    // Expected focus after each key press; the first entry is where the walk starts.
    std::vector<int> ring;
  } cases[] = {
      {"abcd",
       {IDC_ORDER_ACCOUNT, IDC_ORDER_CONTRACT, IDC_ORDER_BUYSELL, IDC_ORDER_OPENCLOSE, IDC_ORDER_PRICE,
        IDC_ORDER_VOLUME, IDC_ORDER_CONFIRM, IDC_ORDER_REFRESH, IDC_ORDER_ACCOUNT}},
      {"dcba",
       {IDC_ORDER_ACCOUNT, IDC_ORDER_CONTRACT, IDC_ORDER_VOLUME, IDC_ORDER_PRICE, IDC_ORDER_OPENCLOSE,
        IDC_ORDER_BUYSELL, IDC_ORDER_CONFIRM, IDC_ORDER_REFRESH, IDC_ORDER_ACCOUNT}},
  };
  for (const auto& c : cases) {
    CConfigManager::instance()->m_InterFaceSet.set_orderctrlsequnce(c.sequence);
    // A new dialog is built for each sequence so the setting is read at creation.
    TestOrderWindows().DeleteMainOrderDlg();
    Make();
    dlg->m_editPrice->setText("3650");
    dlg->FocusAccount();
    // Keys cycle Down, Return, Tab from step 1 on (index i % 3), so all three must move forward
    // the same way.
    const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Down, Qt::Key_Return};
    for (size_t i = 1; i < c.ring.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), keys[i % 3]);
      EXPECT_EQ(QString::number(c.ring[i]), FocusName()) << c.sequence << " step " << i;
      // Landing on the price selects its whole text.
      if (c.ring[i] == IDC_ORDER_PRICE) {
        EXPECT_EQ("3650", dlg->m_editPrice->selectedText()) << "landing selects the price";
      }
    }
    // Up walks back.
    for (size_t i = c.ring.size() - 1; i > 0; --i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
      EXPECT_EQ(QString::number(c.ring[i - 1]), FocusName()) << c.sequence << " back " << i;
    }
  }
  // Keys from outside the ring move nothing; Enter on refresh queries nothing.
  dlg->m_chkHedge->setFocus();
  QTest::keyClick(dlg->m_chkHedge, Qt::Key_Down);
  EXPECT_EQ(QString::number(IDC_ORDER_HEDGE), FocusName());
  dlg->m_cbAccount->SetTypedText("80019999");
  dlg->m_btnRefresh->setFocus();
  QTest::keyClick(dlg->m_btnRefresh, Qt::Key_Return);
  // Enter on refresh only moves to the account: no refusal box appears for the unknown account, so
  // no query went out.
  EXPECT_EQ(QString::number(IDC_ORDER_ACCOUNT), FocusName());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(MainOrderDlgTest, TypedFieldsMoveUpAndDownWithoutSelecting) {
  // With "cabd" the price comes right after the contract.
  CConfigManager::instance()->m_InterFaceSet.set_orderctrlsequnce("cabd");
  Make();
  dlg->m_editPrice->setText("3650");
  dlg->m_cbContract->setFocus();
  QTest::keyClick(dlg->m_cbContract, Qt::Key_Down);
  EXPECT_EQ(QString::number(IDC_ORDER_PRICE), FocusName());
  EXPECT_FALSE(dlg->m_editPrice->hasSelectedText());
  // Down from the contract puts the caret after the fourth character of "3650" instead of
  // selecting it.
  EXPECT_EQ(4, dlg->m_editPrice->cursorPosition());
  dlg->m_cbAccount->setFocus();
  QTest::keyClick(dlg->m_cbAccount, Qt::Key_Up);
  // Up from the account wraps back to refresh.
  EXPECT_EQ(QString::number(IDC_ORDER_REFRESH), FocusName());
}

TEST_F(MainOrderDlgTest, EscapeWheelAndTypedCharacters) {
  MessageRecorder popup;
  // Strip: Esc does nothing at all.
  Make(0);
  dlg->SetNotifyWnd(popup.Handle());
  dlg->m_editPrice->setFocus();
  QTest::keyClick(dlg->m_editPrice, Qt::Key_Escape);
  Settle();
  EXPECT_TRUE(popup.messages.empty());
  EXPECT_TRUE(dlg->isVisible());
  delete dlg;
  // Popup form: Esc asks the popup to hide.
  Make(1, 200, 520);
  dlg->SetNotifyWnd(popup.Handle());
  dlg->m_cbAccount->setFocus();
  QTest::keyClick(dlg->m_cbAccount, Qt::Key_Escape);
  Settle();
  ASSERT_EQ(1u, popup.messages.size());
  EXPECT_EQ(WM_HIDE_ORDER_POPUP, popup.messages[0].first);
  // The keep box tells its state.
  QTest::mouseClick(dlg->m_chkKeepWindow, Qt::LeftButton, {}, QPoint(5, 10));
  Settle();
  ASSERT_EQ(2u, popup.messages.size());
  EXPECT_EQ(WM_KEEP_ORDER_POPUP, popup.messages[1].first);
  // The message's second value is 1 after the box has been checked.
  EXPECT_EQ(1u, popup.messages[1].second);

  // The wheel changes no list.
  dlg->m_cbBuySell->setCurrentIndex(0);
  // One wheel notch down (delta -120) over the side list.
  QWheelEvent wheel(QPointF(5, 5), dlg->m_cbBuySell->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(dlg->m_cbBuySell, &wheel);
  EXPECT_EQ(0, dlg->m_cbBuySell->currentIndex());

  // Only digits and one point reach the price; paste is filtered alike.
  dlg->m_editPrice->clear();
  dlg->m_editPrice->setFocus();
  // Letters, the dash, the space and the second point are dropped: "3a6-5.0.5 " keeps 3, 6, 5,
  // '.', 0, 5, giving "365.05".
  QTest::keyClicks(dlg->m_editPrice, "3a6-5.0.5 ");
  EXPECT_EQ("365.05", dlg->m_editPrice->text());
  QTest::keyClick(dlg->m_editPrice, Qt::Key_Backspace);
  EXPECT_EQ("365.0", dlg->m_editPrice->text());
  dlg->m_editPrice->clear();
  QApplication::clipboard()->setText("1e2,3.4.5x");
  // The paste check is only meaningful if the clipboard holds the text.
  ASSERT_EQ("1e2,3.4.5x", QApplication::clipboard()->text());
  QTest::keyClick(dlg->m_editPrice, Qt::Key_V, Qt::ControlModifier);
  // Pasting "1e2,3.4.5x" keeps 1, 2, 3, the first point, 4 and 5, giving "123.45".
  EXPECT_EQ("123.45", dlg->m_editPrice->text());
}

// The price spin steps by the chosen contract's tick, or by 1 when no contract is chosen.
TEST_F(MainOrderDlgTest, SpinsStepByTheChosenContract) {
  Make();
  // Each case picks the contract in its own way, then clicks one spin button once.
  struct Case {
    const char* what;
    std::function<void()> chooseContract;
    const char* price;
    bool up;
    const char* expected;
  };
  const Case cases[] = {
      {"unknown up", [this] { dlg->m_cbContract->SetTypedText("zz9999"); }, "3500", true, "3501"},
      {"unknown down", [this] { dlg->m_cbContract->SetTypedText("zz9999"); }, "3500", false, "3499"},
      {"au2408 up", [this] { dlg->SetContract("au2408"); }, "560.00", true, "560.02"},
      {"au2408 down", [this] { dlg->SetContract("au2408"); }, "560.00", false, "559.98"},
      {"typed, not chosen", [this] { SetComboText(dlg->m_cbContract, "au2408"); }, "560.00", true, "561"},
      {"never below 0", [this] { dlg->SetContract("au2408"); }, "0.01", false, "0.00"},
  };
  for (const Case& c : cases) {
    c.chooseContract();
    dlg->m_editPrice->setText(c.price);
    QTest::mouseClick(c.up ? dlg->m_spinPrice->UpButton() : dlg->m_spinPrice->DownButton(), Qt::LeftButton);
    EXPECT_EQ(c.expected, dlg->m_editPrice->text()) << c.what;
  }
  dlg->m_editVolume->setText("1");
  QTest::mouseClick(dlg->m_spinVolume->UpButton(), Qt::LeftButton);
  EXPECT_EQ("2", dlg->m_editVolume->text());
  // Three downs from 2 give 1, then 0, then 0 again.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(dlg->m_spinVolume->DownButton(), Qt::LeftButton);
  EXPECT_EQ("0", dlg->m_editVolume->text());
}

// Account and contract lists, their refills, and what the deal, quote and direction calls set.
TEST_F(MainOrderDlgTest, ListsContractsAndTheDealToOrderMessage) {
  Make();
  // The store's accounts, without the market-data name and without repeats.
  for (const std::string& a : {kA1, kA2, kA3}) EXPECT_TRUE(dlg->m_cbAccount->HasItem(QString::fromStdString(a)));
  const int accounts = dlg->m_cbAccount->count();
  // The market-data user and an account already listed are not added.
  dlg->AddAccount(kMarketDataUser);
  dlg->AddAccount(QString::fromStdString(kA1));
  EXPECT_EQ(accounts, dlg->m_cbAccount->count());
  dlg->AddAccount("80019998");
  // A new account from AddAccount is appended at the end of the list.
  EXPECT_EQ("80019998", dlg->m_cbAccount->itemText(accounts));

  // Typing a contract gives the store's letter case, caret at the end.
  dlg->m_cbContract->setFocus();
  dlg->m_cbContract->lineEdit()->clear();
  // Typed upper case becomes the store's "rb2410", with the caret after the sixth character.
  QTest::keyClicks(dlg->m_cbContract, "RB2410");
  EXPECT_EQ("rb2410", dlg->m_cbContract->currentText());
  EXPECT_EQ(6, dlg->m_cbContract->lineEdit()->cursorPosition());

  // Refills keep what is typed.
  dlg->m_cbContract->lineEdit()->clear();
  QTest::keyClicks(dlg->m_cbContract, "cu24");
  dlg->m_cbAccount->SetTypedText("8001");
  const int contracts = dlg->m_cbContract->count();
  // Refilling twice adds no duplicates and keeps the typed texts of both boxes.
  dlg->RefreshContractList();
  dlg->RefreshContractList();
  dlg->RefreshAccountList();
  EXPECT_EQ("cu24", dlg->m_cbContract->currentText());
  EXPECT_EQ("8001", dlg->m_cbAccount->currentText());
  EXPECT_EQ(contracts, dlg->m_cbContract->count());

  // A deal double click: that contract to close.
  QString contract = "cu2407";
  // A deal double click chooses that contract, sets open/close to close and the side to the first
  // item.
  SendWindowMessage<WM_DEAL_TO_ORDER>(dlg->GetSafeHwnd(), contract);
  EXPECT_EQ("cu2407", dlg->m_cbContract->currentText());
  EXPECT_EQ("cu2407", dlg->m_cbContract->SelectedText());
  EXPECT_EQ("2-  平", dlg->m_cbOpenClose->currentText());
  EXPECT_EQ("1-买", dlg->m_cbBuySell->currentText());

  // A quote click's marker price leaves the price as it was; a price of
  // another contract does not stay.
  dlg->m_editPrice->setText("3650");
  // The marker price is the largest double printed with two decimals; for the chosen contract it
  // leaves the price alone.
  dlg->SetContractPrice("cu2407", QString::number(1.7976931348623157e308, 'f', 2));
  EXPECT_EQ("3650", dlg->m_editPrice->text());
  // For another contract the marker clears the price and chooses that contract.
  dlg->SetContractPrice("rb2410", QString::number(1.7976931348623157e308, 'f', 2));
  EXPECT_EQ("", dlg->m_editPrice->text());
  EXPECT_EQ("rb2410", dlg->m_cbContract->SelectedText());
  dlg->SetContractPrice("rb2410", "3651");
  EXPECT_EQ("3651", dlg->m_editPrice->text());
  dlg->SetDirection(1);
  EXPECT_EQ("3-  卖", dlg->m_cbBuySell->currentText());
  // Direction 7 is outside both items and leaves the side as it was.
  dlg->SetDirection(7);
  EXPECT_EQ("3-  卖", dlg->m_cbBuySell->currentText());
}

// Leaving a known group account replaces the volume with the sum of the group's units.
TEST_F(MainOrderDlgTest, LeavingAGroupAccountPutsTheGroupsUnitVolume) {
  Make();
  Group("g", {Member(kA1, 1), Member(kA2, 2)});
  const struct {
    const char* account;
    const char* volume;
    const char* expected;
  } cases[] = {{"*g", "7", "3"}, {"*unknown", "7", "7"}, {"*unknown", "", "1"}, {"80010001", "7", "7"}};
  for (const auto& c : cases) {
    dlg->m_editVolume->setText(c.volume);
    dlg->m_cbAccount->setFocus();
    dlg->m_cbAccount->SetTypedText(c.account);
    // Tab moves the focus out of the account, which is what triggers the unit volume.
    QTest::keyClick(dlg->m_cbAccount, Qt::Key_Tab);
    EXPECT_EQ(c.expected, dlg->m_editVolume->text()) << c.account;
  }
}

TEST_F(MainOrderDlgTest, StripLayoutFollowsTheFormulasAtTwoWidths) {
  // At W=1200: t=150, u=115, G=185, so the contract box starts at x=225 and the figures at 185,
  // 370, 555 and 740. At W=900: t=100, u=65, G=125.
  for (int W : {900, 1200}) {
    TestOrderWindows().DeleteMainOrderDlg();
    Make(0, W, 90);
    const int t = (W - 300) / 6, u = t - 35, G = (W - 275) / 5;
    EXPECT_EQ(QRect(10, 13, 30, 20), Child<QWidget>(dlg, IDC_LABEL_ACCOUNT)->geometry());
    EXPECT_EQ(QRect(45, 10, u, 20), dlg->m_cbAccount->geometry());
    EXPECT_EQ(QRect(t + 30 + 45, 10, u, 20), dlg->m_cbContract->geometry());
    // "abcd": the price is column 4, the volume column 5.
    EXPECT_EQ(QRect(4 * t + 120 + 45, 10, u, 20), dlg->m_editPrice->geometry());
    // The spin buttons sit just right of their fields, at 5t+130 and 6t+160.
    EXPECT_EQ(QRect(5 * t + 120 + 10, 10, 15, 20), dlg->m_spinPrice->geometry());
    EXPECT_EQ(QRect(6 * t + 150 + 10, 10, 20, 20), dlg->m_spinVolume->geometry());
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(QRect(k * G, 53, G, 20), dlg->m_pFigure[k - 1]->geometry());
    // Confirm and refresh are pinned 80 pixels from the right edge, one above the other.
    EXPECT_EQ(QRect(W - 80, 10, 70, 25), dlg->m_btnConfirm->geometry());
    EXPECT_EQ(QRect(W - 80, 50, 70, 25), dlg->m_btnRefresh->geometry());
    // Exit and keep-window are hidden in the strip.
    EXPECT_FALSE(dlg->m_btnExit->isVisible());
    EXPECT_FALSE(dlg->m_chkKeepWindow->isVisible());
  }
  dlg->m_cbAccount->SetTypedText(QString::fromStdString(kA1));
  dlg->SetContract("rb2410");
  dlg->m_editPrice->setText("3650");
  dlg->m_editVolume->setText("2");
  // Saves a picture of the filled strip at the last width, 1200.
  EXPECT_TRUE(SaveGrab(dlg, "order-dialog-strip"));
}

TEST_F(MainOrderDlgTest, PopupFormFollowsTheFormulas) {
  Make(1, 200, 520);
  // With W=200, N=60, so exit sits at (125, 495), the last of three 60-pixel slots.
  const int W = 200, H = 520, N = (W - 20) / 3;
  EXPECT_EQ(QRect(50, 10, W - 60, 20), dlg->m_cbAccount->geometry());
  EXPECT_EQ(QRect(50, 90, W - 60, 20), dlg->m_cbBuySell->geometry());
  EXPECT_EQ(QRect(50, 170, W - 75, 20), dlg->m_editPrice->geometry());
  EXPECT_EQ(QRect(W - 25, 210, 15, 20), dlg->m_spinVolume->geometry());
  // The last figure spans the width at y=410, above the keep box at 435.
  EXPECT_EQ(QRect(5, 410, W - 15, 20), dlg->m_pFigure[CMainOrderDlg::kCanCloseToday]->geometry());
  EXPECT_EQ(QRect(5, 435, 70, 20), dlg->m_chkKeepWindow->geometry());
  EXPECT_EQ(QRect(2 * N + 5, H - 25, N, 20), dlg->m_btnExit->geometry());
  EXPECT_TRUE(dlg->m_btnExit->isVisible());
  dlg->m_cbAccount->SetTypedText(QString::fromStdString(kA1));
  dlg->SetContract("rb2410");
  dlg->m_editPrice->setText("3650");
  dlg->m_editVolume->setText("2");
  // Figures are refreshed before the picture so they show values for kA1.
  dlg->RefreshFigures();
  EXPECT_TRUE(SaveGrab(dlg, "order-dialog-popup"));
}

TEST_F(MainOrderDlgTest, HedgeSettingsAndTheFiguresTriggers) {
  ConfigPb::ConfigInterFaceSet& set = CConfigManager::instance()->m_InterFaceSet;
  // With showsh 0 the hedge box and its label are hidden.
  set.set_showsh(0);
  Make();
  EXPECT_FALSE(dlg->m_chkHedge->isVisible());
  EXPECT_FALSE(Child<QWidget>(dlg, IDC_LABEL_HEDGE)->isVisible());
  delete dlg;
  set.set_showsh(1);
  // With default speculate on, the hedge box shows but is disabled and unchecked.
  set.set_defaultspeculate(1);
  Make();
  EXPECT_TRUE(dlg->m_chkHedge->isVisible());
  EXPECT_FALSE(dlg->m_chkHedge->isEnabled());
  EXPECT_FALSE(dlg->m_chkHedge->isChecked());
  delete dlg;
  set.set_defaultspeculate(0);

  StubTrading stub;
  stub.Account("S1", 100000);
  stub.Contract("stub01");
  // S1 holds a long position of 4, which only a sell closes.
  stub.Position("S1", "stub01", "0", 4);  // a long position that a sell closes
  Make();
  dlg->m_cbAccount->SetTypedText("S1");
  dlg->SetContract("stub01");
  // Choosing the contract fills the fund; the open figure stays empty without a price, and
  // can-close is 0 for the buy side.
  EXPECT_EQ("可用资金\t100000.00", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  EXPECT_EQ("可开手数\t", dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());
  EXPECT_EQ("可平手数\t0", dlg->m_pFigure[CMainOrderDlg::kCanClose]->text());
  // The price field losing the focus.
  TypeInto(dlg->m_editPrice, "1000");
  QTest::keyClick(dlg->m_editPrice, Qt::Key_Tab);
  // Tab out of the price refreshes the figures: 100 lots can be opened at 1000.
  EXPECT_EQ("可开手数\t100", dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());
  // The side chosen in its list.
  dlg->m_cbBuySell->setCurrentIndex(1);
  emit dlg->m_cbBuySell->activated(1);
  // Choosing sell makes the long position of 4 closable.
  EXPECT_EQ("可平手数\t4", dlg->m_pFigure[CMainOrderDlg::kCanClose]->text());
  // The hedge box: the position is speculative.
  QTest::mouseClick(dlg->m_chkHedge, Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_TRUE(dlg->m_chkHedge->isChecked());
  // With the hedge box checked the speculative position no longer counts, so 0.
  EXPECT_EQ("可平手数\t0", dlg->m_pFigure[CMainOrderDlg::kCanClose]->text());
  // An unknown account: what is not known has no number, never 0.
  dlg->m_cbAccount->SetTypedText("S9");
  dlg->RefreshFigures();
  // For an unknown account the fund and open figures stay as captions, never "0".
  EXPECT_EQ("可用资金\t", dlg->m_pFigure[CMainOrderDlg::kAvailFund]->text());
  EXPECT_EQ("可开手数\t", dlg->m_pFigure[CMainOrderDlg::kCanOpen]->text());
}

}  // namespace
