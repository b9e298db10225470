// The library's one process-wide object: trade sessions, request ids and the
// order caches.
#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "AdaptiveMutex.h"
#include "CstValues.h"
#include "KestrumApi.h"
#include "OrderKey.h"
#include "ThostFtdcTraderApi.h"

class CTradeReceiver;
class CInitThread;
class CBaseLog;
class AccountOrders;

// The library's request result when the session has no API object to send
// with; apart from every code of the trade API (THOST_REQ_...).
constexpr int NO_API_OBJECT = -100;

namespace kapi {
// Marks the calling thread as one that raises the caller's callbacks (a CTP
// callback thread, a start-up thread). Such a thread may be what another
// library thread waits for: it never joins a start-up thread.
void MarkCallbackThread();
bool OnCallbackThread();
}  // namespace kapi

// One client account's CTP trading session. Written by the login path, the CTP
// callback thread and the start-up thread at once: the flags and numbers are
// atomics, the rest is guarded.
struct TradeSession {
  TradeSession();
  ~TradeSession();

  // Copies under `lock`.
  CST::ReqLogin Login();
  // Calls fn(login) under `lock`, for filling request records without a copy.
  template <class Fn>
  void WithLogin(Fn fn) {
    std::lock_guard<std::mutex> guard(lock);
    fn(static_cast<const CST::ReqLogin&>(login));
  }
  std::shared_ptr<CInitThread> InitThread();

  // Calls fn(api) while the API object is guaranteed to live (shared hold);
  // NO_API_OBJECT when there is none. fn must not release the API object.
  template <class Fn>
  int WithApi(Fn fn) {
    std::shared_lock<std::shared_mutex> hold(api_lock);
    if (api == nullptr) return NO_API_OBJECT;
    return fn(api);
  }
  // Takes the API object away (waits for senders in flight); the caller
  // releases it. Null when there was none.
  CThostFtdcTraderApi* TakeApi();

  // The next order reference (order_ref + 1, stored back); false when the
  // references of this session are used up.
  bool NextOrderRef(int* ref);
  // Raises order_ref to ref when ref is a valid reference above it.
  void RaiseOrderRef(int ref);

  std::mutex lock;  // guards login, receiver, init_thread and generation
  CST::ReqLogin login;
  // Raised by each login and by Release: a login installs its API object only
  // if no other one has taken the session since it began.
  unsigned long long generation = 0;
  std::atomic<bool> logged_in{false};
  std::shared_mutex api_lock;  // guards api
  CThostFtdcTraderApi* api = nullptr;
  std::unique_ptr<CTradeReceiver> receiver;
  std::atomic<int> front_id{0};
  std::atomic<int> session_id{0};
  std::atomic<int> order_ref{0};
  std::atomic<int> contract_query_failures{0};
  std::shared_ptr<CInitThread> init_thread;
  std::atomic<bool> settlement_confirmed{false};  // by the current login's start-up
  // The account's order caches, found once (see CTradeDispatcher::OrdersOf).
  std::atomic<AccountOrders*> orders{nullptr};
};

// An order reference is usable only in 0 < ref < INT_MAX.
inline bool IsValidOrderRef(long long ref) { return ref > 0 && ref < INT_MAX; }

// The cached form of an order.
struct OrderRecord {
  OrderRecord() { Reset(); }
  void Reset();
  void SetSysOrderId(const char* text);
  // Sets cvol and nvol from the traded volumes below, and a status that
  // agrees with them: a working order with fills reads "p", a wholly traded
  // one "c" (never working again), a cancel after fills "b".
  void SettleFills();

  CST::OrderData order;
  int front_id;
  int session_id;
  char sys_order_id[21];  // CTP's OrderSysID as the order return carried it
  // Counts a trade return's volume into traded_counted unless the trade
  // (its trading day and trade number) was counted already; false then.
  bool CountTrade(const std::string& trade_key, int volume);

  // The traded volume two ways: the sum of the distinct trades counted from
  // the trade returns, and the highest the exchange's order returns and query
  // answers reported. Either may be ahead: a fill's trade return, its order
  // return and a query answer come in any order, on separate flows. The
  // order's cvol is the one ahead (SettleFills); neither is ever lowered or
  // restarted, so a trade is counted once whatever arrives around it.
  int traded_counted;
  int traded_reported;
  // The trades counted into traded_counted ("TradingDay|TradeID").
  std::vector<std::string> counted_trades;
};

// An order as the caches keep it all day. A day may bring hundreds of
// thousands of orders: a parsed OrderData takes a heap string for each text
// field it holds, so the order's fields are kept as their protobuf wire bytes
// (one buffer) and parsed again by a look-up. The fill bookkeeping
// (OrderRecord's traded volumes and counted trades) is kept as it is.
struct StoredOrder {
  // Packs record; wire keeps its capacity (a blank's reserved buffer takes
  // the bytes without fresh memory).
  void Pack(const OrderRecord& record);
  void Expand(OrderRecord* record) const;
  // The order's fields alone.
  CST::OrderData Order() const;

  std::string wire;  // CST::OrderData, serialised
  int front_id = 0;
  int session_id = 0;
  int traded_counted = 0;
  int traded_reported = 0;
  char sys_order_id[21] = {};
  std::vector<std::string> counted_trades;
};

// The caches hold each order as an immutable shared copy: a look-up copies
// the pointer under the cache lock and expands the order after it, and one
// copy can be stored under several keys.
using OrderRecordPtr = std::shared_ptr<const StoredOrder>;

// The caches key an order by OrderKey (include/OrderKey.h), on any day: an
// account's caches hold one trading day (StartTradingDay forgets the rest).
// The table by reference holds keys by session, hashed by their session's
// fields.
struct SessionKeyHash {
  size_t operator()(const OrderKey& key) const;
};

// An order's copies under its reference: the latest (dropped when its
// account logs in again or its front reconnects) and the one the caller sent
// (kept, so that the start-up's order query can give the caller's numbers
// back). Either can be empty.
struct OrderCopies {
  OrderRecordPtr latest;
  OrderRecordPtr sent;
};

// One account's order caches by fully flagged reference key. A look-up hashes
// into this small table instead of walking one tree of every account's orders
// (a group order touches many accounts in turn, and a deep tree of them costs
// a cache miss per level), and each account has its own lock: a caller sending
// to one account does not wait for the callback threads storing the answers of
// others.
//
// A sent order's entry is only put on a short shelf by the sender (its node is
// made before the lock): hashing it into the table touches the table's cold
// buckets and nodes, several cache misses that a group order would pay once per
// account on the sender's thread. The next look-up under the lock, usually the
// callback thread storing the order's first answer, files the shelf first.
class AccountOrders {
 public:
  using Table = std::unordered_map<OrderKey, OrderCopies, SessionKeyHash>;

  AdaptiveMutex lock;
  // Under the lock: the trading day of the account's last login answer ("" before
  // the first); its orders are of that day.
  std::string trading_day;

  // Under the lock: the table with every shelved entry filed.
  Table& Settled();
  // Under the lock: an entry as sent; one already under its key takes its
  // copies. The shelf is filed first when full.
  void AddSent(Table::node_type&& node);

 private:
  static constexpr int kShelf = 4;
  Table::node_type m_shelf[kShelf];
  int m_nShelved = 0;
  Table m_byRef;
};

// Blank records for the orders callers send, made ahead on a thread of the
// stock's own. Every order sent is kept all day, so the sender would take
// fresh memory for each: its stored copy, the copy's wire buffer and its
// cache entry (the sender packs the order from a record of its thread's).
// On a virtual machine with shadow page tables the process's first touch of
// each fresh page exits to the hypervisor, which the kernel's faulting in
// ahead (HeapReserve.h) does not spare; measured, it was a quarter of a
// group order's time on the sender. A blank is made and touched on the stock's
// thread, and its wire buffer is reserved, so the sender fills it without
// fresh memory. Up to kFull blanks (about 0.3 KiB each) wait; below kLow the
// thread is woken to make more; it sleeps otherwise.
class RecordStock {
 public:
  struct Blank {
    std::shared_ptr<StoredOrder> record;
    AccountOrders::Table::node_type entry;  // its cache entry, key and copies to be set
  };

  RecordStock() = default;
  ~RecordStock();
  RecordStock(const RecordStock&) = delete;
  RecordStock& operator=(const RecordStock&) = delete;

  // A blank; one made on the spot when the stock is out. Starts the thread
  // on first use. Any thread.
  Blank Take();
  // Ends the thread (the next Take starts it again). Any thread but the
  // stock's own, several at once: each returns once the thread has ended.
  void Stop();

 private:
  static constexpr size_t kFull = 512;
  static constexpr size_t kWireReserve = 112;
  static constexpr size_t kLow = 256;
  static Blank Make();
  void Run();

  std::mutex m_stopLock;  // held through a whole Stop
  std::mutex m_lock;      // guards the members below
  std::condition_variable m_wake;
  std::vector<Blank> m_blanks;
  bool m_asked = false;
  bool m_stop = false;
  bool m_started = false;
  std::thread m_thread;
};

// The accounts' caches, made on first use and kept as long as the table.
class OrderRefTable {
 public:
  AccountOrders& For(const std::string& account_no);
  // Null when the account has none.
  AccountOrders* Find(const std::string& account_no);

 private:
  std::shared_mutex m_lock;
  std::unordered_map<std::string, std::unique_ptr<AccountOrders>> m_accounts;
};

class CTradeDispatcher {
 public:
  CTradeDispatcher();
  ~CTradeDispatcher();

  // The process-wide dispatcher, made on first use.
  static CTradeDispatcher* Instance();
  // The dispatcher when it has been made and not yet destroyed, else null.
  static CTradeDispatcher* IfMade() { return s_made.load(); }

  void SetCallback(KestrumApi* target) { m_pCallback.store(target); }
  // Unregisters target if it is the registered one.
  void ForgetCallback(KestrumApi* target) { m_pCallback.compare_exchange_strong(target, nullptr); }
  KestrumApi* Callback() const { return m_pCallback.load(); }

  bool FindSession(const std::string& account_no, std::shared_ptr<TradeSession>& session);
  int TakeRequestId();

  bool LoginToServer(const CST::ReqLogin& req);
  void ReqUserLogin(const std::string& account_no);
  // Queued logout: logs out of CTP, releases the API object, raises
  // OnRspLogOut(0, "退出"). False when not logged in, or when owner (the
  // start-up thread that runs it) has been replaced by a login or Release.
  bool LogoutAccount(const std::string& account_no, const CInitThread* owner = nullptr);
  // Failed start-up of thread: as LogoutAccount whether logged in or not,
  // reporting START_UP_FAILED_ERROR with text; nothing when a login has
  // replaced the thread meanwhile.
  void FailStartUp(const std::string& account_no, const CInitThread* thread, const std::string& text);
  bool SendPingToServer(const char* address, int port);
  // Ends every session (each logged-in one with a CTP logout) and, from
  // outside the callbacks, stops the library's threads but the log's.
  void Release();
  const char* GetTradingDate(const char* account_no);

  // sent (when given) gets the order as it went out: its reference
  // (local_no, front_id, session_id) is known before its first return.
  bool SendOrder(const CST::OrderData& order, CST::OrderData* sent = nullptr);
  bool SendDelOrder(const CST::OrderData& order);
  bool SendMoneyIo(const CST::ReqMoneyIo& req);
  // Puts a serialised request on the account's start-up thread. False without
  // a session, when the thread has ended or the request does not fit.
  bool QueueRequest(const std::string& account_no, int type, const std::string& data, int request_id);

  // Order caches. The copies are made before a cache lock is taken; pass an
  // rvalue when the record is not needed afterwards.
  void CacheOrder(OrderRecord record, int local_no, int session_id, int front_id);
  bool FindOrderByRef(const std::string& account_no, int local_no, int session_id, int front_id, OrderRecord& record);
  // An empty exchange matches the account's order of that number on any
  // exchange: the only one, or else the only one still working. Orders of
  // another trading day than the account's are left out. False when none or
  // several match.
  bool FindOrderBySys(const std::string& account_no, const std::string& exch, const std::string& sys_order,
                      OrderRecord& record);
  // The order a cancel names (KestrumApi::SendDelOrder): by exchange and
  // number, by number alone as FindOrderBySys (the caller's front, session and
  // reference choosing among several), by front, session and reference
  // before the number is known, or by reference alone: the order of that
  // reference of the account's current session (current_front,
  // current_session) while it is not finished. False when none or several
  // match, or when the caller's reference or trading day is not the found
  // order's; a reason other than "none" is given with kapi::Refuse.
  bool FindOrderToCancel(const CST::OrderData& order, int current_front, int current_session, OrderRecord& record);
  // The trading day of an accepted login answer. When it is not the
  // account's last one, every order of the account that the library kept
  // (the caches by reference and by number) belongs to a day
  // gone and is forgotten.
  void StartTradingDay(const std::string& account_no, const std::string& day);
  // A query answer's order that the library already knows (by reference of
  // its session, or by exchange and exchange order number) keeps the caller's
  // numbers and cached fields; the answer's own fields win. False when the
  // order is new to the library.
  bool MergeKnownOrder(OrderRecord& record);
  // The library's copy of an order that a return names by its reference in
  // its session (answer: the return's order): the latest copy, else the copy
  // under its exchange number, else the copy as the caller sent it, so that
  // a return that comes while a new session's start-up has dropped the
  // latest copies still carries the caller's numbers. False when the order is
  // new to the library.
  bool FindReturnedOrder(const CST::OrderData& answer, int session_id, int front_id, OrderRecord& record);
  void EraseAccountOrders(const std::string& account_no);

 private:
  // The copies of an answer's order: known, the latest by reference (when
  // same_latest, only if it is the same order) or else the one under its
  // exchange number; sent, the copy as sent, when known is not found and it
  // matches the answer.
  void KnownCopies(const CST::OrderData& answer, int session_id, int front_id, bool same_latest, OrderRecordPtr& known,
                   OrderRecordPtr& sent);
  // CacheOrder without raising the session's order_ref: stored is fields
  // packed.
  void StoreOrder(const OrderRecord& fields, OrderRecordPtr stored, int local_no, int session_id, int front_id);
  // Stores a record the caller has just sent under its new reference, as the
  // latest copy and as sent, in the blank's cache entry.
  void StoreSentOrder(AccountOrders& orders, RecordStock::Blank&& blank, const std::string& account_no, int local_no,
                      int session_id, int front_id);
  // The session's account's caches.
  AccountOrders& OrdersOf(TradeSession& session, const std::string& account_no);
  // The account's trading day as its last login answer gave it ("" unknown).
  std::string TradingDayOf(const std::string& account_no);
  // The account's cached orders numbered sys_order on any exchange, less
  // those of another trading day than day (when known).
  std::vector<OrderRecordPtr> OrdersNumbered(const std::string& account_no, const std::string& sys_order,
                                             const std::string& day);
  // Sends a CTP logout when logged in and asked to, releases the API object,
  // clears logged_in. With an owner, only while owner is still the session's
  // start-up thread (false otherwise): the check and the taking of the API
  // object are one step, so a replaced thread never ends its successor.
  // The session's receiver is freed with its API object.
  bool EndSession(TradeSession& session, bool send_logout, const CInitThread* owner = nullptr);
  // Whether owner is still the start-up thread of the account's session.
  bool StillOwns(const std::string& account_no, const CInitThread* owner);
  void RaiseLogOut(const std::string& account_no, int error_id, const std::string& text);
  // Stops a replaced start-up thread. It is joined only when the caller is not
  // a thread of the library: that thread may be waiting (in the release of an
  // API object) for the very callback that replaces it. Otherwise it is kept
  // for a later join.
  void StopThread(const std::shared_ptr<CInitThread>& thread);
  // Joins the kept threads that have ended; with wait_all all of them, and
  // waits until every retired API object is freed.
  void JoinRetired(bool wait_all);
  // Releases api (may be null), then frees its receiver and runs then. On a
  // callback thread it never waits for a callback of the object: the object
  // is retired (stopped at once; a callback of it running elsewhere may
  // finish), and the rest happens once no callback of it runs any more.
  void ReleaseApi(CThostFtdcTraderApi* api, std::unique_ptr<CTradeReceiver> receiver, std::function<void()> then = {});
  // Starts the session's API object if the session is still at generation.
  void StartApi(TradeSession& session, unsigned long long generation);
  // Release; without CTP logouts at the process's exit, when the exiting
  // thread's thread-local buffers that a send would use are already gone.
  void ReleaseAll(bool send_logouts);

  // A new trading day that forgets this many of an account's orders gives
  // the freed pages back to the system.
  static constexpr size_t kTrimAfterOrders = 1000;
  static std::atomic<CTradeDispatcher*> s_made;
  // Read by every request and callback, written by logins and Release.
  std::shared_mutex m_SessionLock;
  std::unordered_map<std::string, std::shared_ptr<TradeSession>> m_mapSession;
  std::atomic<KestrumApi*> m_pCallback{nullptr};
  CBaseLog* m_pLog = nullptr;
  // Each account's order copies by reference, under the account's own lock.
  OrderRefTable m_mapOrderRef;
  RecordStock m_RecordStock;
  // Every account's orders by exchange and number (exchanges number their
  // orders each on their own).
  AdaptiveMutex m_OrderLock;  // guards m_mapOrderSys
  std::map<OrderKey, OrderRecordPtr> m_mapOrderSys;
  // The request counter: taking an id is one atomic step.
  std::atomic<int> m_nRequestId{0};

  // Serialises the table work of logins and Release. Never held while an API
  // object is released or a thread joined: both may wait for a callback, and
  // a callback may log in.
  std::mutex m_LoginLock;
  // Trading dates handed out; kept so that the texts outlive every session.
  std::mutex m_DateLock;
  std::set<std::string> m_setTradingDates;
  // Start-up threads stopped from a callback thread (it may be what they wait
  // for), joined by a later call from outside the callbacks, and the count of
  // API objects retired from a callback thread and not yet freed, which
  // Release from outside the callbacks waits for.
  std::mutex m_RetiredLock;
  std::condition_variable m_RetiredDone;
  std::vector<std::shared_ptr<CInitThread>> m_vecRetired;
  int m_nRetiredApis = 0;
};
