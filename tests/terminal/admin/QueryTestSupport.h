// Query window tests: the query grids' layout files in the test's folder, a
// hub that routes window messages by handle, a trade link that records the
// fund and position queries, store records made by hand (removed again after
// each test), and readers of the grids' rows.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CTComGridCtrl.h"
#include "CoreMessages.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "ShellTestSupport.h"
#include "StoreTestAccess.h"
#include "TestWait.h"
#include "WinApi.h"
#include "WindowRegistry.h"
#include "WindowTestHub.h"

namespace querytest {

// Turns a UTF-8 literal into the GBK bytes that store records hold, by decoding it to a QString
// and passing that to ToGbk; the names set on accounts and contracts below go through it.
inline std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// Points the grids at dir/config, with the shipped column layouts copied
// there where the folder lacks them.
inline void UseQueryLayouts(const std::string& dir) {
  // The folder is plain concatenation, so dir must end in a separator: "/tmp/t/" gives
  // "/tmp/t/config/".
  const QString config = QString::fromStdString(dir + "config/");
  // ASSERT_TRUE returns from this function on failure, so a missing folder also skips the copies
  // and SetGridLayoutDir.
  ASSERT_TRUE(QDir().mkpath(config));
  for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"}) {
    // Files already in the folder are kept as they are, so layouts a test has written there
    // survive a second call.
    if (!QFile::exists(config + name))
      ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUM_PROGRAM_FILES "/config/") + name, config + name));
  }
  // The grids get dir itself, not its config subfolder.
  SetGridLayoutDir(dir);
}

// Routes every message to its window by handle and hands the fund answers
// to onFund.
class Hub : public WindowTestHub {
 public:
  // Window handles are resolved through the window registry, and onMessage sees each message
  // routed to the hub.
  Hub() {
    route = &CWindowRegistry::Dispatch;
    isWindow = &CWindowRegistry::IsWindow;
    onMessage = [this](const Message& m) -> LRESULT {
      // Every message other than a fund update is answered with 0 and ignored, as are fund updates
      // while onFund is unset.
      if (m.msg != WM_FUND_UPDATE || !onFund) return 0;
      // A fund update whose payload ReadPayload cannot read is dropped without calling onFund.
      if (const auto fund = ReadPayload<WM_FUND_UPDATE>(m.wParam, m.lParam)) onFund(*fund);
      return 0;
    };
  }

  // Empty until a test sets it, so fund answers are ignored by default.
  std::function<void(const CST::FundData&)> onFund;
};

// Qt events run before and after the window messages, so events posted by message handlers are
// delivered before the test checks.
inline void Settle() {
  QCoreApplication::processEvents();
  PumpMessages();
  QCoreApplication::processEvents();
}

// A trade link that records the fund and position queries and refuses them
// when told.
class QueryLink : public ITradeLink {
 public:
  bool LoginToServer(CST::ReqLogin&) override { return true; }
  bool LogOutFromServer(CST::ReqLogOut&) override { return true; }
  bool SendOrder(const CST::OrderData&) override { return true; }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  // Each call appends the account number, in call order and with repeats, and returns fundResult;
  // the int argument is ignored.
  bool QueryFund(const CST::ReqQryFund& req, int) override {
    funds.push_back(req.account_no());
    return fundResult;
  }
  // Same as QueryFund, but into positions and with positionResult.
  bool QueryPosition(const CST::ReqQryPositon& req, int) override {
    positions.push_back(req.account_no());
    return positionResult;
  }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  std::string GetTradingDate(const std::string&) override { return "20240105"; }

  std::vector<std::string> funds;
  std::vector<std::string> positions;
  // Set these to false to make the link refuse the matching query.
  bool fundResult = true;
  bool positionResult = true;
};

// Records put into the store by hand; each is removed again at the end.
class StoreRecords {
 public:
  // The link is a member, so it stays installed on the store only while this object lives.
  StoreRecords() { CGlobleDataManager::instance()->SetTradeLink(&link); }
  // The link is detached first; then only the keys this object added are erased, so records a test
  // put in by other means stay.
  ~StoreRecords() {
    CGlobleData& s = Store();
    s.SetTradeLink(nullptr);
    for (const std::string& a : m_accounts) StoreTestAccess(s).m_mapAccount.Erase(a);
    for (const std::string& a : m_infos) StoreTestAccess(s).m_mapAccountInfo.Erase(a);
    for (const std::string& c : m_contracts) StoreTestAccess(s).m_mapContract.Erase(c);
    for (const std::string& c : m_quotes) StoreTestAccess(s).m_mapMarket.Erase(c);
    for (const OrderKey& k : m_orders) StoreTestAccess(s).m_mapOrder.Erase(k);
    for (const DealKey& k : m_deals) StoreTestAccess(s).m_mapDeal.Erase(k);
    s.m_strQueryAccount.clear();
  }
  static CGlobleData& Store() { return *CGlobleDataManager::instance(); }

  void Account(const std::string& account, bool loggedIn = true, const char* nameUtf8 = nullptr) {
    AccountState state;
    state.login.set_account_no(account);
    // connected and logged_in both follow loggedIn, so loggedIn = false gives an account that is
    // neither connected nor logged in.
    state.connected = state.logged_in = loggedIn;
    StoreTestAccess(Store()).m_mapAccount.Set(account, state);
    m_accounts.push_back(account);
    CST::AccountInfo info;
    info.set_account_no(account);
    // A null name gives an empty name; a given name is converted to GBK.
    info.set_account_name(nameUtf8 != nullptr ? G(nameUtf8) : "");
    StoreTestAccess(Store()).m_mapAccountInfo.Set(account, info);
    m_infos.push_back(account);
  }
  // The contract as stored (a copy: the store's entry is only reachable
  // under its map's lock).
  CST::ContractData Contract(const std::string& code, const std::string& exch, int hands = 10, int decimal = 0,
                             double step = 1, const char* nameUtf8 = "") {
    CST::ContractData c;
    c.set_contract(code);
    c.set_exch(exch);
    c.set_contract_name(G(nameUtf8));
    c.set_hands(hands);
    c.set_decimal(decimal);
    c.set_step(step);
    // Contracts are keyed by code alone, so a second contract with the same code replaces the
    // first whatever its exchange.
    StoreTestAccess(Store()).m_mapContract.Set(code, c);
    m_contracts.push_back(code);
    return c;
  }
  void Quote(const std::string& code, double last) {
    CST::MarketData m;
    m.set_instrumentid(code);
    m.set_lastprice(last);
    StoreTestAccess(Store()).m_mapMarket.Set(code, m);
    m_quotes.push_back(code);
  }
  // Builds without storing. Session and front id are fixed at 1, so two orders of one account
  // differ only by local; sys_order is 1000 + local, e.g. local 5 gives "1005".
  static CST::OrderData MakeOrder(const std::string& account, int local, const std::string& status,
                                  const std::string& bs = "0", int vol = 1, const std::string& contract = "rb2410",
                                  const std::string& exch = "SHFE") {
    CST::OrderData o;
    o.set_account_no(account);
    o.set_local_no(local);
    o.set_session_id(1);
    o.set_front_id(1);
    o.set_status(status);
    o.set_bs_flag(bs);
    o.set_eo_flag("0");
    o.set_sh_flag("0");
    o.set_vol(vol);
    o.set_price(3650);
    o.set_contract(contract);
    o.set_exch(exch);
    o.set_order_time("09:30:00");
    o.set_sys_order(std::to_string(1000 + local));
    return o;
  }
  void Order(const CST::OrderData& o) {
    // The same four fields the order key is built from, so storing an order with an existing
    // account and local replaces the stored one.
    const OrderKey key(o.account_no(), o.local_no(), o.session_id(), o.front_id());
    StoreTestAccess(Store()).m_mapOrder.Set(key, o);
    m_orders.push_back(key);
  }
  static CST::DealData MakeDeal(const std::string& account, const std::string& match, const std::string& time,
                                const std::string& bs = "0", int vol = 1, const std::string& contract = "rb2410",
                                const std::string& exch = "SHFE") {
    CST::DealData d;
    d.set_account_no(account);
    d.set_sys_match(match);
    // The order number is "9" followed by the match number, e.g. match "12" gives "912".
    d.set_sys_order("9" + match);
    d.set_match_time(time);
    d.set_bs_flag(bs);
    d.set_eo_flag("0");
    d.set_sh_flag("0");
    d.set_cvol(vol);
    d.set_cprice(3650);
    d.set_contract(contract);
    d.set_exch(exch);
    return d;
  }
  void Deal(const CST::DealData& d) {
    const DealKey key = DealKeyOf(d);
    StoreTestAccess(Store()).m_mapDeal.Set(key, d);
    m_deals.push_back(key);
  }

  // Public so that tests can read the recorded queries and set the results.
  QueryLink link;

 private:
  std::vector<std::string> m_accounts, m_infos, m_contracts, m_quotes;
  std::vector<OrderKey> m_orders;
  std::vector<DealKey> m_deals;
};

// Rows of a grid as shown texts (UTF-8), key cell left out.
inline std::vector<std::vector<QString>> Rows(const CCTComGridCtrl& grid) {
  std::vector<std::vector<QString>> rows;
  for (int i = 0; i < grid.GetRowCount(); ++i) {
    std::vector<Grid_Cell_tag> row;
    grid.GetRow(static_cast<unsigned>(i), row);
    std::vector<QString> texts;
    // Starting at 1 drops each row's first cell; the rest are converted from GBK.
    for (size_t c = 1; c < row.size(); ++c) texts.push_back(FromGbk(GridCellText(row[c])));
    rows.push_back(texts);
  }
  return rows;
}

// One column (data column n) of every row.
inline std::vector<QString> Column(const CCTComGridCtrl& grid, size_t dataColumn) {
  std::vector<QString> out;
  // dataColumn counts from 1 over the cells Rows keeps: 2 reads row[1]. Short rows, and dataColumn
  // 0 (which wraps around in size_t), give an empty string.
  for (const auto& row : Rows(grid)) out.push_back(dataColumn - 1 < row.size() ? row[dataColumn - 1] : QString());
  return out;
}

// The combo's item texts in list order, current item or not.
inline QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

}  // namespace querytest
