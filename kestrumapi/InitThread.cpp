#include "InitThread.h"

#include <pthread.h>

#include <cstring>

#include "ApiLog.h"
#include "CtpFields.h"
#include "TradeDispatcher.h"

using kapi::CopyField;
using kapi::Log;

namespace {

// The account's logged-in session, or null (nothing is sent then).
std::shared_ptr<TradeSession> LoggedInSession(const std::string& account_no) {
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(account_no, session) || !session->logged_in.load()) return nullptr;
  return session;
}

// Fills BrokerID and the account field named by Field from the session's login.
template <class Record>
void FillBrokerInvestor(Record& record, TradeSession& session) {
  session.WithLogin([&](const CST::ReqLogin& login) {
    CopyField(record.BrokerID, login.broker_id());
    CopyField(record.InvestorID, login.account_no());
  });
}

// Calls the account's trade API; rc gets what it returned. -2 (too many
// queries unanswered) and -3 (over the rate) from the API itself are its flow
// control; NO_API_OBJECT is -3 as well, but then nothing was tried.
template <class Call>
CInitThread::SendResult CallApi(TradeSession& session, int* rc, Call call) {
  bool tried = false;
  *rc = session.WithApi([&](CThostFtdcTraderApi* api) {
    tried = true;
    return call(api);
  });
  if (*rc == 0) return CInitThread::SENT;
  return tried && (*rc == -2 || *rc == -3) ? CInitThread::FLOW_REFUSED : CInitThread::NOT_SENT;
}

// A query or logout of the caller: the request call begins here.
template <class Request>
bool Queue(const Request& req, int type, int request_id) {
  kapi::ClearRefusal();
  std::string data;
  if (!req.SerializeToString(&data)) {
    return kapi::Refuse("账户[%s]请求无法序列化, 未排队 type=%d", req.account_no().c_str(), type);
  }
  return CTradeDispatcher::Instance()->QueueRequest(req.account_no(), type, data, request_id);
}

}  // namespace

// --- queue ---

bool RequestQueue::Push(int type, int request_id, const std::string& data) {
  if (data.size() > static_cast<size_t>(QueuedRequest::kSlotSize)) return false;
  QueuedRequest request;
  request.type = type;
  request.request_id = request_id;
  request.size = static_cast<int>(data.size());
  std::memcpy(request.data, data.data(), data.size());
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Queue.push_back(request);
  return true;
}

bool RequestQueue::Pop(QueuedRequest& out) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Queue.empty()) return false;
  out = m_Queue.front();
  m_Queue.pop_front();
  return true;
}

void RequestQueue::PushFront(const QueuedRequest& request) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Queue.push_front(request);
}

bool RequestQueue::Holds(int type) {
  std::lock_guard<std::mutex> guard(m_Lock);
  for (const QueuedRequest& request : m_Queue)
    if (request.type == type) return true;
  return false;
}

size_t RequestQueue::Size() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Queue.size();
}

int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// --- thread ---

CInitThread::CInitThread(const CST::ReqLogin& login) : m_Login(login), m_strAccount(login.account_no()) {}

CInitThread::~CInitThread() { Stop(); }

bool CInitThread::Start() {
  if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0) return false;
  m_bStarted.store(true);
  return true;
}

void CInitThread::Stop() {
  RequestStop();
  if (m_bStarted.load() && !OnOwnThread()) {
    wait();
    m_bStarted.store(false);
  }
}

void CInitThread::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bStop.store(1);
  }
  m_Cond.notify_all();
  if (!OnOwnThread()) {
    std::lock_guard<std::mutex> fence(m_SendLock);
  }
}

bool CInitThread::OnOwnThread() const {
  std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(m_Lock));
  return m_ThreadId == std::this_thread::get_id();
}

void CInitThread::Signal(Event event) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Events[event] = true;
    if (event == START) {
      // A new login: an earlier loss of the front is over, and from here a
      // loss is the start-up's to report.
      m_bStartUpRunning = true;
      m_bFrontLost = false;
    }
  }
  m_Cond.notify_all();
}

void CInitThread::SignalSettlement(bool accepted) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bSettlementAccepted = accepted;
    m_Events[SETTLEMENT] = true;
  }
  m_Cond.notify_all();
}

bool CInitThread::NotifyFrontLost() {
  bool reported;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bFrontLost = true;
    reported = m_bStartUpRunning && m_bStop.load() == 0;
  }
  m_Cond.notify_all();
  return reported;
}

CInitThread::WaitResult CInitThread::Wait(Event event, int timeout_ms) {
  std::unique_lock<std::mutex> lock(m_Lock);
  bool woken = m_Cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return m_Events[event] || m_bStop.load() != 0 || (event != START && m_bFrontLost);
  });
  if (m_bStop.load() != 0) return STOPPED;
  if (woken && m_Events[event]) {
    m_Events[event] = false;
    return SIGNALLED;
  }
  if (event != START && m_bFrontLost) return FRONT_LOST;
  return TIMED_OUT;
}

bool CInitThread::WaitForWork(int pace_ms) {
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;) {
    if (m_bStop.load() != 0) return false;
    if (m_Events[START]) {
      m_Events[START] = false;
      return true;
    }
    if (m_RequestQueue.Size() == 0) {
      m_Cond.wait(lock);
      continue;
    }
    // Due once more than pace_ms have passed since the last request.
    const int64_t wait = m_dwLastRequestTick + pace_ms + 1 - TickCount();
    if (wait <= 0) return false;
    m_Cond.wait_for(lock, std::chrono::milliseconds(wait));
  }
}

bool CInitThread::Push(int type, int request_id, const std::string& data) {
  if (!m_RequestQueue.Push(type, request_id, data)) return false;
  // Under the lock the thread cannot be between its look at the queue and
  // its sleep: the wake-up is never lost.
  { std::lock_guard<std::mutex> guard(m_Lock); }
  m_Cond.notify_all();
  return true;
}

bool CInitThread::Pause(int ms) {
  std::unique_lock<std::mutex> lock(m_Lock);
  m_Cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bStop.load() != 0 || m_bFrontLost; });
  return m_bStop.load() == 0 && !m_bFrontLost;
}

int CInitThread::svc() {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_ThreadId = std::this_thread::get_id();
  }
  kapi::MarkCallbackThread();
  pthread_setname_np(pthread_self(), "CInitThread");
  Log("CInitThread thread start\t[%s]", m_strAccount.c_str());
  bool logged_out = false;
  while (m_bStop.load() == 0) {
    KestrumTimings timings = kapi::Timings();
    if (WaitForWork(timings.pace_ms)) {
      Log("开始账户[%s]登陆流程!", m_strAccount.c_str());
      std::string failure = RunStartUp();
      {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStartUpRunning = false;
      }
      if (m_bStop.load() != 0) break;
      if (!failure.empty()) {
        Log("%s", failure.c_str());
        m_bEnded.store(true);
        CTradeDispatcher::Instance()->FailStartUp(m_strAccount, this, failure);
        Log("账户[%s]登录初始化失败,强制退出", m_strAccount.c_str());
        m_bStop.store(1);
        break;
      }
      Log("账户[%s]登录初始化成功!", m_strAccount.c_str());
    }
    int64_t now = TickCount();
    if (m_RequestQueue.Size() > 0 && now - m_dwLastRequestTick > timings.pace_ms) {
      QueuedRequest request;
      if (m_RequestQueue.Pop(request)) {
        m_dwLastRequestTick = now;
        if (request.type == REQ_LOGOUT) {
          CST::ReqLogOut logout;
          logout.ParseFromArray(request.data, request.size);
          m_bEnded.store(true);
          SendLogOut(logout, this);
          m_bStop.store(1);
          logged_out = true;
          break;
        }
        std::lock_guard<std::mutex> sending(m_SendLock);
        // Turned away by the front's flow control, a query keeps its place and
        // goes at a later turn. Contract queries queue their own retries; a
        // logout waiting behind ends the session, so the query is dropped then.
        if (m_bStop.load() == 0 && Dispatch(request) == FLOW_REFUSED && request.type != REQ_QRY_CONTRACT &&
            !m_RequestQueue.Holds(REQ_LOGOUT)) {
          m_RequestQueue.PushFront(request);
        }
      }
    }
  }
  if (!logged_out) Log("CInitThread thread end\t[%s]", m_strAccount.c_str());
  m_bEnded.store(true);
  return 0;
}

CInitThread::SendResult CInitThread::Dispatch(const QueuedRequest& request) {
  SendResult result = NOT_SENT;
  auto run = [&](auto req, SendResult (*send)(const decltype(req)&, int)) {
    if (req.ParseFromArray(request.data, request.size)) result = send(req, request.request_id);
  };
  switch (request.type) {
    case REQ_QRY_POSITION:
      run(CST::ReqQryPositon(), &SendQryPosition);
      break;
    case REQ_QRY_FUND:
      run(CST::ReqQryFund(), &SendQryFund);
      break;
    case REQ_QRY_CONTRACT:
      run(CST::ReqQryContract(), &SendQryContract);
      break;
    case REQ_QRY_COMMI_RATE:
      run(CST::ReqQryCommiRate(), &SendQryCommiRate);
      break;
    case REQ_QRY_MARGIN_RATE:
      run(CST::ReqQryMarginRate(), &SendQryMarginRate);
      break;
    case REQ_QRY_ORDER:
      run(CST::ReqQryOrder(), &SendQryOrder);
      break;
    case REQ_QRY_DEAL:
      run(CST::ReqQryDeal(), &SendQryDeal);
      break;
    case REQ_QRY_CONTRACT_BANK:
      run(CST::ReqQryContractBank(), &SendQryContractBank);
      break;
    case REQ_QRY_ACCOUNT_REGISTER:
      run(CST::ReqQryAccountRegister(), &SendQryAccountRegister);
      break;
    case REQ_QRY_MONEY_IO:
      run(CST::ReqQryMoneyIo(), &SendQryMoneyIo);
      break;
    case REQ_QRY_ACCOUNT_INFO:
      run(CST::AccountInfo(), &SendQryAccountInfo);
      break;
    default:
      break;
  }
  return result;
}

std::string CInitThread::StartUpStep(Event event, const char* step, bool (*send)(const std::string&)) {
  char text[256];
  KestrumTimings timings = kapi::Timings();
  if (!Pause(timings.startup_gap_ms)) {
    std::snprintf(text, sizeof text, "%s[%s]前连接断开!", step, m_strAccount.c_str());
    return text;
  }
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Events[event] = false;
  }
  bool sent;
  {
    std::lock_guard<std::mutex> sending(m_SendLock);
    if (m_bStop.load() != 0) return "";
    sent = send(m_strAccount);
  }
  if (!sent) {
    std::snprintf(text, sizeof text, "%s[%s]请求失败!", step, m_strAccount.c_str());
    return text;
  }
  switch (Wait(event, timings.startup_wait_ms)) {
    case SIGNALLED:
      return "";
    case FRONT_LOST:
      std::snprintf(text, sizeof text, "%s[%s]时连接断开!", step, m_strAccount.c_str());
      return text;
    default:
      std::snprintf(text, sizeof text, "%s[%s]超时!", step, m_strAccount.c_str());
      return text;
  }
}

std::string CInitThread::RunStartUp() {
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  if (!dispatcher->FindSession(m_strAccount, session)) {
    m_dwLastRequestTick = TickCount();
    return "";
  }
  dispatcher->EraseAccountOrders(m_strAccount);
  KestrumTimings timings = kapi::Timings();
  // Every login confirms: the front may have moved to a new trading day
  // (night session, restart), whose settlement is not yet confirmed. The
  // request is idempotent on the front.
  session->settlement_confirmed.store(false);
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Events[SETTLEMENT] = false;
  }
  bool confirming;
  {
    std::lock_guard<std::mutex> sending(m_SendLock);
    if (m_bStop.load() != 0) return "";
    confirming = SendSettlementConfirm(m_strAccount);
  }
  if (confirming) {
    WaitResult result = Wait(SETTLEMENT, timings.startup_wait_ms);
    bool accepted;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      accepted = m_bSettlementAccepted;
    }
    if (result == SIGNALLED && accepted) {
      session->settlement_confirmed.store(true);
    } else if (result == TIMED_OUT) {
      Log("确认[%s]结账单超时!", m_strAccount.c_str());
    }
  }
  struct Step {
    Event event;
    const char* name;
    bool (*send)(const std::string&);
  };
  static const Step steps[] = {
      {POSITION, "查持仓",
       [](const std::string& account) {
         CST::ReqQryPositon req;
         req.set_account_no(account);
         return SendQryPosition(req, START_UP_REQUEST_ID) == SENT;
       }},
      {ORDER, "查委托",
       [](const std::string& account) {
         CST::ReqQryOrder req;
         req.set_account_no(account);
         return LoggedInSession(account) != nullptr && SendQryOrder(req, START_UP_REQUEST_ID) == SENT;
       }},
      {TRADE, "查成交",
       [](const std::string& account) {
         CST::ReqQryDeal req;
         req.set_account_no(account);
         return SendQryDeal(req, START_UP_REQUEST_ID) == SENT;
       }},
      {INVESTOR, "查账户信息",
       [](const std::string& account) {
         CST::AccountInfo req;
         req.set_account_no(account);
         return SendQryAccountInfo(req, START_UP_REQUEST_ID) == SENT;
       }},
  };
  for (const Step& step : steps) {
    if (m_bStop.load() != 0) return "";
    std::string failure = StartUpStep(step.event, step.name, step.send);
    if (!failure.empty()) return failure;
  }
  m_dwLastRequestTick = TickCount();
  {
    // A loss after the last answer was left to this start-up to report.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_bFrontLost && m_bStop.load() == 0) {
      char text[256];
      std::snprintf(text, sizeof text, "%s[%s]时连接断开!", steps[3].name, m_strAccount.c_str());
      return text;
    }
  }
  return "";
}

// --- senders ---

CInitThread::SendResult CInitThread::SendQryPosition(const CST::ReqQryPositon& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryInvestorPositionField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryInvestorPosition(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("ReqQryClientPosition error %s ", req.account_no().c_str());
  return sent;
}

CInitThread::SendResult CInitThread::SendQryFund(const CST::ReqQryFund& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryTradingAccountField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryTradingAccount(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryAccount error  %s", req.account_no().c_str());
  return sent;
}

CInitThread::SendResult CInitThread::SendQryContract(const CST::ReqQryContract& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryInstrumentField field;
  std::memset(&field, 0, sizeof field);
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryInstrument(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("ReqQryInstrument失败, RetCode = %d", rc);
  if (session->contract_query_failures.fetch_add(1) + 1 <= 15) {
    std::shared_ptr<CInitThread> thread = session->InitThread();
    std::string data;
    if (thread && req.SerializeToString(&data)) thread->Push(REQ_QRY_CONTRACT, request_id, data);
  }
  return sent;
}

CInitThread::SendResult CInitThread::SendQryCommiRate(const CST::ReqQryCommiRate& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryInstrumentCommissionRateField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  CopyField(field.InstrumentID, req.contract());
  int rc;
  SendResult sent = CallApi(
      *session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryInstrumentCommissionRate(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryCommRate error %s", req.account_no().c_str());
  return sent;
}

CInitThread::SendResult CInitThread::SendQryMarginRate(const CST::ReqQryMarginRate& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryInstrumentMarginRateField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  CopyField(field.InstrumentID, req.contract());
  field.HedgeFlag = THOST_FTDC_HF_Speculation;
  int rc;
  SendResult sent = CallApi(
      *session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryInstrumentMarginRate(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryMarginRate error %s", req.account_no().c_str());
  return sent;
}

CInitThread::SendResult CInitThread::SendQryOrder(const CST::ReqQryOrder& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return SENT;
  CThostFtdcQryOrderField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryOrder(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryOrder失败, %s RetCode = %d", req.account_no().c_str(), rc);
  return sent;
}

CInitThread::SendResult CInitThread::SendQryDeal(const CST::ReqQryDeal& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryTradeField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryTrade(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("ReqQryTrade error %s", req.account_no().c_str());
  return sent;
}

CInitThread::SendResult CInitThread::SendQryContractBank(const CST::ReqQryContractBank& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryContractBankField field;
  std::memset(&field, 0, sizeof field);
  CopyField(field.BrokerID, session->Login().broker_id());
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryContractBank(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryContractBank失败, RetCode = %d", rc);
  return sent;
}

CInitThread::SendResult CInitThread::SendQryAccountRegister(const CST::ReqQryAccountRegister& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryAccountregisterField field;
  std::memset(&field, 0, sizeof field);
  CST::ReqLogin login = session->Login();
  CopyField(field.BrokerID, login.broker_id());
  CopyField(field.AccountID, login.account_no());
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryAccountregister(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryAccountRegister失败, RetCode = %d", rc);
  return sent;
}

CInitThread::SendResult CInitThread::SendQryMoneyIo(const CST::ReqQryMoneyIo& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryTransferSerialField field;
  std::memset(&field, 0, sizeof field);
  CST::ReqLogin login = session->Login();
  CopyField(field.BrokerID, login.broker_id());
  CopyField(field.AccountID, login.account_no());
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryTransferSerial(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryMoneyIo失败, RetCode = %d", rc);
  return sent;
}

CInitThread::SendResult CInitThread::SendQryAccountInfo(const CST::AccountInfo& req, int request_id) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  if (!session) return NOT_SENT;
  CThostFtdcQryInvestorField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  int rc;
  SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return api->ReqQryInvestor(&field, request_id); });
  if (sent == SENT) return SENT;
  Log("QueryAccountInfo失败, %s RetCode = %d", req.account_no().c_str(), rc);
  return sent;
}

bool CInitThread::SendSettlementConfirm(const std::string& account_no) {
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  if (!dispatcher->FindSession(account_no, session)) return true;
  CThostFtdcSettlementInfoConfirmField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  int id = dispatcher->TakeRequestId();
  int rc = session->WithApi([&](CThostFtdcTraderApi* api) { return api->ReqSettlementInfoConfirm(&field, id); });
  if (rc == 0) return true;
  Log("结算结果确认失败, account_no = %s RetCode = %d", account_no.c_str(), rc);
  return false;
}

bool CInitThread::SendLogOut(const CST::ReqLogOut& req, const CInitThread* owner) {
  Log("账户[%s]登出请求!", req.account_no().c_str());
  CTradeDispatcher::Instance()->LogoutAccount(req.account_no(), owner);
  return true;
}

// --- KestrumApi query members ---

bool KestrumApi::QueryPosition(const CST::ReqQryPositon& req, int request_id) {
  return Queue(req, REQ_QRY_POSITION, request_id);
}
bool KestrumApi::QueryFund(const CST::ReqQryFund& req, int request_id) { return Queue(req, REQ_QRY_FUND, request_id); }
bool KestrumApi::QueryContract(const CST::ReqQryContract& req, int request_id) {
  return Queue(req, REQ_QRY_CONTRACT, request_id);
}
bool KestrumApi::QueryCommiRate(const CST::ReqQryCommiRate& req, int request_id) {
  return Queue(req, REQ_QRY_COMMI_RATE, request_id);
}
bool KestrumApi::QueryMarginRate(const CST::ReqQryMarginRate& req, int request_id) {
  return Queue(req, REQ_QRY_MARGIN_RATE, request_id);
}
bool KestrumApi::QueryOrder(const CST::ReqQryOrder& req, int request_id) {
  return Queue(req, REQ_QRY_ORDER, request_id);
}
bool KestrumApi::QueryDeal(const CST::ReqQryDeal& req, int request_id) { return Queue(req, REQ_QRY_DEAL, request_id); }
bool KestrumApi::QueryContractBank(const CST::ReqQryContractBank& req, int request_id) {
  return Queue(req, REQ_QRY_CONTRACT_BANK, request_id);
}
bool KestrumApi::QueryAccountRegister(const CST::ReqQryAccountRegister& req, int request_id) {
  return Queue(req, REQ_QRY_ACCOUNT_REGISTER, request_id);
}
bool KestrumApi::QueryMoneyIo(const CST::ReqQryMoneyIo& req, int request_id) {
  return Queue(req, REQ_QRY_MONEY_IO, request_id);
}
bool KestrumApi::QueryAccountInfo(const CST::AccountInfo& info, int request_id) {
  CST::AccountInfo req;
  req.set_account_no(info.account_no());
  return Queue(req, REQ_QRY_ACCOUNT_INFO, request_id);
}

bool KestrumApi::LogOutFromServer(CST::ReqLogOut& req) {
  kapi::ClearRefusal();
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(req.account_no(), session)) return true;
  std::shared_ptr<CInitThread> thread = session->InitThread();
  // A session whose thread has ended is already logged out.
  if (!thread || thread->Ended()) return true;
  return Queue(req, REQ_LOGOUT, 0);
}
