#include "exchange/SimExchange.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "exchange/DataFiles.h"
#include "exchange/ErrorCodes.h"
#include "exchange/PasswordHash.h"
#include "exchange/Records.h"

namespace sim {

std::int64_t Counters::total() const {
    std::int64_t n = 0;
    for (auto v : requests) n += v;
    return n;
}

namespace {

using Clock = std::chrono::system_clock;

struct Stamp {
    std::string date, time;  // YYYYMMDD, HH:MM:SS (Beijing time)
    int millis = 0;
};

Stamp MakeStamp(Clock::time_point tp) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char d[32], t[32];
    std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Stamp{d, t, static_cast<int>(ms % 1000)};
}

CThostFtdcRspInfoField Info(int id, const std::string& text = std::string()) {
    auto r = Zeroed<CThostFtdcRspInfoField>();
    r.ErrorID = id;
    Put(r.ErrorMsg, text.empty() ? ErrorText(id) : text);
    return r;
}

std::string Padded(long long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%12lld", n);
    return buf;
}

// Price digits of a tick, as the terminal computes them; at most 8.
std::int64_t ScaleOf(double tick) {
    std::int64_t m = 1;
    for (int n = 0; n < 8; ++n) {
        double x = tick * static_cast<double>(m);
        if (std::fabs(x - std::trunc(x)) <= 1.1920928955078125e-07) break;
        m *= 10;
    }
    return m;
}

struct PxLevel {
    std::int64_t px;  // in units of 1/scale
    int vol;
};

using PosKey = std::tuple<int, char, char>;  // instrument index, '2'/'3', hedge

struct Position {
    int ydStart = 0;       // yesterday's volume at the start of the day
    int yd = 0;            // yesterday's volume still held
    int today = 0;
    int frozenYd = 0;      // held by working closes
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
};

struct Instrument {
    InstrumentData d;
    std::int64_t scale = 1, tick = 1, upper = 0, lower = 0, preSettle = 0, preClose = 0;
    std::vector<PxLevel> bids, asks;
    std::int64_t last = 0, open = 0, high = 0, low = 0;
    bool traded = false;
    int volume = 0;
    double turnover = 0, openInterest = 0;
    Stamp updated;
    std::set<SessionId> subscribers;
    std::vector<std::size_t> resting;  // working orders in time order

    double Price(std::int64_t units) const { return static_cast<double>(units) / static_cast<double>(scale); }
    bool ToUnits(double price, std::int64_t* units) const {
        double u = price * static_cast<double>(scale);
        if (!std::isfinite(u) || std::fabs(u) > 9e15) return false;
        std::int64_t r = std::llround(u);
        if (std::fabs(u - static_cast<double>(r)) > 1e-6 * std::max(1.0, std::fabs(u))) return false;
        *units = r;
        return true;
    }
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
    int frozenYd = 0, frozenToday = 0;          // closing volume still frozen
    double marginPerLot = 0, commissionPerLot = 0;  // frozen per open lot still working
    PosKey closes{};                                // the position a close order draws on
};

struct Session {
    bool md = false;
    bool loggedIn = false;
    std::string account;  // trading account, or the market-data user
    Counters counters;
    std::set<std::string> orderRefs;
    std::set<int> subscriptions;
};

struct SinkPair {
    TradeSink* trade = nullptr;
    MdSink* md = nullptr;
};

struct Event {
    SessionId session;
    std::function<void(const SinkPair&)> call;
    std::uint64_t seq = 0;
};

struct Funds {
    double margin = 0, frozenMargin = 0, frozenCommission = 0, positionProfit = 0, balance = 0, available = 0;
};

bool IsShfe(const Instrument& i) { return i.d.exchange == "SHFE"; }

// A calendar date YYYYMMDD; its time at 00:00 UTC.
bool ParseDay(const std::string& day, std::time_t* when) {
    if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos) return false;
    std::tm tm{};
    tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(day.substr(4, 2)) - 1;
    tm.tm_mday = std::stoi(day.substr(6, 2));
    const int year = tm.tm_year, month = tm.tm_mon, mday = tm.tm_mday;
    *when = timegm(&tm);
    return tm.tm_year == year && tm.tm_mon == month && tm.tm_mday == mday;
}

std::string DayText(std::time_t when) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char d[16];
    std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return d;
}

}  // namespace

bool IsTradingDayText(const std::string& day) {
    std::time_t when;
    return ParseDay(day, &when);
}

std::string NextWeekday(const std::string& day) {
    std::time_t when;
    if (!ParseDay(day, &when)) return std::string();
    std::tm tm{};
    do {
        when += 24 * 3600;
        gmtime_r(&when, &tm);
    } while (tm.tm_wday == 0 || tm.tm_wday == 6);
    return DayText(when);
}

struct SimExchange::Impl {
    Options options;
    MarketData data;
    std::mt19937_64 rng;

    mutable std::mutex mutex;  // the whole market
    std::condition_variable marketCv;
    bool frozen = false;
    bool stopping = false;
    std::chrono::microseconds tick;
    std::thread marketThread;

    std::vector<Instrument> instruments;
    std::map<std::string, int> instrumentIndex;
    std::map<std::string, Account> accounts;
    std::deque<Order> orders;
    std::map<std::tuple<int, int, std::string>, std::size_t> ordersByRef;
    std::map<std::string, std::size_t> ordersBySys;
    std::map<SessionId, Session> sessions;
    SessionId nextSession = 1;
    long long nextSysId = 1, nextTradeId = 1, nextLocalId = 1, nextSerial = 1;
    Counters total;

    std::map<std::string, int> refuseLogin;
    std::set<std::pair<std::string, int>> holdBack;
    std::map<std::pair<std::string, int>, CThostFtdcRspInfoField> failNext;

    // Delivery: events queued under `mutex` (then `queueMutex`), delivered in order.
    std::mutex queueMutex;
    std::condition_variable queueCv, flushCv;
    std::vector<Event> queue;
    std::uint64_t queuedSeq = 0, deliveredSeq = 0;
    bool stopDelivery = false;
    // State file: events are delivered only once the state that produced
    // them is on disk (persistedSeq), so a restarted exchange never forgets
    // what a client was told.
    bool persist = false;
    std::uint64_t persistedSeq = 0;
    bool stopSaver = false;
    std::condition_variable saverCv;
    std::thread saverThread;
    std::string lastSaved;
    bool saveFailed = false;
    std::thread deliveryThread;
    std::recursive_mutex sinkMutex;  // held while a sink is called
    std::map<SessionId, SinkPair> sinks;

    // ---- time, events ------------------------------------------------------
    Stamp Now() const { return MakeStamp(options.clock ? options.clock() : Clock::now()); }

    void Emit(SessionId sid, std::function<void(const SinkPair&)> call) {
        std::lock_guard<std::mutex> g(queueMutex);
        queue.push_back(Event{sid, std::move(call), ++queuedSeq});
        if (persist) saverCv.notify_one();
        else queueCv.notify_one();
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

    void DeliveryLoop() {
        std::vector<Event> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(queueMutex);
                auto ready = [&] { return !queue.empty() && (!persist || queue.front().seq <= persistedSeq); };
                queueCv.wait(g, [&] { return stopDelivery || ready(); });
                if (stopDelivery) return;
                if (!persist) {
                    batch.swap(queue);
                } else {
                    std::size_t n = 0;
                    while (n < queue.size() && queue[n].seq <= persistedSeq) ++n;
                    batch.assign(std::make_move_iterator(queue.begin()),
                                 std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(n)));
                    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
                }
            }
            for (auto& ev : batch) {
                std::lock_guard<std::recursive_mutex> g(sinkMutex);
                auto it = sinks.find(ev.session);
                if (it == sinks.end()) continue;
                SinkPair sink = it->second;  // the entry may go while the sink runs
                ev.call(sink);
            }
            {
                std::lock_guard<std::mutex> g(queueMutex);
                deliveredSeq += batch.size();
                flushCv.notify_all();
            }
            batch.clear();
        }
    }

    // ---- state file -------------------------------------------------------
    // The exchange's state as the text of the state file, and back (under the
    // market lock; Load only before the threads start).
    std::string StateText() const;
    bool LoadState(const std::string& text, std::string* error);

    void SaverLoop() {
        for (;;) {
            {
                std::unique_lock<std::mutex> q(queueMutex);
                saverCv.wait(q, [&] { return stopSaver || queuedSeq > persistedSeq; });
                if (stopSaver) return;
            }
            SaveNow();
        }
    }

    // Writes the state as it is now, then lets the events queued so far go.
    void SaveNow() {
        std::string text;
        std::uint64_t seq;
        {
            std::lock_guard<std::mutex> m(mutex);
            {
                std::lock_guard<std::mutex> q(queueMutex);
                seq = queuedSeq;
            }
            text = StateText();
        }
        if (text != lastSaved) {
            std::string error;
            if (WriteFileAtomically(options.stateFile, text, &error)) {
                lastSaved = std::move(text);
                saveFailed = false;
            } else if (!saveFailed) {
                std::fprintf(stderr, "kestrum-sim: state file not written: %s\n", error.c_str());
                saveFailed = true;
            }
        }
        {
            std::lock_guard<std::mutex> q(queueMutex);
            persistedSeq = std::max(persistedSeq, seq);
        }
        queueCv.notify_all();
    }

    // ---- controls --------------------------------------------------------
    bool TakeHoldBack(const std::string& account, RequestKind k) {
        return holdBack.erase({account, static_cast<int>(k)}) > 0;
    }
    bool TakeFailure(const std::string& account, RequestKind k, CThostFtdcRspInfoField* info) {
        auto it = failNext.find({account, static_cast<int>(k)});
        if (it == failNext.end()) return false;
        *info = it->second;
        failNext.erase(it);
        return true;
    }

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
    int RandomVolume(int max) { return 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(max)); }

    void Regenerate(Instrument& in, std::int64_t bid1) {
        in.bids.clear();
        in.asks.clear();
        for (int i = 0; i < 5; ++i) {
            std::int64_t b = bid1 - i * in.tick;
            if (b >= in.lower && b <= in.upper) in.bids.push_back({b, RandomVolume(100)});
            std::int64_t a = bid1 + (i + 1) * in.tick;
            if (a >= in.lower && a <= in.upper) in.asks.push_back({a, RandomVolume(100)});
        }
    }

    // Tops a side up to five levels beyond its worst level (or beyond `from`).
    void Refill(Instrument& in, std::vector<PxLevel>& side, bool ask, std::int64_t from) {
        std::int64_t px = side.empty() ? from : side.back().px;
        std::int64_t step = ask ? in.tick : -in.tick;
        while (side.size() < 5) {
            px += step;
            if (px < in.lower || px > in.upper) break;
            side.push_back({px, RandomVolume(100)});
        }
    }

    void RecordTrade(Instrument& in, std::int64_t px, int vol, bool opens) {
        if (!in.traded) {
            in.open = in.high = in.low = px;
            in.traded = true;
        }
        in.high = std::max(in.high, px);
        in.low = std::min(in.low, px);
        in.last = px;
        in.volume += vol;
        in.turnover += in.Price(px) * in.d.multiple * vol;
        in.openInterest = std::max(0.0, in.openInterest + (opens ? vol : -vol));
    }

    void Walk(Instrument& in) {
        std::int64_t bid1 = !in.bids.empty()   ? in.bids[0].px
                            : !in.asks.empty() ? in.asks[0].px - in.tick
                                               : in.preSettle;  // a test emptied both sides
        int r = static_cast<int>(rng() % 10);
        if (r < 3 && bid1 + in.tick <= in.upper) {
            if (!in.asks.empty()) RecordTrade(in, in.asks[0].px, RandomVolume(20), rng() % 2 == 0);
            bid1 += in.tick;
        } else if (r < 6 && bid1 >= in.lower) {
            if (!in.bids.empty()) RecordTrade(in, in.bids[0].px, RandomVolume(20), rng() % 2 == 0);
            bid1 -= in.tick;
        }
        Regenerate(in, bid1);
        in.updated = Now();
    }

    CThostFtdcDepthMarketDataField Depth(const Instrument& in) const {
        auto d = Zeroed<CThostFtdcDepthMarketDataField>();
        Put(d.TradingDay, data.tradingDay);
        Put(d.InstrumentID, in.d.id);
        Put(d.ExchangeID, in.d.exchange);
        Put(d.ExchangeInstID, in.d.id);
        d.LastPrice = in.traded ? in.Price(in.last) : in.Price(in.preClose);
        d.PreSettlementPrice = in.Price(in.preSettle);
        d.PreClosePrice = in.Price(in.preClose);
        d.PreOpenInterest = in.d.preOpenInterest;
        d.OpenPrice = in.traded ? in.Price(in.open) : DBL_MAX;
        d.HighestPrice = in.traded ? in.Price(in.high) : DBL_MAX;
        d.LowestPrice = in.traded ? in.Price(in.low) : DBL_MAX;
        d.Volume = in.volume;
        d.Turnover = in.turnover;
        d.OpenInterest = in.openInterest;
        d.ClosePrice = DBL_MAX;
        d.SettlementPrice = DBL_MAX;
        d.UpperLimitPrice = in.Price(in.upper);
        d.LowerLimitPrice = in.Price(in.lower);
        d.PreDelta = 0;
        d.CurrDelta = DBL_MAX;
        Put(d.UpdateTime, in.updated.time);
        d.UpdateMillisec = in.updated.millis;
        double* bidPx[5] = {&d.BidPrice1, &d.BidPrice2, &d.BidPrice3, &d.BidPrice4, &d.BidPrice5};
        int* bidVol[5] = {&d.BidVolume1, &d.BidVolume2, &d.BidVolume3, &d.BidVolume4, &d.BidVolume5};
        double* askPx[5] = {&d.AskPrice1, &d.AskPrice2, &d.AskPrice3, &d.AskPrice4, &d.AskPrice5};
        int* askVol[5] = {&d.AskVolume1, &d.AskVolume2, &d.AskVolume3, &d.AskVolume4, &d.AskVolume5};
        for (std::size_t i = 0; i < 5; ++i) {
            *bidPx[i] = i < in.bids.size() ? in.Price(in.bids[i].px) : DBL_MAX;
            *bidVol[i] = i < in.bids.size() ? in.bids[i].vol : 0;
            *askPx[i] = i < in.asks.size() ? in.Price(in.asks[i].px) : DBL_MAX;
            *askVol[i] = i < in.asks.size() ? in.asks[i].vol : 0;
        }
        d.AveragePrice = in.volume > 0 ? in.turnover / (static_cast<double>(in.volume) * in.d.multiple) : DBL_MAX;
        Put(d.ActionDay, in.updated.date);
        return d;
    }

    void Publish(const CThostFtdcDepthMarketDataField& depth, const std::set<SessionId>& to) {
        if (to.empty()) return;
        auto shared = std::make_shared<const CThostFtdcDepthMarketDataField>(depth);
        for (SessionId sid : to) EmitMd(sid, [shared](MdSink& s) { s.OnRtnDepthMarketData(shared.get()); });
    }
    void Publish(const Instrument& in) { Publish(Depth(in), in.subscribers); }

    // A book change: publish it, then fill the resting orders it reaches.
    void BookChanged(int idx) {
        Instrument& in = instruments[idx];
        Publish(in);
        bool filled = false;
        std::vector<std::size_t> resting = in.resting;
        for (std::size_t oi : resting) {
            Order& o = orders[oi];
            if (!o.working) continue;
            filled |= Match(o) > 0;
            if (o.f.VolumeTotal == 0) Retire(o);
        }
        if (filled) {
            in.updated = Now();
            Publish(in);
        }
    }

    void StepAll() {
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            Walk(instruments[i]);
            BookChanged(static_cast<int>(i));
        }
    }

    void MarketLoop() {
        std::unique_lock<std::mutex> g(mutex);
        auto next = std::chrono::steady_clock::now() + tick;
        while (!stopping) {
            marketCv.wait_until(g, next, [&] { return stopping; });
            if (stopping) break;
            auto now = std::chrono::steady_clock::now();
            if (now < next) continue;  // the period was changed
            next += tick;
            if (next < now) next = now + tick;
            if (!frozen) StepAll();
        }
    }

    // ---- money -----------------------------------------------------------------
    double LastPrice(const Instrument& in) const { return in.Price(in.traded ? in.last : in.preClose); }

    double MarginRatio(const Instrument& in, char posDir) const {
        return posDir == '2' ? in.d.longMargin : in.d.shortMargin;
    }

    double PositionMargin(const Instrument& in, char dir, const Position& p, bool ydPart) const {
        double r = MarginRatio(in, dir);
        return ydPart ? in.Price(in.preSettle) * in.d.multiple * p.yd * r : p.todayOpenAmount * r;
    }

    double PositionProfit(const Instrument& in, char dir, const Position& p, bool ydPart) const {
        double last = LastPrice(in);
        double v = ydPart ? (last - in.Price(in.preSettle)) * in.d.multiple * p.yd
                          : last * in.d.multiple * p.today - p.todayOpenAmount;
        return dir == '2' ? v : -v;
    }

    Funds FundsOf(const Account& a) const {
        Funds f;
        for (const auto& kv : a.positions) {
            const Instrument& in = instruments[std::get<0>(kv.first)];
            char dir = std::get<1>(kv.first);
            for (bool yd : {true, false}) {
                f.margin += PositionMargin(in, dir, kv.second, yd);
                f.positionProfit += PositionProfit(in, dir, kv.second, yd);
            }
        }
        for (std::size_t oi : a.orders) {
            const Order& o = orders[oi];
            if (!o.working) continue;
            f.frozenMargin += o.marginPerLot * o.f.VolumeTotal;
            f.frozenCommission += o.commissionPerLot * o.f.VolumeTotal;
        }
        f.balance = a.d.funds + a.deposit - a.withdraw + a.closeProfit + f.positionProfit - a.commission;
        f.available = f.balance - f.margin - f.frozenMargin - f.frozenCommission;
        return f;
    }

    // ---- orders ------------------------------------------------------------------
    void Retire(Order& o) {
        o.working = false;
        auto& r = instruments[o.instrument].resting;
        r.erase(std::remove(r.begin(), r.end(), o.index), r.end());
    }

    // Fills what the opposite side of the book offers within the order's
    // price; returns the volume filled. The book is topped up afterwards.
    int Match(Order& o) {
        Instrument& in = instruments[o.instrument];
        bool buy = o.f.Direction == THOST_FTDC_D_Buy;
        auto& side = buy ? in.asks : in.bids;
        auto crosses = [&](std::int64_t px) { return o.anyPrice || (buy ? px <= o.limit : px >= o.limit); };
        if (o.f.VolumeCondition == THOST_FTDC_VC_CV) {
            int avail = 0;
            for (const auto& l : side)
                if (crosses(l.px)) avail += l.vol;
            if (avail < o.f.VolumeTotal) return 0;
        }
        int filled = 0;
        std::int64_t lastPx = 0;
        std::size_t used = 0;
        for (std::size_t i = 0; i < side.size() && o.f.VolumeTotal > 0; ++i) {
            if (!crosses(side[i].px)) break;
            int x = std::min(o.f.VolumeTotal, side[i].vol);
            side[i].vol -= x;
            lastPx = side[i].px;
            Fill(o, side[i].px, x);
            filled += x;
            if (side[i].vol == 0) used = i + 1;
        }
        if (filled > 0) {
            side.erase(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(used));
            Refill(in, side, buy, lastPx);
            in.updated = Now();
        }
        return filled;
    }

    // One fill of o. tradeId 0 takes the next TradeID; the market's own
    // figures (volume, last price) count the fill only when recordTrade.
    void Fill(Order& o, std::int64_t px, int x, long long tradeId = 0, bool recordTrade = true) {
        Instrument& in = instruments[o.instrument];
        Account& a = accounts.at(o.account);
        double price = in.Price(px);
        double amount = price * in.d.multiple * x;
        Stamp now = Now();
        char offset = o.f.CombOffsetFlag[0];
        bool buy = o.f.Direction == THOST_FTDC_D_Buy;
        double commission = 0, closeProfit = 0;
        if (offset == THOST_FTDC_OF_Open) {
            Position& p = a.positions[PosKey{o.instrument, buy ? '2' : '3', o.f.CombHedgeFlag[0]}];
            p.today += x;
            p.todayOpenAmount += amount;
            p.openVolume += x;
            p.openAmount += amount;
            commission = amount * in.d.openByMoney + x * in.d.openByVolume;
            p.commission += commission;
        } else {
            Position& p = a.positions[o.closes];
            char dir = std::get<1>(o.closes);
            int yx = std::min(x, o.frozenYd);
            int tx = x - yx;
            o.frozenYd -= yx;
            o.frozenToday -= tx;
            p.frozenYd -= yx;
            p.frozenToday -= tx;
            double avg = p.today > 0 ? p.todayOpenAmount / p.today : 0;
            p.yd -= yx;
            p.today -= tx;
            p.todayOpenAmount = p.today > 0 ? p.todayOpenAmount - avg * tx : 0;
            double sign = dir == '2' ? 1 : -1;
            closeProfit = sign * ((price - in.Price(in.preSettle)) * in.d.multiple * yx +
                                  (price * in.d.multiple * tx - avg * tx));
            double ydAmount = price * in.d.multiple * yx, tdAmount = price * in.d.multiple * tx;
            commission = ydAmount * in.d.closeByMoney + yx * in.d.closeByVolume +
                         tdAmount * in.d.closeTodayByMoney + tx * in.d.closeTodayByVolume;
            p.closeVolume += x;
            p.closeAmount += amount;
            p.closeProfit += closeProfit;
            p.commission += commission;
        }
        a.commission += commission;
        a.closeProfit += closeProfit;
        if (recordTrade) RecordTrade(in, px, x, offset == THOST_FTDC_OF_Open);
        if (tradeId == 0) tradeId = nextTradeId++;

        o.f.VolumeTraded += x;
        o.f.VolumeTotal -= x;
        o.f.OrderStatus = o.f.VolumeTotal == 0 ? THOST_FTDC_OST_AllTraded : THOST_FTDC_OST_PartTradedQueueing;
        Put(o.f.StatusMsg, o.f.VolumeTotal == 0 ? "全部成交" : "部分成交");
        Put(o.f.UpdateTime, now.time);

        auto t = Zeroed<CThostFtdcTradeField>();
        Put(t.BrokerID, data.brokerId);
        Put(t.InvestorID, o.account);
        Put(t.InstrumentID, in.d.id);
        std::memcpy(t.OrderRef, o.f.OrderRef, sizeof t.OrderRef);
        Put(t.UserID, Get(o.f.UserID));
        Put(t.ExchangeID, in.d.exchange);
        Put(t.TradeID, Padded(tradeId));
        t.Direction = o.f.Direction;
        std::memcpy(t.OrderSysID, o.f.OrderSysID, sizeof t.OrderSysID);
        Put(t.ClientID, o.account);
        t.TradingRole = '1';
        Put(t.ExchangeInstID, in.d.id);
        t.OffsetFlag = offset;
        t.HedgeFlag = o.f.CombHedgeFlag[0];
        t.Price = price;
        t.Volume = x;
        Put(t.TradeDate, now.date);
        Put(t.TradeTime, now.time);
        t.TradeType = '0';
        t.PriceSource = '0';
        std::memcpy(t.OrderLocalID, o.f.OrderLocalID, sizeof t.OrderLocalID);
        t.SequenceNo = static_cast<int>(tradeId);
        Put(t.TradingDay, data.tradingDay);
        t.SettlementID = 1;
        t.BrokerOrderSeq = o.f.BrokerOrderSeq;
        a.trades.push_back(t);

        CThostFtdcOrderField rec = o.f;
        EmitAccount(a, [rec](TradeSink& s) { s.OnRtnOrder(&rec); });
        EmitAccount(a, [t](TradeSink& s) { s.OnRtnTrade(&t); });
    }

    void Unfreeze(Order& o) {
        if (o.f.CombOffsetFlag[0] != THOST_FTDC_OF_Open) {
            Position& p = accounts.at(o.account).positions[o.closes];
            p.frozenYd -= o.frozenYd;
            p.frozenToday -= o.frozenToday;
            o.frozenYd = o.frozenToday = 0;
        }
    }

    void CancelRest(Order& o, const std::string& text) {
        Unfreeze(o);
        Retire(o);
        Stamp now = Now();
        o.f.OrderStatus = THOST_FTDC_OST_Canceled;
        Put(o.f.StatusMsg, text);
        Put(o.f.CancelTime, now.time);
        Put(o.f.UpdateTime, now.time);
        CThostFtdcOrderField rec = o.f;
        EmitAccount(accounts.at(o.account), [rec](TradeSink& s) { s.OnRtnOrder(&rec); });
    }

    void RefuseInsert(SessionId sid, const CThostFtdcInputOrderField& in, int rid, const CThostFtdcRspInfoField& info) {
        EmitTrade(sid, [=](TradeSink& s) { s.OnRspOrderInsert(&in, &info, rid, true); });
        EmitTrade(sid, [=](TradeSink& s) { s.OnErrRtnOrderInsert(&in, &info); });
    }

    // Front checks of an insert; 0 when it may go to the exchange.
    int CheckInsert(const Session& s, const CThostFtdcInputOrderField& req, int* instrumentIdx, PosKey* closes,
                    int* freezeYd, int* freezeToday, double* marginPerLot, double* commissionPerLot) {
        Account& a = accounts.at(s.account);
        if (options.requireSettlementConfirm && !a.confirmed) return kErrSettlementNotConfirmed;
        auto it = instrumentIndex.find(Get(req.InstrumentID));
        if (it == instrumentIndex.end()) return kErrInstrumentNotFound;
        *instrumentIdx = it->second;
        const Instrument& in = instruments[it->second];
        char dir = req.Direction, offset = req.CombOffsetFlag[0], hedge = req.CombHedgeFlag[0];
        if (dir != THOST_FTDC_D_Buy && dir != THOST_FTDC_D_Sell) return kErrBadField;
        if (offset < THOST_FTDC_OF_Open || offset > THOST_FTDC_OF_CloseYesterday) return kErrBadField;
        if (hedge != THOST_FTDC_HF_Speculation && hedge != '2' && hedge != THOST_FTDC_HF_Hedge) return kErrBadField;
        if (req.OrderPriceType != THOST_FTDC_OPT_AnyPrice && req.OrderPriceType != THOST_FTDC_OPT_LimitPrice)
            return kErrBadField;
        if (req.VolumeTotalOriginal <= 0 || req.VolumeTotalOriginal > in.d.maxVolume) return kErrBadField;
        bool anyPrice = req.OrderPriceType == THOST_FTDC_OPT_AnyPrice;
        if (anyPrice && IsShfe(in)) return kErrBadField;
        if (!anyPrice && !std::isfinite(req.LimitPrice)) return kErrBadField;
        std::string ref = GetTrimmed(req.OrderRef);
        if (!ref.empty() && s.orderRefs.count(ref)) return kErrDuplicateOrderRef;
        int vol = req.VolumeTotalOriginal;
        if (offset != THOST_FTDC_OF_Open) {
            *closes = PosKey{it->second, dir == THOST_FTDC_D_Buy ? '3' : '2', hedge};
            auto pit = a.positions.find(*closes);
            Position p = pit == a.positions.end() ? Position() : pit->second;
            int ydFree = p.yd - p.frozenYd, tdFree = p.today - p.frozenToday;
            if (IsShfe(in)) {
                if (offset == THOST_FTDC_OF_CloseToday) {
                    if (vol > tdFree) return vol <= ydFree + tdFree ? kErrOverCloseToday : kErrOverClose;
                    *freezeToday = vol;
                } else {
                    if (vol > ydFree) return vol <= ydFree + tdFree ? kErrOverCloseYesterday : kErrOverClose;
                    *freezeYd = vol;
                }
            } else {
                if (vol > ydFree + tdFree) return kErrOverClose;
                *freezeYd = std::min(vol, ydFree);
                *freezeToday = vol - *freezeYd;
            }
        } else {
            double px = anyPrice ? in.Price(dir == THOST_FTDC_D_Buy ? in.upper : in.lower) : req.LimitPrice;
            double amount = px * in.d.multiple;
            *marginPerLot = amount * MarginRatio(in, dir == THOST_FTDC_D_Buy ? '2' : '3');
            *commissionPerLot = amount * in.d.openByMoney + in.d.openByVolume;
            if ((*marginPerLot + *commissionPerLot) * vol > FundsOf(a).available + 1e-6) return kErrInsufficientMoney;
        }
        return 0;
    }

    void InsertOrder(SessionId sid, Session& s, const CThostFtdcInputOrderField& reqIn, int rid) {
        CThostFtdcInputOrderField req = reqIn;
        CThostFtdcRspInfoField info;
        if (!s.loggedIn || s.md) return RefuseInsert(sid, req, rid, Info(kErrNotLoggedIn));
        if (TakeFailure(s.account, RequestKind::OrderInsert, &info)) return RefuseInsert(sid, req, rid, info);
        int idx = -1, freezeYd = 0, freezeToday = 0;
        PosKey closes{};
        double marginPerLot = 0, commissionPerLot = 0;
        int err = CheckInsert(s, req, &idx, &closes, &freezeYd, &freezeToday, &marginPerLot, &commissionPerLot);
        if (err != 0) return RefuseInsert(sid, req, rid, Info(err));

        Account& a = accounts.at(s.account);
        Instrument& in = instruments[idx];
        std::string ref = GetTrimmed(req.OrderRef);
        if (ref.empty()) {
            ref = std::to_string(a.maxOrderRef + 1);
            Put(req.OrderRef, ref);
        }
        s.orderRefs.insert(ref);
        char* end = nullptr;
        long long refNo = std::strtoll(ref.c_str(), &end, 10);
        if (end && *end == '\0') a.maxOrderRef = std::max(a.maxOrderRef, refNo);

        Stamp now = Now();
        orders.emplace_back();
        std::size_t oi = orders.size() - 1;
        Order& o = orders.back();
        o.index = oi;
        o.account = s.account;
        o.instrument = idx;
        o.anyPrice = req.OrderPriceType == THOST_FTDC_OPT_AnyPrice;
        o.closes = closes;
        o.frozenYd = freezeYd;
        o.frozenToday = freezeToday;
        o.marginPerLot = marginPerLot;
        o.commissionPerLot = commissionPerLot;
        o.working = true;
        if (req.CombOffsetFlag[0] != THOST_FTDC_OF_Open) {
            Position& held = a.positions[closes];
            held.frozenYd += freezeYd;
            held.frozenToday += freezeToday;
        }
        auto& f = o.f;
        f = Zeroed<CThostFtdcOrderField>();
        Put(f.BrokerID, data.brokerId);
        Put(f.InvestorID, s.account);
        Put(f.InstrumentID, in.d.id);
        Put(f.OrderRef, ref);
        Put(f.UserID, GetTrimmed(req.UserID).empty() ? s.account : Get(req.UserID));
        f.OrderPriceType = req.OrderPriceType;
        f.Direction = req.Direction;
        std::memcpy(f.CombOffsetFlag, req.CombOffsetFlag, sizeof f.CombOffsetFlag);
        std::memcpy(f.CombHedgeFlag, req.CombHedgeFlag, sizeof f.CombHedgeFlag);
        f.LimitPrice = req.LimitPrice;
        f.VolumeTotalOriginal = req.VolumeTotalOriginal;
        f.TimeCondition = req.TimeCondition;
        std::memcpy(f.GTDDate, req.GTDDate, sizeof f.GTDDate);
        f.VolumeCondition = req.VolumeCondition;
        f.MinVolume = req.MinVolume;
        f.ContingentCondition = req.ContingentCondition;
        f.StopPrice = req.StopPrice;
        f.ForceCloseReason = req.ForceCloseReason;
        f.IsAutoSuspend = req.IsAutoSuspend;
        std::memcpy(f.BusinessUnit, req.BusinessUnit, sizeof f.BusinessUnit);
        f.RequestID = rid;
        Put(f.OrderLocalID, Padded(nextLocalId++));
        Put(f.ExchangeID, in.d.exchange);
        Put(f.ClientID, s.account);
        Put(f.ExchangeInstID, in.d.id);
        f.OrderSubmitStatus = THOST_FTDC_OSS_InsertSubmitted;
        Put(f.TradingDay, data.tradingDay);
        f.SettlementID = 1;
        f.OrderStatus = THOST_FTDC_OST_Unknown;
        f.OrderType = '0';
        f.VolumeTotal = req.VolumeTotalOriginal;
        Put(f.InsertDate, now.date);
        Put(f.InsertTime, now.time);
        Put(f.UpdateTime, now.time);
        f.FrontID = options.frontId;
        f.SessionID = sid;
        Put(f.StatusMsg, "报单已提交");
        f.BrokerOrderSeq = static_cast<int>(oi + 1);
        f.SequenceNo = static_cast<int>(oi + 1);
        a.orders.push_back(oi);
        ordersByRef[{options.frontId, sid, ref}] = oi;

        CThostFtdcOrderField ack = f;
        EmitAccount(a, [ack](TradeSink& sink) { sink.OnRtnOrder(&ack); });

        // The exchange's checks.
        std::int64_t limit = 0;
        if (!o.anyPrice) {
            const char* reject = nullptr;
            if (!in.ToUnits(req.LimitPrice, &limit) || !in.OnGrid(limit))
                reject = "已撤单报单被拒绝:价格不是最小变动价位的整数倍";
            else if (limit > in.upper || limit < in.lower)
                reject = "已撤单报单被拒绝:价格超出涨跌停板";
            if (reject) {
                o.working = false;
                Unfreeze(o);
                f.OrderSubmitStatus = THOST_FTDC_OSS_InsertRejected;
                f.OrderStatus = THOST_FTDC_OST_Canceled;
                Put(f.StatusMsg, reject);
                Put(f.CancelTime, now.time);
                CThostFtdcOrderField rec = f;
                EmitAccount(a, [rec](TradeSink& sink) { sink.OnRtnOrder(&rec); });
                return;
            }
        }
        o.limit = limit;
        std::string sys = Padded(nextSysId++);
        Put(f.OrderSysID, sys);
        ordersBySys[GetTrimmed(f.OrderSysID)] = oi;
        f.OrderSubmitStatus = THOST_FTDC_OSS_Accepted;
        f.OrderStatus = THOST_FTDC_OST_NoTradeQueueing;
        Put(f.StatusMsg, "未成交");
        CThostFtdcOrderField accepted = f;
        EmitAccount(a, [accepted](TradeSink& sink) { sink.OnRtnOrder(&accepted); });

        int filled = Match(o);
        Order& o2 = orders[oi];
        if (o2.f.VolumeTotal == 0) {
            o2.working = false;
        } else if (o2.anyPrice || o2.f.TimeCondition == THOST_FTDC_TC_IOC ||
                   o2.f.VolumeCondition == THOST_FTDC_VC_CV) {
            CancelRest(o2, "已撤单");
        } else {
            in.resting.push_back(oi);
        }
        if (filled > 0) Publish(in);
    }

    void RefuseAction(SessionId sid, const CThostFtdcInputOrderActionField& req, int rid,
                      const CThostFtdcRspInfoField& info) {
        EmitTrade(sid, [=](TradeSink& s) { s.OnRspOrderAction(&req, &info, rid, true); });
    }

    void CancelOrder(SessionId sid, Session& s, const CThostFtdcInputOrderActionField& req, int rid) {
        CThostFtdcRspInfoField info;
        if (!s.loggedIn || s.md) return RefuseAction(sid, req, rid, Info(kErrNotLoggedIn));
        if (TakeFailure(s.account, RequestKind::OrderAction, &info)) return RefuseAction(sid, req, rid, info);
        if (req.ActionFlag != THOST_FTDC_AF_Delete) return RefuseAction(sid, req, rid, Info(kErrBadActionField));
        std::size_t oi = orders.size();
        std::string sys = GetTrimmed(req.OrderSysID);
        if (!sys.empty()) {
            auto it = ordersBySys.find(sys);
            if (it != ordersBySys.end()) oi = it->second;
            std::string exch = GetTrimmed(req.ExchangeID);
            if (oi < orders.size() && !exch.empty() && exch != GetTrimmed(orders[oi].f.ExchangeID))
                oi = orders.size();
        } else {
            int front = req.FrontID, session = req.SessionID;
            if (front == 0 && session == 0) {
                front = options.frontId;
                session = sid;
            }
            auto it = ordersByRef.find({front, session, GetTrimmed(req.OrderRef)});
            if (it != ordersByRef.end()) oi = it->second;
        }
        if (oi >= orders.size() || orders[oi].account != s.account)
            return RefuseAction(sid, req, rid, Info(kErrOrderNotFound));
        Order& o = orders[oi];
        if (!o.working) return RefuseAction(sid, req, rid, Info(kErrUnsuitableOrderStatus));
        CancelRest(o, "已撤单");
    }

    // Two working orders of one account, a buy and a sell of one contract whose
    // prices meet, trade with each other: both fill at the earlier order's
    // price under one TradeID.
    bool CrossOrders(const std::string& sysA, const std::string& sysB, std::string* why) {
        auto find = [&](const std::string& sys) {
            auto it = ordersBySys.find(sys);
            return it == ordersBySys.end() ? orders.size() : it->second;
        };
        std::size_t ia = find(sysA), ib = find(sysB);
        auto fail = [&](const std::string& text) {
            if (why) *why = text;
            return false;
        };
        if (ia >= orders.size()) return fail("no order " + sysA);
        if (ib >= orders.size()) return fail("no order " + sysB);
        if (ia == ib) return fail("an order cannot trade with itself");
        Order& first = orders[std::min(ia, ib)];
        Order& second = orders[std::max(ia, ib)];
        if (!first.working || !second.working) return fail("both orders must be working");
        if (first.account != second.account) return fail("the orders belong to two accounts");
        if (first.instrument != second.instrument) return fail("the orders are of two contracts");
        if (first.f.Direction == second.f.Direction) return fail("a buy and a sell are needed");
        const Order& buy = first.f.Direction == THOST_FTDC_D_Buy ? first : second;
        const Order& sell = first.f.Direction == THOST_FTDC_D_Buy ? second : first;
        if (buy.limit < sell.limit) return fail("the prices do not meet");
        const int x = std::min(first.f.VolumeTotal, second.f.VolumeTotal);
        const std::int64_t px = first.limit;
        const long long tradeId = nextTradeId++;
        Fill(first, px, x, tradeId, true);
        Fill(second, px, x, tradeId, false);
        for (Order* o : {&first, &second})
            if (o->f.VolumeTotal == 0) Retire(*o);
        Instrument& in = instruments[first.instrument];
        in.updated = Now();
        Publish(in);
        return true;
    }

    // ---- trading day ------------------------------------------------------------
    // The day ends as at a settlement: working orders expire, today's lots
    // become yesterday's, money carries over valued at the last price, which
    // becomes the settlement price, and the exchange numbers orders and
    // trades afresh. No settlement of the new day is confirmed yet. Every
    // connection is dropped, as fronts restarting for the new day do.
    void StartDay(const std::string& day) {
        for (auto& kv : accounts) {
            Account& a = kv.second;
            a.d.funds = FundsOf(a).balance;
            a.deposit = a.withdraw = a.closeProfit = a.commission = 0;
            a.maxOrderRef = 0;
            a.confirmed = false;
            a.orders.clear();
            a.trades.clear();
            a.transfers.clear();
            for (auto it = a.positions.begin(); it != a.positions.end();) {
                const int held = it->second.yd + it->second.today;
                if (held == 0) {
                    it = a.positions.erase(it);
                    continue;
                }
                it->second = Position();
                it->second.ydStart = it->second.yd = held;
                ++it;
            }
        }
        for (auto& in : instruments) {
            const std::int64_t settle = in.traded ? in.last : in.preClose;
            const std::int64_t shift = settle - in.preSettle;
            in.preSettle = in.preClose = settle;
            in.upper += shift;
            in.lower = std::max(in.lower + shift, in.tick);
            in.d.preOpenInterest = in.openInterest;
            in.traded = false;
            in.last = in.open = in.high = in.low = 0;
            in.volume = 0;
            in.turnover = 0;
            in.resting.clear();
            Regenerate(in, in.preSettle);
            in.updated = Now();
        }
        orders.clear();
        ordersByRef.clear();
        ordersBySys.clear();
        nextSysId = nextTradeId = nextLocalId = 1;
        data.tradingDay = day;
        for (auto& kv : sessions) {
            kv.second.orderRefs.clear();
            Emit(kv.first, [](const SinkPair& s) {
                if (s.trade) s.trade->OnDropRequested();
                else if (s.md) s.md->OnDropRequested();
            });
        }
    }

    // ---- records of queries --------------------------------------------------
    std::vector<CThostFtdcInvestorPositionField> PositionRecords(const Account& a, const std::string& filter) const {
        std::vector<CThostFtdcInvestorPositionField> out;
        for (const auto& kv : a.positions) {
            const Instrument& in = instruments[std::get<0>(kv.first)];
            if (!filter.empty() && filter != in.d.id) continue;
            const Position& p = kv.second;
            char dir = std::get<1>(kv.first);
            bool active = p.yd + p.today > 0 || p.ydStart > 0 || p.openVolume > 0 || p.closeVolume > 0;
            if (!active) continue;
            auto make = [&](char date) {
                auto r = Zeroed<CThostFtdcInvestorPositionField>();
                Put(r.InstrumentID, in.d.id);
                Put(r.BrokerID, data.brokerId);
                Put(r.InvestorID, a.d.id);
                r.PosiDirection = dir;
                r.HedgeFlag = std::get<2>(kv.first);
                r.PositionDate = date;
                r.PreSettlementPrice = in.Price(in.preSettle);
                r.SettlementPrice = LastPrice(in);
                Put(r.TradingDay, data.tradingDay);
                r.SettlementID = 1;
                r.MarginRateByMoney = MarginRatio(in, dir);
                Put(r.ExchangeID, in.d.exchange);
                return r;
            };
            auto fillYd = [&](CThostFtdcInvestorPositionField& r) {
                r.YdPosition = p.ydStart;
                r.Position += p.yd;
                (dir == '2' ? r.ShortFrozen : r.LongFrozen) += p.frozenYd;
                double cost = in.Price(in.preSettle) * in.d.multiple * p.yd;
                r.PositionCost += cost;
                r.OpenCost += cost;
                r.PreMargin += cost * MarginRatio(in, dir);
                r.UseMargin += PositionMargin(in, dir, p, true);
                r.PositionProfit += PositionProfit(in, dir, p, true);
            };
            auto fillToday = [&](CThostFtdcInvestorPositionField& r) {
                r.Position += p.today;
                r.TodayPosition = p.today;
                (dir == '2' ? r.ShortFrozen : r.LongFrozen) += p.frozenToday;
                r.PositionCost += p.todayOpenAmount;
                r.OpenCost += p.todayOpenAmount;
                r.UseMargin += PositionMargin(in, dir, p, false);
                r.PositionProfit += PositionProfit(in, dir, p, false);
                r.OpenVolume = p.openVolume;
                r.CloseVolume = p.closeVolume;
                r.OpenAmount = p.openAmount;
                r.CloseAmount = p.closeAmount;
                r.Commission = p.commission;
                r.CloseProfit = p.closeProfit;
            };
            if (IsShfe(in)) {
                // Shanghai keeps yesterday's and today's volumes on records of their own.
                if (p.ydStart > 0) {
                    auto r = make(THOST_FTDC_PSD_History);
                    fillYd(r);
                    r.ExchangeMargin = r.UseMargin;
                    out.push_back(r);
                }
                if (p.today > 0 || p.openVolume > 0 || p.ydStart == 0) {
                    auto r = make(THOST_FTDC_PSD_Today);
                    fillToday(r);
                    r.ExchangeMargin = r.UseMargin;
                    out.push_back(r);
                }
            } else {
                auto r = make(THOST_FTDC_PSD_Today);
                fillYd(r);
                fillToday(r);
                r.ExchangeMargin = r.UseMargin;
                out.push_back(r);
            }
        }
        return out;
    }

    CThostFtdcTradingAccountField AccountRecord(const Account& a) const {
        Funds f = FundsOf(a);
        auto r = Zeroed<CThostFtdcTradingAccountField>();
        Put(r.BrokerID, data.brokerId);
        Put(r.AccountID, a.d.id);
        r.PreBalance = a.d.funds;
        r.Deposit = a.deposit;
        r.Withdraw = a.withdraw;
        r.FrozenMargin = f.frozenMargin;
        r.FrozenCommission = f.frozenCommission;
        r.CurrMargin = f.margin;
        r.ExchangeMargin = f.margin;
        r.Commission = a.commission;
        r.CloseProfit = a.closeProfit;
        r.PositionProfit = f.positionProfit;
        r.Balance = f.balance;
        r.Available = f.available;
        r.WithdrawQuota = std::max(0.0, f.available);
        Put(r.TradingDay, data.tradingDay);
        r.SettlementID = 1;
        Put(r.CurrencyID, "CNY");
        return r;
    }

    CThostFtdcInstrumentField InstrumentRecord(const Instrument& in) const {
        auto r = Zeroed<CThostFtdcInstrumentField>();
        Put(r.InstrumentID, in.d.id);
        Put(r.ExchangeID, in.d.exchange);
        Put(r.InstrumentName, in.d.name);
        Put(r.ExchangeInstID, in.d.id);
        Put(r.ProductID, in.d.product);
        r.ProductClass = THOST_FTDC_PC_Futures;
        r.DeliveryYear = in.d.deliveryYear;
        r.DeliveryMonth = in.d.deliveryMonth;
        r.MaxMarketOrderVolume = in.d.maxVolume;
        r.MinMarketOrderVolume = 1;
        r.MaxLimitOrderVolume = in.d.maxVolume;
        r.MinLimitOrderVolume = 1;
        r.VolumeMultiple = in.d.multiple;
        r.PriceTick = in.d.tick;
        Put(r.ExpireDate, in.d.startDeliv);
        Put(r.StartDelivDate, in.d.startDeliv);
        Put(r.EndDelivDate, in.d.endDeliv);
        r.InstLifePhase = '1';
        r.IsTrading = 1;
        r.PositionType = '2';
        r.PositionDateType = IsShfe(in) ? '1' : '2';
        r.LongMarginRatio = in.d.longMargin;
        r.ShortMarginRatio = in.d.shortMargin;
        r.StrikePrice = 0;
        r.OptionsType = '\0';
        r.UnderlyingMultiple = 1;
        return r;
    }

    std::string AccountOfSession(SessionId sid) const {
        auto it = sessions.find(sid);
        return it == sessions.end() ? std::string() : it->second.account;
    }
};

// ---- state file --------------------------------------------------------------------
//
// Text, one record a line, fields separated by one blank; doubles in %.17g,
// CTP records as the hex of their bytes:
//   kestrum-sim-state 1
//   day YYYYMMDD
//   next SYS TRADE LOCAL SERIAL SESSION
//   instrument ID PRESETTLE PRECLOSE UPPER LOWER TRADED LAST OPEN HIGH LOW VOLUME TURNOVER OI PRE_OI
//   book ID NBIDS (PX VOL)... NASKS (PX VOL)...        prices in tick units of the scale
//   account ID FUNDS DEPOSIT WITHDRAW CLOSEPROFIT COMMISSION MAXORDERREF CONFIRMED
//   position ACCOUNT INSTRUMENT DIR HEDGE YDSTART YD TODAY FROZENYD FROZENTODAY TODAYOPENAMOUNT
//            OPENVOL CLOSEVOL OPENAMOUNT CLOSEAMOUNT CLOSEPROFIT COMMISSION
//   order ACCOUNT INSTRUMENT WORKING ANYPRICE LIMIT FROZENYD FROZENTODAY MARGIN COMMISSION
//         CLOSESINSTRUMENT CLOSESDIR CLOSESHEDGE RECORD
//   trade ACCOUNT RECORD
//   transfer ACCOUNT RECORD

namespace {

const char kStateHeader[] = "kestrum-sim-state 1";

std::string Num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

template <class R>
std::string Hex(const R& record) {
    static const char digits[] = "0123456789abcdef";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
    std::string out;
    out.reserve(2 * sizeof record);
    for (std::size_t i = 0; i < sizeof record; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

template <class R>
bool FromHex(const std::string& text, R* record) {
    if (text.size() != 2 * sizeof(R)) return false;
    unsigned char* p = reinterpret_cast<unsigned char*>(record);
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < sizeof(R); ++i) {
        int hi = value(text[2 * i]), lo = value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        p[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

// The words of one line, read in order; a failed read sets `bad`.
struct Words {
    std::vector<std::string> w;
    std::size_t next = 0;
    bool bad = false;

    explicit Words(const std::string& line) {
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t j = line.find(' ', i);
            if (j == std::string::npos) j = line.size();
            if (j > i) w.push_back(line.substr(i, j - i));
            i = j + 1;
        }
    }
    std::string Text() {
        if (next >= w.size()) {
            bad = true;
            return std::string();
        }
        return w[next++];
    }
    long long Int() {
        std::string t = Text();
        char* end = nullptr;
        long long v = std::strtoll(t.c_str(), &end, 10);
        if (t.empty() || *end != '\0') bad = true;
        return v;
    }
    double Real() {
        std::string t = Text();
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        if (t.empty() || *end != '\0' || !std::isfinite(v)) bad = true;
        return v;
    }
    bool Done() const { return !bad && next == w.size(); }
};

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        *error = tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0 &&
              fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0) ok = false;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::string SimExchange::Impl::StateText() const {
    std::string out = std::string(kStateHeader) + "\n";
    out += "day " + data.tradingDay + "\n";
    out += "next " + std::to_string(nextSysId) + " " + std::to_string(nextTradeId) + " " +
           std::to_string(nextLocalId) + " " + std::to_string(nextSerial) + " " + std::to_string(nextSession) + "\n";
    for (const Instrument& in : instruments) {
        out += "instrument " + in.d.id + " " + std::to_string(in.preSettle) + " " + std::to_string(in.preClose) + " " +
               std::to_string(in.upper) + " " + std::to_string(in.lower) + " " + (in.traded ? "1" : "0") + " " +
               std::to_string(in.last) + " " + std::to_string(in.open) + " " + std::to_string(in.high) + " " +
               std::to_string(in.low) + " " + std::to_string(in.volume) + " " + Num(in.turnover) + " " +
               Num(in.openInterest) + " " + Num(in.d.preOpenInterest) + "\n";
        out += "book " + in.d.id;
        for (const auto* side : {&in.bids, &in.asks}) {
            out += " " + std::to_string(side->size());
            for (const PxLevel& l : *side) out += " " + std::to_string(l.px) + " " + std::to_string(l.vol);
        }
        out += "\n";
    }
    for (const auto& kv : accounts) {
        const Account& a = kv.second;
        out += "account " + a.d.id + " " + Num(a.d.funds) + " " + Num(a.deposit) + " " + Num(a.withdraw) + " " +
               Num(a.closeProfit) + " " + Num(a.commission) + " " + std::to_string(a.maxOrderRef) + " " +
               (a.confirmed ? "1" : "0") + "\n";
        for (const auto& pkv : a.positions) {
            const Position& p = pkv.second;
            out += "position " + a.d.id + " " + instruments[std::get<0>(pkv.first)].d.id + " " +
                   std::to_string(static_cast<int>(std::get<1>(pkv.first))) + " " +
                   std::to_string(static_cast<int>(std::get<2>(pkv.first))) + " " + std::to_string(p.ydStart) + " " +
                   std::to_string(p.yd) + " " + std::to_string(p.today) + " " + std::to_string(p.frozenYd) + " " +
                   std::to_string(p.frozenToday) + " " + Num(p.todayOpenAmount) + " " +
                   std::to_string(p.openVolume) + " " + std::to_string(p.closeVolume) + " " + Num(p.openAmount) +
                   " " + Num(p.closeAmount) + " " + Num(p.closeProfit) + " " + Num(p.commission) + "\n";
        }
        for (const auto& t : a.trades) out += "trade " + a.d.id + " " + Hex(t) + "\n";
        for (const auto& t : a.transfers) out += "transfer " + a.d.id + " " + Hex(t) + "\n";
    }
    for (const Order& o : orders) {
        out += "order " + o.account + " " + instruments[o.instrument].d.id + " " + (o.working ? "1" : "0") + " " +
               (o.anyPrice ? "1" : "0") + " " + std::to_string(o.limit) + " " + std::to_string(o.frozenYd) + " " +
               std::to_string(o.frozenToday) + " " + Num(o.marginPerLot) + " " + Num(o.commissionPerLot) + " " +
               instruments[std::get<0>(o.closes)].d.id + " " +
               std::to_string(static_cast<int>(std::get<1>(o.closes))) + " " +
               std::to_string(static_cast<int>(std::get<2>(o.closes))) + " " + Hex(o.f) + "\n";
    }
    return out;
}

bool SimExchange::Impl::LoadState(const std::string& text, std::string* error) {
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        *error = options.stateFile + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    auto instrument = [&](const std::string& id, int* idx) {
        auto it = instrumentIndex.find(id);
        if (it == instrumentIndex.end()) return false;
        *idx = it->second;
        return true;
    };
    for (auto& kv : accounts) kv.second.positions.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line != kStateHeader) return fail("not a state file of this simulator");
            continue;
        }
        if (line.empty()) continue;
        Words w(line);
        const std::string kind = w.Text();
        if (kind == "day") {
            data.tradingDay = w.Text();
            if (!IsTradingDayText(data.tradingDay)) return fail("day is not YYYYMMDD");
        } else if (kind == "next") {
            nextSysId = w.Int();
            nextTradeId = w.Int();
            nextLocalId = w.Int();
            nextSerial = w.Int();
            nextSession = static_cast<SessionId>(w.Int());
        } else if (kind == "instrument" || kind == "book") {
            int idx = 0;
            const std::string id = w.Text();
            if (!instrument(id, &idx)) return fail("unknown instrument " + id);
            Instrument& in = instruments[idx];
            if (kind == "instrument") {
                in.preSettle = w.Int();
                in.preClose = w.Int();
                in.upper = w.Int();
                in.lower = w.Int();
                in.traded = w.Int() != 0;
                in.last = w.Int();
                in.open = w.Int();
                in.high = w.Int();
                in.low = w.Int();
                in.volume = static_cast<int>(w.Int());
                in.turnover = w.Real();
                in.openInterest = w.Real();
                in.d.preOpenInterest = w.Real();
            } else {
                for (auto* side : {&in.bids, &in.asks}) {
                    side->clear();
                    const long long n = w.Int();
                    for (long long i = 0; i < n && i < 5 && !w.bad; ++i) {
                        PxLevel l;
                        l.px = w.Int();
                        l.vol = static_cast<int>(w.Int());
                        side->push_back(l);
                    }
                }
            }
        } else if (kind == "account" || kind == "position" || kind == "trade" || kind == "transfer") {
            const std::string id = w.Text();
            auto it = accounts.find(id);
            if (it == accounts.end()) return fail("unknown account " + id);
            Account& a = it->second;
            if (kind == "account") {
                a.d.funds = w.Real();
                a.deposit = w.Real();
                a.withdraw = w.Real();
                a.closeProfit = w.Real();
                a.commission = w.Real();
                a.maxOrderRef = w.Int();
                a.confirmed = w.Int() != 0;
            } else if (kind == "position") {
                int idx = 0;
                const std::string inst = w.Text();
                if (!instrument(inst, &idx)) return fail("unknown instrument " + inst);
                const char dir = static_cast<char>(w.Int());
                const char hedge = static_cast<char>(w.Int());
                Position& p = a.positions[PosKey{idx, dir, hedge}];
                p.ydStart = static_cast<int>(w.Int());
                p.yd = static_cast<int>(w.Int());
                p.today = static_cast<int>(w.Int());
                p.frozenYd = static_cast<int>(w.Int());
                p.frozenToday = static_cast<int>(w.Int());
                p.todayOpenAmount = w.Real();
                p.openVolume = static_cast<int>(w.Int());
                p.closeVolume = static_cast<int>(w.Int());
                p.openAmount = w.Real();
                p.closeAmount = w.Real();
                p.closeProfit = w.Real();
                p.commission = w.Real();
            } else if (kind == "trade") {
                auto t = Zeroed<CThostFtdcTradeField>();
                if (!FromHex(w.Text(), &t)) return fail("bad trade record");
                a.trades.push_back(t);
            } else {
                auto t = Zeroed<CThostFtdcTransferSerialField>();
                if (!FromHex(w.Text(), &t)) return fail("bad transfer record");
                a.transfers.push_back(t);
            }
        } else if (kind == "order") {
            Order o;
            o.account = w.Text();
            auto acc = accounts.find(o.account);
            if (acc == accounts.end()) return fail("unknown account " + o.account);
            const std::string inst = w.Text();
            if (!instrument(inst, &o.instrument)) return fail("unknown instrument " + inst);
            o.working = w.Int() != 0;
            o.anyPrice = w.Int() != 0;
            o.limit = w.Int();
            o.frozenYd = static_cast<int>(w.Int());
            o.frozenToday = static_cast<int>(w.Int());
            o.marginPerLot = w.Real();
            o.commissionPerLot = w.Real();
            int closesIdx = 0;
            const std::string closesInst = w.Text();
            if (!instrument(closesInst, &closesIdx)) return fail("unknown instrument " + closesInst);
            const char closesDir = static_cast<char>(w.Int());
            const char closesHedge = static_cast<char>(w.Int());
            o.closes = PosKey{closesIdx, closesDir, closesHedge};
            if (!FromHex(w.Text(), &o.f)) return fail("bad order record");
            o.index = orders.size();
            orders.push_back(o);
            acc->second.orders.push_back(o.index);
            const Order& added = orders.back();
            ordersByRef[{added.f.FrontID, added.f.SessionID, GetTrimmed(added.f.OrderRef)}] = added.index;
            const std::string sys = GetTrimmed(added.f.OrderSysID);
            if (!sys.empty()) ordersBySys[sys] = added.index;
            if (added.working) instruments[added.instrument].resting.push_back(added.index);
        } else {
            return fail("unknown record " + kind);
        }
        if (!w.Done()) return fail("bad " + kind + " record");
    }
    if (lineNo == 0) return fail("empty");
    return true;
}

// ---- construction ---------------------------------------------------------------

SimExchange::SimExchange(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<SimExchange> SimExchange::Create(const Options& options, std::string* error) {
    auto impl = std::make_unique<Impl>();
    std::string err;
    if (!LoadMarketData(options.dataDir, &impl->data, &err)) {
        if (error) *error = options.dataDir + "/" + err;
        return nullptr;
    }
    if (options.tick.count() <= 0) {
        if (error) *error = "tick period must be positive";
        return nullptr;
    }
    if (!options.tradingDay.empty()) {
        if (!IsTradingDayText(options.tradingDay)) {
            if (error) *error = "trading day " + options.tradingDay + " is not a date YYYYMMDD";
            return nullptr;
        }
        impl->data.tradingDay = options.tradingDay;
    }
    impl->options = options;
    impl->tick = options.tick;
    impl->rng.seed(options.seed);
    Stamp now = impl->Now();
    for (const auto& d : impl->data.instruments) {
        Instrument in;
        in.d = d;
        in.scale = ScaleOf(d.tick);
        in.tick = std::llround(d.tick * static_cast<double>(in.scale));
        in.ToUnits(d.upperLimit, &in.upper);
        in.ToUnits(d.lowerLimit, &in.lower);
        in.ToUnits(d.preSettlement, &in.preSettle);
        if (!in.ToUnits(d.preClose, &in.preClose)) in.preClose = in.preSettle;
        in.openInterest = d.preOpenInterest;
        in.updated = now;
        impl->instrumentIndex[d.id] = static_cast<int>(impl->instruments.size());
        impl->instruments.push_back(in);
    }
    for (auto& in : impl->instruments) impl->Regenerate(in, in.preSettle);
    for (const auto& d : impl->data.accounts) impl->accounts[d.id].d = d;
    for (const auto& p : impl->data.positions) {
        Position& pos = impl->accounts[p.account].positions[PosKey{impl->instrumentIndex[p.instrument], p.direction,
                                                                   p.hedge}];
        pos.ydStart += p.volume;
        pos.yd += p.volume;
    }
    if (!options.stateFile.empty()) {
        std::FILE* f = std::fopen(options.stateFile.c_str(), "rb");
        if (f != nullptr) {
            std::string text;
            char buf[65536];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            std::fclose(f);
            if (!impl->LoadState(text, error)) return nullptr;
        } else if (errno != ENOENT) {
            if (error) *error = options.stateFile + ": " + std::strerror(errno);
            return nullptr;
        }
        std::string writeError;
        if (!WriteFileAtomically(options.stateFile, impl->StateText(), &writeError)) {
            if (error) *error = writeError;
            return nullptr;
        }
        impl->persist = true;
    }
    Impl* raw = impl.get();
    raw->deliveryThread = std::thread([raw] { raw->DeliveryLoop(); });
    if (raw->persist) raw->saverThread = std::thread([raw] { raw->SaverLoop(); });
    if (options.runMarket) raw->marketThread = std::thread([raw] { raw->MarketLoop(); });
    else raw->frozen = true;
    return std::unique_ptr<SimExchange>(new SimExchange(std::move(impl)));
}

SimExchange::~SimExchange() {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        impl_->stopping = true;
        impl_->marketCv.notify_all();
    }
    if (impl_->marketThread.joinable()) impl_->marketThread.join();
    if (impl_->saverThread.joinable()) {
        {
            std::lock_guard<std::mutex> g(impl_->queueMutex);
            impl_->stopSaver = true;
            impl_->saverCv.notify_all();
        }
        impl_->saverThread.join();
        impl_->SaveNow();  // what happened since the last save
    }
    {
        std::lock_guard<std::mutex> g(impl_->queueMutex);
        impl_->stopDelivery = true;
        impl_->queueCv.notify_all();
    }
    if (impl_->deliveryThread.joinable()) impl_->deliveryThread.join();
}

// ---- sessions ---------------------------------------------------------------------

// The sink lock is never taken while the market lock is held: a sink called
// on the delivery thread (sink lock held) may call back into the market.
SessionId SimExchange::OpenTradeSession(TradeSink* sink) {
    SessionId id;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        id = impl_->nextSession++;
        impl_->sessions[id] = Session();
    }
    std::lock_guard<std::recursive_mutex> s(impl_->sinkMutex);
    impl_->sinks[id] = SinkPair{sink, nullptr};
    return id;
}

SessionId SimExchange::OpenMdSession(MdSink* sink) {
    SessionId id;
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        id = impl_->nextSession++;
        impl_->sessions[id].md = true;
    }
    std::lock_guard<std::recursive_mutex> s(impl_->sinkMutex);
    impl_->sinks[id] = SinkPair{nullptr, sink};
    return id;
}

void SimExchange::CloseSession(SessionId id) {
    {
        std::lock_guard<std::mutex> g(impl_->mutex);
        auto it = impl_->sessions.find(id);
        if (it == impl_->sessions.end()) return;
        if (!it->second.md && it->second.loggedIn) {
            auto a = impl_->accounts.find(it->second.account);
            if (a != impl_->accounts.end()) a->second.sessions.erase(id);
        }
        for (int i : it->second.subscriptions) impl_->instruments[i].subscribers.erase(id);
        impl_->sessions.erase(it);
    }
    // Waits for a sink call in progress on the delivery thread.
    std::lock_guard<std::recursive_mutex> s(impl_->sinkMutex);
    impl_->sinks.erase(id);
}

// ---- request dispatch ----------------------------------------------------------------

namespace {

// Runs a request of a known session under the market lock and counts it.
template <class Impl, class F>
int Dispatch(Impl& impl, SessionId sid, RequestKind kind, F f) {
    std::lock_guard<std::mutex> g(impl.mutex);
    auto it = impl.sessions.find(sid);
    if (it == impl.sessions.end()) return -1;
    Session& s = it->second;
    int k = static_cast<int>(kind);
    ++s.counters.requests[k];
    ++impl.total.requests[k];
    if (s.loggedIn && !s.md) ++impl.accounts.at(s.account).counters.requests[k];
    f(s);
    return 0;
}

}  // namespace

int SimExchange::ReqUserLogin(SessionId sid, const CThostFtdcReqUserLoginField& req, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::Login, [&](Session& s) {
        std::string user = Get(req.UserID), broker = Get(req.BrokerID), password = Get(req.Password);
        auto acc = m.accounts.find(user);
        if (acc != m.accounts.end() && !(s.loggedIn && !s.md && s.account == user))
            ++acc->second.counters.requests[static_cast<int>(RequestKind::Login)];
        int err = 0;
        CThostFtdcRspInfoField info = Info(0);
        auto refuse = m.refuseLogin.find(user);
        if (refuse != m.refuseLogin.end()) {
            err = refuse->second;
            m.refuseLogin.erase(refuse);
        } else if (m.TakeFailure(user, RequestKind::Login, &info)) {
            err = info.ErrorID;
        } else if (s.md && user == m.data.mdUser) {
            err = password.empty() ? 0 : kErrInvalidLogin;
        } else if (broker != m.data.brokerId || acc == m.accounts.end() ||
                   !VerifyPassword(acc->second.d.passwordLine, password)) {
            err = kErrInvalidLogin;
        }
        if (err != 0 && info.ErrorID == 0) info = Info(err);
        Stamp now = m.Now();
        auto r = Zeroed<CThostFtdcRspUserLoginField>();
        Put(r.BrokerID, broker);
        Put(r.UserID, user);
        if (err == 0) {
            if (s.loggedIn && !s.md) m.accounts.at(s.account).sessions.erase(sid);
            s.loggedIn = true;
            s.account = user;
            if (!s.md) acc->second.sessions.insert(sid);
            Put(r.TradingDay, m.data.tradingDay);
            Put(r.LoginTime, now.time);
            Put(r.SystemName, m.data.systemName);
            r.FrontID = m.options.frontId;
            r.SessionID = sid;
            Put(r.MaxOrderRef, std::to_string(s.md ? 0 : acc->second.maxOrderRef));
            Put(r.SHFETime, now.time);
            Put(r.DCETime, now.time);
            Put(r.CZCETime, now.time);
            Put(r.FFEXTime, now.time);
        }
        if (s.md) m.EmitMd(sid, [=](MdSink& k) { k.OnRspUserLogin(&r, &info, rid, true); });
        else m.EmitTrade(sid, [=](TradeSink& k) { k.OnRspUserLogin(&r, &info, rid, true); });
    });
}

int SimExchange::ReqUserLogout(SessionId sid, const CThostFtdcUserLogoutField& req, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::Logout, [&](Session& s) {
        CThostFtdcUserLogoutField r = req;
        CThostFtdcRspInfoField info = Info(0);
        if (!s.loggedIn) {
            info = Info(kErrNotLoggedIn);
        } else if (!m.TakeFailure(s.account, RequestKind::Logout, &info)) {
            if (!s.md) m.accounts.at(s.account).sessions.erase(sid);
            s.loggedIn = false;
            Put(r.BrokerID, m.data.brokerId);
            Put(r.UserID, s.account);
        }
        if (s.md) m.EmitMd(sid, [=](MdSink& k) { k.OnRspUserLogout(&r, &info, rid, true); });
        else m.EmitTrade(sid, [=](TradeSink& k) { k.OnRspUserLogout(&r, &info, rid, true); });
    });
}

int SimExchange::ReqSettlementInfoConfirm(SessionId sid, const CThostFtdcSettlementInfoConfirmField&, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::SettlementConfirm, [&](Session& s) {
        CThostFtdcRspInfoField info = Info(0);
        auto r = Zeroed<CThostFtdcSettlementInfoConfirmField>();
        if (!s.loggedIn || s.md) {
            info = Info(kErrNotLoggedIn);
        } else if (!m.TakeFailure(s.account, RequestKind::SettlementConfirm, &info)) {
            m.accounts.at(s.account).confirmed = true;
            Stamp now = m.Now();
            Put(r.BrokerID, m.data.brokerId);
            Put(r.InvestorID, s.account);
            Put(r.ConfirmDate, now.date);
            Put(r.ConfirmTime, now.time);
        }
        bool ok = info.ErrorID == 0;
        m.EmitTrade(sid, [=](TradeSink& k) { k.OnRspSettlementInfoConfirm(ok ? &r : nullptr, &info, rid, true); });
    });
}

int SimExchange::ReqOrderInsert(SessionId sid, const CThostFtdcInputOrderField& req, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::OrderInsert, [&](Session& s) { m.InsertOrder(sid, s, req, rid); });
}

int SimExchange::ReqOrderAction(SessionId sid, const CThostFtdcInputOrderActionField& req, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::OrderAction, [&](Session& s) { m.CancelOrder(sid, s, req, rid); });
}

int SimExchange::ReqQryInvestorPosition(SessionId sid, const CThostFtdcQryInvestorPositionField& q, int rid) {
    Impl& m = *impl_;
    std::string filter = GetTrimmed(q.InstrumentID);
    return Dispatch(m, sid, RequestKind::QryPosition, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryPosition, rid, &TradeSink::OnRspQryInvestorPosition,
                [&](const Account& a) { return m.PositionRecords(a, filter); });
    });
}

int SimExchange::ReqQryTradingAccount(SessionId sid, const CThostFtdcQryTradingAccountField&, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::QryTradingAccount, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryTradingAccount, rid, &TradeSink::OnRspQryTradingAccount,
                [&](const Account& a) { return std::vector<CThostFtdcTradingAccountField>{m.AccountRecord(a)}; });
    });
}

int SimExchange::ReqQryInstrument(SessionId sid, const CThostFtdcQryInstrumentField& q, int rid) {
    Impl& m = *impl_;
    std::string id = GetTrimmed(q.InstrumentID), exch = GetTrimmed(q.ExchangeID), prod = GetTrimmed(q.ProductID);
    return Dispatch(m, sid, RequestKind::QryInstrument, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryInstrument, rid, &TradeSink::OnRspQryInstrument, [&](const Account&) {
            std::vector<CThostFtdcInstrumentField> out;
            for (const auto& in : m.instruments)
                if ((id.empty() || id == in.d.id) && (exch.empty() || exch == in.d.exchange) &&
                    (prod.empty() || prod == in.d.product))
                    out.push_back(m.InstrumentRecord(in));
            return out;
        });
    });
}

int SimExchange::ReqQryInstrumentCommissionRate(SessionId sid, const CThostFtdcQryInstrumentCommissionRateField& q,
                                                int rid) {
    Impl& m = *impl_;
    std::string id = GetTrimmed(q.InstrumentID);
    return Dispatch(m, sid, RequestKind::QryCommissionRate, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryCommissionRate, rid, &TradeSink::OnRspQryInstrumentCommissionRate,
                [&](const Account& a) {
                    std::vector<CThostFtdcInstrumentCommissionRateField> out;
                    std::set<std::string> products;
                    for (const auto& in : m.instruments) {
                        if (!id.empty() && id != in.d.id && id != in.d.product) continue;
                        if (!products.insert(in.d.product).second) continue;
                        auto r = Zeroed<CThostFtdcInstrumentCommissionRateField>();
                        Put(r.InstrumentID, in.d.product);
                        r.InvestorRange = THOST_FTDC_IR_Single;
                        Put(r.BrokerID, m.data.brokerId);
                        Put(r.InvestorID, a.d.id);
                        r.OpenRatioByMoney = in.d.openByMoney;
                        r.OpenRatioByVolume = in.d.openByVolume;
                        r.CloseRatioByMoney = in.d.closeByMoney;
                        r.CloseRatioByVolume = in.d.closeByVolume;
                        r.CloseTodayRatioByMoney = in.d.closeTodayByMoney;
                        r.CloseTodayRatioByVolume = in.d.closeTodayByVolume;
                        Put(r.ExchangeID, in.d.exchange);
                        out.push_back(r);
                    }
                    return out;
                });
    });
}

int SimExchange::ReqQryInstrumentMarginRate(SessionId sid, const CThostFtdcQryInstrumentMarginRateField& q,
                                            int rid) {
    Impl& m = *impl_;
    std::string id = GetTrimmed(q.InstrumentID);
    char hedge = q.HedgeFlag ? q.HedgeFlag : THOST_FTDC_HF_Speculation;
    return Dispatch(m, sid, RequestKind::QryMarginRate, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryMarginRate, rid, &TradeSink::OnRspQryInstrumentMarginRate,
                [&](const Account& a) {
                    std::vector<CThostFtdcInstrumentMarginRateField> out;
                    for (const auto& in : m.instruments) {
                        if (!id.empty() && id != in.d.id) continue;
                        auto r = Zeroed<CThostFtdcInstrumentMarginRateField>();
                        Put(r.InstrumentID, in.d.id);
                        r.InvestorRange = THOST_FTDC_IR_Single;
                        Put(r.BrokerID, m.data.brokerId);
                        Put(r.InvestorID, a.d.id);
                        r.HedgeFlag = hedge;
                        r.LongMarginRatioByMoney = in.d.longMargin;
                        r.ShortMarginRatioByMoney = in.d.shortMargin;
                        Put(r.ExchangeID, in.d.exchange);
                        out.push_back(r);
                    }
                    return out;
                });
    });
}

int SimExchange::ReqQryOrder(SessionId sid, const CThostFtdcQryOrderField& q, int rid) {
    Impl& m = *impl_;
    std::string id = GetTrimmed(q.InstrumentID), exch = GetTrimmed(q.ExchangeID), sys = GetTrimmed(q.OrderSysID);
    return Dispatch(m, sid, RequestKind::QryOrder, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryOrder, rid, &TradeSink::OnRspQryOrder, [&](const Account& a) {
            std::vector<CThostFtdcOrderField> out;
            for (std::size_t oi : a.orders) {
                const auto& f = m.orders[oi].f;
                if ((id.empty() || id == Get(f.InstrumentID)) && (exch.empty() || exch == Get(f.ExchangeID)) &&
                    (sys.empty() || sys == GetTrimmed(f.OrderSysID)))
                    out.push_back(f);
            }
            return out;
        });
    });
}

int SimExchange::ReqQryTrade(SessionId sid, const CThostFtdcQryTradeField& q, int rid) {
    Impl& m = *impl_;
    std::string id = GetTrimmed(q.InstrumentID), exch = GetTrimmed(q.ExchangeID), tid = GetTrimmed(q.TradeID);
    return Dispatch(m, sid, RequestKind::QryTrade, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryTrade, rid, &TradeSink::OnRspQryTrade, [&](const Account& a) {
            std::vector<CThostFtdcTradeField> out;
            for (const auto& t : a.trades)
                if ((id.empty() || id == Get(t.InstrumentID)) && (exch.empty() || exch == Get(t.ExchangeID)) &&
                    (tid.empty() || tid == GetTrimmed(t.TradeID)))
                    out.push_back(t);
            return out;
        });
    });
}

int SimExchange::ReqQryInvestor(SessionId sid, const CThostFtdcQryInvestorField&, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::QryInvestor, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryInvestor, rid, &TradeSink::OnRspQryInvestor, [&](const Account& a) {
            auto r = Zeroed<CThostFtdcInvestorField>();
            Put(r.InvestorID, a.d.id);
            Put(r.BrokerID, m.data.brokerId);
            Put(r.InvestorGroupID, "1");
            Put(r.InvestorName, a.d.name);
            r.IdentifiedCardType = '1';
            Put(r.IdentifiedCardNo, a.d.idCard);
            r.IsActive = 1;
            Put(r.Telephone, a.d.telephone);
            Put(r.Address, a.d.address);
            Put(r.OpenDate, "20200101");
            Put(r.Mobile, a.d.telephone);
            return std::vector<CThostFtdcInvestorField>{r};
        });
    });
}

int SimExchange::ReqQryContractBank(SessionId sid, const CThostFtdcQryContractBankField& q, int rid) {
    Impl& m = *impl_;
    std::string bank = GetTrimmed(q.BankID);
    return Dispatch(m, sid, RequestKind::QryContractBank, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryContractBank, rid, &TradeSink::OnRspQryContractBank, [&](const Account&) {
            std::vector<CThostFtdcContractBankField> out;
            for (const auto& b : m.data.banks) {
                if (!bank.empty() && bank != b.id) continue;
                auto r = Zeroed<CThostFtdcContractBankField>();
                Put(r.BrokerID, m.data.brokerId);
                Put(r.BankID, b.id);
                Put(r.BankBrchID, b.branch);
                Put(r.BankName, b.name);
                out.push_back(r);
            }
            return out;
        });
    });
}

int SimExchange::ReqQryAccountregister(SessionId sid, const CThostFtdcQryAccountregisterField& q, int rid) {
    Impl& m = *impl_;
    std::string bank = GetTrimmed(q.BankID);
    return Dispatch(m, sid, RequestKind::QryAccountRegister, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryAccountRegister, rid, &TradeSink::OnRspQryAccountregister,
                [&](const Account& a) {
                    std::vector<CThostFtdcAccountregisterField> out;
                    for (const auto& b : m.data.bankAccounts) {
                        if (b.account != a.d.id || (!bank.empty() && bank != b.bankId)) continue;
                        auto r = Zeroed<CThostFtdcAccountregisterField>();
                        Put(r.TradeDay, m.data.tradingDay);
                        Put(r.BankID, b.bankId);
                        Put(r.BankBranchID, b.branch);
                        Put(r.BankAccount, b.bankAccount);
                        Put(r.BrokerID, m.data.brokerId);
                        Put(r.AccountID, a.d.id);
                        r.IdCardType = '1';
                        Put(r.IdentifiedCardNo, a.d.idCard);
                        Put(r.CustomerName, a.d.name);
                        Put(r.CurrencyID, "CNY");
                        r.OpenOrDestroy = '1';
                        Put(r.RegDate, "20200101");
                        r.CustType = '0';
                        r.BankAccType = b.accType;
                        out.push_back(r);
                    }
                    return out;
                });
    });
}

int SimExchange::ReqQryTransferSerial(SessionId sid, const CThostFtdcQryTransferSerialField& q, int rid) {
    Impl& m = *impl_;
    std::string bank = GetTrimmed(q.BankID);
    return Dispatch(m, sid, RequestKind::QryTransferSerial, [&](Session& s) {
        m.Query(sid, s, RequestKind::QryTransferSerial, rid, &TradeSink::OnRspQryTransferSerial,
                [&](const Account& a) {
                    std::vector<CThostFtdcTransferSerialField> out;
                    for (const auto& t : a.transfers)
                        if (bank.empty() || bank == Get(t.BankID)) out.push_back(t);
                    return out;
                });
    });
}

namespace {

template <class Impl>
void Transfer(Impl& m, SessionId sid, Session& s, const CThostFtdcReqTransferField& req, int rid, bool toFuture) {
    RequestKind kind = toFuture ? RequestKind::BankToFuture : RequestKind::FutureToBank;
    CThostFtdcReqTransferField r = req;
    auto answer = [&](const CThostFtdcRspInfoField& info) {
        m.EmitTrade(sid, [=](TradeSink& k) {
            if (toFuture) k.OnRspFromBankToFutureByFuture(&r, &info, rid, true);
            else k.OnRspFromFutureToBankByFuture(&r, &info, rid, true);
        });
        if (info.ErrorID == 0) return;
        m.EmitTrade(sid, [=](TradeSink& k) {
            if (toFuture) k.OnErrRtnBankToFutureByFuture(&r, &info);
            else k.OnErrRtnFutureToBankByFuture(&r, &info);
        });
    };
    CThostFtdcRspInfoField info;
    if (!s.loggedIn || s.md) return answer(Info(kErrNotLoggedIn));
    if (m.TakeFailure(s.account, kind, &info)) return answer(info);
    Account& a = m.accounts.at(s.account);
    std::string bankId = GetTrimmed(req.BankID), branch = GetTrimmed(req.BankBranchID);
    const BankAccountData* link = nullptr;
    for (const auto& b : m.data.bankAccounts)
        if (b.account == a.d.id && b.bankId == bankId && (branch.empty() || branch == b.branch)) link = &b;
    if (!link) return answer(Info(kErrBankAccountNotRegistered));
    if (!VerifyPassword(a.d.passwordLine, Get(req.Password))) return answer(Info(kErrFundPassword));
    double amount = req.TradeAmount;
    if (!std::isfinite(amount) || amount <= 0 || amount > 1e12) return answer(Info(kErrBadAmount));
    if (!toFuture && amount > m.FundsOf(a).available + 1e-6) return answer(Info(kErrInsufficientMoney));
    (toFuture ? a.deposit : a.withdraw) += amount;

    Stamp now = m.Now();
    long long serial = m.nextSerial++;
    auto t = Zeroed<CThostFtdcTransferSerialField>();
    t.PlateSerial = static_cast<int>(serial);
    Put(t.TradeDate, now.date);
    Put(t.TradingDay, m.data.tradingDay);
    Put(t.TradeTime, now.time);
    Put(t.TradeCode, toFuture ? THOST_FTDC_TRADE_CODE_BANK_TO_FUTURE : THOST_FTDC_TRADE_CODE_FUTURE_TO_BANK);
    t.SessionID = sid;
    Put(t.BankID, link->bankId);
    Put(t.BankBranchID, link->branch);
    t.BankAccType = link->accType;
    Put(t.BankAccount, link->bankAccount);
    Put(t.BankSerial, std::to_string(100000 + serial));
    Put(t.BrokerID, m.data.brokerId);
    t.FutureAccType = '1';
    Put(t.AccountID, a.d.id);
    Put(t.InvestorID, a.d.id);
    t.FutureSerial = static_cast<int>(serial);
    t.IdCardType = '1';
    Put(t.IdentifiedCardNo, a.d.idCard);
    Put(t.CurrencyID, "CNY");
    t.TradeAmount = amount;
    t.AvailabilityFlag = '1';
    a.transfers.push_back(t);

    auto rsp = Zeroed<CThostFtdcRspTransferField>();
    std::memcpy(&rsp, &r, sizeof r);  // the request's fields lead the return record
    Put(rsp.BankAccount, link->bankAccount);
    Put(rsp.BankSerial, Get(t.BankSerial));
    Put(rsp.TradeDate, now.date);
    Put(rsp.TradeTime, now.time);
    Put(rsp.TradingDay, m.data.tradingDay);
    rsp.PlateSerial = t.PlateSerial;
    rsp.FutureSerial = t.FutureSerial;
    rsp.SessionID = sid;
    std::memset(rsp.Password, 0, sizeof rsp.Password);
    std::memset(rsp.BankPassWord, 0, sizeof rsp.BankPassWord);
    rsp.ErrorID = 0;
    answer(Info(0));
    m.EmitAccount(a, [=](TradeSink& k) {
        if (toFuture) k.OnRtnFromBankToFutureByFuture(&rsp);
        else k.OnRtnFromFutureToBankByFuture(&rsp);
    });
}

}  // namespace

int SimExchange::ReqFromBankToFutureByFuture(SessionId sid, const CThostFtdcReqTransferField& req, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::BankToFuture, [&](Session& s) { Transfer(m, sid, s, req, rid, true); });
}

int SimExchange::ReqFromFutureToBankByFuture(SessionId sid, const CThostFtdcReqTransferField& req, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::FutureToBank, [&](Session& s) { Transfer(m, sid, s, req, rid, false); });
}

int SimExchange::SubscribeMarketData(SessionId sid, const std::vector<std::string>& ids, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::SubscribeMarketData, [&](Session& s) {
        CThostFtdcRspInfoField failure;
        bool failed = m.TakeFailure(s.account, RequestKind::SubscribeMarketData, &failure);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto r = Zeroed<CThostFtdcSpecificInstrumentField>();
            Put(r.InstrumentID, ids[i]);
            auto it = m.instrumentIndex.find(ids[i]);
            CThostFtdcRspInfoField info = Info(0);
            if (!s.loggedIn) info = Info(kErrNotLoggedIn);
            else if (failed) info = failure;
            else if (it == m.instrumentIndex.end()) info = Info(kErrInstrumentNotFound);
            bool last = i + 1 == ids.size();
            m.EmitMd(sid, [=](MdSink& k) { k.OnRspSubMarketData(&r, &info, rid, last); });
        }
        if (!s.loggedIn || failed) return;
        for (const auto& id : ids) {
            auto it = m.instrumentIndex.find(id);
            if (it == m.instrumentIndex.end()) continue;
            s.subscriptions.insert(it->second);
            m.instruments[it->second].subscribers.insert(sid);
            m.Publish(m.Depth(m.instruments[it->second]), {sid});
        }
    });
}

int SimExchange::UnSubscribeMarketData(SessionId sid, const std::vector<std::string>& ids, int rid) {
    Impl& m = *impl_;
    return Dispatch(m, sid, RequestKind::UnSubscribeMarketData, [&](Session& s) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto r = Zeroed<CThostFtdcSpecificInstrumentField>();
            Put(r.InstrumentID, ids[i]);
            auto it = m.instrumentIndex.find(ids[i]);
            CThostFtdcRspInfoField info = Info(0);
            if (!s.loggedIn) {
                info = Info(kErrNotLoggedIn);
            } else if (it == m.instrumentIndex.end()) {
                info = Info(kErrInstrumentNotFound);
            } else {
                s.subscriptions.erase(it->second);
                m.instruments[it->second].subscribers.erase(sid);
            }
            bool last = i + 1 == ids.size();
            m.EmitMd(sid, [=](MdSink& k) { k.OnRspUnSubMarketData(&r, &info, rid, last); });
        }
    });
}

// ---- facts ---------------------------------------------------------------------------

std::string SimExchange::TradingDay() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->data.tradingDay;
}
std::string SimExchange::BrokerId() const { return impl_->data.brokerId; }

std::vector<std::string> SimExchange::Instruments() const {
    std::vector<std::string> out;
    for (const auto& in : impl_->data.instruments) out.push_back(in.id);
    return out;
}

// ---- test controls ---------------------------------------------------------------------

void SimExchange::SetFrozen(bool frozen) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->frozen = frozen;
}

void SimExchange::SetTickPeriod(std::chrono::microseconds period) {
    if (period.count() <= 0) return;
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->tick = period;
    impl_->marketCv.notify_all();
}

void SimExchange::StepMarket(int steps) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    for (int i = 0; i < steps; ++i) impl_->StepAll();
}

bool SimExchange::SetBook(const std::string& instrument, const Book& book) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    auto it = impl_->instrumentIndex.find(instrument);
    if (it == impl_->instrumentIndex.end()) return false;
    Instrument& in = impl_->instruments[it->second];
    std::vector<PxLevel> bids, asks;
    auto convert = [&](const Level* levels, std::vector<PxLevel>* out, bool ask) {
        for (int i = 0; i < 5; ++i) {
            if (levels[i].volume <= 0) continue;
            std::int64_t px;
            if (!in.ToUnits(levels[i].price, &px) || !in.OnGrid(px) || px > in.upper || px < in.lower) return false;
            if (!out->empty() && (ask ? px <= out->back().px : px >= out->back().px)) return false;
            out->push_back({px, levels[i].volume});
        }
        return true;
    };
    if (!convert(book.bids, &bids, false) || !convert(book.asks, &asks, true)) return false;
    if (bids.empty() && asks.empty()) return false;
    if (!bids.empty() && !asks.empty() && bids[0].px >= asks[0].px) return false;
    in.bids = bids;
    in.asks = asks;
    in.updated = impl_->Now();
    impl_->BookChanged(it->second);
    return true;
}

bool SimExchange::GetBook(const std::string& instrument, Book* book) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    auto it = impl_->instrumentIndex.find(instrument);
    if (it == impl_->instrumentIndex.end()) return false;
    const Instrument& in = impl_->instruments[it->second];
    *book = Book();
    for (std::size_t i = 0; i < in.bids.size() && i < 5; ++i) book->bids[i] = {in.Price(in.bids[i].px), in.bids[i].vol};
    for (std::size_t i = 0; i < in.asks.size() && i < 5; ++i) book->asks[i] = {in.Price(in.asks[i].px), in.asks[i].vol};
    return true;
}

bool SimExchange::GetDepth(const std::string& instrument, CThostFtdcDepthMarketDataField* depth) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    auto it = impl_->instrumentIndex.find(instrument);
    if (it == impl_->instrumentIndex.end()) return false;
    *depth = impl_->Depth(impl_->instruments[it->second]);
    return true;
}

void SimExchange::PublishDepth(const CThostFtdcDepthMarketDataField& depth) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    auto it = impl_->instrumentIndex.find(Get(depth.InstrumentID));
    if (it == impl_->instrumentIndex.end()) return;
    impl_->Publish(depth, impl_->instruments[it->second].subscribers);
}

void SimExchange::RefuseNextLogin(const std::string& account, int errorId) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->refuseLogin[account] = errorId;
}

void SimExchange::HoldBackLastRecord(const std::string& account, RequestKind kind) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->holdBack.insert({account, static_cast<int>(kind)});
}

void SimExchange::FailNextRequest(const std::string& account, RequestKind kind, int errorId,
                                  const std::string& gbkText) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    impl_->failNext[{account, static_cast<int>(kind)}] = Info(errorId, gbkText);
}

bool SimExchange::StartTradingDay(const std::string& day, std::string* why) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    const std::string next = day.empty() ? NextWeekday(impl_->data.tradingDay) : day;
    if (!IsTradingDayText(next)) {
        if (why) *why = "trading day " + next + " is not a date YYYYMMDD";
        return false;
    }
    if (next <= impl_->data.tradingDay) {
        if (why) *why = "trading day " + next + " does not follow " + impl_->data.tradingDay;
        return false;
    }
    impl_->StartDay(next);
    return true;
}

bool SimExchange::CrossOrders(const std::string& orderSysIdA, const std::string& orderSysIdB, std::string* why) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->CrossOrders(orderSysIdA, orderSysIdB, why);
}

void SimExchange::DropConnections(const std::string& account) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    for (const auto& kv : impl_->sessions) {
        if (!kv.second.loggedIn || kv.second.account != account) continue;
        impl_->Emit(kv.first, [](const SinkPair& s) {
            if (s.trade) s.trade->OnDropRequested();
            else if (s.md) s.md->OnDropRequested();
        });
    }
}

Counters SimExchange::AccountCounters(const std::string& account) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    auto it = impl_->accounts.find(account);
    return it == impl_->accounts.end() ? Counters() : it->second.counters;
}

Counters SimExchange::SessionCounters(SessionId id) const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    auto it = impl_->sessions.find(id);
    return it == impl_->sessions.end() ? Counters() : it->second.counters;
}

Counters SimExchange::TotalCounters() const {
    std::lock_guard<std::mutex> g(impl_->mutex);
    return impl_->total;
}

void SimExchange::Flush() {
    std::unique_lock<std::mutex> g(impl_->queueMutex);
    if (std::this_thread::get_id() == impl_->deliveryThread.get_id()) return;
    std::uint64_t target = impl_->queuedSeq;
    impl_->flushCv.wait(g, [&] { return impl_->deliveredSeq >= target || impl_->stopDelivery; });
}

}  // namespace sim
