#include "MdFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "CtpWire.h"
#include "Frame.h"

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

}  // namespace

struct MdFront::Conn : std::enable_shared_from_this<Conn> {
  std::uint64_t id = 0;
  std::unique_ptr<Session> session;

  // I/O thread only.
  int fd = -1;
  knet::FrameDecoder decoder;
  std::deque<std::string> out;  // runs being written
  std::size_t outPos = 0;       // into out.front()
  bool watchingOutput = false;
  bool waiting = false;  // in the front's waiting list, at waitingAt
  std::list<Conn*>::iterator waitingAt;
  Clock::time_point deadline;

  // Open and not logged in: cleared at a successful login (delivery
  // thread) or on closing.
  std::atomic<bool> awaitingLogin{true};

  // Shared with the delivery thread, under mutex.
  std::mutex mutex;
  // Runs of whole frames after out: appending never copies what waits.
  std::deque<std::string> pending;
  std::size_t queued = 0;  // pending and the unwritten rest of out
  bool listed = false;     // in the front's dirty list
  bool blocked = false;    // the socket took no more; its writability will say when
  bool closing = false;    // no more frames are taken
  bool overflow = false;   // the queue was full: close without writing
  bool dropAsked = false;  // write what is queued, then close
};

class MdFront::Session : public MdSink {
 public:
  Session(MdFront& front, Conn& conn) : m_front(front), m_conn(conn) {}
  SessionId id = 0;

  void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const Info* i, int id, bool last) override {
    // Before the answer is handed over: the I/O thread sees it when it writes it.
    if (i == nullptr || i->ErrorID == 0) m_front.LeavePending(m_conn);
    Rsp(RSP_USER_LOGIN, r, i, id, last);
  }
  void OnRspUserLogout(const CThostFtdcUserLogoutField* r, const Info* i, int id, bool last) override {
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
    Rsp(RSP_SUB_MARKET_DATA, r, i, id, last);
  }
  void OnRspUnSubMarketData(const CThostFtdcSpecificInstrumentField* r, const Info* i, int id, bool last) override {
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
    if (!m_staged.empty()) m_front.Queue(m_conn, m_staged);
  }

  // Delivery thread only.
  MdFront& m_front;
  Conn& m_conn;
  Envelope m_env;
  std::string m_buf, m_staged;
};

MdFront::MdFront(SimExchange& exchange) : MdFront(exchange, Options()) {}

MdFront::MdFront(SimExchange& exchange, Options options) : m_exchange(exchange), m_options(options) {}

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
  for (const auto& c : conns) CloseConn(c, nullptr);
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

void MdFront::DropAllConnections() {
  std::lock_guard<std::mutex> lock(m_connsMutex);
  for (const auto& entry : m_conns) RequestDrop(*entry.second);
}

// ---- delivery side ------------------------------------------------------------------

void MdFront::Queue(Conn& c, std::string& frames) {
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.closing) {
    frames.clear();
    return;
  }
  if (c.queued + frames.size() > m_options.queueBytes) {
    // The full queue is freed by the reaper: not here, where every
    // session's delivery waits.
    c.closing = true;
    c.overflow = true;
    frames.clear();
    List(c);
    return;
  }
  c.queued += frames.size();
  c.pending.push_back(std::move(frames));
  frames.clear();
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
      if (c->fd >= 0 && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) Read(c);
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
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (m_options.maxPending > 0 && m_pendingCount.load() >= m_options.maxPending) CloseLongestWaiting();
    auto c = std::make_shared<Conn>();
    c->id = m_nextId++;
    c->fd = fd;
    ++m_pendingCount;
    c->session = std::make_unique<Session>(*this, *c);
    c->session->id = m_exchange.OpenMdSession(c->session.get());
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = c->id;
    {
      std::lock_guard<std::mutex> lock(m_connsMutex);
      m_conns[c->id] = c;
    }
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
      CloseConn(c, "cannot be watched");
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

void MdFront::Unlist(Conn& c) {
  if (!c.waiting) return;
  m_waiting.erase(c.waitingAt);
  c.waiting = false;
}

void MdFront::CloseLongestWaiting() {
  while (!m_waiting.empty()) {
    Conn& oldest = *m_waiting.front();
    if (!oldest.awaitingLogin) {
      Unlist(oldest);
      continue;
    }
    std::uint64_t count = 0;
    if (m_overCap.Due(count))
      knet::Log(
          "md front: %zu connections are waiting for their login, the most allowed; closing the longest waiting (%llu "
          "so far)",
          m_options.maxPending, static_cast<unsigned long long>(count));
    return CloseConn(oldest.shared_from_this(), nullptr);
  }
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
    CloseConn(oldest.shared_from_this(), nullptr);
  }
  return -1;
}

void MdFront::Read(const ConnPtr& c) {
  char buf[65536];
  const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) return CloseConn(c, nullptr);
  c->decoder.Feed(buf, static_cast<std::size_t>(n));
  std::string payload;
  for (;;) {
    const auto r = c->decoder.Next(payload);
    if (r == knet::FrameDecoder::Result::NeedMore) return;
    if (r == knet::FrameDecoder::Result::Oversized) return CloseConn(c, "sent an oversized frame");
    if (!OnFrame(*c, payload)) return CloseConn(c, "sent a malformed frame");
  }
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
        WatchOutput(*c, false);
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
      std::size_t left = static_cast<std::size_t>(n);
      while (left > 0) {
        const std::size_t rest = c->out.front().size() - c->outPos;
        if (left < rest) {
          c->outPos += left;
          break;
        }
        left -= rest;
        c->out.pop_front();
        c->outPos = 0;
      }
      std::lock_guard<std::mutex> lock(c->mutex);
      c->queued -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        c->blocked = true;
      }
      WatchOutput(*c, true);
      return;
    }
    return CloseConn(c, nullptr);  // the peer is gone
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
    knet::Log("md front: connection %llu stopped reading (%zu bytes queued); closing",
              static_cast<unsigned long long>(c->id), queued);
    return CloseConn(c, nullptr);
  }
  Write(c);
  if (drop && c->fd >= 0) CloseConn(c, nullptr);  // what the socket took still reaches the client
}

void MdFront::WatchOutput(Conn& c, bool on) {
  if (c.watchingOutput == on) return;
  c.watchingOutput = on;
  epoll_event ev{};
  ev.events = on ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
  ev.data.u64 = c.id;
  ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
}

void MdFront::CloseConn(const ConnPtr& c, const char* why) {
  if (c->fd < 0) return;
  if (why != nullptr) knet::Log("md front: connection %llu %s; closing", static_cast<unsigned long long>(c->id), why);
  ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c->fd, nullptr);
  ::close(c->fd);
  c->fd = -1;  // the I/O thread leaves c alone from now on
  Unlist(*c);
  LeavePending(*c);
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
    for (const auto& c : batch) {
      std::deque<std::string> pending;
      {
        std::lock_guard<std::mutex> lock(c->mutex);
        pending.swap(c->pending);
        c->queued = 0;
      }
      pending.clear();
      c->out.clear();
      // No sink call for the session follows; its Session may go.
      m_exchange.CloseSession(c->session->id);
      c->session.reset();
      std::lock_guard<std::mutex> lock(m_connsMutex);
      --m_reaping;
    }
    batch.clear();
  }
}

bool MdFront::OnFrame(Conn& c, const std::string& payload) {
  Envelope env;
  if (!env.ParseFromString(payload)) return false;
  const SessionId id = c.session->id;
  switch (env.type()) {
    case REQ_USER_LOGIN: {
      CThostFtdcReqUserLoginField r;
      if (!env.has_record() || !DecodeRecord(env.record(), r)) return false;
      m_exchange.ReqUserLogin(id, r, env.request_id());
      return true;
    }
    case REQ_USER_LOGOUT: {
      CThostFtdcUserLogoutField r;
      if (!env.has_record() || !DecodeRecord(env.record(), r)) return false;
      m_exchange.ReqUserLogout(id, r, env.request_id());
      return true;
    }
    case REQ_SUB_MARKET_DATA:
    case REQ_UNSUB_MARKET_DATA: {
      std::vector<std::string> ids;
      for (const auto& s : env.instrument())
        ids.emplace_back(s.substr(0, sizeof(CThostFtdcSpecificInstrumentField::InstrumentID) - 1));
      if (env.type() == REQ_SUB_MARKET_DATA)
        m_exchange.SubscribeMarketData(id, ids, env.request_id());
      else
        m_exchange.UnSubscribeMarketData(id, ids, env.request_id());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace sim
