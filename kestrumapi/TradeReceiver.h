// CTP trader callbacks of one session (or of one front test): CTP records
// become CST messages, the session, order caches and start-up events are kept
// up to date, and the KestrumApi callbacks are raised on the registered target.
#pragma once

#include <ace/Auto_Event.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "CstValues.h"
#include "KestrumApi.h"
#include "ThostFtdcTraderApi.h"

class CTradeReceiver : public CThostFtdcTraderSpi {
 public:
  CTradeReceiver();
  virtual ~CTradeReceiver();

  // Connection, login and logout (TradeReceiver.cpp).
  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnHeartBeatWarning(int nTimeLapse) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                      bool bIsLast) override;
  void OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                       bool bIsLast) override;
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* pConfirm, CThostFtdcRspInfoField* pRspInfo,
                                  int nRequestID, bool bIsLast) override;
  void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;

  // Order and trade returns (TradeReceiverOrders.cpp).
  void OnRspOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                        bool bIsLast) override;
  void OnRspOrderAction(CThostFtdcInputOrderActionField* pInputOrderAction, CThostFtdcRspInfoField* pRspInfo,
                        int nRequestID, bool bIsLast) override;
  void OnRtnOrder(CThostFtdcOrderField* pOrder) override;
  void OnRtnTrade(CThostFtdcTradeField* pTrade) override;
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo) override;
  void OnErrRtnOrderAction(CThostFtdcOrderActionField* pOrderAction, CThostFtdcRspInfoField* pRspInfo) override;

  // Query answers (TradeReceiverQueries.cpp).
  void OnRspQryOrder(CThostFtdcOrderField* pOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                     bool bIsLast) override;
  void OnRspQryTrade(CThostFtdcTradeField* pTrade, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                     bool bIsLast) override;
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* pPosition, CThostFtdcRspInfoField* pRspInfo,
                                int nRequestID, bool bIsLast) override;
  void OnRspQryTradingAccount(CThostFtdcTradingAccountField* pAccount, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                              bool bIsLast) override;
  void OnRspQryInvestor(CThostFtdcInvestorField* pInvestor, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                        bool bIsLast) override;
  void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* pRate, CThostFtdcRspInfoField* pRspInfo,
                                    int nRequestID, bool bIsLast) override;
  void OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* pRate,
                                        CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspQryInstrument(CThostFtdcInstrumentField* pInstrument, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                          bool bIsLast) override;

  // Bank-futures records (TradeReceiver.cpp).
  void OnRspQryTransferSerial(CThostFtdcTransferSerialField* pSerial, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                              bool bIsLast) override;
  void OnRspQryAccountregister(CThostFtdcAccountregisterField* pRegister, CThostFtdcRspInfoField* pRspInfo,
                               int nRequestID, bool bIsLast) override;
  void OnRspQryContractBank(CThostFtdcContractBankField* pBank, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                            bool bIsLast) override;

  // Set before the session's API object is released (replacement, logout by
  // the library, Release): the disconnection and logout answer that follow
  // raise nothing, the library reports the end itself.
  void SetReplacing() { m_bReplacing.store(true); }
  // Whether the caller runs on this receiver's CTP callback thread (known from
  // the first front connection on). Such a receiver must outlive the call.
  bool OnCallbackThread() const { return m_CallbackThread.load() == std::this_thread::get_id(); }
  // Receivers alive in the process, for tests.
  static int LiveCount() { return s_nLive.load(); }
  // Waits up to timeout_ms for a front connection.
  bool WaitConnected(int timeout_ms);

  // The bank table, each operation under m_ContractBankLock.
  void SetContractBank(const std::string& bank_id, const CST::ContractBankData& bank);
  bool FindContractBank(const std::string& bank_id, CST::ContractBankData& bank);

  CST::ReqLogin m_AccountLogin;  // empty in a front test

 protected:
  // Signals the start-up event of the account's thread for the last record of
  // an answer to a start-up query.
  void GiveStartUpSignal(int event, int nRequestID, bool bIsLast);
  // Notes a record of a query answer with the account's start-up thread;
  // false when the record is not passed on: the library has already ended
  // that query for want of an answer, the front turned a queued query away
  // with its flow-control error (90, sent again), or a start-up query's
  // answer failed (startup_event: its step, which goes again on 90 and
  // fails the start-up otherwise).
  bool AnswerGoesOn(int nRequestID, bool bIsLast, CThostFtdcRspInfoField* pRspInfo, int startup_event = -1);
  // True (after a log line) when a record names an account other than this
  // session's: such records are dropped.
  bool ForeignAccount(const char* account, const char* callback) const;
  // Raises every summed position of the answer and empties the sums, also
  // when the target throws.
  void FlushPositions(int error_id, int nRequestID, const std::string& text);

  std::mutex m_ContractBankLock;
  std::map<std::string, CST::ContractBankData> m_mapContractBank;
  CST::RspLogin m_RspLogin;
  std::map<std::string, CST::PositionData> m_mapPositionSum;
  int m_nSessionId = 0;
  int m_nFrontId = 0;
  ACE_Auto_Event m_ConnectedEvent;
  std::atomic<bool> m_bReplacing{false};
  std::atomic<std::thread::id> m_CallbackThread{};
  static std::atomic<int> s_nLive;
};
