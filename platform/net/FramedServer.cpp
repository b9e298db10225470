#include "FramedServer.h"

#include <ace/ACE.h>
#include <ace/Dev_Poll_Reactor.h>
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/Thread.h>
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "BurstLog.h"

namespace knet {

namespace {

ACE_Time_Value Millis(int ms) { return ACE_Time_Value(ms / 1000, (ms % 1000) * 1000); }

}  // namespace

namespace {
const rlim_t kDescriptorCeiling = 65536;
}  // namespace

long RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // ACE's epoll reactor keeps a table entry per possible descriptor, sized when
  // a server opens: a hard limit of a million would cost tens of MB per server.
  const rlim_t wanted = limit.rlim_max < kDescriptorCeiling ? limit.rlim_max : kDescriptorCeiling;
  if (limit.rlim_cur < wanted) {
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? LONG_MAX : static_cast<long>(limit.rlim_cur);
}

// What the connections share with their server, which they may outlive.
struct ServerShared {
  ServerShared(std::string serverName, const FramedServer::Options& options)
      : name(std::move(serverName)),
        maxQueuedBytes(options.maxQueuedBytes),
        sendTimeoutMs(options.sendTimeoutMs),
        holdReadingAt(options.holdReadingAt),
        reactorWrites(options.reactorWrites),
        maxQueuedTotal(options.maxQueuedTotal),
        behindBytes(options.behindBytes),
        reaps(options.reaper != nullptr),
        eventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~ServerShared() {
    if (eventFd >= 0) ::close(eventFd);
  }
  ServerShared(const ServerShared&) = delete;
  ServerShared& operator=(const ServerShared&) = delete;

  // Any thread: the reactor thread is to write conn's queued bytes.
  void WantWrite(ConnectionPtr conn) {
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(wakeMutex);
      first = wantWrite.empty();
      wantWrite.push_back(std::move(conn));
    }
    // Once per batch: the reactor takes the whole list when it wakes.
    if (first) {
      const std::uint64_t one = 1;
      ssize_t n;
      do n = ::write(eventFd, &one, sizeof one);
      while (n < 0 && errno == EINTR);
    }
  }

  const std::string name;
  const std::size_t maxQueuedBytes;
  const int sendTimeoutMs;
  const std::size_t holdReadingAt;
  const bool reactorWrites;
  const std::size_t maxQueuedTotal, behindBytes;
  const bool reaps;
  std::atomic<std::size_t> queuedTotal{0};  // reactorWrites: every queue's memory
  std::atomic<std::uint64_t> queueDrops{0};
  std::atomic<std::size_t> pendingCount{0};
  std::atomic<std::thread::id> reactorThread{};
  std::mutex wakeMutex;
  std::vector<ConnectionPtr> wantWrite;  // under wakeMutex
  const int eventFd;
  std::mutex logMutex;
  BurstLog overflow, sendFailed;  // under logMutex
};

ServerConnection::ServerConnection(std::uint64_t id, ACE_SOCK_Stream stream, std::shared_ptr<ServerShared> shared)
    : m_id(id), m_stream(stream), m_shared(std::move(shared)) {
  ++m_shared->pendingCount;
}

std::string ServerConnection::PeerAddress() const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  char text[INET_ADDRSTRLEN] = {};
  if (getpeername(m_stream.get_handle(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text) == nullptr)
    return std::string();
  return text;
}

// The descriptor is closed only here, when no thread can use it any more.
ServerConnection::~ServerConnection() { m_stream.close(); }

bool ServerConnection::Send(const std::string& payload) {
  // Per thread: a sender that waits lets go of the lock meanwhile.
  thread_local std::string frame;
  frame.clear();
  AppendFrame(frame, payload);
  std::unique_lock<std::mutex> lock(m_mutex);
  return Queue(lock, frame.data(), frame.size());
}

bool ServerConnection::SendFrames(const std::string& frames) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return Queue(lock, frames.data(), frames.size());
}

bool ServerConnection::SendFrames(const std::string& frames, long answers) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const bool queued = Queue(lock, frames.data(), frames.size());
  m_owed -= answers;
  // A hold that waited for these answers: the reactor looks again (with
  // bytes queued it comes to the connection anyway).
  if (m_readHeld && m_queued == 0 && MayReadLocked()) m_shared->WantWrite(shared_from_this());
  return queued;
}

void ServerConnection::Owe(long answers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_owed += answers;
}

bool ServerConnection::MayReadLocked() const { return m_owed == 0 && m_queued < m_shared->holdReadingAt; }

bool ServerConnection::ReadOrHold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readHeld = !MayReadLocked();
  return !m_readHeld;
}

bool ServerConnection::ReleaseHold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_readHeld || !MayReadLocked()) return false;
  m_readHeld = false;
  return true;
}

void ServerConnection::DropAfterQueued() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed || m_closing) return;
  m_closing = true;
  m_dropAsked = true;
  m_shared->WantWrite(shared_from_this());
}

std::size_t ServerConnection::FreeQueue() {
  std::deque<std::string> out;
  std::size_t freed = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    out.swap(m_out);
    m_outStart = 0;
    freed = m_queued;
    if (m_shared->reactorWrites) m_shared->queuedTotal -= m_queued;
    m_queued = 0;
  }
  return freed;
}

std::size_t ServerConnection::QueuedBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued;
}

bool ServerConnection::Queue(std::unique_lock<std::mutex>& lock, const char* data, std::size_t size) {
  const ServerShared& shared = *m_shared;
  if (shared.reactorWrites) return QueueForReactor(data, size);
  const bool mayWait = shared.sendTimeoutMs > 0 && std::this_thread::get_id() != shared.reactorThread.load();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(shared.sendTimeoutMs);
  for (;;) {
    if (m_closed || m_closing) return false;
    if (m_queued == 0) {
      // Nothing ahead of these bytes: most often the socket takes them all now.
      const ssize_t n = ACE_OS::send(m_stream.get_handle(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Fail(errno);
        return false;
      }
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
      }
      if (size == 0) return true;
      break;
    }
    // A sender that may wait is held back as by a blocking write: until
    // what is ahead of it has gone.
    if (!mayWait && m_queued + size <= shared.maxQueuedBytes) break;
    if (!mayWait || std::chrono::steady_clock::now() >= until) {
      std::uint64_t count = 0;
      bool due = false;
      {
        std::lock_guard<std::mutex> logLock(m_shared->logMutex);
        due = m_shared->overflow.Due(count);
      }
      if (due)
        Log("%s: connection %llu leaves %zu bytes unread, the most allowed; closing (%llu so far)", shared.name.c_str(),
            static_cast<unsigned long long>(m_id), m_queued, static_cast<unsigned long long>(count));
      CloseLocked();
      return false;
    }
    m_room.wait_until(lock, until);
  }
  const bool first = m_queued == 0;
  Append(data, size);
  if (first) m_shared->WantWrite(shared_from_this());
  return true;
}

// A run alone while nothing is queued, else packed behind the others in
// chunks of 64 KiB: what the queue counts is its memory.
bool ServerConnection::QueueForReactor(const char* data, std::size_t size) {
  constexpr std::size_t kChunk = 64 * 1024;
  ServerShared& shared = *m_shared;
  if (m_closed || m_closing) return false;
  const bool fits = !m_out.empty() && m_out.back().capacity() - m_out.back().size() >= size;
  const std::size_t grow = fits ? 0 : m_out.empty() ? size : std::max(kChunk, size);
  // Its own bound, or the bound of all queues while it is one that lags.
  const bool overAll = shared.maxQueuedTotal > 0 && grow > 0 && m_queued >= shared.behindBytes &&
                       shared.queuedTotal.load() + grow > shared.maxQueuedTotal;
  if (m_queued + grow > shared.maxQueuedBytes || overAll) {
    // The reactor drops it; the queue is not freed here, on the sender's thread.
    m_closing = true;
    m_overflow = true;
    shared.WantWrite(shared_from_this());
    return false;
  }
  const bool first = m_queued == 0;
  if (!fits) {
    m_out.emplace_back();
    m_out.back().reserve(grow);
    m_queued += m_out.back().capacity();
    shared.queuedTotal += m_out.back().capacity();
  }
  m_out.back().append(data, size);
  if (first) shared.WantWrite(shared_from_this());
  return true;
}

void ServerConnection::Append(const char* data, std::size_t size) {
  constexpr std::size_t kChunk = 64 * 1024;
  m_queued += size;
  if (!m_out.empty() && m_out.back().size() + size <= m_out.back().capacity()) {
    m_out.back().append(data, size);
  } else if (size >= kChunk) {
    m_out.emplace_back(data, size);
  } else {
    m_out.emplace_back();
    m_out.back().reserve(kChunk);
    m_out.back().append(data, size);
  }
}

ServerConnection::Flushed ServerConnection::Flush() {
  constexpr int kChunksPerWrite = 64;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return Flushed::Failed;
  bool wrote = false;
  while (m_queued > 0) {
    iovec iov[kChunksPerWrite];
    int count = 0;
    for (auto it = m_out.begin(); it != m_out.end() && count < kChunksPerWrite; ++it, ++count) {
      const std::size_t skip = count == 0 ? m_outStart : 0;
      iov[count].iov_base = const_cast<char*>(it->data()) + skip;
      iov[count].iov_len = it->size() - skip;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(m_stream.get_handle(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 && (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0) {
      Fail(errno);
      return Flushed::Failed;
    }
    wrote = true;
    const bool countsMemory = m_shared->reactorWrites;
    if (!countsMemory) m_queued -= static_cast<std::size_t>(n);
    while (n > 0) {
      const std::size_t left = m_out.front().size() - m_outStart;
      if (static_cast<std::size_t>(n) < left) {
        m_outStart += static_cast<std::size_t>(n);
        break;
      }
      n -= static_cast<ssize_t>(left);
      if (countsMemory) {
        m_queued -= m_out.front().capacity();
        m_shared->queuedTotal -= m_out.front().capacity();
      }
      m_out.pop_front();
      m_outStart = 0;
    }
  }
  if (wrote) m_room.notify_all();
  return m_queued == 0 ? Flushed::All : Flushed::Some;
}

// A peer that resets its connections can cause this at will.
void ServerConnection::Fail(int error) {
  std::uint64_t count = 0;
  bool due = false;
  {
    std::lock_guard<std::mutex> logLock(m_shared->logMutex);
    due = m_shared->sendFailed.Due(count);
  }
  if (due)
    Log("%s: connection %llu: send failed (errno %d); closing (%llu so far)", m_shared->name.c_str(),
        static_cast<unsigned long long>(m_id), error, static_cast<unsigned long long>(count));
  CloseLocked();
}

// What is queued goes with the connection (with a reaper, there): a dropped
// peer reads no more.
void ServerConnection::CloseLocked() {
  m_closed = true;
  if (!m_shared->reaps) {
    if (m_shared->reactorWrites) m_shared->queuedTotal -= m_queued;
    std::deque<std::string>().swap(m_out);
    m_outStart = 0;
    m_queued = 0;
  }
  ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
  m_room.notify_all();
}

void ServerConnection::MarkLoggedIn() { LeavePending(); }

void ServerConnection::LeavePending() {
  if (m_pending.exchange(false)) --m_shared->pendingCount;
}

void ServerConnection::Drop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  CloseLocked();
}

// Frees what closed connections left queued and tells the handler, off the
// reactor thread: freeing a full queue, and what the handler does then
// (closing a session that waits for a call in progress), take a while.
class Reaper {
  // Memory freed after which it is given back to the system.
  static constexpr std::size_t kTrimBytes = std::size_t(1) << 20;

 public:
  Reaper(FramedServer& server, const char* name) : m_server(server), m_name(name) {}
  ~Reaper() { Stop(); }

  void Start() {
    m_stop = false;
    m_thread = std::thread([this] {
      pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
      Run();
    });
  }
  // Returns once every connection handed over is reaped.
  void Stop() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_one();
    m_thread.join();
  }
  void Add(const ConnectionPtr& conn) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closed.push_back(conn);
    }
    m_cv.notify_one();
  }

 private:
  void Run() {
    std::vector<ConnectionPtr> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_stop || !m_closed.empty(); });
        if (m_closed.empty()) return;
        batch.swap(m_closed);
      }
      std::size_t freed = 0;
      for (const ConnectionPtr& conn : batch) {
        freed += conn->FreeQueue();
        m_server.m_handler.OnReaped(conn);
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        --m_server.m_reaping;
      }
      batch.clear();
      // The allocator keeps freed chunks for the process; queues of peers
      // that did not read go back to the system once they have left.
      if (freed >= kTrimBytes) ::malloc_trim(0);
    }
  }

  FramedServer& m_server;
  const std::string m_name;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<ConnectionPtr> m_closed;
  bool m_stop = false;
};

// The connections' sockets are watched by an epoll set of the server's own
// (IoHandler), which ACE's reactor watches as one descriptor: one dispatch
// reads every connection that is ready. ACE's epoll reactor suspends a
// handler for each event it reports and resumes it after, a system call
// each, so that reading a burst over many connections cost a round of
// epoll_wait, recv and epoll_ctl per connection.
//
// A connection's events (READ, and WRITE while bytes are queued) change on
// the reactor thread only. A sender on another thread only queues and names
// the connection to WakeHandler.

// Reads one connection's frames and writes its queued bytes on the reactor
// thread. Until the peer logs in, an ACE timer closes it at the login
// deadline (the handler is registered with ACE's reactor for that alone).
class ConnHandler : public ACE_Event_Handler {
 public:
  ConnHandler(FramedServer& server, ConnectionPtr conn, ACE_HANDLE handle)
      : m_server(server), m_conn(std::move(conn)), m_handle(handle), m_reader(server.m_options.maxFrame) {
    m_conn->m_handler = this;
    const FramedServer::Options& options = server.m_options;
    m_serves = options.reactorWrites || options.holdReadingAt > 0;
  }

  ACE_HANDLE get_handle() const override { return m_handle; }

  bool LoggedIn() const { return m_conn->LoggedIn(); }
  bool LoginInFlight() const { return m_conn->LoginInFlight(); }
  bool Removed() const { return m_removed; }

  void ListWaiting() {
    m_waitingAt = m_server.m_waiting.insert(m_server.m_waiting.end(), this);
    m_listed = true;
  }
  void UnlistWaiting() {
    if (m_listed) m_server.m_waiting.erase(m_waitingAt);
    m_listed = false;
  }

  // Into the server's epoll set, for reading.
  bool Watch();

  void StartDeadline(int ms) {
    if (ms > 0) m_deadlineTimer = m_server.m_reactor->schedule_timer(this, nullptr, Millis(ms));
  }

  // Reactor thread, outside this connection's own events: bytes are queued.
  void WatchWrites();

  // Reactor thread, for a connection named by a sender (the server writes
  // its queues itself or holds reading, or a drop was asked): writes what
  // is queued, drops it when asked, resumes reading once a hold has ended.
  void Serve();
  bool Serves() const { return m_serves || m_conn->m_closing.load(); }

  void OnEvents(std::uint32_t events) {
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && Read(events) != 0) {
      Remove();
      return;
    }
    if ((events & EPOLLOUT) == 0) return;
    if (m_serves) {
      m_conn->m_blocked = false;
      Serve();
      return;
    }
    switch (m_conn->Flush()) {
      case ServerConnection::Flushed::Failed:
        Remove();
        return;
      case ServerConnection::Flushed::All:
        // Until a sender queues again (WakeHandler).
        SetEvents(EPOLLIN);
        m_watchingWrites = false;
        return;
      case ServerConnection::Flushed::Some:
        return;
    }
  }

  int handle_timeout(const ACE_Time_Value&, const void*) override {
    m_deadlineTimer = -1;
    if (m_conn->LoggedIn()) return 0;
    m_server.LoginMissed(m_conn->Id());
    Remove();
    return 0;
  }

  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override { return 0; }

  // Closes the connection, reports it to the server's handler and deletes
  // this handler (after the batch of events being dispatched, if any).
  void Remove();

 private:
  bool SetEvents(std::uint32_t events);

  // 0 while the connection stays open. Under the options that ration a
  // client: holds, read-ahead, the rule on held bytes.
  int Read(std::uint32_t events);
  // Hands on the whole frames of data while the connection may read on;
  // keeps the rest (an unfinished frame, what came behind a hold). false:
  // the connection is to close.
  bool Consume(const char* data, std::size_t size);
  bool ResumeIfDue();
  // Brings the count of held bytes up to date under closeLongestHolding.
  bool CountHolding(std::size_t held);

  // Brings the server's count of unfinished frames up to date; false when
  // this connection passes the bound on them.
  bool CountUnfinished(std::size_t held) {
    if (held == m_counted) return true;
    m_server.m_unfinished = m_server.m_unfinished - m_counted + held;
    m_server.m_unfinishedBytes.store(m_server.m_unfinished, std::memory_order_relaxed);
    m_counted = held;
    if (held == 0 || m_server.m_unfinished <= m_server.m_options.maxUnfinishedBytes) return true;
    std::uint64_t count = 0;
    if (m_server.m_overUnfinished->Due(count))
      Log("%s: unfinished frames hold %zu bytes, more than the %zu allowed; closing connection %llu (%llu so far)",
          m_server.m_name.c_str(), m_server.m_unfinished, m_server.m_options.maxUnfinishedBytes,
          static_cast<unsigned long long>(m_conn->Id()), static_cast<unsigned long long>(count));
    return false;
  }

  FramedServer& m_server;
  ConnectionPtr m_conn;
  ACE_HANDLE m_handle;
  FrameReader m_reader;
  std::size_t m_counted = 0;  // of m_reader.Held(), in the server's count
  long m_deadlineTimer = -1;
  bool m_listed = false;  // in m_server.m_waiting, at m_waitingAt
  std::list<ConnHandler*>::iterator m_waitingAt;
  bool m_watchingWrites = false;
  bool m_watched = false;  // in the epoll set
  bool m_removed = false;
  bool m_serves = false;    // as the options ask
  bool m_readHeld = false;  // not watched for reading
  std::string m_unread;     // read behind a hold
  bool m_holding = false;   // in m_server.m_holding, at m_holdingAt
  std::list<ConnHandler*>::iterator m_holdingAt;
};

// The connections' epoll set, level-triggered: a connection with more to
// read than one read takes, or still writable with bytes queued, is
// reported again on the next round.
//
// After a round that read something the reactor thread polls for 200 us
// before it sleeps (Lingering), as the link reactors do: the frames of a
// burst over many connections (a group order) then arrive while it is
// awake, and no sender's write has to wake it, a cross-core interrupt each.
class IoHandler : public ACE_Event_Handler {
  static constexpr int kEventsPerRound = 256;
  static constexpr auto kLinger = std::chrono::microseconds(200);

 public:
  explicit IoHandler(FramedServer::Handler& handler)
      : m_handler(handler), m_fd(::epoll_create1(EPOLL_CLOEXEC)), m_readBuffer(64 * 1024) {}
  ~IoHandler() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Valid() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }

  ACE_HANDLE get_handle() const override { return m_fd; }
  int resume_handler() override { return ACE_APPLICATION_RESUMES_HANDLER; }

  int handle_input(ACE_HANDLE) override {
    Round();
    reactor()->resume_handler(this);
    return 0;
  }

  // One round over the connections that are ready; how many were.
  int Round() {
    epoll_event events[kEventsPerRound];
    const int n = ::epoll_wait(m_fd, events, kEventsPerRound, 0);
    if (n > 0) m_lingerUntil = std::chrono::steady_clock::now() + kLinger;
    m_dispatching = true;
    for (int i = 0; i < n; ++i) {
      auto* handler = static_cast<ConnHandler*>(events[i].data.ptr);
      if (!handler->Removed()) handler->OnEvents(events[i].events);
    }
    m_dispatching = false;
    for (ConnHandler* handler : m_removed) delete handler;
    m_removed.clear();
    if (n > 0) m_handler.OnFramesRead();
    // A flood's frames give their memory back.
    if (m_payload.capacity() > (std::size_t(1) << 20)) std::string().swap(m_payload);
    return n;
  }

  // A removed handler is deleted once no event of this round can name it.
  void Retire(ConnHandler* handler) {
    if (m_dispatching)
      m_removed.push_back(handler);
    else
      delete handler;
  }

  // True while the reactor thread is to poll rather than sleep.
  bool Lingering() {
    if (m_lingerUntil == std::chrono::steady_clock::time_point{}) return false;
    if (std::chrono::steady_clock::now() < m_lingerUntil) return true;
    m_lingerUntil = {};
    return false;
  }

  std::vector<char>& ReadBuffer() { return m_readBuffer; }
  std::string& Payload() { return m_payload; }

 private:
  FramedServer::Handler& m_handler;
  const int m_fd;
  std::vector<char> m_readBuffer;
  std::string m_payload;  // the frame being handled
  bool m_dispatching = false;
  std::vector<ConnHandler*> m_removed;
  std::chrono::steady_clock::time_point m_lingerUntil{};
};

int ConnHandler::Read(std::uint32_t events) {
  if (m_readHeld) return (events & (EPOLLHUP | EPOLLERR)) != 0 ? -1 : 0;  // gone while its next frame waits
  std::vector<char>& buffer = m_server.m_io->ReadBuffer();
  std::size_t room = buffer.size();
  if (m_server.m_options.readAheadOneFrame) {
    const std::size_t most = kFrameHeaderSize + m_server.m_options.maxFrame;
    const std::size_t ahead = m_reader.Buffered() + m_unread.size();
    if (ahead >= most) {
      m_server.PeerFault(*m_server.m_oversized, m_conn->Id(), "sent more than a frame may hold");
      return -1;
    }
    room = std::min(room, most - ahead);
  }
  const ssize_t n = ACE_OS::recv(m_handle, buffer.data(), room);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  if (n <= 0) return -1;
  return Consume(buffer.data(), static_cast<std::size_t>(n)) ? 0 : -1;
}

bool ConnHandler::Consume(const char* data, std::size_t size) {
  std::string& payload = m_server.m_io->Payload();
  const FramedServer::Options& options = m_server.m_options;
  while (size > 0) {
    if (options.holdReadingAt > 0 && !m_conn->ReadOrHold()) {
      // Until its answers are in, or its output has room.
      m_unread.assign(data, size);
      m_readHeld = true;
      SetEvents(m_watchingWrites ? EPOLLOUT : 0u);
      break;
    }
    const std::size_t before = options.maxFrameBeforeLogin;
    const std::size_t most = before == 0 || m_conn->LoggedIn() ? options.maxFrame : std::min(before, options.maxFrame);
    m_reader.SetMaxFrame(most);
    const auto r = m_reader.Take(data, size, payload);
    if (r == FrameReader::Result::NeedMore) break;
    if (r == FrameReader::Result::Oversized) {
      const std::string what = "sent an oversized frame (at most " + std::to_string(most) + " bytes)";
      m_server.PeerFault(*m_server.m_oversized, m_conn->Id(), what.c_str());
      return false;
    }
    if (!m_server.m_handler.OnFrame(m_conn, payload)) {
      m_server.PeerFault(*m_server.m_malformed, m_conn->Id(), "sent a malformed frame");
      return false;
    }
    // Dropped (by the handler or another thread): a peer that keeps
    // sending would otherwise keep a shut-down socket readable.
    if (!m_conn->Open()) return false;
  }
  if (m_unread.empty()) std::string().swap(m_unread);
  const std::size_t held = m_reader.Held() + (m_unread.empty() ? 0 : m_unread.capacity());
  return options.closeLongestHolding ? CountHolding(held) : CountUnfinished(held);
}

// The connections that have held bytes longest are closed first, this one
// when it is one of them.
bool ConnHandler::CountHolding(std::size_t held) {
  const std::size_t bound = m_server.m_options.maxUnfinishedBytes;
  while (m_server.m_unfinished - m_counted + held > bound) {
    std::list<ConnHandler*>& holding = m_server.m_holding;
    const bool self = holding.empty() || holding.front() == this;
    ConnHandler* longest = self ? this : holding.front();
    const std::string what =
        "is one of those holding unfinished frames longest, over the " + std::to_string(bound) + " bytes allowed";
    m_server.PeerFault(*m_server.m_overUnfinished, longest->m_conn->Id(), what.c_str());
    if (self) return false;
    longest->Remove();
  }
  m_server.m_unfinished = m_server.m_unfinished - m_counted + held;
  m_server.m_unfinishedBytes.store(m_server.m_unfinished, std::memory_order_relaxed);
  m_counted = held;
  if (held == 0 && m_holding) {
    m_server.m_holding.erase(m_holdingAt);
    m_holding = false;
  } else if (held > 0 && !m_holding) {
    m_holdingAt = m_server.m_holding.insert(m_server.m_holding.end(), this);
    m_holding = true;
  }
  return true;
}

bool ConnHandler::ResumeIfDue() {
  if (!m_readHeld || !m_conn->ReleaseHold()) return true;
  m_readHeld = false;
  SetEvents(m_watchingWrites ? EPOLLIN | EPOLLOUT : EPOLLIN);
  std::string rest;
  rest.swap(m_unread);
  return Consume(rest.data(), rest.size());
}

void ConnHandler::Serve() {
  if (m_removed) return;
  bool overflow, dropAsked;
  std::size_t queued;
  {
    std::lock_guard<std::mutex> lock(m_conn->m_mutex);
    overflow = m_conn->m_overflow;
    dropAsked = m_conn->m_dropAsked;
    queued = m_conn->m_queued;
  }
  if (overflow) {
    ++m_server.m_shared->queueDrops;
    const std::string what = "stopped reading (" + std::to_string(queued) + " bytes queued)";
    m_server.PeerFault(*m_server.m_overflowed, m_conn->Id(), what.c_str());
    Remove();
    return;
  }
  switch (queued > 0 ? m_conn->Flush() : ServerConnection::Flushed::All) {
    case ServerConnection::Flushed::Failed:
      Remove();
      return;
    case ServerConnection::Flushed::Some:
      m_conn->m_blocked = true;
      WatchWrites();
      break;
    case ServerConnection::Flushed::All:
      if (m_watchingWrites) {
        m_watchingWrites = false;
        SetEvents(EPOLLIN);
      }
      break;
  }
  // What the socket took still reaches the peer.
  if (dropAsked || !ResumeIfDue()) Remove();
}

bool ConnHandler::Watch() {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = this;
  m_watched = ::epoll_ctl(m_server.m_io->Fd(), EPOLL_CTL_ADD, m_handle, &event) == 0;
  return m_watched;
}

bool ConnHandler::SetEvents(std::uint32_t events) {
  if (m_readHeld) events &= ~static_cast<std::uint32_t>(EPOLLIN);
  epoll_event event{};
  event.events = events;
  event.data.ptr = this;
  return ::epoll_ctl(m_server.m_io->Fd(), EPOLL_CTL_MOD, m_handle, &event) == 0;
}

void ConnHandler::WatchWrites() {
  if (m_watchingWrites || m_removed) return;
  m_watchingWrites = true;
  if (!SetEvents(EPOLLIN | EPOLLOUT)) {
    // Its bytes could never go.
    Log("%s: cannot watch connection %llu for writing (errno %d); closing", m_server.m_name.c_str(),
        static_cast<unsigned long long>(m_conn->Id()), errno);
    Remove();
  }
}

void ConnHandler::Remove() {
  if (m_removed) return;
  m_removed = true;
  if (m_watched) ::epoll_ctl(m_server.m_io->Fd(), EPOLL_CTL_DEL, m_handle, nullptr);
  m_watched = false;
  if (m_deadlineTimer != -1) m_server.m_reactor->cancel_timer(m_deadlineTimer);
  m_deadlineTimer = -1;
  m_server.m_unfinished -= m_counted;
  m_server.m_unfinishedBytes.store(m_server.m_unfinished, std::memory_order_relaxed);
  m_counted = 0;
  m_reader = FrameReader();
  std::string().swap(m_unread);
  if (m_holding) m_server.m_holding.erase(m_holdingAt);
  m_holding = false;
  m_conn->m_handler = nullptr;
  m_conn->Drop();
  m_conn->LeavePending();
  UnlistWaiting();
  m_server.m_handlers.erase(this);
  m_server.Remove(m_conn->Id());
  m_server.m_handler.OnClose(m_conn);
  if (m_server.m_reaper) m_server.m_reaper->Add(m_conn);
  m_server.m_io->Retire(this);
}

// Wakes the reactor thread (an eventfd) for connections whose senders
// queued bytes: it watches their sockets for room.
class WakeHandler : public ACE_Event_Handler {
 public:
  explicit WakeHandler(ServerShared& shared) : m_shared(shared) {}

  ACE_HANDLE get_handle() const override { return m_shared.eventFd; }
  int resume_handler() override { return ACE_APPLICATION_RESUMES_HANDLER; }

  int handle_input(ACE_HANDLE) override {
    // Read before the list is taken: a connection named after it writes the
    // eventfd again.
    std::uint64_t count = 0;
    while (::read(m_shared.eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(m_shared.wakeMutex);
      m_batch.swap(m_shared.wantWrite);
    }
    for (const ConnectionPtr& conn : m_batch) {
      if (conn->m_handler != nullptr && conn->m_handler->Serves())
        conn->m_handler->Serve();
      else if (conn->m_handler != nullptr && conn->QueuedBytes() > 0)
        conn->m_handler->WatchWrites();
    }
    m_batch.clear();
    reactor()->resume_handler(this);
    return 0;
  }

  // Close, once the reactor thread has ended.
  void Forget() {
    std::vector<ConnectionPtr> left;
    std::lock_guard<std::mutex> lock(m_shared.wakeMutex);
    left.swap(m_shared.wantWrite);
  }

 private:
  ServerShared& m_shared;
  std::vector<ConnectionPtr> m_batch;
};

class AcceptHandler : public ACE_Event_Handler {
  static constexpr int kBacklog = 4096;  // the kernel caps it at net.core.somaxconn
  static constexpr int kAcceptsPerWakeUp = 64;
  // Out of descriptors: accepting pauses this long rather than spin on a
  // queue it cannot take from.
  static constexpr int kPauseMs = 100;

 public:
  explicit AcceptHandler(FramedServer& server) : m_server(server) {}

  bool Open(int port) {
    ACE_INET_Addr addr(static_cast<u_short>(port), "127.0.0.1");
    // A backlog for a terminal's accounts all connecting at once: a full
    // queue drops the connection request, and the client's retry costs
    // it a second or more. The 1 is SO_REUSEADDR: a restart binds past the
    // TIME-WAIT connections its former self closed first.
    if (m_acceptor.open(addr, 1, PF_INET, kBacklog) == -1) return false;
    // Accepts run until the queue is empty.
    ACE::set_flags(m_acceptor.get_handle(), ACE_NONBLOCK);
    ACE_INET_Addr local;
    m_acceptor.get_local_addr(local);
    m_port = local.get_port_number();
    return true;
  }
  int Port() const { return m_port; }

  ACE_HANDLE get_handle() const override { return m_acceptor.get_handle(); }
  int resume_handler() override { return ACE_APPLICATION_RESUMES_HANDLER; }

  int handle_input(ACE_HANDLE) override {
    for (int i = 0; i < kAcceptsPerWakeUp; ++i) {
      const int error = AcceptOne();
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        std::uint64_t count = 0;
        if (m_outOfDescriptors.Due(count))
          Log("%s: cannot accept a connection (errno %d); pausing new connections (%llu times)",
              m_server.m_name.c_str(), error, static_cast<unsigned long long>(count));
        m_pauseTimer = reactor()->schedule_timer(this, nullptr, Millis(kPauseMs));
        return 0;  // stays without reports until the timer
      }
    }
    reactor()->resume_handler(this);
    return 0;
  }

  int handle_timeout(const ACE_Time_Value&, const void*) override {
    m_pauseTimer = -1;
    reactor()->resume_handler(this);
    return 0;
  }

  // 0 when a connection was taken (or refused), else the errno of accept.
  int AcceptOne() {
    ACE_SOCK_Stream stream;
    if (m_acceptor.accept(stream) == -1) return errno == 0 ? EAGAIN : errno;
    const FramedServer::Options& options = m_server.m_options;
    if (options.maxPending > 0 && m_server.PendingCount() >= options.maxPending && CloseLongestWaiting()) {
      std::uint64_t count = 0;
      if (m_overCap.Due(count))
        Log("%s: %zu connections are waiting for their login, the most allowed; closing the longest waiting (%llu so "
            "far)",
            m_server.m_name.c_str(), options.maxPending, static_cast<unsigned long long>(count));
    }
    // Nothing waits on the socket: reads and writes take what is there.
    ACE::set_flags(stream.get_handle(), ACE_NONBLOCK);
    int one = 1;
    stream.set_option(IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::uint64_t id = m_server.m_nextId++;
    auto conn = std::make_shared<ServerConnection>(id, stream, m_server.m_shared);
    auto* handler = new ConnHandler(m_server, conn, stream.get_handle());
    m_server.Add(conn);
    m_server.m_handlers.insert(handler);
    m_server.m_handler.OnOpen(conn);
    if (!handler->Watch()) {
      Log("%s: cannot watch connection %llu (errno %d); closing", m_server.m_name.c_str(),
          static_cast<unsigned long long>(id), errno);
      handler->Remove();
      return 0;
    }
    handler->ListWaiting();
    handler->StartDeadline(options.loginDeadlineMs);
    return 0;
  }

  // The longest waiting connection without a login in flight goes; when
  // every one waiting has one, the longest waiting of them. False when none
  // is waiting any more.
  bool CloseLongestWaiting() {
    ConnHandler* withLogin = nullptr;
    for (auto it = m_server.m_waiting.begin(); it != m_server.m_waiting.end();) {
      ConnHandler* handler = *it++;
      if (handler->LoggedIn()) {
        handler->UnlistWaiting();
      } else if (!handler->LoginInFlight()) {
        handler->Remove();
        return true;
      } else if (withLogin == nullptr) {
        withLogin = handler;
      }
    }
    if (withLogin == nullptr) return false;
    withLogin->Remove();
    return true;
  }

  int handle_close(ACE_HANDLE, ACE_Reactor_Mask mask) override {
    if (mask == ACE_Event_Handler::TIMER_MASK) return 0;
    if (m_pauseTimer != -1) reactor()->cancel_timer(m_pauseTimer);
    m_pauseTimer = -1;
    m_acceptor.close();
    return 0;
  }

 private:
  FramedServer& m_server;
  ACE_SOCK_Acceptor m_acceptor;
  int m_port = 0;
  long m_pauseTimer = -1;
  BurstLog m_overCap;
  BurstLog m_outOfDescriptors;
};

FramedServer::FramedServer(Handler& handler, Options options, std::string name)
    : m_handler(handler),
      m_options(options),
      m_name(std::move(name)),
      m_shared(std::make_shared<ServerShared>(m_name, m_options)),
      m_loginMissed(std::make_unique<BurstLog>()),
      m_oversized(std::make_unique<BurstLog>()),
      m_malformed(std::make_unique<BurstLog>()),
      m_overUnfinished(std::make_unique<BurstLog>()),
      m_overflowed(std::make_unique<BurstLog>()) {}

FramedServer::~FramedServer() {
  Close();
  delete m_acceptor;
}

bool FramedServer::Open(int port) {
  // Sized by the process's descriptor limit now (ACE indexes its table by
  // descriptor): a program that raises the limit does so before it opens.
  // Signals are not masked around each dispatch: two system calls each.
  m_reactor = std::make_unique<ACE_Reactor>(new ACE_Dev_Poll_Reactor(nullptr, nullptr, 0, nullptr, 0), true);
  delete m_acceptor;  // opened again after Close: the last run's acceptor goes
  m_acceptor = new AcceptHandler(*this);
  if (!m_acceptor->Open(port)) {
    Log("%s: cannot listen on 127.0.0.1:%d (errno %d)", m_name.c_str(), port, errno);
    return false;
  }
  m_port = m_acceptor->Port();
  if (m_reactor->register_handler(m_acceptor, ACE_Event_Handler::ACCEPT_MASK) == -1) return false;
  m_wake = std::make_unique<WakeHandler>(*m_shared);
  if (m_shared->eventFd < 0 || m_reactor->register_handler(m_wake.get(), ACE_Event_Handler::READ_MASK) == -1) {
    Log("%s: cannot watch its wake-up descriptor (errno %d)", m_name.c_str(), errno);
    return false;
  }
  m_io = std::make_unique<IoHandler>(m_handler);
  if (!m_io->Valid() || m_reactor->register_handler(m_io.get(), ACE_Event_Handler::READ_MASK) == -1) {
    Log("%s: cannot watch its connections (errno %d)", m_name.c_str(), errno);
    return false;
  }
  if (m_options.reaper != nullptr) {
    m_reaper = std::make_unique<Reaper>(*this, m_options.reaper);
    m_reaper->Start();
  }
  m_thread = std::thread([this] {
    pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
    m_shared->reactorThread = std::this_thread::get_id();
    m_reactor->owner(ACE_Thread::self());
    // While lingering the connections are polled directly: a frame then
    // costs one epoll_wait, not ACE's round around it as well. ACE's round
    // (accepts, wake-ups, timers) runs whenever they had nothing, and after
    // a few rounds with frames, so that a flood cannot starve it.
    constexpr int kDirectRounds = 8;
    int direct = 0;
    while (!m_reactor->reactor_event_loop_done()) {
      if (m_io->Lingering()) {
        if (direct < kDirectRounds && m_io->Round() > 0) {
          ++direct;
          continue;
        }
        direct = 0;
        ACE_Time_Value poll = ACE_Time_Value::zero;
        m_reactor->handle_events(poll);
      } else {
        m_reactor->handle_events();
      }
    }
  });
  return true;
}

void FramedServer::Close() {
  if (!m_reactor) return;
  m_reactor->end_reactor_event_loop();
  if (m_thread.joinable()) m_thread.join();
  m_reactor->owner(ACE_Thread::self());
  // Every connection gets OnClose, its timer cancelled while the reactor's
  // timers still exist; then the acceptor goes.
  RemoveAllHandlers();
  if (m_reaper) m_reaper->Stop();
  m_reactor->close();
  m_reactor.reset();
  if (m_wake) m_wake->Forget();
  m_wake.reset();
  m_io.reset();
}

void FramedServer::RemoveAllHandlers() {
  while (!m_handlers.empty()) (*m_handlers.begin())->Remove();
  if (m_acceptor != nullptr) m_reactor->remove_handler(m_acceptor, ACE_Event_Handler::ACCEPT_MASK);
  if (m_wake) m_reactor->remove_handler(m_wake.get(), ACE_Event_Handler::READ_MASK | ACE_Event_Handler::DONT_CALL);
  if (m_io) m_reactor->remove_handler(m_io.get(), ACE_Event_Handler::READ_MASK | ACE_Event_Handler::DONT_CALL);
}

void FramedServer::PeerFault(BurstLog& log, std::uint64_t id, const char* what) {
  std::uint64_t count = 0;
  if (log.Due(count))
    Log("%s: connection %llu %s; closing (%llu so far)", m_name.c_str(), static_cast<unsigned long long>(id), what,
        static_cast<unsigned long long>(count));
}

void FramedServer::LoginMissed(std::uint64_t id) {
  std::uint64_t count = 0;
  if (m_loginMissed->Due(count))
    Log("%s: connection %llu did not log in within %d ms; closing (%llu so far)", m_name.c_str(),
        static_cast<unsigned long long>(id), m_options.loginDeadlineMs, static_cast<unsigned long long>(count));
}

std::size_t FramedServer::PendingCount() const { return m_shared->pendingCount.load(); }

std::size_t FramedServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_conns.size() + m_reaping;
}

std::uint64_t FramedServer::QueueDrops() const { return m_shared->queueDrops.load(); }

ConnectionPtr FramedServer::Find(std::uint64_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_conns.find(id);
  return it == m_conns.end() ? nullptr : it->second;
}

void FramedServer::DropAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_conns) entry.second->Drop();
}

void FramedServer::Add(const ConnectionPtr& conn) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_conns[conn->Id()] = conn;
}

void FramedServer::Remove(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_conns.erase(id);
  if (m_reaper) ++m_reaping;  // counted until the reaper is done with it
}

}  // namespace knet
