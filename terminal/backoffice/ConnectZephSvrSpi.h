// The terminal's back-office link: the callback object of ZephSvrApi, the
// senders of the link's messages and the two process-wide link pointers.
//
// Threads: the callbacks run on the link library's I/O thread and only
// store into CConfig and CGlobleData, ask ILoginDlgState and post window
// messages (never block on the GUI, never touch a window). The senders may run on any thread; each message takes its
// own request number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HFT.pb.h"
#include "ZephSvrApi.h"

class CConfig;
class CGlobleData;
class CConnectZephSvrSpi;

// What the link may ask about the terminal's windows, from any thread.
class ILoginDlgState {
 public:
  // A trader login dialog (start-up or lock screen) is open and waits for the
  // back office's answer.
  virtual bool IsLoginDlgOpen() const = 0;

 protected:
  ~ILoginDlgState() = default;
};

// The link in use; null until the first trader login attempt. A new attempt
// outside the lock screen replaces both; the replaced library object is
// released (no thread, no callback) and the replaced callback object stays
// valid but inert. Written on the GUI thread only (by SvrLoginRequest, with
// release order); the link's code on other threads reads them atomically.
extern CZephSvrApi* g_pSvrApi;
extern CConnectZephSvrSpi* g_pSvrSpi;

class CConnectZephSvrSpi : public CZephSvrSpi {
 public:
  // pApi: the library object this link sends through (null: g_pSvrApi).
  // config, store and logins outlive the link's callbacks.
  CConnectZephSvrSpi(CZephSvrApi* pApi, CConfig& config, CGlobleData& store, const ILoginDlgState& logins);

  // The link going down and the library's own re-login after it: the
  // re-login sends the reports that waited, then the max-batch query; it
  // shows nothing (no notice, no answer to a login dialog), only logs.
  void OnSvrEvent(int nEvent) override;
  // Logged in only on error 0: m_bSvrLogin, the notice, the reports that
  // waited, the max-batch query. Every answer goes to an open login dialog as
  // WM_SVR_LOGIN_RESULT to the main window; none is posted while logins has
  // no dialog open.
  void OnRspLogin(int nErrorID, const HFT::RspLoginData* pRsp, const std::string* pErrorText) override;
  void OnRecvPackage(const std::string& strPayload, int nIdentify, int nRequestID, int nSessionID, int nResult,
                     const std::string& strText) override;

  void ReqQryMaxBatchNo(const char* pszClientID);
  // The senders give false when a message found no link. Once the link has
  // logged in, the reports (max batch number, batch records) and the
  // batch-record query wait while it is down, up to kMaxWaiting messages,
  // and go in order after the next login; they count as sent.
  bool SendMaxBatchNo(const char* pszClientID, int nMaxBatchNo);
  void ReqQryOrderBatchInfo(const char* pszAccountNo, const char* pszTradeDate);
  // False when there is no link to send it on or it is down (no answer will
  // come).
  bool ReqModifyCustPassword(const char* pszClientID, const char* pszOldPassword, const char* pszNewPassword);
  // At most 20 records a message; an empty list is still sent as one message.
  // Stops at the first message that finds no link.
  bool SendOrderBatchInfo(std::vector<HFT::OrderBatchInfo> vecInfo);

  // The exit report: the highest batch number and the batch numbers of the
  // working orders, each under its order's own date. Sent only once this link
  // has logged in; false (nothing sent) otherwise.
  bool SendExitReport();
  // The records of the exit report: orders with status "p" or "a" and a batch
  // number, trade_date = the order's order_date.
  std::vector<HFT::OrderBatchInfo> CollectWorkingOrderBatches() const;

  bool IsLoggedIn() const { return m_bLoggedIn.load(); }
  // The library reported the link down and it has not come up since.
  bool IsLinkLost() const { return m_bLinkLost.load(); }
  // Logged in and not lost since: requests go out now.
  bool IsOnline() const { return m_bOnline.load(); }
  // Messages waiting for the link to come back.
  size_t Waiting() const;
  // Waits up to nMillis for the waiting messages to go; true when none waits.
  bool WaitSent(int nMillis) const;
  // Stops every later send (the library object is about to be released).
  void Detach();

  static constexpr size_t kMaxWaiting = 1000;

  std::atomic<int> m_nRequestID{0};

 private:
  // True when the whole message went out or waits for the link.
  bool Send(int nIdentify, const google::protobuf::Message& msg);
  // The link is logged in (again): the waiting messages go, oldest first.
  void SendWaiting();
  bool IsCurrent() const;
  CConfig& Config() const { return m_config; }
  CGlobleData& Store() const { return m_store; }

  CZephSvrApi* m_pApi;
  CConfig& m_config;
  CGlobleData& m_store;
  const ILoginDlgState& m_logins;
  std::atomic<bool> m_bLoggedIn{false};
  std::atomic<bool> m_bLinkLost{false};
  std::atomic<bool> m_bOnline{false};
  // A send never overlaps Detach, and the waiting messages leave before any
  // later one.
  mutable std::mutex m_SendLock;
  mutable std::condition_variable m_SentCond;  // m_Waiting became empty
  bool m_bDetached = false;
  std::deque<std::pair<int, std::string>> m_Waiting;  // identify, bytes
};

// The trader login dialog's back-office request. It stores the name as
// m_strUserID; outside the lock screen it makes a new link (CreateTradeApi,
// Init, a new CConnectZephSvrSpi, RegisterSpi) and stores the name's first 31
// characters as m_szLoginName; in the lock screen it uses the existing link.
// Returns CZephSvrApi::ReqLogin's result, 0: the caller waits for
// WM_SVR_LOGIN_RESULT.
// A new link works on config, store and logins, which outlive it (the link
// is released before they go).
int SvrLoginRequest(CConfig& config, CGlobleData& store, const ILoginDlgState& logins, const std::string& strName,
                    const std::string& strPassword, bool bLockMode);

// At exit, after the exit report: gives reports still waiting for a lost link
// up to nWaitMillis to go, then releases the library object so that its
// thread calls nothing during process teardown. g_pSvrApi becomes null;
// g_pSvrSpi stays, detached and inert. Safe without a link.
void ReleaseSvrLink(int nWaitMillis = 3000);
