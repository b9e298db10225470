/*
 * Adapts the CTP market-data interface to ctpapi::ApiSession. Request methods pack a record or an
 * instrument list into a ctpwire::Envelope and pass it to the session's Send. The session filters
 * incoming types through Accepts and hands each accepted envelope, or a connect or disconnect
 * event, to Dispatch, which raises one spi callback. The spi pointer and the trading day are
 * shared between calling threads and the callback thread, each under its own mutex.
 */
#include <atomic>
#include <cstring>
#include <mutex>

#include "ApiSession.h"
#include "CtpTestHooks.h"
#include "ThostFtdcMdApi.h"

namespace {

using ctpwire::Envelope;

class MdApi final : public CThostFtdcMdApi, private ctpapi::ApiSession {
 public:
  void Release() override {
    // The object is deleted here only when Stop returns false. The destructor is private, so
    // Release is the only way to free it.
    if (!Stop()) delete this;
  }
  void Init() override { Start(); }
  int Join() override { return 0; }
  const char* GetTradingDay() override {
    std::lock_guard<std::mutex> lock(m_dayMutex);
    // Returns the member buffer itself, which is all zeros until a login answer without error
    // fills it; a later such answer rewrites it in place.
    return m_tradingDay;
  }
  void RegisterFront(char* address) override { SetFront(address); }
  void RegisterNameServer(char*) override {}
  void RegisterSpi(CThostFtdcMdSpi* spi) override {
    // Waits for a Dispatch running on another thread, so no callback starts on the old spi once
    // this returns. The mutex is recursive, so a callback may call this on its own thread.
    std::lock_guard<std::recursive_mutex> lock(m_spiMutex);
    m_spi = spi;
  }
  int SubscribeMarketData(char* ids[], int count) override {
    return Subscription(ctpwire::REQ_SUB_MARKET_DATA, ids, count);
  }
  int UnSubscribeMarketData(char* ids[], int count) override {
    return Subscription(ctpwire::REQ_UNSUB_MARKET_DATA, ids, count);
  }
  int ReqUserLogin(CThostFtdcReqUserLoginField* r, int id) override { return Request(ctpwire::REQ_USER_LOGIN, r, id); }
  int ReqUserLogout(CThostFtdcUserLogoutField* r, int id) override { return Request(ctpwire::REQ_USER_LOGOUT, r, id); }

 private:
  ~MdApi() override = default;

  template <class R>
  int Request(ctpwire::MsgType type, const R* record, int requestId) {
    if (!record) return -2;
    Envelope env;
    env.set_type(type);
    env.set_request_id(requestId);
    ctpwire::SetRecord(env, record);
    return Send(env);
  }

  int Subscription(ctpwire::MsgType type, char* ids[], int count) {
    // Count 0 passes and still sends an envelope with no instruments.
    if (count < 0 || (count > 0 && !ids)) return -2;
    Envelope env;
    env.set_type(type);
    for (int i = 0; i < count; ++i) {
      // Null entries are skipped, and each id is cut at 30 bytes (sizeof InstrumentID less one): a
      // 40-character id goes out as its first 30.
      if (ids[i])
        env.add_instrument(ids[i], strnlen(ids[i], sizeof(CThostFtdcSpecificInstrumentField::InstrumentID) - 1));
    }
    return Send(env);
  }

  bool Accepts(unsigned type) const override {
    switch (type) {
      case ctpwire::RSP_USER_LOGIN:
      case ctpwire::RSP_USER_LOGOUT:
      case ctpwire::RSP_ERROR:
      case ctpwire::RSP_SUB_MARKET_DATA:
      case ctpwire::RSP_UNSUB_MARKET_DATA:
      case ctpwire::RTN_DEPTH_MARKET_DATA:
        return true;
      default:
        return false;
    }
  }

  void Dispatch(EventKind kind, int reason, const Envelope& env) override {
    std::lock_guard<std::recursive_mutex> lock(m_spiMutex);
    // With no spi registered, every event is dropped, connection events included.
    if (!m_spi) return;
    if (kind == EventKind::Connected) {
      m_spi->OnFrontConnected();
      return;
    }
    if (kind == EventKind::Disconnected) {
      m_spi->OnFrontDisconnected(reason);
      return;
    }
    CThostFtdcRspInfoField info;
    // pInfo is either null or points at the local info, so, like each record pointer, it lives
    // only for this call.
    CThostFtdcRspInfoField* pInfo = ctpwire::ErrorOrNull(env, info);
    const int id = env.request_id();
    const bool last = env.is_last();
    switch (env.type()) {
      case ctpwire::RTN_DEPTH_MARKET_DATA: {
        CThostFtdcDepthMarketDataField rec;
        m_spi->OnRtnDepthMarketData(ctpwire::RecordOrNull(env, rec));
        break;
      }
      case ctpwire::RSP_USER_LOGIN: {
        CThostFtdcRspUserLoginField rec;
        CThostFtdcRspUserLoginField* p = ctpwire::RecordOrNull(env, rec);
        // The day is kept only when there is a record and no error; copying all 9 bytes takes
        // TradingDay's terminator along.
        if (p && (!pInfo || pInfo->ErrorID == 0)) {
          std::lock_guard<std::mutex> dayLock(m_dayMutex);
          std::memcpy(m_tradingDay, p->TradingDay, sizeof m_tradingDay);
        }
        m_spi->OnRspUserLogin(p, pInfo, id, last);
        break;
      }
      case ctpwire::RSP_USER_LOGOUT: {
        CThostFtdcUserLogoutField rec;
        m_spi->OnRspUserLogout(ctpwire::RecordOrNull(env, rec), pInfo, id, last);
        break;
      }
      case ctpwire::RSP_ERROR:
        m_spi->OnRspError(pInfo, id, last);
        break;
      case ctpwire::RSP_SUB_MARKET_DATA: {
        CThostFtdcSpecificInstrumentField rec;
        m_spi->OnRspSubMarketData(ctpwire::RecordOrNull(env, rec), pInfo, id, last);
        break;
      }
      case ctpwire::RSP_UNSUB_MARKET_DATA: {
        CThostFtdcSpecificInstrumentField rec;
        m_spi->OnRspUnSubMarketData(ctpwire::RecordOrNull(env, rec), pInfo, id, last);
        break;
      }
      default:
        break;
    }
  }

  std::recursive_mutex m_spiMutex;  // held while a callback runs
  CThostFtdcMdSpi* m_spi = nullptr;
  std::mutex m_dayMutex;
  char m_tradingDay[9] = {};
};

}  // namespace

namespace {
std::atomic<int> g_failCreations{0};
}  // namespace

void ThostFailMdApiCreation(int count) { g_failCreations.store(count > 0 ? count : 0); }

void ThostSetMdEventQueueLimit(size_t bytes) { ctpapi::ApiSession::SetQueueLimit(bytes); }

CThostFtdcMdApi* CThostFtdcMdApi::CreateFtdcMdApi(const char*, bool, bool) {
  int left = g_failCreations.load();
  // A failed exchange reloads left, so concurrent callers each take at most one failure: with 2
  // left and three callers, two get null and the third finds 0.
  while (left > 0) {
    if (g_failCreations.compare_exchange_weak(left, left - 1)) return nullptr;
  }
  // A failed allocation yields null rather than an exception; the three arguments are not used.
  return new (std::nothrow) MdApi();
}
