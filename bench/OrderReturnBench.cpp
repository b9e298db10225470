// Order returns in a store that holds 50,000 orders: the answer to a stored
// order and a new order's first answer (rates known, a close reserving its
// lots), each posted to a main window; the GUI's delivery and freeing of
// the messages is left out of the timing. Goal: at most 2 us per return.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CoreMessages.h"
#include "GlobleData.h"
#include "StoreTestAccess.h"
#include "WinApi.h"

namespace {

constexpr int kStored = 50000;
constexpr int kAccounts = 200;

class NullWindow : public IWindowHandler {
 public:
  LRESULT HandleMessage(HWND, UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_ORDER_RETURN) TakePayload<WM_ORDER_RETURN>(w, l);
    return 0;
  }
  void WakeUp() override {}
};

std::string Account(int i) { return std::to_string(90000000 + i % kAccounts); }

CST::OrderData MakeOrder(int i) {
  CST::OrderData o;
  o.set_account_no(Account(i));
  o.set_local_no(i);
  o.set_session_id(7);
  o.set_front_id(1);
  o.set_contract("rb2410");
  o.set_exch("SHFE");
  o.set_bs_flag("1");
  o.set_eo_flag(i % 2 ? "1" : "0");
  o.set_sh_flag("0");
  o.set_vol(1);
  o.set_price(3600);
  o.set_status("a");
  o.set_order_date("20240612");
  o.set_sys_order(std::to_string(100000 + i));
  o.set_algo_no(0);
  return o;
}

void Fill(CGlobleData& store) {
  CST::ContractData c;
  c.set_contract("rb2410");
  c.set_exch("SHFE");
  c.set_product_id("rb");
  StoreTestAccess(store).m_mapContract.Set("rb2410", c);
  for (int a = 0; a < kAccounts; ++a) {
    AccountState s;
    s.logged_in = true;
    StoreTestAccess(store).m_mapAccount.Set(Account(a), s);
    CST::CommiRateData commi;
    StoreTestAccess(store).m_mapCommiRate.Set(AccountCodeKey(Account(a), "rb", "11"), commi);
    CST::MarginRateData margin;
    margin.set_longmarginratiobymoney(0.1);
    StoreTestAccess(store).m_mapMarginRate.Set(AccountCodeKey(Account(a), "rb2410", "11"), margin);
    CST::PositionData p;
    p.set_total_can_offset(1 << 30);
    p.set_today_can_offset(1 << 30);
    StoreTestAccess(store).m_mapPosition.Set(PositionKey(Account(a), "rb2410", "0", "0"), p);
  }
  for (int i = 0; i < kStored; ++i) {
    CST::OrderData o = MakeOrder(i);
    StoreTestAccess(store).m_mapOrder.Set(OrderKey(o.account_no(), o.local_no(), o.session_id(), o.front_id()), o);
    StoreTestAccess(store).m_mapSysOrder.Set(SysOrderKeyOf(o), OrderKeyOf(o));
  }
}

// The GUI thread's share (delivering and freeing) is not the store's.
void DrainOutsideTiming(benchmark::State& state) {
  state.PauseTiming();
  PumpMessages();
  state.ResumeTiming();
}

HWND Main() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000)); }

void BM_AnswerToAStoredOrder(benchmark::State& state) {
  CGlobleData store(false);
  Fill(store);
  NullWindow window;
  InstallWindowHandler(Main(), &window);
  // The answers as the trade engine hands them over (its copy is made).
  std::vector<CST::OrderData> answers;
  for (int i = 0; i < 4096; ++i) answers.push_back(MakeOrder((i * 7919) % kStored));
  const std::string text = "报单成功";
  int n = 0;
  for (auto _ : state) {
    store.OnOrderData(answers[n % answers.size()], 0, 0, text);
    if (++n % 1000 == 0) DrainOutsideTiming(state);
  }
  PumpMessages();
  UninstallWindowHandler();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerToAStoredOrder);

void BM_FirstAnswerOfANewOrder(benchmark::State& state) {
  CGlobleData store(false);
  Fill(store);
  NullWindow window;
  InstallWindowHandler(Main(), &window);
  const std::string text = "报单成功";
  std::vector<CST::OrderData> answers;
  int n = kStored;
  for (auto _ : state) {
    if (answers.empty()) {
      state.PauseTiming();
      // The store stays at about 50,000 orders: the previous round's new
      // orders go, as an account's orders go at its next login.
      for (int i = n - 1000; i < n && i >= kStored; ++i) {
        const CST::OrderData o = MakeOrder(i);
        StoreTestAccess(store).m_mapOrder.Erase(OrderKey(o.account_no(), o.local_no(), o.session_id(), o.front_id()));
        StoreTestAccess(store).m_mapSysOrder.Erase(SysOrderKeyOf(o));
      }
      for (int i = 0; i < 1000; ++i) answers.push_back(MakeOrder(n + i));
      PumpMessages();
      state.ResumeTiming();
    }
    store.OnOrderData(answers.back(), 0, 0, text);
    answers.pop_back();
    ++n;
  }
  PumpMessages();
  UninstallWindowHandler();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstAnswerOfANewOrder);

}  // namespace

BENCHMARK_MAIN();
