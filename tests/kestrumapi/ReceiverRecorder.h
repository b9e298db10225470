// A KestrumApi target that keeps a copy of every raised message, and a trade
// receiver outside any session to feed hand-made CTP records to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Hooks.h"
#include "KestrumApi.h"
#include "ThostFtdcTraderApi.h"

// One recorded callback. msg is a copy of the raised message with its own dynamic type; number is
// the private_no or the request id.
struct Raised {
  std::string name;
  std::shared_ptr<google::protobuf::Message> msg;
  int error_id = 0;
  int number = 0;  // private_no or request id
  std::string text;
  bool is_last = false;

  template <class T>
  const T& As() const {
    // The cast is unchecked: T must be the type the named callback carries, for example
    // As<CST::OrderData>() on an "OnRspOrder" entry.
    return static_cast<const T&>(*msg);
  }
};

// Every override funnels into Add, which appends under m_lock and wakes m_cond. Readers get
// copies, and waiters re-check on each new record.
class ReceiverRecorder : public KestrumApi {
 public:
  // Overrides of these names throw after recording.
  void ThrowFrom(const std::string& name) {
    // The names go into a set, so naming one twice has no further effect; Add records the callback
    // before it throws.
    std::lock_guard<std::mutex> guard(m_lock);
    m_throwing.insert(name);
  }

  std::vector<Raised> All() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Returns a copy taken under the lock, so callers filter it without holding m_lock.
    return m_raised;
  }
  std::vector<Raised> Named(const std::string& name) {
    std::vector<Raised> out;
    for (const Raised& r : All())
      if (r.name == name) out.push_back(r);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_raised.clear();
  }
  // Waits until at least count callbacks of the name were raised.
  bool WaitFor(const std::string& name, size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Counts every entry of the name, including ones from before the call, so call Clear first to
    // wait only for new ones. A count of 0 returns true at once.
    return m_cond.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const Raised& r : m_raised) n += r.name == name;
      return n >= count;
    });
  }

  void OnDisconnected(const std::string& account_no) override {
    // OnDisconnected has no message of its own, so it is recorded as an RspLogOut carrying only
    // the account.
    CST::RspLogOut m;
    m.set_account_no(account_no);
    Add("OnDisconnected", m, 0, 0, "", false);
  }
  void OnRspLogin(const CST::RspLogin& m, int e, const std::string& t) override {
    Add("OnRspLogin", m, e, 0, t, false);
  }
  void OnRspLogOut(const CST::RspLogOut& m, int e, const std::string& t) override {
    Add("OnRspLogOut", m, e, 0, t, false);
  }
  void OnRspOrder(const CST::OrderData& m, int e, int n, const std::string& t) override {
    Add("OnRspOrder", m, e, n, t, false);
  }
  void OnRspDelOrder(const CST::OrderData& m, int e, int n, const std::string& t) override {
    Add("OnRspDelOrder", m, e, n, t, false);
  }
  void OnRspDeal(const CST::DealData& m, int e, int n, const std::string& t) override {
    Add("OnRspDeal", m, e, n, t, false);
  }
  void OnRspQryFund(const CST::FundData& m, int e, int n, const std::string& t) override {
    Add("OnRspQryFund", m, e, n, t, false);
  }
  void OnRspQryOrder(const CST::OrderData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryOrder", m, e, n, t, l);
  }
  void OnRspQryDeal(const CST::DealData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryDeal", m, e, n, t, l);
  }
  void OnRspQryPosition(const CST::PositionData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryPosition", m, e, n, t, l);
  }
  void OnRspQryContract(const CST::ContractData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryContract", m, e, n, t, l);
  }
  void OnRspQryCommiRate(const CST::CommiRateData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryCommiRate", m, e, n, t, l);
  }
  void OnRspQryMarginRate(const CST::MarginRateData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryMarginRate", m, e, n, t, l);
  }
  void OnRspQryContractBank(const CST::ContractBankData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryContractBank", m, e, n, t, l);
  }
  void OnRspQryAccountRegister(const CST::AccountRegister& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryAccountRegister", m, e, n, t, l);
  }
  void OnRspQryMoneyIo(const CST::MoneyIoData& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryMoneyIo", m, e, n, t, l);
  }
  void OnRspQryAccountInfo(const CST::AccountInfo& m, int e, int n, const std::string& t, bool l) override {
    Add("OnRspQryAccountInfo", m, e, n, t, l);
  }
  void OnReserved(int) override {}

 private:
  // The message is cloned with New and CopyFrom so the record outlives the callback's argument.
  // The throw decision is made under the lock, while the notify and the throw happen after it is
  // released, so waiters are not held up.
  void Add(const char* name, const google::protobuf::Message& m, int e, int n, const std::string& t, bool l) {
    Raised r;
    r.name = name;
    r.msg.reset(m.New());
    r.msg->CopyFrom(m);
    r.error_id = e;
    r.number = n;
    r.text = t;
    r.is_last = l;
    bool throws;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_raised.push_back(std::move(r));
      throws = m_throwing.count(name) > 0;
    }
    m_cond.notify_all();
    if (throws) throw std::runtime_error(std::string("caller failed in ") + name);
  }

  std::mutex m_lock;
  std::condition_variable m_cond;
  std::vector<Raised> m_raised;
  std::set<std::string> m_throwing;
};

// A receiver that answers for one account, outside any session.
class DetachedReceiver {
 public:
  // Builds a trade receiver from a login holding only the account and broker, and owns it until
  // destruction. Copying is deleted so the receiver is deleted only once.
  explicit DetachedReceiver(const std::string& account, const std::string& broker = "8888") {
    CST::ReqLogin login;
    login.set_account_no(account);
    login.set_broker_id(broker);
    m_spi = NewKestrumTradeReceiver(login);
  }
  ~DetachedReceiver() { DeleteKestrumTradeReceiver(m_spi); }
  DetachedReceiver(const DetachedReceiver&) = delete;
  DetachedReceiver& operator=(const DetachedReceiver&) = delete;
  // Forwards to the CTP spi, so tests can call its response methods directly with hand-made
  // records.
  CThostFtdcTraderSpi* operator->() { return m_spi; }

 private:
  CThostFtdcTraderSpi* m_spi;
};

// Fills a plain CTP struct with zero bytes before the test sets the fields it needs.
template <class R>
R Zeroed() {
  R r;
  std::memset(&r, 0, sizeof r);
  return r;
}

template <size_t N>
void Put(char (&to)[N], const std::string& from) {
  // Copies at most N - 1 bytes and always terminates. For example, with N = 5, "abcdefg" becomes
  // "abcd".
  const size_t n = from.size() < N - 1 ? from.size() : N - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Builds a response info with the given id, and text cut to fit ErrorMsg.
inline CThostFtdcRspInfoField Error(int id, const std::string& text) {
  auto info = Zeroed<CThostFtdcRspInfoField>();
  info.ErrorID = id;
  Put(info.ErrorMsg, text);
  return info;
}
