#include <ace/Message_Block.h>

#include "StoreTestAccess.h"
#include "StoreTestSupport.h"

namespace {

class BackProcessTest : public StoreFixture {
 protected:
  // A working order of account A known to the store by its system number.
  CST::OrderData Working(int vol, int cvol, const std::string& status) {
    CST::OrderData o = Order("A", "cu2405", "0", "0", vol, 70000);
    o.set_local_no(12);
    o.set_session_id(3);
    o.set_front_id(1);
    o.set_sys_order("  777");
    o.set_exch("SHFE");
    o.set_order_date("20240105");
    o.set_status(status);
    o.set_cvol(cvol);
    o.set_nvol(vol - cvol);
    o.set_algo_no(4);
    StoreTestAccess(store).m_mapOrder.Set(OrderKey("A", 12, 3, 1), o);
    StoreTestAccess(store).m_mapSysOrder.Set(SysOrderKeyOf(o), OrderKey("A", 12, 3, 1));
    return o;
  }
  // A request naming that order, as the windows build it from its row.
  static CST::OrderData Request(double price, int vol, int algo_no) {
    CST::OrderData r;
    r.set_account_no("A");
    r.set_exch("SHFE");
    r.set_sys_order("  777");
    r.set_order_date("20240105");
    r.set_local_no(12);
    r.set_session_id(3);
    r.set_front_id(1);
    r.set_price(price);
    r.set_vol(vol);
    r.set_algo_no(algo_no);
    return r;
  }
  void SetUp() override {
    StoreFixture::SetUp();
    LogIn("A");
    AddContract("cu2405", "SHFE");
  }
};

TEST_F(BackProcessTest, PartlyFilledOrderIsCancelledThenItsRestResentAtTheNewPrice) {
  ASSERT_EQ(worker.Start(), 0);
  CST::OrderData working = Working(10, 4, "p");
  CST::OrderData request = Request(69900, 0, 31);
  std::string text;
  EXPECT_TRUE(worker.ChangePrice(request, text));
  EXPECT_EQ(text, "撤单发送成功!");
  ASSERT_EQ(link.cancels.size(), 1u);
  EXPECT_EQ(link.cancels[0].sys_order(), "  777");

  CST::OrderData cancelled = working;
  cancelled.set_status("b");
  store.OnDelOrderData(cancelled, 0, 0, "撤单成功");
  ASSERT_TRUE(WaitFor([&] { return link.OrderCount() == 1; }));
  std::lock_guard<std::mutex> g(link.lock);
  const CST::OrderData& resent = link.orders[0];
  EXPECT_EQ(resent.vol(), 6);
  EXPECT_EQ(resent.nvol(), 6);
  EXPECT_EQ(resent.cvol(), 0);
  EXPECT_DOUBLE_EQ(resent.price(), 69900);
  EXPECT_EQ(resent.algo_no(), 31);
  EXPECT_EQ(resent.local_no(), 0);
  EXPECT_EQ(resent.sys_order(), "");
  EXPECT_EQ(resent.contract(), "cu2405");
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 0u);
}

TEST_F(BackProcessTest, ResentVolumeNeverExceedsWhatIsUntraded) {
  struct Case {
    int vol, cvol, requested, expected;
  };
  const Case cases[] = {{10, 0, 3, 3}, {10, 8, 3, 2}, {10, 4, 0, 6}, {5, 5, 0, 0}};
  for (const Case& c : cases) {
    link.orders.clear();
    CST::OrderData working = Working(c.vol, c.cvol, "a");
    CST::OrderData request = Request(70010, c.requested, 0);
    std::string text;
    ASSERT_TRUE(worker.ChangePrice(request, text));
    working.set_status(c.cvol > 0 ? "b" : "d");
    worker.OnOrderCancelled(working);
    if (c.expected == 0) {
      EXPECT_TRUE(link.orders.empty());
    } else {
      ASSERT_EQ(link.orders.size(), 1u);
      EXPECT_EQ(link.orders[0].vol(), c.expected);
    }
    EXPECT_EQ(worker.m_mapChangePrice.Size(), 0u);  // dropped either way
  }
}

TEST_F(BackProcessTest, RefusalsAndAFailedCancelLeaveNoRequest) {
  std::string text;
  CST::OrderData unknown = Request(1, 0, 0);
  EXPECT_FALSE(worker.ChangePrice(unknown, text));
  EXPECT_EQ(text, "本地委托单不存在!");

  Working(2, 2, "c");
  CST::OrderData filled = Request(1, 0, 0);
  EXPECT_FALSE(worker.ChangePrice(filled, text));
  EXPECT_EQ(text, "委托单的状态不允许改价!");

  CST::OrderData working = Working(2, 0, "a");
  link.cancelResult = false;
  CST::OrderData refused = Request(1, 0, 0);
  EXPECT_FALSE(worker.ChangePrice(refused, text));
  EXPECT_EQ(text, "撤单发送失败!");
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 0u);
  working.set_status("d");  // a later manual cancel sends nothing new
  worker.OnOrderCancelled(working);
  EXPECT_TRUE(link.orders.empty());
}

TEST_F(BackProcessTest, UnconfirmedRequestTimesOutAfter30Seconds) {
  CST::OrderData working = Working(2, 0, "a");
  CST::OrderData request = Request(1, 0, 0);
  std::string text;
  ASSERT_TRUE(worker.ChangePrice(request, text));
  now += 30000;
  worker.handle_timeout(ACE_Time_Value::zero, nullptr);
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 1u);
  now += 1;
  worker.handle_timeout(ACE_Time_Value::zero, nullptr);
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 0u);
  working.set_status("d");
  worker.OnOrderCancelled(working);
  EXPECT_TRUE(link.orders.empty());
}

TEST_F(BackProcessTest, CancelOfAnOrderWithoutRequestDoesNothing) {
  CST::OrderData working = Working(2, 0, "d");
  worker.OnOrderCancelled(working);
  EXPECT_TRUE(link.orders.empty());
}

TEST_F(BackProcessTest, FundsAreRefreshedEveryTenSeconds) {
  store.OnAccountState("A", true, "登录成功", 0);  // starts A's refresh clock
  auto tick = [&](DWORD ms) {
    now += ms;
    worker.handle_timeout(ACE_Time_Value::zero, nullptr);
    return link.fundQueries.size();
  };
  EXPECT_EQ(tick(9999), 0u);
  EXPECT_EQ(tick(1), 1u);
  EXPECT_EQ(tick(1000), 1u);
  EXPECT_EQ(tick(9000), 2u);
  EXPECT_EQ(link.fundQueries.back(), "A");
  StoreTestAccess(store).m_mapAccount.Update("A", [](AccountState& s) { s.logged_in = false; });
  EXPECT_EQ(tick(10000), 2u);  // refused, but stamped: tried again later
  EXPECT_TRUE(worker.m_mapFundRefresh.Contains("A"));
}

TEST_F(BackProcessTest, OversizeOrMalformedCancelIsNeverActedOn) {
  ASSERT_EQ(worker.Start(), 0);
  CST::OrderData working = Working(2, 0, "a");
  CST::OrderData request = Request(1, 0, 0);
  std::string text;
  ASSERT_TRUE(worker.ChangePrice(request, text));

  CST::OrderData huge = working;
  huge.set_status("d");
  huge.set_status_msg(std::string(600, 'x'));
  EXPECT_FALSE(worker.PutCancelledOrder(huge));

  BackProcessMsg garbage;
  std::memset(&garbage, 0, sizeof(garbage));
  garbage.type = BPM_CANCELLED_ORDER;
  std::memset(garbage.data, 0xff, sizeof(garbage.data));
  auto* block = new ACE_Message_Block(sizeof(garbage));
  block->copy(reinterpret_cast<const char*>(&garbage), sizeof(garbage));
  ASSERT_NE(worker.putq(block), -1);

  CST::OrderData fine = working;
  fine.set_status("d");
  ASSERT_TRUE(worker.PutCancelledOrder(fine));
  ASSERT_TRUE(WaitFor([&] { return link.OrderCount() == 1; }));  // only the sound block resends
  std::lock_guard<std::mutex> g(link.lock);
  EXPECT_EQ(link.orders[0].vol(), 2);
}

}  // namespace
