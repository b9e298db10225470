// Eight threads send, cancel, query, answer and read the store's maps at once;
// callback threads settle answered deals' states while others read them.
// Runs 2 s by default and 10 s in a ThreadSanitizer build (KESTRUM_TSAN);
// KESTRUM_STRESS_SECONDS overrides both.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "CstValues.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"
#include "TradeEngine.h"
#include "Watchdog.h"

namespace {

int StressSeconds() {
  if (const char* s = std::getenv("KESTRUM_STRESS_SECONDS")) return std::max(1, std::atoi(s));
#if defined(__SANITIZE_THREAD__)
  return 10;
#else
  return 2;
#endif
}

class StoreStressTest : public StoreFixture {};

TEST_F(StoreStressTest, EightThreadsSendCancelQueryAndReadTheMaps) {
  store.SetClock({});
  worker.SetClock({});
  ASSERT_EQ(worker.Start(), 0);
  for (const char* a : {"A", "B", "C", "D"}) LogIn(a);
  AddContract("cu2405", "SHFE", 5, "cu");
  AddContract("m2409", "DCE", 10, "m");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(StressSeconds());
  std::atomic<long> operations{0};
  const char* accounts[] = {"A", "B", "C", "D"};
  // What the run did, to check the store against afterwards.
  std::atomic<int> dealsSent[4] = {};
  std::atomic<int> loginsDone[4] = {};
  std::atomic<int32_t> maxRaised{0};
  std::vector<std::vector<int32_t>> batchNumbers(8);

  auto run = [&](int id) {
    int i = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const int a = (id + i) % 4;
      const std::string account = accounts[a];
      std::string text;
      switch ((id + i) % 8) {
        case 0: {  // order entry
          CST::OrderData o = Order(account, i % 2 ? "cu2405" : "m2409", "1", "1", 1 + i % 5);
          store.SendOrder(o, text);
          batchNumbers[id].push_back(store.NewBatchNo());
          break;
        }
        case 1: {  // order answers and cancels
          CST::OrderData o = Order(account, "cu2405", "0", "0", 3);
          o.set_local_no(i % 50);
          o.set_sys_order(std::to_string(i % 50));
          o.set_status(i % 3 ? "a" : "d");
          store.OnOrderData(o, 0, 0, "ok");
          store.SendDelOrder(o, text);
          store.OnDelOrderData(o, 0, 0, "ok");
          break;
        }
        case 2: {  // change price
          CST::OrderData r;
          r.set_account_no(account);
          r.set_sys_order(std::to_string(i % 50));
          r.set_price(100);
          r.set_vol(0);
          worker.ChangePrice(r, text);
          break;
        }
        case 3: {  // queries and rates
          CST::ReqQryFund f;
          f.set_account_no(account);
          store.QueryFund(f, text);
          OrderVolumeInfo info;
          info.account_no = account;
          info.contract = "cu2405";
          info.bs_flag = "0";
          info.sh_flag = "0";
          info.price = 70000;
          store.CalcOrderVolume(info, text);
          store.GetAccountName(account);
          break;
        }
        case 4: {  // answers
          CST::FundData fund;
          fund.set_account_no(account);
          fund.set_avail_fund(1e6);
          store.OnFundData(fund);
          CST::PositionData p;
          p.set_account_no(account);
          p.set_contract("cu2405");
          p.set_bs_flag("0");
          p.set_sh_flag("0");
          p.set_today_can_offset(i % 7);
          store.OnPositionData(p, 0, 7, "", true);
          CST::DealData d;
          d.set_account_no(account);
          d.set_sys_order(std::to_string(i % 50));
          d.set_sys_match(std::to_string(id) + "-" + std::to_string(i));  // a new deal every time
          store.OnDealData(d, 0, 0, "");
          ++dealsSent[a];
          break;
        }
        case 5: {           // logins and batch numbers
          ++loginsDone[a];  // before the login erases the account's deals
          store.OnAccountState(account, true, "登录成功", 0);
          store.OnStartUpRefilled(account);  // the start-up's order answer ended
          store.RaiseMaxBatchNo(i);
          int32_t seen = maxRaised.load();
          while (i > seen && !maxRaised.compare_exchange_weak(seen, i)) {
          }
          StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession(account, i % 50, 1, 1, "20240105"), i);
          break;
        }
        case 6: {  // the GUI's reads
          std::vector<CST::OrderData> orders;
          StoreTestAccess(store).m_mapOrder.CollectMatching(OrdersOf(account), orders);
          CST::OrderData found;
          CST::OrderData name;
          name.set_account_no(account);
          name.set_sys_order(std::to_string(i % 50));
          store.FindOrder(name, found);
          {
            std::lock_guard<std::recursive_mutex> g(StoreTestAccess(store).m_mapPosition.m_Lock);
            for (const auto& e : StoreTestAccess(store).m_mapPosition.m_Map) (void)e.second.today_can_offset();
          }
          // The windows' and the back-office link's reads and the batch
          // number the back office gives back.
          long working = 0;
          store.VisitOrders([&working](const CST::OrderData& o) { working += CST::IsWorkingStatus(o.status()); });
          store.RestoreOrderBatchNo(OrderKey(account, i % 50, 0, 0), 1 + i % 9, nullptr);
          store.RecordOrderBatch(OrderKey::BySession(account, i % 50, 0, 0, "20240105"), 1 + i % 9);
          (void)store.CopyOrders([](const CST::OrderData& o) { return o.algo_no() == 3; });
          (void)store.AccountDeals(account);
          (void)store.ContractCodes("SHFE");
          store.VisitAccounts([](const std::string&, const AccountState& s) { (void)s.logged_in; });
          break;
        }
        default: {  // timer and quotes
          worker.handle_timeout(ACE_Time_Value::zero, nullptr);
          CST::MarketData q;
          q.set_instrumentid("cu2405");
          q.set_volume(i);
          store.OnMarketData(q);
          std::vector<CST::MarketData> quotes;
          store.TakeQuoteQueue(quotes);
          break;
        }
      }
      ++i;
      ++operations;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back(run, t);
  for (auto& th : threads) th.join();
  worker.Stop();
  ASSERT_GT(operations.load(), 8);

  // Every request number the store handed out went to the library once.
  std::vector<int32_t> handed;
  for (const CST::OrderData& o : link.orders) handed.push_back(o.private_no());
  for (const CST::OrderData& c : link.cancels) handed.push_back(c.private_no());
  handed.insert(handed.end(), link.requestIds.begin(), link.requestIds.end());
  ASSERT_FALSE(handed.empty());
  const std::set<int32_t> numbers(handed.begin(), handed.end());
  const size_t handedOut = handed.size();
  EXPECT_EQ(numbers.size(), handedOut);
  EXPECT_LT(*numbers.rbegin(), store.m_nRequestNo.load());

  // Every new batch number once, none above the highest known.
  std::set<int32_t> batches;
  size_t made = 0;
  for (const auto& own : batchNumbers) {
    batches.insert(own.begin(), own.end());
    made += own.size();
  }
  ASSERT_GT(made, 0u);
  EXPECT_EQ(batches.size(), made);
  EXPECT_GE(store.m_nMaxBatchNo.load(), std::max(*batches.rbegin(), maxRaised.load()));

  // Every deal counted once: all of an account are there unless a login of
  // the account erased them.
  int checked = 0;
  for (int a = 0; a < 4; ++a) {
    std::vector<CST::DealData> deals;
    StoreTestAccess(store).m_mapDeal.CollectMatching(DealsOf(accounts[a]), deals);
    if (loginsDone[a].load() > 0) {
      EXPECT_LE(static_cast<int>(deals.size()), dealsSent[a].load()) << accounts[a];
    } else {
      EXPECT_EQ(static_cast<int>(deals.size()), dealsSent[a].load()) << accounts[a];
      checked += dealsSent[a].load();
    }
  }
  EXPECT_GT(checked, 0) << "some account's deals were never erased";
}

}  // namespace

// Four callback threads (one an account, as the library runs them) store
// answered orders and deals in every order of arrival and live deals, while
// two threads read the deals and take the deal view's list: each answered
// deal ends with its order's state at that deal, a live one with its
// return's, and nothing hangs.
TEST_F(StoreStressTest, AnsweredDealStatesSettleWhileOthersReadAndTake) {
  simtest::Watchdog watchdog(std::chrono::seconds(120), "answered deal states");
  CTradeEngine engine{store};
  const char* accounts[] = {"A", "B", "C", "D"};
#if defined(__SANITIZE_THREAD__)
  // The readers copy every deal so far: under the sanitizer the rounds'
  // cost grows with their square.
  const int rounds = StressSeconds() * 30;
#else
  const int rounds = StressSeconds() * 150;
#endif
  std::atomic<bool> writing{true};
  std::atomic<long> reads{0};
  std::atomic<int> wrong{0};

  auto answer = [&](int a) {
    const std::string account = accounts[a];
    std::mt19937 random(static_cast<unsigned>(a) + 1);
    for (int r = 1; r <= rounds; ++r) {
      const std::string sys = std::to_string(r);
      CST::OrderData order;
      order.set_account_no(account);
      order.set_exch("SHFE");
      order.set_contract("cu2405");
      order.set_sys_order(sys);
      order.set_local_no(r);
      order.set_order_date("20240105");
      order.set_vol(3);
      order.set_status("c");
      auto deal = [&](const std::string& number, int lots) {
        CST::DealData d;
        d.set_account_no(account);
        d.set_exch("SHFE");
        d.set_contract("cu2405");
        d.set_sys_order(sys);
        d.set_sys_match(number);
        d.set_trading_day("20240105");
        d.set_eo_flag("0");
        d.set_cvol(lots);
        d.set_status("c");
        return d;
      };
      const std::string first = std::to_string(2 * r), second = std::to_string(2 * r + 1);
      // A third of the rounds have the second fill from its live return.
      const bool live = r % 3 == 0;
      std::vector<int> steps = {0, 1, 2};
      std::shuffle(steps.begin(), steps.end(), random);
      for (int step : steps) {
        if (step == 0) {
          engine.OnRspQryOrder(order, 0, 5, "", false);
        } else if (step == 1) {
          engine.OnRspQryDeal(deal(first, 1), 0, 5, "", false);
        } else if (live) {
          CST::DealData d = deal(second, 2);
          d.set_nvol(7);  // what the return said stays
          d.set_status("p");
          store.OnDealData(d, 0, 0, "");
          engine.OnRspQryDeal(deal(second, 2), 0, 5, "", false);
        } else {
          engine.OnRspQryDeal(deal(second, 2), 0, 5, "", false);
        }
      }
      CST::DealData one, two;
      StoreTestAccess(store).m_mapDeal.Get(DealKey(account, "SHFE", sys, first, "20240105", "11111"), one);
      StoreTestAccess(store).m_mapDeal.Get(DealKey(account, "SHFE", sys, second, "20240105", "11111"), two);
      const bool right = one.nvol() == 2 && one.status() == "p" &&
                         (live ? two.nvol() == 7 && two.status() == "p" : two.nvol() == 0 && two.status() == "c");
      if (!right) ++wrong;
    }
  };
  auto read = [&] {
    while (writing.load()) {
      for (const char* account : accounts) (void)store.AccountDeals(account);
      std::vector<CST::DealData> taken;
      store.TakeDealQueue(taken);
      ++reads;
    }
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) readers.emplace_back(read);
  std::vector<std::thread> writers;
  for (int a = 0; a < 4; ++a) writers.emplace_back(answer, a);
  for (auto& th : writers) th.join();
  writing = false;
  for (auto& th : readers) th.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(reads.load(), 0);
}

// Big answers settle while live deals stream in: four callback threads each
// answer orders of 60 fills (trade numbers mostly rising, some late ones
// early), a live fill of each order arriving on another thread at any
// point, while two threads deliver live deals of other orders and two read
// the deals and take the deal view's list. Every answered fill ends with
// the lots left after it (the live one counted wherever its number falls),
// the live one keeps its return's state, and nothing hangs.
TEST_F(StoreStressTest, BigAnswersSettleWhileLiveDealsOfEveryAccountArrive) {
  simtest::Watchdog watchdog(std::chrono::seconds(120), "big answers and live deals");
  CTradeEngine engine{store};
  const char* accounts[] = {"A", "B", "C", "D"};
  constexpr int kFills = 60;
#if defined(__SANITIZE_THREAD__)
  // A round takes seconds under the sanitizer (the live deals pile up).
  const int rounds = StressSeconds();
#else
  const int rounds = StressSeconds() * 20;
#endif
  std::atomic<bool> running{true};
  std::atomic<long> reads{0}, lives{0};
  std::atomic<int> wrong{0};
  auto deal = [](const std::string& account, const std::string& sys, int number, int lots) {
    CST::DealData d;
    d.set_account_no(account);
    d.set_exch("SHFE");
    d.set_contract("cu2405");
    d.set_sys_order(sys);
    d.set_sys_match(std::to_string(number));
    d.set_trading_day("20240105");
    d.set_eo_flag("0");
    d.set_cvol(lots);
    d.set_status("c");
    return d;
  };
  auto answer = [&](int a) {
    const std::string account = accounts[a];
    std::mt19937 random(static_cast<unsigned>(a) + 11);
    for (int r = 1; r <= rounds; ++r) {
      const std::string sys = std::to_string(r);
      CST::OrderData order;
      order.set_account_no(account);
      order.set_exch("SHFE");
      order.set_contract("cu2405");
      order.set_sys_order(sys);
      order.set_local_no(r);
      order.set_order_date("20240105");
      order.set_vol(kFills + 1);
      order.set_status("c");
      // Trade numbers 1 to kFills + 1, one of them the live fill's.
      const int liveNumber = 1 + static_cast<int>(random() % (kFills + 1));
      std::vector<int> numbers;
      for (int n = 1; n <= kFills + 1; ++n)
        if (n != liveNumber) numbers.push_back(n);
      // A few late fills answered early.
      for (int s = 0; s < 5; ++s) std::swap(numbers[random() % kFills], numbers[random() % kFills]);
      const int liveAt = static_cast<int>(random() % (kFills + 1));
      const int orderAt = static_cast<int>(random() % (kFills + 1));
      std::thread live;
      for (int i = 0; i <= kFills; ++i) {
        if (i == orderAt) engine.OnRspQryOrder(order, 0, 5, "", false);
        if (i == liveAt)
          live = std::thread([&, sys] {
            CST::DealData d = deal(account, sys, liveNumber, 1);
            d.set_nvol(9);
            d.set_status("p");
            store.OnDealData(d, 0, 0, "");
          });
        if (i < kFills) engine.OnRspQryDeal(deal(account, sys, numbers[i], 1), 0, 5, "", false);
      }
      live.join();
      // The live fill counted: the answer of the order settles them again.
      engine.OnRspQryOrder(order, 0, 5, "", false);
      for (int n = 1; n <= kFills + 1; ++n) {
        CST::DealData d;
        StoreTestAccess(store).m_mapDeal.Get(DealKey(account, "SHFE", sys, std::to_string(n), "20240105", "11111"), d);
        const bool right = n == liveNumber
                               ? d.nvol() == 9 && d.status() == "p"
                               : d.nvol() == kFills + 1 - n && d.status() == std::string(n <= kFills ? "p" : "c");
        if (!right) ++wrong;
      }
    }
  };
  auto liveOthers = [&](int t) {
    int n = 0;
    while (running.load()) {
      ++n;
      store.OnDealData(deal(accounts[n % 4], "L" + std::to_string(t), n, 1), 0, 0, "");
      ++lives;
    }
  };
  auto read = [&] {
    while (running.load()) {
      for (const char* account : accounts) (void)store.AccountDeals(account);
      std::vector<CST::DealData> taken;
      store.TakeDealQueue(taken);
      ++reads;
    }
  };
  std::vector<std::thread> others;
  for (int t = 0; t < 2; ++t) others.emplace_back(liveOthers, t);
  for (int t = 0; t < 2; ++t) others.emplace_back(read);
  std::vector<std::thread> writers;
  for (int a = 0; a < 4; ++a) writers.emplace_back(answer, a);
  for (auto& th : writers) th.join();
  running = false;
  for (auto& th : others) th.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(reads.load(), 0);
  EXPECT_GT(lives.load(), 0);
}
