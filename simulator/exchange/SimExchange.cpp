// Creation and end of the exchange, its delivery of events, sessions, login,
// logout and the settlement confirmation.
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "auth/PasswordHash.h"
#include "exchange/ExchangeImpl.h"
#include "state/StateTrailer.h"

namespace sim {

std::int64_t Counters::total() const {
  std::int64_t n = 0;
  for (auto v : requests) n += v;
  return n;
}

namespace {

// A line that no password matches (its hash is not one of the salt's) and
// that costs as much to check as the accounts' own: the iterations of the
// first account's line.
std::string DummyPasswordLine(const std::vector<AccountData>& accounts) {
  int iterations = 4096;
  if (!accounts.empty()) {
    const std::string& line = accounts.front().passwordLine;
    const auto a = line.find('$'), b = line.find('$', a + 1);
    if (a != std::string::npos && b != std::string::npos) iterations = std::atoi(line.substr(a + 1, b - a - 1).c_str());
  }
  const std::string line = MakePasswordLine(std::string(), "kestrum-sim unknown account", std::max(iterations, 1));
  // The same shape with the hash turned over: well-formed, never matched.
  std::string flipped = line;
  const auto hash = flipped.rfind('$') + 1;
  for (std::size_t i = hash; i < flipped.size(); ++i) flipped[i] = flipped[i] == '0' ? '1' : '0';
  return flipped;
}

// Set while this thread calls a sink: Flush and FlushSession then return at
// once (the events they would wait for may be the caller's own).
thread_local int t_inSink = 0;

struct InSink {
  InSink() { ++t_inSink; }
  ~InSink() { --t_inSink; }
  InSink(const InSink&) = delete;
  InSink& operator=(const InSink&) = delete;
};

}  // namespace

// ---- delivery -----------------------------------------------------------------------

bool SimExchange::Impl::InSinkCall() { return t_inSink > 0; }

void SimExchange::Impl::DeliverDirect(SinkSlot& slot, const std::vector<EventCall>& calls) {
  if (slot.closed || slot.sink.trade == nullptr) return;
  InSink in;
  for (const EventCall& call : calls) call(slot.sink);
  slot.sink.trade->OnDeliveredRun(false);
}

// The thread sleeps until an event is ready: no look for more before it
// sleeps, since answers to a session with nothing queued do not come this
// way. With a state file, an event held for the file (Event::needs) stays in
// the queue with every later event of its session, and the others go past
// it. A run of one session's events is delivered with its slot held, so that
// no answer of a later request to it (on the request's thread) overtakes
// them.
void SimExchange::Impl::DeliveryLoop() {
  // What the two queues keep of their storage between batches: a burst
  // beyond it (a delivery held up while quotes piled up, a large run of
  // orders) gives its memory back once delivered.
  constexpr std::size_t kKeptEvents = 4096, kKeptCalls = 1024;
  std::vector<Event> batch, kept;
  std::vector<EventCall> batchCalls, keptCalls;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(queueMutex);
      auto ready = [&] { return readyEvents > 0 || (heldEvents > 0 && persistedSeq > heldCheckedAt); };
      deliveryWaiting = true;
      queueCv.wait(g, [&] { return stopDelivery || ready(); });
      deliveryWaiting = false;
      if (stopDelivery) return;
      if (heldEvents == 0) {
        batch.swap(queue);
        batchCalls.swap(calls);
        latestQuote.clear();
      } else {
        // Sorted again: what the file now covers goes, and what waits keeps
        // its place in front of its session's later events.
        heldOf.clear();
        std::size_t call = 0;
        for (Event& ev : queue) {
          const bool withCall = ev.quote == nullptr;
          auto h = heldOf.find(ev.session);
          if (h != heldOf.end() || ev.needs > persistedSeq) {
            ++heldOf[ev.session];
            kept.push_back(std::move(ev));
            if (withCall) keptCalls.push_back(std::move(calls[call]));
          } else {
            batch.push_back(std::move(ev));
            if (withCall) batchCalls.push_back(std::move(calls[call]));
          }
          call += withCall ? 1 : 0;
        }
        queue.swap(kept);
        calls.swap(keptCalls);
        kept.clear();
        keptCalls.clear();
        if (kept.capacity() > kKeptEvents) std::vector<Event>().swap(kept);
        if (keptCalls.capacity() > kKeptCalls) std::vector<EventCall>().swap(keptCalls);
        if (queue.empty()) latestQuote.clear();
        if (queue.capacity() > kKeptEvents && queue.size() < kKeptEvents / 2) queue.shrink_to_fit();
        if (calls.capacity() > kKeptCalls && calls.size() < kKeptCalls / 2) calls.shrink_to_fit();
      }
      heldEvents = queue.size();
      heldCheckedAt = persistedSeq;
      readyEvents = 0;
    }
    // A sink hears when a run of its events ends, so that it can write
    // them at once; when the batch holds other sessions' runs too, it is
    // told so, and may hand the write to another thread.
    std::size_t runs = 0;
    for (std::size_t i = 0; i < batch.size(); ++i)
      if (i == 0 || batch[i].session != batch[i - 1].session) ++runs;
    const bool manyRuns = runs > 1;
    std::size_t nextCall = 0;
    for (std::size_t i = 0; i < batch.size();) {
      const SessionId run = batch[i].session;
      const std::shared_ptr<SinkSlot> slot = SlotOf(run);
      std::unique_lock<std::recursive_mutex> calling;
      if (slot) calling = std::unique_lock<std::recursive_mutex>(slot->mutex);
      std::uint64_t delivered = 0;
      InSink in;
      for (; i < batch.size() && batch[i].session == run; ++i, ++delivered) {
        const Event& ev = batch[i];
        const EventCall* call = ev.quote ? nullptr : &batchCalls[nextCall++];
        if (!slot || slot->closed) continue;
        if (call != nullptr)
          (*call)(slot->sink);
        else if (slot->sink.md)
          slot->sink.md->OnRtnDepthMarketData(ev.quote.get());
      }
      if (slot && !slot->closed) {
        if (slot->sink.trade) slot->sink.trade->OnDeliveredRun(manyRuns);
        if (slot->sink.md) slot->sink.md->OnDeliveredRun();
      }
      // Counted with the slot still held: a request that then finds its
      // session idle answers after this run.
      std::lock_guard<std::mutex> g(queueMutex);
      const auto f = flows.find(run);
      if (f != flows.end()) f->second.delivered += delivered;
      if (flushWaiters > 0) flushCv.notify_all();
    }
    {
      // Every event before the first still queued has been delivered.
      std::lock_guard<std::mutex> g(queueMutex);
      deliveredSeq = queue.empty() ? queuedSeq : queue.front().seq - 1;
      flushCv.notify_all();
    }
    batch.clear();
    batchCalls.clear();
    if (batch.capacity() > kKeptEvents) std::vector<Event>().swap(batch);
    if (batchCalls.capacity() > kKeptCalls) std::vector<EventCall>().swap(batchCalls);
  }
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
    in.scale = PriceScale(d.tick);
    in.tick = std::llround(d.tick * static_cast<double>(in.scale));
    in.ToUnits(d.upperLimit, &in.limits.upper);
    in.ToUnits(d.lowerLimit, &in.limits.lower);
    in.ToUnits(d.preSettlement, &in.preSettle);
    if (!in.ToUnits(d.preClose, &in.preClose)) in.preClose = in.preSettle;
    in.openInterest = d.preOpenInterest;
    in.updated = now;
    impl->instrumentIndex[d.id] = static_cast<int>(impl->instruments.size());
    impl->instruments.push_back(in);
  }
  for (auto& in : impl->instruments) impl->Regenerate(in, in.preSettle);
  for (const auto& d : impl->data.accounts) impl->accounts[d.id].d = d;
  impl->dummyPasswordLine = DummyPasswordLine(impl->data.accounts);
  for (const auto& p : impl->data.positions) {
    Position& pos =
        impl->accounts[p.account].positions[PosKey{impl->instrumentIndex[p.instrument], p.direction, p.hedge}];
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
    const std::string whole = impl->StateText();
    if (!impl->writer.Open(options.stateFile, &writeError) || !impl->writer.Rewrite(whole, &writeError)) {
      if (error) *error = writeError;
      return nullptr;
    }
    impl->persist = true;
    impl->ResetSaved();
    impl->linesAtRewrite = CountLines(whole);
  }
  Impl* raw = impl.get();
  raw->deliveryThread = std::thread([raw] {
    pthread_setname_np(pthread_self(), "sim delivery");
    raw->DeliveryLoop();
  });
  if (raw->persist) {
    raw->saverThread = std::thread([raw] {
      pthread_setname_np(pthread_self(), "sim saver");
      raw->SaverLoop();
    });
    raw->rewriterThread = std::thread([raw] {
      pthread_setname_np(pthread_self(), "sim rewriter");
      raw->RewriterLoop();
    });
  }
  if (options.runMarket)
    raw->marketThread = std::thread([raw] {
      pthread_setname_np(pthread_self(), "sim market");
      raw->MarketLoop();
    });
  else
    raw->frozen = true;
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
    impl_->SaveNow();  // what happened since the last save (once more: a failure is logged)
    {
      std::lock_guard<std::mutex> r(impl_->rewriteMutex);
      impl_->stopRewriter = true;
    }
    impl_->rewriteCv.notify_all();
    impl_->rewriterThread.join();
    // Nothing else runs now: the file is left written whole, as one to read.
    std::lock_guard<std::mutex> g(impl_->mutex);
    std::string error;
    if (!impl_->saveFailed && !impl_->writer.Rewrite(impl_->StateText(), &error))
      std::fprintf(stderr, "kestrum-sim: state file not written whole at the end: %s\n", error.c_str());
  }
  {
    std::lock_guard<std::mutex> g(impl_->queueMutex);
    impl_->stopDelivery = true;
    impl_->queueCv.notify_all();
    impl_->flushCv.notify_all();
  }
  if (impl_->deliveryThread.joinable()) impl_->deliveryThread.join();
}

// ---- sessions ---------------------------------------------------------------------

// The sink lock is never taken while the market lock is held: a sink called
// on the delivery thread (sink lock held) may call back into the market.
SessionId SimExchange::OpenTradeSession(TradeSink* sink, bool answerOnCaller) {
  SessionId id;
  {
    std::lock_guard<std::mutex> g(impl_->mutex);
    id = impl_->nextSession++;
    impl_->sessions[id] = Session();
  }
  auto slot = std::make_shared<SinkSlot>();
  slot->sink = SinkPair{sink, nullptr};
  slot->direct = answerOnCaller;
  std::lock_guard<std::mutex> s(impl_->slotsMutex);
  impl_->slots[id] = std::move(slot);
  return id;
}

SessionId SimExchange::OpenMdSession(MdSink* sink) {
  SessionId id;
  {
    std::lock_guard<std::mutex> g(impl_->mutex);
    id = impl_->nextSession++;
    impl_->sessions[id].md = true;
  }
  auto slot = std::make_shared<SinkSlot>();
  slot->sink = SinkPair{nullptr, sink};
  std::lock_guard<std::mutex> s(impl_->slotsMutex);
  impl_->slots[id] = std::move(slot);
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
  std::shared_ptr<SinkSlot> slot;
  {
    std::lock_guard<std::mutex> s(impl_->slotsMutex);
    const auto it = impl_->slots.find(id);
    if (it != impl_->slots.end()) {
      slot = std::move(it->second);
      impl_->slots.erase(it);
    }
  }
  if (slot) {
    // Waits for a sink call in progress (a run on the delivery thread, or
    // answers on a request's thread).
    std::lock_guard<std::recursive_mutex> calling(slot->mutex);
    slot->closed = true;
  }
  std::lock_guard<std::mutex> q(impl_->queueMutex);
  impl_->flows.erase(id);
  impl_->flushCv.notify_all();
}

// The front's own answer goes after whatever the exchange has for the
// session: at once on the caller when nothing waits, else queued behind it.
void SimExchange::AnswerInOrder(SessionId id, std::function<void(TradeSink&)> answer) {
  Impl& m = *impl_;
  const std::shared_ptr<SinkSlot> slot = m.SlotOf(id);
  if (!slot) return;
  std::unique_lock<std::recursive_mutex> calling(slot->mutex, std::defer_lock);
  if (slot->direct) calling.lock();
  EventCall call([answer](const SinkPair& s) {
    if (s.trade) answer(*s.trade);
  });
  {
    std::lock_guard<std::mutex> q(m.queueMutex);
    if (!slot->direct || !m.Idle(id)) {
      if (!m.latestQuote.empty())
        m.latestQuote.erase(m.latestQuote.lower_bound({id, INT_MIN}), m.latestQuote.upper_bound({id, INT_MAX}));
      m.calls.push_back(std::move(call));
      m.Push(Event{id, 0, 0, nullptr});
      return;
    }
  }
  std::vector<EventCall> calls;
  calls.push_back(std::move(call));
  m.DeliverDirect(*slot, calls);
}

bool SimExchange::MarketBusy() const { return impl_->dispatching.load(std::memory_order_relaxed) > 0; }

// The hash is checked before the market lock is taken: it costs
// milliseconds, during which every other request would wait.
int SimExchange::ReqUserLogin(SessionId sid, const CThostFtdcReqUserLoginField& req, int rid) {
  const std::string user = Get(req.UserID);
  bool mdUser = false;
  {
    std::lock_guard<std::mutex> g(impl_->mutex);
    const auto it = impl_->sessions.find(sid);
    if (it == impl_->sessions.end()) return -1;
    mdUser = it->second.md && user == impl_->data.mdUser;
  }
  const bool matches = !mdUser && VerifyPassword(PasswordLineOf(user), Get(req.Password));
  return ReqUserLogin(sid, req, rid, matches);
}

std::string SimExchange::PasswordLineOf(const std::string& account) const {
  std::lock_guard<std::mutex> g(impl_->mutex);
  const auto it = impl_->accounts.find(account);
  return it == impl_->accounts.end() ? impl_->dummyPasswordLine : it->second.d.passwordLine;
}

int SimExchange::ReqUserLogin(SessionId sid, const CThostFtdcReqUserLoginField& req, int rid, bool passwordMatches) {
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
    } else if (broker != m.data.brokerId || acc == m.accounts.end() || !passwordMatches) {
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
    if (s.md)
      m.EmitMd(sid, [=](MdSink& k) { k.OnRspUserLogin(&r, &info, rid, true); });
    else
      m.EmitTrade(sid, [=](TradeSink& k) { k.OnRspUserLogin(&r, &info, rid, true); });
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
    if (s.md)
      m.EmitMd(sid, [=](MdSink& k) { k.OnRspUserLogout(&r, &info, rid, true); });
    else
      m.EmitTrade(sid, [=](TradeSink& k) { k.OnRspUserLogout(&r, &info, rid, true); });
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

// ---- facts ---------------------------------------------------------------------------

std::string SimExchange::TradingDay() const {
  std::lock_guard<std::mutex> g(impl_->mutex);
  return impl_->data.tradingDay;
}
std::string SimExchange::BrokerId() const { return impl_->data.brokerId; }

std::string SimExchange::MdUser() const { return impl_->data.mdUser; }

std::vector<std::string> SimExchange::Instruments() const {
  std::vector<std::string> out;
  for (const auto& in : impl_->data.instruments) out.push_back(in.id);
  return out;
}

}  // namespace sim
