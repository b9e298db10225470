// The simulated exchange's inside, shared by the files that implement it by
// concern: SimExchange.cpp (creation, threads and delivery, sessions, login),
// Market.cpp (books, the walk, depth, subscriptions), Matching.cpp (order
// entry, matching, fills, cancels, crossed orders), Accounts.cpp (funds,
// transfers, the trading day), Queries.cpp (query answers), Controls.cpp (test
// controls) and StateFile.cpp (the state file). Not for use outside them.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exchange/DataFiles.h"
#include "exchange/ErrorCodes.h"
#include "exchange/EventCall.h"
#include "exchange/PriceLimits.h"
#include "exchange/Records.h"
#include "exchange/SimExchange.h"
#include "state/StateWriter.h"

namespace sim {
namespace detail {

using Clock = std::chrono::system_clock;

struct Stamp {
  std::string date, time;  // YYYYMMDD, HH:MM:SS (Beijing time)
  int millis = 0;
};

inline Stamp MakeStamp(Clock::time_point tp) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000) + 8 * 3600;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char d[32], t[32];
  std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return Stamp{d, t, static_cast<int>(ms % 1000)};
}

inline CThostFtdcRspInfoField Info(int id, const std::string& text = std::string()) {
  auto r = Zeroed<CThostFtdcRspInfoField>();
  r.ErrorID = id;
  Put(r.ErrorMsg, text.empty() ? ErrorText(id) : text);
  return r;
}

inline std::string Padded(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%12lld", n);
  return buf;
}

struct PxLevel {
  std::int64_t px;  // in units of 1/scale
  int vol;
};

using PosKey = std::tuple<int, char, char>;  // instrument index, '2'/'3', hedge

struct Position {
  int ydStart = 0;  // yesterday's volume at the start of the day
  int yd = 0;       // yesterday's volume still held
  int today = 0;
  int frozenYd = 0;  // held by working closes
  int frozenToday = 0;
  double todayOpenAmount = 0;  // price * multiple * volume of today's lots still held
  int openVolume = 0, closeVolume = 0;
  double openAmount = 0, closeAmount = 0;
  double closeProfit = 0, commission = 0;
};

struct Account {
  AccountData d;
  double deposit = 0, withdraw = 0, closeProfit = 0, commission = 0;
  long long maxOrderRef = 0;
  bool confirmed = false;
  std::vector<std::size_t> orders;
  std::vector<CThostFtdcTradeField> trades;
  std::vector<CThostFtdcTransferSerialField> transfers;
  std::map<PosKey, Position> positions;
  std::set<SessionId> sessions;  // trade sessions logged in as this account
  Counters counters;
  // The first event that may tell of the account's last change: events of
  // its sessions from it on wait until a save covers it (heldFrom).
  std::uint64_t changedAt = 0;
};

struct Instrument {
  InstrumentData d;
  std::int64_t scale = 1, tick = 1, preSettle = 0, preClose = 0;
  PriceLimits limits;
  std::vector<PxLevel> bids, asks;
  std::int64_t last = 0, open = 0, high = 0, low = 0;
  bool traded = false;
  int volume = 0;
  double turnover = 0, openInterest = 0;
  Stamp updated;
  std::set<SessionId> subscribers;
  std::vector<std::size_t> resting;  // working orders in time order

  double Price(std::int64_t units) const { return static_cast<double>(units) / static_cast<double>(scale); }
  bool ToUnits(double price, std::int64_t* units) const { return PriceUnits(price, scale, units); }
  bool OnGrid(std::int64_t units) const { return units % tick == 0; }
};

struct Order {
  CThostFtdcOrderField f;
  std::size_t index = 0;  // in the exchange's order list
  std::string account;
  int instrument = 0;
  bool working = false;
  bool anyPrice = false;
  std::int64_t limit = 0;
  int frozenYd = 0, frozenToday = 0;              // closing volume still frozen
  double marginPerLot = 0, commissionPerLot = 0;  // frozen per open lot still working
  PosKey closes{};                                // the position a close order draws on
  bool dirty = false;                             // changed since the last save (dirtyOrders)
};

// An order's key by front, session and reference; hashed, since the list
// of the day's orders is only ever looked up in.
using RefKey = std::tuple<int, int, std::string>;
struct RefKeyHash {
  std::size_t operator()(const RefKey& k) const {
    const std::size_t ids =
        (static_cast<std::size_t>(static_cast<unsigned>(std::get<0>(k))) << 32) ^ static_cast<unsigned>(std::get<1>(k));
    return std::hash<std::string>()(std::get<2>(k)) ^ (ids * 0x9e3779b97f4a7c15ull);
  }
};

struct Session {
  bool md = false;
  bool loggedIn = false;
  std::string account;  // trading account, or the market-data user
  Counters counters;
  std::unordered_set<std::string> orderRefs;  // looked up once per order, never listed
  std::set<int> subscriptions;
};

struct SinkPair {
  TradeSink* trade = nullptr;
  MdSink* md = nullptr;
};

// A session's sink and the lock held while it is called: by the delivery
// thread for a run of the session's events, or by the thread of a request
// that answers on its caller (direct). CloseSession takes it too, so no call
// runs or follows once it has returned.
struct SinkSlot {
  std::recursive_mutex mutex;
  SinkPair sink;
  bool closed = false;  // under mutex
  // The session's answers go out on the thread of its request while none of
  // its events waits in the queue (OpenTradeSession).
  bool direct = false;
};

// A session's events queued and delivered so far (queueMutex): equal when
// none waits or is being delivered.
struct SessionFlow {
  std::uint64_t queued = 0, delivered = 0;
};

// A depth record travels in the event itself; any other event's call waits
// in the queue's calls, in the order of their events. A quote so costs the
// queue a few words, not the room of the largest call.
struct Event {
  SessionId session = 0;
  std::uint64_t seq = 0;
  // With a state file: the event goes once every event before this seq is
  // covered by a save (0: at once, as far as its session's order allows).
  std::uint64_t needs = 0;
  std::shared_ptr<const CThostFtdcDepthMarketDataField> quote;  // null: the next call
};

struct Funds {
  double margin = 0, frozenMargin = 0, frozenCommission = 0, positionProfit = 0, balance = 0, available = 0;
};

inline bool IsShfe(const Instrument& i) { return i.d.exchange == "SHFE"; }

}  // namespace detail

using namespace detail;

struct SimExchange::Impl {
  Options options;
  MarketData data;
  std::mt19937_64 rng;

  mutable std::mutex mutex;         // the whole market
  std::atomic<int> dispatching{0};  // requests taking or holding `mutex` (MarketBusy)
  std::condition_variable marketCv;
  bool frozen = false;
  bool stopping = false;
  std::chrono::microseconds tick;
  std::thread marketThread;

  std::vector<Instrument> instruments;
  std::map<std::string, int> instrumentIndex;
  std::map<std::string, Account> accounts;
  std::deque<Order> orders;
  std::unordered_map<RefKey, std::size_t, RefKeyHash> ordersByRef;
  // By exchange and OrderSysID without padding: with per-exchange numbers
  // one number names an order on each exchange.
  std::map<std::pair<std::string, std::string>, std::size_t> ordersBySys;
  std::map<SessionId, Session> sessions;
  SessionId nextSession = 1;
  long long nextSysId = 1, nextTradeId = 1, nextLocalId = 1, nextSerial = 1;
  // The next OrderSysID of each exchange (Options::perExchangeNumbers).
  std::map<std::string, long long> nextSysIdOf;
  Counters total;

  std::map<std::string, int> refuseLogin;
  std::string dummyPasswordLine;  // checked for an unknown account (PasswordLineOf)
  std::set<std::pair<std::string, int>> holdBack;
  std::map<std::pair<std::string, int>, CThostFtdcRspInfoField> failNext;

  // Delivery: events queued under `mutex` (then `queueMutex`), delivered in order.
  mutable std::mutex queueMutex;
  std::condition_variable queueCv, flushCv;
  std::vector<Event> queue;
  std::vector<EventCall> calls;  // of the queue's events without a quote, in order
  std::uint64_t queuedSeq = 0, deliveredSeq = 0;
  // The seq of a session's last queued depth record per contract, kept from
  // the time the queue runs full until it empties (stale once delivered or
  // overtaken by another event of the session).
  std::map<std::pair<SessionId, int>, std::uint64_t> latestQuote;
  std::uint64_t quotesCoalesced = 0;
  bool stopDelivery = false;
  bool deliveryWaiting = false;  // the delivery thread sleeps on queueCv
  std::size_t flushWaiters = 0;  // threads in FlushSession
  // State file: an event that tells a trade session of its account's state
  // is delivered only once that state is on file (persistedSeq covers the
  // event's `needs`), so a restarted exchange never forgets what a client was
  // told; a session's events keep their order. Other events (quotes, the
  // market-data sessions' answers, answers to accounts with nothing unsaved)
  // do not wait for the file.
  bool persist = false;
  std::uint64_t persistedSeq = 0;
  // Since the new day whose whole save is due: every trade session's events
  // from it wait for that save.
  std::uint64_t allChangedAt = 0;
  // The delivery thread's view of the queue (queueMutex): events held for the
  // file per session (with those behind them), how many are held, how many
  // are ready, and the persistedSeq the held ones were last looked at with.
  std::map<SessionId, std::size_t> heldOf;
  std::size_t heldEvents = 0, readyEvents = 0;
  std::uint64_t heldCheckedAt = 0;
  bool stopSaver = false;
  std::condition_variable saverCv;
  std::thread saverThread;
  StateWriter writer;
  // The saver thread's: whether the last save failed, and the number of the
  // last save appended since the file was last written whole.
  bool saveFailed = false;
  bool savesFailing = false;  // saveFailed, for Flush (queueMutex)
  std::uint64_t savesOnFile = 0;
  // While a save fails (under `mutex`), requests that would change what the
  // file holds are refused (Dispatch): what is held is only what changed
  // before, not what clients go on asking.
  bool refuseChanges = false;
  // What changed since the last save (under `mutex`): orders and accounts
  // marked by the requests and fills that change them; the day's numbering,
  // the contracts and the marked accounts' records are compared with the
  // lines the file holds for them. A new day writes the file whole.
  struct SavedAccount {
    std::string line;
    std::map<PosKey, std::string> positions;
    std::size_t trades = 0, transfers = 0;
  };
  std::vector<std::size_t> dirtyOrders;
  std::set<std::string> dirtyAccounts;
  bool wholeSave = false;
  std::string savedDay, savedNext;
  std::vector<std::pair<std::string, std::string>> savedInstruments;  // instrument and book lines
  std::map<std::string, SavedAccount> savedAccounts;
  // The lines of one save, and what to mark again when they do not reach
  // the file: the saved lines they replaced (pointers into the maps above,
  // which no one else changes meanwhile), the orders, and each account's
  // count of trades and transfers on file before.
  struct Collected {
    std::vector<std::string> lines;
    std::vector<std::string*> replaced;
    std::vector<std::size_t> orders;
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> accounts;
  };
  // The file written whole again beside the appends (rewriteMutex).
  std::mutex rewriteMutex;
  std::condition_variable rewriteCv;
  bool rewriteAsked = false, stopRewriter = false;
  std::size_t appended = 0;        // changes appended since the file was last written whole
  std::size_t linesAtRewrite = 0;  // lines it had then
  std::size_t rewriteRetryAt = 0;  // after a failed rewrite: appends before the next try
  std::thread rewriterThread;
  std::thread deliveryThread;
  mutable std::mutex slotsMutex;
  std::map<SessionId, std::shared_ptr<SinkSlot>> slots;
  std::map<SessionId, SessionFlow> flows;  // queueMutex
  // The request being handled whose session answers on its caller, and
  // where its answers gather (under `mutex`); 0 once one of them had to
  // queue, so that the rest follow it.
  SessionId directSession = 0;
  std::vector<EventCall>* directCalls = nullptr;

  std::shared_ptr<SinkSlot> SlotOf(SessionId sid) const {
    std::lock_guard<std::mutex> g(slotsMutex);
    const auto it = slots.find(sid);
    return it == slots.end() ? nullptr : it->second;
  }
  // Calls a session's answers gathered by its request (its slot held).
  void DeliverDirect(SinkSlot& slot, const std::vector<EventCall>& calls);
  // Whether the calling thread is inside a sink call.
  static bool InSinkCall();
  // Whether none of the session's events waits or is being delivered.
  bool Idle(SessionId sid) const {  // queueMutex held
    const auto f = flows.find(sid);
    return f == flows.end() || f->second.queued == f->second.delivered;
  }

  // ---- time, events ------------------------------------------------------
  Stamp Now() const { return MakeStamp(options.clock ? options.clock() : Clock::now()); }

  // What an event for session sid waits for (under the market lock): a
  // trade session's, its account's last change and a new day's whole save.
  std::uint64_t NeedsOf(SessionId sid) const {
    if (!persist) return 0;
    const auto s = sessions.find(sid);
    if (s == sessions.end() || s->second.md) return 0;
    std::uint64_t needs = allChangedAt;
    if (s->second.loggedIn) {
      const auto a = accounts.find(s->second.account);
      if (a != accounts.end()) needs = std::max(needs, a->second.changedAt);
    }
    return needs;
  }
  // The seq from which events may tell of a change made now (under the
  // market lock): the next one queued.
  std::uint64_t NextSeq() {
    std::lock_guard<std::mutex> g(queueMutex);
    return queuedSeq + 1;
  }
  void MarkChanged(Account& a) {
    if (persist) a.changedAt = NextSeq();
  }

  template <class F>
  void Emit(SessionId sid, F&& call) {
    // Made before the lock: the closure is copied into place once.
    EventCall made(std::forward<F>(call));
    const std::uint64_t needs = NeedsOf(sid);
    std::lock_guard<std::mutex> g(queueMutex);
    // An answer to a request whose session has nothing queued goes out on
    // the request's thread, once the file holds what it tells.
    if (sid == directSession && sid != 0) {
      if (needs <= persistedSeq && Idle(sid)) {
        directCalls->push_back(std::move(made));
        return;
      }
      directSession = 0;
    }
    // A depth record queued after this event must not overtake it.
    if (!latestQuote.empty())
      latestQuote.erase(latestQuote.lower_bound({sid, INT_MIN}), latestQuote.upper_bound({sid, INT_MAX}));
    calls.push_back(std::move(made));
    Push(Event{sid, 0, needs, nullptr});
  }
  // A depth record of instrument `idx` for session sid. While the queue is
  // full it replaces the session's undelivered record of the contract, if
  // any: quotes are snapshots, and the latest one stays. Only the contract's
  // last queued record may be replaced, or a client would get it after an
  // older one. Quotes never wait for the state file.
  void EmitQuote(SessionId sid, int idx, const std::shared_ptr<const CThostFtdcDepthMarketDataField>& depth) {
    std::lock_guard<std::mutex> g(queueMutex);
    const bool full = queue.size() >= SimExchange::kMaxQueuedEvents;
    const auto key = std::make_pair(sid, idx);
    const auto it = latestQuote.find(key);
    if (full && it != latestQuote.end()) {
      // The queue is in seq order, with gaps where events went ahead.
      const auto at = std::lower_bound(queue.begin(), queue.end(), it->second,
                                       [](const Event& e, std::uint64_t seq) { return e.seq < seq; });
      if (at != queue.end() && at->seq == it->second) {
        at->quote = depth;
        ++quotesCoalesced;
        return;
      }
    }
    Push(Event{sid, 0, 0, depth});
    if (it != latestQuote.end())
      it->second = queuedSeq;
    else if (full)
      latestQuote.emplace(key, queuedSeq);
  }
  void Push(Event&& ev) {  // queueMutex held
    ev.seq = ++queuedSeq;
    ++flows[ev.session].queued;
    // Held: it waits for the file, or behind its session's held events.
    bool held = false;
    if (persist) {
      auto h = heldOf.find(ev.session);
      if (h != heldOf.end()) {
        ++h->second;
        held = true;
      } else if (ev.needs > persistedSeq) {
        heldOf.emplace(ev.session, 1);
        held = true;
      }
    }
    queue.push_back(std::move(ev));
    if (held)
      ++heldEvents;
    else
      ++readyEvents;
    if (persist) saverCv.notify_one();
    if (!held && deliveryWaiting) queueCv.notify_one();
  }
  template <class F>
  void EmitTrade(SessionId sid, F f) {
    Emit(sid, [f](const SinkPair& s) {
      if (s.trade) f(*s.trade);
    });
  }
  template <class F>
  void EmitMd(SessionId sid, F f) {
    Emit(sid, [f](const SinkPair& s) {
      if (s.md) f(*s.md);
    });
  }
  template <class F>
  void EmitAccount(const Account& a, F f) {
    for (SessionId sid : a.sessions) EmitTrade(sid, f);
  }

  void DeliveryLoop();

  // ---- state file -------------------------------------------------------
  // The exchange's state as the text of the state file, and back (under the
  // market lock; Load only before the threads start).
  std::string StateText() const;
  bool LoadState(const std::string& text, std::string* error);
  // Reading it: the records of a file of any version as text (its changes
  // folded in), and one record line (false with why).
  bool StateRecords(const std::string& file, std::string* text, std::string* error) const;
  bool LoadStateLine(const std::string& line, std::string* why);
  bool LoadInstrumentLine(const std::string& line, std::string* why);
  bool LoadAccountLine(const std::string& line, std::string* why);
  bool LoadOrderLine(const std::string& line, std::string* why);
  void SaverLoop();
  void RewriterLoop();
  // Marks what a change touched, for the next save (under the market lock).
  void Touch(Order& o);
  void TouchAccount(const std::string& id);
  std::string DayLine() const;
  std::string NextLine() const;
  // The lines the file holds are those of the state now (after a whole text).
  void ResetSaved();
  // The lines of what changed since the last save (under the market lock),
  // and, when they could not be written, what they covered marked for the
  // next save again: it collects what is then the state, so that a failing
  // file holds back the state's changes, never a growing list of lines.
  Collected CollectChanges();
  void UncollectChanges(const Collected& c);
  // The saver's writes: the whole file, or one save appended (its change
  // lines and the closing line numbered on).
  bool WriteWhole(const std::string& text, std::string* error);
  bool AppendSave(const std::vector<std::string>& lines, std::string* error);

  // Writes the state as it is now, then lets the events queued so far go;
  // false (they wait) when it could not be written.
  bool SaveNow();

  // ---- controls --------------------------------------------------------
  bool TakeHoldBack(const std::string& account, RequestKind k);
  bool TakeFailure(const std::string& account, RequestKind k, CThostFtdcRspInfoField* info);

  // Multi-record answer: each record with the request id, the last flagged.
  template <class Rec>
  void Answer(SessionId sid, const std::string& account, RequestKind kind, int rid, const std::vector<Rec>& recs,
              void (TradeSink::*method)(const Rec*, const CThostFtdcRspInfoField*, int, bool)) {
    bool hold = TakeHoldBack(account, kind);
    auto ok = Info(0);
    if (recs.empty()) {
      if (!hold) EmitTrade(sid, [=](TradeSink& s) { (s.*method)(nullptr, &ok, rid, true); });
      return;
    }
    std::size_t n = recs.size() - (hold ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i) {
      Rec r = recs[i];
      bool last = !hold && i + 1 == n;
      EmitTrade(sid, [=](TradeSink& s) { (s.*method)(&r, &ok, rid, last); });
    }
  }

  template <class Rec>
  void AnswerError(SessionId sid, int rid, const CThostFtdcRspInfoField& info,
                   void (TradeSink::*method)(const Rec*, const CThostFtdcRspInfoField*, int, bool)) {
    EmitTrade(sid, [=](TradeSink& s) { (s.*method)(nullptr, &info, rid, true); });
  }

  // A query: refused before login, failed on request, else answered.
  template <class Rec, class Build>
  void Query(SessionId sid, Session& s, RequestKind kind, int rid,
             void (TradeSink::*method)(const Rec*, const CThostFtdcRspInfoField*, int, bool), Build build) {
    CThostFtdcRspInfoField info;
    if (!s.loggedIn) return AnswerError(sid, rid, Info(kErrNotLoggedIn), method);
    if (TakeFailure(s.account, kind, &info)) return AnswerError(sid, rid, info, method);
    Answer(sid, s.account, kind, rid, build(accounts.at(s.account)), method);
  }

  // ---- market --------------------------------------------------------------
  int RandomVolume(int max);
  void Regenerate(Instrument& in, std::int64_t bid1);

  // Tops a side up to five levels beyond its worst level (or beyond `from`).
  void Refill(Instrument& in, std::vector<PxLevel>& side, bool ask, std::int64_t from);
  void RecordTrade(Instrument& in, std::int64_t px, int vol, bool opens);
  void Walk(Instrument& in);
  CThostFtdcDepthMarketDataField Depth(const Instrument& in) const;
  void Publish(int idx, const CThostFtdcDepthMarketDataField& depth, const std::set<SessionId>& to);
  void Publish(const Instrument& in);

  // A book change: publish it, then fill the resting orders it reaches.
  void BookChanged(int idx);
  void StepAll();
  void MarketLoop();

  // ---- money -----------------------------------------------------------------
  double LastPrice(const Instrument& in) const;
  double MarginRatio(const Instrument& in, char posDir) const;
  double PositionMargin(const Instrument& in, char dir, const Position& p, bool ydPart) const;
  double PositionProfit(const Instrument& in, char dir, const Position& p, bool ydPart) const;
  Funds FundsOf(const Account& a) const;

  // ---- orders ------------------------------------------------------------------
  void Retire(Order& o);

  // Fills what the opposite side of the book offers within the order's
  // price; returns the volume filled. The book is topped up afterwards.
  int Match(Order& o);

  // One fill of o. tradeId 0 takes the next TradeID; the market's own
  // figures (volume, last price) count the fill only when recordTrade.
  void Fill(Order& o, std::int64_t px, int x, long long tradeId = 0, bool recordTrade = true);
  void Unfreeze(Order& o);
  void CancelRest(Order& o, const std::string& text);
  void RefuseInsert(SessionId sid, const CThostFtdcInputOrderField& in, int rid, const CThostFtdcRspInfoField& info);

  // Front checks of an insert; 0 when it may go to the exchange.
  int CheckInsert(const Session& s, const CThostFtdcInputOrderField& req, int* instrumentIdx, PosKey* closes,
                  int* freezeYd, int* freezeToday, double* marginPerLot, double* commissionPerLot);

  void InsertOrder(SessionId sid, Session& s, const CThostFtdcInputOrderField& reqIn, int rid);
  void RefuseAction(SessionId sid, const CThostFtdcInputOrderActionField& req, int rid,
                    const CThostFtdcRspInfoField& info);

  void CancelOrder(SessionId sid, Session& s, const CThostFtdcInputOrderActionField& req, int rid);

  // The OrderSysID for an order accepted on `exchange`, from the market's one
  // series or, with per-exchange numbers, from the exchange's own.
  long long TakeSysId(const std::string& exchange);
  // The orders numbered `sys` (without padding) on `exchange`, or on any
  // exchange when it is empty.
  std::vector<std::size_t> OrdersNumbered(const std::string& exchange, const std::string& sys) const;
  // After a load: each series goes on above the numbers its orders carry.
  void RenumberFromOrders();

  // Two working orders of one account, a buy and a sell of one contract whose
  // prices meet, trade with each other: both fill at the earlier order's
  // price under one TradeID. An empty exchange finds each number on any
  // exchange, as long as only one order carries it.
  bool CrossOrders(const std::string& exchange, const std::string& sysA, const std::string& sysB, std::string* why);

  // ---- trading day ------------------------------------------------------------
  // The day ends as at a settlement: working orders expire, today's lots
  // become yesterday's, money carries over valued at the last price, which
  // becomes the settlement price, and the exchange numbers orders and
  // trades afresh. No settlement of the new day is confirmed yet. Every
  // connection is dropped, as fronts restarting for the new day do.
  void StartDay(const std::string& day);

  // ---- transfers ----------------------------------------------------------------
  // Checks a transfer's fund password without the market lock; *account:
  // the account it was checked for (empty when the session has none).
  bool CheckFundPassword(SessionId sid, const CThostFtdcReqTransferField& req, std::string* account);

  // ---- records of queries --------------------------------------------------
  std::vector<CThostFtdcInvestorPositionField> PositionRecords(const Account& a, const std::string& filter) const;
  CThostFtdcTradingAccountField AccountRecord(const Account& a) const;
  CThostFtdcInstrumentField InstrumentRecord(const Instrument& in) const;
};

namespace detail {

// Requests whose success changes what the state file holds.
inline bool ChangesState(RequestKind kind) {
  return kind == RequestKind::SettlementConfirm || kind == RequestKind::OrderInsert ||
         kind == RequestKind::OrderAction || kind == RequestKind::BankToFuture || kind == RequestKind::FutureToBank;
}

// Their refusal while the state file cannot be written.
constexpr int kErrNotRecorded = 1;
inline CThostFtdcRspInfoField NotRecorded() { return Info(kErrNotRecorded, "CTP:交易所暂时无法记录，请稍后重试"); }

// Runs a request of a known session under the market lock and counts it.
// While the state file cannot be written, a request that would change it
// fails through its own answer, as a request failed by FailNextRequest does
// (the request's TakeFailure): it is refused, not held until the file can
// take it. This part runs under the market lock; direct gathers the
// answers of a session that answers on its caller.
template <class Impl, class F>
int DispatchLocked(Impl& impl, SessionId sid, RequestKind kind, std::vector<EventCall>* direct, F& f) {
  auto it = impl.sessions.find(sid);
  if (it == impl.sessions.end()) return -1;
  Session& s = it->second;
  int k = static_cast<int>(kind);
  ++s.counters.requests[k];
  ++impl.total.requests[k];
  if (s.loggedIn && !s.md) ++impl.accounts.at(s.account).counters.requests[k];
  const auto failKey = std::make_pair(s.account, k);
  const bool armed = impl.refuseChanges && s.loggedIn && !s.md && ChangesState(kind) &&
                     impl.failNext.emplace(failKey, NotRecorded()).second;
  // What such a request tells its account's sessions waits until the file
  // has it; a refusal for the file changes nothing and waits for nothing.
  if (!armed && s.loggedIn && !s.md && ChangesState(kind)) impl.MarkChanged(impl.accounts.at(s.account));
  if (direct != nullptr) {
    impl.directSession = sid;
    impl.directCalls = direct;
  }
  f(s);
  impl.directSession = 0;
  impl.directCalls = nullptr;
  if (armed) impl.failNext.erase(failKey);  // when the request ended before it asked
  // Whatever a request of an account's session changed of the account is
  // compared with the file at the next save.
  if (s.loggedIn && !s.md) impl.TouchAccount(s.account);
  return 0;
}

// Dispatch takes the lock. A session that answers on its caller
// (SinkSlot::direct) has its slot held
// from before the lock until its answers are out: an event of it queued
// meanwhile (a fill on the market thread) is delivered after them.
template <class Impl, class F>
int Dispatch(Impl& impl, SessionId sid, RequestKind kind, F f) {
  std::shared_ptr<SinkSlot> slot = impl.SlotOf(sid);
  if (slot && !slot->direct) slot.reset();
  std::unique_lock<std::recursive_mutex> calling;
  if (slot) calling = std::unique_lock<std::recursive_mutex>(slot->mutex);
  // The thread's gathered calls keep their room from one request to the
  // next (an order's answers took three allocations of the large calls); a
  // request made from inside a sink call gets room of its own.
  thread_local std::vector<EventCall> t_spare;
  std::vector<EventCall> direct;
  direct.swap(t_spare);
  {
    impl.dispatching.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> g(impl.mutex);
    const int taken = DispatchLocked(impl, sid, kind, slot ? &direct : nullptr, f);
    g.unlock();
    impl.dispatching.fetch_sub(1, std::memory_order_relaxed);
    if (taken == 0 && !direct.empty()) impl.DeliverDirect(*slot, direct);
    direct.clear();
    if (direct.capacity() <= 64 && direct.capacity() > t_spare.capacity()) direct.swap(t_spare);
    return taken;
  }
}

}  // namespace detail
}  // namespace sim
