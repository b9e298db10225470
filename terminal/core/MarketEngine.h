// The terminal's market-data session: the callback object of the CTP
// market-data API. Callbacks run on the API's own thread.
#pragma once

#include <ace/Event.h>

#include <atomic>
#include <mutex>

#include "CST.pb.h"
#include "ThostFtdcMdApi.h"

class CMarketEngine : public CThostFtdcMdSpi {
 public:
  CMarketEngine();
  // Releases m_pSender when set.
  virtual ~CMarketEngine();
  CMarketEngine(const CMarketEngine&) = delete;
  CMarketEngine& operator=(const CMarketEngine&) = delete;

  // True when a market-data front at address:port connects within 3 s.
  static bool TestConnect(const char* address, int port);

  void SetReqLogin(const CST::ReqLogin& req);
  CST::ReqLogin GetReqLogin() const;

  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnHeartBeatWarning(int) override {}
  void OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int request_id,
                      bool is_last) override;
  void OnRspUserLogout(CThostFtdcUserLogoutField* logout, CThostFtdcRspInfoField* info, int request_id,
                       bool is_last) override;
  void OnRspError(CThostFtdcRspInfoField* info, int request_id, bool is_last) override;
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* instrument, CThostFtdcRspInfoField* info,
                          int request_id, bool is_last) override;
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* instrument, CThostFtdcRspInfoField* info,
                            int request_id, bool is_last) override;
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) override;

  // The market-data API object (owned). Replaced by CGlobleData::LoginMarket
  // on the GUI thread, read by the store's subscriptions on other threads.
  std::atomic<CThostFtdcMdApi*> m_pSender{nullptr};
  ACE_Event m_ConnectEvent;
  CST::ReqLogin m_ReqLogin;  // guarded by m_ReqLoginLock

 private:
  mutable std::mutex m_ReqLoginLock;
};
