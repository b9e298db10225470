#include "FramedClient.h"

#include <ace/ACE.h>
#include <ace/INET_Addr.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "LinkReactor.h"

namespace knet {

namespace {
// Timer kinds.
constexpr int kConnectTimer = 1;
constexpr int kRetryTimer = 2;
constexpr int kStallTimer = 3;
// PostToHandlerAfter's timers take kinds from here on, one each.
constexpr int kFirstDelayedTimer = 16;

using SteadyClock = std::chrono::steady_clock;

// The link this thread last sent to and when (see ClientLink::Send). The
// quiet millisecond was set by bench/CtpOrderRoundTripBench.cpp (one order and
// its answer in turn) and bench/CtpGroupInsertBench.cpp (a burst over many
// links, whose sends must queue).
thread_local const void* t_lastLink = nullptr;
thread_local std::int64_t t_lastSend = 0;
constexpr std::int64_t kQuietNs =
    std::chrono::duration_cast<SteadyClock::duration>(std::chrono::milliseconds(1)).count();
}  // namespace

bool ParseFrontAddress(const std::string& address, std::string& host, int& port) {
  std::string rest = address;
  const auto scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (rest.compare(0, scheme, "tcp") != 0) return false;
    rest = rest.substr(scheme + 3);
  }
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return false;
  char* end = nullptr;
  const long p = std::strtol(rest.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || p <= 0 || p > 65535) return false;
  host = rest.substr(0, colon);
  port = static_cast<int>(p);
  return true;
}

// One client's link. Its socket, decoder and timers belong to the reactor
// thread; Send and DropConnection reach the socket state under m_sendMutex.
// Handler calls run on the reactor thread between HandlerBegin and
// HandlerEnd; Stop ends them (waiting for one that runs on another thread),
// StopThen never waits. While it has a socket or a timer on the reactor, it
// holds itself alive.
class ClientLink : public LinkReactor::Watcher,
                   public LinkReactor::Writer,
                   public std::enable_shared_from_this<ClientLink> {
 public:
  ClientLink(FramedClient::Handler& handler, FramedClient::Options options)
      : m_reactor(LinkReactor::Next()), m_handler(&handler), m_options(options), m_reader(options.maxFrame) {}

  void Start(const std::string& host, int port) {
    m_host = host;
    m_port = port;
    m_resolved = port > 0 && port <= 65535 && m_addr.set(static_cast<u_short>(port), host.c_str(), 1, AF_INET) != -1;
    if (!m_resolved) Log("framed link %s:%d: cannot resolve the host", host.c_str(), port);
    auto self = shared_from_this();
    m_reactor.Post([self] {
      self->m_self = self;
      self->Connect();
    });
  }

  // No handler call starts after it; one running on another thread is
  // waited for (one running on this thread is the caller's own).
  void Stop() {
    {
      std::unique_lock<std::mutex> lock(m_gateMutex);
      const bool first = !m_stopped;
      m_stopped = true;
      if (m_inHandler && !m_reactor.OnReactorThread()) m_gateIdle.wait(lock, [&] { return !m_inHandler; });
      if (!first) return;
    }
    Shut();
  }

  // As Stop, but done runs once no handler call runs: at once, or on the
  // reactor thread when the running call has returned.
  void StopThen(std::function<void()> done) {
    bool now;
    {
      std::lock_guard<std::mutex> lock(m_gateMutex);
      const bool first = !m_stopped;
      m_stopped = true;
      now = !m_inHandler;
      if (!now) m_afterStop = std::move(done);
      if (first) ShutLocked();
    }
    if (now && done) done();
  }

  // Runs command on the reactor thread as a handler call, after the frames
  // read so far; never once stopped. False when stopped.
  bool PostToHandler(std::function<void(FramedClient::Handler&)> command) {
    {
      std::lock_guard<std::mutex> lock(m_gateMutex);
      if (m_stopped) return false;
    }
    auto self = shared_from_this();
    m_reactor.Post([self, command = std::move(command)] {
      if (!self->HandlerBegin()) return;
      command(*self->m_handler);
      self->HandlerEnd();
    });
    return true;
  }

  bool PostToHandlerAfter(int delayMs, std::function<void(FramedClient::Handler&)> command) {
    {
      std::lock_guard<std::mutex> lock(m_gateMutex);
      if (m_stopped) return false;
    }
    auto self = shared_from_this();
    m_reactor.Post([self, delayMs, command = std::move(command)]() mutable {
      if (self->m_state == State::Closed) return;
      const int kind = self->m_nextDelayed;
      self->m_nextDelayed = kind == INT_MAX ? kFirstDelayedTimer : kind + 1;
      const long id = self->m_reactor.ScheduleTimer(self.get(), kind, std::chrono::milliseconds(std::max(delayMs, 0)));
      self->m_delayed[kind] = Delayed{id, std::move(command)};
    });
    return true;
  }

  void Reconnect() {
    auto self = shared_from_this();
    m_reactor.Post([self] {
      if (self->m_state != State::Waiting) return;
      self->CancelTimer(self->m_retryTimer);
      self->Connect();
    });
  }

  bool Connected() {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    return m_connected && !m_refusing;
  }

  int Send(const std::string& payload) {
    // A thread's request to the link it last sent to (request and
    // answer in turn), or its first request after a quiet millisecond,
    // is written at once: the reactor's wake-up would cost it more. The
    // requests of a burst over many links (a group order) join the
    // queues and cost the sender no system call: one written by the
    // sender can wake the front on the sender's own core, preempting it.
    // A reactor held up in a slow handler call writes nothing meanwhile:
    // its links' senders then write for themselves, what waits queued first.
    const std::int64_t now = SteadyClock::now().time_since_epoch().count();
    const bool stuck = m_reactor.HandlerStuck(SteadyNs());
    const bool alone = t_lastLink == this || now - t_lastSend > kQuietNs || stuck;
    t_lastLink = this;
    t_lastSend = now;
    bool flush = false;
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      if (!m_connected || m_refusing || m_sendFailed) return -1;
      const std::size_t size = kFrameHeaderSize + payload.size();
      if (m_queuedBytes + size > m_options.maxQueuedBytes) return -2;
      if (alone && !m_reactorWriting && ((m_out.empty() && !m_flushQueued) || stuck)) {
        thread_local std::string frame;
        frame.clear();
        const std::size_t waiting = m_out.size();
        frame.swap(m_out);
        AppendFrame(frame, payload);
        ssize_t n;
        do {
          n = ACE_OS::send(m_stream.get_handle(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          // Refused from here until the reactor has closed the
          // connection and made a new one: one log line per loss.
          m_sendFailed = true;
          Log("framed link %s:%d: send failed (errno %d); closing", m_host.c_str(), m_port, errno);
          ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
          return -1;
        }
        // What the socket did not take goes through the reactor.
        const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        m_out.assign(frame, sent, std::string::npos);
        m_queuedBytes = m_queuedBytes - waiting + m_out.size();
        if (m_out.empty()) {
          AwaitAnswer();
          return 0;
        }
      } else {
        AppendFrame(m_out, payload);
        m_queuedBytes += size;
      }
      if (!m_flushQueued) {
        m_flushQueued = true;
        flush = true;
      }
    }
    AwaitAnswer();
    if (flush) m_reactor.Flush(shared_from_this());
    return 0;
  }

  void DropConnection() {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_connected) ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
  }

  void HoldReading(bool hold) {
    m_readHeld.store(hold, std::memory_order_release);
    if (m_reactor.OnReactorThread()) {
      ApplyReading();
      return;
    }
    auto self = shared_from_this();
    m_reactor.Post([self] { self->ApplyReading(); });
  }

  // ---- reactor thread ----

  void WritePending() override {
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_flushQueued = false;
      if (!m_connected) return;
      if (m_writing.size() == m_written) {
        m_writing.swap(m_out);
        m_written = 0;
      } else {
        m_writing.append(m_out);
      }
      m_out.clear();
      m_reactorWriting = m_written < m_writing.size();
    }
    WriteOut();
  }

  void OnReady(std::uint32_t events) override {
    if (!m_registered) return;  // unwatched earlier in the reactor's batch
    if (m_state == State::Connecting) {
      int error = 0;
      int length = sizeof error;
      if (m_stream.get_option(SOL_SOCKET, SO_ERROR, &error, &length) == -1) error = errno;
      if (error != 0) {
        FailAttempt();
        return;
      }
      OnConnectDone();
      return;
    }
    if (m_state != State::Connected) return;
    if ((events & EPOLLOUT) != 0) {
      WriteOut();
      if (m_state != State::Connected) return;
    }
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) return;
    if (!m_readWatched) {
      // A hang-up while reading is held: epoll reports it whatever the
      // mask, so the socket leaves the set until reading resumes, when the
      // loss is read.
      if ((events & (EPOLLHUP | EPOLLERR)) != 0) {
        m_reactor.Unwatch(m_stream.get_handle());
        m_parked = true;
      }
      return;
    }
    Read();
  }

  void OnTimer(int kind) override {
    if (kind == kConnectTimer) {
      m_connectTimer = -1;
      if (m_state == State::Connecting) FailAttempt();
    } else if (kind == kRetryTimer) {
      m_retryTimer = -1;
      if (m_state == State::Waiting) Connect();
    } else if (kind == kStallTimer) {
      m_stallTimer = -1;
      if (m_state != State::Connected || m_written == m_writing.size()) return;
      const auto idle = SteadyClock::now() - m_lastProgress;
      if (idle >= std::chrono::milliseconds(m_options.sendTimeoutMs)) {
        Log("framed link %s:%d: output blocked for %d ms; closing", m_host.c_str(), m_port, m_options.sendTimeoutMs);
        Lost(kReasonWriteFailed);
      } else {
        ArmStallTimer();
      }
    } else if (kind >= kFirstDelayedTimer) {
      const auto it = m_delayed.find(kind);
      if (it == m_delayed.end()) return;
      const auto command = std::move(it->second.command);
      m_delayed.erase(it);
      if (!HandlerBegin()) return;
      command(*m_handler);
      HandlerEnd();
    }
  }

 private:
  enum class State { Idle, Connecting, Connected, Waiting, Closed };

  // A request went out: its answer is due (the round trip is timed from the
  // first request not yet answered).
  void AwaitAnswer() {
    std::int64_t none = 0;
    m_awaitingSince.compare_exchange_strong(none, SteadyNs(), std::memory_order_relaxed);
    m_reactor.AnswerDue();
  }

  // Handler calls: false once stopped.
  bool HandlerBegin() {
    {
      std::lock_guard<std::mutex> lock(m_gateMutex);
      if (m_stopped) return false;
      m_inHandler = true;
    }
    m_reactor.HandlerBegins();
    return true;
  }

  void HandlerEnd() {
    m_reactor.HandlerEnds();
    std::function<void()> done;
    {
      std::lock_guard<std::mutex> lock(m_gateMutex);
      m_inHandler = false;
      done = std::move(m_afterStop);
      m_afterStop = nullptr;
    }
    m_gateIdle.notify_all();
    if (done) done();
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(m_gateMutex);
    return m_stopped;
  }

  // Refuses sends and has the reactor close the socket.
  void Shut() {
    std::lock_guard<std::mutex> lock(m_gateMutex);
    ShutLocked();
  }
  void ShutLocked() {
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_refusing = true;
    }
    auto self = shared_from_this();
    m_reactor.Post([self] { self->Close(); });
  }

  void Read() {
    const ssize_t n = ACE_OS::recv(m_stream.get_handle(), m_reactor.ReadBuffer(), m_reactor.ReadBufferSize());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
      Lost(kReasonReadFailed);
      return;
    }
    const std::int64_t since = m_awaitingSince.exchange(0, std::memory_order_relaxed);
    if (since != 0) m_reactor.NoteRoundTrip(SteadyNs() - since);
    const char* data = m_reactor.ReadBuffer();
    std::size_t size = static_cast<std::size_t>(n);
    int failure = 0;
    if (!HandlerBegin()) return;
    for (;;) {
      const auto r = m_reader.Take(data, size, m_payload);
      if (r == FrameReader::Result::NeedMore) break;
      if (r == FrameReader::Result::Oversized) {
        Log("framed link %s:%d: oversized frame; closing", m_host.c_str(), m_port);
        failure = kReasonBadFrame;
        break;
      }
      if (!m_handler->OnFrame(m_payload)) {
        Log("framed link %s:%d: malformed frame; closing", m_host.c_str(), m_port);
        failure = kReasonBadFrame;
        break;
      }
      // Stopped from the handler call (or from elsewhere meanwhile).
      if (Stopping()) break;
    }
    if (!Stopping()) m_handler->OnFramesRead();
    HandlerEnd();
    if (failure != 0) Lost(failure);
  }

  void Connect() {
    if (m_state == State::Closed) return;
    if (!m_resolved) {
      FailAttempt();
      return;
    }
    if (m_stream.open(SOCK_STREAM, PF_INET, 0, 0) == -1) {
      Log("framed link %s:%d: no socket (errno %d)", m_host.c_str(), m_port, errno);
      FailAttempt();
      return;
    }
    ACE::set_flags(m_stream.get_handle(), ACE_NONBLOCK);
    m_state = State::Connecting;
    const int rc =
        ACE_OS::connect(m_stream.get_handle(), reinterpret_cast<sockaddr*>(m_addr.get_addr()), m_addr.get_size());
    if (rc == -1 && errno != EINPROGRESS && errno != EWOULDBLOCK) {
      FailAttempt();
      return;
    }
    if (!m_reactor.Watch(m_stream.get_handle(), this, EPOLLOUT)) {
      Log("framed link %s:%d: cannot watch the socket", m_host.c_str(), m_port);
      FailAttempt();
      return;
    }
    m_registered = true;
    m_parked = false;
    m_connectTimer =
        m_reactor.ScheduleTimer(this, kConnectTimer, std::chrono::milliseconds(m_options.connectTimeoutMs));
  }

  void OnConnectDone() {
    CancelTimer(m_connectTimer);
    int one = 1;
    m_stream.set_option(IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_writeWatched = false;
    m_readWatched = false;
    UpdateEvents();
    m_state = State::Connected;
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_connected = true;
      m_sendFailed = false;
    }
    if (HandlerBegin()) {
      m_handler->OnConnected();
      HandlerEnd();
    }
    ApplyReading();
  }

  // The socket's events in the reactor's set (level-triggered).
  void UpdateEvents() {
    if (!m_registered || m_parked) return;
    const std::uint32_t events = (m_readWatched ? EPOLLIN : 0u) | (m_writeWatched ? EPOLLOUT : 0u);
    m_reactor.Rewatch(m_stream.get_handle(), this, events);
  }

  // Watches the socket for input unless reading is held (reactor thread).
  void ApplyReading() {
    if (m_state != State::Connected) return;
    const bool read = !m_readHeld.load(std::memory_order_acquire);
    if (read == m_readWatched) return;
    m_readWatched = read;
    if (read && m_parked) {
      m_parked = false;
      const std::uint32_t events = EPOLLIN | (m_writeWatched ? EPOLLOUT : 0u);
      m_reactor.Watch(m_stream.get_handle(), this, events);
      return;
    }
    UpdateEvents();
  }

  // A connection attempt that failed or timed out.
  void FailAttempt() {
    CloseSocket();
    if (HandlerBegin()) {
      m_handler->OnConnectFailed();
      HandlerEnd();
    }
    WaitAndRetry();
  }

  void Lost(int reason) {
    CloseSocket();
    if (HandlerBegin()) {
      m_handler->OnDisconnected(reason);
      HandlerEnd();
    }
    WaitAndRetry();
  }

  void WaitAndRetry() {
    if (m_state == State::Closed || Stopping()) return;
    m_state = State::Waiting;
    if (m_options.retryMs >= 0)
      m_retryTimer = m_reactor.ScheduleTimer(this, kRetryTimer, std::chrono::milliseconds(m_options.retryMs));
  }

  // Writes as much as the socket takes; the rest waits for it to drain.
  void WriteOut() {
    std::size_t done = 0;
    while (m_written < m_writing.size()) {
      const ssize_t n = ACE_OS::send(m_stream.get_handle(), m_writing.data() + m_written, m_writing.size() - m_written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        m_written += static_cast<std::size_t>(n);
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      const int error = errno;
      bool logged;
      {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        logged = m_sendFailed;
        m_sendFailed = true;
      }
      if (!logged) Log("framed link %s:%d: send failed (errno %d); closing", m_host.c_str(), m_port, error);
      Lost(kReasonWriteFailed);
      return;
    }
    if (done > 0 || m_written == m_writing.size()) {
      if (done > 0) m_lastProgress = SteadyClock::now();
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_queuedBytes -= done;
      m_reactorWriting = m_written < m_writing.size();
    }
    if (m_written == m_writing.size()) {
      m_writing.clear();
      m_written = 0;
      if (m_writing.capacity() > 64 * 1024) std::string().swap(m_writing);
      if (m_writeWatched) {
        m_writeWatched = false;
        UpdateEvents();
      }
      CancelTimer(m_stallTimer);
      return;
    }
    if (!m_writeWatched) {
      m_writeWatched = true;
      UpdateEvents();
      m_lastProgress = SteadyClock::now();
    }
    if (m_stallTimer == -1) ArmStallTimer();
  }

  void WriteLast() {
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_writing.append(m_out);
      m_out.clear();
    }
    while (m_written < m_writing.size()) {
      const ssize_t n = ACE_OS::send(m_stream.get_handle(), m_writing.data() + m_written, m_writing.size() - m_written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        m_written += static_cast<std::size_t>(n);
      else if (n < 0 && errno == EINTR)
        continue;
      else
        break;
    }
  }

  void ArmStallTimer() {
    m_stallTimer = m_reactor.ScheduleTimer(this, kStallTimer, std::chrono::milliseconds(m_options.sendTimeoutMs));
  }

  void CancelTimer(long& id) {
    if (id != -1) m_reactor.CancelTimer(id);
    id = -1;
  }

  // Unregisters and closes the socket; queued output is dropped.
  void CloseSocket() {
    CancelTimer(m_connectTimer);
    CancelTimer(m_stallTimer);
    if (m_registered) {
      if (!m_parked) m_reactor.Unwatch(m_stream.get_handle());
      m_registered = false;
      m_parked = false;
    }
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_connected = false;
      m_out.clear();
      m_queuedBytes = 0;
      m_reactorWriting = false;
      m_stream.close();
    }
    m_awaitingSince.store(0, std::memory_order_relaxed);
    m_writing.clear();
    m_written = 0;
    m_writeWatched = false;
    m_readWatched = false;
    m_reader = FrameReader(m_options.maxFrame);
    if (m_state != State::Closed) m_state = State::Idle;
  }

  // After Stop: what was queued before it still goes out (as far as the
  // socket takes it at once), then nothing of the link stays on the reactor.
  void Close() {
    if (m_state == State::Connected) WriteLast();
    m_state = State::Closed;
    CancelTimer(m_retryTimer);
    for (auto& entry : m_delayed) m_reactor.CancelTimer(entry.second.timer);
    m_delayed.clear();
    CloseSocket();
    // Released once the reactor's batch is handled, not while an event of
    // it may still name this object.
    if (m_self) m_reactor.ReleaseAfterBatch(std::move(m_self));
  }

  LinkReactor& m_reactor;
  FramedClient::Handler* m_handler;
  const FramedClient::Options m_options;
  std::string m_host;
  int m_port = 0;
  ACE_INET_Addr m_addr;
  bool m_resolved = false;

  std::mutex m_gateMutex;
  std::condition_variable m_gateIdle;  // a handler call ended
  bool m_stopped = false;              // under m_gateMutex
  bool m_inHandler = false;            // under m_gateMutex
  std::function<void()> m_afterStop;   // under m_gateMutex

  std::mutex m_sendMutex;  // guards the members up to m_flushQueued, and m_stream's handle
  ACE_SOCK_Stream m_stream;
  bool m_connected = false;
  bool m_refusing = false;        // stopped: Send refuses
  std::string m_out;              // queued, not yet taken by the reactor
  std::size_t m_queuedBytes = 0;  // in m_out and not yet written from m_writing
  bool m_flushQueued = false;
  bool m_reactorWriting = false;        // the reactor holds output not yet written
  bool m_sendFailed = false;            // a write failed on this connection; logged once
  std::atomic<bool> m_readHeld{false};  // HoldReading's last word
  // When the oldest request not yet answered left (steady ns), 0: none.
  std::atomic<std::int64_t> m_awaitingSince{0};

  // Reactor thread only.
  std::shared_ptr<ClientLink> m_self;
  State m_state = State::Idle;
  bool m_registered = false;
  bool m_parked = false;  // hung up while reading is held: out of the set
  bool m_writeWatched = false;
  bool m_readWatched = false;
  long m_connectTimer = -1, m_retryTimer = -1, m_stallTimer = -1;
  // PostToHandlerAfter's commands by timer kind.
  struct Delayed {
    long timer;
    std::function<void(FramedClient::Handler&)> command;
  };
  std::map<int, Delayed> m_delayed;
  int m_nextDelayed = kFirstDelayedTimer;
  FrameReader m_reader;
  std::string m_payload;
  std::string m_writing;  // taken from m_out; written up to m_written
  std::size_t m_written = 0;
  SteadyClock::time_point m_lastProgress{};
};

FramedClient::FramedClient(Handler& handler, Options options)
    : m_link(std::make_shared<ClientLink>(handler, options)) {}

FramedClient::~FramedClient() { Stop(); }

void FramedClient::Start(const std::string& host, int port) { m_link->Start(host, port); }

void FramedClient::Stop() { m_link->Stop(); }

void FramedClient::StopThen(std::function<void()> done) { m_link->StopThen(std::move(done)); }

bool FramedClient::PostToHandler(std::function<void(Handler&)> command) {
  return m_link->PostToHandler(std::move(command));
}

bool FramedClient::PostToHandlerAfter(int delayMs, std::function<void(Handler&)> command) {
  return m_link->PostToHandlerAfter(delayMs, std::move(command));
}

void FramedClient::Reconnect() { m_link->Reconnect(); }

bool FramedClient::Connected() const { return m_link->Connected(); }

int FramedClient::Send(const std::string& payload) { return m_link->Send(payload); }

void FramedClient::DropConnection() { m_link->DropConnection(); }

void FramedClient::HoldReading(bool hold) { m_link->HoldReading(hold); }

}  // namespace knet
