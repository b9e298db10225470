// Order, cancel and deal returns in the store: closable volumes, statuses,
// batch numbers, fills, de-duplication and the posted messages.
#include "EngineTestSupport.h"
#include "StoreTestAccess.h"

namespace {

// One close order tested against a long position. Each case gives the order's open-close flag and
// lots, the free lots before (total and today's) and today's held lots. It also gives the free
// lots expected after entry and after cancel.
struct ClosableCase {
  const char* name;
  const char* exch;
  const char* eo;
  int vol;
  int totalCan, todayCan, todayPosition;  // the long position before
  int totalAfterEntry, todayAfterEntry;
  int totalAfterCancel, todayAfterCancel;
};

// A sell that closes the long position (side "0").
const ClosableCase kClosableCases[] = {
    {"ShfeCloseTodayClampsToday", "SHFE", "3", 3, 5, 2, 2, 2, 0, 5, 3},
    {"ShfeCloseLeavesToday", "SHFE", "1", 3, 5, 2, 2, 2, 2, 5, 2},
    {"ShfeForcedCloseCountsAsClose", "SHFE", "2", 2, 5, 2, 2, 3, 2, 5, 2},
    {"DceCloseCapsTodayAtTotal", "DCE", "1", 3, 4, 4, 4, 1, 1, 4, 4},
    {"DceForcedCloseCountsAsClose", "DCE", "2", 2, 4, 4, 3, 2, 2, 4, 3},
    {"CzceCloseYesterdayGivesBackTotalOnly", "CZCE", "4", 1, 3, 1, 1, 2, 1, 3, 1},
    {"DceOpenReservesNothing", "DCE", "0", 3, 4, 4, 4, 4, 4, 4, 4},
    {"ShfeCloseOfMoreThanFreeClampsAtZero", "SHFE", "1", 9, 5, 2, 2, 0, 2, 9, 2},
};

class ClosableVolumes : public ReturnsFixture, public ::testing::WithParamInterface<ClosableCase> {};

}  // namespace

TEST_P(ClosableVolumes, FollowEntryAndCancelOfACloseOrder) {
  const ClosableCase& c = GetParam();
  LogIn("A1");
  AddContract("x2409", c.exch);
  AddPosition("A1", "x2409", "0", c.totalCan, c.todayCan);
  // Today's held lots are set apart from today's free lots, since several cases make them differ.
  StoreTestAccess(store).m_mapPosition.Update(PositionKey("A1", "x2409", "0", "0"),
                                              [&](CST::PositionData& p) { p.set_today_position(c.todayPosition); });

  // A sell with the case's flag. In the first case, a close-today sell of 3 lots against 5 free, 2
  // of them today's, leaves 2 and 0, since today's lots do not go below zero. Its cancel adds the
  // 3 back to both, giving 5 and 3.
  CST::OrderData order = Order("A1", "x2409", "1", c.eo, c.vol);
  order.set_exch(c.exch);
  order.set_local_no(7);
  order.set_sys_order("  1001");
  order.set_status("a");
  CST::OrderData entered(order);
  // Entry is an order answer with status "a", which takes the closed lots out of the free ones.
  store.OnOrderData(entered, 0, 3, "报单成功");
  Pump();
  CST::PositionData p = Position("A1", "x2409", "0");
  EXPECT_EQ(c.totalAfterEntry, p.total_can_offset());
  EXPECT_EQ(c.todayAfterEntry, p.today_can_offset());
  ASSERT_EQ(1u, window.Count(WM_ORDER_RETURN));
  EXPECT_EQ("报单成功", window.Of(WM_ORDER_RETURN)[0].text);

  CST::OrderData cancelled(order);
  cancelled.set_status("d");
  store.OnDelOrderData(cancelled, 0, 4, "撤单成功");
  Pump();
  p = Position("A1", "x2409", "0");
  // The cancel gives back all of the order's lots even where entry took fewer: 9 lots against 5
  // free leave 0, then 9 after the cancel.
  EXPECT_EQ(c.totalAfterCancel, p.total_can_offset());
  EXPECT_EQ(c.todayAfterCancel, p.today_can_offset());
  EXPECT_EQ("d", Stored(order).status());
  EXPECT_EQ(2u, window.Count(WM_ORDER_RETURN));
  // The window fake counts two freed messages, one for each posted return.
  EXPECT_EQ(2, window.freed);
}

// Names each test instance after its case.
INSTANTIATE_TEST_SUITE_P(Exchanges, ClosableVolumes, ::testing::ValuesIn(kClosableCases),
                         [](const ::testing::TestParamInfo<ClosableCase>& info) { return info.param.name; });

TEST_F(ReturnsFixture, RefusedCancelGivesNothingBackAndIsNotHandedOn) {
  LogIn("A1");
  AddContract("m2409", "DCE");
  AddPosition("A1", "m2409", "0", 4, 4);
  CST::OrderData order = Order("A1", "m2409", "1", "1", 3);
  order.set_exch("DCE");
  order.set_status("a");
  CST::OrderData entered(order);
  // Entry takes 3 of the 4 free lots.
  store.OnOrderData(entered, 0, 1, "");
  CST::OrderData refused(order);
  refused.set_status("d");
  // A cancel answer with a nonzero error (26) gives no lots back, leaving 1 free lot, but it is
  // still posted with its text.
  store.OnDelOrderData(refused, 26, 2, "撤单被拒绝");
  Pump();
  EXPECT_EQ(1, Position("A1", "m2409", "0").total_can_offset());
  ASSERT_EQ(2u, window.Count(WM_ORDER_RETURN));
  EXPECT_EQ("撤单被拒绝", window.Of(WM_ORDER_RETURN)[1].text);
}

TEST_F(ReturnsFixture, FiveLotsFilledTwoAtHundredThenThreeAtHundredTen) {
  LogIn("A1");
  AddContract("rb2410", "SHFE");
  CST::OrderData order = Order("A1", "rb2410", "0", "0", 5, 110);
  order.set_exch("SHFE");
  order.set_local_no(12);
  order.set_session_id(5);
  order.set_front_id(1);
  order.set_sys_order("88");
  order.set_status("a");
  CST::OrderData entered(order);
  store.OnOrderData(entered, 0, 1, "");

  // Each fill carries the order's local, session, front and system numbers, so it matches the
  // stored order.
  auto fill = [&](const char* match, int lots, double price) {
    CST::DealData d;
    d.set_account_no("A1");
    d.set_contract("rb2410");
    d.set_local_no(12);
    d.set_session_id(5);
    d.set_front_id(1);
    d.set_sys_order("88");
    d.set_sys_match(match);
    d.set_bs_flag("0");
    d.set_eo_flag("0");
    d.set_sh_flag("0");
    d.set_cvol(lots);
    d.set_cprice(price);
    return d;
  };
  // After 2 of the 5 lots, the order is partly filled, "p".
  store.OnDealData(fill("m1", 2, 100), 0, 0, "");
  EXPECT_EQ("p", Stored(order).status());
  store.OnDealData(fill("m2", 3, 110), 0, 0, "成交");
  Pump();

  CST::OrderData s = Stored(order);
  EXPECT_EQ("c", s.status());
  EXPECT_EQ(5, s.cvol());
  EXPECT_EQ(0, s.nvol());
  // The fill price is the volume-weighted average: (2 × 100 + 3 × 110) / 5 = 106.
  EXPECT_DOUBLE_EQ(106.0, s.cprice());
  EXPECT_EQ(5, Position("A1", "rb2410", "0").total_position());
  EXPECT_EQ(2u, window.Count(WM_DEAL_RETURN));
  const auto returns = window.Of(WM_ORDER_RETURN);
  // Three order returns: one for the entry and one for each fill.
  ASSERT_EQ(3u, returns.size());
  EXPECT_EQ("c", returns.back().order.status());
  EXPECT_EQ("成交", returns.back().text);

  const size_t before = window.messages.size();
  // A repeat of match m2 is dropped, with no message and no change to filled lots, price or
  // position.
  store.OnDealData(fill("m2", 3, 110), 0, 0, "");
  Pump();
  EXPECT_EQ(before, window.messages.size());
  s = Stored(order);
  EXPECT_EQ(5, s.cvol());
  EXPECT_DOUBLE_EQ(106.0, s.cprice());
  EXPECT_EQ(5, Position("A1", "rb2410", "0").total_position());
}

TEST_F(ReturnsFixture, OpeningFillsBuildThePositionAndClosingFillsReduceIt) {
  auto deal = [](const char* match, const char* bs, const char* eo, int lots) {
    CST::DealData d;
    d.set_account_no("A1");
    d.set_contract("rb2410");
    d.set_sys_order("1");
    d.set_sys_match(match);
    d.set_bs_flag(bs);
    d.set_eo_flag(eo);
    d.set_sh_flag("0");
    d.set_cvol(lots);
    d.set_cprice(3600);
    return d;
  };
  // With no stored order, the fills alone build the long position, including today's lots and the
  // free lots.
  store.OnDealData(deal("1", "0", "0", 2), 0, 0, "");
  CST::PositionData p = Position("A1", "rb2410", "0");
  EXPECT_EQ(2, p.total_position());
  EXPECT_EQ(2, p.today_position());
  EXPECT_EQ(2, p.total_can_offset());
  EXPECT_EQ(2, p.today_can_offset());
  store.OnDealData(deal("2", "0", "0", 3), 0, 0, "");
  p = Position("A1", "rb2410", "0");
  EXPECT_EQ(5, p.total_position());
  EXPECT_EQ(5, p.today_can_offset());

  // Close today (a sell): held lots go down, free lots were held back at entry.
  store.OnDealData(deal("3", "1", "3", 2), 0, 0, "");
  // 5 held lots minus 2 leave 3, both in total and today's. The free lots stay at 5 because this
  // fill had no entry of its own.
  p = Position("A1", "rb2410", "0");
  EXPECT_EQ(3, p.total_position());
  EXPECT_EQ(3, p.today_position());
  EXPECT_EQ(5, p.total_can_offset());
  // A plain close caps today's lots at the total.
  store.OnDealData(deal("4", "1", "1", 3), 0, 0, "");
  p = Position("A1", "rb2410", "0");
  EXPECT_EQ(0, p.total_position());
  EXPECT_EQ(0, p.today_position());
  // A fill without a stored order posts the deal only.
  Pump();
  // Four deals give four deal returns; with no order to update, there is no order return.
  EXPECT_EQ(4u, window.Count(WM_DEAL_RETURN));
  EXPECT_EQ(0u, window.Count(WM_ORDER_RETURN));
}

// Deals that share their numbers but are not the same deal all count: the two
// legs of a self-trade (one TradeID, two orders), and the same order and trade
// numbers on two exchanges. A repeated report of one of them does not.
TEST_F(ReturnsFixture, DealsSharingNumbersCountOnceEach) {
  struct Case {
    const char* exch;
    const char* sys_order;
    const char* contract;
    const char* bs;
  };
  // All three deals carry the same match number. The first two differ by order number and side,
  // the third by exchange and contract.
  const Case deals[] = {
      {"SHFE", "11", "rb2410", "0"},  // self-trade: the buy
      {"SHFE", "12", "rb2410", "1"},  // and the sell, same TradeID
      {"DCE", "11", "m2409", "0"},    // DCE numbers its orders and trades alike
  };
  // The second round repeats each deal, and every repeat must be ignored.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : deals) {
      CST::DealData d;
      d.set_account_no("A1");
      d.set_exch(c.exch);
      d.set_contract(c.contract);
      d.set_sys_order(c.sys_order);
      d.set_sys_match("      7");
      d.set_bs_flag(c.bs);
      d.set_eo_flag("0");
      d.set_sh_flag("0");
      d.set_cvol(2);
      d.set_cprice(3600);
      store.OnDealData(d, 0, 0, "");
    }
  }
  Pump();
  EXPECT_EQ(3u, StoreTestAccess(store).m_mapDeal.Size());
  EXPECT_EQ(3u, window.Count(WM_DEAL_RETURN));
  // Each self-trade leg builds 2 lots on its own side.
  EXPECT_EQ(2, Position("A1", "rb2410", "0").total_position());
  EXPECT_EQ(2, Position("A1", "rb2410", "1").total_position());
  EXPECT_EQ(2, Position("A1", "m2409", "0").total_position());
}

TEST_F(ReturnsFixture, StatusOfAStoredOrderMovesOnlyWhileItIsOpen) {
  LogIn("A1");
  AddContract("rb2410", "SHFE");
  CST::OrderData order = Order("A1", "rb2410", "0", "0", 2);
  order.set_status("p");
  CST::OrderData first(order);
  store.OnOrderData(first, 0, 1, "");
  CST::OrderData again(order);
  again.set_status("a");
  again.set_sys_order("77");
  // The first answer set "p". This later "a" does not move the status, but its system number 77 is
  // taken.
  store.OnOrderData(again, 0, 1, "");
  Pump();
  EXPECT_EQ("p", Stored(order).status());
  EXPECT_EQ("77", Stored(order).sys_order());
  // Only the first answer is posted.
  EXPECT_EQ(1u, window.Count(WM_ORDER_RETURN));
  // Found by the system number it was given later.
  CST::OrderData found;
  EXPECT_TRUE(store.FindOrder(OrderNameOf(again), found));

  // A partly traded order can still be cancelled ("b"), then nothing moves it.
  CST::OrderData partCancelled(order);
  partCancelled.set_status("b");
  store.OnDelOrderData(partCancelled, 0, 2, "");
  CST::OrderData late(order);
  late.set_status("d");
  // The "d" that arrives after "b" neither changes the status nor posts.
  store.OnDelOrderData(late, 0, 3, "");
  Pump();
  EXPECT_EQ("b", Stored(order).status());
  EXPECT_EQ(2u, window.Count(WM_ORDER_RETURN));
}

TEST_F(ReturnsFixture, AnswersOfUnknownAccountsAndUnstoredCancels) {
  CST::OrderData stranger = Order("ZZ", "rb2410", "0", "0", 1);
  stranger.set_status("a");
  store.OnOrderData(stranger, 0, 1, "");
  // An order answer for an account that is not logged in is not stored.
  EXPECT_EQ(0u, StoreTestAccess(store).m_mapOrder.Size());

  // A cancel answer for an order that is not stored stores it, hands it to
  // the change-price worker and posts it.
  CST::OrderData cancelled = Order("ZZ", "rb2410", "0", "0", 1);
  cancelled.set_sys_order("55");
  cancelled.set_status("d");
  store.OnDelOrderData(cancelled, 0, 2, "已撤单");
  Pump();
  EXPECT_EQ("d", Stored(cancelled).status());
  CST::OrderData found;
  EXPECT_TRUE(store.FindOrder(OrderNameOf(cancelled), found));
  EXPECT_EQ(1u, window.Count(WM_ORDER_RETURN));
}

TEST_F(ReturnsFixture, BatchNumbersAreKeptAndRestored) {
  LogIn("A1");
  AddContract("rb2410", "SHFE");
  CST::OrderData order = Order("A1", "rb2410", "0", "0", 1);
  order.set_order_date("20240612");
  order.set_local_no(3);
  order.set_status("a");
  // A nonzero algo number is filed as the order's batch number, keyed by account, local number and
  // order date.
  order.set_algo_no(41);
  CST::OrderData first(order);
  store.OnOrderData(first, 0, 1, "");
  int32_t batch = 0;
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(OrderKey::BySession("A1", 3, 0, 0, "20240612"), batch));
  EXPECT_EQ(41, batch);

  CST::OrderData other = order;
  other.set_local_no(4);
  other.set_algo_no(0);
  // The second order's answer carries algo 0, so its batch number 52 must come from the map.
  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("A1", 4, 0, 0, "20240612"), 52);
  CST::OrderData answer(other);
  store.OnOrderData(answer, 0, 1, "");
  Pump();
  // The number is written into the caller's answer, the stored order and the posted return.
  EXPECT_EQ(52, answer.algo_no());
  EXPECT_EQ(52, Stored(other).algo_no());
  EXPECT_EQ(52, window.Of(WM_ORDER_RETURN).back().order.algo_no());
}

TEST_F(ReturnsFixture, ACombinationOrderIsFilledThroughItsSecondLeg) {
  LogIn("A1");
  AddContract("SP m2409&m2501", "DCE");
  CST::OrderData order = Order("A1", "SP m2409&m2501", "0", "0", 2, 10);
  order.set_status("a");
  CST::OrderData entered(order);
  store.OnOrderData(entered, 0, 1, "");
  auto leg = [](const char* contract, const char* match) {
    CST::DealData d;
    d.set_account_no("A1");
    d.set_contract(contract);
    d.set_sys_match(match);
    d.set_eo_flag("0");
    d.set_bs_flag("0");
    d.set_cvol(1);
    d.set_cprice(3400);
    return d;
  };
  // A deal on the first leg's code does not fill the order.
  store.OnDealData(leg("SP m2409", "1"), 0, 0, "");
  EXPECT_EQ(0, Stored(order).cvol());
  // The second leg's deal fills 1 of the 2 lots, sets status "p" and leaves the fill price at 0.
  store.OnDealData(leg("m2501", "2"), 0, 0, "");
  CST::OrderData s = Stored(order);
  EXPECT_EQ(1, s.cvol());
  EXPECT_EQ(1, s.nvol());
  EXPECT_EQ("p", s.status());
  EXPECT_DOUBLE_EQ(0.0, s.cprice());
}

TEST_F(ReturnsFixture, NothingIsPostedWithoutAMainWindow) {
  // A handler that would receive anything posted, but no main window.
  InstallWindowHandler(nullptr, &window);
  LogIn("A1");
  AddContract("rb2410", "SHFE");
  CST::OrderData order = Order("A1", "rb2410", "0", "0", 1);
  order.set_status("a");
  store.OnOrderData(order, 0, 1, "");
  CST::DealData d;
  d.set_account_no("A1");
  d.set_sys_match("1");
  d.set_eo_flag("0");
  d.set_cvol(1);
  store.OnDealData(d, 0, 0, "");
  CST::OrderData cancelled(order);
  cancelled.set_status("d");
  store.OnDelOrderData(cancelled, 0, 2, "");
  // Nothing is queued or pumped, yet the order and the deal are still stored.
  EXPECT_EQ(0, PendingMessages());
  EXPECT_EQ(0, PumpMessages());
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(1u, StoreTestAccess(store).m_mapOrder.Size());
  EXPECT_EQ(1u, StoreTestAccess(store).m_mapDeal.Size());
}
