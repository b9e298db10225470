// Test controls of the embedded exchange (and of kestrum-sim's control
// channel): the walk, books, refusals, held-back records, dropped
// connections, crossed orders, a new trading day, counters and Flush.
#include <algorithm>

#include "exchange/ExchangeImpl.h"

namespace sim {

// A one-shot flag: true at most once for each HoldBackLastRecord call.
bool SimExchange::Impl::TakeHoldBack(const std::string& account, RequestKind k) {
  return holdBack.erase({account, static_cast<int>(k)}) > 0;
}

// One-shot: the queued answer is copied out and removed, so only the next request of that kind
// fails.
bool SimExchange::Impl::TakeFailure(const std::string& account, RequestKind k, CThostFtdcRspInfoField* info) {
  auto it = failNext.find({account, static_cast<int>(k)});
  if (it == failNext.end()) return false;
  *info = it->second;
  failNext.erase(it);
  return true;
}

// ---- test controls ---------------------------------------------------------------------

void SimExchange::SetFrozen(bool frozen) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  impl_->frozen = frozen;
}

void SimExchange::StepMarket(int steps) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // Zero or negative steps do nothing; all steps run under one lock.
  for (int i = 0; i < steps; ++i) impl_->StepAll();
}

bool SimExchange::SetBook(const std::string& instrument, const Book& book) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  auto it = impl_->instrumentIndex.find(instrument);
  if (it == impl_->instrumentIndex.end()) return false;
  Instrument& in = impl_->instruments[it->second];
  std::vector<PxLevel> bids, asks;
  // Levels with no volume are skipped. Each price must convert to units, lie on the tick grid and
  // within the limits, and bids must strictly fall and asks strictly rise: bids 100, 99 pass, 100,
  // 100 do not. Any failure rejects the whole book.
  auto convert = [&](const Level* levels, std::vector<PxLevel>* out, bool ask) {
    for (int i = 0; i < 5; ++i) {
      if (levels[i].volume <= 0) continue;
      std::int64_t px;
      if (!in.ToUnits(levels[i].price, &px) || !in.OnGrid(px) || !in.limits.Allows(px)) return false;
      if (!out->empty() && (ask ? px <= out->back().px : px >= out->back().px)) return false;
      out->push_back({px, levels[i].volume});
    }
    return true;
  };
  if (!convert(book.bids, &bids, false) || !convert(book.asks, &asks, true)) return false;
  // A book with no levels, or a crossed or locked one, is refused and the old book stays.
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
  // The record goes out as given, without changing the instrument's own state.
  impl_->Publish(it->second, depth, impl_->instruments[it->second].subscribers);
}

void SimExchange::RefuseNextLogin(const std::string& account, int errorId) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // A second call before the login replaces the first error.
  impl_->refuseLogin[account] = errorId;
}

void SimExchange::HoldBackLastRecord(const std::string& account, RequestKind kind) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  impl_->holdBack.insert({account, static_cast<int>(kind)});
}

void SimExchange::FailNextRequest(const std::string& account, RequestKind kind, int errorId,
                                  const std::string& gbkText) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // Keyed by account and kind; a later call replaces an unused earlier one.
  impl_->failNext[{account, static_cast<int>(kind)}] = Info(errorId, gbkText);
}

bool SimExchange::StartTradingDay(const std::string& day, std::string* why) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // With no day given, takes the weekday after the current one; an invalid current day gives an
  // empty text, which the next check refuses.
  const std::string next = day.empty() ? NextWeekday(impl_->data.tradingDay) : day;
  if (!IsTradingDayText(next)) {
    if (why) *why = "trading day " + next + " is not a date YYYYMMDD";
    return false;
  }
  // For two eight-digit dates, text order is date order; the same day is refused too.
  if (next <= impl_->data.tradingDay) {
    if (why) *why = "trading day " + next + " does not follow " + impl_->data.tradingDay;
    return false;
  }
  impl_->StartDay(next);
  return true;
}

bool SimExchange::CrossOrders(const std::string& orderSysIdA, const std::string& orderSysIdB, std::string* why) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // An empty exchange id is passed on for the variant without one.
  return impl_->CrossOrders(std::string(), orderSysIdA, orderSysIdB, why);
}

bool SimExchange::CrossOrders(const std::string& exchangeId, const std::string& orderSysIdA,
                              const std::string& orderSysIdB, std::string* why) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  return impl_->CrossOrders(exchangeId, orderSysIdA, orderSysIdB, why);
}

void SimExchange::DropConnections(const std::string& account) {
  std::lock_guard<std::mutex> g(impl_->mutex);
  // Unlike StartDay, only logged-in sessions of this account are asked to drop.
  for (const auto& kv : impl_->sessions) {
    if (!kv.second.loggedIn || kv.second.account != account) continue;
    impl_->Emit(kv.first, [](const SinkPair& s) {
      if (s.trade)
        s.trade->OnDropRequested();
      else if (s.md)
        s.md->OnDropRequested();
    });
  }
}

Counters SimExchange::AccountCounters(const std::string& account) const {
  std::lock_guard<std::mutex> g(impl_->mutex);
  auto it = impl_->accounts.find(account);
  // An unknown account or session gives zeroed counters rather than an error.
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
  // Returns at once when called from a sink.
  if (Impl::InSinkCall()) return;
  std::unique_lock<std::mutex> g(impl_->queueMutex);
  // Only events queued before this call are awaited; later ones are not.
  std::uint64_t target = impl_->queuedSeq;
  // With a state file, also until a save covers them, unless saves fail.
  impl_->flushCv.wait(g, [&] {
    // Stopped delivery ends the wait whatever is still queued or unsaved.
    return (impl_->deliveredSeq >= target &&
            (!impl_->persist || impl_->persistedSeq >= target || impl_->savesFailing)) ||
           impl_->stopDelivery;
  });
}

// The session's events keep their order: once those queued now have been
// delivered, so have the ones before them.
void SimExchange::FlushSession(SessionId id) {
  Impl& m = *impl_;
  if (Impl::InSinkCall()) return;
  std::unique_lock<std::mutex> g(m.queueMutex);
  // A session with no flow has nothing to wait for.
  const auto f = m.flows.find(id);
  if (f == m.flows.end()) return;
  const std::uint64_t target = f->second.queued;
  ++m.flushWaiters;
  m.flushCv.wait(g, [&] {
    const auto now = m.flows.find(id);
    // Also ends when the session's flow is removed while waiting.
    return m.stopDelivery || now == m.flows.end() || now->second.delivered >= target;
  });
  --m.flushWaiters;
}

std::size_t SimExchange::QueuedEvents() const {
  std::lock_guard<std::mutex> g(impl_->queueMutex);
  return impl_->queue.size();
}

std::uint64_t SimExchange::QuotesCoalesced() const {
  std::lock_guard<std::mutex> g(impl_->queueMutex);
  return impl_->quotesCoalesced;
}

}  // namespace sim
