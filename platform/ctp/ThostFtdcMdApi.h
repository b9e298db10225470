// Our CTP market-data API: one object is one market-data session with one front.
//
// Contract (as the trader API):
// - Init returns at once and connects in the background; every callback runs
//   on the library's I/O thread that the object's link was given, as it reads
//   the frame, one at a time, in the order the front sent it; a lost
//   connection raises OnFrontDisconnected(reason), then the object reconnects
//   by itself and raises OnFrontConnected again. Subscriptions do not survive
//   a reconnection: subscribe again after the next login.
// - Requests return 0 when queued for sending, -1 when the front is not
//   connected, -2 on a bad argument (null record, negative count) or when
//   the link's output queue is full (nothing is queued).
// - Record pointers given to callbacks may be null and are valid only during
//   the callback.
// - RegisterSpi(nullptr) unregisters: no callback starts after it returns.
// - Release stops the object and frees it; no callback runs once it has
//   returned (one running on another thread is waited for). Called from one
//   of the object's own callbacks, it returns at once and the object is freed
//   when that callback returns. Requests queued before Release still go out.
#ifndef KESTRUM_THOST_FTDC_MD_API_H
#define KESTRUM_THOST_FTDC_MD_API_H

#include "ThostFtdcUserApiStruct.h"

#ifndef THOST_API_EXPORT
#define THOST_API_EXPORT __attribute__((visibility("default")))
#endif

#ifndef THOST_DISCONNECT_READ_FAILED
#define THOST_DISCONNECT_READ_FAILED 0x1001
#define THOST_DISCONNECT_WRITE_FAILED 0x1002
#define THOST_DISCONNECT_BAD_FRAME 0x2001
#endif

class THOST_API_EXPORT CThostFtdcMdSpi {
 public:
  virtual void OnFrontConnected() {}
  virtual void OnFrontDisconnected(int nReason) { (void)nReason; }
  virtual void OnHeartBeatWarning(int nTimeLapse) { (void)nTimeLapse; }
  virtual void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspUserLogout(CThostFtdcUserLogoutField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspError(CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspSubMarketData(CThostFtdcSpecificInstrumentField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField*, CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField*) {}

 protected:
  ~CThostFtdcMdSpi() = default;
};

class THOST_API_EXPORT CThostFtdcMdApi {
 public:
  // A new API object, or null. Flow files, if any, go under pszFlowPath.
  static CThostFtdcMdApi* CreateFtdcMdApi(const char* pszFlowPath = "", bool bIsUsingUdp = false,
                                          bool bIsMulticast = false);

  virtual void Release() = 0;                               // slot 0
  virtual void Init() = 0;                                  // slot 1
  virtual int Join() = 0;                                   // slot 2
  virtual const char* GetTradingDay() = 0;                  // slot 3
  virtual void RegisterFront(char* pszFrontAddress) = 0;    // slot 4
  virtual void RegisterNameServer(char* pszNsAddress) = 0;  // slot 5: not served; ignored
  virtual void RegisterSpi(CThostFtdcMdSpi* pSpi) = 0;      // slot 6
  // Instrument ids: zero-terminated texts of at most 30 characters (longer
  // ones are cut). Each is answered by its own OnRspSubMarketData; an
  // unknown contract is answered with an error record.
  virtual int SubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;                        // slot 7
  virtual int UnSubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;                      // slot 8
  virtual int ReqUserLogin(CThostFtdcReqUserLoginField* pReqUserLoginField, int nRequestID) = 0;  // slot 9
  virtual int ReqUserLogout(CThostFtdcUserLogoutField* pUserLogout, int nRequestID) = 0;

 protected:
  ~CThostFtdcMdApi() = default;
};

#endif
