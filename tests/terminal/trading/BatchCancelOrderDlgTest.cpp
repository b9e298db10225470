// The batch cancel dialog: its list against the simulated exchange, cancel
// and re-price of a batch, the price check, the key table, and the order of
// requests and notices against a recording store.
#include <QApplication>
#include <QTest>
#include <memory>

#include "BatchCancelOrderDlg.h"
#include "ReturnViewsTestSupport.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2;

// Records the requests; refuses every order number listed in refuse.
class FakeActions : public ordercancel::IOrderActions {
 public:
  // Records the order before answering, so the list keeps every cancel that was attempted, refused
  // ones included. With refuseAll off it returns true and leaves text as it was.
  bool SendDelOrder(CST::OrderData& order, std::string& text) override {
    cancels.push_back(order);
    return Answer(order, text);
  }
  // Records re-price requests apart from cancels. Requests() adds the two lists, so a test can
  // count everything the dialog sent.
  bool ChangePrice(CST::OrderData& request, std::string& text) override {
    changes.push_back(request);
    return Answer(request, text);
  }
  // Accepts every price, so this fake never refuses a price itself.
  bool CheckNewPrice(const CST::OrderData&, double, std::string&) override { return true; }
  // Pre-increments, so the first call returns 11 when maxBatch starts at 10. The refusal test
  // checks both maxBatch and each change's algo_no against that 11.
  int32_t NewBatchNo() override { return ++maxBatch; }
  // Filters by batch number only, not by status. Any row the grid leaves out, such as the "c"
  // order in the session test, is dropped by the dialog itself.
  std::vector<CST::OrderData> OrdersOfBatch(int32_t batch) override {
    std::vector<CST::OrderData> out;
    for (const CST::OrderData& o : stored)
      if (o.algo_no() == batch) out.push_back(o);
    return out;
  }
  // Files every request for a "待报" order.
  CGlobleData::SentFiling FileForSentOrder(const CST::OrderData& request, bool changePrice, CST::OrderData&) override {
    (changePrice ? sentChanges : sentCancels).push_back(request);
    return CGlobleData::SentFiling::kFiled;
  }
  // Builds a buy of 2 at 3600 + local with a front, session and exchange. The exchange number is
  // 1000 + local * 10 + session: local 1 in session 1 gives "1011" and local 3 gives "1031", the
  // numbers the refusal texts show.
  void Store(const std::string& account, int local, int session, int batch, const std::string& status) {
    CST::OrderData o = LimitOrder(account, "rb2410", true, 3600 + local, 2, batch);
    o.set_local_no(local);
    o.set_session_id(session);
    o.set_front_id(1);
    o.set_sys_order(std::to_string(1000 + local * 10 + session));
    o.set_exch("SHFE");
    o.set_status(status);
    o.set_nvol(2);
    stored.push_back(o);
  }
  size_t Requests() const { return cancels.size() + changes.size(); }

  // Public so tests can seed stored directly and read back what was sent. sentCancels and
  // sentChanges fill only through FileForSentOrder.
  std::vector<CST::OrderData> stored, cancels, changes, sentCancels, sentChanges;
  // When set, both SendDelOrder and ChangePrice fail with the same GBK text.
  bool refuseAll = false;
  // The last batch number handed out. NewBatchNo raises it before returning it.
  int32_t maxBatch = 10;

 private:
  // Shared by both request kinds, so a refused cancel and a refused re-price carry the same reason
  // text.
  bool Answer(const CST::OrderData&, std::string& text) {
    if (!refuseAll) return true;
    text = ToGbk(QStringLiteral("撤单发送失败!"));
    return false;
  }
};

class BatchCancelOrderDlgTest : public ShellTest {
 protected:
  // The dialog and its grid read their layouts from the program's shipped files, the same ones the
  // order view uses.
  void SetUp() override {
    ShellTest::SetUp();
    UseShippedLayouts(Path("program"));
  }
  void TearDown() override {
    // The dialog is built on TestStore(), so it is destroyed before the base fixture tears down.
    dlg.reset();
    ShellTest::TearDown();
  }

  // The dialog on the store's own actions, as the order view runs it.
  CBatchCancelOrderDlg& Make(int32_t batch) { return Make(batch, storeActions); }
  // Assigning the unique_ptr destroys any dialog an earlier call made, so a loop can call Make
  // repeatedly. The batch is set before show(), so it is in place when the dialog first appears.
  CBatchCancelOrderDlg& Make(int32_t batch, ordercancel::IOrderActions& actions) {
    dlg = std::make_unique<CBatchCancelOrderDlg>(TestStore(), actions);
    dlg->m_nBatchNo = batch;
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    Settle();
    return *dlg;
  }
  // Gives rb2410 a fresh book through the hub. The tests' buys at 3601–3621 then rest, while a buy
  // at 3660 crosses and fills.
  SimMarket& Market() {
    SimMarket& m = SimMarket::Get();
    EXPECT_TRUE(m.server.Running());
    InstallHub();
    EXPECT_TRUE(m.server->Exchange().SetBook("rb2410", BookAround(3640, 3660, 100)));
    return m;
  }

  // Built at fixture construction on the same store the tests place orders through.
  ordercancel::CStoreOrderActions storeActions{TestStore()};
  std::unique_ptr<CBatchCancelOrderDlg> dlg;
};

TEST_F(BatchCancelOrderDlgTest, ListsTheWorkingOrdersOfTheBatchAndCancelsThem) {
  SimMarket& market = Market();
  CGlobleData& store = *CGlobleDataManager::instance();
  // A fresh batch number, so orders left by earlier tests cannot join this batch.
  const int32_t batch = store.NewBatchNo();
  const CST::OrderData first = PlaceResting(kA1, "rb2410", true, 3601, 1, batch);
  const CST::OrderData second = PlaceResting(kA2, "rb2410", true, 3602, 2, batch);
  const std::set<std::string> earlier = SysOrdersOf(kA1);
  // A buy at 3660 fills at once. It belongs to the batch, but once filled ("c") it must not be
  // listed or cancelled.
  CST::OrderData crossing = LimitOrder(kA1, "rb2410", true, 3660, 1, batch);
  std::string text;
  ASSERT_TRUE(store.SendOrder(crossing, text)) << text;
  // Waits for the filled order to be stored before the dialog reads the batch. Otherwise it might
  // still look like a working order.
  ASSERT_TRUE(Until([&] { return NewStoredOrder(kA1, 3660, "c", earlier, nullptr); }));

  CBatchCancelOrderDlg& d = Make(batch);
  EXPECT_EQ(QStringLiteral("批量撤单"), d.windowTitle());
  CCTComGridCtrl& grid = d.Grid();
  EXPECT_EQ(QStringLiteral("BatchCancelOrderGrid"), QString::fromStdString(grid.GetGridName()));
  EXPECT_EQ(0, grid.GetRefreshPeriod());
  EXPECT_EQ(0xBAC0BFu, grid.GetReportCtrl()->GetGridLineColor());
  // Two rows, not three: the filled order in the same batch is left out.
  ASSERT_EQ(2, grid.GetRowCount());
  ASSERT_EQ(2u, d.m_vecOrder.size());
  // New rows go on top: the later key stands first.
  EXPECT_EQ(returnrows::OrderRowKey(second), *grid.Rows().KeyAt(0));
  EXPECT_EQ(returnrows::OrderRowKey(first), *grid.Rows().KeyAt(1));
  // Column 2 shows the batch number, 5 the side, 7 the volume, 8 the price and 9 the open/close
  // flag of the later order.
  EXPECT_EQ(QString::number(batch), Cell(grid, 0, 2));
  EXPECT_EQ(QStringLiteral("买"), Cell(grid, 0, 5));
  EXPECT_EQ(QStringLiteral("开"), Cell(grid, 0, 9));
  EXPECT_EQ(QStringLiteral("3602"), Cell(grid, 0, 8));
  EXPECT_EQ(QStringLiteral("2"), Cell(grid, 0, 7));
  // By default the box is unchecked and the price edit is disabled, so Confirm cancels without
  // re-pricing.
  EXPECT_FALSE(d.m_chkChangePrice->isChecked());
  EXPECT_FALSE(d.m_editPrice->isEnabled());
  EXPECT_EQ(15, d.m_editPrice->font().pixelSize());
  EXPECT_TRUE(d.m_editPrice->font().bold());
  EXPECT_EQ(QStringLiteral("批量改价将重新发出原批次的所有未成交委托！"), d.m_stHint->text());
  EXPECT_TRUE(SaveGrab(&d, QStringLiteral("batch_cancel_dialog")));

  // The exchange's cancel counts for both accounts, taken before Confirm so the check below
  // compares against exactly two more.
  const int64_t before = Cancels(kA1) + Cancels(kA2);
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  EXPECT_TRUE(boxes.empty());
  // Cancel notices arrive asynchronously, so the test waits for both stored statuses to turn "d".
  EXPECT_TRUE(Until([&] { return StoredStatus(first) == "d" && StoredStatus(second) == "d"; }));
  EXPECT_EQ(before + 2, Cancels(kA1) + Cancels(kA2));
  (void)market;
}

// The batch grid sorts the exchange's order numbers by value, shown as
// received without their padding.
TEST_F(BatchCancelOrderDlgTest, OrderNumbersSortByValueAsReceived) {
  FakeActions actions;
  // Each number is padded with leading spaces, and the last is empty. A text sort would put "
  // 9" and "           8" before "          10".
  const char* numbers[] = {"          10", "           9", "          12", "           8", ""};
  for (int i = 0; i < 5; ++i) {
    // All five share batch 21 in one session with local numbers 40–44, so they differ only in the
    // exchange number set next.
    actions.Store(kA1, 40 + i, 1, 21, "a");
    actions.stored.back().set_sys_order(numbers[i]);
  }
  CCTComGridCtrl& grid = Make(21, actions).Grid();
  ASSERT_EQ(5, grid.GetRowCount());
  // The direction after the first click is not checked. The second click must give ascending
  // order.
  ClickHeaderOf(grid, 1);
  ClickHeaderOf(grid, 1);
  // Ascending by value: 8, 9, 10, 12, shown without padding. The empty number comes last.
  EXPECT_EQ((QStringList{"8", "9", "10", "12", ""}), ColumnTexts(grid, 1));
  ClickHeaderOf(grid, 1);
  // Descending reverses the numbers, but the empty one still stays last.
  EXPECT_EQ((QStringList{"12", "10", "9", "8", ""}), ColumnTexts(grid, 1));
}

TEST_F(BatchCancelOrderDlgTest, RepriceSendsTheRestAgainUnderOneNewBatchNumber) {
  SimMarket& market = Market();
  CGlobleData& store = *CGlobleDataManager::instance();
  const int32_t batch = store.NewBatchNo();
  const CST::OrderData first = PlaceResting(kA1, "rb2410", true, 3611, 2, batch);
  const CST::OrderData second = PlaceResting(kA2, "rb2410", true, 3612, 1, batch);
  const std::set<std::string> earlier1 = SysOrdersOf(kA1), earlier2 = SysOrdersOf(kA2);
  // The store's highest batch number before the dialog runs. The re-price must use exactly the
  // next one.
  const int32_t highest = store.m_nMaxBatchNo.load();
  // Counts every insert the exchange saw, so the check below proves the re-price sent exactly two
  // new orders.
  const int64_t inserts = market.TotalInserts();

  CBatchCancelOrderDlg& d = Make(batch);
  ASSERT_EQ(2, d.Grid().GetRowCount());
  // Checking the box enables the price edit and moves focus to it, so the keyClicks that follow
  // land there.
  ClickBox(d.m_chkChangePrice);
  EXPECT_TRUE(d.m_editPrice->isEnabled());
  EXPECT_EQ(d.m_editPrice, QApplication::focusWidget());
  QTest::keyClicks(d.m_editPrice, QStringLiteral("3615"));
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  EXPECT_TRUE(boxes.empty());

  CST::OrderData a1, a2;
  // Each account gets one new working order at 3615. earlier1 and earlier2 exclude orders that
  // already existed.
  ASSERT_TRUE(Until(
      [&] { return NewStoredOrder(kA1, 3615, "a", earlier1, &a1) && NewStoredOrder(kA2, 3615, "a", earlier2, &a2); }));
  // Both re-sent orders share a single new batch number, highest + 1, rather than one number each.
  EXPECT_EQ(highest + 1, store.m_nMaxBatchNo.load());
  EXPECT_EQ(highest + 1, a1.algo_no());
  EXPECT_EQ(highest + 1, a2.algo_no());
  // Volumes carry over from the old orders: 2 for the first and 1 for the second.
  EXPECT_EQ(2, a1.vol());
  EXPECT_EQ(1, a2.vol());
  // The old orders are cancelled as part of the re-price.
  EXPECT_EQ("d", StoredStatus(first));
  EXPECT_EQ("d", StoredStatus(second));
  EXPECT_EQ(inserts + 2, market.TotalInserts());
}

TEST_F(BatchCancelOrderDlgTest, PricesBelowTheTickAreRefusedAndNothingIsSent) {
  SimMarket& market = Market();
  CGlobleData& store = *CGlobleDataManager::instance();
  const int32_t batch = store.NewBatchNo();
  const CST::OrderData resting = PlaceResting(kA1, "rb2410", true, 3621, 1, batch);
  const int32_t highest = store.m_nMaxBatchNo.load();
  const int64_t cancels = Cancels(kA1);

  CBatchCancelOrderDlg& d = Make(batch);
  ClickBox(d.m_chkChangePrice);
  // Zero, a negative, an empty text and a value too small for any tick all give the same message.
  // The dialog stays open, so each one is tried on the same dialog.
  for (const char* price : {"0", "-1", "", "0.000001"}) {
    // Cleared on each pass, so BoxTexts() shows only the message for that price.
    boxes.clear();
    d.m_editPrice->setText(QString::fromUtf8(price));
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    EXPECT_EQ(QStringList{QStringLiteral("改价价格不能为0!")}, BoxTexts()) << price;
    EXPECT_TRUE(d.isVisible());
  }
  // A refused price uses up no batch number.
  EXPECT_EQ(highest, store.m_nMaxBatchNo.load());
  // A marker order's return comes after any request sent before it.
  market.SettledInserts(kA1);
  // Still the count from before the dialog, with the order still working ("a"): no cancel reached
  // the exchange.
  EXPECT_EQ(cancels, Cancels(kA1));
  EXPECT_EQ("a", StoredStatus(resting));

  // The exit button sends nothing either.
  QTest::mouseClick(d.m_btnExit, Qt::LeftButton);
  EXPECT_EQ(QDialog::Rejected, d.result());
  market.SettledInserts(kA1);
  EXPECT_EQ(cancels, Cancels(kA1));
}

TEST_F(BatchCancelOrderDlgTest, BatchZeroListsAndSendsNothing) {
  FakeActions fake;
  // Both orders are stored with batch 0. The dialog lists and sends nothing for batch 0, with or
  // without a re-price.
  fake.Store("80010001", 1, 1, 0, "a");
  fake.Store("80010001", 2, 1, 0, "p");
  for (bool reprice : {false, true}) {
    CBatchCancelOrderDlg& d = Make(0, fake);
    EXPECT_EQ(0, d.Grid().GetRowCount());
    if (reprice) {
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editPrice, QStringLiteral("3600"));
    }
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    // Confirm still closes with Accepted even though there was nothing to send.
    EXPECT_EQ(QDialog::Accepted, d.result());
  }
  EXPECT_EQ(0u, fake.Requests());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(BatchCancelOrderDlgTest, OrdersOfTwoSessionsOrAccountsWithOneLocalNumberKeepTheirRows) {
  FakeActions fake;
  // The first two orders share account and local number 7 but differ in session. The third reuses
  // 7 in another account. All three must keep separate rows.
  fake.Store("80010001", 7, 1, 5, "a");
  fake.Store("80010001", 7, 2, 5, "a");
  fake.Store("80010002", 7, 1, 5, "p");
  // A "c" order in the batch, which the dialog leaves out. That gives three rows, not four.
  fake.Store("80010002", 8, 1, 5, "c");
  CBatchCancelOrderDlg& d = Make(5, fake);
  EXPECT_EQ(3, d.Grid().GetRowCount());
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  ASSERT_EQ(3u, fake.cancels.size());
  // Exchange numbers "1071" and "1072": the two session-1/2 orders stay apart rather than one
  // replacing the other.
  EXPECT_NE(fake.cancels[0].sys_order(), fake.cancels[1].sys_order());
}

TEST_F(BatchCancelOrderDlgTest, RefusalsAreShownOnceEveryRequestIsOut) {
  FakeActions fake;
  fake.refuseAll = true;
  for (int local : {1, 2, 3}) fake.Store("80010001", local, 1, 5, "a");
  std::vector<size_t> requestsAtBox;
  // Records, for each message box, how many requests had been sent at that moment.
  ScopedMessageBoxHook boxHook([&](const MessageBoxCall& call) {
    boxes.push_back(call);
    requestsAtBox.push_back(fake.Requests());
    return IDOK;
  });
  CBatchCancelOrderDlg& d = Make(5, fake);
  ClickBox(d.m_chkChangePrice);
  QTest::keyClicks(d.m_editPrice, QStringLiteral("3650"));
  QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  EXPECT_EQ(QDialog::Accepted, d.result());
  // {3, 3, 3}: all three re-price requests go out before the first refusal is shown, then one box
  // per refusal.
  EXPECT_EQ((std::vector<size_t>{3, 3, 3}), requestsAtBox);
  // The first refusal names the account, the exchange, exchange number 1011 (local 1, session 1)
  // and the reason text from Answer.
  EXPECT_EQ(QStringLiteral("80010001,上期所,委托号:1011,撤单发送失败!"), BoxTexts().value(0));
  // Exactly one batch number is taken for the whole re-price, and each change carries it.
  EXPECT_EQ(11, fake.maxBatch);
  for (const CST::OrderData& c : fake.changes) EXPECT_EQ(11, c.algo_no());

  boxes.clear();
  requestsAtBox.clear();
  CBatchCancelOrderDlg& again = Make(5, fake);
  QTest::mouseClick(again.m_btnConfirm, Qt::LeftButton);
  // The second dialog cancels without re-pricing. Three more requests bring the count to six
  // before any box appears.
  EXPECT_EQ((std::vector<size_t>{6, 6, 6}), requestsAtBox);
  // A refused cancel uses a different wording than a refused re-price. The third box is for local
  // 3, number 1031.
  EXPECT_EQ(QStringLiteral("80010001,上期所,委托号:1031,撤单失败，错误原因:撤单发送失败!"), BoxTexts().value(2));
}

TEST_F(BatchCancelOrderDlgTest, KeyTable) {
  FakeActions fake;
  fake.Store("80010001", 1, 1, 5, "a");
  // Indexes into the widgets array built for each case.
  enum Focus { kEdit, kConfirm, kExit, kCheck };
  struct Case {
    int key;
    Focus from;
    int to;      // the focus after; -1: the dialog has ended
    int result;  // when ended
  } cases[] = {
      {Qt::Key_Return, kEdit, kConfirm, 0},
      {Qt::Key_Return, kConfirm, -1, QDialog::Accepted},
      {Qt::Key_Enter, kExit, -1, QDialog::Rejected},
      {Qt::Key_Return, kCheck, kCheck, 0},
      {Qt::Key_Left, kExit, kConfirm, 0},
      {Qt::Key_Right, kExit, kConfirm, 0},
      {Qt::Key_Left, kConfirm, kExit, 0},
      {Qt::Key_Right, kConfirm, kExit, 0},
      {Qt::Key_Left, kEdit, kEdit, 0},
      {Qt::Key_Right, kCheck, kCheck, 0},
      {Qt::Key_Up, kConfirm, kEdit, 0},
      {Qt::Key_Up, kExit, kEdit, 0},
      {Qt::Key_Down, kEdit, kConfirm, 0},
      {Qt::Key_Down, kConfirm, kExit, 0},
      {Qt::Key_Down, kExit, kExit, 0},
      {Qt::Key_Down, kCheck, kCheck, 0},
      {Qt::Key_Escape, kEdit, -1, QDialog::Rejected},
  };
  // A fresh dialog per case, with re-price on, price "3650" and the cursor inside the text, so a
  // swallowed arrow in the edit can be detected.
  for (const Case& c : cases) {
    CBatchCancelOrderDlg& d = Make(5, fake);
    ClickBox(d.m_chkChangePrice);
    d.m_editPrice->setText(QStringLiteral("3650"));
    d.m_editPrice->setCursorPosition(2);
    QWidget* widgets[] = {d.m_editPrice, d.m_btnConfirm, d.m_btnExit, d.m_chkChangePrice};
    widgets[c.from]->setFocus(Qt::OtherFocusReason);
    // -1 is not a QDialog result, so an ended case's result must have been set by the key itself.
    d.setResult(-1);
    QTest::keyClick(widgets[c.from], static_cast<Qt::Key>(c.key));
    const std::string name = std::to_string(c.key) + " from " + std::to_string(c.from);
    if (c.to == -1) {
      EXPECT_FALSE(d.isVisible()) << name;
      EXPECT_EQ(c.result, d.result()) << name;
      continue;
    }
    EXPECT_TRUE(d.isVisible()) << name;
    EXPECT_EQ(widgets[c.to], QApplication::focusWidget()) << name;
    // A swallowed arrow does not move the edit's cursor either.
    if (c.from == kEdit && c.to == kEdit) EXPECT_EQ(2, d.m_editPrice->cursorPosition()) << name;
    // No key in the table may toggle the box, not even Return while it has focus.
    EXPECT_TRUE(d.m_chkChangePrice->isChecked()) << name;
  }
  // Up elsewhere takes the normal path: the check box hands the focus on.
  CBatchCancelOrderDlg& d = Make(5, fake);
  d.m_chkChangePrice->setFocus(Qt::OtherFocusReason);
  // The table swallows Up only from the buttons. From the check box Up goes to the normal focus
  // handling and moves focus away.
  QTest::keyClick(d.m_chkChangePrice, Qt::Key_Up);
  EXPECT_NE(d.m_chkChangePrice, QApplication::focusWidget());
  d.close();
  EXPECT_EQ(QDialog::Rejected, d.result());
  // One confirm by Enter, the only one that sent anything: a re-price.
  EXPECT_EQ(1u, fake.Requests());
  EXPECT_EQ(1u, fake.changes.size());
}

}  // namespace
