// A new trading day while the terminal runs, through the real main frame and
// its order pane over the simulated exchange (one number series, started
// afresh every day): the previous day's working orders, which the exchange
// expired, leave the pane once the new day's start-up has read the orders,
// and nothing of the old day acts on the new day's orders of its numbers.
#include "DealReturnDlg.h"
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

// Deals across a new day: the exchange numbers orders and trades afresh, so
// today's first fill carries yesterday's order and trade numbers. It shows as
// a row of its own; yesterday's rows leave once the new day's start-up has
// answered, and no row is rewritten.
TEST_F(NewTradingDayOrdersTest, YesterdaysDealRowsLeaveAndTodaysFillIsARowOfItsOwn) {
  CGlobleData& store = *CGlobleDataManager::instance();
  CCTComGridCtrl& deals = frame->m_pDealReturnView->Grid();
  constexpr size_t kColPrice = 5, kColAccount = 6, kColMatch = 11;
  // Yesterday's first fill of the day's numbering: a fresh day first.
  const auto newDay = [&](const std::string& from) {
    std::string why;
    ASSERT_TRUE(market->server->Exchange().StartTradingDay("", &why)) << why;
    ASSERT_TRUE(
        Until([&] { return store.IsLoggedIn(kA1) && store.TradingDayOf(kA1) != from && !store.IsStartingUp(kA1); }));
  };
  newDay(store.TradingDayOf(kA1));
  StandardBooks();
  const std::string oldDay = store.TradingDayOf(kA1);
  const CST::OrderData yesterday = Send(kA1, "rb2410", true, 3660, 1, "c");
  QString yesterdayMatch, yesterdayPrice;
  ASSERT_TRUE(Until([&] {
    Drain();
    for (int row = 0; row < deals.GetRowCount(); ++row) {
      if (Cell(deals, row, kColAccount) != QString::fromStdString(kA1)) continue;
      yesterdayMatch = Cell(deals, row, kColMatch);
      yesterdayPrice = Cell(deals, row, kColPrice);
    }
    return !yesterdayMatch.isEmpty();
  }));
  EXPECT_TRUE(yesterdayPrice.startsWith(QStringLiteral("3660"))) << yesterdayPrice.toStdString();

  newDay(oldDay);
  EXPECT_TRUE(Until([&] {
    Drain();
    return deals.GetRowCount() == 0;
  })) << "yesterday's deal rows still shown: "
      << deals.GetRowCount();

  // Today's first fill, at another price, under yesterday's numbers.
  ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", BookAround(3650, 3670, 100000)));
  const CST::OrderData today = Send(kA1, "rb2410", true, 3670, 1, "c");
  ASSERT_EQ(Number(yesterday), Number(today));
  ASSERT_TRUE(Until([&] {
    Drain();
    return deals.GetRowCount() == 1;
  })) << deals.GetRowCount();
  EXPECT_EQ(yesterdayMatch, Cell(deals, 0, kColMatch));
  EXPECT_TRUE(Cell(deals, 0, kColPrice).startsWith(QStringLiteral("3670"))) << Cell(deals, 0, kColPrice).toStdString();
  EXPECT_NE(std::string::npos, Keys(deals)[0].find(":" + store.TradingDayOf(kA1)));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

}  // namespace
