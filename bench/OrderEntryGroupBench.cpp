// A customer-group order of 200 members (Hands 1, volume 200) entered in the
// order dialog: from the confirm click to the 200th SendOrder, with the
// dialog, the group split, the volume figures of every member, the member
// log lines and the store's routing (the log running). Goal: at most 5 ms.
//   BM_GroupOrderFromDialog: funds and rates stored, a stubbed library link.
//   BM_GroupOrderFromDialogRatesMissing: no rates stored (every member's
//     figures stop at the rates; the requests are already in flight).
//   BM_GroupOrderFromDialogLibrary: the real library with 200 sessions
//     logged in to an embedded simulated exchange.
// The volume is typed again with the timing paused.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Config.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "MainOrderDlg.h"
#include "ResourceIds.h"
#include "SimMarketCopy.h"
#include "StoreTestAccess.h"
#include "UiHelpers.h"
#include "front/SimServer.h"

namespace {

constexpr int kMembers = 200;

std::string Account(int i) { return std::to_string(90000000 + i); }

QApplication& App() {
  static int argc = 1;
  static char arg0[] = "order-entry-group-bench";
  static char* argv[] = {arg0, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class CountingLink : public ITradeLink {
 public:
  bool LoginToServer(CST::ReqLogin&) override { return true; }
  bool LogOutFromServer(CST::ReqLogOut&) override { return true; }
  bool SendOrder(const CST::OrderData& order) override {
    benchmark::DoNotOptimize(order.vol());
    ++sent;
    return true;
  }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  bool QueryFund(const CST::ReqQryFund&, int) override { return true; }
  bool QueryPosition(const CST::ReqQryPositon&, int) override { return true; }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  std::string GetTradingDate(const std::string&) override { return "20240612"; }
  int sent = 0;
};

void SetUpGroup() {
  std::vector<GroupCustInfo> members;
  for (int i = 1; i <= kMembers; ++i) {
    GroupCustInfo m{};
    std::snprintf(m.cust, sizeof m.cust, "%s", Account(i).c_str());
    std::snprintf(m.Exch, sizeof m.Exch, "SHFE");
    m.Hands = 1;
    members.push_back(m);
  }
  CConfigManager::instance()->m_mapBatchGroup["bench"] = members;
}

void AddContract(CGlobleData& store) {
  CST::ContractData c;
  c.set_contract("rb2410");
  c.set_exch("SHFE");
  c.set_product_id("rb");
  c.set_hands(10);
  c.set_step(1);
  StoreTestAccess(store).m_mapContract.Set("rb2410", c);
}

// The dialog in a strip, filled for the group order but for the volume.
struct Entry {
  Entry() {
    SetMessageBoxHook([this](const MessageBoxCall&) {
      ++boxes;
      return IDOK;
    });
    host.resize(1400, 90);
    dlg = new CMainOrderDlg(*CGlobleDataManager::instance(), *CConfigManager::instance());
    dlg->Create(&host);
    dlg->setGeometry(0, 0, 1400, 90);
    host.show();
    dlg->RefreshContractList();
    dlg->m_cbAccount->SetTypedText("*bench");
    dlg->SetContract("rb2410");
    dlg->m_editPrice->setText("3500");
    dlg->m_editVolume->setFocus();
  }
  ~Entry() {
    SetMessageBoxHook(nullptr);
    delete dlg;
  }
  QApplication& app = App();  // before the first widget
  QWidget host;
  CMainOrderDlg* dlg = nullptr;
  int boxes = 0;
};

// Runs the group order per iteration. reset() runs with the timing paused
// before each click; sent() tells how many orders the click sent.
template <class Sent, class Reset>
void Run(benchmark::State& state, Entry& entry, Sent sent, Reset reset) {
  for (auto _ : state) {
    state.PauseTiming();
    entry.dlg->m_editVolume->setText(QString::number(kMembers));
    reset();
    state.ResumeTiming();
    QTest::mouseClick(entry.dlg->m_btnConfirm, Qt::LeftButton);
    state.PauseTiming();
    if (sent() != kMembers || entry.boxes != 0) state.SkipWithError("the group order did not send 200 orders");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}

void StubAccounts(CGlobleData& store, bool withRates) {
  for (int i = 1; i <= kMembers; ++i) {
    const std::string a = Account(i);
    AccountState s;
    s.login.set_account_no(a);
    s.logged_in = s.connected = true;
    StoreTestAccess(store).m_mapAccount.Set(a, s);
    CST::FundData fund;
    fund.set_account_no(a);
    fund.set_avail_fund(1e7);
    StoreTestAccess(store).m_mapFund.Set(a, fund);
    if (!withRates) continue;
    CST::CommiRateData commi;
    commi.set_openratiobymoney(0.0001);
    StoreTestAccess(store).m_mapCommiRate.Set(AccountCodeKey(a, "rb"), commi);
    CST::MarginRateData margin;
    margin.set_longmarginratiobymoney(0.1);
    margin.set_shortmarginratiobymoney(0.1);
    StoreTestAccess(store).m_mapMarginRate.Set(AccountCodeKey(a, "rb2410"), margin);
  }
}

void ClearStub(CGlobleData& store) {
  store.SetTradeLink(nullptr);
  StoreTestAccess(store).m_mapAccount.Clear();
  StoreTestAccess(store).m_mapFund.Clear();
  StoreTestAccess(store).m_mapCommiRate.Clear();
  StoreTestAccess(store).m_mapMarginRate.Clear();
}

void StubRun(benchmark::State& state, bool withRates) {
  CGlobleData& store = *CGlobleDataManager::instance();
  CountingLink link;
  store.SetTradeLink(&link);
  AddContract(store);
  StubAccounts(store, withRates);
  SetUpGroup();
  {
    Entry entry;
    Run(
        state, entry, [&] { return link.sent; }, [&] { link.sent = 0; });
  }
  ClearStub(store);
}

void BM_GroupOrderFromDialog(benchmark::State& state) { StubRun(state, true); }
BENCHMARK(BM_GroupOrderFromDialog)->Unit(benchmark::kMicrosecond);

void BM_GroupOrderFromDialogRatesMissing(benchmark::State& state) { StubRun(state, false); }
BENCHMARK(BM_GroupOrderFromDialogRatesMissing)->Unit(benchmark::kMicrosecond);

// A copy of the sample market with kMembers accounts sharing the first
// sample account's password.
std::string MakeMarket() { return MakeSimMarketCopy(kMembers); }

void BM_GroupOrderFromDialogLibrary(benchmark::State& state) {
  KestrumTimings t;
  t.poll_ms = 10;
  t.startup_gap_ms = 20;
  t.pace_ms = 50;
  SetKestrumTimings(t);
  std::atomic<int> started{0};
  SetKestrumLogObserver([&](const std::string& line) {
    if (line.find("登录初始化成功") != std::string::npos) ++started;
  });
  auto server = StartStillSim(MakeMarket(), state);
  if (!server) return;
  CGlobleData& store = *CGlobleDataManager::instance();
  store.SetWorkDir(testtmp::Make("kestrum-order-entry-work"));
  store.SetLoginResultDelay(0);
  store.Init();
  std::string text;
  for (int i = 1; i <= kMembers; ++i) {
    CST::ReqLogin req;
    req.set_account_no(Account(i));
    req.set_password("123456");
    req.set_broker_id(server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(server->TradePort());
    store.Login(req, text);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((started < kMembers || !StoreTestAccess(store).m_mapContract.Contains("rb2410")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SetKestrumLogObserver(nullptr);
  SetUpGroup();
  if (started < kMembers) {
    state.SkipWithError("not every account finished its start-up");
  } else {
    Entry entry;
    size_t stored = StoreTestAccess(store).m_mapOrder.Size();
    int32_t batch = 0;
    Run(
        state, entry,
        // A member refused by the store shows a box and stops the loop, so
        // a new batch number without a box means all 200 went out.
        [&] { return store.m_nMaxBatchNo.load() == batch + 1 ? kMembers : 0; },
        [&] {
          // The previous burst's answers are handled before the next one.
          const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (StoreTestAccess(store).m_mapOrder.Size() < stored && std::chrono::steady_clock::now() < settle) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          stored = StoreTestAccess(store).m_mapOrder.Size() + kMembers;
          batch = store.m_nMaxBatchNo.load();
        });
  }
  store.Exit();
}
BENCHMARK(BM_GroupOrderFromDialogLibrary)->Unit(benchmark::kMicrosecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
