#include "MdFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <malloc.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>

#include "CtpWire.h"
#include "Frame.h"
#include "exchange/Records.h"
#include "front/FrontLimits.h"

namespace sim {

using namespace ctpwire;
using Info = CThostFtdcRspInfoField;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kWakeTag = 1;
// A run of frames is handed to the I/O thread at its end, or sooner when it
// grows this large, so that a long run is written while it is made.
constexpr std::size_t kStageBytes = 64 * 1024;
// What a session keeps of its staging buffer between runs.
constexpr std::size_t kStageKept = 16 * 1024;
// Runs that wait behind others go into chunks of this size, so that a
// queue's memory is about its bytes.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Memory freed by closed connections after which it is given back to the
// system.
constexpr std::size_t kTrimBytes = std::size_t(1) << 20;

}  // namespace

struct MdFront::Conn : std::enable_shared_from_this<Conn> {
  std::uint64_t id = 0;
  std::unique_ptr<Session> session;
  SessionId sessionId = 0;
  std::string peer;  // the address failed logins count against

  explicit Conn(std::size_t maxRequestBytes) : reader(maxRequestBytes) {}

  // I/O thread only.
  int fd = -1;
  // Read and not yet handled: an unfinished frame in the reader, and the
  // bytes behind a request that waits for the answers to those before it.
  knet::FrameReader reader;
  std::string unread;
  std::size_t held = 0;  // their memory as counted in the front's held bytes
  bool holding = false;  // in the front's holding list, at holdingAt
  std::list<Conn*>::iterator holdingAt;
  bool reading = true;  // its next request may be handled; watched for input
  std::uint32_t events = EPOLLIN;
  std::deque<std::string> out;  // runs being written
  std::size_t outPos = 0;       // into out.front()
  bool watchingOutput = false;
  bool waiting = false;  // in the front's waiting list, at waitingAt
  std::list<Conn*>::iterator waitingAt;
  Clock::time_point deadline;

  // Open and not logged in: cleared at a successful login (delivery
  // thread) or on closing.
  std::atomic<bool> awaitingLogin{true};
  std::atomic<bool> gone{false};             // closed: a password check under way is dropped
  std::atomic<std::uint64_t> loginCheck{0};  // the login waiting for its password check (LoginChecks id)
  std::atomic<bool> loggedIn{false};         // as the exchange's last login or logout answer says
  std::atomic<bool> publicPlace{false};      // counted among the market-data user's sessions
  std::uint64_t publicLogin = 0;             // I/O thread: the number of its last login as the market-data user
  Clock::time_point publicSince;             // I/O thread: when that login was read
  Clock::time_point readAt;                  // I/O thread: when its peer was last seen reading, or that login
  std::uint32_t widestWindow = 0;            // I/O thread: the widest window its peer advertised
  std::uint64_t acked = 0;                   // I/O thread: the bytes it had acknowledged then
  bool peerReads = true;                     // I/O thread: the last verdict of SampleReading
  std::atomic<long> subscribed{0};           // contracts subscribed, as the exchange's answers say
  std::string place;                         // the account whose place it holds; under the front's m_placesMutex
  bool placesGone = false;                   // reaped: takes no place again; under m_placesMutex

  // Shared with the delivery thread, under mutex.
  std::mutex mutex;
  std::string account;  // the user it is logged in as, "" for none
  // Whole frames after out: a run alone when nothing waits, else in chunks
  // of kChunkBytes.
  std::deque<std::string> pending;
  // Memory of pending and out (their strings' capacity): what the client
  // leaves unread costs this, and the queue's bound applies to it.
  std::size_t queued = 0;
  // Answers the exchange owes for requests handed to it and has not yet
  // queued here: the next request waits for them.
  long owed = 0;
  bool listed = false;     // in the front's dirty list
  bool blocked = false;    // the socket took no more; its writability will say when
  bool closing = false;    // no more frames are taken
  bool overflow = false;   // the queue was full: close without writing
  bool dropAsked = false;  // write what is queued, then close
};

class MdFront::Session : public MdSink {
 public:
  Session(MdFront& front, Conn& conn) : m_front(front), m_conn(conn) {}

  void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const Info* i, int id, bool last) override {
    // Before the answer is handed over: the I/O thread sees it when it
    // writes it or handles the next request.
    if (i == nullptr || i->ErrorID == 0) {
      m_front.LeavePending(m_conn);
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
    m_front.RequestDrop(m_conn);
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
    : m_exchange(exchange), m_options(options), m_mdUser(exchange.MdUser()) {}

MdFront::~MdFront() { Close(); }

bool MdFront::Open(int port) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  int one = 1;
  socklen_t len = sizeof addr;
  // A backlog for many clients connecting at once; the kernel caps it.
  const bool listening = m_listen >= 0 && ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                         ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                         ::listen(m_listen, 4096) == 0 &&
                         ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (!listening) {
    knet::Log("md front: cannot listen on 127.0.0.1:%d (errno %d)", port, errno);
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
    return false;
  }
  m_port = ntohs(addr.sin_port);
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenTag;
  ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &ev);
  ev.data.u64 = kWakeTag;
  ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
  m_stop = false;
  m_reapStop = false;
  m_readBuffer.resize(knet::kFrameHeaderSize + m_options.maxRequestBytes);
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), "md front");
    Loop();
  });
  m_reaper = std::thread([this] {
    pthread_setname_np(pthread_self(), "md reaper");
    ReapLoop();
  });
  return true;
}

void MdFront::Close() {
  if (!m_thread.joinable()) return;
  m_stop = true;
  Wake();
  m_thread.join();
  // The I/O thread is gone: this thread is the connections' only reader now.
  std::vector<ConnPtr> conns;
  for (const auto& entry : m_conns) conns.push_back(entry.second);
  for (const auto& c : conns) CloseConn(c);
  {
    std::lock_guard<std::mutex> lock(m_reapMutex);
    m_reapStop = true;
  }
  m_reapCv.notify_one();
  m_reaper.join();  // after every session is closed
  {
    std::lock_guard<std::mutex> lock(m_dirtyMutex);
    m_dirty.clear();
  }
  // No sink call follows CloseSession, so nothing wakes the thread any more.
  ::close(m_listen);
  ::close(m_epoll);
  ::close(m_wake);
  m_listen = m_epoll = m_wake = -1;
}

std::size_t MdFront::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  return m_conns.size() + m_reaping;
}

std::size_t MdFront::QueuedBytes() const {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  std::size_t total = 0;
  for (const auto& entry : m_conns) {
    std::lock_guard<std::mutex> conn(entry.second->mutex);
    total += entry.second->queued;
  }
  return total;
}

void MdFront::DropAllConnections() {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  for (const auto& entry : m_conns) RequestDrop(*entry.second);
}

// ---- delivery side ------------------------------------------------------------------

// Copied: a run behind others goes into the last chunk while it has room,
// so that what the queue holds is about its bytes (a run's own string may
// hold twice its size).
void MdFront::Queue(Conn& c, std::string& frames, long answers) {
  std::lock_guard<std::mutex> lock(c.mutex);
  c.owed -= answers;
  if (c.closing) {
    frames.clear();
    return;
  }
  const bool fits = !c.pending.empty() && c.pending.back().capacity() - c.pending.back().size() >= frames.size();
  const std::size_t grow = fits ? 0 : c.pending.empty() ? frames.size() : std::max(kChunkBytes, frames.size());
  // Its own bound, or the bound of all queues while it is one that lags.
  const bool overAll = m_options.totalQueueBytes > 0 && grow > 0 && c.queued >= kBehindBytes &&
                       m_queuedTotal.load() + grow > m_options.totalQueueBytes;
  if (c.queued + grow > m_options.queueBytes || overAll) {
    // The full queue is freed by the reaper: not here, where every
    // session's delivery waits.
    c.closing = true;
    c.overflow = true;
    frames.clear();
    List(c);
    return;
  }
  if (!fits) {
    c.pending.emplace_back();
    c.pending.back().reserve(grow);
    c.queued += c.pending.back().capacity();
    m_queuedTotal += c.pending.back().capacity();
  }
  c.pending.back().append(frames);
  frames.clear();
  // Blocked, its writability serves it: then the I/O thread also sees
  // that the answers are in.
  if (!c.blocked) List(c);
}

void MdFront::RequestDrop(Conn& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.closing) return;
  c.closing = true;
  c.dropAsked = true;
  List(c);
}

void MdFront::List(Conn& c) {
  if (c.listed) return;
  c.listed = true;
  bool first;
  {
    std::lock_guard<std::mutex> lock(m_dirtyMutex);
    first = m_dirty.empty();
    m_dirty.push_back(c.shared_from_this());
  }
  // The I/O thread takes the whole list per wake-up: later ones only add.
  if (first) Wake();
}

void MdFront::Wake() {
  const std::uint64_t one = 1;
  while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// ---- I/O thread -------------------------------------------------------------------------

void MdFront::Loop() {
  epoll_event events[64];
  std::vector<ConnPtr> dirty;
  while (!m_stop) {
    const int n = ::epoll_wait(m_epoll, events, 64, CloseLate());
    if (n < 0 && errno != EINTR) {
      knet::Log("md front: epoll_wait failed (errno %d)", errno);
      return;
    }
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kListenTag) {
        Accept();
        continue;
      }
      if (tag == kWakeTag) {
        std::uint64_t count;
        while (::read(m_wake, &count, sizeof count) > 0) {
        }
        continue;
      }
      const auto it = m_conns.find(tag);
      if (it == m_conns.end()) continue;
      const ConnPtr c = it->second;  // a close below erases the entry
      if (events[i].events & EPOLLOUT) {
        {
          std::lock_guard<std::mutex> lock(c->mutex);
          c->blocked = false;
        }
        Serve(c);
      }
      if (c->fd < 0) continue;
      if (c->reading && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
        Read(c);
      else if (events[i].events & (EPOLLHUP | EPOLLERR))
        CloseConn(c);  // gone while its next request waits
    }
    {
      std::lock_guard<std::mutex> lock(m_dirtyMutex);
      dirty.swap(m_dirty);
    }
    for (const auto& c : dirty) {
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->listed = false;
      }
      Serve(c);
    }
    dirty.clear();
  }
}

void MdFront::Accept() {
  for (int i = 0; i < 64; ++i) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_options.maxPending > 0 && m_pendingCount.load() >= m_options.maxPending) CloseLongestWaiting();
    auto c = std::make_shared<Conn>(m_options.maxRequestBytes);
    c->id = m_nextId++;
    c->fd = fd;
    char peer[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &from.sin_addr, peer, sizeof peer) != nullptr) c->peer = peer;
    ++m_pendingCount;
    c->session = std::make_unique<Session>(*this, *c);
    c->sessionId = m_exchange.OpenMdSession(c->session.get());
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = c->id;
    {
      std::lock_guard<std::mutex> lock(m_connsMutex);
      m_conns[c->id] = c;
    }
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
      CloseForPeer(c, m_unwatched, "cannot be watched");
    } else if (m_options.loginDeadlineMs > 0 || m_options.maxPending > 0) {
      c->deadline = Clock::now() + std::chrono::milliseconds(m_options.loginDeadlineMs);
      c->waitingAt = m_waiting.insert(m_waiting.end(), c.get());
      c->waiting = true;
    }
  }
}

void MdFront::LeavePending(Conn& c) {
  if (c.awaitingLogin.exchange(false)) --m_pendingCount;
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
  bool blocked;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    blocked = c.blocked && c.queued > 0;
  }
  tcp_info info{};
  socklen_t size = sizeof info;
  constexpr socklen_t kWithWindow = offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd;
  if (blocked) {
    c.peerReads = false;
  } else if (::getsockopt(c.fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && size >= kWithWindow) {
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
    if (o.get() == &c || o->fd < 0 || !o->publicPlace || o->publicLogin == 0 || !o->loggedIn) continue;
    {
      std::lock_guard<std::mutex> lock(o->mutex);
      if (o->closing) continue;
    }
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

void MdFront::Unlist(Conn& c) {
  if (!c.waiting) return;
  m_waiting.erase(c.waitingAt);
  c.waiting = false;
}

// Of those without a login on the password threads first: connections that
// only connect never push out one whose login waits for its check.
void MdFront::CloseLongestWaiting() {
  Conn* chosen = nullptr;
  for (auto it = m_waiting.begin(); it != m_waiting.end();) {
    Conn& c = **it++;
    if (!c.awaitingLogin) {
      Unlist(c);
    } else if (c.loginCheck == 0) {
      chosen = &c;
      break;
    } else if (chosen == nullptr) {
      chosen = &c;
    }
  }
  if (chosen == nullptr) return;
  std::uint64_t count = 0;
  if (m_overCap.Due(count))
    knet::Log(
        "md front: %zu connections are waiting for their login, the most allowed; closing the longest waiting (%llu "
        "so far)",
        m_options.maxPending, static_cast<unsigned long long>(count));
  CloseConn(chosen->shared_from_this());
}

int MdFront::CloseLate() {
  if (m_options.loginDeadlineMs <= 0) return -1;
  const auto now = Clock::now();
  while (!m_waiting.empty()) {
    Conn& oldest = *m_waiting.front();
    if (!oldest.awaitingLogin) {
      Unlist(oldest);
      continue;
    }
    if (oldest.deadline > now) {
      // Rounded up: a wake-up a little early would only wait again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(oldest.deadline - now).count();
      return static_cast<int>(std::min<long long>(left, m_options.loginDeadlineMs));
    }
    std::uint64_t count = 0;
    if (m_loginMissed.Due(count))
      knet::Log("md front: connection %llu did not log in within %d ms; closing (%llu so far)",
                static_cast<unsigned long long>(oldest.id), m_options.loginDeadlineMs,
                static_cast<unsigned long long>(count));
    CloseConn(oldest.shared_from_this());
  }
  return -1;
}

// A connection holds at most one largest frame before it is whole: it
// never reads more than that ahead.
void MdFront::Read(const ConnPtr& c) {
  const std::size_t most = m_readBuffer.size();
  const std::size_t room = most - std::min(most, c->reader.Buffered() + c->unread.size());
  if (room == 0) return CloseForPeer(c, m_oversized, "sent more than a frame may hold");
  const ssize_t n = ::recv(c->fd, m_readBuffer.data(), room, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) return CloseConn(c);
  Consume(c, m_readBuffer.data(), static_cast<std::size_t>(n));
}

void MdFront::Consume(const ConnPtr& c, const char* data, std::size_t size) {
  while (size > 0) {
    if (!MayHandle(*c)) {
      // Until the answers before it are in.
      c->unread.assign(data, size);
      c->reading = false;
      UpdateEvents(*c);
      break;
    }
    const auto r = c->reader.Take(data, size, m_payload);
    if (r == knet::FrameReader::Result::NeedMore) break;
    if (r == knet::FrameReader::Result::Oversized)
      return CloseForPeer(c, m_oversized,
                          "sent an oversized frame (at most " + std::to_string(m_options.maxRequestBytes) + " bytes)");
    if (!OnFrame(*c, m_payload)) return CloseForPeer(c, m_malformed, "sent a malformed frame");
    if (c->fd < 0) return;
  }
  // A flood's frames give their memory back.
  if (m_payload.capacity() > m_readBuffer.size()) std::string().swap(m_payload);
  Hold(c);
}

// Counts c's buffer. Beyond the front's bound, the connections that have
// held an unfinished frame longest are closed first, c when it is one of
// them: the count never exceeds the bound.
bool MdFront::Hold(const ConnPtr& c) {
  if (c->unread.empty()) std::string().swap(c->unread);
  const std::size_t now = c->reader.Held() + (c->unread.empty() ? 0 : c->unread.capacity());
  while (m_options.heldBytes > 0 && m_held - c->held + now > m_options.heldBytes) {
    const bool self = m_holding.empty() || m_holding.front() == c.get();
    const ConnPtr longest = self ? c : m_holding.front()->shared_from_this();
    char why[160];
    std::snprintf(why, sizeof why, "is one of those holding unfinished frames longest, over the %zu bytes allowed",
                  m_options.heldBytes);
    CloseForPeer(longest, m_overHeld, why);
    if (self) return false;
  }
  m_held = m_held - c->held + now;
  m_heldBytes = m_held;
  c->held = now;
  if (now == 0 && c->holding) {
    m_holding.erase(c->holdingAt);
    c->holding = false;
  } else if (now > 0 && !c->holding) {
    c->holdingAt = m_holding.insert(m_holding.end(), c.get());
    c->holding = true;
  }
  return true;
}

bool MdFront::MayHandle(Conn& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.owed == 0 && c.queued < kAnswerBacklog;
}

void MdFront::Resume(const ConnPtr& c) {
  c->reading = true;
  UpdateEvents(*c);
  if (c->unread.empty()) return;
  std::string rest;
  rest.swap(c->unread);
  Consume(c, rest.data(), rest.size());
}

// Writes what the socket takes now; the rest waits for it to become writable.
void MdFront::Write(const ConnPtr& c) {
  constexpr std::size_t kRunsPerWrite = 64;
  iovec parts[kRunsPerWrite];
  for (;;) {
    if (c->out.empty()) {
      c->outPos = 0;
      std::lock_guard<std::mutex> lock(c->mutex);
      c->out.swap(c->pending);
      if (c->out.empty()) {
        c->watchingOutput = false;
        UpdateEvents(*c);
        return;
      }
    }
    std::size_t count = 0;
    for (auto it = c->out.begin(); it != c->out.end() && count < kRunsPerWrite; ++it, ++count) {
      const std::size_t skip = count == 0 ? c->outPos : 0;
      parts[count].iov_base = const_cast<char*>(it->data()) + skip;
      parts[count].iov_len = it->size() - skip;
    }
    msghdr msg{};
    msg.msg_iov = parts;
    msg.msg_iovlen = count;
    const ssize_t n = ::sendmsg(c->fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      std::size_t left = static_cast<std::size_t>(n), freed = 0;
      while (left > 0) {
        const std::size_t rest = c->out.front().size() - c->outPos;
        if (left < rest) {
          c->outPos += left;
          break;
        }
        left -= rest;
        freed += c->out.front().capacity();
        c->out.pop_front();
        c->outPos = 0;
      }
      if (freed > 0) {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->queued -= freed;
        m_queuedTotal -= freed;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->blocked = true;
      }
      c->watchingOutput = true;
      UpdateEvents(*c);
      return;
    }
    return CloseConn(c);  // the peer is gone
  }
}

void MdFront::Serve(const ConnPtr& c) {
  if (c->fd < 0) return;
  if (c->waiting && !c->awaitingLogin) Unlist(*c);  // logged in
  bool overflow, drop;
  std::size_t queued;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    overflow = c->overflow;
    drop = c->dropAsked;
    queued = c->queued;
  }
  if (overflow) {
    ++m_slowDropped;
    return CloseForPeer(c, m_slowReader, "stopped reading (" + std::to_string(queued) + " bytes queued)");
  }
  Write(c);
  if (drop && c->fd >= 0) return CloseConn(c);  // what the socket took still reaches the client
  // The answers its next request waited for are in.
  if (c->fd >= 0 && !c->reading && MayHandle(*c)) Resume(c);
}

void MdFront::UpdateEvents(Conn& c) {
  if (c.fd < 0) return;
  const std::uint32_t events = (c.reading ? EPOLLIN : 0u) | (c.watchingOutput ? EPOLLOUT : 0u);
  if (events == c.events) return;
  c.events = events;
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = c.id;
  ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void MdFront::CloseForPeer(const ConnPtr& c, knet::BurstLog& burst, const std::string& why) {
  std::uint64_t count = 0;
  if (burst.Due(count))
    knet::Log("md front: connection %llu %s; closing (%llu so far)", static_cast<unsigned long long>(c->id),
              why.c_str(), static_cast<unsigned long long>(count));
  CloseConn(c);
}

void MdFront::CloseConn(const ConnPtr& c) {
  if (c->fd < 0) return;
  c->gone = true;
  ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
  ::close(c->fd);
  c->fd = -1;  // the I/O thread leaves c alone from now on
  Unlist(*c);
  LeavePending(*c);
  // A login that left before its check is neither checked nor counted.
  if (const std::uint64_t check = c->loginCheck.exchange(0)) m_checks.Drop(check);
  c->reader = knet::FrameReader();
  std::string().swap(c->unread);
  Hold(c);
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    c->closing = true;
  }
  {
    std::lock_guard<std::mutex> lock(m_connsMutex);
    m_conns.erase(c->id);
    ++m_reaping;
  }
  {
    std::lock_guard<std::mutex> lock(m_reapMutex);
    m_reap.push_back(c);
  }
  m_reapCv.notify_one();
}

// Freeing a full queue and closing a session (which waits for a sink call
// in progress) take a while; the other clients' I/O and delivery go on.
void MdFront::ReapLoop() {
  std::vector<ConnPtr> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_reapMutex);
      m_reapCv.wait(lock, [&] { return m_reapStop || !m_reap.empty(); });
      if (m_reap.empty()) return;
      batch.swap(m_reap);
    }
    std::size_t freed = 0;
    for (const auto& c : batch) {
      std::deque<std::string> pending;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        pending.swap(c->pending);
        freed += c->queued;
        m_queuedTotal -= c->queued;
        c->queued = 0;
      }
      pending = std::deque<std::string>();
      c->out = std::deque<std::string>();
      // No sink call for the session follows; its Session may go.
      m_exchange.CloseSession(c->sessionId);
      c->session.reset();
      LeavePublicPlace(*c);
      LeaveAccountPlace(*c, true);
      std::lock_guard<std::mutex> lock(m_connsMutex);
      --m_reaping;
    }
    batch.clear();
    // The allocator keeps freed chunks for the process; queues of clients
    // that did not read go back to the system once they have left.
    if (freed >= kTrimBytes) ::malloc_trim(0);
  }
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
      {
        std::lock_guard<std::mutex> lock(c.mutex);
        ++c.owed;
      }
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
        CloseConn(given);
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
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      ++c.owed;
    }
    m_exchange.ReqUserLogin(c.sessionId, req, requestId, false);
    return;
  }
  // Places already taken by checked logins are not worth a check; the
  // place itself is taken once the password is right.
  if (AccountFull(c, user)) return Answer(c, TooManySessionsAnswer(req, requestId));
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.owed;
  }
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
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.owed += static_cast<long>(ids.size());
  }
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
