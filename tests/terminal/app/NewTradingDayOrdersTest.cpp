// A new trading day while the terminal runs, through the real main frame and
// its order pane over the simulated exchange (one number series, started
// afresh every day): the previous day's working orders, which the exchange
// expired, leave the pane once the new day's start-up has read the orders,
// and nothing of the old day acts on the new day's orders of its numbers.
#include "OrderIdentityTestSupport.h"

using namespace identitytest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;

class NewTradingDayOrdersTest : public IdentityFrameTest {};

TEST_F(NewTradingDayOrdersTest, YesterdaysRowsLeaveAndCannotActOnTodaysOrders) {
  CGlobleData& store = *CGlobleDataManager::instance();
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const CST::OrderData yesterdayShfe = Send(kA1, "rb2410", true, 3601, 1, "a");
  const CST::OrderData yesterdayDce = Send(kA1, "m2409", true, 3369, 1, "a");
  ASSERT_TRUE(Until([&] {
    Drain();
    return RowOfOrder(yesterdayShfe) >= 0 && RowOfOrder(yesterdayDce) >= 0;
  }));
  EXPECT_EQ(QStringLiteral("已经报入"), Cell(Grid(), RowOfOrder(yesterdayShfe), 3));

  // The settlement: the exchange expires the working orders, numbers afresh
  // and drops every connection; the library logs in again by itself.
  const std::string oldDay = store.m_pTradeEngine->GetTradingDate(kA1.c_str());
  std::string why;
  ASSERT_TRUE(market->server->Exchange().StartTradingDay("", &why)) << why;
  ASSERT_TRUE(Until([&] {
    return store.IsLoggedIn(kA1) && std::string(store.m_pTradeEngine->GetTradingDate(kA1.c_str())) != oldDay &&
           !store.IsStartingUp(kA1);
  }));
  EXPECT_TRUE(Until([&] {
    Drain();
    return RowOfOrder(yesterdayShfe) == -1 && RowOfOrder(yesterdayDce) == -1;
  })) << "yesterday's rows still shown";

  // Today's orders take yesterday's numbers again.
  StandardBooks();
  const CST::OrderData todayShfe = Send(kA1, "rb2410", true, 3602, 1, "a");
  const CST::OrderData todayDce = Send(kA1, "m2409", true, 3368, 1, "a");
  ASSERT_EQ(Number(yesterdayShfe), Number(todayShfe));
  ASSERT_EQ(Number(yesterdayDce), Number(todayDce));
  Drain();
  const int64_t cancels = Cancels(kA1);

  // A late word of yesterday's order shows its row again: acting on it
  // reaches no order of today.
  PostWindowMessage<WM_ORDER_RETURN>(frame->GetSafeHwnd(), std::make_unique<std::string>(),
                                     std::make_unique<CST::OrderData>(yesterdayShfe));
  Drain();
  ASSERT_GE(RowOfOrder(yesterdayShfe), 0);
  DoubleClickCell(Grid(), RowOfOrder(yesterdayShfe), DisplayColumnOf(Grid(), 6));
  Drain();
  EXPECT_EQ(cancels, Cancels(kA1));
  EXPECT_EQ("a", LiveStatus(todayShfe));

  // Today's orders cancel from their own rows, each its own.
  for (const CST::OrderData& today : {todayDce, todayShfe}) {
    DoubleClickOrder(today, 6);
    EXPECT_TRUE(Until([&] { return LiveStatus(today) == "d" && RowOfOrder(today) == -1; })) << today.contract();
  }
  EXPECT_EQ(cancels + 2, Cancels(kA1));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

}  // namespace
