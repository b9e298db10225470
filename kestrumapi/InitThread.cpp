/*
 * A background thread per account runs the start-up after each login: it confirms the settlement,
 * then queries positions, orders, trades and investor data, each waiting for its answer. It then
 * sends the caller's queued queries one at a time, no more often than the pace allows. Query calls
 * serialize a request and hand it to the dispatcher's QueueRequest; svc pops it, Dispatch turns it
 * into a CTP record through SendQuery, and Sent decides what happens when it does not go. Each
 * sent query waits in m_Pending until AnswerRecord sees its last record, or EndOverdueQueries ends
 * it. m_Lock guards the events, flags and pending list; m_SendLock keeps each send apart from
 * RequestStop.
 */
#include "InitThread.h"

#include <pthread.h>

#include <cstring>
#include <type_traits>
#include <utility>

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

// The detection idiom: the specialization is chosen only when F has a member named BrokerID
// (likewise InvestorID, AccountID). FillFrom tests these under if constexpr, so one template
// serves records that lack some of these fields.
template <class F, class = void>
struct HasBrokerID : std::false_type {};
template <class F>
struct HasBrokerID<F, std::void_t<decltype(std::declval<F&>().BrokerID)>> : std::true_type {};
template <class F, class = void>
struct HasInvestorID : std::false_type {};
template <class F>
struct HasInvestorID<F, std::void_t<decltype(std::declval<F&>().InvestorID)>> : std::true_type {};
template <class F, class = void>
struct HasAccountID : std::false_type {};
template <class F>
struct HasAccountID<F, std::void_t<decltype(std::declval<F&>().AccountID)>> : std::true_type {};

// Fills BrokerID and InvestorID from the session's login.
template <class Record>
void FillBrokerInvestor(Record& record, TradeSession& session) {
  // CopyField cuts each text to the field's width less one byte and terminates it, so a login text
  // that is too long is truncated, not overrun.
  session.WithLogin([&](const CST::ReqLogin& login) {
    CopyField(record.BrokerID, login.broker_id());
    CopyField(record.InvestorID, login.account_no());
  });
}

// Calls the account's trade API; rc gets what it returned. Only the API's
// flow control (a query unanswered, over the rate) is worth another turn.
template <class Call>
CInitThread::SendResult CallApi(TradeSession& session, int* rc, Call call) {
  *rc = session.WithApi([&](CThostFtdcTraderApi* api) { return call(api); });
  // For example, THOST_REQ_OVER_RATE gives FLOW_REFUSED, which Sent puts back at the queue's
  // front. Any other nonzero code gives NOT_SENT, and the query is ended or retried as Sent
  // decides.
  if (*rc == THOST_REQ_OK) return CInitThread::SENT;
  return *rc == THOST_REQ_QUERY_UNANSWERED || *rc == THOST_REQ_OVER_RATE ? CInitThread::FLOW_REFUSED
                                                                         : CInitThread::NOT_SENT;
}

// A query or logout of the caller: the request call begins here.
template <class Request>
bool Queue(const Request& req, int type, int request_id) {
  kapi::ClearRefusal();
  std::string data;
  // Nothing is queued when the request cannot be serialized; the caller gets Refuse's result.
  if (!req.SerializeToString(&data)) {
    return kapi::Refuse("账户[%s]请求无法序列化, 未排队 type=%d", req.account_no().c_str(), type);
  }
  // The serialized bytes and the caller's request_id travel together, and the thread later
  // rebuilds the request from them (Dispatch).
  return CTradeDispatcher::Instance()->QueueRequest(req.account_no(), type, data, request_id);
}

// A query's contract must fit the wire field it goes in (request calls begin
// here).
template <class Field, class Request>
bool ContractFits(const Request& req) {
  kapi::ClearRefusal();
  // Only the record's size is used; its contents are never read.
  Field field;
  // The field keeps one byte for the terminator. Were InstrumentID 31 bytes, a 30-byte contract
  // would pass and a 31-byte one would be refused here, so CopyField never has to cut a contract
  // it sends.
  if (req.contract().size() < sizeof field.InstrumentID) return true;
  return kapi::Refuse("账户[%s]查询请求过长: 合约代码超过%zu字节, 未排队", req.account_no().c_str(),
                      sizeof field.InstrumentID - 1);
}

}  // namespace

// --- queue ---

bool RequestQueue::Push(int type, int request_id, const std::string& data) {
  // Requests larger than the fixed slot are refused and nothing is queued. A request exactly
  // kSlotSize long still fits.
  if (data.size() > static_cast<size_t>(QueuedRequest::kSlotSize)) return false;
  QueuedRequest request;
  request.type = type;
  request.request_id = request_id;
  request.size = static_cast<int>(data.size());
  std::memcpy(request.data, data.data(), data.size());
  // The copy into the slot is made before the lock, which guards only the deque itself.
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Queue.push_back(request);
  return true;
}

// Takes from the front: requests go in the order they were queued, except those PushFront puts
// back.
bool RequestQueue::Pop(QueuedRequest& out) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Queue.empty()) return false;
  out = m_Queue.front();
  m_Queue.pop_front();
  return true;
}

// Puts a request that was turned away back at the head, so that it goes before queries queued
// after it (Sent, Retry).
void RequestQueue::PushFront(const QueuedRequest& request) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Queue.push_front(request);
}

// A linear scan under the lock; callers use it to learn whether a logout is waiting.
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

// Steady-clock milliseconds, which never go back when the wall clock is set. Every since,
// first_sent and last-request tick in this file is in this unit.
int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// --- thread ---

CInitThread::CInitThread(const CST::ReqLogin& login) : m_Login(login), m_strAccount(login.account_no()) {}

// Stops the thread and, unless called on that thread, joins it.
CInitThread::~CInitThread() { Stop(); }

bool CInitThread::Start() {
  // m_bStarted is set only when activate succeeds, so Stop waits only for a thread that was
  // started.
  if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0) return false;
  m_bStarted.store(true);
  return true;
}

void CInitThread::Stop() {
  RequestStop();
  // The thread cannot join itself, so from its own thread Stop only asks it to stop.
  if (m_bStarted.load() && !OnOwnThread()) {
    wait();
    m_bStarted.store(false);
  }
}

void CInitThread::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The flag is set under m_Lock, so a wait whose predicate checks it cannot miss the notify
    // that follows.
    m_bStop.store(1);
  }
  m_Cond.notify_all();
  if (!OnOwnThread()) {
    // Taking and releasing m_SendLock waits out any send in progress. Each send checks m_bStop
    // under that lock, so none begins once this returns.
    std::lock_guard<std::mutex> fence(m_SendLock);
  }
}

bool CInitThread::OnOwnThread() const {
  // m_ThreadId is written under m_Lock when svc starts, and read under it here. The const_cast
  // lets a const method take the lock.
  std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(m_Lock));
  return m_ThreadId == std::this_thread::get_id();
}

void CInitThread::Signal(Event event) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The flag stays set until a Wait or WaitForWork consumes it, so a signal raised before the
    // wait begins is not lost.
    m_Events[event] = true;
    if (event == START) {
      // A new login: an earlier loss of the front is over, and from here a
      // loss is the start-up's to report. Queries held for it go after its
      // start-up.
      m_bStartUpRunning = true;
      m_bFrontLost = false;
      m_bRenewing = false;
      ++m_nLogins;
    }
  }
  m_Cond.notify_all();
}

void CInitThread::SignalSettlement(int error_id, const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // The error is stored under the same lock as the flag, so RunStartUp, reading it after a
    // SIGNALLED wait, sees this answer's error.
    m_nSettlementError = error_id;
    m_strSettlementError = text;
    m_Events[SETTLEMENT] = true;
  }
  m_Cond.notify_all();
}

void CInitThread::StepAnswerFailed(int error_id, const std::string& text) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // m_nStepEvent is -1 outside a start-up step (StartUpStep resets it after each wait), so a
    // failed answer that arrives then is dropped.
    if (m_nStepEvent < 0) return;
    m_nStepError = error_id;
    m_strStepError = text;
    // Wakes the step's wait as an answer would; StartUpStep then finds error_id nonzero and fails
    // or retries.
    m_Events[m_nStepEvent] = true;
  }
  m_Cond.notify_all();
}

bool CInitThread::NotifyFrontLost() {
  bool reported;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bFrontLost = true;
    // True only while a start-up runs on a thread that is not stopping: its Wait or Pause wakes on
    // the flag and reports the loss itself.
    reported = m_bStartUpRunning && m_bStop.load() == 0;
  }
  m_Cond.notify_all();
  return reported;
}

CInitThread::WaitResult CInitThread::Wait(Event event, int timeout_ms) {
  std::unique_lock<std::mutex> lock(m_Lock);
  bool woken = m_Cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    // Waiting for START ignores a lost front, so the thread keeps waiting for the next login. Any
    // other event also wakes on a loss.
    return m_Events[event] || m_bStop.load() != 0 || (event != START && m_bFrontLost);
  });
  // Precedence: STOPPED, then SIGNALLED (consuming the flag), then FRONT_LOST, then TIMED_OUT. An
  // event signalled before the front was lost still counts as SIGNALLED.
  if (m_bStop.load() != 0) return STOPPED;
  if (woken && m_Events[event]) {
    m_Events[event] = false;
    return SIGNALLED;
  }
  if (event != START && m_bFrontLost) return FRONT_LOST;
  return TIMED_OUT;
}

// Returns true only for a new login (START); false means something else is due: a stop, an overdue
// answer, a renewal given up, or a paced send. Between these it sleeps until the nearest deadline
// or a notify.
bool CInitThread::WaitForWork(int pace_ms, int answer_ms, int renew_ms) {
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;) {
    if (m_bStop.load() != 0) return false;
    if (m_Events[START]) {
      m_Events[START] = false;
      return true;
    }
    const int64_t now = TickCount();
    // The next query answer that may become overdue.
    int64_t wait = -1;
    for (const Pending& p : m_Pending) {
      // Entries being ended wait for the API's error answer, not for a deadline.
      if (p.ending) continue;
      const int64_t left = p.since + answer_ms - now;
      if (left <= 0) return false;
      if (wait < 0 || left < wait) wait = left;
    }
    // While renewing, the queue is not paced: only the renewal's deadline counts.
    if (m_bRenewing) {
      // The queue waits for the new session, or until the wait is given up.
      const int64_t left = m_nRenewSince + renew_ms - now;
      if (left <= 0) return false;
      if (wait < 0 || left < wait) wait = left;
    } else if (m_RequestQueue.Size() > 0) {
      // Due once more than pace_ms have passed since the last request.
      const int64_t due = m_dwLastRequestTick + pace_ms + 1 - now;
      if (due <= 0) return false;
      if (wait < 0 || due < wait) wait = due;
    }
    // No deadline: sleep until Signal, Push, RequestStop or another notify.
    if (wait < 0) {
      m_Cond.wait(lock);
    } else {
      m_Cond.wait_for(lock, std::chrono::milliseconds(wait));
    }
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
  // False when stopped or the front was lost, at once if the loss came before the pause; true
  // after the full ms otherwise.
  return m_bStop.load() == 0 && !m_bFrontLost;
}

int CInitThread::svc() {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Set first so that OnOwnThread answers correctly for anything this thread calls.
    m_ThreadId = std::this_thread::get_id();
  }
  kapi::MarkCallbackThread();
  pthread_setname_np(pthread_self(), "CInitThread");
  Log("CInitThread thread start\t[%s]", m_strAccount.c_str());
  bool logged_out = false;
  while (m_bStop.load() == 0) {
    // Read on each turn, so SetKestrumTimings applies from the next wait.
    KestrumTimings timings = kapi::Timings();
    if (WaitForWork(timings.pace_ms, timings.query_answer_ms, timings.startup_wait_ms)) {
      Log("开始账户[%s]登陆流程!", m_strAccount.c_str());
      std::string failure = RunStartUp();
      {
        std::lock_guard<std::mutex> guard(m_Lock);
        // From here a front loss is no longer the start-up's to report (NotifyFrontLost).
        m_bStartUpRunning = false;
      }
      // A stop during the start-up ends the loop before its result is judged, since a stopped step
      // returns an empty text.
      if (m_bStop.load() != 0) break;
      if (!failure.empty()) {
        Log("%s", failure.c_str());
        // Ended is marked before FailStartUp, so the session's thread is seen as finished while
        // the failure is handled.
        m_bEnded.store(true);
        CTradeDispatcher::Instance()->FailStartUp(m_strAccount, this, failure);
        Log("账户[%s]登录初始化失败,强制退出", m_strAccount.c_str());
        m_bStop.store(1);
        break;
      }
      Log("账户[%s]登录初始化成功!", m_strAccount.c_str());
    }
    int64_t now = TickCount();
    if (m_RequestQueue.Size() > 0 && now - m_dwLastRequestTick > timings.pace_ms &&
        !HoldingQueue(timings.startup_wait_ms)) {
      QueuedRequest request;
      if (m_RequestQueue.Pop(request)) {
        m_dwLastRequestTick = now;
        // A logout stops the thread after it goes; queries queued behind it are never sent by this
        // thread.
        if (request.type == REQ_LOGOUT) {
          CST::ReqLogOut logout;
          logout.ParseFromArray(request.data, request.size);
          m_bEnded.store(true);
          SendLogOut(logout, this);
          m_bStop.store(1);
          logged_out = true;
          break;
        }
        {
          // Turned away on an earlier login: its bound starts afresh on this one.
          std::lock_guard<std::mutex> guard(m_Lock);
          if (request.login != m_nLogins) request.first_sent = 0;
        }
        // With query_answer_ms 20000, a query first sent at 1000 and turned away again at 21000 is
        // ended here instead of being sent again.
        if (request.first_sent != 0 && now - request.first_sent >= timings.query_answer_ms) {
          // The front turned it away (90) for the whole bound: it is ended,
          // and the session with the query the front still counts.
          char text[128];
          std::snprintf(text, sizeof text, "查询%d毫秒内一直被前置流控拒绝, 已结束", timings.query_answer_ms);
          Log("账户[%s]查询 type=%d RequestID=[%d] %s", m_strAccount.c_str(), request.type, request.request_id, text);
          EndQuery(request, QUERY_UNANSWERED_ERROR, text);
          Renew(request.login);
        } else {
          // Held across the send so that RequestStop waits for it, and a stop seen here sends
          // nothing.
          std::lock_guard<std::mutex> sending(m_SendLock);
          if (m_bStop.load() == 0) {
            const bool fresh = request.first_sent == 0;
            if (fresh) request.first_sent = now;
            // Waiting for its answer before it goes: the answer may come first.
            const uint64_t seq = AddPending(request, false);
            const SendResult result = Dispatch(request);
            // The pace runs from the call's end: the API starts the rate's
            // second within the call, a moment after `now` on a busy machine.
            m_dwLastRequestTick = TickCount();
            if (result != SENT) {
              // Not sent, so no answer can come; its pending entry would otherwise be ended as
              // overdue later.
              DropPending(seq);
              // Not sent: its bound has not begun.
              if (fresh) request.first_sent = 0;
            }
            Sent(request, result);
          }
        }
      }
    }
    // Checked on every turn, since WaitForWork returns false once an answer is overdue.
    if (m_bStop.load() == 0) EndOverdueQueries(timings.query_answer_ms);
  }
  if (!logged_out) Log("CInitThread thread end\t[%s]", m_strAccount.c_str());
  m_bEnded.store(true);
  return 0;
}

uint64_t CInitThread::AddPending(const QueuedRequest& request, bool ending) {
  std::lock_guard<std::mutex> guard(m_Lock);
  Pending pending;
  pending.request = request;
  // Stamped with the current login, so Retry and svc can tell a query sent before the latest
  // login.
  pending.request.login = m_nLogins;
  // A query sent again after 90 keeps the bound of its first sending.
  pending.since = request.first_sent != 0 && !ending ? request.first_sent : TickCount();
  pending.ending = ending;
  // Sequence numbers only grow, so each entry's seq is its own.
  pending.seq = ++m_nPendingSeq;
  m_Pending.push_back(pending);
  return pending.seq;
}

void CInitThread::DropPending(uint64_t seq) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // Matches by seq rather than request_id, so another entry with the same request_id stays.
  for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
    if (it->seq != seq) continue;
    m_Pending.erase(it);
    return;
  }
}

void CInitThread::Sent(const QueuedRequest& request, SendResult result) {
  // Cases in order: a flow refusal with no logout waiting goes back to the front; a contract query
  // not sent is queued again while retries remain; anything else is ended.
  if (result == SENT) return;
  // Turned away by the API's flow control, a query keeps its place and goes
  // at a later turn; a logout waiting behind ends the session, so it is not
  // sent then.
  if (result == FLOW_REFUSED && !m_RequestQueue.Holds(REQ_LOGOUT)) {
    m_RequestQueue.PushFront(request);
    return;
  }
  if (request.type == REQ_QRY_CONTRACT && result == NOT_SENT) {
    std::shared_ptr<TradeSession> session;
    if (CTradeDispatcher::Instance()->FindSession(m_strAccount, session) && session->logged_in.load() &&
        session->contract_query_failures.fetch_add(1) + 1 <= kContractRetries) {
      // Queued at the back as a new request: its first_sent and login stamps start afresh.
      m_RequestQueue.Push(request.type, request.request_id, std::string(request.data, request.size));
      return;
    }
  }
  char text[128];
  std::snprintf(text, sizeof text, "查询未能发送(账户[%s]未登录或请求被拒绝)", m_strAccount.c_str());
  EndQuery(request, QUERY_NOT_SENT_ERROR, text);
}

void CInitThread::EndQuery(const QueuedRequest& request, int error_id, const std::string& text) {
  std::shared_ptr<TradeSession> session;
  // Known again by the error answer the API raises for it.
  AddPending(request, true);
  bool posted = false;
  if (CTradeDispatcher::Instance()->FindSession(m_strAccount, session)) {
    posted = session->WithApi([&](CThostFtdcTraderApi* api) {
      return api->EndQuery(request.request_id, error_id, text.c_str()) ? 0 : -1;
    }) == 0;
  }
  // The API raises the error answer through its own callback path, which takes the pending entry.
  if (posted) return;
  // No API object raises callbacks for the account: none runs meanwhile.
  QueuedRequest ended;
  // Only raised when the entry is still there, so the query is not ended twice.
  if (TakePending(request.request_id, &ended)) kapi::RaiseQueryError(m_strAccount, ended, error_id, text);
}

bool CInitThread::HoldingQueue(int renew_ms) {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (!m_bRenewing) return false;
  // The renewal holds the queue for at most renew_ms; after that queries are sent on the current
  // session.
  if (TickCount() - m_nRenewSince < renew_ms) return true;
  m_bRenewing = false;
  Log("账户[%s]新会话%d毫秒内未登录, 排队的查询照常发送", m_strAccount.c_str(), renew_ms);
  return false;
}

void CInitThread::Renew(uint64_t login) {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // One renewal at a time, only for the current login, and never during a start-up or a stop.
    // The next login's Signal(START) clears the flag.
    if (m_bRenewing || login != m_nLogins || m_bStartUpRunning || m_bStop.load() != 0) return;
    m_bRenewing = true;
    m_nRenewSince = TickCount();
  }
  std::shared_ptr<TradeSession> session = LoggedInSession(m_strAccount);
  // Reconnect drops the connection; the next login's start-up runs before the held queries go.
  const bool dropped = session && session->WithApi([](CThostFtdcTraderApi* api) {
    api->Reconnect();
    return 0;
  }) == 0;
  if (!dropped) {
    // Not logged in: a reconnection, if any, is under way already.
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bRenewing = false;
    return;
  }
  Log("账户[%s]有查询前置一直未应答, 断开重连以开始新会话, 排队的查询在新会话初始化后发送", m_strAccount.c_str());
}

void CInitThread::EndOverdueQueries(int answer_ms) {
  std::vector<QueuedRequest> overdue;
  {
    // Collected under the lock and ended outside it, since TakePending takes m_Lock again and
    // std::mutex is not recursive.
    std::lock_guard<std::mutex> guard(m_Lock);
    const int64_t now = TickCount();
    for (Pending& p : m_Pending) {
      if (p.ending || now - p.since < answer_ms) continue;
      // From here a record of its answer is late (AnswerRecord).
      p.ending = true;
      overdue.push_back(p.request);
      m_Abandoned.push_back(p.request.request_id);
      // The abandoned list keeps at most kAbandonedKept request ids, dropping the oldest.
      if (m_Abandoned.size() > kAbandonedKept) m_Abandoned.pop_front();
    }
  }
  for (const QueuedRequest& request : overdue) {
    char text[128];
    std::snprintf(text, sizeof text, "查询%d毫秒内未得到应答, 已结束", answer_ms);
    Log("账户[%s]查询 type=%d RequestID=[%d] %s", m_strAccount.c_str(), request.type, request.request_id, text);
    std::shared_ptr<TradeSession> session;
    bool posted = false;
    if (CTradeDispatcher::Instance()->FindSession(m_strAccount, session)) {
      posted = session->WithApi([&](CThostFtdcTraderApi* api) {
        return api->EndQuery(request.request_id, QUERY_UNANSWERED_ERROR, text) ? 0 : -1;
      }) == 0;
    }
    QueuedRequest ended;
    if (!posted && TakePending(request.request_id, &ended)) {
      kapi::RaiseQueryError(m_strAccount, ended, QUERY_UNANSWERED_ERROR, text);
    }
    // The front may count it in flight until its session ends: a 90 for a
    // later query of this login tells that it does (Retry).
    std::lock_guard<std::mutex> guard(m_Lock);
    // Remembers the login with a query the front may still count in flight; Retry renews the
    // session when a 90 comes for that login.
    m_nStuckLogin = request.login;
  }
}

// Takes the first entry with this request_id; out may be null when only removal is wanted.
bool CInitThread::TakePending(int request_id, QueuedRequest* out) {
  std::lock_guard<std::mutex> guard(m_Lock);
  for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
    if (it->request.request_id != request_id) continue;
    if (out != nullptr) *out = it->request;
    m_Pending.erase(it);
    return true;
  }
  return false;
}

// True means the record belongs to a live query and is delivered; false means it is late. A
// request_id with no entry returns true: the start-up's queries (START_UP_REQUEST_ID) are never
// added to m_Pending.
bool CInitThread::AnswerRecord(int request_id, bool is_last) {
  std::lock_guard<std::mutex> guard(m_Lock);
  bool ending = false;
  for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
    if (it->request.request_id != request_id) continue;
    // An entry being ended is skipped, but remembered: its records are late, even when a live
    // entry with the same id follows.
    if (it->ending) {
      ending = true;
      continue;
    }
    if (is_last) {
      m_Pending.erase(it);
    } else {
      // Each record restarts the bound, so a long answer still arriving is not ended as overdue.
      it->since = TickCount();  // a long answer on its way is not overdue
    }
    return true;
  }
  // The library is ending or has ended this query: a late answer is not a
  // second one.
  for (auto it = m_Abandoned.begin(); it != m_Abandoned.end(); ++it) {
    if (*it != request_id) continue;
    // An abandoned id is forgotten on its last record, unless the query is still being ended and
    // its error answer is still to come.
    if (is_last && !ending) m_Abandoned.erase(it);
    return false;
  }
  return !ending;
}

void CInitThread::Retry(const QueuedRequest& request) {
  // A logout ends the session, so a refused query is ended now instead of queued before it.
  if (m_RequestQueue.Holds(REQ_LOGOUT)) {
    EndQuery(request, QUERY_NOT_SENT_ERROR, "查询被前置流控拒绝, 账户即将登出");
    return;
  }
  bool stuck;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    // login 0 never matches, so a query stamped with no login never triggers a renewal.
    stuck = request.login != 0 && request.login == m_nStuckLogin;
  }
  // Held from here until the new session has started up.
  if (stuck) Renew(request.login);
  // Back at the head, and the thread is woken under the lock as in Push.
  m_RequestQueue.PushFront(request);
  { std::lock_guard<std::mutex> guard(m_Lock); }
  m_Cond.notify_all();
}

CInitThread::SendResult CInitThread::Dispatch(const QueuedRequest& request) {
  SendResult result = NOT_SENT;
  // Parses the slot into the request kind given; a parse failure leaves NOT_SENT, as does an
  // unknown type.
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
  char text[512];
  KestrumTimings timings = kapi::Timings();
  int64_t first_sent = 0;
  for (;;) {
    // A step turned away by the front's flow control goes again after the
    // rate's wait.
    if (!Pause(first_sent == 0 ? timings.startup_gap_ms : timings.pace_ms)) {
      std::snprintf(text, sizeof text, "%s[%s]前连接断开!", step, m_strAccount.c_str());
      return text;
    }
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Events[event] = false;
      m_nStepEvent = event;
      m_nStepError = 0;
      m_strStepError.clear();
    }
    bool sent;
    {
      std::lock_guard<std::mutex> sending(m_SendLock);
      // A stop gives an empty text, which svc does not take as success: it checks m_bStop first.
      if (m_bStop.load() != 0) return "";
      sent = send(m_strAccount);
    }
    if (!sent) {
      std::snprintf(text, sizeof text, "%s[%s]请求失败!", step, m_strAccount.c_str());
      return text;
    }
    // The bound runs from the first send and is kept across retries.
    if (first_sent == 0) first_sent = TickCount();
    const int64_t left = first_sent + timings.startup_wait_ms - TickCount();
    const WaitResult result = Wait(event, static_cast<int>(left > 0 ? left : 0));
    int error_id;
    std::string reason;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      // Reset after the wait, so a failed answer arriving later is not taken for this step's.
      m_nStepEvent = -1;
      error_id = m_nStepError;
      reason = m_strStepError;
    }
    switch (result) {
      case SIGNALLED:
        break;
      case FRONT_LOST:
        std::snprintf(text, sizeof text, "%s[%s]时连接断开!", step, m_strAccount.c_str());
        return text;
      default:
        std::snprintf(text, sizeof text, "%s[%s]超时!", step, m_strAccount.c_str());
        return text;
    }
    if (error_id == 0) return "";
    // Retried only if another pace still fits the bound. With wait 20000, pace 1010 and first send
    // at 0, a refusal at 19000 fails: 19000 + 1010 ≥ 20000.
    if (error_id == kapi::kFrontQueryNotReady && TickCount() + timings.pace_ms < first_sent + timings.startup_wait_ms) {
      Log("%s[%s]被前置流控拒绝, 稍后重发", step, m_strAccount.c_str());
      continue;
    }
    std::snprintf(text, sizeof text, "%s[%s]失败: %s (ErrorCode=%d)", step, m_strAccount.c_str(), reason.c_str(),
                  error_id);
    return text;
  }
}

std::string CInitThread::RunStartUp() {
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  // With no session nothing is sent; the pace timer still restarts, and the start-up counts as
  // done.
  if (!dispatcher->FindSession(m_strAccount, session)) {
    m_dwLastRequestTick = TickCount();
    return "";
  }
  // Cached orders are cleared before the start-up's order query fills them again.
  dispatcher->EraseAccountOrders(m_strAccount);
  KestrumTimings timings = kapi::Timings();
  // Every login confirms: the front may have moved to a new trading day
  // (night session, restart), whose settlement is not yet confirmed. The
  // request is idempotent on the front.
  session->settlement_confirmed.store(false);
  // Sent again after a refusal within the start-up wait; an account whose
  // settlement stays unconfirmed cannot trade, so its start-up fails.
  const int64_t first_sent = TickCount();
  // One bound covers every confirmation sent, as in StartUpStep.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      // Cleared before each send, so an answer to an earlier send cannot satisfy this wait.
      m_Events[SETTLEMENT] = false;
    }
    bool confirming;
    {
      std::lock_guard<std::mutex> sending(m_SendLock);
      if (m_bStop.load() != 0) return "";
      confirming = SendSettlementConfirm(m_strAccount);
    }
    char text[512];
    if (!confirming) {
      std::snprintf(text, sizeof text, "确认结算单[%s]请求失败!", m_strAccount.c_str());
      return text;
    }
    const int64_t left = first_sent + timings.startup_wait_ms - TickCount();
    const WaitResult result = Wait(SETTLEMENT, static_cast<int>(left > 0 ? left : 0));
    int error_id;
    std::string reason;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      error_id = m_nSettlementError;
      reason = m_strSettlementError;
    }
    // A stop returns an empty text; svc sees m_bStop and leaves without logging success.
    if (result == STOPPED) return "";
    if (result == FRONT_LOST) {
      std::snprintf(text, sizeof text, "确认结算单[%s]时连接断开!", m_strAccount.c_str());
      return text;
    }
    if (result == TIMED_OUT) {
      std::snprintf(text, sizeof text, "确认[%s]结账单超时!", m_strAccount.c_str());
      return text;
    }
    if (error_id == 0) {
      session->settlement_confirmed.store(true);
      break;
    }
    // Gives up when another pace would pass the bound, as StartUpStep does.
    if (TickCount() + timings.pace_ms >= first_sent + timings.startup_wait_ms) {
      std::snprintf(text, sizeof text, "确认结算单[%s]被拒绝: %s (ErrorCode=%d)", m_strAccount.c_str(), reason.c_str(),
                    error_id);
      return text;
    }
    Log("确认结算单[%s]被拒绝(ErrorCode=%d), 稍后重发", m_strAccount.c_str(), error_id);
    if (!Pause(timings.pace_ms)) {
      std::snprintf(text, sizeof text, "确认结算单[%s]时连接断开!", m_strAccount.c_str());
      return text;
    }
  }
  struct Step {
    Event event;
    const char* name;
    bool (*send)(const std::string&);
  };
  // Captureless lambdas convert to the plain function pointers Step holds. The steps run in this
  // order, each after the one before has been answered.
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
         // Checked again here: SendQryOrder alone turns a session that is not logged in into a
         // plain NOT_SENT.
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
  // The pace for queued queries runs from the start-up's end.
  m_dwLastRequestTick = TickCount();
  {
    // A loss after the last answer was left to this start-up to report.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_bFrontLost && m_bStop.load() == 0) {
      char text[256];
      // steps[3] is the last step, whose answer came before the loss.
      std::snprintf(text, sizeof text, "%s[%s]时连接断开!", steps[3].name, m_strAccount.c_str());
      return text;
    }
  }
  return "";
}

// --- senders ---

namespace {

// How each queued query becomes its CTP request: the record, what of the
// session's login fills it, the API call and the line logged when the API
// refuses it.
enum class Fill { BROKER_INVESTOR, BROKER, BROKER_ACCOUNT, NOTHING };

// Fill picks which login fields go in. if constexpr skips members a record lacks, so one template
// serves every kind.
template <class Field>
void FillFrom(Field& field, Fill fill, TradeSession& session) {
  session.WithLogin([&](const CST::ReqLogin& login) {
    if constexpr (HasBrokerID<Field>::value) {
      if (fill != Fill::NOTHING) CopyField(field.BrokerID, login.broker_id());
    }
    if constexpr (HasInvestorID<Field>::value) {
      if (fill == Fill::BROKER_INVESTOR) CopyField(field.InvestorID, login.account_no());
    }
    if constexpr (HasAccountID<Field>::value) {
      if (fill == Fill::BROKER_ACCOUNT) CopyField(field.AccountID, login.account_no());
    }
  });
}

// The one sender body: session, record, call, result and its log line.
template <class Field, class Request, class Extra>
CInitThread::SendResult SendQuery(const Request& req, int request_id, Fill fill,
                                  int (CThostFtdcTraderApi::*call)(Field*, int), const char* what, Extra extra) {
  std::shared_ptr<TradeSession> session = LoggedInSession(req.account_no());
  // Not logged in: NOT_SENT, with nothing logged.
  if (!session) return CInitThread::NOT_SENT;
  Field field;
  // Zeroed, so every field left unset goes as an empty text or zero.
  std::memset(&field, 0, sizeof field);
  FillFrom(field, fill, *session);
  extra(field);
  int rc;
  CInitThread::SendResult sent =
      CallApi(*session, &rc, [&](CThostFtdcTraderApi* api) { return (api->*call)(&field, request_id); });
  if (sent == CInitThread::SENT) return sent;
  // what: the kind's own line, with the account and the API's code.
  char line[256];
  // Each what takes the account (%s) and then the code (%d), in that order.
  std::snprintf(line, sizeof line, what, req.account_no().c_str(), rc);
  Log("%s%s", line, sent == CInitThread::FLOW_REFUSED ? " (流控)" : "");
  return sent;
}

template <class Field, class Request>
CInitThread::SendResult SendQuery(const Request& req, int request_id, Fill fill,
                                  int (CThostFtdcTraderApi::*call)(Field*, int), const char* what) {
  return SendQuery(req, request_id, fill, call, what, [](Field&) {});
}

}  // namespace

CInitThread::SendResult CInitThread::SendQryPosition(const CST::ReqQryPositon& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryInvestorPosition,
                   "ReqQryClientPosition error %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryFund(const CST::ReqQryFund& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryTradingAccount,
                   "QueryAccount error  %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryContract(const CST::ReqQryContract& req, int request_id) {
  return SendQuery(req, request_id, Fill::NOTHING, &CThostFtdcTraderApi::ReqQryInstrument,
                   "ReqQryInstrument失败, %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryCommiRate(const CST::ReqQryCommiRate& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryInstrumentCommissionRate,
                   "QueryCommRate error %s RetCode = %d",
                   [&](CThostFtdcQryInstrumentCommissionRateField& f) { CopyField(f.InstrumentID, req.contract()); });
}

CInitThread::SendResult CInitThread::SendQryMarginRate(const CST::ReqQryMarginRate& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryInstrumentMarginRate,
                   "QueryMarginRate error %s RetCode = %d", [&](CThostFtdcQryInstrumentMarginRateField& f) {
                     CopyField(f.InstrumentID, req.contract());
                     f.HedgeFlag = THOST_FTDC_HF_Speculation;
                   });
}

CInitThread::SendResult CInitThread::SendQryOrder(const CST::ReqQryOrder& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryOrder,
                   "QueryOrder失败, %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryDeal(const CST::ReqQryDeal& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryTrade,
                   "ReqQryTrade error %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryContractBank(const CST::ReqQryContractBank& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER, &CThostFtdcTraderApi::ReqQryContractBank,
                   "QueryContractBank失败, %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryAccountRegister(const CST::ReqQryAccountRegister& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_ACCOUNT, &CThostFtdcTraderApi::ReqQryAccountregister,
                   "QueryAccountRegister失败, %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryMoneyIo(const CST::ReqQryMoneyIo& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_ACCOUNT, &CThostFtdcTraderApi::ReqQryTransferSerial,
                   "QueryMoneyIo失败, %s RetCode = %d");
}

CInitThread::SendResult CInitThread::SendQryAccountInfo(const CST::AccountInfo& req, int request_id) {
  return SendQuery(req, request_id, Fill::BROKER_INVESTOR, &CThostFtdcTraderApi::ReqQryInvestor,
                   "QueryAccountInfo失败, %s RetCode = %d");
}

bool CInitThread::SendSettlementConfirm(const std::string& account_no) {
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  // With no session it reports success; RunStartUp already returns before sending in that case.
  if (!dispatcher->FindSession(account_no, session)) return true;
  CThostFtdcSettlementInfoConfirmField field;
  std::memset(&field, 0, sizeof field);
  FillBrokerInvestor(field, *session);
  // Takes a fresh id from the dispatcher; the answer reaches this thread through SignalSettlement.
  int id = dispatcher->TakeRequestId();
  int rc = session->WithApi([&](CThostFtdcTraderApi* api) { return api->ReqSettlementInfoConfirm(&field, id); });
  if (rc == 0) return true;
  Log("结算结果确认失败, account_no = %s RetCode = %d", account_no.c_str(), rc);
  return false;
}

bool CInitThread::SendLogOut(const CST::ReqLogOut& req, const CInitThread* owner) {
  Log("账户[%s]登出请求!", req.account_no().c_str());
  // Always true; the dispatcher is told which thread asks.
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
  // Checked before queueing, so a contract too long is refused at the call instead of being cut by
  // CopyField when sent.
  if (!ContractFits<CThostFtdcQryInstrumentCommissionRateField>(req)) return false;
  return Queue(req, REQ_QRY_COMMI_RATE, request_id);
}
bool KestrumApi::QueryMarginRate(const CST::ReqQryMarginRate& req, int request_id) {
  if (!ContractFits<CThostFtdcQryInstrumentMarginRateField>(req)) return false;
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
  // Only the account number goes into the queued request.
  CST::AccountInfo req;
  req.set_account_no(info.account_no());
  return Queue(req, REQ_QRY_ACCOUNT_INFO, request_id);
}

bool KestrumApi::LogOutFromServer(CST::ReqLogOut& req) {
  kapi::ClearRefusal();
  std::shared_ptr<TradeSession> session;
  // No session, or a thread that has ended, means nothing to log out: true without queueing. The
  // logout carries request id 0.
  if (!CTradeDispatcher::Instance()->FindSession(req.account_no(), session)) return true;
  std::shared_ptr<CInitThread> thread = session->InitThread();
  // A session whose thread has ended is already logged out.
  if (!thread || thread->Ended()) return true;
  return Queue(req, REQ_LOGOUT, 0);
}
