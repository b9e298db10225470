#include "TradeFront.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

#include "FrontLink.h"

namespace sim {

using namespace ctpwire;
using Info = CThostFtdcRspInfoField;

namespace {

// A request thread's answers held while a burst comes in (RequestLoop).
thread_local std::vector<std::shared_ptr<TradeSink>>* t_heldWrites = nullptr;

// Windows of one second that start with their first message.
struct Window {
  std::chrono::steady_clock::time_point start{};
  int count = 0;

  bool Take(std::chrono::steady_clock::time_point now, int limit) {
    if (limit <= 0) return true;
    if (count == 0 || now - start >= std::chrono::seconds(1)) {
      start = now;
      count = 0;
    }
    if (count >= limit) return false;
    ++count;
    return true;
  }
};

// A query that reaches the front a little early because of link delay is not
// held against the client, which measured its second on its own clock.
constexpr auto kQuerySecond = std::chrono::milliseconds(950);

template <std::size_t N>
void PutText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The text cut right after the lead byte of its last double-byte GBK
// character that fits the width: the cut falls inside that character.
std::string CutInsideCharacter(const std::string& text, std::size_t width) {
  std::size_t cut = std::min(text.size(), width);
  for (std::size_t i = 0; i < text.size() && i < width;) {
    const bool wide = static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size();
    if (wide) cut = i + 1;
    i += wide ? 2 : 1;
  }
  return text.substr(0, cut);
}

bool IsFillStatus(char status) {
  return status == THOST_FTDC_OST_AllTraded || status == THOST_FTDC_OST_PartTradedQueueing ||
         status == THOST_FTDC_OST_PartTradedNotQueueing;
}

}  // namespace

class TradeFront::Session : public TradeSink, public std::enable_shared_from_this<Session> {
 public:
  Session(TradeFront& front, const knet::ConnectionPtr& conn)
      : link(conn, true), conn(conn), peer(conn->PeerAddress()), m_front(front) {}
  SessionId id = 0;
  FrontLink link;
  const knet::ConnectionPtr conn;
  const std::string peer;  // the address failed logins count against
  const std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();

  // Requests read and not yet handed to the exchange: read in the
  // reactor's round, queued for a request thread or held. The reactor
  // bounds it (heldRequests).
  std::atomic<int> waiting{0};
  std::atomic<bool> overLimit{false};  // closed for a limit; later frames are dropped
  // To be closed once the refusals queued before it are out; later frames
  // are dropped meanwhile.
  std::atomic<bool> closing{false};
  // Set when a login or a transfer leaves for its password check, cleared
  // once it has gone on to the exchange (a login: by its answer); meanwhile
  // the session's later requests wait in `held`, in order.
  std::atomic<bool> checkInFlight{false};
  std::atomic<bool> loggedIn{false};
  // Bytes of requests read since it was opened or logged out, before its
  // login was answered as right (kMaxBytesBeforeLogin).
  std::atomic<std::size_t> readBeforeLogin{0};

  // Request side (the reactor and the pacer), under reqMutex.
  std::mutex reqMutex;
  bool closed = false;  // the connection is gone: its waiting requests are dropped
  std::deque<Held> held;
  Window messages, orders;
  std::deque<std::chrono::steady_clock::time_point> queryArrivals;
  std::atomic<int> queriesOpen{0};
  int refusedBeforeLogin = 0;

  // Logins, under the front's m_flowMutex.
  std::string pendingAccount, account;
  // OnClose has forgotten its places: a check that ends later takes none.
  bool placesGone = false;
  // The password check waited for (LoginChecks id), 0 for none.
  std::atomic<std::uint64_t> check{0};

  void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const Info* i, int id, bool last) override {
    const bool ok = r && (!i || i->ErrorID == 0);
    if (ok) queriesOpen = 0;
    if (ok) link.MarkLoggedIn();
    conn->MarkLoginInFlight(false);
    m_front.LoggedIn(*this, ok);
    Envelope env;
    env.set_type(RSP_USER_LOGIN);
    env.set_request_id(id);
    env.set_is_last(last);
    SetRecord(env, r);
    SetError(env, i);
    if (ok) {
      const FrontLimits limits = m_front.Limits();
      env.set_query_in_flight(limits.queriesInFlight);
      env.set_query_per_second(limits.queriesPerSecond);
    }
    link.Send(env);
    if (ok) {
      readBeforeLogin = 0;
      loggedIn = true;
    }
    checkInFlight = false;
    m_front.KickPacer();  // the requests held behind the login go on
  }
  void OnRspUserLogout(const CThostFtdcUserLogoutField* r, const Info* i, int id, bool last) override {
    if (!i || i->ErrorID == 0) {
      m_front.LoggedOut(*this);
      loggedIn = false;
    }
    link.Rsp(RSP_USER_LOGOUT, r, i, id, last);
  }
  void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField* r, const Info* i, int id,
                                  bool last) override {
    link.Rsp(RSP_SETTLEMENT_INFO_CONFIRM, r, i, id, last);
  }
  void OnRspOrderInsert(const CThostFtdcInputOrderField* r, const Info* i, int id, bool last) override {
    link.Rsp(RSP_ORDER_INSERT, r, i, id, last);
  }
  void OnRspOrderAction(const CThostFtdcInputOrderActionField* r, const Info* i, int id, bool last) override {
    link.Rsp(RSP_ORDER_ACTION, r, i, id, last);
  }
  void OnRspQryOrder(const CThostFtdcOrderField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_ORDER, r, i, id, last);
  }
  void OnRspQryTrade(const CThostFtdcTradeField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_TRADE, r, i, id, last);
  }
  void OnRspQryInvestorPosition(const CThostFtdcInvestorPositionField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_INVESTOR_POSITION, r, i, id, last);
  }
  void OnRspQryTradingAccount(const CThostFtdcTradingAccountField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_TRADING_ACCOUNT, r, i, id, last);
  }
  void OnRspQryInvestor(const CThostFtdcInvestorField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_INVESTOR, r, i, id, last);
  }
  void OnRspQryInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField* r, const Info* i, int id,
                                    bool last) override {
    QueryRsp(RSP_QRY_INSTRUMENT_MARGIN_RATE, r, i, id, last);
  }
  void OnRspQryInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField* r, const Info* i, int id,
                                        bool last) override {
    QueryRsp(RSP_QRY_INSTRUMENT_COMMISSION_RATE, r, i, id, last);
  }
  void OnRspQryInstrument(const CThostFtdcInstrumentField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_INSTRUMENT, r, i, id, last);
  }
  void OnRspQryTransferSerial(const CThostFtdcTransferSerialField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_TRANSFER_SERIAL, r, i, id, last);
  }
  void OnRspQryAccountregister(const CThostFtdcAccountregisterField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_ACCOUNTREGISTER, r, i, id, last);
  }
  void OnRspQryContractBank(const CThostFtdcContractBankField* r, const Info* i, int id, bool last) override {
    QueryRsp(RSP_QRY_CONTRACT_BANK, r, i, id, last);
  }
  void OnRspError(const Info* i, int id, bool last) override { link.Error(i, id, last); }
  void OnRtnOrder(const CThostFtdcOrderField* r) override {
    if (r) {
      CThostFtdcOrderField rec = *r;
      const std::string split = m_front.TakeSplit(Account());
      if (!split.empty()) {
        PutText(rec.StatusMsg, CutInsideCharacter(split, sizeof rec.StatusMsg - 1));
      }
      if (IsFillStatus(rec.OrderStatus) && (m_holdForTrade || m_front.Take(m_front.m_tradeFirst, Account()))) {
        m_holdForTrade = true;
        m_heldOrders.push_back(rec);
        return;
      }
      return link.Rtn(RTN_ORDER, &rec);
    }
    link.Rtn(RTN_ORDER, r);
  }
  void OnRtnTrade(const CThostFtdcTradeField* r) override {
    link.Rtn(RTN_TRADE, r);
    if (m_front.Take(m_front.m_duplicateTrade, Account())) link.Rtn(RTN_TRADE, r);
    for (const auto& order : m_heldOrders) link.Rtn(RTN_ORDER, &order);
    m_heldOrders.clear();
    m_holdForTrade = false;
  }
  void OnErrRtnOrderInsert(const CThostFtdcInputOrderField* r, const Info* i) override {
    link.Rtn(ERR_RTN_ORDER_INSERT, r, i);
    if (m_front.Take(m_front.m_duplicateError, Account())) link.Rtn(ERR_RTN_ORDER_INSERT, r, i);
  }
  void OnErrRtnOrderAction(const CThostFtdcOrderActionField* r, const Info* i) override {
    link.Rtn(ERR_RTN_ORDER_ACTION, r, i);
  }
  void OnRspFromBankToFutureByFuture(const CThostFtdcReqTransferField* r, const Info* i, int id, bool last) override {
    link.Rsp(RSP_FROM_BANK_TO_FUTURE, r, i, id, last);
  }
  void OnRspFromFutureToBankByFuture(const CThostFtdcReqTransferField* r, const Info* i, int id, bool last) override {
    link.Rsp(RSP_FROM_FUTURE_TO_BANK, r, i, id, last);
  }
  void OnRtnFromBankToFutureByFuture(const CThostFtdcRspTransferField* r) override {
    link.Rtn(RTN_FROM_BANK_TO_FUTURE, r);
  }
  void OnRtnFromFutureToBankByFuture(const CThostFtdcRspTransferField* r) override {
    link.Rtn(RTN_FROM_FUTURE_TO_BANK, r);
  }
  void OnErrRtnBankToFutureByFuture(const CThostFtdcReqTransferField* r, const Info* i) override {
    link.Rtn(ERR_RTN_BANK_TO_FUTURE, r, i);
  }
  void OnErrRtnFutureToBankByFuture(const CThostFtdcReqTransferField* r, const Info* i) override {
    link.Rtn(ERR_RTN_FUTURE_TO_BANK, r, i);
  }
  void OnDropRequested() override { link.Drop(); }
  // A delivery thread with other sessions' runs to deliver hands this one's
  // write to its request thread: the front's threads write them side by side.
  void OnDeliveredRun(bool manyRuns) override {
    if (m_front.HoldWrite(*this)) return;
    if (!manyRuns)
      link.SendHeld();
    else if (!writePosted.exchange(true))
      m_front.PostWrite(shared_from_this());
  }
  std::atomic<bool> writePosted{false};  // in its request thread's writes
  bool writeHeld = false;                // its request thread's: in the answers it holds

 private:
  std::string Account() {
    std::lock_guard<std::mutex> lock(m_front.m_flowMutex);
    return account;
  }

  template <class R>
  void QueryRsp(MsgType type, const R* r, const Info* i, int id, bool last) {
    if (last) {
      int open = queriesOpen.load();
      while (open > 0 && !queriesOpen.compare_exchange_weak(open, open - 1)) {
      }
    }
    link.Rsp(type, r, i, id, last);
  }

  TradeFront& m_front;
  // Sink calls only (one thread at a time).
  bool m_holdForTrade = false;
  std::vector<CThostFtdcOrderField> m_heldOrders;
};

namespace {

// Decodes the request's record and hands it to the exchange.
template <class R>
void Deliver(SimExchange& ex, int (SimExchange::*req)(SessionId, const R&, int), SessionId id, const Envelope& env) {
  R record;
  if (DecodeRecord(env.record(), record)) (ex.*req)(id, record, env.request_id());
}

knet::FramedServer::Options ServerOptions() {
  knet::FramedServer::Options options;
  options.maxFrame = TradeFront::kMaxRequestFrame;
  options.maxUnfinishedBytes = TradeFront::kMaxUnfinishedBytes;
  return options;
}

}  // namespace

TradeFront::TradeFront(SimExchange& exchange, const FrontLimits& limits)
    : m_exchange(exchange), m_server(*this, ServerOptions(), "trade front"), m_limits(limits), m_checks(m_throttle) {
  m_pacer = std::thread([this] {
    pthread_setname_np(pthread_self(), "sim pacer");
    PacerLoop();
  });
  for (int i = 0; i < kRequestThreads; ++i) {
    m_workers.push_back(std::make_unique<Worker>());
    Worker& worker = *m_workers.back();
    worker.thread = std::thread([this, &worker] {
      pthread_setname_np(pthread_self(), "sim requests");
      RequestLoop(worker);
    });
  }
}

TradeFront::~TradeFront() {
  Close();
  for (auto& worker : m_workers) {
    {
      std::lock_guard<std::mutex> lock(worker->mutex);
      worker->stop = true;
    }
    worker->cv.notify_all();
    worker->thread.join();
  }
  {
    std::lock_guard<std::mutex> lock(m_pacerMutex);
    m_pacerStop = true;
  }
  m_pacerCv.notify_all();
  m_pacer.join();
}

bool TradeFront::Open(int port) { return m_server.Open(port); }

void TradeFront::Close() { m_server.Close(); }

void TradeFront::DropAllConnections() { m_server.DropAll(); }

void TradeFront::SetLimits(const FrontLimits& limits) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_limits = limits;
}

FrontLimits TradeFront::Limits() const {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return m_limits;
}

FlowCounters TradeFront::Flow() const {
  FlowCounters flow;
  {
    std::lock_guard<std::mutex> lock(m_flowMutex);
    flow = m_flow;
  }
  flow.loginsDelayed = static_cast<std::int64_t>(m_checks.Delayed());
  return flow;
}

TradeFront::InsertsRead TradeFront::OrderInsertsRead() const {
  InsertsRead probe;
  probe.count = m_insertsRead.load(std::memory_order_acquire);
  probe.last = Clock::time_point(Clock::duration(m_lastInsertRead.load(std::memory_order_relaxed)));
  return probe;
}

void TradeFront::TradeBeforeOrderReturn(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_tradeFirst.insert(account);
}

void TradeFront::DuplicateNextInsertError(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_duplicateError.insert(account);
}

void TradeFront::DuplicateNextTrade(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_duplicateTrade.insert(account);
}

void TradeFront::SplitNextStatusMsg(const std::string& account, const std::string& gbkText) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_splitText[account] = gbkText;
}

bool TradeFront::Take(std::set<std::string>& armed, const std::string& account) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return !account.empty() && armed.erase(account) > 0;
}

std::string TradeFront::TakeSplit(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  const auto it = m_splitText.find(account);
  if (it == m_splitText.end()) return std::string();
  std::string text = std::move(it->second);
  m_splitText.erase(it);
  return text;
}

void TradeFront::LoggedIn(Session& s, bool ok) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  if (ok) {
    if (!s.account.empty() && s.account != s.pendingAccount) ForgetAccountSession(s.account, &s);
    s.account = s.pendingAccount;
  } else if (!s.pendingAccount.empty() && s.pendingAccount != s.account) {
    ForgetAccountSession(s.pendingAccount, &s);
  }
  s.pendingAccount.clear();
}

void TradeFront::LoggedOut(Session& s) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  if (!s.account.empty()) ForgetAccountSession(s.account, &s);
  s.account.clear();
}

// An entry lives while a session uses it: names that only failed to log
// in leave nothing behind.
void TradeFront::ForgetAccountSession(const std::string& account, Session* s) {
  const auto it = m_accountSessions.find(account);
  if (it == m_accountSessions.end()) return;
  it->second.erase(s);
  if (it->second.empty()) m_accountSessions.erase(it);
}

std::size_t TradeFront::AccountsTracked() const {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return m_accountSessions.size();
}

void TradeFront::OnOpen(const knet::ConnectionPtr& conn) {
  auto session = std::make_shared<Session>(*this, conn);
  session->id = m_exchange.OpenTradeSession(session.get(), true);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessions[conn->Id()] = std::move(session);
}

void TradeFront::OnClose(const knet::ConnectionPtr& conn) {
  SessionPtr session;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_sessions.find(conn->Id());
    if (it == m_sessions.end()) return;
    session = std::move(it->second);
    m_sessions.erase(it);
  }
  m_exchange.CloseSession(session->id);
  {
    std::lock_guard<std::mutex> lock(session->reqMutex);
    session->closed = true;
    session->held.clear();
  }
  // A login that left before its check is neither checked nor counted.
  const std::uint64_t check = session->check.exchange(0);
  const bool dropped = check != 0 && m_checks.Drop(check);
  std::lock_guard<std::mutex> lock(m_flowMutex);
  if (dropped) ++m_flow.loginsDropped;
  session->placesGone = true;
  for (const auto* name : {&session->account, &session->pendingAccount}) {
    if (!name->empty()) ForgetAccountSession(*name, session.get());
  }
}

// Every request arrives here: checked, counted against the session's limits,
// then forwarded at once or held for a later second.
bool TradeFront::OnFrame(const knet::ConnectionPtr& conn, std::string& payload) {
  const auto read = Clock::now();
  Envelope env;
  // Not ParseFromString: it logs a line of its own for each frame without
  // the required fields (an empty one), which a peer can send at will.
  if (!env.ParsePartialFromString(payload) || !env.IsInitialized()) return false;
  if (env.type() == REQ_ORDER_INSERT) {
    m_lastInsertRead.store(read.time_since_epoch().count(), std::memory_order_relaxed);
    m_insertsRead.fetch_add(1, std::memory_order_release);
  }
  const int size = RecordSize(env.type());
  const bool request = env.type() < 100 && env.type() != REQ_SUB_MARKET_DATA && env.type() != REQ_UNSUB_MARKET_DATA;
  if (!request || size <= 0 || !env.has_record() || env.record().size() != static_cast<std::size_t>(size)) return false;
  Request queued{nullptr, std::move(env), read};
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_sessions.find(conn->Id());
    if (it == m_sessions.end()) return false;
    queued.session = it->second;
  }
  Session& s = *queued.session;
  if (s.overLimit || s.closing) return true;  // closing: what it still sent is dropped
  if (!s.loggedIn && (s.readBeforeLogin += payload.size()) > kMaxBytesBeforeLogin) {
    CloseOverLimit(s, m_tooMuchBeforeLogin, "sent more before its login than the front holds");
    return true;
  }
  if (s.waiting.fetch_add(1) >= Limits().heldRequests) {
    CloseOverLimit(s, m_tooManyHeld, "sent more requests than the front holds");
    return true;
  }
  m_round.push_back(std::move(queued));
  return true;
}

// A small round (a lone order, a query) is checked, matched and answered
// here, without waking another thread, when its session's request thread
// is idle and no request holds the market's lock. A larger one (a group
// order's burst over many connections), or one that would wait, goes to the
// request threads, so that this thread goes back to reading the rest of the
// burst; a session's requests keep their order since none is handled here
// while its request thread has any queued.
void TradeFront::OnFramesRead() {
  const bool small = m_round.size() <= kAnswerHereUpTo && !m_exchange.MarketBusy();
  for (Request& request : m_round) {
    Worker& worker = WorkerOf(*request.session);
    {
      std::lock_guard<std::mutex> lock(worker.mutex);
      if (!small || !worker.waiting || !worker.requests.empty()) {
        worker.requests.push_back(std::move(request));
        if (worker.waiting && worker.requests.size() == 1) worker.cv.notify_one();
        continue;
      }
    }
    Handle(request);
  }
  m_round.clear();
  // A flood's round gives its memory back rather than keep it for good.
  if (m_round.capacity() > 4096) std::vector<Request>().swap(m_round);
}

TradeFront::Worker& TradeFront::WorkerOf(const Session& s) { return *m_workers[s.conn->Id() % m_workers.size()]; }

void TradeFront::PostWrite(SessionPtr s) {
  Worker& worker = WorkerOf(*s);
  std::lock_guard<std::mutex> lock(worker.mutex);
  worker.writes.push_back(std::move(s));
  if (worker.waiting && worker.writes.size() == 1) worker.cv.notify_one();
}

bool TradeFront::HoldWrite(Session& s) {
  if (t_heldWrites == nullptr) return false;
  if (!s.writeHeld) {
    s.writeHeld = true;
    t_heldWrites->push_back(s.shared_from_this());
  }
  return true;
}

void TradeFront::WriteHeld(std::vector<std::shared_ptr<TradeSink>>& held) {
  for (const auto& sink : held) {
    auto& s = static_cast<Session&>(*sink);
    s.writeHeld = false;
    s.link.SendHeld();
  }
  held.clear();
}

// The thread sleeps until the reactor hands it requests or the delivery
// thread a write. The writes go first: their frames were delivered before.
// The answers to a burst over several sessions wait while more of the burst
// comes in: they are written once no request has come for a while (or once
// many sessions wait for theirs), so that a client sending a burst over many
// connections is not answered on them while it still sends.
void TradeFront::RequestLoop(Worker& worker) {
  std::vector<Request> batch;
  std::vector<SessionPtr> writes;
  std::vector<std::shared_ptr<TradeSink>> held;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(worker.mutex);
      const auto ready = [&] { return worker.stop || !worker.requests.empty() || !worker.writes.empty(); };
      worker.waiting = true;
      if (held.empty()) {
        worker.cv.wait(lock, ready);
      } else if (!worker.cv.wait_for(lock, kBurstQuiet, ready)) {
        worker.waiting = false;
        lock.unlock();
        WriteHeld(held);
        continue;
      }
      worker.waiting = false;
      if (worker.requests.empty() && worker.writes.empty()) {  // stopped
        lock.unlock();
        WriteHeld(held);
        return;
      }
      batch.swap(worker.requests);
      writes.swap(worker.writes);
    }
    for (const SessionPtr& s : writes) {
      s->writePosted = false;
      s->link.SendHeld();
    }
    writes.clear();
    // Requests of one session alone (a client's few orders in a row) are
    // answered at once.
    const bool manySessions = std::any_of(
        batch.begin(), batch.end(), [&](const Request& request) { return request.session != batch.front().session; });
    if (manySessions || !held.empty()) t_heldWrites = &held;
    for (Request& request : batch) Handle(request);
    t_heldWrites = nullptr;
    if (held.size() >= kMostWritesHeld) WriteHeld(held);
    batch.clear();
    // A flood's batch gives its memory back rather than keep it for good.
    if (batch.capacity() > 4096) std::vector<Request>().swap(batch);
  }
}

void TradeFront::Handle(Request& request) {
  Session& s = *request.session;
  std::lock_guard<std::mutex> lock(s.reqMutex);
  if (s.closed) return;  // its connection went while the request waited
  Held held{std::move(request.env), false};
  if (s.checkInFlight) {
    // Every check waits for the login's answer (or the transfer's password
    // check); then the pacer serves it.
    s.held.push_back(std::move(held));
    KickPacer();
    return;
  }
  const bool behindOthers = !s.held.empty();
  if (behindOthers ? Screen(s, held.env, request.read) : Serve(s, held, request.read)) {
    --s.waiting;
    return;
  }
  if (behindOthers) {
    held.checked = true;
    std::lock_guard<std::mutex> flow(m_flowMutex);
    ++m_flow.messagesHeld;
  }
  s.held.push_back(std::move(held));
  KickPacer();
}

// The checks made once per request, on arrival: a request before the login
// goes to the exchange at once (AdmitBeforeLogin), a query beyond its limits
// is refused. True when the request has been dealt with.
bool TradeFront::Screen(Session& s, Envelope& env, Clock::time_point now) {
  if (!s.loggedIn && env.type() != REQ_USER_LOGIN) {
    if (AdmitBeforeLogin(s)) Forward(s, env, now);
    return true;
  }
  if (!IsQueryRequest(env.type()) || QueryAllowed(s, now)) return false;
  {
    std::lock_guard<std::mutex> flow(m_flowMutex);
    ++m_flow.queriesRefused;
  }
  Envelope error;
  error.set_type(RSP_ERROR);
  error.set_request_id(env.request_id());
  error.set_is_last(true);
  SetError(error, kErrFrontQueryNotReady, "CTP:查询未就绪，请稍后重试");
  SendNow(s, error);
  return true;
}

// Screens a request not yet checked, then forwards it when the session's
// second allows; false when it must wait for the next second.
bool TradeFront::Serve(Session& s, Held& held, Clock::time_point now) {
  if (!held.checked && Screen(s, held.env, now)) return true;
  if (s.messages.Take(now, Limits().messagesPerSecond)) {
    Forward(s, held.env, now);
    return true;
  }
  if (!held.checked) {
    held.checked = true;
    std::lock_guard<std::mutex> flow(m_flowMutex);
    ++m_flow.messagesHeld;
  }
  return false;
}

void TradeFront::KickPacer() {
  {
    std::lock_guard<std::mutex> pacer(m_pacerMutex);
    ++m_pacerKicks;
  }
  m_pacerCv.notify_all();
}

// A request before the session has logged in goes to the exchange at once,
// which refuses it (not logged in), without waiting for the session's
// second; a connection that keeps sending them is closed.
bool TradeFront::AdmitBeforeLogin(Session& s) {
  if (++s.refusedBeforeLogin <= Limits().refusedBeforeLogin) return true;
  if (s.closing.exchange(true)) return false;
  // The refusals so far go out first.
  m_exchange.AnswerInOrder(s.id, [this](TradeSink& sink) {
    auto& session = static_cast<Session&>(sink);
    session.link.SendHeld();
    CloseOverLimit(session, m_tooManyBeforeLogin, "kept sending requests without logging in");
  });
  return false;
}

// Closes at once: whatever the client sends after is dropped. One log line
// stands for a run of closes for the same limit (a client may reconnect and
// do it again at will).
void TradeFront::CloseOverLimit(Session& s, knet::BurstLog& log, const char* why) {
  if (s.overLimit.exchange(true)) return;
  std::uint64_t count = 0;
  bool due;
  {
    std::lock_guard<std::mutex> lock(m_logMutex);
    due = log.Due(count);
  }
  if (due)
    knet::Log("trade front: connection %llu %s; closing (%llu so far)", static_cast<unsigned long long>(s.conn->Id()),
              why, static_cast<unsigned long long>(count));
  {
    std::lock_guard<std::mutex> flow(m_flowMutex);
    ++m_flow.connectionsClosed;
  }
  s.conn->Drop();
}

// The password of `name` is checked on the pool, after the previous checks
// of that name and the delay that its and the address's failures call for;
// the session's later requests wait for `done`.
void TradeFront::StartCheck(Session& s, const std::string& name, const std::string& password, bool /*login*/,
                            std::function<void(const SessionPtr&, bool)> done) {
  s.checkInFlight = true;
  const SessionPtr session = s.shared_from_this();
  LoginChecks::Ask ask;
  ask.name = name;
  ask.peer = s.peer;
  ask.client = s.conn->Id();
  // Read when the check runs, not when it is asked for.
  ask.line = [this, name] { return m_exchange.PasswordLineOf(name); };
  ask.password = password;
  ask.done = [session, done](bool matches) {
    session->check = 0;
    done(session, matches);
  };
  const std::uint64_t check = m_checks.Add(std::move(ask));
  s.check = check;
  // Gone meanwhile: OnClose may have missed the check's id.
  if (!s.conn->Open() && s.check.exchange(0) == check && m_checks.Drop(check)) {
    std::lock_guard<std::mutex> flow(m_flowMutex);
    ++m_flow.loginsDropped;
  }
}

// The answer follows from the exchange as for any request.
void TradeFront::StartLogin(Session& s, const CThostFtdcReqUserLoginField& req, int requestId) {
  s.conn->MarkLoginInFlight(true);
  StartCheck(s, req.UserID, req.Password, true, [this, req, requestId](const SessionPtr& session, bool matches) {
    Checked(session, req, requestId, matches);
  });
}

// The fund password is the account's password: its checks and failures
// count with the account's logins. A session not logged in is refused by
// the exchange, which needs no check for that.
void TradeFront::StartTransfer(Session& s, const Envelope& env) {
  CThostFtdcReqTransferField req;
  if (!DecodeRecord(env.record(), req)) return;
  const bool toFuture = env.type() == REQ_FROM_BANK_TO_FUTURE;
  const int requestId = env.request_id();
  std::string account;
  {
    std::lock_guard<std::mutex> lock(m_flowMutex);
    account = s.account;
  }
  if (account.empty()) return Transfer(s, req, requestId, toFuture, account, false);
  StartCheck(s, account, req.Password, false,
             [this, req, requestId, toFuture, account](const SessionPtr& session, bool matches) {
               if (!session->conn->Open()) return;  // counts for nothing
               // A right one forgets the failures, unless others guess the
               // account: their waits stay.
               if (!matches)
                 m_throttle.Failed(account, session->peer, Clock::now());
               else if (!m_checks.Contended(account))
                 m_throttle.Succeeded(account);
               Transfer(*session, req, requestId, toFuture, account, matches);
               session->checkInFlight = false;
               KickPacer();  // the requests held behind it go on
             });
}

void TradeFront::Transfer(Session& s, const CThostFtdcReqTransferField& req, int requestId, bool toFuture,
                          const std::string& account, bool matches) {
  if (toFuture)
    m_exchange.ReqFromBankToFutureByFuture(s.id, req, requestId, account, matches);
  else
    m_exchange.ReqFromFutureToBankByFuture(s.id, req, requestId, account, matches);
}

// A checking thread. A login whose connection went while it was checked
// counts for nothing. A right password takes one of the account's session
// places: only then, so that wrong logins naming an account, checked or
// waiting, never keep its owner out.
void TradeFront::Checked(const SessionPtr& s, const CThostFtdcReqUserLoginField& req, int requestId, bool matches) {
  if (!s->conn->Open()) return;
  const std::string user = req.UserID;
  if (matches) {
    const Place place = TakeSessionPlace(*s, user);
    if (place == Place::kGone) return;  // closed since Open() above
    if (place == Place::kFull) {
      RefuseTooManySessions(*s, req, requestId);
      s->conn->MarkLoginInFlight(false);
      s->checkInFlight = false;
      KickPacer();  // the requests held behind the login go on
      return;
    }
    if (!m_checks.Contended(user)) m_throttle.Succeeded(user);  // else others guess it: their waits stay
  } else {
    m_throttle.Failed(user, s->peer, Clock::now());
  }
  m_exchange.ReqUserLogin(s->id, req, requestId, matches);
}

bool TradeFront::OthersOverLimit(Session& s, const std::string& account) {
  if (m_limits.sessionsPerAccount <= 0) return false;
  const auto it = m_accountSessions.find(account);
  const std::size_t others = it == m_accountSessions.end() ? 0 : it->second.size() - it->second.count(&s);
  return others >= static_cast<std::size_t>(m_limits.sessionsPerAccount);
}

// The connection may close on the reactor while the check thread gets here:
// a place taken after OnClose would be held for ever.
TradeFront::Place TradeFront::TakeSessionPlace(Session& s, const std::string& account) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  if (s.placesGone) return Place::kGone;
  if (OthersOverLimit(s, account)) {
    ++m_flow.loginsRefused;
    return Place::kFull;
  }
  m_accountSessions[account].insert(&s);
  if (!s.pendingAccount.empty() && s.pendingAccount != s.account && s.pendingAccount != account)
    ForgetAccountSession(s.pendingAccount, &s);
  s.pendingAccount = account;
  return Place::kTaken;
}

void TradeFront::RefuseTooManySessions(Session& s, const CThostFtdcReqUserLoginField& req, int requestId) {
  SendNow(s, TooManySessionsAnswer(req, requestId));
}

bool TradeFront::QueryAllowed(Session& s, Clock::time_point now) {
  const FrontLimits limits = Limits();
  if (limits.queriesInFlight > 0 && s.queriesOpen.load() >= limits.queriesInFlight) return false;
  while (!s.queryArrivals.empty() && now - s.queryArrivals.front() >= kQuerySecond) s.queryArrivals.pop_front();
  if (limits.queriesPerSecond > 0 && static_cast<int>(s.queryArrivals.size()) >= limits.queriesPerSecond) return false;
  s.queryArrivals.push_back(now);
  ++s.queriesOpen;
  return true;
}

// Answers of the front itself go out after everything the exchange queued
// for the session before them, so that it sees events in order: at once when
// nothing is queued, else after it, on the thread that delivers it. No
// thread waits for them: another account's change, or the session's own,
// that waits for the state file holds up no thread serving requests.
void TradeFront::SendNow(Session& s, const Envelope& env, const Envelope* then) {
  std::function<void(TradeSink&)> answer;
  if (then == nullptr)
    answer = [env](TradeSink& sink) { static_cast<Session&>(sink).link.SendNow(env); };
  else
    answer = [env, second = *then](TradeSink& sink) {
      auto& session = static_cast<Session&>(sink);
      session.link.SendNow(env);
      session.link.SendNow(second);
    };
  m_exchange.AnswerInOrder(s.id, std::move(answer));
}

void TradeFront::Forward(Session& s, const Envelope& env, Clock::time_point now) {
  SimExchange& ex = m_exchange;
  const SessionId id = s.id;
  switch (env.type()) {
    case REQ_USER_LOGIN: {
      CThostFtdcReqUserLoginField req;
      if (!DecodeRecord(env.record(), req)) return;
      // Places already taken by checked logins are not worth a check; the
      // place itself is taken once the password is right (Checked). A
      // session logged in tries no other name.
      bool otherUser, refused;
      {
        std::lock_guard<std::mutex> lock(m_flowMutex);
        otherUser = !s.account.empty() && s.account != req.UserID;
        refused = !otherUser && OthersOverLimit(s, req.UserID);
        if (refused) ++m_flow.loginsRefused;
      }
      if (otherUser) {
        SendNow(s, OtherUserAnswer(req, env.request_id()));
        return;
      }
      if (refused) {
        RefuseTooManySessions(s, req, env.request_id());
        return;
      }
      StartLogin(s, req, env.request_id());
      return;
    }
    case REQ_ORDER_INSERT: {
      CThostFtdcInputOrderField req;
      if (!DecodeRecord(env.record(), req)) return;
      if (!s.orders.Take(now, Limits().ordersPerSecond)) {
        {
          std::lock_guard<std::mutex> lock(m_flowMutex);
          ++m_flow.ordersRefused;
        }
        Envelope answer;
        answer.set_type(RSP_ORDER_INSERT);
        answer.set_request_id(env.request_id());
        answer.set_is_last(true);
        SetRecord(answer, &req);
        SetError(answer, kErrFrontOrderRate, "CTP:下单频率限制");
        Envelope error = answer;
        error.set_type(ERR_RTN_ORDER_INSERT);
        error.clear_request_id();
        error.clear_is_last();
        SendNow(s, answer, &error);
        return;
      }
      ex.ReqOrderInsert(id, req, env.request_id());
      return;
    }
    case REQ_ORDER_ACTION:
      return Deliver(ex, &SimExchange::ReqOrderAction, id, env);
    case REQ_USER_LOGOUT:
      return Deliver(ex, &SimExchange::ReqUserLogout, id, env);
    case REQ_SETTLEMENT_INFO_CONFIRM:
      return Deliver(ex, &SimExchange::ReqSettlementInfoConfirm, id, env);
    case REQ_QRY_INVESTOR_POSITION:
      return Deliver(ex, &SimExchange::ReqQryInvestorPosition, id, env);
    case REQ_QRY_TRADING_ACCOUNT:
      return Deliver(ex, &SimExchange::ReqQryTradingAccount, id, env);
    case REQ_QRY_INSTRUMENT:
      return Deliver(ex, &SimExchange::ReqQryInstrument, id, env);
    case REQ_QRY_INSTRUMENT_COMMISSION_RATE:
      return Deliver(ex, &SimExchange::ReqQryInstrumentCommissionRate, id, env);
    case REQ_QRY_INSTRUMENT_MARGIN_RATE:
      return Deliver(ex, &SimExchange::ReqQryInstrumentMarginRate, id, env);
    case REQ_QRY_ORDER:
      return Deliver(ex, &SimExchange::ReqQryOrder, id, env);
    case REQ_QRY_TRADE:
      return Deliver(ex, &SimExchange::ReqQryTrade, id, env);
    case REQ_QRY_CONTRACT_BANK:
      return Deliver(ex, &SimExchange::ReqQryContractBank, id, env);
    case REQ_QRY_ACCOUNTREGISTER:
      return Deliver(ex, &SimExchange::ReqQryAccountregister, id, env);
    case REQ_QRY_TRANSFER_SERIAL:
      return Deliver(ex, &SimExchange::ReqQryTransferSerial, id, env);
    case REQ_QRY_INVESTOR:
      return Deliver(ex, &SimExchange::ReqQryInvestor, id, env);
    case REQ_FROM_BANK_TO_FUTURE:
    case REQ_FROM_FUTURE_TO_BANK:
      return StartTransfer(s, env);
    default:
      return;
  }
}

// Serves held requests when their session's next second begins.
void TradeFront::PacerLoop() {
  std::unique_lock<std::mutex> pacer(m_pacerMutex);
  while (!m_pacerStop) {
    const std::uint64_t kicks = m_pacerKicks;
    std::vector<SessionPtr> sessions;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& entry : m_sessions) sessions.push_back(entry.second);
    }
    pacer.unlock();
    auto wake = Clock::now() + std::chrono::seconds(1);
    for (const auto& s : sessions) {
      std::lock_guard<std::mutex> lock(s->reqMutex);
      while (!s->held.empty() && !s->checkInFlight && !s->closed) {
        if (!Serve(*s, s->held.front(), Clock::now())) {
          wake = std::min(wake, s->messages.start + std::chrono::seconds(1));
          break;
        }
        s->held.pop_front();
        --s->waiting;
      }
    }
    pacer.lock();
    if (m_pacerStop) break;
    m_pacerCv.wait_until(pacer, wake, [&] { return m_pacerStop || m_pacerKicks != kicks; });
  }
}

}  // namespace sim
