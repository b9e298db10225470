// Shared fixtures of the store's tests: a recording library link, a recording
// main window, and a store wired to its own change-price worker.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BackProcessThread.h"
#include "Config.h"
#include "CoreMessages.h"
#include "GlobleData.h"
#include "StoreTestAccess.h"
#include "TestTempDir.h"
#include "TestWait.h"
#include "WinApi.h"
#include "WindowTestHub.h"

// Records what the store hands to the trading library.
class FakeLink : public ITradeLink {
 public:
  // Records each login request and answers with loginResult, so a test sets loginResult to false
  // before the call to make the login fail.
  bool LoginToServer(CST::ReqLogin& req) override {
    std::lock_guard<std::mutex> g(lock);
    logins.push_back(req);
    return loginResult;
  }
  bool LogOutFromServer(CST::ReqLogOut&) override { return true; }
  bool SendOrder(const CST::OrderData& order) override {
    std::lock_guard<std::mutex> g(lock);
    orders.push_back(order);
    // Answers are taken from the front of orderResults, one per call, and true once it is empty:
    // with {false, true} the first order fails, the second and every later one succeed.
    bool ok = orderResults.empty() ? true : orderResults.front();
    if (!orderResults.empty()) orderResults.erase(orderResults.begin());
    return ok;
  }
  bool SendDelOrder(const CST::OrderData& order) override {
    std::lock_guard<std::mutex> g(lock);
    // Every cancel is recorded, and all of them get the same answer, cancelResult.
    cancels.push_back(order);
    return cancelResult;
  }
  // A fund query is always accepted and is never tied to queryResult, unlike the commission and
  // margin queries below.
  bool QueryFund(const CST::ReqQryFund& req, int id) override {
    std::lock_guard<std::mutex> g(lock);
    fundQueries.push_back(req.account_no());
    requestIds.push_back(id);
    return true;
  }
  // Position and contract queries only note their request id and always succeed.
  bool QueryPosition(const CST::ReqQryPositon&, int id) override { return Record(id); }
  bool QueryContract(const CST::ReqQryContract&, int id) override { return Record(id); }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int id) override {
    std::lock_guard<std::mutex> g(lock);
    ++commiQueries;
    requestIds.push_back(id);
    return queryResult;
  }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int id) override {
    std::lock_guard<std::mutex> g(lock);
    ++marginQueries;
    requestIds.push_back(id);
    return queryResult;
  }
  // Account-info queries are counted but their request id is not added to requestIds.
  bool QueryAccountInfo(const CST::AccountInfo&, int) override {
    std::lock_guard<std::mutex> g(lock);
    ++infoQueries;
    return queryResult;
  }
  std::string GetTradingDate(const std::string&) override { return tradingDate; }

  // Takes the lock, so a test can poll the count while the store is sending orders.
  size_t OrderCount() {
    std::lock_guard<std::mutex> g(lock);
    return orders.size();
  }

  // Each recording override takes this lock before it touches the vectors and counters below.
  std::mutex lock;
  bool loginResult = true;
  bool cancelResult = true;
  bool queryResult = true;
  // Empty means every SendOrder call succeeds.
  std::vector<bool> orderResults;  // per SendOrder call, then true
  std::string tradingDate = "20240105";
  std::vector<CST::ReqLogin> logins;
  std::vector<CST::OrderData> orders;
  std::vector<CST::OrderData> cancels;
  std::vector<std::string> fundQueries;
  std::vector<int> requestIds;
  int commiQueries = 0;
  int marginQueries = 0;
  int infoQueries = 0;

 private:
  // Shared by the position and contract queries: notes the id under the lock and accepts.
  bool Record(int id) {
    std::lock_guard<std::mutex> g(lock);
    requestIds.push_back(id);
    return true;
  }
};

// A main window that records every message it handles.
class RecordingWindow : public WindowTestHub {
 public:
  struct Message {
    UINT msg;
    WPARAM wParam;
    // Left default-constructed for every other message type.
    AccountState state;  // for the login-state messages
    bool onGuiThread;
  };
  RecordingWindow() {
    // Copies the message, its wParam and its thread flag, decodes the state only for the two
    // login-state messages, and answers 0. A payload that cannot be read leaves the state default.
    onMessage = [this](const WindowTestHub::Message& in) -> LRESULT {
      Message m{in.msg, in.wParam, AccountState(), in.onGuiThread};
      if (in.msg == WM_CLIENT_LOGIN_RESULT) {
        if (const auto state = ReadPayload<WM_CLIENT_LOGIN_RESULT>(in.wParam, in.lParam)) m.state = *state;
      } else if (in.msg == WM_QUOTE_LOGIN_STATE) {
        if (const auto state = ReadPayload<WM_QUOTE_LOGIN_STATE>(in.wParam, in.lParam)) m.state = *state;
      }
      messages.push_back(m);
      return 0;
    };
  }
  std::vector<Message> messages;
};

// An order as the order entry builds it (speculation, no batch number).
inline CST::OrderData Order(const std::string& account, const std::string& contract, const std::string& bs,
                            const std::string& eo, int vol, double price = 4000) {
  CST::OrderData o;
  o.set_account_no(account);
  o.set_contract(contract);
  o.set_bs_flag(bs);
  o.set_eo_flag(eo);
  // Hedge flag "0" and batch 0 are always set; the price falls back to 4000 when the caller gives
  // none.
  o.set_sh_flag("0");
  o.set_vol(vol);
  o.set_price(price);
  o.set_algo_no(0);
  return o;
}

// A fixed handle, used only as the main window's identity in the tests.
inline HWND MainWnd() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000)); }

// A fresh directory under the system's temp directory; a watchdog that ends
// the program removes it too.
inline std::string MakeTempDir() { return testtmp::Make("kestrum-core"); }

// Removes a folder made by MakeTempDir with all it holds, in process: no
// shell to start, and nothing left when starting one would fail.
inline void RemoveTempDir(const std::string& dir) { testtmp::Remove(dir); }

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    workDir = MakeTempDir();
    // The store is wired to the work dir, the fake link and the worker first; then the store and
    // the worker both read their time from now, so a test moves the clock by storing a new value
    // into now.
    store.SetWorkDir(workDir);
    store.SetTradeLink(&link);
    store.AttachBackProcess(&worker);
    store.SetClock([this] { return now.load(); });
    // With no delay, login results are not held back.
    store.SetLoginResultDelay(0);
    worker.SetClock([this] { return now.load(); });
  }
  void TearDown() override {
    // The worker is stopped first, so it is no longer running when the window handler is removed
    // and the folder is deleted.
    worker.Stop();
    UninstallWindowHandler();
    RemoveTempDir(workDir);
  }

  // Marks the account as connected and logged in directly in the store's map, without any call to
  // the link.
  void LogIn(const std::string& account) {
    AccountState state;
    state.login.set_account_no(account);
    state.connected = true;
    state.logged_in = true;
    StoreTestAccess(store).m_mapAccount.Set(account, state);
  }
  void AddContract(const std::string& code, const std::string& exch, int hands = 10, const std::string& product = "") {
    CST::ContractData c;
    c.set_contract(code);
    c.set_exch(exch);
    c.set_hands(hands);
    // With no product given, the first two characters of the code are used: "rb2410" gives "rb".
    c.set_product_id(product.empty() ? code.substr(0, 2) : product);
    StoreTestAccess(store).m_mapContract.Set(code, c);
  }
  void AddPosition(const std::string& account, const std::string& contract, const std::string& bs, int total,
                   int today) {
    CST::PositionData p;
    p.set_account_no(account);
    p.set_contract(contract);
    p.set_bs_flag(bs);
    p.set_sh_flag("0");
    p.set_total_can_offset(total);
    p.set_today_can_offset(today);
    // The key uses hedge flag "0", matching the flag set on the position.
    StoreTestAccess(store).m_mapPosition.Set(PositionKey(account, contract, bs, "0"), p);
  }

  // Atomic because it is read by both the store's clock and the worker's clock.
  std::atomic<DWORD> now{100000};
  std::string workDir;
  FakeLink link;
  CConfig config;  // its saved quote tabs show contracts
  // Declared after config and link, so the store is built after the config it is given.
  CGlobleData store{config, false};
  // Built after the store it takes and, being declared last, destroyed first.
  CBackProcessThread worker{store};
};
