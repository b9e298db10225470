#include "FramedClient.h"

#include <ace/ACE.h>
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/OS_NS_fcntl.h>
#include <ace/OS_NS_sys_socket.h>
#include <ace/Reactor.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "LinkReactor.h"

namespace knet {

namespace {
ACE_Time_Value Millis(int ms) { return ACE_Time_Value(ms / 1000, (ms % 1000) * 1000); }

// Timer kinds, told apart by the timer's argument.
const char kConnectTimer = 'c';
const char kRetryTimer = 'r';
const char kStallTimer = 's';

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
// thread; Send and DropConnection reach the socket state under m_sendMutex;
// handler calls are made under m_handlerMutex, which Stop takes to end them.
// While it has a socket or a timer on the reactor, it holds itself alive.
class ClientLink : public ACE_Event_Handler,
                   public LinkReactor::Writer,
                   public std::enable_shared_from_this<ClientLink> {
 public:
  ClientLink(FramedClient::Handler& handler, FramedClient::Options options)
      : m_reactor(LinkReactor::Next()), m_handler(&handler), m_options(options), m_decoder(options.maxFrame) {}

  void Start(const std::string& host, int port) {
    m_host = host;
    m_port = port;
    if (m_addr.set(static_cast<u_short>(port), host.c_str(), 1, AF_INET) == -1)
      Log("framed link %s:%d: cannot resolve the host", host.c_str(), port);
    auto self = shared_from_this();
    m_reactor.Post([self] {
      self->m_self = self;
      self->Connect();
    });
  }

  void Stop() {
    {
      std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
      if (m_stopped) return;
      m_stopped = true;
    }
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_refusing = true;
    }
    auto self = shared_from_this();
    m_reactor.Post([self] { self->Close(); });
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
    const std::int64_t now = SteadyClock::now().time_since_epoch().count();
    const bool alone = t_lastLink == this || now - t_lastSend > kQuietNs;
    t_lastLink = this;
    t_lastSend = now;
    bool flush = false;
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      if (!m_connected || m_refusing || m_sendFailed) return -1;
      const std::size_t size = kFrameHeaderSize + payload.size();
      if (m_queuedBytes + size > m_options.maxQueuedBytes) return -2;
      std::size_t sent = 0;
      if (alone && m_out.empty() && !m_flushQueued && !m_reactorWriting) {
        thread_local std::string frame;
        frame.clear();
        AppendFrame(frame, payload);
        ssize_t n;
        do {
          n = ACE_OS::send(m_stream.get_handle(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(frame.size())) return 0;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          // Refused from here until the reactor has closed the
          // connection and made a new one: one log line per loss.
          m_sendFailed = true;
          Log("framed link %s:%d: send failed (errno %d); closing", m_host.c_str(), m_port, errno);
          ACE_OS::shutdown(m_stream.get_handle(), SHUT_RDWR);
          return -1;
        }
        // The socket took part of it or nothing: the rest goes through the reactor.
        sent = n > 0 ? static_cast<std::size_t>(n) : 0;
        m_out.append(frame, sent, std::string::npos);
      } else {
        AppendFrame(m_out, payload);
      }
      m_queuedBytes += size - sent;
      if (!m_flushQueued) {
        m_flushQueued = true;
        flush = true;
      }
    }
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

  ACE_HANDLE get_handle() const override { return m_stream.get_handle(); }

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

  int handle_output(ACE_HANDLE) override {
    if (m_state == State::Connecting) {
      int error = 0;
      int length = sizeof error;
      if (m_stream.get_option(SOL_SOCKET, SO_ERROR, &error, &length) == -1) error = errno;
      if (error != 0) {
        FailAttempt();
        return 0;
      }
      OnConnectDone();
      return 0;
    }
    if (m_state == State::Connected) WriteOut();
    return 0;
  }

  int handle_input(ACE_HANDLE) override {
    if (m_state != State::Connected) return 0;
    LinkReactor& lr = m_reactor;
    const ssize_t n = ACE_OS::recv(m_stream.get_handle(), lr.ReadBuffer(), lr.ReadBufferSize());
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (n <= 0) {
      Lost(kReasonReadFailed);
      return 0;
    }
    m_decoder.Feed(lr.ReadBuffer(), static_cast<std::size_t>(n));
    int failure = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
      for (;;) {
        if (m_stopped) return 0;
        const auto r = m_decoder.Next(m_payload);
        if (r == FrameDecoder::Result::NeedMore) break;
        if (r == FrameDecoder::Result::Oversized) {
          Log("framed link %s:%d: oversized frame; closing", m_host.c_str(), m_port);
          failure = kReasonBadFrame;
          break;
        }
        if (!m_handler->OnFrame(m_payload)) {
          Log("framed link %s:%d: malformed frame; closing", m_host.c_str(), m_port);
          failure = kReasonBadFrame;
          break;
        }
      }
      if (!m_stopped) m_handler->OnFramesRead();
    }
    if (failure != 0) Lost(failure);
    return 0;
  }

  int handle_timeout(const ACE_Time_Value&, const void* act) override {
    if (act == &kConnectTimer) {
      m_connectTimer = -1;
      if (m_state == State::Connecting) FailAttempt();
    } else if (act == &kRetryTimer) {
      m_retryTimer = -1;
      if (m_state == State::Waiting) Connect();
    } else if (act == &kStallTimer) {
      m_stallTimer = -1;
      if (m_state != State::Connected || m_written == m_writing.size()) return 0;
      const auto idle = SteadyClock::now() - m_lastProgress;
      if (idle >= std::chrono::milliseconds(m_options.sendTimeoutMs)) {
        Log("framed link %s:%d: output blocked for %d ms; closing", m_host.c_str(), m_port, m_options.sendTimeoutMs);
        Lost(kReasonWriteFailed);
      } else {
        ArmStallTimer();
      }
    }
    return 0;
  }

  int handle_close(ACE_HANDLE, ACE_Reactor_Mask) override { return 0; }

 private:
  enum class State { Idle, Connecting, Connected, Waiting, Closed };

  ACE_Reactor& Reactor() { return m_reactor.Reactor(); }

  LinkReactor& m_reactor;

  void Connect() {
    if (m_state == State::Closed) return;
    if (m_stream.open(SOCK_STREAM, PF_INET, 0, 0) == -1) {
      Log("framed link %s:%d: no socket (errno %d)", m_host.c_str(), m_port, errno);
      WaitAndRetry();
      return;
    }
    ACE::set_flags(m_stream.get_handle(), ACE_NONBLOCK);
    m_state = State::Connecting;
    const int rc =
        ACE_OS::connect(m_stream.get_handle(), reinterpret_cast<sockaddr*>(m_addr.get_addr()), m_addr.get_size());
    if (rc == -1 && errno != EINPROGRESS && errno != EWOULDBLOCK) {
      m_stream.close();
      WaitAndRetry();
      return;
    }
    if (Reactor().register_handler(this, ACE_Event_Handler::WRITE_MASK) == -1) {
      Log("framed link %s:%d: cannot watch the socket", m_host.c_str(), m_port);
      m_stream.close();
      WaitAndRetry();
      return;
    }
    m_registered = true;
    m_connectTimer = Reactor().schedule_timer(this, &kConnectTimer, Millis(m_options.connectTimeoutMs));
  }

  void OnConnectDone() {
    CancelTimer(m_connectTimer);
    int one = 1;
    m_stream.set_option(IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Reactor().mask_ops(this, ACE_Event_Handler::READ_MASK, ACE_Reactor::SET_MASK);
    m_writeWatched = false;
    m_readWatched = true;
    m_state = State::Connected;
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_connected = true;
      m_sendFailed = false;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
      if (!m_stopped) m_handler->OnConnected();
    }
    ApplyReading();
  }

  // Watches the socket for input unless reading is held (reactor thread).
  void ApplyReading() {
    if (m_state != State::Connected) return;
    const bool read = !m_readHeld.load(std::memory_order_acquire);
    if (read == m_readWatched) return;
    Reactor().mask_ops(this, ACE_Event_Handler::READ_MASK, read ? ACE_Reactor::ADD_MASK : ACE_Reactor::CLR_MASK);
    m_readWatched = read;
  }

  // A connection attempt that failed or timed out: no handler call.
  void FailAttempt() {
    CloseSocket();
    WaitAndRetry();
  }

  void Lost(int reason) {
    CloseSocket();
    {
      std::lock_guard<std::recursive_mutex> lock(m_handlerMutex);
      if (m_stopped) return;
      m_handler->OnDisconnected(reason);
    }
    WaitAndRetry();
  }

  void WaitAndRetry() {
    if (m_state == State::Closed) return;
    m_state = State::Waiting;
    m_retryTimer = Reactor().schedule_timer(this, &kRetryTimer, Millis(m_options.retryMs));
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
        Reactor().mask_ops(this, ACE_Event_Handler::WRITE_MASK, ACE_Reactor::CLR_MASK);
        m_writeWatched = false;
      }
      CancelTimer(m_stallTimer);
      return;
    }
    if (!m_writeWatched) {
      Reactor().mask_ops(this, ACE_Event_Handler::WRITE_MASK, ACE_Reactor::ADD_MASK);
      m_writeWatched = true;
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

  void ArmStallTimer() { m_stallTimer = Reactor().schedule_timer(this, &kStallTimer, Millis(m_options.sendTimeoutMs)); }

  void CancelTimer(long& id) {
    if (id != -1) Reactor().cancel_timer(id);
    id = -1;
  }

  // Unregisters and closes the socket; queued output is dropped.
  void CloseSocket() {
    CancelTimer(m_connectTimer);
    CancelTimer(m_stallTimer);
    if (m_registered) {
      Reactor().remove_handler(this, ACE_Event_Handler::ALL_EVENTS_MASK | ACE_Event_Handler::DONT_CALL);
      m_registered = false;
    }
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      m_connected = false;
      m_out.clear();
      m_queuedBytes = 0;
      m_reactorWriting = false;
      m_stream.close();
    }
    m_writing.clear();
    m_written = 0;
    m_writeWatched = false;
    m_readWatched = false;
    m_decoder = FrameDecoder(m_options.maxFrame);
    if (m_state != State::Closed) m_state = State::Idle;
  }

  // After Stop: what was queued before it still goes out (as far as the
  // socket takes it at once), then nothing of the link stays on the reactor.
  void Close() {
    if (m_state == State::Connected) WriteLast();
    m_state = State::Closed;
    CancelTimer(m_retryTimer);
    CloseSocket();
    // Released after this command, not while the reactor may still be
    // inside a call of this object.
    if (m_self) m_reactor.Post([keep = std::move(m_self)] {});
  }

  FramedClient::Handler* m_handler;
  const FramedClient::Options m_options;
  std::string m_host;
  int m_port = 0;
  ACE_INET_Addr m_addr;

  std::recursive_mutex m_handlerMutex;
  bool m_stopped = false;  // under m_handlerMutex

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

  // Reactor thread only.
  std::shared_ptr<ClientLink> m_self;
  State m_state = State::Idle;
  bool m_registered = false;
  bool m_writeWatched = false;
  bool m_readWatched = false;
  long m_connectTimer = -1, m_retryTimer = -1, m_stallTimer = -1;
  FrameDecoder m_decoder;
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

bool FramedClient::Connected() const { return m_link->Connected(); }

int FramedClient::Send(const std::string& payload) { return m_link->Send(payload); }

void FramedClient::DropConnection() { m_link->DropConnection(); }

void FramedClient::HoldReading(bool hold) { m_link->HoldReading(hold); }

}  // namespace knet
