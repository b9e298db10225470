#include <ace/Message_Block.h>

#include <condition_variable>
#include <cstdio>

#include "StoreTestAccess.h"
#include "StoreTestSupport.h"
#include "Watchdog.h"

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
  // An order of A on another exchange or day under the same number "  777".
  CST::OrderData Other(const std::string& exch, const std::string& day, int local, const std::string& contract,
                       const std::string& bs, const std::string& sys = "  777") {
    CST::OrderData o = Order("A", contract, bs, "0", 3, 3369);
    o.set_local_no(local);
    o.set_session_id(3);
    o.set_front_id(1);
    o.set_sys_order(sys);
    o.set_exch(exch);
    o.set_order_date(day);
    o.set_status("a");
    o.set_nvol(3);
    StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(o), o);
    StoreTestAccess(store).m_mapSysOrder.Set(SysOrderKeyOf(o), OrderKeyOf(o));
    return o;
  }
  void SetUp() override {
    StoreFixture::SetUp();
    LogIn("A");
    AddContract("cu2405", "SHFE");
    AddContract("m2409", "DCE");
  }
};

// What the store posts to the main window when a refused cancel ends a
// change of price: the text and the order.
struct Refusal {
  std::string text;
  CST::OrderData order;
};

// The main window as the test's hub, recording those.
struct RefusalWindow {
  explicit RefusalWindow(HWND main) : window(main) {
    window.onMessage = [this](const WindowTestHub::Message& m) -> LRESULT {
      if (m.msg != WM_CHANGE_PRICE_REFUSED) return 0;
      auto [text, order] = TakePayload<WM_CHANGE_PRICE_REFUSED>(m.wParam, m.lParam);
      refusals.push_back({text ? *text : std::string(), order ? *order : CST::OrderData()});
      return 0;
    };
    window.Install();
  }
  ~RefusalWindow() { UninstallWindowHandler(); }
  std::vector<Refusal> refusals;
  WindowTestHub window;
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
  ASSERT_TRUE(Until([&] { return link.OrderCount() == 1; }));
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

TEST_F(BackProcessTest, UnconfirmedRequestTimesOutAfter30SecondsAndSaysSo) {
  RefusalWindow window(MainWnd());
  std::vector<Refusal>& refusals = window.refusals;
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
  PumpMessages();
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].text, "30秒内未收到撤单回报，未按新价格下单");
  EXPECT_EQ(refusals[0].order.sys_order(), "  777");
  EXPECT_DOUBLE_EQ(refusals[0].order.price(), 1);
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
  ASSERT_TRUE(Until([&] { return link.OrderCount() == 1; }));  // only the sound block resends
  std::lock_guard<std::mutex> g(link.lock);
  EXPECT_EQ(link.orders[0].vol(), 2);
}

// Exchanges number their orders each on their own and afresh every day: the
// change of price waits for its own order's cancel, not for another order
// of its number, and re-sends that order's contract and side.
TEST_F(BackProcessTest, OnlyTheRepricedOrdersOwnCancelSendsItsRestAgain) {
  CST::OrderData shfe = Working(2, 0, "a");  // cu2405, buy
  const CST::OrderData dce = Other("DCE", "20240105", 13, "m2409", "1");
  const CST::OrderData yesterday = Other("SHFE", "20240104", 14, "m2409", "1");
  CST::OrderData request = Request(69900, 0, 0);
  std::string text;
  ASSERT_TRUE(worker.ChangePrice(request, text)) << text;
  ASSERT_EQ(link.cancels.size(), 1u);
  EXPECT_EQ(link.cancels[0].exch(), "SHFE");
  EXPECT_EQ(link.cancels[0].contract(), "cu2405");

  for (CST::OrderData other : {dce, yesterday}) {
    other.set_status("d");
    worker.OnOrderCancelled(other);
  }
  EXPECT_TRUE(link.orders.empty());
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 1u);

  shfe.set_status("d");
  worker.OnOrderCancelled(shfe);
  ASSERT_EQ(link.orders.size(), 1u);
  EXPECT_EQ(link.orders[0].contract(), "cu2405");
  EXPECT_EQ(link.orders[0].bs_flag(), "0");
  EXPECT_EQ(link.orders[0].vol(), 2);
  EXPECT_DOUBLE_EQ(link.orders[0].price(), 69900);
  // Reported again, the cancel sends nothing more.
  worker.OnOrderCancelled(shfe);
  EXPECT_EQ(link.orders.size(), 1u);
}

// Orders the exchange has not numbered yet (between the insert answer and
// its acceptance): each change of price waits under the order's own session
// name, whether its cancel comes back numbered or not, and two such orders of
// one account and exchange never share a request.
TEST_F(BackProcessTest, UnnumberedOrdersAreEachSentAgainOnceAtTheirOwnPrice) {
  struct Case {
    const char* what;
    const char* numberOf12;  // the numbers the cancel returns carry
    const char* numberOf13;
  };
  const Case cases[] = {
      {"cancels come back numbered", "  901", "  902"},
      {"cancels before acceptance", "", ""},
      {"one numbered, one not", "", "  903"},
  };
  ASSERT_EQ(worker.Start(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    link.orders.clear();
    link.cancels.clear();
    // A close split in two: 5 lots at 70010 (ref 12) and 3 lots at 70020 (ref 13).
    CST::OrderData a = Other("SHFE", "20240105", 12, "cu2405", "1", "");
    CST::OrderData b = Other("SHFE", "20240105", 13, "cu2405", "1", "");
    for (auto* o : {&a, &b}) {
      o->set_vol(o == &a ? 5 : 3);
      o->set_nvol(o->vol());
      o->set_eo_flag("1");
      StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(*o), *o);
    }
    StoreTestAccess(store).m_mapSysOrder.Clear();
    std::string text;
    CST::OrderData ra = OrderNameOf(a);
    ra.set_price(69000);
    ASSERT_TRUE(worker.ChangePrice(ra, text)) << text;
    CST::OrderData rb = OrderNameOf(b);
    rb.set_price(68000);
    ASSERT_TRUE(worker.ChangePrice(rb, text)) << text;
    ASSERT_EQ(link.cancels.size(), 2u);
    EXPECT_EQ(worker.m_mapChangePrice.Size(), 2u);

    // Order 13's cancel first, then 12's: each sends its own rest.
    for (auto [o, number] : {std::pair<CST::OrderData*, const char*>{&b, c.numberOf13}, {&a, c.numberOf12}}) {
      CST::OrderData cancelled = *o;
      cancelled.set_sys_order(number);
      cancelled.set_status("d");
      store.OnDelOrderData(cancelled, 0, 0, "已撤单");
    }
    ASSERT_TRUE(Until([&] { return link.OrderCount() == 2 && worker.m_mapChangePrice.Size() == 0; }))
        << link.OrderCount() << " " << worker.m_mapChangePrice.Size();
    std::lock_guard<std::mutex> g(link.lock);
    EXPECT_EQ(link.orders[0].vol(), 3);
    EXPECT_DOUBLE_EQ(link.orders[0].price(), 68000);
    EXPECT_EQ(link.orders[1].vol(), 5);
    EXPECT_DOUBLE_EQ(link.orders[1].price(), 69000);
    for (const CST::OrderData& sent : link.orders) {
      EXPECT_EQ(sent.contract(), "cu2405");
      EXPECT_EQ(sent.bs_flag(), "1");
      EXPECT_EQ(sent.sys_order(), "");
    }
  }
}

// A refused cancel (the order filled meanwhile, say) ends its change of price
// at once, tells the main window why, and a later cancel of another order of
// that number sends nothing.
TEST_F(BackProcessTest, RefusedCancelEndsTheChangeOfPriceAtOnceAndSaysWhy) {
  RefusalWindow window(MainWnd());
  std::vector<Refusal>& refusals = window.refusals;
  ASSERT_EQ(worker.Start(), 0);
  CST::OrderData shfe = Working(2, 0, "a");
  CST::OrderData dce = Other("DCE", "20240105", 13, "m2409", "1");
  CST::OrderData request = Request(69900, 0, 0);
  std::string text;
  ASSERT_TRUE(worker.ChangePrice(request, text)) << text;

  // The other exchange's refusal leaves this request alone.
  CST::OrderData dceRefused = dce;
  store.OnDelOrderData(dceRefused, 26, 0, "报单已全成交");
  // This order's refusal ends it, well before the time-out.
  CST::OrderData refused = shfe;
  refused.set_status("c");
  store.OnDelOrderData(refused, 26, 0, "报单已全成交或已撤销");
  ASSERT_TRUE(Until([&] {
    PumpMessages();
    return refusals.size() == 1 && worker.m_mapChangePrice.Size() == 0;
  }));
  EXPECT_EQ(refusals[0].text, "报单已全成交或已撤销");
  EXPECT_EQ(refusals[0].order.exch(), "SHFE");
  EXPECT_EQ(refusals[0].order.contract(), "cu2405");

  dce.set_status("d");
  store.OnDelOrderData(dce, 0, 0, "已撤单");
  shfe.set_status("d");
  worker.PutCancelledOrder(shfe);
  // Both went through the queue behind a marker of our own.
  CST::OrderData marker = Other("SHFE", "20240105", 15, "cu2405", "0", "  999");
  CST::OrderData markerRequest = OrderNameOf(marker);
  markerRequest.set_price(70100);
  ASSERT_TRUE(worker.ChangePrice(markerRequest, text)) << text;
  marker.set_status("d");
  worker.PutCancelledOrder(marker);
  ASSERT_TRUE(Until([&] { return link.OrderCount() == 1; }));
  std::lock_guard<std::mutex> g(link.lock);
  EXPECT_DOUBLE_EQ(link.orders[0].price(), 70100);
}

// Each worker stops on its own flag: a store's Exit ends its own worker and
// leaves another store's running.
TEST_F(BackProcessTest, StoppingOneWorkerLeavesAnotherRunning) {
  CGlobleData other{config, false};
  CBackProcessThread otherWorker{other};
  ASSERT_EQ(otherWorker.Start(), 0);
  ASSERT_EQ(worker.Start(), 0);
  otherWorker.Stop();
  for (int i = 0; i < 3; ++i) {
    CST::OrderData working = Working(2, 0, "a");
    CST::OrderData request = Request(69900 + i, 0, 0);
    std::string text;
    ASSERT_TRUE(worker.ChangePrice(request, text)) << text;
    working.set_status("d");
    ASSERT_TRUE(worker.PutCancelledOrder(working));
    ASSERT_TRUE(Until([&] { return link.OrderCount() == static_cast<size_t>(i + 1); })) << i;
  }
}

// Changes of price of SHFE orders race, on the library's callback threads,
// the cancels of DCE orders of the same numbers and their own cancels or
// refusals, while the timer runs: every round ends, and the only orders sent
// again are the re-priced ones, once each, with their contract and side.
TEST_F(BackProcessTest, ChangesOfPriceRaceCancelsOfCollidingNumbersOverManyRounds) {
  simtest::Watchdog watchdog(std::chrono::seconds(100), "BackProcessTest.ChangesOfPriceRace");
  ASSERT_EQ(worker.Start(), 0);
  std::atomic<bool> stop{false};
  std::thread timer([&] {
    while (!stop) {
      worker.handle_timeout(ACE_Time_Value::zero, nullptr);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int kRounds = 300;
  int resends = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string sys = std::to_string(1000 + round);
    CST::OrderData shfe = Other("SHFE", "20240105", 2 * round + 100, "cu2405", "0", sys);
    CST::OrderData dce = Other("DCE", "20240105", 2 * round + 101, "m2409", "1", sys);
    CST::OrderData request = OrderNameOf(shfe);
    request.set_price(70000 + round);
    std::string text;
    ASSERT_TRUE(worker.ChangePrice(request, text)) << text;
    const bool confirmed = round % 2 == 0;
    std::thread other([&] {
      CST::OrderData d = dce;
      d.set_status("d");
      store.OnDelOrderData(d, 0, 0, "");
    });
    std::thread own([&] {
      CST::OrderData o = shfe;
      if (confirmed) {
        o.set_status("d");
        store.OnDelOrderData(o, 0, 0, "");
      } else {
        o.set_status("c");
        store.OnDelOrderData(o, 26, 0, "报单已全成交");
      }
    });
    other.join();
    own.join();
    resends += confirmed ? 1 : 0;
    ASSERT_TRUE(Until([&] { return worker.m_mapChangePrice.Size() == 0 && link.OrderCount() == size_t(resends); }))
        << round;
  }
  stop = true;
  timer.join();
  std::lock_guard<std::mutex> g(link.lock);
  ASSERT_EQ(link.orders.size(), size_t(resends));
  for (size_t i = 0; i < link.orders.size(); ++i) {
    EXPECT_EQ(link.orders[i].contract(), "cu2405");
    EXPECT_EQ(link.orders[i].bs_flag(), "0");
    EXPECT_DOUBLE_EQ(link.orders[i].price(), 70000 + 2 * static_cast<double>(i));
  }
}

}  // namespace
