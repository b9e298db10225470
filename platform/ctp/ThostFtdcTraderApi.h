// Our CTP trader API: one object is one trading session with one front.
//
// Contract:
// - Order of use: CreateFtdcTraderApi, RegisterSpi, SubscribePrivateTopic,
//   SubscribePublicTopic, RegisterFront, Init; at the end Release.
// - Init returns at once and connects in the background. Every callback of the
//   spi runs on the library's I/O thread that reads the object's link, as it
//   reads the frame: the same thread for the object's life, one at a time,
//   in the order the front sent it. Many objects share each of these few
//   threads. A lost connection raises
//   OnFrontDisconnected(reason); the object then reconnects by itself and
//   raises OnFrontConnected again.
// - Requests may be called from any thread. They queue the request for the
//   library's I/O threads and return one of the THOST_REQ_ codes below, each
//   for one cause: 0 queued for sending; otherwise nothing is queued. The
//   answer carries the request id passed.
// - Query flow control (ReqQry... only), with the limits the front announces
//   in its login answer: THOST_REQ_QUERY_UNANSWERED while a query is still
//   unanswered (its last record or an OnRspError for its id has not arrived),
//   THOST_REQ_OVER_RATE when the queries of the last second reach the rate.
//   A lost connection, a new login or EndQuery ends the wait for unanswered
//   queries.
// - Record pointers given to callbacks may be null (an empty answer: null
//   record, last flag set); they are valid only during the callback.
// - Callbacks must not block for long: the other objects of their thread are
//   neither read nor called back meanwhile (their requests still leave: once
//   a callback has run for 200 us, senders write for themselves).
// - Release stops the object and frees it; no callback runs once it has
//   returned (one running on another thread is waited for). Called from one
//   of the object's own callbacks, it returns at once and the object is freed
//   when that callback returns. Requests queued before Release still go out.
// - Retire is the release for a caller that must never wait for a callback
//   (one that raises callbacks itself: two callbacks that release each
//   other's objects with Release would wait for each other for ever). It
//   stops the object at once like Release and returns without waiting: a
//   callback already running on another thread may still finish, none
//   starts after. done runs once none runs any more, after the object is
//   freed: at once on the caller's thread, or on the thread of that last
//   callback when it has returned. Free the spi in done, not before.
#ifndef KESTRUM_THOST_FTDC_TRADER_API_H
#define KESTRUM_THOST_FTDC_TRADER_API_H

#include <functional>
#include <string>

#include "ThostFtdcUserApiStruct.h"

#define THOST_API_EXPORT __attribute__((visibility("default")))

// Results of the Req... calls.
#define THOST_REQ_OK 0
#define THOST_REQ_NOT_CONNECTED (-1)     // the front is not connected
#define THOST_REQ_QUERY_UNANSWERED (-2)  // flow control: too many queries unanswered
#define THOST_REQ_OVER_RATE (-3)         // flow control: the queries per second reached
#define THOST_REQ_QUEUE_FULL (-4)        // the link's output queue is full: the front has not taken earlier requests
#define THOST_REQ_NULL_RECORD (-5)       // the record passed is null

// Reason codes of OnFrontDisconnected.
#define THOST_DISCONNECT_READ_FAILED 0x1001
#define THOST_DISCONNECT_WRITE_FAILED 0x1002
#define THOST_DISCONNECT_BAD_FRAME 0x2001

class THOST_API_EXPORT CThostFtdcTraderSpi {
 public:
  virtual void OnFrontConnected() {}
  virtual void OnFrontDisconnected(int nReason) { (void)nReason; }
  virtual void OnHeartBeatWarning(int nTimeLapse) { (void)nTimeLapse; }
  virtual void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspUserLogout(CThostFtdcUserLogoutField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspOrderInsert(CThostFtdcInputOrderField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspOrderAction(CThostFtdcInputOrderActionField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryOrder(CThostFtdcOrderField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryTrade(CThostFtdcTradeField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryTradingAccount(CThostFtdcTradingAccountField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInvestor(CThostFtdcInvestorField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField*, CThostFtdcRspInfoField*, int,
                                                bool) {}
  virtual void OnRspQryInstrument(CThostFtdcInstrumentField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryTransferSerial(CThostFtdcTransferSerialField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryAccountregister(CThostFtdcAccountregisterField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspError(CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRtnOrder(CThostFtdcOrderField*) {}
  virtual void OnRtnTrade(CThostFtdcTradeField*) {}
  virtual void OnErrRtnOrderInsert(CThostFtdcInputOrderField*, CThostFtdcRspInfoField*) {}
  virtual void OnErrRtnOrderAction(CThostFtdcOrderActionField*, CThostFtdcRspInfoField*) {}
  virtual void OnRspQryContractBank(CThostFtdcContractBankField*, CThostFtdcRspInfoField*, int, bool) {}
  // Bank-futures transfers: the answer to the request, the bank's return and
  // its error return.
  virtual void OnRspFromBankToFutureByFuture(CThostFtdcReqTransferField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspFromFutureToBankByFuture(CThostFtdcReqTransferField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField*) {}
  virtual void OnRtnFromFutureToBankByFuture(CThostFtdcRspTransferField*) {}
  virtual void OnErrRtnBankToFutureByFuture(CThostFtdcReqTransferField*, CThostFtdcRspInfoField*) {}
  virtual void OnErrRtnFutureToBankByFuture(CThostFtdcReqTransferField*, CThostFtdcRspInfoField*) {}

 protected:
  ~CThostFtdcTraderSpi() = default;
};

class THOST_API_EXPORT CThostFtdcTraderApi {
 public:
  // A new API object, or null. Flow files, if any, go under pszFlowPath.
  static CThostFtdcTraderApi* CreateFtdcTraderApi(const char* pszFlowPath = "", bool bIsUsingUdp = false);

  // Stops the object, joins its thread and frees it.
  virtual void Release() = 0;
  // Stops the object without waiting and frees it; done runs after (see the
  // contract above).
  virtual void Retire(std::function<void()> done) = 0;
  // Starts connecting in the background; returns at once.
  virtual void Init() = 0;
  // Waits until the object is released; returns 0.
  virtual int Join() = 0;
  // Trading day of the last login answer ("" before one), as a copy: a
  // later login answer overwrites the object's own.
  virtual std::string GetTradingDay() = 0;
  // "tcp://host:port"; the last one registered before Init is used.
  virtual void RegisterFront(char* pszFrontAddress) = 0;
  virtual void RegisterSpi(CThostFtdcTraderSpi* pSpi) = 0;
  virtual void SubscribePrivateTopic(THOST_TE_RESUME_TYPE nResumeType) = 0;
  virtual void SubscribePublicTopic(THOST_TE_RESUME_TYPE nResumeType) = 0;

  virtual int ReqUserLogin(CThostFtdcReqUserLoginField* pReqUserLoginField, int nRequestID) = 0;
  virtual int ReqUserLogout(CThostFtdcUserLogoutField* pUserLogout, int nRequestID) = 0;
  virtual int ReqOrderInsert(CThostFtdcInputOrderField* pInputOrder, int nRequestID) = 0;
  virtual int ReqOrderAction(CThostFtdcInputOrderActionField* pInputOrderAction, int nRequestID) = 0;
  virtual int ReqSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* pSettlementInfoConfirm,
                                       int nRequestID) = 0;
  virtual int ReqQryInvestorPosition(CThostFtdcQryInvestorPositionField* pQryInvestorPosition, int nRequestID) = 0;
  virtual int ReqQryTradingAccount(CThostFtdcQryTradingAccountField* pQryTradingAccount, int nRequestID) = 0;
  virtual int ReqQryInstrument(CThostFtdcQryInstrumentField* pQryInstrument, int nRequestID) = 0;
  virtual int ReqQryInstrumentCommissionRate(CThostFtdcQryInstrumentCommissionRateField* pQry, int nRequestID) = 0;
  virtual int ReqQryInstrumentMarginRate(CThostFtdcQryInstrumentMarginRateField* pQry, int nRequestID) = 0;
  virtual int ReqQryOrder(CThostFtdcQryOrderField* pQryOrder, int nRequestID) = 0;
  virtual int ReqQryTrade(CThostFtdcQryTradeField* pQryTrade, int nRequestID) = 0;
  virtual int ReqQryContractBank(CThostFtdcQryContractBankField* pQryContractBank, int nRequestID) = 0;
  virtual int ReqQryAccountregister(CThostFtdcQryAccountregisterField* pQryAccountregister, int nRequestID) = 0;
  virtual int ReqQryTransferSerial(CThostFtdcQryTransferSerialField* pQryTransferSerial, int nRequestID) = 0;
  virtual int ReqQryInvestor(CThostFtdcQryInvestorField* pQryInvestor, int nRequestID) = 0;
  virtual int ReqFromBankToFutureByFuture(CThostFtdcReqTransferField* pReqTransfer, int nRequestID) = 0;
  virtual int ReqFromFutureToBankByFuture(CThostFtdcReqTransferField* pReqTransfer, int nRequestID) = 0;
  // Ends the object's wait for the query nRequestID (flow control no longer
  // counts it) and raises OnRspError(errorId, text) with that id and the last
  // flag for it, on the object's callback thread after the callbacks already
  // queued: for a caller that gives up on a query the front does not answer.
  // An answer of the front that still comes is raised too. False when the
  // object has not started or is stopped. (An addition of ours.)
  virtual bool EndQuery(int nRequestID, int errorId, const char* text) = 0;
  // Closes the current connection as if the front had: OnFrontDisconnected
  // follows, then the object reconnects by itself as after any loss (a new
  // OnFrontConnected). For a caller whose session the front no longer
  // serves (a query it counts in flight and never answers). Any thread. (An
  // addition of ours.)
  virtual void Reconnect() = 0;

 protected:
  ~CThostFtdcTraderApi() = default;
};

#endif
