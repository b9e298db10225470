// Order entry window tests: the embedded simulated exchange with three sample
// accounts logged in through the store (started once per test program, on
// first use), a message hub that routes window messages by handle, a
// recording trade link for the capping cases, and small helpers to drive
// the widgets.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "CoreMessages.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "OrderEntryWidgets.h"
#include "ShellTestSupport.h"
#include "SimTestSupport.h"
#include "StoreTestAccess.h"
#include "TaviOrderPanelDlg.h"
#include "TestWait.h"
#include "TradingTestStores.h"
#include "WinApi.h"
#include "WindowRegistry.h"
#include "WindowTestHub.h"
#include "front/SimServer.h"

namespace ordertest {

// Counts the fund answers to the main window (handing them to onFund) and
// routes every other message to its window by handle.
class TestHub : public WindowTestHub {
 public:
  TestHub() {
    route = &CWindowRegistry::Dispatch;
    isWindow = &CWindowRegistry::IsWindow;
    onMessage = [this](const Message& m) -> LRESULT {
      if (m.msg != WM_FUND_UPDATE) return 0;
      ++fundUpdates;
      if (!onFund) return 0;
      if (const auto fund = ReadPayload<WM_FUND_UPDATE>(m.wParam, m.lParam)) onFund(*fund);
      return 0;
    };
  }

  int fundUpdates = 0;
  // Where a test forwards the fund answers, as the frame does.
  std::function<void(const CST::FundData&)> onFund;
};

// A window that records the messages addressed to it.
class MessageRecorder : public CMessageTarget {
 public:
  HWND Handle() const { return m_wnd.GetSafeHwnd(); }
  LRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) override {
    messages.push_back({msg, wParam});
    return 0;
  }
  std::vector<std::pair<UINT, WPARAM>> messages;

 private:
  CMessageWindow m_wnd{this};
};

inline TestHub& Hub() {
  static TestHub* hub = new TestHub;
  return *hub;
}

inline void InstallHub() { InstallWindowHandler(Hub().Handle(), &Hub()); }

inline void Settle() {
  QCoreApplication::processEvents();
  PumpMessages();
  QCoreApplication::processEvents();
}

// The compact order panel in a 300x230 host of its own, shown and active,
// and known to the test order windows as the panel of the compact layout.
inline void ShowCompactPanel(std::unique_ptr<QWidget>& host, CTaviOrderPanelDlg*& panel) {
  CConfig& cfg = *CConfigManager::instance();
  cfg.m_InterFaceSet.set_taviorderstype(1);
  host = std::make_unique<QWidget>();
  host->resize(300, 230);
  panel = new CTaviOrderPanelDlg(TestStore(), TestConfig());
  TestOrderWindows().SetPanel(panel);
  panel->Create(host.get());
  panel->setGeometry(0, 0, 300, 230);
  panel->show();
  host->show();
  QApplication::setActiveWindow(host.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
}

// The simulated market with accounts 80010001 to 80010003 logged in.
class SimMarket {
 public:
  static constexpr const char* kA1 = "80010001";
  static constexpr const char* kA2 = "80010002";
  static constexpr const char* kA3 = "80010003";

  static SimMarket& Get() {
    static SimMarket* market = Start();
    return *market;
  }
  static bool Started() { return Instance() != nullptr; }
  static void Stop() {
    SimMarket* m = Instance();
    if (m == nullptr) return;
    m->server.Stop();
  }

  CST::ReqLogin LoginOf(const std::string& account) const { return server.TradeLogin(account); }
  int64_t Inserts(const std::string& account) const {
    return server->Exchange().AccountCounters(account).of(sim::RequestKind::OrderInsert);
  }
  int64_t TotalInserts() const { return server->Exchange().TotalCounters().of(sim::RequestKind::OrderInsert); }
  // Orders of account that reached the exchange, not counting the markers
  // of this helper: it sends a resting marker order through the store and
  // waits for the marker's return. The exchange counts an order before it
  // answers, and one connection keeps an account's orders and returns in
  // order, so every order the account sent before has been counted then.
  int64_t SettledInserts(const std::string& account) {
    CST::OrderData o;
    o.set_account_no(account);
    o.set_contract("rb2410");
    o.set_bs_flag("0");
    o.set_eo_flag("0");
    o.set_sh_flag("0");
    o.set_vol(1);
    o.set_price(kMarkerPrice);
    o.set_algo_no(0);
    std::string text;
    if (!CGlobleDataManager::instance()->SendOrder(o, text)) return -1;
    const int64_t markers = ++m_markers[account];
    Until([&] {
      int64_t returned = 0;
      for (const CST::OrderData& order : OrdersOf(account)) returned += order.price() == kMarkerPrice ? 1 : 0;
      return returned >= markers;
    });
    return Inserts(account) - markers;
  }
  // The store's orders of an account.
  static std::vector<CST::OrderData> OrdersOf(const std::string& account) {
    std::vector<CST::OrderData> orders;
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapOrder.CollectMatching(::OrdersOf(account), orders);
    return orders;
  }

  // The market a test program starts: the sample one unless the program
  // changes it before the first Get.
  static sim::SimServer::Config& StartConfig() {
    static sim::SimServer::Config config = SampleMarket();
    return config;
  }

  SimulatedExchange server;
  // No test order uses this price.
  static constexpr double kMarkerPrice = 3432;

 private:
  std::map<std::string, int64_t> m_markers;
  static SimMarket*& Instance() {
    static SimMarket* m = nullptr;
    return m;
  }
  static SimMarket* Start() {
    auto* m = new SimMarket;
    std::string error;
    EXPECT_TRUE(m->server.Start(StartConfig(), &error)) << error;
    Instance() = m;
    if (!m->server.Running()) return m;
    InstallHub();
    CGlobleData& store = *CGlobleDataManager::instance();
    SimulatedExchange::StartStore();
    std::string text;
    for (const char* a : {kA1, kA2, kA3}) EXPECT_TRUE(store.Login(m->LoginOf(a), text)) << text;
    const size_t contracts = m->server->Exchange().Instruments().size();
    EXPECT_TRUE(Until([&] {
      return store.IsLoggedIn(kA1) && store.IsLoggedIn(kA2) && store.IsLoggedIn(kA3) && !store.IsStartingUp(kA1) &&
             !store.IsStartingUp(kA2) && !store.IsStartingUp(kA3) &&
             StoreTestAccess(store).m_mapContract.Size() == contracts;
    }));
    return m;
  }
};

// Stops the market after the last test of the program.
class SimEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { SimMarket::Stop(); }
};

// A trade link that records the orders it is handed and answers as told.
class RecordingLink : public ITradeLink {
 public:
  bool LoginToServer(CST::ReqLogin&) override { return true; }
  bool LogOutFromServer(CST::ReqLogOut&) override { return true; }
  bool SendOrder(const CST::OrderData& order) override {
    orders.push_back(order);
    return true;
  }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  bool QueryFund(const CST::ReqQryFund& req, int) override {
    fundQueries.push_back(req.account_no());
    return fundResult;
  }
  bool QueryPosition(const CST::ReqQryPositon&, int) override { return true; }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  std::string GetTradingDate(const std::string&) override { return "20240105"; }

  std::vector<CST::OrderData> orders;
  std::vector<std::string> fundQueries;
  bool fundResult = true;
};

// Accounts, contracts, funds, rates and positions of a store behind a
// recording link; the store's real library stays untouched. Removes what
// it added.
class StubTrading {
 public:
  StubTrading() { CGlobleDataManager::instance()->SetTradeLink(&link); }
  ~StubTrading() {
    CGlobleData& s = *CGlobleDataManager::instance();
    s.SetTradeLink(nullptr);
    for (const std::string& a : m_accounts) {
      StoreTestAccess(s).m_mapAccount.Erase(a);
      StoreTestAccess(s).m_mapFund.Erase(a);
    }
    for (const std::string& c : m_contracts) StoreTestAccess(s).m_mapContract.Erase(c);
    for (const PositionKey& k : m_positions) StoreTestAccess(s).m_mapPosition.Erase(k);
    for (const AccountCodeKey& k : m_rates) {
      StoreTestAccess(s).m_mapCommiRate.Erase(k);
      StoreTestAccess(s).m_mapMarginRate.Erase(k);
    }
  }
  void Account(const std::string& account, double funds) {
    CGlobleData& s = *CGlobleDataManager::instance();
    AccountState state;
    state.login.set_account_no(account);
    state.connected = state.logged_in = true;
    StoreTestAccess(s).m_mapAccount.Set(account, state);
    CST::FundData fund;
    fund.set_account_no(account);
    fund.set_avail_fund(funds);
    StoreTestAccess(s).m_mapFund.Set(account, fund);
    m_accounts.push_back(account);
  }
  // A contract of 10 units a hand with margin 10% and no commission, rated
  // for every stub account added before it.
  void Contract(const std::string& code, const std::string& exch = "DCE") {
    CGlobleData& s = *CGlobleDataManager::instance();
    CST::ContractData c;
    c.set_contract(code);
    c.set_exch(exch);
    c.set_product_id(code);  // commission rates are kept by product
    c.set_hands(10);
    c.set_decimal(0);
    c.set_step(1);
    StoreTestAccess(s).m_mapContract.Set(code, c);
    m_contracts.push_back(code);
    for (const std::string& a : m_accounts) {
      CST::CommiRateData commi;
      commi.set_account_no(a);
      commi.set_contract(code);
      StoreTestAccess(s).m_mapCommiRate.Set(AccountCodeKey(a, code), commi);
      CST::MarginRateData margin;
      margin.set_account_no(a);
      margin.set_contract(code);
      margin.set_longmarginratiobymoney(0.1);
      margin.set_shortmarginratiobymoney(0.1);
      StoreTestAccess(s).m_mapMarginRate.Set(AccountCodeKey(a, code), margin);
      m_rates.push_back(AccountCodeKey(a, code));
    }
  }
  // A position of account on side bs that the other side can close.
  void Position(const std::string& account, const std::string& code, const std::string& bs, int closable) {
    CST::PositionData p;
    p.set_account_no(account);
    p.set_contract(code);
    p.set_bs_flag(bs);
    p.set_sh_flag("0");
    p.set_total_position(closable);
    p.set_total_can_offset(closable);
    p.set_today_can_offset(0);
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapPosition.Set(PositionKey(account, code, bs, "0", "1111"), p);
    m_positions.push_back(PositionKey(account, code, bs, "0", "1111"));
  }

  RecordingLink link;

 private:
  std::vector<std::string> m_accounts;
  std::vector<std::string> m_contracts;
  std::vector<PositionKey> m_positions;
  std::vector<AccountCodeKey> m_rates;
};

inline GroupCustInfo Member(const std::string& account, int hands) {
  GroupCustInfo m{};
  std::snprintf(m.cust, sizeof m.cust, "%s", account.c_str());
  std::snprintf(m.Exch, sizeof m.Exch, "%s", "SHFE");
  m.Hands = hands;
  return m;
}

// The fixture of the order dialog and panel tests: the simulated market, the
// hub, cleared interface settings that move no focus after a send or a quote
// click, no groups, and the group order's member lines in logLines.
class EntryWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    market = &SimMarket::Get();
    ASSERT_TRUE(market->server.Running());
    InstallHub();
    CConfig& cfg = *CConfigManager::instance();
    cfg.m_InterFaceSet.Clear();
    cfg.m_InterFaceSet.set_positionafterorder(-1);
    cfg.m_InterFaceSet.set_positionafterclickquotation(-1);
    cfg.m_mapBatchGroup.clear();
    logHook.Set([this](const QString& line) { logLines << line; });
  }

  // The focused control's name; a list's edit stands for the list.
  static QString FocusNameOf(const QComboBox* account, const QComboBox* contract) {
    QWidget* w = QApplication::focusWidget();
    if (w == account->lineEdit()) return account->objectName();
    if (w == contract->lineEdit()) return contract->objectName();
    return w != nullptr ? w->objectName() : QString();
  }
  // The store's orders of account that carry batch number batch.
  static std::vector<CST::OrderData> BatchOrders(const std::string& account, int32_t batch) {
    std::vector<CST::OrderData> out;
    for (const CST::OrderData& o : SimMarket::OrdersOf(account)) {
      if (o.algo_no() == batch) out.push_back(o);
    }
    return out;
  }

  SimMarket* market = nullptr;
  std::unique_ptr<QWidget> host;
  QStringList logLines;
  ScopedGroupOrderLogHook logHook;
};

// Widget driving.
template <class T>
T* Child(QWidget* parent, int id) {
  return parent->findChild<T*>(QString::number(id));
}

inline void TypeInto(QWidget* w, const QString& text) {
  w->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(w, text);
}

inline void SetComboText(QComboBox* combo, const QString& text) {
  combo->setFocus(Qt::OtherFocusReason);
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), text);
}

// Saves a grab of w as <build>/tests/screenshots/<name>.png; false when it
// could not be written.
inline bool SaveGrab(QWidget* w, const QString& name) {
  const QString dir = QDir::currentPath() + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace ordertest
