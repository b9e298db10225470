/*
 * Implements the trader API on top of a session link. Each Req* method encodes its record into a
 * thread-local envelope and sends it; query requests first pass flow control whose limits come
 * from the login answer. Incoming envelopes reach Dispatch, which updates the query bookkeeping in
 * TrackFlow, stores the trading day from a successful login, and then, under the spi lock, calls
 * the spi callback that a 256-entry table picks by message type. EndQuery lets a caller give up on
 * a query: it frees that query's in-flight slot and posts a final RSP_ERROR for its id. A test
 * hook can make CreateFtdcTraderApi fail a set number of times.
 */
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include "ApiSession.h"
#include "CtpTestHooks.h"
#include "ThostFtdcTraderApi.h"

namespace {

using ctpwire::Envelope;
using Spi = CThostFtdcTraderSpi;
using Handler = void (*)(Spi*, const Envelope&);

// Response adapter: fills a record and an error info from the envelope through RecordOrNull and
// ErrorOrNull, then passes the results to the spi method M with the envelope's request id and last
// flag.
template <class R, void (Spi::*M)(R*, CThostFtdcRspInfoField*, int, bool)>
void Rsp(Spi* spi, const Envelope& env) {
  R rec;
  CThostFtdcRspInfoField info;
  (spi->*M)(ctpwire::RecordOrNull(env, rec), ctpwire::ErrorOrNull(env, info), env.request_id(), env.is_last());
}

// Return adapter: the spi method takes only the record, with no error info, id or last flag.
template <class R, void (Spi::*M)(R*)>
void Rtn(Spi* spi, const Envelope& env) {
  R rec;
  (spi->*M)(ctpwire::RecordOrNull(env, rec));
}

// Error-return adapter: passes a record and error info, but no request id or last flag.
template <class R, void (Spi::*M)(R*, CThostFtdcRspInfoField*)>
void ErrRtn(Spi* spi, const Envelope& env) {
  R rec;
  CThostFtdcRspInfoField info;
  (spi->*M)(ctpwire::RecordOrNull(env, rec), ctpwire::ErrorOrNull(env, info));
}

// RSP_ERROR carries no record, only the error info, the request id and the last flag.
void RspError(Spi* spi, const Envelope& env) {
  CThostFtdcRspInfoField info;
  spi->OnRspError(ctpwire::ErrorOrNull(env, info), env.request_id(), env.is_last());
}

// Answers and returns the trader API raises, by message type.
std::array<Handler, 256> MakeHandlers() {
  using namespace ctpwire;
  // The braces set every entry to nullptr, which is what Accepts tests, so any type not assigned
  // below is refused.
  std::array<Handler, 256> h{};
  h[RSP_USER_LOGIN] = Rsp<CThostFtdcRspUserLoginField, &Spi::OnRspUserLogin>;
  h[RSP_USER_LOGOUT] = Rsp<CThostFtdcUserLogoutField, &Spi::OnRspUserLogout>;
  h[RSP_ORDER_INSERT] = Rsp<CThostFtdcInputOrderField, &Spi::OnRspOrderInsert>;
  h[RSP_ORDER_ACTION] = Rsp<CThostFtdcInputOrderActionField, &Spi::OnRspOrderAction>;
  h[RSP_SETTLEMENT_INFO_CONFIRM] = Rsp<CThostFtdcSettlementInfoConfirmField, &Spi::OnRspSettlementInfoConfirm>;
  h[RSP_QRY_INVESTOR_POSITION] = Rsp<CThostFtdcInvestorPositionField, &Spi::OnRspQryInvestorPosition>;
  h[RSP_QRY_TRADING_ACCOUNT] = Rsp<CThostFtdcTradingAccountField, &Spi::OnRspQryTradingAccount>;
  h[RSP_QRY_INSTRUMENT] = Rsp<CThostFtdcInstrumentField, &Spi::OnRspQryInstrument>;
  h[RSP_QRY_INSTRUMENT_COMMISSION_RATE] =
      Rsp<CThostFtdcInstrumentCommissionRateField, &Spi::OnRspQryInstrumentCommissionRate>;
  h[RSP_QRY_INSTRUMENT_MARGIN_RATE] = Rsp<CThostFtdcInstrumentMarginRateField, &Spi::OnRspQryInstrumentMarginRate>;
  h[RSP_QRY_ORDER] = Rsp<CThostFtdcOrderField, &Spi::OnRspQryOrder>;
  h[RSP_QRY_TRADE] = Rsp<CThostFtdcTradeField, &Spi::OnRspQryTrade>;
  h[RSP_QRY_CONTRACT_BANK] = Rsp<CThostFtdcContractBankField, &Spi::OnRspQryContractBank>;
  h[RSP_QRY_ACCOUNTREGISTER] = Rsp<CThostFtdcAccountregisterField, &Spi::OnRspQryAccountregister>;
  h[RSP_QRY_TRANSFER_SERIAL] = Rsp<CThostFtdcTransferSerialField, &Spi::OnRspQryTransferSerial>;
  h[RSP_QRY_INVESTOR] = Rsp<CThostFtdcInvestorField, &Spi::OnRspQryInvestor>;
  // Both transfer responses use the request's own record type, CThostFtdcReqTransferField, while
  // the returns below use CThostFtdcRspTransferField.
  h[RSP_FROM_BANK_TO_FUTURE] = Rsp<CThostFtdcReqTransferField, &Spi::OnRspFromBankToFutureByFuture>;
  h[RSP_FROM_FUTURE_TO_BANK] = Rsp<CThostFtdcReqTransferField, &Spi::OnRspFromFutureToBankByFuture>;
  h[RSP_ERROR] = RspError;
  h[RTN_ORDER] = Rtn<CThostFtdcOrderField, &Spi::OnRtnOrder>;
  h[RTN_TRADE] = Rtn<CThostFtdcTradeField, &Spi::OnRtnTrade>;
  h[RTN_FROM_BANK_TO_FUTURE] = Rtn<CThostFtdcRspTransferField, &Spi::OnRtnFromBankToFutureByFuture>;
  h[RTN_FROM_FUTURE_TO_BANK] = Rtn<CThostFtdcRspTransferField, &Spi::OnRtnFromFutureToBankByFuture>;
  h[ERR_RTN_ORDER_INSERT] = ErrRtn<CThostFtdcInputOrderField, &Spi::OnErrRtnOrderInsert>;
  h[ERR_RTN_ORDER_ACTION] = ErrRtn<CThostFtdcOrderActionField, &Spi::OnErrRtnOrderAction>;
  h[ERR_RTN_BANK_TO_FUTURE] = ErrRtn<CThostFtdcReqTransferField, &Spi::OnErrRtnBankToFutureByFuture>;
  h[ERR_RTN_FUTURE_TO_BANK] = ErrRtn<CThostFtdcReqTransferField, &Spi::OnErrRtnFutureToBankByFuture>;
  return h;
}

// Built once during static initialisation. Dispatch indexes it with no bounds check, so it relies
// on Accepts having filtered each message type.
const std::array<Handler, 256> kHandlers = MakeHandlers();

class TraderApi final : public CThostFtdcTraderApi, private ctpapi::ApiSession {
 public:
  // Deletes itself at once only when Stop returns false; otherwise the object is left alive here.
  void Release() override {
    if (!Stop()) delete this;
  }
  void Retire(std::function<void()> done) override { StopThen(std::move(done)); }
  void Init() override { Start(); }
  // Returns at once because this object has no thread to wait for.
  int Join() override { return 0; }
  // Holds the day from the last successful login; the buffer starts zeroed, so the result is empty
  // until then.
  std::string GetTradingDay() override {
    std::lock_guard<std::mutex> lock(m_dayMutex);
    return m_tradingDay;
  }
  void RegisterFront(char* address) override { SetFront(address); }
  // The recursive mutex is the one Dispatch holds around each callback. A swap therefore never
  // lands mid-callback, and a callback on the dispatch thread can still call RegisterSpi without
  // deadlock.
  void RegisterSpi(CThostFtdcTraderSpi* spi) override {
    std::lock_guard<std::recursive_mutex> lock(m_spiMutex);
    m_spi = spi;
  }
  // Topic subscriptions are accepted and ignored.
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE) override {}
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE) override {}

  int ReqUserLogin(CThostFtdcReqUserLoginField* r, int id) override { return Request(ctpwire::REQ_USER_LOGIN, r, id); }
  int ReqUserLogout(CThostFtdcUserLogoutField* r, int id) override { return Request(ctpwire::REQ_USER_LOGOUT, r, id); }
  int ReqOrderInsert(CThostFtdcInputOrderField* r, int id) override {
    return Request(ctpwire::REQ_ORDER_INSERT, r, id);
  }
  int ReqOrderAction(CThostFtdcInputOrderActionField* r, int id) override {
    return Request(ctpwire::REQ_ORDER_ACTION, r, id);
  }
  int ReqSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* r, int id) override {
    return Request(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, r, id);
  }
  int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* r, int id) override {
    return Request(ctpwire::REQ_QRY_INVESTOR_POSITION, r, id);
  }
  int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* r, int id) override {
    return Request(ctpwire::REQ_QRY_TRADING_ACCOUNT, r, id);
  }
  int ReqQryInstrument(CThostFtdcQryInstrumentField* r, int id) override {
    return Request(ctpwire::REQ_QRY_INSTRUMENT, r, id);
  }
  int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* r, int id) override {
    return Request(ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE, r, id);
  }
  int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* r, int id) override {
    return Request(ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE, r, id);
  }
  int ReqQryOrder(CThostFtdcQryOrderField* r, int id) override { return Request(ctpwire::REQ_QRY_ORDER, r, id); }
  int ReqQryTrade(CThostFtdcQryTradeField* r, int id) override { return Request(ctpwire::REQ_QRY_TRADE, r, id); }
  int ReqQryContractBank(CThostFtdcQryContractBankField* r, int id) override {
    return Request(ctpwire::REQ_QRY_CONTRACT_BANK, r, id);
  }
  int ReqQryAccountregister(CThostFtdcQryAccountregisterField* r, int id) override {
    return Request(ctpwire::REQ_QRY_ACCOUNTREGISTER, r, id);
  }
  int ReqQryTransferSerial(CThostFtdcQryTransferSerialField* r, int id) override {
    return Request(ctpwire::REQ_QRY_TRANSFER_SERIAL, r, id);
  }
  int ReqQryInvestor(CThostFtdcQryInvestorField* r, int id) override {
    return Request(ctpwire::REQ_QRY_INVESTOR, r, id);
  }
  int ReqFromBankToFutureByFuture(CThostFtdcReqTransferField* r, int id) override {
    return Request(ctpwire::REQ_FROM_BANK_TO_FUTURE, r, id);
  }
  int ReqFromFutureToBankByFuture(CThostFtdcReqTransferField* r, int id) override {
    return Request(ctpwire::REQ_FROM_FUTURE_TO_BANK, r, id);
  }
  // Removes only the first entry that matches id, so if id was used twice, one entry remains in
  // flight.
  bool EndQuery(int id, int errorId, const char* text) override {
    {
      std::lock_guard<std::mutex> lock(m_flowMutex);
      for (auto it = m_queriesInFlight.begin(); it != m_queriesInFlight.end(); ++it) {
        if (*it == id) {
          m_queriesInFlight.erase(it);
          break;
        }
      }
    }
    // A synthetic final error answer for id. When it is dispatched, TrackFlow finds no matching
    // entry, and because its type is RSP_ERROR it does not pop the oldest query either.
    ctpwire::Envelope env;
    env.set_type(ctpwire::RSP_ERROR);
    env.set_request_id(id);
    env.set_is_last(true);
    // A null text becomes an empty message.
    ctpwire::SetError(env, errorId, text ? text : "");
    return Post(std::move(env));
  }
  void Reconnect() override { DropConnection(); }

 private:
  ~TraderApi() override = default;

  using SteadyClock = std::chrono::steady_clock;

  // The link's result as the API's code.
  int Sent(const ctpwire::Envelope& env) {
    const int rc = Send(env);
    return rc == -2 ? THOST_REQ_QUEUE_FULL : rc;
  }

  // The one request path. Queries fall under the flow control the front
  // announced at login: THOST_REQ_QUERY_UNANSWERED while too many are
  // unanswered, THOST_REQ_OVER_RATE over the per-second rate; nothing is
  // sent then.
  template <class R>
  int Request(ctpwire::MsgType type, const R* record, int requestId) {
    if (!record) return THOST_REQ_NULL_RECORD;
    // One envelope per calling thread, cleared for each request: its
    // record keeps its capacity, so a request allocates nothing.
    thread_local ctpwire::Envelope env;
    env.Clear();
    env.set_type(type);
    env.set_request_id(requestId);
    ctpwire::SetRecord(env, record);
    // Non-query requests skip flow control and are never counted as in flight.
    if (!ctpwire::IsQueryRequest(type)) return Sent(env);
    std::lock_guard<std::mutex> lock(m_flowMutex);
    const auto now = SteadyClock::now();
    while (!m_querySent.empty() && now - m_querySent.front() >= std::chrono::seconds(1)) m_querySent.pop_front();
    // The unanswered check comes first, so when both limits are reached the caller sees
    // THOST_REQ_QUERY_UNANSWERED.
    if (m_queryInFlightLimit > 0 && static_cast<int>(m_queriesInFlight.size()) >= m_queryInFlightLimit) {
      return THOST_REQ_QUERY_UNANSWERED;
    }
    if (m_queryRateLimit > 0 && static_cast<int>(m_querySent.size()) >= m_queryRateLimit) return THOST_REQ_OVER_RATE;
    const int rc = Sent(env);
    // Only a send that returned 0 takes an in-flight slot and a rate slot; a refused send costs
    // neither.
    if (rc == 0) {
      m_queriesInFlight.push_back(requestId);
      m_querySent.push_back(now);
    }
    return rc;
  }

  // Runs before the callback, so that the spi may send the next query from it.
  void TrackFlow(EventKind kind, const ctpwire::Envelope& env) {
    std::lock_guard<std::mutex> lock(m_flowMutex);
    // A lost connection leaves no query pending, but the limits stay as they are until the next
    // login.
    if (kind == EventKind::Disconnected) {
      m_queriesInFlight.clear();
      return;
    }
    if (kind != EventKind::Message) return;
    const unsigned type = env.type();
    if (type == ctpwire::RSP_USER_LOGIN) {
      // Only a login with no error adopts the announced limits and clears the queries in flight. A
      // failed login keeps the previous limits.
      if (!env.has_error_id() || env.error_id() == 0) {
        m_queryInFlightLimit = env.query_in_flight();
        m_queryRateLimit = env.query_per_second();
        m_queriesInFlight.clear();
      }
      return;
    }
    // A query counts as answered by the last part of its answer, or by any RSP_ERROR, including
    // one that EndQuery posted.
    const bool answered = (ctpwire::IsQueryAnswer(type) && env.is_last()) || type == ctpwire::RSP_ERROR;
    if (!answered) return;
    for (auto it = m_queriesInFlight.begin(); it != m_queriesInFlight.end(); ++it) {
      if (*it == env.request_id()) {
        m_queriesInFlight.erase(it);
        return;
      }
    }
    // An answer under another id than asked (a front may do that): it
    // still ends the oldest query.
    if (type != ctpwire::RSP_ERROR && !m_queriesInFlight.empty()) m_queriesInFlight.pop_front();
  }

  // Types at or above 256, and types with no entry in the table, are refused.
  bool Accepts(unsigned type) const override { return type < kHandlers.size() && kHandlers[type] != nullptr; }

  void Dispatch(EventKind kind, int reason, const ctpwire::Envelope& env) override {
    TrackFlow(kind, env);
    // The day is stored before the callback runs, so OnRspUserLogin can already read it through
    // GetTradingDay.
    if (kind == EventKind::Message && env.type() == ctpwire::RSP_USER_LOGIN && env.has_record() &&
        (!env.has_error_id() || env.error_id() == 0)) {
      CThostFtdcRspUserLoginField rsp;
      if (ctpwire::DecodeRecord(env.record(), rsp)) {
        std::lock_guard<std::mutex> lock(m_dayMutex);
        std::memcpy(m_tradingDay, rsp.TradingDay, sizeof m_tradingDay);
      }
    }
    // Held for the whole callback. A null spi drops the event, but the flow bookkeeping above has
    // already been updated.
    std::lock_guard<std::recursive_mutex> lock(m_spiMutex);
    if (!m_spi) return;
    switch (kind) {
      case EventKind::Connected:
        m_spi->OnFrontConnected();
        break;
      case EventKind::Disconnected:
        m_spi->OnFrontDisconnected(reason);
        break;
      case EventKind::Message:
        kHandlers[env.type()](m_spi, env);
        break;
    }
  }

  std::recursive_mutex m_spiMutex;  // held while a callback runs
  CThostFtdcTraderSpi* m_spi = nullptr;
  std::mutex m_dayMutex;
  // Eight characters plus a terminating zero; the memcpy above overwrites all nine bytes.
  char m_tradingDay[9] = {};

  std::mutex m_flowMutex;
  int m_queryInFlightLimit = 0;  // 0: no limit (a front that announced none)
  int m_queryRateLimit = 0;
  std::deque<int> m_queriesInFlight;                // request ids, oldest first
  std::deque<SteadyClock::time_point> m_querySent;  // within the last second
};

}  // namespace

namespace {
// How many of the coming creations must still fail.
std::atomic<int> g_failCreations{0};
}  // namespace

// A negative count is stored as 0, which turns the failures off.
void ThostFailTraderApiCreation(int count) { g_failCreations.store(count > 0 ? count : 0); }

void ThostSetTraderEventQueueLimit(size_t bytes) { ctpapi::ApiSession::SetQueueLimit(bytes); }

// Each failing call takes one unit with a compare-and-swap. If the swap loses a race, left is
// reloaded and the loop tries again. With a count of 2, two calls return nullptr and the third
// creates the object. Both arguments are ignored.
CThostFtdcTraderApi* CThostFtdcTraderApi::CreateFtdcTraderApi(const char*, bool) {
  int left = g_failCreations.load();
  while (left > 0) {
    if (g_failCreations.compare_exchange_weak(left, left - 1)) return nullptr;
  }
  // nothrow new gives nullptr instead of throwing when allocation fails.
  return new (std::nothrow) TraderApi();
}
