#include "MdFront.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CtpWire.h"
#include "Frame.h"
#include "exchange/Records.h"
#include "front/FrontLimits.h"

namespace sim {

using namespace ctpwire;
using Info = CThostFtdcRspInfoField;
using Clock = std::chrono::steady_clock;

namespace {

// A run of frames is handed to the connection's queue at its end, or sooner
// when it grows this large, so that a long run is written while it is made.
constexpr std::size_t kStageBytes = 64 * 1024;
// What a session keeps of its staging buffer between runs.
constexpr std::size_t kStageKept = 16 * 1024;

}  // namespace

struct MdFront::Conn : std::enable_shared_from_this<Conn> {
  explicit Conn(knet::ConnectionPtr l) : link(std::move(l)), id(link->Id()) {}

  const knet::ConnectionPtr link;  // its queue, hold and limits are the server's
  const std::uint64_t id;
  std::unique_ptr<Session> session;
  SessionId sessionId = 0;
  std::string peer;  // the address failed logins count against

  std::atomic<bool> gone{false};             // closed: a password check under way is dropped
  std::atomic<std::uint64_t> loginCheck{0};  // the login waiting for its password check (LoginChecks id)
  std::atomic<bool> loggedIn{false};         // as the exchange's last login or logout answer says
  std::atomic<bool> publicPlace{false};      // counted among the market-data user's sessions
  std::uint64_t publicLogin = 0;             // reactor thread: the number of its last login as the market-data user
  Clock::time_point publicSince;             // reactor thread: when that login was read
  Clock::time_point readAt;                  // reactor thread: when its peer was last seen reading, or that login
  std::uint32_t widestWindow = 0;            // reactor thread: the widest window its peer advertised
  std::uint64_t acked = 0;                   // reactor thread: the bytes it had acknowledged then
  bool peerReads = true;                     // reactor thread: the last verdict of SampleReading
  std::atomic<long> subscribed{0};           // contracts subscribed, as the exchange's answers say
  std::string place;                         // the account whose place it holds; under the front's m_placesMutex
  bool placesGone = false;                   // reaped: takes no place again; under m_placesMutex

  std::mutex mutex;
  std::string account;  // under mutex: the user it is logged in as, "" for none
};

class MdFront::Session : public MdSink {
 public:
  Session(MdFront& front, Conn& conn) : m_front(front), m_conn(conn) {}

  void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const Info* i, int id, bool last) override {
    // Before the answer is handed over: the reactor thread sees it when it
    // writes it or handles the next request.
    if (i == nullptr || i->ErrorID == 0) {
      m_conn.link->MarkLoggedIn();
      {
        std::lock_guard<std::mutex> lock(m_conn.mutex);
        m_conn.account = r != nullptr ? Get(r->UserID) : std::string();
      }
      m_conn.loggedIn = true;
      m_public = r != nullptr && m_front.m_mdUser == r->UserID;
      if (m_public) {
        m_front.TakePublicPlace(m_conn);
        m_front.LeaveAccountPlace(m_conn);
      } else {
        m_front.LeavePublicPlace(m_conn);
      }
    } else {
      // The place taken for this login, unless it is logged in already.
      if (!m_public) m_front.LeavePublicPlace(m_conn);
      if (!m_conn.loggedIn) m_front.LeaveAccountPlace(m_conn);
    }
    ++m_answers;
    Rsp(RSP_USER_LOGIN, r, i, id, last);
  }
  void OnRspUserLogout(const CThostFtdcUserLogoutField* r, const Info* i, int id, bool last) override {
    if (i == nullptr || i->ErrorID == 0) {
      {
        std::lock_guard<std::mutex> lock(m_conn.mutex);
        m_conn.account.clear();
      }
      m_conn.loggedIn = false;
      m_public = false;
      m_front.LeavePublicPlace(m_conn);
      m_front.LeaveAccountPlace(m_conn);
    }
    ++m_answers;
    Rsp(RSP_USER_LOGOUT, r, i, id, last);
  }
  void OnRspError(const Info* i, int id, bool last) override {
    Envelope env;
    env.set_type(RSP_ERROR);
    env.set_request_id(id);
    env.set_is_last(last);
    SetError(env, i);
    Stage(env);
  }
  void OnRspSubMarketData(const CThostFtdcSpecificInstrumentField* r, const Info* i, int id, bool last) override {
    if (r != nullptr && (i == nullptr || i->ErrorID == 0)) ++m_conn.subscribed;
    ++m_answers;
    Rsp(RSP_SUB_MARKET_DATA, r, i, id, last);
  }
  void OnRspUnSubMarketData(const CThostFtdcSpecificInstrumentField* r, const Info* i, int id, bool last) override {
    if (r != nullptr && (i == nullptr || i->ErrorID == 0) && m_conn.subscribed > 0) --m_conn.subscribed;
    ++m_answers;
    Rsp(RSP_UNSUB_MARKET_DATA, r, i, id, last);
  }
  void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField* r) override {
    m_env.Clear();
    m_env.set_type(RTN_DEPTH_MARKET_DATA);
    SetRecord(m_env, r);
    Stage(m_env);
  }
  void OnDeliveredRun() override { Hand(); }
  void OnDropRequested() override {
    Hand();
    m_conn.link->DropAfterQueued();
  }

 private:
  template <class R>
  void Rsp(MsgType type, const R* record, const Info* info, int requestId, bool last) {
    Envelope env;
    env.set_type(type);
    env.set_request_id(requestId);
    env.set_is_last(last);
    SetRecord(env, record);
    SetError(env, info);
    Stage(env);
  }
  void Stage(const Envelope& env) {
    env.SerializeToString(&m_buf);
    knet::AppendFrame(m_staged, m_buf);
    if (m_staged.size() >= kStageBytes) Hand();
  }
  void Hand() {
    if (m_staged.empty()) return;
    m_front.Queue(m_conn, m_staged, m_answers);
    m_answers = 0;
    if (m_staged.capacity() > kStageKept) std::string().swap(m_staged);
  }

  // Delivery thread only.
  MdFront& m_front;
  Conn& m_conn;
  Envelope m_env;
  std::string m_buf, m_staged;
  long m_answers = 0;     // answers to requests in m_staged
  bool m_public = false;  // logged in as the market-data user
};

MdFront::MdFront(SimExchange& exchange) : MdFront(exchange, Options()) {}

MdFront::MdFront(SimExchange& exchange, Options options)
    : m_exchange(exchange),
      m_options(options),
      m_mdUser(exchange.MdUser()),
      m_server(*this, ServerOptions(options), "md front") {}

MdFront::~MdFront() { Close(); }

knet::FramedServer::Options MdFront::ServerOptions(const Options& options) {
  knet::FramedServer::Options o;
  o.maxFrame = options.maxRequestBytes;
  o.maxUnfinishedBytes = options.heldBytes > 0 ? options.heldBytes : SIZE_MAX;
  o.maxQueuedBytes = options.queueBytes;
  o.loginDeadlineMs = options.loginDeadlineMs;
  o.maxPending = options.maxPending;
  // A connection's next request is read once the ones before it are
  // answered, and while its answers leave its socket.
  o.holdReadingAt = kAnswerBacklog;
  o.readAheadOneFrame = true;
  o.closeLongestHolding = true;
  // Never written on the delivery thread.
  o.reactorWrites = true;
  o.maxQueuedTotal = options.totalQueueBytes;
  o.behindBytes = kBehindBytes;
  o.reaper = "md reaper";
  return o;
}

bool MdFront::Open(int port) { return m_server.Open(port); }

// Every connection is closed, and every exchange session once the reaper
// is done with it.
void MdFront::Close() { m_server.Close(); }

std::size_t MdFront::ConnectionCount() const { return m_server.ConnectionCount(); }

std::size_t MdFront::QueuedBytes() const {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  std::size_t total = 0;
  for (const auto& entry : m_conns) total += entry.second->link->QueuedBytes();
  return total;
}

void MdFront::DropAllConnections() {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  for (const auto& entry : m_conns) entry.second->link->DropAfterQueued();
}

void MdFront::Queue(Conn& c, std::string& frames, long answers) {
  c.link->SendFrames(frames, answers);
  frames.clear();
}

// ---- the server's threads ---------------------------------------------------------------

void MdFront::OnOpen(const knet::ConnectionPtr& link) {
  auto c = std::make_shared<Conn>(link);
  c->peer = link->PeerAddress();
  c->session = std::make_unique<Session>(*this, *c);
  c->sessionId = m_exchange.OpenMdSession(c->session.get());
  std::lock_guard<std::mutex> lock(m_connsMutex);
  m_conns[c->id] = c;
}

bool MdFront::OnFrame(const knet::ConnectionPtr& link, std::string& payload) {
  const auto it = m_conns.find(link->Id());
  return it != m_conns.end() && OnFrame(*it->second, payload);
}

MdFront::ConnPtr MdFront::Move(std::map<std::uint64_t, ConnPtr>& from, std::uint64_t id,
                               std::map<std::uint64_t, ConnPtr>* to) {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  const auto it = from.find(id);
  if (it == from.end()) return nullptr;
  ConnPtr c = std::move(it->second);
  from.erase(it);
  if (to != nullptr) (*to)[id] = c;
  return c;
}

void MdFront::OnClose(const knet::ConnectionPtr& link) {
  const ConnPtr c = Move(m_conns, link->Id(), &m_reaping);
  if (!c) return;
  c->gone = true;
  // A login that left before its check is neither checked nor counted.
  if (const std::uint64_t check = c->loginCheck.exchange(0)) m_checks.Drop(check);
}

// Closing a session waits for a sink call in progress: the other clients'
// I/O and delivery go on meanwhile.
void MdFront::OnReaped(const knet::ConnectionPtr& link) {
  const ConnPtr c = Move(m_reaping, link->Id(), nullptr);
  if (!c) return;
  // No sink call for the session follows; its Session may go.
  m_exchange.CloseSession(c->sessionId);
  c->session.reset();
  LeavePublicPlace(*c);
  LeaveAccountPlace(*c, true);
}

void MdFront::TakePublicPlace(Conn& c) {
  if (!c.publicPlace.exchange(true)) ++m_publicSessions;
}

void MdFront::LeavePublicPlace(Conn& c) {
  if (c.publicPlace.exchange(false)) --m_publicSessions;
}

// A peer's window tells what waits unread in its socket: the widest it
// advertised less the one it advertises now (after the first few KiB, which
// a receiver takes without narrowing its window). A receiver widens it again
// once it has read, with its next acknowledgement: so a peer that reads
// holds unread at most what came since our last look (a burst of quotes it
// has not yet acknowledged as read), while one that does not read holds more
// and more. With nothing new acknowledged the verdict stands; a socket that
// takes nothing more reads nothing.
void MdFront::SampleReading(Conn& c, Clock::time_point now) {
  const bool blocked = c.link->WriteBlocked() && c.link->QueuedBytes() > 0;
  tcp_info info{};
  socklen_t size = sizeof info;
  constexpr socklen_t kWithWindow = offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd;
  if (blocked) {
    c.peerReads = false;
  } else if (::getsockopt(c.link->Descriptor(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && size >= kWithWindow) {
    c.widestWindow = std::max(c.widestWindow, info.tcpi_snd_wnd);
    const std::uint64_t unread = c.widestWindow - info.tcpi_snd_wnd;
    const std::uint64_t acked = info.tcpi_bytes_acked;
    const std::uint64_t came = acked - std::min(acked, c.acked);
    c.acked = acked;
    if (info.tcpi_snd_wnd == 0)
      c.peerReads = false;
    else if (unread <= kUnreadWindow)
      c.peerReads = true;
    else if (came > 0)
      c.peerReads = unread <= came + kUnreadWindow;
  }
  if (c.peerReads) c.readAt = now;
}

// Of the sessions logged in for kPlaceGrace at least: first one subscribed
// to nothing, the longest logged in; then the one that has gone longest
// without reading, once it has read nothing for kUnreadGrace. A session that
// reads its quotes never gives its place: with every place held by readers,
// or by sessions new or seen reading lately, the login is refused.
MdFront::ConnPtr MdFront::PlaceToGive(const Conn& c) {
  ConnPtr idle, unread;
  const auto now = Clock::now();
  // Sampled at most every 100 ms however fast logins come.
  const bool sample = now - m_readingSampled >= std::chrono::milliseconds(100);
  if (sample) m_readingSampled = now;
  const auto settled = now - kPlaceGrace, quiet = now - kUnreadGrace;
  for (const auto& entry : m_conns) {
    const ConnPtr& o = entry.second;
    if (o.get() == &c || o->link->Closing() || !o->publicPlace || o->publicLogin == 0 || !o->loggedIn) continue;
    if (sample) SampleReading(*o, now);
    if (o->publicSince > settled) continue;
    if (o->subscribed == 0) {
      if (!idle || o->publicLogin < idle->publicLogin) idle = o;
    } else if (o->readAt <= quiet && (!unread || o->readAt < unread->readAt ||
                                      (o->readAt == unread->readAt && o->publicLogin < unread->publicLogin))) {
      unread = o;
    }
  }
  return idle ? idle : unread;
}

bool MdFront::AccountFull(Conn& c, const std::string& account) const {
  if (m_options.sessionsPerAccount == 0) return false;
  std::lock_guard<std::mutex> lock(m_placesMutex);
  const auto it = m_accountPlaces.find(account);
  const std::size_t others = it == m_accountPlaces.end() ? 0 : it->second.size() - it->second.count(&c);
  return others >= m_options.sessionsPerAccount;
}

// A check ends on its own thread and may find the connection reaped since
// it looked: a place taken then would be held for ever.
MdFront::Place MdFront::TakeAccountPlace(Conn& c, const std::string& account) {
  std::lock_guard<std::mutex> lock(m_placesMutex);
  if (c.placesGone) return Place::kGone;
  auto& holders = m_accountPlaces[account];
  if (m_options.sessionsPerAccount > 0 && holders.count(&c) == 0 && holders.size() >= m_options.sessionsPerAccount)
    return Place::kFull;
  if (!c.place.empty() && c.place != account) {
    const auto old = m_accountPlaces.find(c.place);
    old->second.erase(&c);
    if (old->second.empty()) m_accountPlaces.erase(old);
  }
  holders.insert(&c);
  c.place = account;
  return Place::kTaken;
}

void MdFront::LeaveAccountPlace(Conn& c, bool forGood) {
  std::lock_guard<std::mutex> lock(m_placesMutex);
  if (forGood) c.placesGone = true;
  if (c.place.empty()) return;
  const auto it = m_accountPlaces.find(c.place);
  it->second.erase(&c);
  if (it->second.empty()) m_accountPlaces.erase(it);
  c.place.clear();
}

std::size_t MdFront::AccountSessions() const {
  std::lock_guard<std::mutex> lock(m_placesMutex);
  std::size_t total = 0;
  for (const auto& entry : m_accountPlaces) total += entry.second.size();
  return total;
}

// Parsed without protobuf's own log line for a payload that lacks a field.
bool MdFront::OnFrame(Conn& c, const std::string& payload) {
  Envelope env;
  if (!env.ParsePartialFromString(payload) || !env.IsInitialized()) return false;
  switch (env.type()) {
    case REQ_USER_LOGIN: {
      CThostFtdcReqUserLoginField r;
      if (!env.has_record() || !DecodeRecord(env.record(), r)) return false;
      Login(c, r, env.request_id());
      return true;
    }
    case REQ_USER_LOGOUT: {
      CThostFtdcUserLogoutField r;
      if (!env.has_record() || !DecodeRecord(env.record(), r)) return false;
      c.link->Owe(1);
      m_exchange.ReqUserLogout(c.sessionId, r, env.request_id());
      return true;
    }
    case REQ_SUB_MARKET_DATA:
    case REQ_UNSUB_MARKET_DATA: {
      std::vector<std::string> ids;
      ids.reserve(std::min<std::size_t>(env.instrument_size(), kMaxInstruments + 1));
      for (const auto& s : env.instrument()) {
        ids.emplace_back(s.substr(0, sizeof(CThostFtdcSpecificInstrumentField::InstrumentID) - 1));
        if (ids.size() > kMaxInstruments) break;
      }
      Subscription(c, env.type() == REQ_SUB_MARKET_DATA, ids, env.request_id());
      return true;
    }
    default:
      return false;
  }
}

// The market-data user needs no password: the exchange answers at once.
// An account's password is checked on the pool, after the checks of its
// name before it and the wait their failures call for; meanwhile the
// connection's next request waits.
void MdFront::Login(Conn& c, const CThostFtdcReqUserLoginField& req, int requestId) {
  const std::string user = Get(req.UserID);
  {
    std::unique_lock<std::mutex> lock(c.mutex);
    // A connection logged in tries no other name.
    if (!c.account.empty() && c.account != user) {
      lock.unlock();
      return Answer(c, OtherUserAnswer(req, requestId));
    }
  }
  if (user == m_mdUser) {
    if (!c.publicPlace && m_options.maxPublicSessions > 0 && m_publicSessions.load() >= m_options.maxPublicSessions) {
      // Holding a place takes no credential, so no one may keep it: a new
      // login takes the place of the session that needs it least.
      if (const ConnPtr given = PlaceToGive(c)) {
        std::uint64_t count = 0;
        if (m_placeGiven.Due(count))
          knet::Log(
              "md front: %zu sessions of the market-data user, the most allowed; connection %llu gives its place to "
              "connection %llu (%llu so far)",
              m_options.maxPublicSessions, static_cast<unsigned long long>(given->id),
              static_cast<unsigned long long>(c.id), static_cast<unsigned long long>(count));
        given->link->Drop();
        LeavePublicPlace(*given);
      }
    }
    if (!c.publicPlace && m_options.maxPublicSessions > 0 && m_publicSessions.load() >= m_options.maxPublicSessions) {
      std::uint64_t count = 0;
      if (m_publicFull.Due(count))
        knet::Log(
            "md front: %zu sessions of the market-data user, the most allowed; refusing the login of connection "
            "%llu (%llu so far)",
            m_options.maxPublicSessions, static_cast<unsigned long long>(c.id), static_cast<unsigned long long>(count));
      return Answer(c, TooManySessionsAnswer(req, requestId));
    }
    TakePublicPlace(c);
    c.publicLogin = ++m_publicLogins;
    c.publicSince = Clock::now();
    // Before its quotes: the window of a peer that has nothing unread.
    c.peerReads = true;
    SampleReading(c, c.publicSince);
    c.readAt = c.publicSince;
    c.link->Owe(1);
    m_exchange.ReqUserLogin(c.sessionId, req, requestId, false);
    return;
  }
  // Places already taken by checked logins are not worth a check; the
  // place itself is taken once the password is right.
  if (AccountFull(c, user)) return Answer(c, TooManySessionsAnswer(req, requestId));
  c.link->Owe(1);
  const ConnPtr conn = c.shared_from_this();
  LoginChecks::Ask ask;
  ask.name = user;
  ask.peer = c.peer;
  ask.client = c.id;
  // Read when the check runs, not when it is asked for.
  ask.line = [this, user] { return m_exchange.PasswordLineOf(user); };
  ask.password = Get(req.Password);
  ask.done = [this, conn, req, requestId, user](bool matches) {
    conn->loginCheck = 0;
    conn->link->MarkLoginInFlight(false);
    if (conn->gone) return;  // neither counted nor answered
    const Place place = matches ? TakeAccountPlace(*conn, user) : Place::kTaken;
    if (place == Place::kGone) return;  // reaped since
    if (place == Place::kFull) {
      Answer(*conn, TooManySessionsAnswer(req, requestId), 1);
      return;
    }
    if (matches && !m_checks.Contended(user))
      m_throttle.Succeeded(user);  // unless others guess it: their waits stay
    else if (!matches)
      m_throttle.Failed(user, conn->peer, Clock::now());
    m_exchange.ReqUserLogin(conn->sessionId, req, requestId, matches);
  };
  // The cap on connections waiting for their login closes it only after
  // those that only connect.
  c.link->MarkLoginInFlight(true);
  c.loginCheck = m_checks.Add(std::move(ask));
}

// Before a login, one refusal however many contracts are named; after it,
// at most kMaxInstruments, or one refusal of the whole request.
void MdFront::Subscription(Conn& c, bool subscribe, std::vector<std::string>& ids, int requestId) {
  if (!c.loggedIn) {
    if (ids.size() > 1) ids.resize(1);  // the exchange refuses it: not logged in
  } else if (ids.size() > kMaxInstruments) {
    Envelope answer;
    answer.set_type(subscribe ? RSP_SUB_MARKET_DATA : RSP_UNSUB_MARKET_DATA);
    answer.set_request_id(requestId);
    answer.set_is_last(true);
    SetError(answer, kErrFrontTooManyInstruments, "CTP:订阅合约数超过上限");
    return Answer(c, answer);
  }
  c.link->Owe(static_cast<long>(ids.size()));
  if (subscribe)
    m_exchange.SubscribeMarketData(c.sessionId, ids, requestId);
  else
    m_exchange.UnSubscribeMarketData(c.sessionId, ids, requestId);
}

// Sent when the exchange owes nothing more to the connection's requests:
// it keeps its place among the answers.
void MdFront::Answer(Conn& c, const Envelope& env, long answers) {
  std::string frames;
  knet::AppendFrame(frames, env.SerializeAsString());
  Queue(c, frames, answers);
}

}  // namespace sim
