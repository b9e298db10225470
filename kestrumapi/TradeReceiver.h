// CTP trader callbacks of one session (or of one front test).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <ace/Auto_Event.h>

#include "CstValues.h"
#include "KestrumApi.h"
#include "ThostFtdcTraderApi.h"

class CTradeReceiver : public CThostFtdcTraderSpi {
 public:
  CTradeReceiver();
  virtual ~CTradeReceiver();

  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnHeartBeatWarning(int nTimeLapse) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                      bool bIsLast) override;
  void OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                       bool bIsLast) override;
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* pConfirm, CThostFtdcRspInfoField* pRspInfo,
                                  int nRequestID, bool bIsLast) override;
  void OnRspQryOrder(CThostFtdcOrderField* pOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                     bool bIsLast) override;
  void OnRspQryTrade(CThostFtdcTradeField* pTrade, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                     bool bIsLast) override;
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* pPosition, CThostFtdcRspInfoField* pRspInfo,
                                int nRequestID, bool bIsLast) override;
  void OnRspQryInvestor(CThostFtdcInvestorField* pInvestor, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                        bool bIsLast) override;
  void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRtnOrder(CThostFtdcOrderField* pOrder) override;

  // Set before the session's API object is released (replacement, logout by
  // the library, Release): the disconnection and logout answer that follow
  // raise nothing, the library reports the end itself.
  void SetReplacing() { m_bReplacing.store(true); }
  // Waits up to timeout_ms for a front connection.
  bool WaitConnected(int timeout_ms);

  CST::ReqLogin m_AccountLogin;  // empty in a front test

 protected:
  // Signals the start-up event of the account's thread for the last record of
  // an answer to a start-up query.
  void GiveStartUpSignal(int event, int nRequestID, bool bIsLast);

  std::mutex m_ContractBankLock;
  std::map<std::string, CST::ContractBankData> m_mapContractBank;
  CST::RspLogin m_RspLogin;
  std::map<std::string, CST::PositionData> m_mapPositionSum;
  int m_nSessionId = 0;
  int m_nFrontId = 0;
  ACE_Auto_Event m_ConnectedEvent;
  std::atomic<bool> m_bReplacing{false};
};
