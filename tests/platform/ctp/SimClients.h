// Trader and market-data clients of our CTP APIs that record what arrives,
// for the tests against the embedded simulator (SimServer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SampleUser.h"
#include "ThostFtdcMdApi.h"
#include "ThostFtdcTraderApi.h"
#include "front/SimServer.h"

#ifndef KESTRUM_SIM_DATA
#error "KESTRUM_SIM_DATA must name the shipped data folder"
#endif

namespace simtest {

// Broker id and password used by every simulator account in these tests; Trader::Login defaults to
// kPassword.
const char kBroker[] = "9999";
const char kPassword[] = "123456";

// All-zero CTP plain struct, so unset string fields read as empty and numbers as 0; used for every
// request and as the fallback of Answer::As.
template <class R>
R Zeroed() {
  R r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// A simulator on ephemeral ports with the market still (books move only when
// a test sets them) and flow-control limits out of the way.
inline std::unique_ptr<sim::SimServer> StartSim(std::function<void(sim::SimServer::Config&)> adjust = {}) {
  // Defaults are set first and adjust may override any of them, as MovingSim does by turning
  // runMarket back on.
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  config.limits = sim::FrontLimits::Unlimited();
  if (adjust) adjust(config);
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  // Start reports failure through error; throwing fails the calling test with that message.
  if (!server) throw std::runtime_error("simulator: " + error);
  return server;
}

// One answer of any kind, as it arrived.
struct Answer {
  std::string kind;  // "login", "position", "insert", "error", ...
  int requestId = 0;
  bool last = false;
  bool hasInfo = false;
  int errorId = 0;
  std::string errorMsg;                      // GBK
  std::string record;                        // bytes of the record, empty for a null record
  std::chrono::steady_clock::time_point at;  // when the callback ran

  // Reinterprets the stored bytes as R; when the size differs (a null record, or the wrong type
  // asked for) a zeroed R comes back instead of a partial copy.
  template <class R>
  R As() const {
    R r = Zeroed<R>();
    if (record.size() == sizeof r) std::memcpy(&r, record.data(), sizeof r);
    return r;
  }
};

// Every callback of the derived spis is appended as an Answer under m_mutex and wakes waiters;
// readers get copies, so they inspect them without holding the lock.
class Recorder {
 public:
  // The predicate runs without the recorder's lock and may read answers.
  template <class Pred>
  bool WaitUntil(Pred pred, int ms = 20000) {
    // Polls: the predicate is checked, then the deadline, then it waits up to 10 ms or until Add
    // notifies; the bounded wait catches answers added between the unlocked check and taking the
    // lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (pred()) return true;
      // The lock is taken only after pred has run, because pred usually calls Answers, which locks
      // the same non-recursive mutex.
      std::unique_lock<std::mutex> lock(m_mutex);
      if (std::chrono::steady_clock::now() > end) return false;
      m_cv.wait_for(lock, std::chrono::milliseconds(10));
    }
  }
  // The answers of one kind (and request id, unless any).
  std::vector<Answer> Answers(const std::string& kind, int requestId = kAnyId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return AnswersLocked(kind, requestId);
  }
  // Waits for the last-flagged answer of a kind and request id; all its records.
  std::vector<Answer> WaitAnswer(const std::string& kind, int requestId, int ms = 20000) {
    // The last flag marks the end of a multi-record answer; on time-out whatever arrived is still
    // returned, possibly empty.
    WaitUntil(
        [&] {
          for (const auto& a : Answers(kind, requestId))
            if (a.last) return true;
          return false;
        },
        ms);
    return Answers(kind, requestId);
  }
  // Kinds in arrival order, used to check which kind of return came first.
  std::vector<std::string> Kinds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& a : m_answers) out.push_back(a.kind);
    return out;
  }
  int Count(const std::string& kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return CountLocked(kind);
  }
  bool WaitCount(const std::string& kind, int n, int ms = 20000) {
    return WaitUntil([&] { return Count(kind) >= n; }, ms);
  }
  int Total() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_answers.size());
  }
  // Removes connect events too, so later WaitCount thresholds count from zero.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answers.clear();
  }

  // Equals INT_MIN + 1, a value the clients' request ids, which count up from 1, and the fixed id
  // 0 never take.
  static constexpr int kAnyId = -0x7fffffff;

 protected:
  template <class R>
  void Add(const char* kind, const R* record, const CThostFtdcRspInfoField* info, int id, bool last) {
    Answer a;
    a.at = std::chrono::steady_clock::now();
    a.kind = kind;
    a.requestId = id;
    a.last = last;
    if (info) {
      a.hasInfo = true;
      a.errorId = info->ErrorID;
      a.errorMsg = info->ErrorMsg;
    }
    // Copies sizeof(R) raw bytes; a null record leaves record empty, which As and Positions treat
    // as no record.
    if (record) a.record.assign(reinterpret_cast<const char*>(record), sizeof(R));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_answers.push_back(std::move(a));
    }
    m_cv.notify_all();
  }
  // Connect and disconnect events store their int value (the disconnect reason) as the record,
  // with last set and request id 0.
  void AddEvent(const char* kind, int value = 0) { Add<int>(kind, &value, nullptr, 0, true); }

 private:
  std::vector<Answer> AnswersLocked(const std::string& kind, int requestId) {
    std::vector<Answer> out;
    for (const auto& a : m_answers)
      if (a.kind == kind && (requestId == kAnyId || a.requestId == requestId)) out.push_back(a);
    return out;
  }
  int CountLocked(const std::string& kind) {
    int n = 0;
    for (const auto& a : m_answers) n += a.kind == kind;
    return n;
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<Answer> m_answers;
};

// Maps each trader callback to a kind string; returns (order, trade, errinsert, erraction) are
// recorded with request id 0 and last set.
class TraderSpi : public CThostFtdcTraderSpi, public Recorder {
 public:
  using Info = CThostFtdcRspInfoField;
  void OnFrontConnected() override { AddEvent("connected"); }
  void OnFrontDisconnected(int reason) override { AddEvent("disconnected", reason); }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* r, Info* i, int id, bool l) override { Add("login", r, i, id, l); }
  void OnRspUserLogout(CThostFtdcUserLogoutField* r, Info* i, int id, bool l) override { Add("logout", r, i, id, l); }
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* r, Info* i, int id, bool l) override {
    Add("confirm", r, i, id, l);
  }
  void OnRspOrderInsert(CThostFtdcInputOrderField* r, Info* i, int id, bool l) override { Add("insert", r, i, id, l); }
  void OnRspOrderAction(CThostFtdcInputOrderActionField* r, Info* i, int id, bool l) override {
    Add("action", r, i, id, l);
  }
  void OnRspQryOrder(CThostFtdcOrderField* r, Info* i, int id, bool l) override { Add("qryorder", r, i, id, l); }
  void OnRspQryTrade(CThostFtdcTradeField* r, Info* i, int id, bool l) override { Add("qrytrade", r, i, id, l); }
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* r, Info* i, int id, bool l) override {
    Add("position", r, i, id, l);
  }
  void OnRspQryTradingAccount(CThostFtdcTradingAccountField* r, Info* i, int id, bool l) override {
    Add("account", r, i, id, l);
  }
  void OnRspQryInvestor(CThostFtdcInvestorField* r, Info* i, int id, bool l) override { Add("investor", r, i, id, l); }
  void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* r, Info* i, int id, bool l) override {
    Add("margin", r, i, id, l);
  }
  void OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* r, Info* i, int id, bool l) override {
    Add("commission", r, i, id, l);
  }
  void OnRspQryInstrument(CThostFtdcInstrumentField* r, Info* i, int id, bool l) override {
    Add("instrument", r, i, id, l);
  }
  void OnRspQryTransferSerial(CThostFtdcTransferSerialField* r, Info* i, int id, bool l) override {
    Add("serial", r, i, id, l);
  }
  void OnRspQryAccountregister(CThostFtdcAccountregisterField* r, Info* i, int id, bool l) override {
    Add("register", r, i, id, l);
  }
  void OnRspQryContractBank(CThostFtdcContractBankField* r, Info* i, int id, bool l) override {
    Add("bank", r, i, id, l);
  }
  // Add<int> is spelled out because a null record leaves nothing to deduce R from.
  void OnRspError(Info* i, int id, bool l) override { Add<int>("error", nullptr, i, id, l); }
  void OnRtnOrder(CThostFtdcOrderField* r) override { Add("order", r, nullptr, 0, true); }
  void OnRtnTrade(CThostFtdcTradeField* r) override { Add("trade", r, nullptr, 0, true); }
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* r, Info* i) override { Add("errinsert", r, i, 0, true); }
  void OnErrRtnOrderAction(CThostFtdcOrderActionField* r, Info* i) override { Add("erraction", r, i, 0, true); }

  // Every order return for the ref in arrival order, so one order can appear several times as its
  // status changes; an empty ref matches all orders.
  std::vector<CThostFtdcOrderField> Orders(const std::string& ref = std::string()) {
    std::vector<CThostFtdcOrderField> out;
    for (const auto& a : Answers("order")) {
      auto o = a.As<CThostFtdcOrderField>();
      if (ref.empty() || ref == o.OrderRef) out.push_back(o);
    }
    return out;
  }
  std::vector<CThostFtdcTradeField> Trades(const std::string& ref = std::string()) {
    std::vector<CThostFtdcTradeField> out;
    for (const auto& a : Answers("trade")) {
      auto t = a.As<CThostFtdcTradeField>();
      if (ref.empty() || ref == t.OrderRef) out.push_back(t);
    }
    return out;
  }
};

class MdSpi : public CThostFtdcMdSpi, public Recorder {
 public:
  using Info = CThostFtdcRspInfoField;
  void OnFrontConnected() override { AddEvent("connected"); }
  void OnFrontDisconnected(int reason) override { AddEvent("disconnected", reason); }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* r, Info* i, int id, bool l) override { Add("login", r, i, id, l); }
  void OnRspError(Info* i, int id, bool l) override { Add<int>("error", nullptr, i, id, l); }
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* r, Info* i, int id, bool l) override {
    Add("sub", r, i, id, l);
  }
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* r, Info* i, int id, bool l) override {
    Add("unsub", r, i, id, l);
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* r) override { Add("depth", r, nullptr, 0, true); }

  // An empty instrument returns every depth record.
  std::vector<CThostFtdcDepthMarketDataField> Depths(const std::string& instrument = std::string()) {
    std::vector<CThostFtdcDepthMarketDataField> out;
    for (const auto& a : Answers("depth")) {
      auto d = a.As<CThostFtdcDepthMarketDataField>();
      if (instrument.empty() || instrument == d.InstrumentID) out.push_back(d);
    }
    return out;
  }
};

// The API objects are released through Release, which unique_ptr calls when the client goes out of
// scope.
struct TraderDeleter {
  void operator()(CThostFtdcTraderApi* api) const { api->Release(); }
};
struct MdDeleter {
  void operator()(CThostFtdcMdApi* api) const { api->Release(); }
};

// One trading session of our API against the simulator.
class Trader {
 public:
  // spi is declared before api, so api is built after spi and destroyed before it: Release runs
  // while the spi it calls back into still exists. The spi is registered before Init so the first
  // connect event is recorded.
  explicit Trader(const std::string& front)
      : spi(std::make_unique<TraderSpi>()), api(CThostFtdcTraderApi::CreateFtdcTraderApi("", false)) {
    api->RegisterSpi(spi.get());
    api->SubscribePrivateTopic(THOST_TERT_QUICK);
    api->SubscribePublicTopic(THOST_TERT_QUICK);
    std::string address = front;
    // RegisterFront takes a non-const char*, hence the local copy.
    api->RegisterFront(&address[0]);
    api->Init();
  }

  bool WaitConnected(int n = 1) { return spi->WaitCount("connected", n); }

  // Logs in and waits for the answer; the answer's error id (0 on success).
  int Login(const std::string& user, const std::string& password = kPassword) {
    auto req = Zeroed<CThostFtdcReqUserLoginField>();
    std::strcpy(req.BrokerID, kBroker);
    std::strncpy(req.UserID, user.c_str(), sizeof req.UserID - 1);
    std::strncpy(req.Password, password.c_str(), sizeof req.Password - 1);
    const int id = ++nextId;
    if (api->ReqUserLogin(&req, id) != 0) return -1000;
    const auto answers = spi->WaitAnswer("login", id, 15000);
    if (answers.empty()) return -1001;
    account = user;
    login = answers.back().As<CThostFtdcRspUserLoginField>();
    return answers.back().errorId;
  }

  // Confirms for account, so Login must have run first.
  int Confirm() {
    auto req = Zeroed<CThostFtdcSettlementInfoConfirmField>();
    std::strcpy(req.BrokerID, kBroker);
    std::strcpy(req.InvestorID, account.c_str());
    const int id = ++nextId;
    if (api->ReqSettlementInfoConfirm(&req, id) != 0) return -1000;
    const auto answers = spi->WaitAnswer("confirm", id);
    return answers.empty() ? -1001 : answers.back().errorId;
  }

  // Connection, login and settlement confirm, in that order; && stops at the first failure.
  bool Ready(const std::string& user) { return WaitConnected() && Login(user) == 0 && Confirm() == 0; }

  // Each order gets the next OrderRef from nextRef (1, 2, ...), which Insert returns for matching
  // later returns; any-price orders become IOC, all others good-for-day.
  CThostFtdcInputOrderField Order(const std::string& instrument, char direction, char offset, double price, int volume,
                                  char priceType = THOST_FTDC_OPT_LimitPrice) {
    auto o = Zeroed<CThostFtdcInputOrderField>();
    std::strcpy(o.BrokerID, kBroker);
    std::strcpy(o.InvestorID, account.c_str());
    std::strcpy(o.UserID, account.c_str());
    std::strncpy(o.InstrumentID, instrument.c_str(), sizeof o.InstrumentID - 1);
    std::snprintf(o.OrderRef, sizeof o.OrderRef, "%d", ++nextRef);
    o.OrderPriceType = priceType;
    o.Direction = direction;
    o.CombOffsetFlag[0] = offset;
    o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
    o.LimitPrice = price;
    o.VolumeTotalOriginal = volume;
    o.TimeCondition = priceType == THOST_FTDC_OPT_AnyPrice ? THOST_FTDC_TC_IOC : THOST_FTDC_TC_GFD;
    o.VolumeCondition = THOST_FTDC_VC_AV;
    o.MinVolume = 1;
    o.ContingentCondition = THOST_FTDC_CC_Immediately;
    o.ForceCloseReason = THOST_FTDC_FCC_NotForceClose;
    return o;
  }

  // Sends the order; its OrderRef.
  std::string Insert(CThostFtdcInputOrderField order) {
    api->ReqOrderInsert(&order, ++nextId);
    return order.OrderRef;
  }

  // Waits for an order return of the ref with this status.
  bool WaitStatus(const std::string& ref, char status, int ms = 20000) {
    // Scans all order returns on each poll, so a status seen earlier still counts after a later
    // return has changed it.
    return spi->WaitUntil(
        [&] {
          for (const auto& a : spi->Answers("order")) {
            const auto o = a.As<CThostFtdcOrderField>();
            if (ref == o.OrderRef && o.OrderStatus == status) return true;
          }
          return false;
        },
        ms);
  }

  // Query helpers: send with a fresh id, wait for the last record.
  template <class Q>
  std::vector<Answer> Query(int (CThostFtdcTraderApi::*req)(Q*, int), Q q, const char* kind) {
    const int id = ++nextId;
    if ((api.get()->*req)(&q, id) != 0) return {};
    return spi->WaitAnswer(kind, id);
  }

  CThostFtdcTradingAccountField Funds() {
    auto q = Zeroed<CThostFtdcQryTradingAccountField>();
    std::strcpy(q.BrokerID, kBroker);
    std::strcpy(q.InvestorID, account.c_str());
    const auto a = Query(&CThostFtdcTraderApi::ReqQryTradingAccount, q, "account");
    // A zeroed record when no answer arrived.
    return a.empty() ? Zeroed<CThostFtdcTradingAccountField>() : a.back().As<CThostFtdcTradingAccountField>();
  }

  std::vector<CThostFtdcInvestorPositionField> Positions(const std::string& instrument = std::string()) {
    auto q = Zeroed<CThostFtdcQryInvestorPositionField>();
    std::strcpy(q.BrokerID, kBroker);
    std::strcpy(q.InvestorID, account.c_str());
    std::strncpy(q.InstrumentID, instrument.c_str(), sizeof q.InstrumentID - 1);
    std::vector<CThostFtdcInvestorPositionField> out;
    // Skips answers without a record, such as a last-flagged answer to a query with nothing to
    // report.
    for (const auto& a : Query(&CThostFtdcTraderApi::ReqQryInvestorPosition, q, "position"))
      if (!a.record.empty()) out.push_back(a.As<CThostFtdcInvestorPositionField>());
    return out;
  }

  std::unique_ptr<TraderSpi> spi;
  std::unique_ptr<CThostFtdcTraderApi, TraderDeleter> api;
  std::string account;
  CThostFtdcRspUserLoginField login = Zeroed<CThostFtdcRspUserLoginField>();
  int nextId = 0;
  int nextRef = 0;
};

// One market-data session of our API against the simulator.
class MdClient {
 public:
  // spi is declared before api here too, so Release runs before the spi is destroyed.
  explicit MdClient(const std::string& front)
      : spi(std::make_unique<MdSpi>()), api(CThostFtdcMdApi::CreateFtdcMdApi("", false, false)) {
    api->RegisterSpi(spi.get());
    std::string address = front;
    api->RegisterFront(&address[0]);
    api->Init();
  }

  // Defaults to the market-data sample user with an empty password, the pair MdSim's login test
  // accepts.
  int Login(const std::string& user = kSampleUser, const std::string& password = "") {
    auto req = Zeroed<CThostFtdcReqUserLoginField>();
    std::strcpy(req.BrokerID, kBroker);
    std::strncpy(req.UserID, user.c_str(), sizeof req.UserID - 1);
    std::strncpy(req.Password, password.c_str(), sizeof req.Password - 1);
    const int id = ++nextId;
    if (api->ReqUserLogin(&req, id) != 0) return -1000;
    const auto answers = spi->WaitAnswer("login", id, 15000);
    return answers.empty() ? -1001 : answers.back().errorId;
  }

  bool Ready() { return spi->WaitCount("connected", 1) && Login() == 0; }

  // ids is taken by value, so the char* pointers into its strings stay valid for the whole call;
  // sub false sends an unsubscribe with the same list.
  int Subscribe(std::vector<std::string> ids, bool sub = true) {
    std::vector<char*> ptrs;
    for (auto& s : ids) ptrs.push_back(&s[0]);
    const int count = static_cast<int>(ptrs.size());
    return sub ? api->SubscribeMarketData(ptrs.data(), count) : api->UnSubscribeMarketData(ptrs.data(), count);
  }

  std::unique_ptr<MdSpi> spi;
  std::unique_ptr<CThostFtdcMdApi, MdDeleter> api;
  int nextId = 0;
};

}  // namespace simtest
