// A cancel the exchange refuses reaches the main window once, naming the
// order and the reason: as the end of the change of price that waited for
// it, or, with none waiting, as a refused cancel.
#include <chrono>
#include <thread>

#include "StoreTestAccess.h"
#include "StoreTestSupport.h"
#include "Watchdog.h"

namespace {

// One message the main window received: which of the two refusal messages it was, with the text
// and order taken from its payload.
struct Told {
  UINT msg;
  std::string text;
  CST::OrderData order;
};

class CancelRefusalTest : public StoreFixture {
 protected:
  // Four accounts are logged in for the many-thread test. The handler records only the two refusal
  // messages, keeps an absent text or order as empty, and is installed before the worker starts.
  void SetUp() override {
    StoreFixture::SetUp();
    for (const char* account : {"A", "B", "C", "D"}) LogIn(account);
    AddContract("cu2405", "SHFE");
    window.onMessage = [this](const WindowTestHub::Message& m) -> LRESULT {
      if (m.msg == WM_CANCEL_REFUSED) {
        auto [text, order] = TakePayload<WM_CANCEL_REFUSED>(m.wParam, m.lParam);
        told.push_back({m.msg, text ? *text : std::string(), order ? *order : CST::OrderData()});
      } else if (m.msg == WM_CHANGE_PRICE_REFUSED) {
        auto [text, order] = TakePayload<WM_CHANGE_PRICE_REFUSED>(m.wParam, m.lParam);
        told.push_back({m.msg, text ? *text : std::string(), order ? *order : CST::OrderData()});
      }
      return 0;
    };
    window.Install();
    ASSERT_EQ(worker.Start(), 0);
  }
  // A working order of account, numbered sys, known to the store.
  CST::OrderData Working(const std::string& account, int local, const std::string& sys) {
    CST::OrderData o = Order(account, "cu2405", "0", "0", 2, 70000);
    o.set_local_no(local);
    o.set_session_id(3);
    o.set_front_id(1);
    o.set_sys_order(sys);
    o.set_exch("SHFE");
    o.set_order_date("20240105");
    o.set_status("a");
    o.set_nvol(2);
    StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(o), o);
    StoreTestAccess(store).m_mapSysOrder.Set(SysOrderKeyOf(o), OrderKeyOf(o));
    return o;
  }
  // The worker sends the order's cancel and keeps a change-of-price request waiting for its
  // answer; if the worker refuses, the test fails.
  void Reprice(const CST::OrderData& o) {
    CST::OrderData request = OrderNameOf(o);
    request.set_price(70100);
    std::string text;
    ASSERT_TRUE(worker.ChangePrice(request, text)) << text;
  }
  size_t Count(UINT msg) const {
    size_t n = 0;
    for (const Told& t : told) n += t.msg == msg ? 1 : 0;
    return n;
  }

  WindowTestHub window{MainWnd()};
  std::vector<Told> told;
};

TEST_F(CancelRefusalTest, EachRefusalIsToldOnceAsTheActionItRefused) {
  const CST::OrderData plain = Working("A", 12, "  777");
  const CST::OrderData repriced = Working("A", 13, "  778");
  const CST::OrderData filled = Working("A", 14, "  779");
  Reprice(repriced);
  // The order filled before its cancel reached the exchange.
  CST::OrderData done = filled;
  // Only the store's copy is marked filled ("c"); the cancel answer below still carries the
  // working order.
  done.set_status("c");
  StoreTestAccess(store).m_mapOrder.Set(OrderKeyOf(done), done);

  for (const CST::OrderData& o : {plain, repriced, filled}) {
    CST::OrderData refused = o;
    // Each cancel answer carries error 26 and a refusal text.
    store.OnDelOrderData(refused, 26, 0, "报单已全成交或已撤销，不能再撤");
  }
  ASSERT_TRUE(Until([&] {
    PumpMessages();
    return told.size() >= 3;
  }));
  // Once three messages have arrived, a short wait and one more pump give any duplicate time to
  // arrive before the exact count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PumpMessages();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(Count(WM_CANCEL_REFUSED), 2u);
  EXPECT_EQ(Count(WM_CHANGE_PRICE_REFUSED), 1u);
  for (const Told& t : told) {
    EXPECT_EQ(t.text, "报单已全成交或已撤销，不能再撤");
    EXPECT_EQ(t.order.account_no(), "A");
    EXPECT_EQ(t.order.exch(), "SHFE");
    EXPECT_EQ(t.order.contract(), "cu2405");
    EXPECT_EQ(t.order.bs_flag(), "0");
    // The reason goes in the message text, not in the order.
    EXPECT_TRUE(t.order.status_msg().empty());
    const std::string& sys = t.order.sys_order();
    // The repriced order is told as the end of its change of price; the other two, the filled one
    // included, are told as refused cancels.
    EXPECT_EQ(t.msg == WM_CHANGE_PRICE_REFUSED, sys == repriced.sys_order()) << sys;
  }
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 0u);
  // The refused cancel left the order working.
  CST::OrderData live;
  ASSERT_TRUE(store.FindOrder(OrderNameOf(plain), live));
  EXPECT_EQ(live.status(), "a");
}

// Refusals of four accounts' cancels arrive on four callback threads at once,
// round after round, half of them ending a change of price: each is told
// exactly once, as what it refused.
TEST_F(CancelRefusalTest, RefusalsFromManyThreadsAreEachToldOnce) {
  simtest::Watchdog watchdog(std::chrono::seconds(120), "CancelRefusalTest.RefusalsFromManyThreads");
  const std::vector<std::string> accounts = {"A", "B", "C", "D"};
  const int kRounds = 40;
  const int kPerRound = 10;
  size_t expectedChange = 0;
  size_t expectedCancel = 0;
  // Each order gets its own local number, counting up from 101 across accounts and rounds, and a
  // system number made of two spaces and that number.
  int local = 100;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<CST::OrderData>> orders(accounts.size());
    for (size_t a = 0; a < accounts.size(); ++a) {
      for (int i = 0; i < kPerRound; ++i) {
        ++local;
        const CST::OrderData o = Working(accounts[a], local, "  " + std::to_string(local));
        // Every other order is repriced, so each round adds 4 accounts × 5 orders of each kind:
        // 800 of each kind after 40 rounds.
        if (i % 2 == 0) {
          Reprice(o);
          ++expectedChange;
        } else {
          ++expectedCancel;
        }
        orders[a].push_back(o);
      }
    }
    std::vector<std::thread> threads;
    for (size_t a = 0; a < accounts.size(); ++a) {
      // One thread per account delivers its ten refusals in turn, with all four threads running at
      // once.
      threads.emplace_back([this, &orders, a] {
        for (CST::OrderData o : orders[a]) store.OnDelOrderData(o, 26, 0, "撤单被拒绝");
      });
    }
    for (std::thread& t : threads) t.join();
    // The expected totals count up across rounds, so each round waits for every message told so
    // far.
    ASSERT_TRUE(Until([&] {
      PumpMessages();
      return told.size() >= expectedChange + expectedCancel;
    })) << round;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PumpMessages();
  EXPECT_EQ(Count(WM_CHANGE_PRICE_REFUSED), expectedChange);
  EXPECT_EQ(Count(WM_CANCEL_REFUSED), expectedCancel);
  EXPECT_EQ(worker.m_mapChangePrice.Size(), 0u);
}

}  // namespace
