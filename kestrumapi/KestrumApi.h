// The trading library's whole public surface.
//
// A caller derives from KestrumApi, overrides every pure callback, creates one
// object, registers it with Init, logs client accounts in with LoginToServer,
// sends orders, cancels and queries, and ends with Release before the object
// is destroyed. A program that ends without Release (returns from main or
// calls exit) still exits cleanly: at exit the library ends its sessions
// without CTP logouts (the fronts see the connections close) and stops its
// threads. Its registered object must then live until exit (a global or
// static object); destroying it unregisters it, but a callback already
// running on another thread may still be using it.
//
// Threads: every member may be called from any thread, several at once.
// Callbacks arrive on the CTP callback thread of the account's session (the
// one of the CTP API's few I/O threads that reads the session's link, kept by
// the session for its life and shared with other sessions: an answer is
// handled to the end on the thread that read it), except OnRspLogOut after a queued
// logout or a failed start-up, which arrives on the account's start-up
// thread. Callbacks of one account never run two at once; callbacks of
// different accounts may run at the same time. A callback that blocks for
// long delays the callbacks of the sessions that share its thread (not their
// requests). A callback may call back into
// the library, LoginToServer, Release and SendPingToServer included; such a
// call never waits for a start-up thread (it is stopped, and joined by a later
// Release from outside the callbacks), nor for a callback of another session
// (two callbacks that log each other's accounts in again would wait for each
// other for ever). Retired sessions: a session replaced or released from a
// callback stops at once, but a callback of it already running on another
// thread may still finish after the call returns; its account's new session
// raises nothing before that callback has returned, and the old session is
// freed once it has. Release from outside the callbacks waits for every
// retired session. Message and text arguments of a callback are valid only
// during the call: copy what you keep.
//
// Texts are GBK byte strings.
//
// An account's day, in callbacks:
//   LoginToServer -> OnRspLogin (error 0) -> the start-up: the settlement is
//   confirmed, then positions (OnRspQryPosition), working and done orders
//   (OnRspQryOrder), deals (OnRspQryDeal) and the investor record
//   (OnRspQryAccountInfo) arrive in this order, each answer with request_id
//   START_UP_REQUEST_ID. The start-up is finished with the first OnRspQryAccountInfo
//   after that OnRspLogin (NO_RECORDS_ERROR when the front has no investor
//   record); queries queued meanwhile are sent after it. The start-up
//   finishes only with the account's records: a start-up query the front
//   turns away with its flow-control error (90) is sent again after the
//   query pace (KestrumTimings::pace_ms), a refused settlement confirmation
//   too, each within KestrumTimings::startup_wait_ms (20 s) from its first
//   sending. A failed start-up ends in OnRspLogOut with START_UP_FAILED_ERROR
//   instead, its text naming the step and the front's reason and code: the
//   settlement still refused or unanswered at that bound, a start-up query
//   still refused, failed at the front (no error record of it is raised) or
//   unanswered. Until the start-up has confirmed the settlement SendOrder
//   refuses (SETTLEMENT_NOT_CONFIRMED).
//   A lost connection raises OnDisconnected; the library reconnects, logs in
//   and runs the start-up again by itself (a new OnRspLogin). Orders sent
//   before keep the caller's numbers (private_no, algo_no, group_no,
//   inner_no: the terminal's batch numbers travel in algo_no) in every later
//   callback about them (order, deal and cancel returns, the start-up's
//   order and deal answers), through a reconnection, a LoginToServer that
//   replaces the session, and returns that arrive during their start-ups.
//   A connection lost during the start-up (from its OnRspLogin until it has
//   finished) fails it instead: OnRspLogOut with START_UP_FAILED_ERROR is
//   then the one report, no OnDisconnected comes before or after it, and the
//   session is not reconnected.
#pragma once

#include <string>

#include "CST.pb.h"

#define KESTRUMAPI_EXPORT __attribute__((visibility("default")))

// Error id of a query answer that found nothing.
constexpr int NO_RECORDS_ERROR = 100;
// Error id of the library's own answer to a queued query that the front did
// not answer in time (KestrumTimings::query_answer_ms in Hooks.h, 20 s by
// default, from the sending or the answer's latest record).
constexpr int QUERY_UNANSWERED_ERROR = -11;
// Error id of the library's own answer to a queued query that could not be
// sent at its turn: the session is not logged in, or the trade API refused
// the request for a reason other than its flow control.
constexpr int QUERY_NOT_SENT_ERROR = -12;
// Request id that the queries of an account's start-up carry in their answers.
constexpr int START_UP_REQUEST_ID = -100;
// Error id of the OnRspLogOut that reports a failed start-up (the text names
// the step); the session's API object is released and a new login starts over.
constexpr int START_UP_FAILED_ERROR = -1;
// Code in GetLastRefusal of an order refused because the account's
// settlement is not confirmed (from its login answer until its start-up has
// confirmed it; a start-up that cannot confirm it fails).
constexpr int SETTLEMENT_NOT_CONFIRMED = -13;

class KESTRUMAPI_EXPORT KestrumApi {
 public:
  // Initialises the ACE run time (counted: once per construction). Creates
  // nothing else.
  KestrumApi();
  // There is nothing to copy.
  KestrumApi(const KestrumApi& other);
  KestrumApi& operator=(const KestrumApi& other);
  // Frees nothing and does not unregister: call Release first.
  virtual ~KestrumApi();

  // "1.2.623.1"; needs no Init.
  static const char* GetVersion();
  // Why the calling thread's last request call (LoginToServer, LogOutFromServer,
  // SendOrder, SendDelOrder, the queries, ReqMoneyIo) returned false: the
  // library's log line of the refusal (GBK); "" when it returned true. A
  // refusal of the trade API carries its code ("RetCode"/"ErrorCode"), one per
  // cause: -1 the front is not connected, -2 too many queries unanswered and
  // -3 over the queries per second (the front's flow control), -4 the link's
  // output queue is full, -5 a null record; -100 the session has no API
  // object. The library's own: SETTLEMENT_NOT_CONFIRMED ("ErrorCode=[-13]").
  static std::string GetLastRefusal();

  // Makes this object the target of every later callback (a later Init on
  // another object moves them there). Both arguments are ignored. Returns true.
  virtual bool Init(int nMode, const std::string& strParam);
  // Logs every logged-in session out of CTP, then stops and frees every
  // session. Called from outside the callbacks, no callback reaches the
  // registered object after it returns; called from a callback, running
  // callbacks of other sessions may still finish (retired sessions, above).
  // No OnRspLogOut is raised for it. Returns true.
  virtual bool Release();

  // --- callbacks (overridden by the caller) ---

  // The account's front connection was lost; the library reconnects and logs
  // in again by itself. Not raised when a login replaces the session, nor
  // during a start-up (its OnRspLogOut reports the loss; see the top).
  virtual void OnDisconnected(const std::string& account_no) = 0;
  // Answer to a CTP login. error_id 0: logged in, the account's start-up
  // (settlement confirmation, positions, orders, deals, investor, answers with
  // START_UP_REQUEST_ID) follows. Otherwise the front's refusal.
  virtual void OnRspLogin(const CST::RspLogin& rsp, int error_id, const std::string& text) = 0;
  // The account is logged out: answer to the CTP logout (callback thread), or
  // a queued logout (start-up thread, error 0, "退出"), or a failed start-up
  // (start-up thread, non-zero error id, text naming the step that failed).
  virtual void OnRspLogOut(const CST::RspLogOut& rsp, int error_id, const std::string& text) = 0;
  // Order accepted and working ("a"), traded in part ("p") or wholly ("c",
  // nvol 0), or refused ("e"). cvol and nvol count every fill the library has
  // seen, in this return, a trade return or an order-query answer, each
  // trade once: a fill's order return, its trade return and a query answer
  // come in any order (fronts send answers and returns on separate flows),
  // an answer built before a fill never lowers the volumes and one built
  // after it never counts the fill again. So status and volumes agree with
  // each other and with the text; a wholly traded order never reads working
  // again, and vol - cvol (= nvol) is the true untraded rest.
  // The front's first return of an order, before the exchange has numbered
  // it, is not raised: the first OnRspOrder of an accepted order carries its
  // exchange number (exch, sys_order) and its reference (local_no, front_id,
  // session_id) together. private_no is the caller's number of the order as
  // sent (0 when unknown).
  virtual void OnRspOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) = 0;
  // Order cancelled ("b" after a partial fill, "d" with nothing traded), or a
  // cancel refused by the front (error_id non-zero, status unchanged).
  virtual void OnRspDelOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) = 0;
  // One fill; status "p" or "c" of the order after it. Raised for every trade
  // return, so a trade the exchange reports twice (or replays after a
  // reconnect) arrives twice with the same sys_match; the order's volumes
  // count it once. A caller that counts deals keys them by exch, sys_order,
  // sys_match and the account's trading day (GetTradingDate: exchanges number
  // trades afresh each trading day; match_date is the fill's calendar date,
  // which differs from it in the night session).
  virtual void OnRspDeal(const CST::DealData& deal, int error_id, int private_no, const std::string& text) = 0;
  // Query answers, one record per call; is_last marks the answer's last one
  // (a fund answer is its one record). request_id is the id the query was
  // given (START_UP_REQUEST_ID for the start-up's), and every record with an
  // account_no field names the account, so that the answers of many
  // accounts' queries are told apart. Every queued query is answered, once:
  // - with its records;
  // - found nothing: one record with only account_no (broker_id for the
  //   banks) and NO_RECORDS_ERROR;
  // - failed at the front: one such record with the front's error id and
  //   text (an error answer of its own kind or an OnRspError for its id);
  // - turned away by the front's flow control (error 90, as an OnRspError or
  //   in the query's own answer): not raised, the query is sent again at the
  //   head of the queue after the query pace, within the bound below from
  //   its first sending;
  // - not answered by the front within KestrumTimings::query_answer_ms (20 s
  //   from its first sending or its answer's latest record), or still turned
  //   away with 90 then: one record with QUERY_UNANSWERED_ERROR; a late
  //   answer of the front is then dropped. The front may go on counting
  //   such a query in flight until its session ends, and turn every later
  //   query away: so when the front then turns a later query of that
  //   session away with 90 (or one for its whole bound), the library starts
  //   a new session for the account (once per login): it closes the
  //   connection, which raises
  //   OnDisconnected, reconnects and logs in again like after any lost
  //   connection (OnRspLogin, the start-up; orders keep the caller's
  //   numbers, see the top), and the account's queued queries wait for that
  //   start-up and are sent after it (a new session not logged in within
  //   KestrumTimings::startup_wait_ms no longer holds them);
  // - not sendable at its turn (not logged in, refused by the trade API):
  //   one record with QUERY_NOT_SENT_ERROR.
  // These error records come on the account's CTP callback thread like the
  // front's answers (on its start-up thread when the session has no API
  // object). Queries still queued when their session is replaced, logged out
  // or released are dropped without an answer.
  // The order answers are the library's copies (order-query answers are
  // merged with what returns said, see OnRspOrder).
  virtual void OnRspQryFund(const CST::FundData& fund, int error_id, int request_id, const std::string& text) = 0;
  virtual void OnRspQryOrder(const CST::OrderData& order, int error_id, int request_id, const std::string& text,
                             bool is_last) = 0;
  virtual void OnRspQryDeal(const CST::DealData& deal, int error_id, int request_id, const std::string& text,
                            bool is_last) = 0;
  virtual void OnRspQryPosition(const CST::PositionData& position, int error_id, int request_id,
                                const std::string& text, bool is_last) = 0;
  virtual void OnRspQryContract(const CST::ContractData& contract, int error_id, int request_id,
                                const std::string& text, bool is_last) = 0;
  virtual void OnRspQryCommiRate(const CST::CommiRateData& rate, int error_id, int request_id, const std::string& text,
                                 bool is_last) = 0;
  virtual void OnRspQryMarginRate(const CST::MarginRateData& rate, int error_id, int request_id,
                                  const std::string& text, bool is_last) = 0;
  virtual void OnRspQryContractBank(const CST::ContractBankData& bank, int error_id, int request_id,
                                    const std::string& text, bool is_last) = 0;
  virtual void OnRspQryAccountRegister(const CST::AccountRegister& reg, int error_id, int request_id,
                                       const std::string& text, bool is_last) = 0;
  virtual void OnRspQryMoneyIo(const CST::MoneyIoData& io, int error_id, int request_id, const std::string& text,
                               bool is_last) = 0;
  virtual void OnRspQryAccountInfo(const CST::AccountInfo& info, int error_id, int request_id, const std::string& text,
                                   bool is_last) = 0;
  // Never raised; give it an empty body.
  virtual void OnReserved(int nReserved) = 0;

  // --- requests (any thread; the library copies what it keeps) ---

  // Starts or restarts the CTP session of req.account_no (an existing session
  // is replaced without a CTP logout and without OnDisconnected). Uses
  // account_no, password, broker_id and the trade front's address: svr_ip
  // and svr_port (the trade front, not the market-data front). The login
  // answer comes as OnRspLogin, then the start-up (see the top of this
  // file). False when a field is longer than CTP takes, the front address is
  // empty, the port is outside 1..65535, or the CTP API object cannot be
  // made. Outside a callback it may block while the replaced session's
  // start-up thread stops and its running callback ends. False also when
  // another login of the account or a Release takes the session over before
  // this one has started.
  bool LoginToServer(CST::ReqLogin& req);
  // Queues a logout behind the account's pending queries; the answer is
  // OnRspLogOut on the start-up thread. True also when the account has no
  // session (nothing is queued).
  bool LogOutFromServer(CST::ReqLogOut& req);
  // Sends a CTP order insert at once; answers as OnRspOrder / OnRspDeal. False
  // (nothing sent, no callback) without a logged-in session, while the
  // account's settlement is not confirmed (SETTLEMENT_NOT_CONFIRMED), on a
  // flag letter it cannot send, an empty contract or a text longer than its
  // CTP field (contract 30 bytes, exch 8), or when CTP refuses the request
  // (GetLastRefusal).
  bool SendOrder(const CST::OrderData& order);
  // The same; when true, sent is a copy of order with the reference it went
  // out under (local_no, front_id, session_id), which its returns and the
  // order-query answers of later runs carry: a caller can file what it
  // keeps about the order before the first return comes.
  bool SendOrder(const CST::OrderData& order, CST::OrderData& sent);
  // Sends a CTP cancel at once. The order is named by account_no and its key:
  // exch and sys_order (the exchange order number; exchanges number their
  // orders each on their own), or front_id, session_id and local_no (also
  // before the exchange has numbered it), or local_no alone (front_id and
  // session_id 0, no sys_order): the order of that reference sent in the
  // account's current session, while it is not finished (a reference is
  // unique only within its session: an order of an earlier session, before
  // a reconnection included, needs its front_id and session_id). sys_order
  // without exch names the account's order of that number still working,
  // when only one is (a finished order of that number on another exchange
  // does not stand in its way); with front_id, session_id and local_no
  // besides, the one they name. Parts of the key that are given must all
  // name the same order, and an order_date that is given must be the
  // order's trading day: a record of another trading day never cancels
  // today's order of its number. The library takes the rest from its copy
  // of the order; its copies of a trading day are forgotten when the
  // account's login answer brings the next one. What follows:
  // - cancelled: OnRspDelOrder with status "d" (nothing traded) or "b" (part
  //   traded), error 0, and the order's own private_no (not the cancel's);
  // - refused by the front (a finished order, ...): OnRspDelOrder
  //   with the front's error id and text and the order's unchanged status;
  // - a fill that beats the cancel: OnRspDeal first, then the above: cancelled
  //   ("b") for the rest, or refused when nothing was left;
  // - refused by the exchange after the front took it: nothing is raised.
  // False (nothing sent, no callback) without a logged-in session, for an
  // exch longer than 8 bytes or a sys_order longer than 20, for an
  // order the library does not know (or cannot tell from another of its
  // number, or one named by its reference alone that has finished), or when
  // CTP refuses the request; GetLastRefusal says which.
  bool SendDelOrder(const CST::OrderData& order);

  // Queries: queued on the account's start-up thread, which sends at most one
  // every 1010 ms, after the start-up. request_id comes back in the answers
  // (every query is answered once, see the query answers above). False when
  // the account has no session, a contract is longer than its CTP field (30
  // bytes) or the request cannot be queued (GetLastRefusal); true otherwise (a query of a session that is not
  // logged in is answered with QUERY_NOT_SENT_ERROR when its turn comes).
  bool QueryOrder(const CST::ReqQryOrder& req, int request_id);
  bool QueryDeal(const CST::ReqQryDeal& req, int request_id);
  bool QueryPosition(const CST::ReqQryPositon& req, int request_id);
  bool QueryFund(const CST::ReqQryFund& req, int request_id);
  bool QueryContract(const CST::ReqQryContract& req, int request_id);
  bool QueryCommiRate(const CST::ReqQryCommiRate& req, int request_id);
  bool QueryMarginRate(const CST::ReqQryMarginRate& req, int request_id);
  bool QueryContractBank(const CST::ReqQryContractBank& req, int request_id);
  bool QueryAccountRegister(const CST::ReqQryAccountRegister& req, int request_id);
  bool QueryMoneyIo(const CST::ReqQryMoneyIo& req, int request_id);
  // Only account_no of info is used.
  bool QueryAccountInfo(const CST::AccountInfo& info, int request_id);

  // Sends a bank-futures transfer at once: direction "01" bank to futures,
  // "02" futures to bank. False without a logged-in session, for any other
  // direction or an oversize field, or when CTP refuses it. Its answers are
  // not followed; query the transfer records with QueryMoneyIo.
  bool ReqMoneyIo(const CST::ReqMoneyIo& req);

  // The trading day the account's CTP session reports; "" without a session
  // or API object. Never null; the text stays valid until the process ends.
  const char* GetTradingDate(const char* account_no);

  // True when a CTP trade front at address:port accepts a connection within
  // 3 seconds (a refused connection is tried again every half second).
  // Blocks the caller meanwhile (a plain connection, made on the caller's
  // thread: it also works from a callback). False for an empty
  // address, a port outside 1..65535 or a host that cannot be resolved.
  bool SendPingToServer(const char* address, int port);
};
