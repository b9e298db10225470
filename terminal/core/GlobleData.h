// The terminal's single store of trading state and the controller through
// which the GUI drives trading.
//
// Threads: Init, Exit, Login, LoginMarket and LogOut run on the GUI thread;
// the On... handlers on the trading library's and the market-data API's
// callback threads; SendOrder, SendDelOrder, the queries and FindOrder on the
// GUI thread, the reactor thread (fund refresh) and CBackProcessThread
// (change price). The maps of trading records are CLockMaps; the two plain
// maps (the contracts each tab shows for the run, the pending-quote index)
// live under m_ShownLock and m_QuoteLock. All are private: the store reads a
// CLockMap with Get/CollectMatching/Snapshot or under its m_Lock, never through a
// pointer kept after the lock is released, and hands copies out through its
// named operations (a visitor runs under one map's lock). No operation holds
// two map locks at once. Counters and flags shared by threads are atomics.
//
// Window messages go to GetMainWnd(); with no main window nothing is sent or
// posted and nothing is allocated. State records reach the GUI as snapshot
// copies (the handler reads them and never frees them). A client account's
// login report waits out its pause on the store's own report queue, never on
// the library's callback threads (which many accounts share).
//
// Texts are GBK bytes in std::string.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "CST.pb.h"
#include "DealIndex.h"
#include "LockMap.h"
#include "OrderVolumeInfo.h"
#include "ReactorThread.h"
#include "StoreKeys.h"
#include "WinApi.h"

class KestrumApi;
class CMarketEngine;
class CLog;
class CBackProcessThread;
class CConfig;
class CLoginReportQueue;
struct QuoteTabItem;

// Login state of one trading account or of the market-data link.
struct AccountState {
  CST::ReqLogin login;
  bool connected = false;
  bool logged_in = false;
  int32_t is_market = 0;       // 1 for the market-data link
  char status_text[256] = {};  // zero-terminated GBK
};

// What the store asks of the trading library. The default forwards to the
// trade engine (false/"" while there is none); tests put a fake in its place.
class ITradeLink {
 public:
  virtual ~ITradeLink() = default;
  virtual bool LoginToServer(CST::ReqLogin& req) = 0;
  virtual bool LogOutFromServer(CST::ReqLogOut& req) = 0;
  virtual bool SendOrder(const CST::OrderData& order) = 0;
  // SendOrder that also tells the reference the order went out under
  // (local_no, front_id, session_id in sent); a link that cannot tell leaves
  // sent as it was.
  virtual bool SendOrderAs(const CST::OrderData& order, CST::OrderData& /*sent*/) { return SendOrder(order); }
  virtual bool SendDelOrder(const CST::OrderData& order) = 0;
  virtual bool QueryFund(const CST::ReqQryFund& req, int request_id) = 0;
  virtual bool QueryPosition(const CST::ReqQryPositon& req, int request_id) = 0;
  virtual bool QueryContract(const CST::ReqQryContract& req, int request_id) = 0;
  virtual bool QueryCommiRate(const CST::ReqQryCommiRate& req, int request_id) = 0;
  virtual bool QueryMarginRate(const CST::ReqQryMarginRate& req, int request_id) = 0;
  virtual bool QueryAccountInfo(const CST::AccountInfo& info, int request_id) = 0;
  virtual std::string GetTradingDate(const std::string& account_no) = 0;
};

class CGlobleData {
  // The program's log when the store made it. The first member, so that it
  // is destroyed last, after every member that may still write to it.
  std::unique_ptr<CLog> m_pLog;

 public:
  // withLog: create the program's one CLog ("Kestrum", level 3, mode 1, dir
  // "log"); the singleton does, tests need not. Without settings no saved
  // quote tab shows a contract.
  explicit CGlobleData(bool withLog = true);
  // config: the settings whose saved quote tabs show contracts; it outlives
  // the store.
  explicit CGlobleData(const CConfig& config, bool withLog = true);
  ~CGlobleData();
  CGlobleData(const CGlobleData&) = delete;
  CGlobleData& operator=(const CGlobleData&) = delete;

  // --- lifecycle and logins (Part of the GUI thread) ---

  // Creates both engines, initialises the library, starts the reactor thread
  // and CBackProcessThread. Runs once; always true.
  bool Init();
  // Ends the reactor loop, stops CBackProcessThread, releases the library and
  // deletes the engines (if Init ran), saves orderbatch.dat, clears the
  // trading maps and deletes the CTP flow files. Safe without Init.
  bool Exit();
  bool Login(const CST::ReqLogin& req, std::string& text);
  bool LoginMarket(const CST::ReqLogin& req, std::string& text);
  bool LogOut(const CST::ReqLogOut& req, std::string& text);
  void OnConnectState(const std::string& account_no, bool connected, const char* text, int32_t is_market);
  void OnAccountState(const std::string& account_no, bool logged_in, const char* text, int32_t is_market);

  // A copy of the market-data link's state.
  AccountState GetMarketState() const;
  // True when account_no has a logged-in state in m_mapAccount.
  bool IsLoggedIn(const std::string& account_no) const;
  // True from an account's successful login answer until the start-up's
  // order answer has ended (or the account is out again): its positions and
  // orders are being refilled and the front may not yet take its orders, so
  // orders, cancels, change price and the close figures wait ("正在初始化").
  bool IsStartingUp(const std::string& account_no) const;
  // The account's trading day as the library has it from its login; empty
  // while it has none.
  std::string TradingDayOf(const std::string& account_no);
  // The last record of the account's start-up order answer has been stored
  // (the positions came before it). The account is listed for the order
  // view (TakeRefilledAccounts): orders it shows that the store no longer
  // holds (another trading day's, expired) go.
  void OnStartUpRefilled(const std::string& account_no);
  // Then, once the order view has been told (WM_ORDERS_PENDING): what was
  // filed on sends the answer named goes now; sends numbered below
  // listedBefore (the request number when the answer ended; 0 when it
  // failed and so lists nothing for sure) that it did not name end as not
  // arrived. Later sends went after the answer and wait on.
  void EndUnlistedSends(const std::string& account_no, int32_t listedBefore);
  // GUI thread: the accounts whose start-up refill ended since the last call.
  void TakeRefilledAccounts(std::vector<std::string>& out);

  // --- routing, volumes, queries, texts ---

  // Splits a close on "SHFE" into a close-today part and a close part. False
  // with "合约信息不存在!" when the contract is unknown.
  bool SplitCloseOrder(CST::OrderData& order, std::vector<CST::OrderData>& parts, std::string& text);
  // Sends every part of the order. A volume of 0 or less is refused, and so
  // is an order of an account that is still starting up ("正在初始化"). When
  // some parts went out and others were refused, false with a text naming
  // which parts were sent, so that they are not sent again.
  bool SendOrder(CST::OrderData& order, std::string& text);
  // Cancels the live order that order names (its private_no is taken
  // first): the library gets the stored record, never the caller's copy.
  // "客户未登录!", "正在初始化", "本地委托单不存在!" (no such order of this
  // trading day) or "撤单发送失败!" when refused.
  bool SendDelOrder(CST::OrderData& order, std::string& text);
  // False when account_no is empty or bs_flag is not "0"/"1" (nothing
  // changed), or with the reason "合约信息不存在!", "资金信息不存在!" or
  // "费率或保证金不存在!" (the first that is missing) when data is missing.
  // Whatever can be worked out is filled and flagged in info, also the funds
  // of an unknown contract; missing rates are requested. NaN, infinity and
  // the no-value marker DBL_MAX count as missing; lot counts are never
  // negative. While the account starts up the close figures are unknown and
  // the result is false with "正在初始化" (the open figures are filled).
  // QueryMarginRate reports a stored rate without figures as missing.
  bool CalcOrderVolume(OrderVolumeInfo& info, std::string& text);
  bool QueryFund(const CST::ReqQryFund& req, std::string& text);
  bool QueryPosition(const CST::ReqQryPositon& req, std::string& text);
  bool QueryContract(const CST::ReqQryContract& req, std::string& text);
  // Copies the stored rate out; when missing, asks the library (at most one
  // request in flight per account and key, re-asked after a time-out) and
  // returns false.
  bool QueryCommiRate(const std::string& account_no, const std::string& contract, CST::CommiRateData& out);
  bool QueryMarginRate(const std::string& account_no, const std::string& contract, CST::MarginRateData& out);
  // The account holder's name, or "" while unknown (then asked for, at most
  // one request in flight per account).
  std::string GetAccountName(const std::string& account_no);
  // Copies the live order that name names (OrderNameOf: account, exchange,
  // number and trading day; without a number, front, session and order
  // reference within the day), read under the maps' locks; false when the
  // store holds no such order.
  bool FindOrder(const CST::OrderData& name, CST::OrderData& out) const;
  // Whether the exchange can take price for an order of contract: on the
  // contract's tick, and inside the day's limits once a quote has given
  // them (NewPriceCheck.h). A change of price asks before it cancels. False
  // with the rule the price breaks, or "合约信息不存在!" for a contract the
  // store does not know.
  bool CheckNewPrice(const std::string& contract, double price, std::string& text) const;
  std::string GetContractCode(const std::string& code) const;
  static std::string GetExchText(const std::string& exch);

  // --- reading the records (any thread) ---
  //
  // Each operation takes the one map's lock for its own duration and hands
  // out copies. Lists come in the map's key order. A Find with a null out
  // only says whether the record is there.

  bool FindContract(const std::string& code, CST::ContractData* out) const;
  // A price for a log line: with the contract's decimals, the price's own
  // while the contract is unknown.
  std::string LogPriceText(const std::string& contract, double price) const;
  // The latest quote of a contract.
  bool FindQuote(const std::string& code, CST::MarketData* out) const;
  // The login state of a trading account.
  bool FindAccount(const std::string& account_no, AccountState* out) const;
  // Every account that has a login state.
  std::vector<std::string> AccountNos() const;
  // The codes of the contracts of exchange ("": of all exchanges).
  std::vector<std::string> ContractCodes(const std::string& exchange = std::string()) const;
  std::vector<std::string> VarietyCodes() const;
  std::vector<CST::ContractData> CopyContracts(const std::function<bool(const CST::ContractData&)>& match) const;
  std::vector<CST::OrderData> CopyOrders(const std::function<bool(const CST::OrderData&)>& match) const;
  // The orders and deals of one account ("": of every account).
  std::vector<CST::OrderData> AccountOrders(const std::string& account_no) const;
  std::vector<CST::DealData> AccountDeals(const std::string& account_no) const;
  // Visitors run under the map's lock, so they see one consistent state; a
  // visitor must not call back into the store, post to windows or call the
  // library, and keeps no pointer to what it is shown.
  void VisitOrders(const std::function<void(const CST::OrderData&)>& visit) const;
  void VisitAccounts(const std::function<void(const std::string& account_no, const AccountState&)>& visit) const;

  // --- orders sent and not answered yet ---
  //
  // Every part that SendOrder hands to the library waits in the store, as a
  // record with status "待报" and the part's private_no, until whatever first
  // names it by that number: its first return, the start-up's order answer
  // after a reconnection, a deal. The main window sees its row come and go
  // by WM_SENT_ORDER (true, false); the answered order's own row comes with
  // its return. A cancel or a change of price of such an order is filed with
  // it and goes out once the order is stored; what the store or the library
  // refuses then is reported as a refused cancel (through OnDelOrderData) or
  // as WM_CHANGE_PRICE_REFUSED, with the exchange's reason when the order
  // was refused. A send that the start-up's order answer after a
  // reconnection does not list never reached the exchange: its row goes and
  // it is posted as a refused order (WM_ORDER_RETURN, status "e").

  enum class SentFollowUp { kCancel, kChangePrice };
  enum class SentFiling {
    kFiled,     // it goes with the first return
    kAnswered,  // answered meanwhile: answered holds the stored order; act on it now
    kUnknown,   // no such send (nor order) in this run
  };
  // request: account_no and private_no of the send; a change of price also
  // price, vol (0 or less: the untraded rest) and algo_no. A later filing
  // replaces an earlier one.
  SentFiling FileSentOrderFollowUp(const CST::OrderData& request, SentFollowUp what, CST::OrderData& answered);
  // The "待报" record of a send not answered yet; false once it has been.
  bool FindSentOrder(const std::string& account_no, int32_t private_no, CST::OrderData& out) const;
  // The "待报" records that match, in key order (account, private_no).
  std::vector<CST::OrderData> CopySentOrders(const std::function<bool(const CST::OrderData&)>& match) const;
  // Every order of a batch: the stored ones in the order map's key order,
  // then the sends not answered yet; a send answered while they are copied
  // is listed once, as the stored order.
  std::vector<CST::OrderData> OrdersOfBatch(int32_t batch) const;
  // Whatever first names a send once it is stored (its order return, the
  // start-up's order answer, a deal): the send of private_no (of the
  // order's account) is answered, its "待报" row goes, and what was filed
  // for it goes out (at the end of the account's start-up when it is
  // answered during it).
  void OnSentOrderAnswered(const CST::OrderData& order, int32_t private_no);

  // --- batch numbers from the back office ---

  // Gives the order its batch number when it has none yet; true with a copy
  // of the changed order in out (may be null), false when the order is
  // unknown or already has one.
  bool RestoreOrderBatchNo(const OrderKey& key, int32_t batch_no, CST::OrderData* out);
  // Remembers the batch number of an order for orderbatch.dat.
  void RecordOrderBatch(const OrderKey& key, int32_t batch_no);

  // --- returns, query answers, reference data, quotes (trading callbacks) ---

  void OnOrderData(CST::OrderData& order, int32_t error_id, int32_t private_no, const std::string& text);
  void OnDelOrderData(CST::OrderData& order, int32_t error_id, int32_t private_no, const std::string& text);
  void OnDealData(const CST::DealData& deal, int32_t error_id, int32_t private_no, const std::string& text);
  void OnFundData(const CST::FundData& fund);
  void OnPositionData(CST::PositionData& position, int32_t error_id, int32_t request_id, const std::string& text,
                      bool is_last);
  void OnContractData(const CST::ContractData& contract, bool is_last);
  void OnCommiRateData(const CST::CommiRateData& rate);
  void OnMarginRateData(const CST::MarginRateData& rate);
  void OnAccountInfo(const CST::AccountInfo& info);
  void AddQueryOrder(const CST::OrderData& order);
  // An order of the start-up's order answer: its average price from the
  // fills the store knows, its batch number (FillBatchNo); stored and indexed
  // by its exchange's name, and queued for the order view while working.
  void OnQueryOrder(CST::OrderData& order);
  void AddQueryDeal(const CST::DealData& deal);
  // A deal of a query answer: stored (a deal known from its live return
  // keeps that return's state), the states of its order's answered deals
  // worked out again (SettleAnsweredDeals), and queued for the deal view.
  void OnQueryDeal(const CST::DealData& deal);
  // The state of each answered deal of the order at that deal: the order's
  // volume less its fills up to and including that deal, counted in
  // trade-number order within the order's account, exchange, number and
  // trading day; nvol that volume, status "p" while some is left, else "c".
  // Deals known from their live return keep the return's state. Queues the
  // deals it changed and tells whether there were any. Run whenever an
  // answered deal or its order is stored, whichever comes first.
  bool SettleAnsweredDeals(const CST::OrderData& order);
  // GUI thread: exchanges the caller's (empty) list with the pending list.
  void TakeOrderQueue(std::vector<CST::OrderData>& out);
  void TakeDealQueue(std::vector<CST::DealData>& out);
  // Sets the four exchange clock offsets from the login answer's times.
  void SetExchangeTimeDiff(const CST::RspLogin& rsp);
  // Exchange clock minus local clock in seconds for an exchange time "HH:MM:SS"
  // of today, at local time now. "--:--:--" and an empty text give 0; the
  // text is read by position, missing digits as 0.
  static int32_t ExchangeTimeOffset(const std::string& time_text, time_t now);
  void OnMarketData(CST::MarketData& quote);
  void TakeQuoteQueue(std::vector<CST::MarketData>& out);
  // Codes cut to 32 characters, duplicates dropped, sent 1024 at a time.
  // True when every chunk was accepted (an empty list: nothing sent, true);
  // false without a market-data API object or when one chunk was refused.
  bool SubscribeMarketData(const std::vector<std::string>& contracts);
  bool UnSubscribeMarketData(const std::vector<std::string>& contracts);
  // GUI thread: whether a front answers at ip:port, for the login window's
  // speed test: the market-data probe, or the trading library's ping (none
  // without a trade engine). Blocks its caller (a worker).
  std::function<bool(const std::string& ip, int port)> FrontProbeOf(bool quote) const;

  // --- pending quotes and the contracts the quote tabs show ---
  //
  // The pending list holds one quote per contract, the latest: a quote of a
  // contract already pending replaces it in its place, so the list (and the
  // poll) is bounded by the contracts quoted, not by the feed rate.
  //
  // A contract is shown by every saved tab that lists it (the settings) and
  // by every tab it was added to for this run (by title, GBK). That one count
  // decides: a contract is subscribed while it is shown, every market-data
  // login subscribes all shown contracts again (also those whose subscription
  // failed), and it is unsubscribed only when nobody shows it any more.

  // Quotes replaced in the pending list before the GUI took them.
  uint64_t CoalescedQuoteCount() const { return m_nCoalescedQuotes.load(std::memory_order_relaxed); }
  // A page of tab shows code for this run: counted first, then subscribed
  // (false when the send failed; the next login sends it again).
  bool ShowContractForRun(const std::string& tab, const std::string& code);
  // One page of tab closed: its own run rows are released.
  void ReleaseContractsForRun(const std::string& tab, const std::vector<std::string>& codes);
  // The group editor saved tab (the settings already hold its new list):
  // the tab's run rows are gone with its reload; subscribe is sent, and those
  // of dropped and of the released rows that nobody shows are unsubscribed.
  void ApplyTabContracts(const std::string& tab, const std::vector<std::string>& subscribe,
                         const std::vector<std::string>& dropped);
  // Unsubscribes those of the codes that nobody shows; nothing without a
  // market-data API object.
  void UnSubscribeUnshown(const std::vector<std::string>& candidates);
  // How many saved tabs and run tabs show code.
  int ShownCount(const std::string& code) const;
  // Every shown code once: the saved tabs' in order, then the run rows.
  std::vector<std::string> ShownContracts() const;

  // --- batch numbers ---

  // The next request number (query request id, private_no of orders and
  // cancels); atomic.
  int32_t NextRequestNo() { return m_nRequestNo.fetch_add(1); }
  // A new batch number: atomic pre-increment of m_nMaxBatchNo, kept in
  // orderbatch.dat before it is handed out, so that a run killed after
  // sending its orders never hands it out again on the same trading day.
  int32_t NewBatchNo();
  // Raises m_nMaxBatchNo to at least n (atomic maximum); never lowers it.
  void RaiseMaxBatchNo(int32_t n);
  // Writes orderbatch.dat (a new file synced and renamed over the old one):
  // the map's entries and, under the trading day read at login, the highest
  // batch number handed out. When the file was not read in this run, its
  // records are kept beside the map's entries (the map wins on equal keys).
  // Writers take turns, so that an older picture never lands last. A batch
  // order sent through SendOrder has its entry in the map once sent; the
  // sender saves once for the whole batch.
  void SaveOrderBatch();
  // Reads the records of trading_date from orderbatch.dat into m_mapOrderBatch
  // and raises m_nMaxBatchNo.
  void LoadOrderBatch(const std::string& trading_date);

  // --- seams for tests and embedding ---

  // Directory of orderbatch.dat and the CTP flow files ("" = working dir).
  void SetWorkDir(const std::string& dir) { m_strWorkDir = dir; }
  // Replaces the library link (null: back to the trade engine).
  void SetTradeLink(ITradeLink* link);
  // The change-price and fund-refresh worker (null: the store's own).
  void AttachBackProcess(CBackProcessThread* worker) { m_pBackProcess = worker; }
  CBackProcessThread& BackProcess();
  // Milliseconds clock for the query time-outs (default GetTickCount).
  void SetClock(std::function<DWORD()> clock) { m_Clock = std::move(clock); }
  // Pause before each account's WM_CLIENT_LOGIN_RESULT (default 100 ms),
  // taken on the store's report queue; 0 sends at once.
  void SetLoginResultDelay(int ms) { m_nLoginResultDelayMs = ms; }

  // --- members the windows read: atomics, and what the GUI thread alone uses ---

  KestrumApi* m_pTradeEngine = nullptr;  // a CTradeEngine
  CMarketEngine* m_pMarketEngine = nullptr;
  std::atomic<bool> m_bTimeDiffSet{false};
  std::atomic<bool> m_bContractQueried{false};
  std::atomic<int32_t> m_nShfeTimeDiff{0};
  std::atomic<int32_t> m_nCffexTimeDiff{0};
  std::atomic<int32_t> m_nDceTimeDiff{0};
  std::atomic<int32_t> m_nCzceTimeDiff{0};
  std::string m_strQueryAccount;  // GUI thread only
  std::atomic<bool> m_bInit{false};
  std::atomic<int32_t> m_nRequestNo{1};
  std::atomic<int32_t> m_nMaxBatchNo{1};

 private:
  class EngineLink;
  // The engines store the query answers and read a quote's exchange; tests
  // fill and read the maps through their own accessor.
  friend class CTradeEngine;
  friend class CMarketEngine;
  friend struct StoreTestAccess;

  // SettleAnsweredDeals without the queueing: the deals it changed. full:
  // every deal of the order; otherwise from those stored since the last pass.
  std::vector<CST::DealData> SettledDeals(const CST::OrderData& order, bool full = true);

  // --- the trading state, each map under its own lock ---

  mutable std::mutex m_ShownLock;
  // Tab title -> code -> pages that added it for this run; guarded by m_ShownLock.
  std::map<std::string, std::map<std::string, int>> m_mapRunContracts;
  // Contract -> its place in m_vecQuote; guarded by m_QuoteLock.
  std::unordered_map<std::string, size_t> m_mapPendingQuote;
  std::atomic<uint64_t> m_nCoalescedQuotes{0};
  CLockMap<std::string, CST::FundData> m_mapFund;
  CLockMap<std::string, AccountState> m_mapAccount;
  AccountState m_MarketState;  // guarded by m_MarketStateLock; read it with GetMarketState
  CLockMap<std::string, CST::VarietyData> m_mapVariety;
  CLockMap<std::string, CST::ContractData> m_mapContract;
  CLockMap<std::string, CST::MarketData> m_mapMarket;
  // Orders by session on any day (OrderKeyOf).
  CLockMap<OrderKey, CST::OrderData> m_mapOrder;
  // An order's key in m_mapOrder by its exchange's name within its day
  // (SysOrderKeyOf); the record itself is read there, so no copy goes stale.
  CLockMap<OrderKey, OrderKey> m_mapSysOrder;
  CLockMap<DealKey, CST::DealData> m_mapDeal;
  // The deals stored from their live return; guarded by m_mapDeal.m_Lock.
  std::set<DealKey> m_setLiveDeal;
  // m_mapDeal's deals by order in trade order; its lock is taken before
  // m_mapDeal.m_Lock, never while holding it.
  CDealIndex m_DealIndex;
  CLockMap<PositionKey, CST::PositionData> m_mapPosition;
  // Batch numbers by session within the day (SessionOrderKeyOf).
  CLockMap<OrderKey, int32_t> m_mapOrderBatch;
  // A send not answered yet, and what waits for its first return.
  struct SentOrder {
    CST::OrderData order;  // the part as sent, status "待报"
    bool filed = false;
    SentFollowUp what = SentFollowUp::kCancel;
    CST::OrderData request;  // the filed change of price: price, vol, algo_no
  };
  CLockMap<SentOrderKey, SentOrder> m_mapSentOrder;
  // Filings of sends answered during their account's start-up, and the
  // name of the answered order.
  std::mutex m_DeferredLock;
  std::vector<std::pair<SentOrder, CST::OrderData>> m_vecDeferredFollowUps;
  CLockMap<AccountCodeKey, CST::CommiRateData> m_mapCommiRate;
  CLockMap<AccountCodeKey, CST::MarginRateData> m_mapMarginRate;
  std::mutex m_QuoteLock;
  std::vector<CST::MarketData> m_vecQuote;
  CLockMap<std::string, CST::AccountInfo> m_mapAccountInfo;
  std::mutex m_OrderQueueLock;
  std::mutex m_DealQueueLock;
  std::vector<CST::OrderData> m_vecOrderQueue;
  std::vector<CST::DealData> m_vecDealQueue;
  std::vector<std::string> m_vecRefilledAccounts;  // guarded by m_OrderQueueLock
  std::atomic<bool> m_bOrderBatchLoaded{false};
  // Runs the timers that call into the store: declared after the maps.
  AS_Reactor_Thread m_ReactorThread;

  mutable std::mutex m_MarketStateLock;

  ITradeLink& Link();
  // Sends one part, known as "待报" until its first return.
  bool SendOrderPart(CST::OrderData& part);
  // What was filed for a send, now that its first return (order) is stored.
  void RunSentFollowUp(const SentOrder& sent, const CST::OrderData& order);
  // The average price of the order's fills when the deals the store holds
  // of it add up to traded lots; false otherwise (some are not known yet).
  bool KnownFillAverage(const CST::OrderData& order, int32_t traded, double& average) const;
  // The stored order (key, as copied) takes the average of its deals once
  // they are all known, and is posted.
  void SetAverageFromDeals(const OrderKey& key, const CST::OrderData& order);
  // An order that brings its batch number files it (m_mapOrderBatch); one
  // without takes the number filed for it, if any.
  void FillBatchNo(CST::OrderData& order);
  // A copy of the settings' saved tabs, none without settings.
  std::vector<QuoteTabItem> SavedQuoteTabs() const;
  std::string WorkPath(const char* fileName) const;
  // Marks a query for key as in flight; false when one already is and has
  // not timed out.
  bool BeginPendingQuery(CLockMap<AccountCodeKey, DWORD>& pending, const AccountCodeKey& key);
  // Sends a query of a logged-in account through send with a new request
  // number; the answer text is "发送成功!", "发送失败!" or "客户未登录!".
  bool SendAccountQuery(const std::string& account_no, const std::function<bool(ITradeLink&, int32_t)>& send,
                        std::string& text);
  void UpdateMarketState(const std::function<void(AccountState&)>& change, AccountState& copy);

  std::unique_ptr<EngineLink> m_pEngineLink;
  std::atomic<ITradeLink*> m_pLink{nullptr};
  std::atomic<CBackProcessThread*> m_pBackProcess{nullptr};
  std::unique_ptr<CBackProcessThread> m_pOwnBackProcess;
  const CConfig* m_pConfig = nullptr;
  std::function<DWORD()> m_Clock;
  std::atomic<int> m_nLoginResultDelayMs{100};
  std::unique_ptr<CLoginReportQueue> m_pLoginReports;
  // Accounts between a successful login answer and the end of their
  // start-up refill.
  CLockMap<std::string, bool> m_mapStartingUp;
  std::string m_strWorkDir;
  // Trading day that orderbatch.dat was read for ("" while unread).
  mutable std::mutex m_OrderBatchLock;
  std::string m_strOrderBatchDay;
  // Held across a save's picture and its write.
  std::mutex m_OrderBatchWriteLock;
  // Rate and account-information requests in flight: tick of sending.
  CLockMap<AccountCodeKey, DWORD> m_mapCommiRequest;
  CLockMap<AccountCodeKey, DWORD> m_mapMarginRequest;
  CLockMap<AccountCodeKey, DWORD> m_mapInfoRequest;
};

// Held by a return handler from its start: when the handler is done with the
// return on whichever path (stored, posted), the send it answers is answered
// (CGlobleData::OnSentOrderAnswered) and what waited for it goes out.
class SentOrderAnswer {
 public:
  SentOrderAnswer(CGlobleData& store, const CST::OrderData& order, int32_t private_no)
      : m_store(store), m_order(order), m_nPrivateNo(private_no) {}
  ~SentOrderAnswer() { m_store.OnSentOrderAnswered(m_order, m_nPrivateNo); }
  SentOrderAnswer(const SentOrderAnswer&) = delete;
  SentOrderAnswer& operator=(const SentOrderAnswer&) = delete;

 private:
  CGlobleData& m_store;
  const CST::OrderData& m_order;
  int32_t m_nPrivateNo;
};

// The error id with which the store reports a cancel it did not send itself
// (a filed cancel of an order sent and not yet answered) as a refused one.
constexpr int32_t kStoreRefusedCancel = -1;

// How long a rate or account-information request may stay unanswered before
// it is asked again.
constexpr DWORD kPendingQueryTimeoutMs = 30000;

// The process-wide store, created on first use.
class CGlobleDataManager {
 public:
  static CGlobleData* instance();
};
