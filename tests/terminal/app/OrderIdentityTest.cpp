// Every action names its order. Through the real main frame, its order pane
// and the cancel dialogs, over the simulated exchange numbering its orders
// per exchange as real exchanges do, one account holds rb2410 (SHFE) #N and
// m2409 (DCE) #N at once: each path acts on the order the trader chose, and
// on nothing else.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "BackProcessThread.h"
#include "LoopbackClient.h"
#include "OrderIdentityTestSupport.h"

using namespace identitytest;

namespace {

// The exchange numbers its orders per exchange; set before the market starts.
const bool kPerExchange = [] {
  SimMarket::StartConfig() = SampleMarketPerExchange();
  return true;
}();
::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;
// The exchange's refusal of a cancel of an order that is no longer working.
const char* const kRefusal = "报单已全成交或已撤销，不能再撤";

class OrderIdentityTest : public IdentityFrameTest {
 protected:
  static size_t PendingChanges() { return CGlobleDataManager::instance()->BackProcess().m_mapChangePrice.Size(); }
  // The batch dialog, when it opens, lists two orders and re-prices them.
  static void RepriceBatchOfTwoAt(ModalDriver& driver, const QString& price) {
    driver.On<CBatchCancelOrderDlg>([price](CBatchCancelOrderDlg& d) {
      EXPECT_EQ(2, d.Grid().GetRowCount());
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editPrice, price);
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
  }
};

// Double-click cancel of each row cancels that row's order only.
TEST_F(OrderIdentityTest, DoubleClickCancelOfEachRowCancelsThatOrderOnly) {
  ASSERT_TRUE(kPerExchange);
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const Pair pair = Colliding(kA1, 3601, 2, true, 3369, 3);
  const int64_t cancels = Cancels(kA1);
  const int64_t inserts = Inserts(kA1);

  DoubleClickOrder(pair.shfe, 6);
  EXPECT_TRUE(Until([&] { return LiveStatus(pair.shfe) == "d" && RowOfOrder(pair.shfe) == -1; }))
      << LiveStatus(pair.shfe) << " " << BoxTexts().join(",").toStdString();
  Drain();
  EXPECT_EQ("a", LiveStatus(pair.dce));
  EXPECT_GE(RowOfOrder(pair.dce), 0);
  EXPECT_EQ(cancels + 1, Cancels(kA1));

  DoubleClickOrder(pair.dce, 6);
  EXPECT_TRUE(Until([&] { return LiveStatus(pair.dce) == "d" && RowOfOrder(pair.dce) == -1; }));
  EXPECT_EQ(cancels + 2, Cancels(kA1));
  EXPECT_EQ(inserts, Inserts(kA1));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// The 撤单 dialog, from a double click and from the frame's 撤单 command,
// describes the row's own order, takes its 新手数 from it, and cancels it.
TEST_F(OrderIdentityTest, CancelDialogDescribesAndCancelsTheRowsOwnOrder) {
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
  const Pair pair = Colliding(kA1, 3602, 2, true, 3369, 3);
  const int64_t inserts = Inserts(kA1);
  struct Case {
    const char* path;
    CST::OrderData order;
    CST::OrderData other;
    QString description;
    QString newVolume;
  } cases[] = {
      {"double click", pair.shfe, pair.dce, QStringLiteral("rb2410,买入,开仓,3602,投机"), "2"},
      {"撤单 command", pair.dce, pair.shfe, QStringLiteral("m2409,买入,开仓,3369,投机"), "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      EXPECT_EQ(QString::fromStdString(textkit::Trim(c.order.sys_order())), d.m_editOrderNo->text());
      EXPECT_EQ(c.description, d.m_stDesc->text());
      ClickBox(d.m_chkChangePrice);
      ClickBox(d.m_chkNewVolume);
      EXPECT_EQ(c.newVolume, d.m_editNewVolume->text());
      ClickBox(d.m_chkChangePrice);  // back to a plain cancel
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    if (c.order.exch() == "SHFE") {
      DoubleClickOrder(c.order, 3);
    } else {
      ASSERT_TRUE(Until([&] { return RowOfOrder(c.order) >= 0; }));
      ClickCell(Grid(), RowOfOrder(c.order), 0);
      frame->OnCommand(ID_MENU_CANCEL_ORDER);
    }
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(Until([&] { return LiveStatus(c.order) == "d" && RowOfOrder(c.order) == -1; }))
        << BoxTexts().join(",").toStdString();
    if (c.order.exch() == "SHFE") {
      Drain();
      EXPECT_EQ("a", LiveStatus(c.other));
    }
  }
  EXPECT_EQ(inserts, Inserts(kA1));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// 改价 of one order cancels it and sends its rest again with its own
// contract and side; the other order of its number stays as it was.
TEST_F(OrderIdentityTest, ChangeOfPriceResendsTheChosenOrderAlone) {
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
  const Pair pair = Colliding(kA1, 3603, 2, false, 3431, 3);  // the DCE order sells
  const int64_t inserts = Inserts(kA1);
  const std::set<std::string> before = KeysOf(kA1);
  ModalDriver driver;
  driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
    EXPECT_EQ(QStringLiteral("rb2410,买入,开仓,3603,投机"), d.m_stDesc->text());
    ClickBox(d.m_chkChangePrice);
    QTest::keyClicks(d.m_editNewPrice, QStringLiteral("3604"));
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  });
  DoubleClickOrder(pair.shfe, 8);
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(Until([&] { return LiveStatus(pair.shfe) == "d"; })) << BoxTexts().join(",").toStdString();
  std::vector<CST::OrderData> sent;
  ASSERT_TRUE(Until([&] {
    sent = NewOrders(kA1, before);
    return sent.size() == 1 && !sent[0].sys_order().empty();
  })) << sent.size();
  EXPECT_EQ(inserts + 1, Inserts(kA1));
  sent = NewOrders(kA1, before);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("rb2410", sent[0].contract());
  EXPECT_EQ("0", sent[0].bs_flag());
  EXPECT_EQ(2, sent[0].vol());
  EXPECT_EQ(3604, sent[0].price());
  EXPECT_EQ("a", LiveStatus(pair.dce));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// A change of price whose cancel the exchange refuses ends at once and says
// why; cancelling the other exchange's order of that number by batch cancel
// afterwards sends no new order.
TEST_F(OrderIdentityTest, RefusedChangeOfPriceEndsAtOnceAndNoOtherCancelResends) {
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
  const int32_t batch = CGlobleDataManager::instance()->NewBatchNo();
  const Pair pair = Colliding(kA1, 3605, 1, true, 3367, 1, 0, batch);
  const int64_t inserts = Inserts(kA1);
  const std::set<std::string> before = KeysOf(kA1);
  market->server->Exchange().FailNextRequest(kA1, sim::RequestKind::OrderAction, 26,
                                             ToGbk(QString::fromUtf8(kRefusal)));

  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editNewPrice, QStringLiteral("3606"));
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickOrder(pair.shfe, 3);
    EXPECT_TRUE(driver.Done());
  }
  // Said at once, not after the 30 s a lost answer waits.
  const QString said =
      QStringLiteral("改价失败：%1,rb2410,买入,上期所,委托号：%2,错误原因:%3")
          .arg(QString::fromStdString(kA1), QString::fromStdString(textkit::Trim(pair.shfe.sys_order())),
               QString::fromUtf8(kRefusal));
  EXPECT_TRUE(Until([&] { return Notice() == said; })) << Notice().toStdString();
  EXPECT_EQ(0u, PendingChanges());

  {
    ModalDriver driver;
    driver.On<CBatchCancelOrderDlg>([&](CBatchCancelOrderDlg& d) {
      EXPECT_EQ(1, d.Grid().GetRowCount());
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickOrder(pair.dce, 6);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_TRUE(Until([&] { return LiveStatus(pair.dce) == "d"; }));
  Drain();
  EXPECT_EQ(inserts, Inserts(kA1));
  EXPECT_TRUE(NewOrders(kA1, before).empty());
  EXPECT_EQ("a", LiveStatus(pair.shfe));
  EXPECT_GE(RowOfOrder(pair.shfe), 0);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// Batch 改价 of a batch whose members share a number: each is cancelled and
// sent again once, with its own contract and side, under one new batch.
TEST_F(OrderIdentityTest, BatchChangeOfPriceResendsEveryMemberOnce) {
  const int32_t batch = CGlobleDataManager::instance()->NewBatchNo();
  const Pair pair = Colliding(kA1, 3607, 1, true, 3366, 2, batch, batch);
  const int64_t inserts = Inserts(kA1);
  const std::set<std::string> before = KeysOf(kA1);
  ModalDriver driver;
  RepriceBatchOfTwoAt(driver, QStringLiteral("3500"));
  DoubleClickOrder(pair.shfe, 6);
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  std::vector<CST::OrderData> sent;
  ASSERT_TRUE(Until([&] {
    sent = NewOrders(kA1, before);
    return sent.size() == 2 && !sent[0].sys_order().empty() && !sent[1].sys_order().empty();
  })) << sent.size();
  EXPECT_EQ("d", LiveStatus(pair.shfe));
  EXPECT_EQ("d", LiveStatus(pair.dce));
  EXPECT_EQ(inserts + 2, Inserts(kA1));
  sent = NewOrders(kA1, before);
  ASSERT_EQ(2u, sent.size());
  std::sort(sent.begin(), sent.end(),
            [](const CST::OrderData& a, const CST::OrderData& b) { return a.contract() < b.contract(); });
  EXPECT_EQ("m2409", sent[0].contract());
  EXPECT_EQ(2, sent[0].vol());
  EXPECT_EQ("rb2410", sent[1].contract());
  EXPECT_EQ(1, sent[1].vol());
  for (const CST::OrderData& o : sent) {
    EXPECT_EQ("0", o.bs_flag());
    EXPECT_EQ(3500, o.price());
    EXPECT_GT(o.algo_no(), batch);
    EXPECT_EQ(sent[0].algo_no(), o.algo_no());
  }
}

// Orders the exchange has not numbered yet, as the batch 改价 dialog lists
// them between the insert answer and the exchange's acceptance (here the
// store and the view are put back to that moment): each is cancelled and
// sent again once with its own rest, also when two share account and
// exchange, whether the cancel returns come back numbered or not.
TEST_F(OrderIdentityTest, BatchChangeOfPriceOfUnnumberedOrdersResendsEachOnce) {
  CGlobleData& store = *CGlobleDataManager::instance();
  const int32_t batch = store.NewBatchNo();
  CST::OrderData first = Send(kA1, "rb2410", true, 3601, 2, "a", batch);
  CST::OrderData second = Send(kA1, "rb2410", true, 3602, 3, "a", batch);
  Drain();
  for (CST::OrderData* o : {&first, &second}) {
    StoreTestAccess(store).m_mapSysOrder.Erase(SysOrderKeyOf(*o));
    o->set_sys_order("");
    StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(*o), *o);
    PostWindowMessage<WM_ORDER_RETURN>(frame->GetSafeHwnd(), std::make_unique<std::string>(),
                                       std::make_unique<CST::OrderData>(*o));
  }
  Drain();
  ASSERT_GE(RowOfOrder(first), 0);
  ASSERT_EQ(QString(), Cell(Grid(), RowOfOrder(first), 1));
  const int64_t inserts = Inserts(kA1);
  const std::set<std::string> before = KeysOf(kA1);
  ModalDriver driver;
  RepriceBatchOfTwoAt(driver, QStringLiteral("3500"));
  DoubleClickCell(Grid(), RowOfOrder(first), DisplayColumnOf(Grid(), 6));
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  std::vector<CST::OrderData> sent;
  EXPECT_TRUE(Until([&] {
    sent = NewOrders(kA1, before);
    return sent.size() == 2 && !sent[0].sys_order().empty() && !sent[1].sys_order().empty() && PendingChanges() == 0;
  })) << sent.size()
      << " sent, " << PendingChanges() << " waiting";
  Drain();
  EXPECT_EQ("d", LiveStatus(first));
  EXPECT_EQ("d", LiveStatus(second));
  EXPECT_EQ(inserts + 2, Inserts(kA1));
  sent = NewOrders(kA1, before);
  ASSERT_EQ(2u, sent.size());
  std::sort(sent.begin(), sent.end(),
            [](const CST::OrderData& a, const CST::OrderData& b) { return a.vol() < b.vol(); });
  EXPECT_EQ(2, sent[0].vol());
  EXPECT_EQ(3, sent[1].vol());
  for (const CST::OrderData& o : sent) {
    EXPECT_EQ("rb2410", o.contract());
    EXPECT_EQ("0", o.bs_flag());
    EXPECT_EQ(3500, o.price());
  }
}

// Once the other exchange's order of the number has filled, the working one
// still cancels, and keeps doing so.
TEST_F(OrderIdentityTest, WorkingOrderCancelsAfterTheOtherOrderOfItsNumberFilled) {
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    LevelNumbers(kA1);
    const CST::OrderData working = Send(kA1, "rb2410", true, 3608 + round, 1, "a");
    ASSERT_EQ(Number(working), FillNow(kA1, "m2409"));
    DoubleClickOrder(working, 6);
    EXPECT_TRUE(Until([&] { return LiveStatus(working) == "d" && RowOfOrder(working) == -1; }))
        << BoxTexts().join(",").toStdString();
  }
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// Changes of price race fills of the very order, round after round, and the
// other exchange's order of the number is cancelled after each: no order for
// another contract or side is ever sent, and at most the chosen order's rest.
TEST_F(OrderIdentityTest, ChangesOfPriceRacingFillsNeverSendAnotherContractOrSide) {
  simtest::Watchdog watchdog(std::chrono::seconds(100), "OrderIdentityTest.ChangesOfPriceRacingFills");
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
  sim::SimExchange& exchange = market->server->Exchange();
  std::mt19937 random(20240105);
  int resent = 0, refused = 0;
  const int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    StandardBooks();
    frame->SetNoticeText(QString());
    const Pair pair = Colliding(kA1, 3610, 1, false, 3420, 1);  // the DCE order sells
    const int64_t inserts = Inserts(kA1);
    const std::set<std::string> before = KeysOf(kA1);
    const int delayUs = static_cast<int>(random() % 1500);

    // The fill of the chosen order races its change of price.
    std::thread filler;
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editNewPrice, QStringLiteral("3612"));
      filler = std::thread([&exchange, delayUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        sim::Book book = BookAround(3600, 3610, 1);
        exchange.SetBook("rb2410", book);
      });
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickOrder(pair.shfe, 6);
    ASSERT_TRUE(driver.Done());
    filler.join();
    // Either the cancel came first (the rest goes again), or the fill (the
    // exchange refuses the cancel and the change ends then, well before the
    // 30 s of a lost answer; or the change was refused before its cancel).
    ASSERT_TRUE(Until([&] {
      Drain();
      const std::string s = LiveStatus(pair.shfe);
      return s == "d" || (s == "c" && PendingChanges() == 0);
    })) << LiveStatus(pair.shfe)
        << " " << PendingChanges();
    const bool cancelled = LiveStatus(pair.shfe) == "d";
    if (cancelled) {
      ASSERT_TRUE(Until([&] { return NewOrders(kA1, before).size() == 1; }));
      ++resent;
    } else {
      ++refused;
      boxes.clear();  // the change was refused before its cancel went out
    }

    // The other exchange's #N is cancelled.
    CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
    DoubleClickOrder(pair.dce, 6);
    CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
    ASSERT_TRUE(Until([&] { return LiveStatus(pair.dce) == "d"; })) << BoxTexts().join(",").toStdString();

    Drain();
    EXPECT_EQ(inserts + (cancelled ? 1 : 0), Inserts(kA1));
    for (const CST::OrderData& o : NewOrders(kA1, before)) {
      EXPECT_EQ("rb2410", o.contract()) << o.ShortDebugString();
      EXPECT_EQ("0", o.bs_flag()) << o.ShortDebugString();
      EXPECT_EQ(3612, o.price());
      EXPECT_EQ(1, o.vol());
    }
    EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
    boxes.clear();
  }
  std::printf("%d rounds: %d sent again, %d ended by the fill\n", kRounds, resent, refused);
  EXPECT_EQ(kRounds, resent + refused);
}

}  // namespace
