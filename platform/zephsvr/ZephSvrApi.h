// ZephSvrApi: the client library of the back-office server.
//
// One CZephSvrApi object is one link to the server. The caller makes it with
// CreateTradeApi, calls Init once, registers its CZephSvrSpi and then logs in
// with ReqLogin; messages go out with SendPackage and come back through the
// callbacks.
//
// Threads: every callback runs on the link's I/O thread, one of the process's
// link threads (platform/net FramedClient), one at a time, in the order the
// server answered. That thread serves other links too: a callback must not
// block. Callbacks may call SendPackage; they must not call Release. The data
// passed to a callback is valid only during it.
#pragma once

#include <string>

namespace HFT {
class ReqLoginData;
class RspLoginData;
}  // namespace HFT

#define ZEPHSVR_EXPORT __attribute__((visibility("default")))

// Message numbers (identify) of the back-office link.
enum {
  HFT_ID_MODIFY_CUST_PASSWORD = 0xE11B,      // ModifyCustPassword, to the server
  HFT_ID_RSP_MODIFY_CUST_PASSWORD = 0xE11C,  // result code and text only
  HFT_ID_MAX_BATCH_NO = 0xE123,              // MaxBatchNo, to the server
  HFT_ID_QRY_MAX_BATCH_NO = 0xE125,          // QryMaxBatchNo out, MaxBatchNo back
  HFT_ID_ORDER_BATCH_INFO = 0xE126,          // OrderBatchInfoArray, to the server
  HFT_ID_QRY_ORDER_BATCH_INFO = 0xE128,      // QryOrderBatchInfo, to the server
  HFT_ID_RSP_ORDER_BATCH_INFO = 0xE129,      // OrderBatchInfoArray, from the server
};

// Arguments of CZephSvrSpi::OnSvrEvent.
enum {
  ZEPHSVR_EVENT_CONNECTED = 1,
  ZEPHSVR_EVENT_DISCONNECTED = 2,
  // The link, lost after a login, logged in again by itself (no OnRspLogin).
  ZEPHSVR_EVENT_RELOGGED_IN = 3,
  // The server refused that re-login; the library waits for the next ReqLogin.
  ZEPHSVR_EVENT_RELOGIN_REFUSED = 4,
};

// Error numbers of OnRspLogin raised by the library itself (the server's own
// refusals carry the server's numbers, all positive).
enum {
  ZEPHSVR_ERR_CONNECT = -1,       // the server could not be reached
  ZEPHSVR_ERR_TIMEOUT = -2,       // no answer within the login time limit
  ZEPHSVR_ERR_DISCONNECTED = -3,  // the link broke before the answer
  ZEPHSVR_ERR_BAD_ANSWER = -4,    // the answer could not be read
};

class ZEPHSVR_EXPORT CZephSvrSpi {
 public:
  // A change of the link: ZEPHSVR_EVENT_CONNECTED or ZEPHSVR_EVENT_DISCONNECTED.
  virtual void OnSvrEvent(int nEvent) { (void)nEvent; }
  // The answer to the current ReqLogin. nErrorID 0: logged in, pRsp is the
  // answer. Otherwise pRsp is null and pErrorText says why. Exactly one answer
  // per ReqLogin unless a later ReqLogin supersedes it; answers of superseded
  // attempts are never delivered.
  virtual void OnRspLogin(int nErrorID, const HFT::RspLoginData* pRsp, const std::string* pErrorText) {
    (void)nErrorID, (void)pRsp, (void)pErrorText;
  }
  // One message of the server: its payload and identify, the request number it
  // answers, the server's session number, its result code (0 success) and text.
  virtual void OnRecvPackage(const std::string& strPayload, int nIdentify, int nRequestID, int nSessionID, int nResult,
                             const std::string& strText) {
    (void)strPayload, (void)nIdentify, (void)nRequestID, (void)nSessionID, (void)nResult, (void)strText;
  }
};

class ZEPHSVR_EXPORT CZephSvrApi {
 public:
  // A new, idle link object.
  static CZephSvrApi* CreateTradeApi();

  // Once, right after CreateTradeApi.
  virtual void Init() = 0;
  // Before the first ReqLogin; the object must outlive the link (or Release).
  virtual void RegisterSpi(CZephSvrSpi* pSpi) = 0;
  // Starts a login with client_id, password, svr_ip ("host" or "host:port")
  // and svr_port (used when > 0). Returns 0 at once: being logged in is known
  // only from OnRspLogin with error 0. Connects first when not connected. A
  // failed login closes a link that was not logged in before; a refused
  // re-login of a logged-in link (an unlock) keeps the link as it was.
  //
  // Once a login has succeeded, a lost link reconnects and logs in again by
  // itself with that login, after pauses that double from the first to the
  // longest reconnect delay, until it is back, the server refuses it
  // (ZEPHSVR_EVENT_RELOGIN_REFUSED) or Release. Those logins raise
  // ZEPHSVR_EVENT_RELOGGED_IN, never OnRspLogin; a ReqLogin meanwhile goes
  // ahead at once. The login is kept in memory only; a password change
  // (HFT_ID_MODIFY_CUST_PASSWORD) of its client that the server accepts
  // becomes its password.
  virtual int ReqLogin(HFT::ReqLoginData* pReq) = 0;
  // Sends one message. Thread-safe, also from inside a callback. Returns 0
  // once the message is on its way: written to the socket, or queued behind
  // what the socket has not taken yet (the link's thread writes it, in
  // order). -1 when there is no connection, a write failed, or what waits
  // unwritten would pass the largest message (4 MiB); output that does not
  // move for the login time limit closes the link.
  virtual int SendPackage(int nIdentify, int nRequestID, const std::string* pData) = 0;

  // Closes the link: no callback runs after it returns (one running on the
  // link's thread is waited for). What was sent before still goes out as far
  // as the socket takes it. Not from inside a callback. The object stays
  // valid and inert afterwards.
  virtual void Release() = 0;
  // Time limit of a login, connecting included, and of output that does not
  // move; default 10000 ms. Takes effect at the next connection.
  virtual void SetLoginTimeout(int nMillis) = 0;
  // Pauses before the re-logins of a lost link; default 500 ms doubling to
  // 10000 ms.
  virtual void SetReconnectDelay(int nFirstMillis, int nMaxMillis) = 0;

 protected:
  virtual ~CZephSvrApi() = default;
};
