// The simulated exchange: one market (accounts, contracts, five-level books on
// a seeded random walk, a matching engine, positions and funds, bank links)
// behind an in-process API that the trade and market-data fronts call.
//
// Threads and order of events
// - Every request method is thread-safe and non-blocking: it checks and
//   changes the market under the exchange's lock, queues the answers and
//   returns. Requests of one session are handled in the order they are made.
// - Sink calls run on the exchange's delivery thread, in the order the events
//   happened across the whole market (so an order return always precedes the
//   trade return of its fill, and a depth record published before a fill
//   reaches its subscriber before the fill's returns reach theirs), except
//   for a trade session opened to answer on its caller: while none of its
//   events waits in the queue, the answers of its request are made on the
//   thread that made the request, before the request returns. A session's
//   own events keep their order either way, and its sink is called by one
//   thread at a time. A sink must not block; it may call back into the
//   exchange (requests, CloseSession) from inside a callback.
// - The event queue is bounded (SimExchange::kMaxQueuedEvents): while it is full, a depth
//   record replaces the undelivered record of its contract to its session
//   instead of queueing behind it, so a slow delivery costs subscribers
//   intermediate quotes, never the latest one. Answers and returns are never
//   dropped or replaced. Per session and contract, depth records keep their
//   order; the order across sessions above holds while the queue is not full.
// - Record pointers passed to a sink are valid for the call only; a null
//   record means an empty answer (error record and last flag still given).
//   The error record pointer is never null.
// - After CloseSession returns, the session's sink is never called again.
//
// Texts in records are GBK bytes; error texts are the CTP ones (README.md).
#ifndef KESTRUM_SIM_EXCHANGE_H
#define KESTRUM_SIM_EXCHANGE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"

namespace sim {

// Answers and returns for one trade-front session; mirrors the trader SPI so
// that a front forwards every call as one frame.
class TradeSink {
 public:
  virtual ~TradeSink() = default;
  // The exchange has delivered a run of events to this sink (the next
  // event, if any, is another's): a sink that holds its writes sends them.
  // manyRuns: the delivery thread has other sessions' runs to deliver in
  // this batch, so a sink that can hand its write to another thread should.
  virtual void OnDeliveredRun(bool /*manyRuns*/) {}
  virtual void OnRspUserLogin(const CThostFtdcRspUserLoginField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspUserLogout(const CThostFtdcUserLogoutField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField*, const CThostFtdcRspInfoField*,
                                          int, bool) {}
  virtual void OnRspOrderInsert(const CThostFtdcInputOrderField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspOrderAction(const CThostFtdcInputOrderActionField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryOrder(const CThostFtdcOrderField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryTrade(const CThostFtdcTradeField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInvestorPosition(const CThostFtdcInvestorPositionField*, const CThostFtdcRspInfoField*, int,
                                        bool) {}
  virtual void OnRspQryTradingAccount(const CThostFtdcTradingAccountField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInvestor(const CThostFtdcInvestorField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField*, const CThostFtdcRspInfoField*,
                                            int, bool) {}
  virtual void OnRspQryInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField*,
                                                const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryInstrument(const CThostFtdcInstrumentField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryTransferSerial(const CThostFtdcTransferSerialField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspQryAccountregister(const CThostFtdcAccountregisterField*, const CThostFtdcRspInfoField*, int,
                                       bool) {}
  virtual void OnRspQryContractBank(const CThostFtdcContractBankField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspError(const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRtnOrder(const CThostFtdcOrderField*) {}
  virtual void OnRtnTrade(const CThostFtdcTradeField*) {}
  virtual void OnErrRtnOrderInsert(const CThostFtdcInputOrderField*, const CThostFtdcRspInfoField*) {}
  virtual void OnErrRtnOrderAction(const CThostFtdcOrderActionField*, const CThostFtdcRspInfoField*) {}
  virtual void OnRspFromBankToFutureByFuture(const CThostFtdcReqTransferField*, const CThostFtdcRspInfoField*, int,
                                             bool) {}
  virtual void OnRspFromFutureToBankByFuture(const CThostFtdcReqTransferField*, const CThostFtdcRspInfoField*, int,
                                             bool) {}
  virtual void OnRtnFromBankToFutureByFuture(const CThostFtdcRspTransferField*) {}
  virtual void OnRtnFromFutureToBankByFuture(const CThostFtdcRspTransferField*) {}
  virtual void OnErrRtnBankToFutureByFuture(const CThostFtdcReqTransferField*, const CThostFtdcRspInfoField*) {}
  virtual void OnErrRtnFutureToBankByFuture(const CThostFtdcReqTransferField*, const CThostFtdcRspInfoField*) {}
  // A test asked to drop this session's connection (DropConnections); the
  // front closes it. The session stays open until the front closes it.
  virtual void OnDropRequested() {}
};

// Answers and depth records for one market-data-front session.
class MdSink {
 public:
  virtual ~MdSink() = default;
  // As TradeSink::OnDeliveredRun: the front hands the run's frames on.
  virtual void OnDeliveredRun() {}
  virtual void OnRspUserLogin(const CThostFtdcRspUserLoginField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspUserLogout(const CThostFtdcUserLogoutField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspError(const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspSubMarketData(const CThostFtdcSpecificInstrumentField*, const CThostFtdcRspInfoField*, int, bool) {}
  virtual void OnRspUnSubMarketData(const CThostFtdcSpecificInstrumentField*, const CThostFtdcRspInfoField*, int,
                                    bool) {}
  virtual void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField*) {}
  virtual void OnDropRequested() {}
};

// Kinds of request, for counters and test controls.
enum class RequestKind {
  Login,
  Logout,
  SettlementConfirm,
  OrderInsert,
  OrderAction,
  QryPosition,
  QryTradingAccount,
  QryInstrument,
  QryCommissionRate,
  QryMarginRate,
  QryOrder,
  QryTrade,
  QryInvestor,
  QryContractBank,
  QryAccountRegister,
  QryTransferSerial,
  BankToFuture,
  FutureToBank,
  SubscribeMarketData,
  UnSubscribeMarketData,
  Count
};

using SessionId = int;

// One price level; volume 0 means no level (its price is then ignored).
struct Level {
  double price = 0;
  int volume = 0;
};

// Five levels per side, best first.
struct Book {
  Level bids[5];
  Level asks[5];
};

struct Options {
  std::string dataDir;                     // folder of the data files (README.md)
  std::uint64_t seed = 1;                  // seed of the random walk
  std::chrono::microseconds tick{500000};  // period of the random walk
  bool runMarket = true;                   // false: the walk moves only by StepMarket
  int frontId = 1;                         // FrontID given at login
  bool requireSettlementConfirm = true;    // orders refused (42) until confirmed for the day
  std::string tradingDay;                  // YYYYMMDD instead of the data files' day
  // Each exchange (SHFE, DCE, CZCE, CFFEX) numbers its orders (OrderSysID) in
  // a series of its own, as real exchanges do, so that one account may hold
  // SHFE #N and DCE #N at once; false: one series for the whole market. Both
  // start afresh each trading day. With it, a cancel by OrderSysID must name
  // the ExchangeID too, and a refused cancel's text names the order as the
  // request did.
  bool perExchangeNumbers = false;
  // State file (README.md): read at the start when it exists (its trading
  // day, funds, positions, orders, trades, transfers, confirmations and
  // numbering replace the data files' start of day) and written whole; each
  // change is then appended to it before the change's answers and returns
  // are delivered, and it is written whole again now and then (off the
  // market lock) and at the end. Empty: the exchange keeps nothing.
  std::string stateFile;
  std::function<std::chrono::system_clock::time_point()> clock;  // exchange time; system clock when empty
};

// What arrived, per account or per session.
struct Counters {
  std::int64_t requests[static_cast<int>(RequestKind::Count)] = {};
  std::int64_t total() const;
  std::int64_t of(RequestKind k) const { return requests[static_cast<int>(k)]; }
};

// Whether day is a calendar date YYYYMMDD; the next Monday to Friday after it
// ("" for no date).
bool IsTradingDayText(const std::string& day);
std::string NextWeekday(const std::string& day);

class SimExchange {
 public:
  // Events queued before depth records start replacing each other (above).
  static constexpr std::size_t kMaxQueuedEvents = 16384;

  // Loads the market from options.dataDir and starts the delivery thread
  // (and the market thread when runMarket). Returns null with a clear error
  // text (file, line, what is wrong) when the data cannot be loaded.
  static std::unique_ptr<SimExchange> Create(const Options& options, std::string* error);
  ~SimExchange();  // stops both threads; no sink call follows

  SimExchange(const SimExchange&) = delete;
  SimExchange& operator=(const SimExchange&) = delete;

  // Sessions. The sink must outlive the session (until CloseSession returns).
  // answerOnCaller: the answers of the session's requests are made on the
  // requesting thread while none of its events waits (above); the delivery
  // thread keeps the rest (other sessions' events for it, and answers that
  // wait for the state file).
  SessionId OpenTradeSession(TradeSink* sink, bool answerOnCaller = false);
  SessionId OpenMdSession(MdSink* sink);
  void CloseSession(SessionId id);  // the connection is gone; orders stay working
  // The front's own answer to a trade session (a refusal of its own): called
  // with the session's sink once every event queued for the session before
  // it has been delivered; at once on the caller when none waits and the
  // session answers on its caller, else by the delivery thread.
  void AnswerInOrder(SessionId id, std::function<void(TradeSink&)> answer);
  // Whether a request holds the market's lock or waits for it now: a hint
  // for a front that would rather hand its request to another thread than
  // wait (it may change at once).
  bool MarketBusy() const;

  // Trade-front requests. Each returns 0 when taken, -1 for an unknown or
  // closed session (nothing is answered then). The answers follow on the
  // session's sink with the request id echoed.
  // Checks the password on the calling thread (PasswordLineOf, VerifyPassword)
  // and answers as the two-step form below does.
  int ReqUserLogin(SessionId, const CThostFtdcReqUserLoginField&, int requestId);
  // A login whose password was checked elsewhere (a front checks it off its
  // request thread): passwordMatches is VerifyPassword(PasswordLineOf(user),
  // password). Broker, account and test controls are checked here.
  int ReqUserLogin(SessionId, const CThostFtdcReqUserLoginField&, int requestId, bool passwordMatches);
  // The stored hash line of the account, or for an unknown one a fixed line
  // that costs as much to check and matches no password: an answer's timing
  // does not tell whether an account exists.
  std::string PasswordLineOf(const std::string& account) const;
  int ReqUserLogout(SessionId, const CThostFtdcUserLogoutField&, int requestId);
  int ReqSettlementInfoConfirm(SessionId, const CThostFtdcSettlementInfoConfirmField&, int requestId);
  int ReqOrderInsert(SessionId, const CThostFtdcInputOrderField&, int requestId);
  int ReqOrderAction(SessionId, const CThostFtdcInputOrderActionField&, int requestId);
  int ReqQryInvestorPosition(SessionId, const CThostFtdcQryInvestorPositionField&, int requestId);
  int ReqQryTradingAccount(SessionId, const CThostFtdcQryTradingAccountField&, int requestId);
  int ReqQryInstrument(SessionId, const CThostFtdcQryInstrumentField&, int requestId);
  // Answered under the contract's product id, as the platform does.
  int ReqQryInstrumentCommissionRate(SessionId, const CThostFtdcQryInstrumentCommissionRateField&, int requestId);
  int ReqQryInstrumentMarginRate(SessionId, const CThostFtdcQryInstrumentMarginRateField&, int requestId);
  int ReqQryOrder(SessionId, const CThostFtdcQryOrderField&, int requestId);
  int ReqQryTrade(SessionId, const CThostFtdcQryTradeField&, int requestId);
  int ReqQryInvestor(SessionId, const CThostFtdcQryInvestorField&, int requestId);
  int ReqQryContractBank(SessionId, const CThostFtdcQryContractBankField&, int requestId);
  int ReqQryAccountregister(SessionId, const CThostFtdcQryAccountregisterField&, int requestId);
  int ReqQryTransferSerial(SessionId, const CThostFtdcQryTransferSerialField&, int requestId);
  // Transfers check the fund password on the calling thread, before the
  // market's lock is taken.
  int ReqFromBankToFutureByFuture(SessionId, const CThostFtdcReqTransferField&, int requestId);
  int ReqFromFutureToBankByFuture(SessionId, const CThostFtdcReqTransferField&, int requestId);
  // A transfer whose fund password was checked elsewhere (the trade front
  // checks it on its password threads): passwordMatches is
  // VerifyPassword(PasswordLineOf(account), password), account the one the
  // session is logged in as ("" when it is not).
  int ReqFromBankToFutureByFuture(SessionId, const CThostFtdcReqTransferField&, int requestId,
                                  const std::string& account, bool passwordMatches);
  int ReqFromFutureToBankByFuture(SessionId, const CThostFtdcReqTransferField&, int requestId,
                                  const std::string& account, bool passwordMatches);

  // Market-data-front requests (ReqUserLogin/ReqUserLogout above serve both
  // kinds of session). One answer per contract, the last one flagged; a
  // subscribed contract's current depth record follows at once.
  int SubscribeMarketData(SessionId, const std::vector<std::string>& instruments, int requestId);
  int UnSubscribeMarketData(SessionId, const std::vector<std::string>& instruments, int requestId);

  // Facts of the loaded market.
  std::string TradingDay() const;
  std::string BrokerId() const;
  // The market-data user, who logs in with an empty password (md_user).
  std::string MdUser() const;
  std::vector<std::string> Instruments() const;  // in data-file order

  // ---- Test controls -------------------------------------------------
  void SetFrozen(bool frozen);     // stop/resume the random walk
  void StepMarket(int steps = 1);  // walk every contract `steps` times now
  // Sets a contract's book exactly (prices on the tick grid, within the
  // limits), publishes it and fills resting orders that it reaches.
  // False for an unknown contract or a book off the grid or limits.
  bool SetBook(const std::string& instrument, const Book& book);
  bool GetBook(const std::string& instrument, Book* book) const;
  // The depth record the contract would publish now.
  bool GetDepth(const std::string& instrument, CThostFtdcDepthMarketDataField* depth) const;
  // Sends a depth record verbatim to the subscribers of its InstrumentID
  // (NaN, the largest double, an empty ExchangeID: whatever it holds).
  void PublishDepth(const CThostFtdcDepthMarketDataField& depth);
  // The next login of the account is refused with this error.
  void RefuseNextLogin(const std::string& account, int errorId = 3);
  // The next answer of this kind to the account loses its last record: the
  // records before it arrive, none carries the last flag.
  void HoldBackLastRecord(const std::string& account, RequestKind kind);
  // The next request of this kind from the account fails with this error:
  // answered through its own answer callback with a null record.
  void FailNextRequest(const std::string& account, RequestKind kind, int errorId, const std::string& gbkText);
  // Ends the trading day and starts `day` (YYYYMMDD after the current one;
  // empty: the next weekday), as a settlement does: working orders expire,
  // today's lots become yesterday's, funds carry over valued at the last
  // price (the new pre-settlement price, limits move with it), orders and
  // trades are numbered afresh and every account must confirm its
  // settlement again. Every connection of both fronts is dropped. False
  // (why set) for a day that is not a date after the current one.
  bool StartTradingDay(const std::string& day = std::string(), std::string* why = nullptr);
  // Two working orders of one account (by OrderSysID, without padding), a
  // buy and a sell of one contract whose prices meet, trade with each other
  // as a self-trade at the exchange: both fill the smaller remaining volume
  // at the earlier order's price, with one TradeID on both trade returns.
  // False (why set) when the orders do not qualify.
  // False also when a number names orders on more than one exchange
  // (per-exchange numbers): then name the exchange with the overload below.
  bool CrossOrders(const std::string& orderSysIdA, const std::string& orderSysIdB, std::string* why = nullptr);
  // The same for two orders numbered on exchangeId.
  bool CrossOrders(const std::string& exchangeId, const std::string& orderSysIdA, const std::string& orderSysIdB,
                   std::string* why = nullptr);
  // Asks the fronts to drop every connection logged in as the account.
  void DropConnections(const std::string& account);
  Counters AccountCounters(const std::string& account) const;
  Counters SessionCounters(SessionId id) const;
  Counters TotalCounters() const;
  // Waits until every event queued so far has been delivered; returns at
  // once when called from a sink.
  void Flush();
  // Waits until every event queued so far for session `id` has been
  // delivered, which the front's own answers to it must follow; other
  // sessions' events (held for the state file or not) are not waited for.
  // Returns at once when called from a sink.
  void FlushSession(SessionId id);
  // The event queue: events waiting for the delivery thread, and depth
  // records that replaced an undelivered one of theirs while it was full.
  std::size_t QueuedEvents() const;
  std::uint64_t QuotesCoalesced() const;

 private:
  struct Impl;
  explicit SimExchange(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim

#endif
