#include "MarketEngine.h"

#include "GlobleData.h"
#include "Log.h"

CMarketEngine::CMarketEngine() : m_ConnectEvent(0, 0) {}

CMarketEngine::~CMarketEngine() {
  if (CThostFtdcMdApi* api = m_pSender.exchange(nullptr)) {
    api->RegisterSpi(nullptr);
    api->Release();
  }
}

void CMarketEngine::SetReqLogin(const CST::ReqLogin& req) {
  std::lock_guard<std::mutex> guard(m_ReqLoginLock);
  m_ReqLogin = req;
}

CST::ReqLogin CMarketEngine::GetReqLogin() const {
  std::lock_guard<std::mutex> guard(m_ReqLoginLock);
  return m_ReqLogin;
}

bool CMarketEngine::TestConnect(const char*, int) { return false; }

void CMarketEngine::OnFrontConnected() { m_ConnectEvent.signal(); }

void CMarketEngine::OnFrontDisconnected(int) {}

void CMarketEngine::OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField*, int, bool) {}

void CMarketEngine::OnRspUserLogout(CThostFtdcUserLogoutField*, CThostFtdcRspInfoField*, int, bool) {}

void CMarketEngine::OnRspError(CThostFtdcRspInfoField*, int, bool) {}

void CMarketEngine::OnRspSubMarketData(CThostFtdcSpecificInstrumentField*, CThostFtdcRspInfoField*, int, bool) {}

void CMarketEngine::OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField*, CThostFtdcRspInfoField*, int, bool) {}

void CMarketEngine::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField*) {}
