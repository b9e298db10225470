/*
 * Implements the back-office link's callback object and its senders. Each sender serialises a
 * protobuf message and sends it through the library object under m_SendLock. Once the link has
 * logged in, reports that find it down are queued and then flushed oldest first by SendWaiting on
 * the next login or re-login. Callbacks first check IsCurrent, so a link replaced by
 * SvrLoginRequest ignores everything. Answers to the max-batch and batch-record queries update the
 * store. ReleaseSvrLink lets queued reports drain, detaches the callback object and releases the
 * library object.
 */
#include "ConnectZephSvrSpi.h"

#include <cstring>

#include "Config.h"
#include "CoreMessages.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "Log.h"
#include "TradeEngine.h"
#include "WinMessages.h"

CZephSvrApi* g_pSvrApi = nullptr;
CConnectZephSvrSpi* g_pSvrSpi = nullptr;

namespace {

// SendOrderBatchInfo splits on this count: 45 records go as messages of 20, 20 and 5.
constexpr size_t kRecordsPerMessage = 20;

// The globals stay plain pointers for the GUI code that tests them; the link's
// own code also runs on the link's and the trading library's threads, so it
// reads and writes them atomically.
template <class T>
T* LoadLink(T* const& global) {
  // The acquire load pairs with StoreLink's release store, so a thread that sees a new pointer
  // also sees the object fully built.
  return __atomic_load_n(&global, __ATOMIC_ACQUIRE);
}
template <class T>
void StoreLink(T*& global, T* value) {
  __atomic_store_n(&global, value, __ATOMIC_RELEASE);
}

// A null C string becomes empty, so protobuf setters never receive null.
std::string Text(const char* psz) { return psz == nullptr ? std::string() : std::string(psz); }

// What the back office must not miss of a run, and the query that restores
// the batch numbers of queried orders: kept while the link is down.
bool WaitsForTheLink(int nIdentify) {
  // Only these three identifies are queued while the link is down; every other message, such as
  // the password change, fails at once.
  return nIdentify == HFT_ID_MAX_BATCH_NO || nIdentify == HFT_ID_ORDER_BATCH_INFO ||
         nIdentify == HFT_ID_QRY_ORDER_BATCH_INFO;
}

// The trade engine asks for the batch records of queried orders; only a live link answers.
void QueryOrderBatches(const std::string& strAccountNo, const std::string& strTradeDate) {
  // While g_pSvrSpi is still null the query is skipped silently.
  if (CConnectZephSvrSpi* spi = LoadLink(g_pSvrSpi))
    spi->ReqQryOrderBatchInfo(strAccountNo.c_str(), strTradeDate.c_str());
}

}  // namespace

CConnectZephSvrSpi::CConnectZephSvrSpi(CZephSvrApi* pApi, CConfig& config, CGlobleData& store,
                                       const ILoginDlgState& logins)
    : m_pApi(pApi), m_config(config), m_store(store), m_logins(logins) {
  // The hook reads g_pSvrSpi on each call, so it always reaches the current link, not necessarily
  // this one.
  SetOrderBatchQueryHook(&QueryOrderBatches);
}

// A link that a later login attempt replaced acts on nothing.
bool CConnectZephSvrSpi::IsCurrent() const {
  const CConnectZephSvrSpi* current = LoadLink(g_pSvrSpi);
  // A null global counts as current, so callbacks are handled while no link has been published.
  return current == nullptr || current == this;
}

bool CConnectZephSvrSpi::Send(int nIdentify, const google::protobuf::Message& msg) {
  // Serialised before taking the lock, which keeps the time the lock is held short.
  std::string data = msg.SerializeAsString();
  std::lock_guard<std::mutex> guard(m_SendLock);
  // Once detached nothing is sent; otherwise the link's own library object is used, falling back
  // to the global.
  CZephSvrApi* api = m_bDetached ? nullptr : (m_pApi != nullptr ? m_pApi : LoadLink(g_pSvrApi));
  if (api == nullptr) {
    PrintLog("back office: no link, message %d not sent", nIdentify);
    return false;
  }
  // Down after a login: the library is logging in again.
  const bool down = m_bLoggedIn && !m_bOnline;
  // Online: sent now. Down with another identify: logged, false. Down with a waiting identify:
  // goes straight to the queue, so it cannot overtake older queued reports.
  if (!down || !WaitsForTheLink(nIdentify)) {
    if (down) {
      PrintLog("back office: link down, message %d not sent", nIdentify);
      return false;
    }
    // The request number is used up even when the send fails.
    const int nRequestID = m_nRequestID.fetch_add(1);
    if (api->SendPackage(nIdentify, nRequestID, &data) == 0) return true;
    // Marking the link offline makes later reports queue behind this one instead of being sent
    // ahead of it.
    if (!m_bLoggedIn || !WaitsForTheLink(nIdentify)) return false;
    // The link broke under this send: it and what follows wait, in order.
    m_bOnline = false;
  }
  // With 1000 already queued, the 1001st is dropped and Send returns false.
  if (m_Waiting.size() >= kMaxWaiting) {
    PrintLog("back office: %zu messages wait for the link, message %d dropped", m_Waiting.size(), nIdentify);
    return false;
  }
  m_Waiting.emplace_back(nIdentify, std::move(data));
  // Logged only when the queue goes from empty to one.
  if (m_Waiting.size() == 1) PrintLog("back office: link down, reports wait for the login again");
  return true;
}

void CConnectZephSvrSpi::SendWaiting() {
  std::lock_guard<std::mutex> guard(m_SendLock);
  CZephSvrApi* api = m_bDetached ? nullptr : (m_pApi != nullptr ? m_pApi : LoadLink(g_pSvrApi));
  if (api == nullptr) return;
  // The count is taken before the loop so the final log line reports how many went.
  const size_t waiting = m_Waiting.size();
  while (!m_Waiting.empty()) {
    const std::pair<int, std::string>& next = m_Waiting.front();
    // On failure the message stays at the front and m_bOnline stays false, so later reports keep
    // queueing behind it until the next login retries.
    if (api->SendPackage(next.first, m_nRequestID.fetch_add(1), &next.second) != 0) {
      PrintLog("back office: link down again, %zu messages still wait", m_Waiting.size());
      return;
    }
    m_Waiting.pop_front();
  }
  // Online only once the queue is empty; this flag is what lets Send bypass the queue.
  m_bOnline = true;
  if (waiting > 0) PrintLog("back office: %zu waiting messages sent", waiting);
  m_SentCond.notify_all();
}

size_t CConnectZephSvrSpi::Waiting() const {
  std::lock_guard<std::mutex> guard(m_SendLock);
  return m_Waiting.size();
}

bool CConnectZephSvrSpi::WaitSent(int nMillis) const {
  std::unique_lock<std::mutex> guard(m_SendLock);
  // The predicate is checked under the lock, so an already empty queue returns true at once; false
  // means the timeout passed with messages left.
  return m_SentCond.wait_for(guard, std::chrono::milliseconds(nMillis), [this] { return m_Waiting.empty(); });
}

void CConnectZephSvrSpi::Detach() {
  std::lock_guard<std::mutex> guard(m_SendLock);
  // Taken under the send lock, so a send in progress finishes first; afterwards every Send logs no
  // link and returns false.
  m_bDetached = true;
}

void CConnectZephSvrSpi::OnSvrEvent(int nEvent) {
  if (!IsCurrent()) return;
  switch (nEvent) {
    case ZEPHSVR_EVENT_CONNECTED:
      // Only the lost flag clears; m_bOnline stays false until a login flushes the queue.
      m_bLinkLost = false;
      break;
    case ZEPHSVR_EVENT_DISCONNECTED: {
      // Under the send lock, so going offline cannot interleave with a Send deciding whether the
      // link is down.
      std::lock_guard<std::mutex> guard(m_SendLock);
      m_bLinkLost = true;
      m_bOnline = false;
      break;
    }
    case ZEPHSVR_EVENT_RELOGGED_IN: {
      // Silent: the trader logged in at start-up; this only restores the link.
      m_bLinkLost = false;
      // The queue is flushed before the query, so the query is sent directly if the flush
      // succeeded and queues behind the rest if it failed.
      SendWaiting();
      const std::string user = Config().GetUserID();
      ReqQryMaxBatchNo(user.c_str());
      PrintLog("back office: %s logged in again", user.c_str());
      return;
    }
    case ZEPHSVR_EVENT_RELOGIN_REFUSED:
      // The queue stays until the trader's own login reaches OnRspLogin.
      PrintLog("back office: login again refused, %zu messages wait for the trader's login", Waiting());
      return;
    default:
      break;
  }
  PrintLog("back office: link event %d", nEvent);
}

void CConnectZephSvrSpi::OnRspLogin(int nErrorID, const HFT::RspLoginData* pRsp, const std::string* pErrorText) {
  if (!IsCurrent()) {
    PrintLog("back office: login answer of a replaced link dropped");
    return;
  }
  CConfig& cfg = Config();
  if (nErrorID == 0) {
    // m_bOnline is set by SendWaiting, only after the queue has drained.
    m_bLoggedIn = true;
    m_bLinkLost = false;
    cfg.m_bSvrLogin = 1;
    if (pRsp != nullptr && !pRsp->notify_msg().empty()) cfg.AddNotice(pRsp->notify_msg());
    SendWaiting();
    const std::string user = cfg.GetUserID();
    ReqQryMaxBatchNo(user.c_str());
    PrintLog("back office: %s logged in", user.c_str());
  } else {
    PrintLog("back office: login refused (%d): %s", nErrorID, pErrorText ? pErrorText->c_str() : "");
  }
  // Both success and refusal are posted, but only while a login dialog is waiting.
  if (!m_logins.IsLoginDlgOpen()) return;
  PostWindowMessage<WM_SVR_LOGIN_RESULT>(GetMainWnd(), nErrorID, pErrorText);
}

void CConnectZephSvrSpi::OnRecvPackage(const std::string& strPayload, int nIdentify, int, int, int nResult,
                                       const std::string& strText) {
  if (!IsCurrent()) return;
  // Password answers are forwarded with their result and text whatever the result; any other
  // answer with a non-zero result is dropped below.
  if (nIdentify == HFT_ID_RSP_MODIFY_CUST_PASSWORD) {
    PostWindowMessage<WM_MODIFY_PASS_RESULT>(GetMainWnd(), nResult, std::make_unique<std::string>(strText));
    return;
  }
  if (nResult != 0) {
    PrintLog("back office: answer %d with result %d dropped: %s", nIdentify, nResult, strText.c_str());
    return;
  }
  CGlobleData& store = Store();
  if (nIdentify == HFT_ID_QRY_MAX_BATCH_NO) {
    HFT::MaxBatchNo rsp;
    if (!rsp.ParseFromString(strPayload)) {
      PrintLog("back office: unreadable max-batch answer of %zu bytes dropped", strPayload.size());
      return;
    }
    if (!rsp.has_max_batch_no()) {
      PrintLog("back office: max-batch answer without a number dropped");
      return;
    }
    // Numbers of this run may already be given out: the counter only rises.
    store.RaiseMaxBatchNo(rsp.max_batch_no());
    return;
  }
  if (nIdentify == HFT_ID_RSP_ORDER_BATCH_INFO) {
    HFT::OrderBatchInfoArray rsp;
    if (!rsp.ParseFromString(strPayload)) {
      PrintLog("back office: unreadable batch-info answer of %zu bytes dropped", strPayload.size());
      return;
    }
    for (const HFT::OrderBatchInfo& info : rsp.order_batch_info_list()) {
      const OrderKey key(info.account_no(), info.local_no(), info.session_id(), info.front_id());
      CST::OrderData copy;
      // When the batch number is restored onto a stored order, the updated copy is posted to the
      // main window as an order return.
      const bool restored = store.RestoreOrderBatchNo(key, info.batch_no(), &copy);
      if (restored && GetMainWnd() != nullptr) {
        PostWindowMessage<WM_ORDER_RETURN>(GetMainWnd(), std::make_unique<std::string>("111"),
                                           std::make_unique<CST::OrderData>(copy));
      }
      // Recorded under the session key with the trade date whether or not a stored order took the
      // number.
      store.RecordOrderBatch(OrderKey::BySession(info.account_no(), info.local_no(), info.session_id(), info.front_id(),
                                                 info.trade_date()),
                             info.batch_no());
    }
    return;
  }
  PrintLog("back office: answer %d not known, dropped", nIdentify);
}

void CConnectZephSvrSpi::ReqQryMaxBatchNo(const char* pszClientID) {
  HFT::QryMaxBatchNo req;
  req.set_client_id(Text(pszClientID));
  // The result is ignored: the query may wait in the queue or be lost.
  Send(HFT_ID_QRY_MAX_BATCH_NO, req);
}

bool CConnectZephSvrSpi::SendMaxBatchNo(const char* pszClientID, int nMaxBatchNo) {
  HFT::MaxBatchNo req;
  req.set_client_id(Text(pszClientID));
  req.set_max_batch_no(nMaxBatchNo);
  return Send(HFT_ID_MAX_BATCH_NO, req);
}

void CConnectZephSvrSpi::ReqQryOrderBatchInfo(const char* pszAccountNo, const char* pszTradeDate) {
  HFT::QryOrderBatchInfo req;
  req.set_account_no(Text(pszAccountNo));
  req.set_trade_date(Text(pszTradeDate));
  Send(HFT_ID_QRY_ORDER_BATCH_INFO, req);
}

bool CConnectZephSvrSpi::ReqModifyCustPassword(const char* pszClientID, const char* pszOldPassword,
                                               const char* pszNewPassword) {
  HFT::ModifyCustPassword req;
  req.set_client_id(Text(pszClientID));
  req.set_old_password(Text(pszOldPassword));
  req.set_new_password(Text(pszNewPassword));
  // Send fails both with no link and when the link is down after a login, because this identify
  // never waits.
  if (!Send(HFT_ID_MODIFY_CUST_PASSWORD, req)) {
    PrintLog("back office: password change of %s not sent: no link", req.client_id().c_str());
    return false;
  }
  PrintLog("back office: password change of %s sent", req.client_id().c_str());
  return true;
}

bool CConnectZephSvrSpi::SendOrderBatchInfo(std::vector<HFT::OrderBatchInfo> vecInfo) {
  HFT::OrderBatchInfoArray msg;
  if (vecInfo.empty()) return Send(HFT_ID_ORDER_BATCH_INFO, msg);
  for (size_t i = 0; i < vecInfo.size(); ++i) {
    const HFT::OrderBatchInfo& src = vecInfo[i];
    HFT::OrderBatchInfo* dst = msg.add_order_batch_info_list();
    dst->set_account_no(src.account_no());
    dst->set_trade_date(src.trade_date());
    dst->set_local_no(src.local_no());
    dst->set_front_id(src.front_id());
    dst->set_session_id(src.session_id());
    dst->set_batch_no(src.batch_no());
    // Sent at every 20th record and at the last one; for 45 records that is at i = 19, 39 and 44,
    // and Clear empties the list between chunks.
    if (msg.order_batch_info_list_size() == static_cast<int>(kRecordsPerMessage) || i + 1 == vecInfo.size()) {
      // Chunks already handed to Send stay sent or queued; the rest are not attempted.
      if (!Send(HFT_ID_ORDER_BATCH_INFO, msg)) return false;
      msg.Clear();
    }
  }
  return true;
}

std::vector<HFT::OrderBatchInfo> CConnectZephSvrSpi::CollectWorkingOrderBatches() const {
  std::vector<HFT::OrderBatchInfo> out;
  Store().VisitOrders([&out](const CST::OrderData& order) {
    // Only working orders that carry a batch number are reported.
    if (!CST::IsWorkingStatus(order.status())) return;
    if (order.algo_no() == 0) return;
    HFT::OrderBatchInfo info;
    info.set_account_no(order.account_no());
    info.set_trade_date(order.order_date());
    info.set_local_no(order.local_no());
    info.set_front_id(order.front_id());
    info.set_session_id(order.session_id());
    info.set_batch_no(order.algo_no());
    out.push_back(info);
  });
  return out;
}

bool CConnectZephSvrSpi::SendExitReport() {
  if (!m_bLoggedIn) {
    PrintLog("back office: not logged in, no exit report");
    return false;
  }
  const std::string user = Config().GetUserID();
  const int maxBatchNo = Store().m_nMaxBatchNo.load();
  const std::vector<HFT::OrderBatchInfo> working = CollectWorkingOrderBatches();
  // Short-circuits: the batch records go only if the max batch number was accepted.
  const bool sent = SendMaxBatchNo(user.c_str(), maxBatchNo) && SendOrderBatchInfo(working);
  if (!sent) {
    // The back office learns nothing (more) of this run: one line says so.
    PrintLog("back office: no link, exit report of %s lost (max batch %d, %zu working orders)", user.c_str(),
             maxBatchNo, working.size());
    return false;
  }
  return true;
}

int SvrLoginRequest(CConfig& cfg, CGlobleData& store, const ILoginDlgState& logins, const std::string& strName,
                    const std::string& strPassword, bool bLockMode) {
  // The login answer asks for this trader's batch number; the exit report names him.
  cfg.SetUserID(strName);
  CZephSvrApi* api = LoadLink(g_pSvrApi);
  // The lock screen reuses the link; without one it makes it as a login does.
  if (!bLockMode || api == nullptr) {
    if (api != nullptr) api->Release();
    api = CZephSvrApi::CreateTradeApi();
    api->Init();
    CConnectZephSvrSpi* spi = new CConnectZephSvrSpi(api, cfg, store, logins);
    // The callback object is registered before both pointers are published.
    api->RegisterSpi(spi);
    StoreLink(g_pSvrApi, api);
    StoreLink(g_pSvrSpi, spi);
    LoginNameBlock block{};
    std::strncpy(block.name, strName.c_str(), 31);
    if (!bLockMode) cfg.SetLoginName(block);
  }
  HFT::ReqLoginData req;
  req.set_client_id(strName);
  req.set_password(strPassword);
  // The address field may lack a terminator; strnlen stops at the array's size.
  req.set_svr_ip(std::string(cfg.m_szAddressAndPort, strnlen(cfg.m_szAddressAndPort, sizeof cfg.m_szAddressAndPort)));
  req.set_svr_port(static_cast<int>(cfg.m_nPort));
  return api->ReqLogin(&req);
}

void ReleaseSvrLink(int nWaitMillis) {
  CZephSvrApi* api = LoadLink(g_pSvrApi);
  // Waits only when a library object exists and messages are queued; WaitSent returning true means
  // the queue drained.
  if (CConnectZephSvrSpi* spi = LoadLink(g_pSvrSpi)) {
    if (api != nullptr && spi->Waiting() > 0 && !spi->WaitSent(nWaitMillis))
      PrintLog("back office: link still down, %zu reports of this run lost", spi->Waiting());
    // Detached whether or not the queue drained, so no later send reaches the library object
    // released below.
    spi->Detach();
  }
  // The global is cleared before the release, so LoadLink readers no longer pick up this object;
  // g_pSvrSpi keeps the inert callback object.
  StoreLink(g_pSvrApi, static_cast<CZephSvrApi*>(nullptr));
  if (api != nullptr) api->Release();
}
