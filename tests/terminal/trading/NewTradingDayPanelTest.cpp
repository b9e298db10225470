// A new trading day while the compact order panel reads the store: from an
// account's new login until its start-up has read positions and orders
// again, a close is refused with the store's reason; afterwards the panel
// shows yesterday's lots, and they close as such.
#include <QApplication>
#include <memory>

#include "OrderEntryTestSupport.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"

using namespace ordertest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;

class NewTradingDayPanelTest : public EntryWindowTest {
 protected:
  void SetUp() override {
    EntryWindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(ShowCompactPanel(host, panel));
    panel->AddAccount(QString::fromStdString(kA1));
    panel->RefreshContractList();
  }
  void TearDown() override {
    TestOrderWindows().SetPanel(nullptr);
    host.reset();
    ShellTest::TearDown();
  }
  void FillClose(const QString& volume) {
    panel->m_cbAccount->SelectItem(panel->m_cbAccount->findText(QString::fromStdString(kA1)));
    panel->SetContract("rb2410");
    panel->m_rdSell->setChecked(true);
    panel->m_rdClose->setChecked(true);
    panel->m_editPrice->setText("3650");
    panel->m_editVolume->setFocus();
    panel->m_editVolume->setText(volume);
  }
  static CST::PositionData LongPosition() {
    CST::PositionData p;
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapPosition.Get(PositionKey(kA1, "rb2410", "0", "0", "1111"), p);
    return p;
  }

  CTaviOrderPanelDlg* panel = nullptr;
  ScopedLibraryTimings timings;
};

TEST_F(NewTradingDayPanelTest, CloseFiguresAndClosesWaitForTheStartUpOfTheNewDay) {
  CGlobleData& store = *CGlobleDataManager::instance();
  sim::SimExchange& exchange = market->server->Exchange();
  sim::Book book;
  for (int i = 0; i < 5; ++i) {
    book.bids[i] = {3650.0 - i, 500};
    book.asks[i] = {3651.0 + i, 500};
  }
  ASSERT_TRUE(exchange.SetBook("rb2410", book));
  // Two lots of today, bought at once.
  const int held = LongPosition().total_can_offset();
  CST::OrderData buy;
  buy.set_account_no(kA1);
  buy.set_contract("rb2410");
  buy.set_bs_flag("0");
  buy.set_eo_flag("0");
  buy.set_sh_flag("0");
  buy.set_vol(2);
  buy.set_price(3651);
  std::string text;
  ASSERT_TRUE(store.SendOrder(buy, text)) << text;
  ASSERT_TRUE(Until([&] { return LongPosition().total_can_offset() == held + 2; }));
  ASSERT_GE(LongPosition().today_can_offset(), 2);

  // The settlement: the new day's logins run their start-up at the
  // library's own pace (a second before each query).
  KestrumTimings slow = GetKestrumTimings();
  slow.startup_gap_ms = 1000;
  timings.Set(slow);
  const std::string oldDay = store.m_pTradeEngine->GetTradingDate(kA1.c_str());
  std::string why;
  ASSERT_TRUE(exchange.StartTradingDay("", &why)) << why;
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(kA1) && std::string(store.m_pTradeEngine->GetTradingDate(kA1.c_str())) != oldDay;
  }));

  // Logged in again, positions and orders not yet read: the close is
  // refused by the store instead of going out on figures it no longer has
  // (and before the front has the new day's settlement confirmed).
  FillClose("2");
  boxes.clear();
  const int64_t sentBefore = market->Inserts(kA1);
  QTest::mouseClick(panel->m_btnSend, Qt::LeftButton);
  EXPECT_EQ(QStringList{"下单失败，错误原因:正在初始化"}, BoxTexts());
  Settle();
  EXPECT_EQ(sentBefore, market->Inserts(kA1));

  // Once the start-up has read them: the lots are yesterday's, and a close
  // of two goes out as one close.
  ASSERT_TRUE(Until([&] {
    panel->RefreshFigures();
    return panel->m_stFigure->text() == QString::number(held + 2);
  })) << panel->m_stFigure->text().toStdString();
  EXPECT_EQ(0, LongPosition().today_can_offset());
  boxes.clear();
  FillClose("2");
  QTest::mouseClick(panel->m_btnSend, Qt::LeftButton);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  ASSERT_TRUE(Until([&] {
    for (const CST::OrderData& o : SimMarket::OrdersOf(kA1)) {
      if (o.bs_flag() == "1" && o.eo_flag() == "1" && o.vol() == 2 && !o.sys_order().empty()) return true;
    }
    return false;
  }));
  for (const CST::OrderData& o : SimMarket::OrdersOf(kA1)) EXPECT_NE("3", o.eo_flag()) << o.sys_order();
}

}  // namespace
