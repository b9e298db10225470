// The market: five-level books on a seeded random walk, depth records and
// their subscribers.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "exchange/ExchangeImpl.h"

namespace sim {

// Yields a volume from 1 to max inclusive, so max must be at least 1; for example, max 100 gives 1
// + (0..99).
int SimExchange::Impl::RandomVolume(int max) { return 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(max)); }

// Rebuilds both sides around bid1 with a one-tick spread, discarding whatever volume orders had
// taken. With tick 2 and bid1 100 the bids are 100, 98, 96, 94, 92 and the asks 102 to 110. A
// level outside the price limits is skipped, so either side may end up with fewer than five
// levels.
void SimExchange::Impl::Regenerate(Instrument& in, std::int64_t bid1) {
  in.bids.clear();
  in.asks.clear();
  for (int i = 0; i < 5; ++i) {
    std::int64_t b = bid1 - i * in.tick;
    if (in.limits.Allows(b)) in.bids.push_back({b, RandomVolume(100)});
    std::int64_t a = bid1 + (i + 1) * in.tick;
    if (in.limits.Allows(a)) in.asks.push_back({a, RandomVolume(100)});
  }
}

// Extends a side outward from its worst level, or from `from` when the side is empty, until it has
// five levels or reaches a price limit. With an empty ask side, tick 1 and from 101, the new
// levels are 102, 103 and so on, each with a fresh random volume.
void SimExchange::Impl::Refill(Instrument& in, std::vector<PxLevel>& side, bool ask, std::int64_t from) {
  std::int64_t px = side.empty() ? from : side.back().px;
  std::int64_t step = ask ? in.tick : -in.tick;
  while (side.size() < 5) {
    px += step;
    if (!in.limits.Allows(px)) break;
    side.push_back({px, RandomVolume(100)});
  }
}

// The first trade seeds open, high and low. Open interest rises by vol for an opening trade and
// falls otherwise, floored at zero.
void SimExchange::Impl::RecordTrade(Instrument& in, std::int64_t px, int vol, bool opens) {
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

// Before any trade or book, the walk starts from the previous settlement price.
void SimExchange::Impl::Walk(Instrument& in) {
  std::int64_t bid1 = !in.bids.empty()   ? in.bids[0].px
                      : !in.asks.empty() ? in.asks[0].px - in.tick
                                         : in.preSettle;  // a test emptied both sides
  // With r from 0 to 9, 0 to 2 try an uptick that trades at the best ask, and 3 to 5 a downtick
  // that trades at the best bid. An uptick blocked by the upper limit falls through to the
  // downtick test, since r is also below 6. Any other case leaves bid1 unchanged.
  int r = static_cast<int>(rng() % 10);
  if (r < 3 && in.limits.Allows(bid1 + in.tick)) {
    if (!in.asks.empty()) RecordTrade(in, in.asks[0].px, RandomVolume(20), rng() % 2 == 0);
    bid1 += in.tick;
  } else if (r < 6 && in.limits.Allows(bid1)) {
    if (!in.bids.empty()) RecordTrade(in, in.bids[0].px, RandomVolume(20), rng() % 2 == 0);
    bid1 -= in.tick;
  }
  // Each step replaces the whole book, so levels that orders emptied come back.
  Regenerate(in, bid1);
  in.updated = Now();
}

// Fields with no value are sent as DBL_MAX, and missing levels are sent as DBL_MAX with volume 0.
// Before any trade, the last price falls back to the previous close.
CThostFtdcDepthMarketDataField SimExchange::Impl::Depth(const Instrument& in) const {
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
  d.UpperLimitPrice = in.Price(in.limits.upper);
  d.LowerLimitPrice = in.Price(in.limits.lower);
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
  // Turnover includes the multiplier, so dividing it back out gives a per-unit price. For example,
  // 2 lots at 3000 with multiplier 10 give 60000 / (2 * 10) = 3000.
  d.AveragePrice = in.volume > 0 ? in.turnover / (static_cast<double>(in.volume) * in.d.multiple) : DBL_MAX;
  Put(d.ActionDay, in.updated.date);
  return d;
}

// One immutable copy of the record is shared by every recipient instead of one copy per session.
void SimExchange::Impl::Publish(int idx, const CThostFtdcDepthMarketDataField& depth, const std::set<SessionId>& to) {
  if (to.empty()) return;
  auto shared = std::make_shared<const CThostFtdcDepthMarketDataField>(depth);
  for (SessionId sid : to) EmitQuote(sid, idx, shared);
}

void SimExchange::Impl::Publish(const Instrument& in) {
  // `in` must be an element of `instruments`, because its index is recovered by pointer
  // arithmetic.
  Publish(static_cast<int>(&in - instruments.data()), Depth(in), in.subscribers);
}

void SimExchange::Impl::BookChanged(int idx) {
  Instrument& in = instruments[idx];
  Publish(in);
  bool filled = false;
  // Iterates over a copy, because Match and Retire remove entries from in.resting during the loop.
  std::vector<std::size_t> resting = in.resting;
  for (std::size_t oi : resting) {
    Order& o = orders[oi];
    if (!o.working) continue;
    filled |= Match(o) > 0;
    if (o.f.VolumeTotal == 0) Retire(o);
  }
  // A second record goes out only when resting orders traded, so subscribers first see the walked
  // book and then the book after those fills.
  if (filled) {
    in.updated = Now();
    Publish(in);
  }
}

void SimExchange::Impl::StepAll() {
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    Walk(instruments[i]);
    BookChanged(static_cast<int>(i));
  }
}

// Runs with the mutex held except while waiting; wait_until releases it, so requests run between
// steps.
void SimExchange::Impl::MarketLoop() {
  std::unique_lock<std::mutex> g(mutex);
  auto next = std::chrono::steady_clock::now() + tick;
  while (!stopping) {
    marketCv.wait_until(g, next, [&] { return stopping; });
    if (stopping) break;
    auto now = std::chrono::steady_clock::now();
    if (now < next) continue;  // the period was changed
    // Steps keep a fixed cadence. After an overrun longer than a whole period, the schedule
    // restarts from now instead of running the missed steps back to back.
    next += tick;
    if (next < now) next = now + tick;
    // While frozen, the schedule still advances but no book moves or matches.
    if (!frozen) StepAll();
  }
}

int SimExchange::SubscribeMarketData(SessionId sid, const std::vector<std::string>& ids, int rid) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::SubscribeMarketData, [&](Session& s) {
    CThostFtdcRspInfoField failure;
    // A reported failure applies to every id of this request.
    bool failed = m.TakeFailure(s.account, RequestKind::SubscribeMarketData, &failure);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto r = Zeroed<CThostFtdcSpecificInstrumentField>();
      Put(r.InstrumentID, ids[i]);
      auto it = m.instrumentIndex.find(ids[i]);
      CThostFtdcRspInfoField info = Info(0);
      if (!s.loggedIn)
        info = Info(kErrNotLoggedIn);
      else if (failed)
        info = failure;
      else if (it == m.instrumentIndex.end())
        info = Info(kErrInstrumentNotFound);
      // Each id gets its own response, and only the final one is flagged last; an empty list
      // produces no response at all.
      bool last = i + 1 == ids.size();
      m.EmitMd(sid, [=](MdSink& k) { k.OnRspSubMarketData(&r, &info, rid, last); });
    }
    // Nothing is recorded when any response was an error other than an unknown id; unknown ids are
    // skipped below.
    if (!s.loggedIn || failed) return;
    for (const auto& id : ids) {
      auto it = m.instrumentIndex.find(id);
      if (it == m.instrumentIndex.end()) continue;
      s.subscriptions.insert(it->second);
      m.instruments[it->second].subscribers.insert(sid);
      // Each subscribed instrument immediately sends its current depth to this session alone,
      // after all responses. This happens even on a repeat subscription, which the sets otherwise
      // absorb.
      m.Publish(it->second, m.Depth(m.instruments[it->second]), {sid});
    }
  });
}

int SimExchange::UnSubscribeMarketData(SessionId sid, const std::vector<std::string>& ids, int rid) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::UnSubscribeMarketData, [&](Session& s) {
    // No injected failure applies here. Unsubscribing an instrument that was never subscribed
    // still reports success.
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

}  // namespace sim
