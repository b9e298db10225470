// A KestrumApi subclass that records every callback, for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Hooks.h"
#include "KestrumApi.h"

// A flattened record of one callback. order is filled only by order callbacks and deal only by
// deal callbacks; the others keep their defaults.
struct Callback {
  std::string name;     // "OnRspLogin", "OnRspLogOut", ...
  std::string account;  // account_no of the record
  int error_id = 0;
  int number = 0;  // private_no or request id
  std::string text;
  bool is_last = false;
  CST::OrderData order;
  CST::DealData deal;
};

// Each override builds a Callback with Make and appends it through Add under m_lock. WaitFor wakes
// on each append and re-checks its predicate.
class RecordingApi : public KestrumApi {
 public:
  // Waits until pred holds over the callbacks so far.
  bool WaitFor(const std::function<bool(const std::vector<Callback>&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_lock);
    // pred runs while m_lock is held, so it must work on the vector it receives and not call Calls
    // or CallsNamed, which would lock the same non-recursive mutex again.
    return m_cond.wait_for(lock, timeout, [&] { return pred(m_calls); });
  }
  bool WaitForCall(const std::string& name, const std::string& account,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // Calls recorded before the wait also count, so any earlier match ends it at once.
    return WaitFor([&](const std::vector<Callback>& calls) { return Count(calls, name, account) > 0; }, timeout);
  }
  static int Count(const std::vector<Callback>& calls, const std::string& name, const std::string& account) {
    int n = 0;
    // An empty account matches every account. Contract records are stored with account "", so
    // Count(calls, "OnRspQryContract", "80010001") gives 0.
    for (const Callback& c : calls) n += (c.name == name && (account.empty() || c.account == account));
    return n;
  }
  std::vector<Callback> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }
  std::vector<Callback> CallsNamed(const std::string& name, const std::string& account = "") {
    std::vector<Callback> out;
    // Calls copies the records under the lock, and the filtering runs on that copy without it.
    for (const Callback& c : Calls())
      if (c.name == name && (account.empty() || c.account == account)) out.push_back(c);
    return out;
  }

  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.clear();
  }

  void OnDisconnected(const std::string& account_no) override { Add(Make("OnDisconnected", account_no)); }
  void OnRspLogin(const CST::RspLogin& rsp, int error_id, const std::string& text) override {
    Add(Make("OnRspLogin", rsp.account_no(), error_id, 0, text));
  }
  void OnRspLogOut(const CST::RspLogOut& rsp, int error_id, const std::string& text) override {
    Add(Make("OnRspLogOut", rsp.account_no(), error_id, 0, text));
  }
  void OnRspOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) override {
    Add(Make("OnRspOrder", order.account_no(), error_id, private_no, text, false, order));
  }
  void OnRspDelOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) override {
    Add(Make("OnRspDelOrder", order.account_no(), error_id, private_no, text, false, order));
  }
  void OnRspDeal(const CST::DealData& deal, int error_id, int private_no, const std::string& text) override {
    Callback c = Make("OnRspDeal", deal.account_no(), error_id, private_no, text);
    c.deal = deal;
    Add(std::move(c));
  }
  void OnRspQryFund(const CST::FundData& fund, int error_id, int request_id, const std::string& text) override {
    Add(Make("OnRspQryFund", fund.account_no(), error_id, request_id, text));
  }
  void OnRspQryOrder(const CST::OrderData& order, int error_id, int id, const std::string& text, bool last) override {
    Add(Make("OnRspQryOrder", order.account_no(), error_id, id, text, last, order));
  }
  void OnRspQryDeal(const CST::DealData& deal, int error_id, int id, const std::string& text, bool last) override {
    Callback c = Make("OnRspQryDeal", deal.account_no(), error_id, id, text, last);
    c.deal = deal;
    Add(std::move(c));
  }
  void OnRspQryPosition(const CST::PositionData& p, int error_id, int id, const std::string& text, bool last) override {
    // Position callbacks keep only the account, error, id, text and last flag; the position
    // payload is not stored.
    Add(Make("OnRspQryPosition", p.account_no(), error_id, id, text, last));
  }
  void OnRspQryContract(const CST::ContractData&, int error_id, int id, const std::string& text, bool last) override {
    // The contract record's account is left empty, so only an empty account filter finds it.
    Add(Make("OnRspQryContract", "", error_id, id, text, last));
  }
  void OnRspQryCommiRate(const CST::CommiRateData& r, int error_id, int id, const std::string& text,
                         bool last) override {
    Add(Make("OnRspQryCommiRate", r.account_no(), error_id, id, text, last));
  }
  void OnRspQryMarginRate(const CST::MarginRateData& r, int error_id, int id, const std::string& text,
                          bool last) override {
    Add(Make("OnRspQryMarginRate", r.account_no(), error_id, id, text, last));
  }
  void OnRspQryContractBank(const CST::ContractBankData&, int error_id, int id, const std::string& text,
                            bool last) override {
    Add(Make("OnRspQryContractBank", "", error_id, id, text, last));
  }
  void OnRspQryAccountRegister(const CST::AccountRegister& r, int error_id, int id, const std::string& text,
                               bool last) override {
    Add(Make("OnRspQryAccountRegister", r.account_no(), error_id, id, text, last));
  }
  void OnRspQryMoneyIo(const CST::MoneyIoData& r, int error_id, int id, const std::string& text, bool last) override {
    Add(Make("OnRspQryMoneyIo", r.account_no(), error_id, id, text, last));
  }
  void OnRspQryAccountInfo(const CST::AccountInfo& r, int error_id, int id, const std::string& text,
                           bool last) override {
    Add(Make("OnRspQryAccountInfo", r.account_no(), error_id, id, text, last));
  }
  void OnReserved(int) override {}

 private:
  // Every field not passed keeps its default: no error, number 0, empty text, not last and an
  // empty order.
  static Callback Make(const char* name, const std::string& account, int error_id = 0, int number = 0,
                       const std::string& text = "", bool is_last = false,
                       const CST::OrderData& order = CST::OrderData()) {
    Callback c;
    c.name = name;
    c.account = account;
    c.error_id = error_id;
    c.number = number;
    c.text = text;
    c.is_last = is_last;
    c.order = order;
    return c;
  }
  void Add(Callback c) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_calls.push_back(std::move(c));
    }
    // The notify comes after the lock is released, so a woken waiter can take the lock at once.
    m_cond.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<Callback> m_calls;
};

// Collects the library's log lines while it lives.
class LogCapture {
 public:
  // Registers an observer that captures this; the destructor removes it with nullptr so it is not
  // called after the capture is gone.
  LogCapture() {
    SetKestrumLogObserver([this](const std::string& line) {
      {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(line);
      }
      m_cond.notify_all();
    });
  }
  ~LogCapture() { SetKestrumLogObserver(nullptr); }
  bool Contains(const std::string& part) {
    std::lock_guard<std::mutex> guard(m_lock);
    return Holds(part);
  }
  // Waits until a line holds part; the time-out only bounds a failure.
  bool WaitFor(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Lines logged before the call count too, so call Clear first to wait only for new lines.
    return m_cond.wait_for(lock, timeout, [&] { return Holds(part); });
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
  }
  // Lines that hold part.
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> guard(m_lock);
    return CountOf(part);
  }
  // Waits until count lines hold part.
  bool WaitForCount(const std::string& part, int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cond.wait_for(lock, timeout, [&] { return CountOf(part) >= count; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

 private:
  int CountOf(const std::string& part) const {
    int n = 0;
    // Counts lines, not occurrences: a line that holds part twice adds 1.
    for (const std::string& line : m_lines) n += line.find(part) != std::string::npos;
    return n;
  }
  bool Holds(const std::string& part) const {
    for (const std::string& line : m_lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<std::string> m_lines;
};
