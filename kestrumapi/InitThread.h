// One account's start-up sequence and paced request queue.
#pragma once

#include <ace/Task.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "KestrumApi.h"

enum QueuedRequestType {
  REQ_QRY_POSITION = 0,
  REQ_QRY_FUND = 1,
  REQ_QRY_CONTRACT = 2,
  REQ_QRY_COMMI_RATE = 3,
  REQ_QRY_MARGIN_RATE = 4,
  REQ_QRY_ORDER = 5,
  REQ_QRY_DEAL = 6,
  REQ_QRY_CONTRACT_BANK = 7,
  REQ_QRY_ACCOUNT_REGISTER = 8,
  REQ_QRY_MONEY_IO = 9,
  REQ_QRY_ACCOUNT_INFO = 10,
  REQ_LOGOUT = 11,
};

// A serialised request waiting for its turn; zero bytes inside data are kept.
struct QueuedRequest {
  static constexpr int kSlotSize = 1000;

  int type = 0;
  int request_id = 0;
  int size = 0;
  // Its first sending to the front (TickCount; 0 not yet): a query the front
  // turns away (90) goes again within the answer bound from here.
  int64_t first_sent = 0;
  uint64_t login = 0;  // the login it was last sent on (CInitThread's count)
  char data[kSlotSize];
};

class RequestQueue {
 public:
  // False (nothing queued) when data does not fit a slot.
  bool Push(int type, int request_id, const std::string& data);
  bool Pop(QueuedRequest& out);
  // Puts a popped request back at the head, ahead of those queued since.
  void PushFront(const QueuedRequest& request);
  bool Holds(int type);
  size_t Size();

 private:
  std::mutex m_Lock;
  std::deque<QueuedRequest> m_Queue;
};

// Milliseconds of a steady clock.
int64_t TickCount();

namespace kapi {
// The front's answer to a query it turns away for its flow control.
constexpr int kFrontQueryNotReady = 90;
// Raises the error answer of a queued query (one record naming the account,
// is_last set) through the callback of its kind.
void RaiseQueryError(const std::string& account_no, const QueuedRequest& request, int error_id,
                     const std::string& text);
}  // namespace kapi

class CInitThread : public ACE_Task_Base {
 public:
  enum Event { START, SETTLEMENT, POSITION, ORDER, TRADE, INVESTOR, EVENT_COUNT };
  enum WaitResult { SIGNALLED, TIMED_OUT, STOPPED, FRONT_LOST };

  explicit CInitThread(const CST::ReqLogin& login);
  ~CInitThread() override;

  // Starts the one service thread.
  bool Start();
  // Sets the stop flag, wakes every wait and joins the thread (unless called
  // on the thread itself).
  void Stop();
  // Sets the stop flag and wakes every wait without joining; returns once no
  // request of the thread is being sent and none will be. Never waits for a
  // callback.
  void RequestStop();
  // Whether the service loop takes no more requests (from the moment it
  // carries out a logout or gives up a failed start-up, or has stopped).
  bool Ended() const { return m_bEnded.load(); }
  bool OnOwnThread() const;

  // Auto-reset events, signalled from the CTP callback thread.
  void Signal(Event event);
  // The settlement answer (error 0: accepted); only an accepted one counts
  // as confirmed.
  void SignalSettlement(int error_id, const std::string& text);
  // The answer of the running start-up query failed at the front: the step
  // goes again after 90 (within the start-up wait), and fails otherwise.
  void StepAnswerFailed(int error_id, const std::string& text);
  // The account's front was lost: a start-up in progress fails. True when a
  // start-up is under way (from its login answer until it ends) and reports
  // the loss itself with its OnRspLogOut.
  bool NotifyFrontLost();

  // Queues a request and wakes the thread; false when it does not fit.
  bool Push(int type, int request_id, const std::string& data);

  // Queries sent and not yet answered (CTP callback thread and this one).
  // The query of request_id, taken off the unanswered ones: false when none
  // is waiting under that id.
  bool TakePending(int request_id, QueuedRequest* out);
  // A record of a query answer under request_id arrived; with is_last the
  // query is answered. False when the library has already ended that query
  // (QUERY_UNANSWERED_ERROR): the late record is dropped.
  bool AnswerRecord(int request_id, bool is_last);
  // A query the front turned away for its flow control goes again, first;
  // the session is renewed when an earlier query of its login was ended
  // unanswered (Renew).
  void Retry(const QueuedRequest& request);

  int svc() override;

  enum SendResult {
    SENT,
    NOT_SENT,
    // The trade API turned the query away for the front's flow control (too
    // many unanswered, or over the rate): it may go at a later turn.
    FLOW_REFUSED,
  };
  // Query senders: run on this thread.
  static SendResult SendQryPosition(const CST::ReqQryPositon& req, int request_id);
  static SendResult SendQryFund(const CST::ReqQryFund& req, int request_id);
  static SendResult SendQryContract(const CST::ReqQryContract& req, int request_id);
  static SendResult SendQryCommiRate(const CST::ReqQryCommiRate& req, int request_id);
  static SendResult SendQryMarginRate(const CST::ReqQryMarginRate& req, int request_id);
  static SendResult SendQryOrder(const CST::ReqQryOrder& req, int request_id);
  static SendResult SendQryDeal(const CST::ReqQryDeal& req, int request_id);
  static SendResult SendQryContractBank(const CST::ReqQryContractBank& req, int request_id);
  static SendResult SendQryAccountRegister(const CST::ReqQryAccountRegister& req, int request_id);
  static SendResult SendQryMoneyIo(const CST::ReqQryMoneyIo& req, int request_id);
  static SendResult SendQryAccountInfo(const CST::AccountInfo& req, int request_id);
  // False when nothing went out.
  static bool SendSettlementConfirm(const std::string& account_no);
  // owner: the thread on whose behalf the logout runs; nothing is done when
  // a login or Release has replaced it.
  static bool SendLogOut(const CST::ReqLogOut& req, const CInitThread* owner = nullptr);

 private:
  // "" on success, else the text that names the failed step.
  std::string RunStartUp();
  // One start-up query: gap, send, await its event.
  std::string StartUpStep(Event event, const char* step, bool (*send)(const std::string&));
  WaitResult Wait(Event event, int timeout_ms);
  // Sleeps until a login starts the start-up (true), or the first queued
  // request is due (pace_ms after the last one), an unanswered query is
  // overdue (answer_ms after its last record or its sending) or a stop
  // (false). No timer runs while there is nothing to do.
  bool WaitForWork(int pace_ms, int answer_ms, int renew_ms);
  // Whether queued queries wait for a new session (below); a wait older than
  // renew_ms is given up.
  bool HoldingQueue(int renew_ms);
  // The front keeps a query of the account's session in flight that it never
  // answered, and turns later queries away with 90 (one of them after a
  // query of that login was ended unanswered, or one for its whole bound):
  // the session is dropped and the API reconnects and logs in again, and the
  // queued queries wait for the new session's start-up. Only for a query
  // sent on the current login, once per login.
  void Renew(uint64_t login);
  // What follows the sending of a queued query: it waits for its answer, goes
  // again later (flow control, contract retries) or is answered with
  // QUERY_NOT_SENT_ERROR.
  void Sent(const QueuedRequest& request, SendResult result);
  // Answers a query with an error of the library's: through the API, on the
  // account's callback thread after what it already queued, or here when the
  // account has no API object.
  void EndQuery(const QueuedRequest& request, int error_id, const std::string& text);
  // Ends the queries unanswered for answer_ms with QUERY_UNANSWERED_ERROR.
  void EndOverdueQueries(int answer_ms);
  // Sleeps; false when woken by stop or a lost front.
  bool Pause(int ms);
  SendResult Dispatch(const QueuedRequest& request);

  static constexpr int kContractRetries = 15;
  static constexpr size_t kAbandonedKept = 64;
  struct Pending {
    QueuedRequest request;
    int64_t since = 0;    // sent, or its answer's last record so far
    bool ending = false;  // its error answer is on its way
    uint64_t seq = 0;
  };
  // Adds a query to the unanswered ones; its sequence number.
  uint64_t AddPending(const QueuedRequest& request, bool ending);
  void DropPending(uint64_t seq);

  int64_t m_dwLastRequestTick = 0;
  RequestQueue m_RequestQueue;
  std::mutex m_Lock;  // guards the events, the three flags and the two lists below
  std::deque<Pending> m_Pending;
  uint64_t m_nPendingSeq = 0;
  uint64_t m_nLogins = 0;      // login answers so far
  bool m_bRenewing = false;    // since Renew, until the next login answer
  uint64_t m_nStuckLogin = 0;  // the login of the last query ended unanswered
  int64_t m_nRenewSince = 0;
  int m_nStepEvent = -1;  // the start-up query awaited, -1 none
  int m_nStepError = 0;   // its answer's error
  std::string m_strStepError;
  // Queries ended by the library for want of an answer, latest last.
  std::deque<int> m_Abandoned;
  std::condition_variable m_Cond;
  bool m_Events[EVENT_COUNT] = {};
  bool m_bFrontLost = false;
  int m_nSettlementError = 0;  // of the last settlement answer
  std::string m_strSettlementError;
  bool m_bStartUpRunning = false;  // from the login answer until the start-up ends
  // Held around each request the thread sends: a stop waits for the one in
  // flight, and none is sent after it.
  std::mutex m_SendLock;
  std::atomic<int> m_bStop{0};
  std::atomic<bool> m_bEnded{false};
  std::atomic<bool> m_bStarted{false};
  std::thread::id m_ThreadId;
  CST::ReqLogin m_Login;
  std::string m_strAccount;
};
