// The terminal's market-data session: the callback object of the CTP
// market-data API. Callbacks run on the API's own thread.
#pragma once

#include <ace/Event.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "ThostFtdcMdApi.h"

class CGlobleData;

// Depth record to quote: the price shift, open interest clamped to int32.
// Exchange id left as CTP sent it. What has no value:
// - a lot count (Volume, OpenInterest, PreOpenInterest, a level's volume)
//   received below 0 is left unset: has_...() is false and it reads 0;
// - a book level whose price is CTP's marker, not finite or beyond
//   +-999999999999 is empty: its volume is unset, its price is unset at the
//   best level (reads 0) and the marker DBL_MAX at levels 2 to 5.
void ConvertDepthRecord(const CThostFtdcDepthMarketDataField& depth, CST::MarketData& quote);
// A CTP double as int32: truncated toward zero and clamped; NaN and the
// largest-double no-value marker give 0.
int32_t DoubleToInt32(double value);

class CMarketEngine : public CThostFtdcMdSpi {
 public:
  // store: the store it reports to; it outlives the engine. An engine whose
  // login has an empty account_no only signals m_ConnectEvent.
  explicit CMarketEngine(CGlobleData& store);
  // Releases m_pSender when set.
  virtual ~CMarketEngine();
  CMarketEngine(const CMarketEngine&) = delete;
  CMarketEngine& operator=(const CMarketEngine&) = delete;

  // True when a market-data front at address:port connects within 3 s
  // (SetTestConnectWait). Blocks the caller meanwhile; reports nothing.
  static bool TestConnect(const char* address, int port);
  static void SetTestConnectWait(int ms);
  static int GetTestConnectWait();

  void SetReqLogin(const CST::ReqLogin& req);
  CST::ReqLogin GetReqLogin() const;

  // Replaces the session: the old API object goes, a new one connects to
  // address ("tcp://ip:port") and logs in with req once connected. False
  // when no API object could be made.
  bool Open(const std::string& address, const CST::ReqLogin& req);
  bool HasSession() const { return m_pSender.load() != nullptr; }

  enum class Sent { kNoSession, kSent, kRefused };
  // Each code once, cut to 32 characters, in chunks of 1,024; kRefused when
  // the API refused any chunk.
  Sent Subscribe(const std::vector<std::string>& contracts);
  Sent Unsubscribe(const std::vector<std::string>& contracts);

  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnHeartBeatWarning(int) override {}
  void OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int request_id,
                      bool is_last) override;
  void OnRspUserLogout(CThostFtdcUserLogoutField* logout, CThostFtdcRspInfoField* info, int request_id,
                       bool is_last) override;
  void OnRspError(CThostFtdcRspInfoField* info, int request_id, bool is_last) override;
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* instrument, CThostFtdcRspInfoField* info, int request_id,
                          bool is_last) override;
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* instrument, CThostFtdcRspInfoField* info, int request_id,
                            bool is_last) override;
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) override;

  // The market-data API object (owned). Replaced by Open on the GUI thread,
  // read by the subscriptions on other threads; tests plug a fake in here.
  std::atomic<CThostFtdcMdApi*> m_pSender{nullptr};
  ACE_Event m_ConnectEvent;
  CST::ReqLogin m_ReqLogin;  // guarded by m_ReqLoginLock

 private:
  // The front probe of TestConnect: no store, never logs in.
  CMarketEngine();
  CGlobleData& Store() const { return *m_pStore; }

  CGlobleData* m_pStore;  // null only in the probe
  mutable std::mutex m_ReqLoginLock;
};
