#include "ZephSvrApi.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "BaseLog.h"
#include "Frame.h"
#include "HFT.pb.h"
#include "ZephSvrWire.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string EncodeFrame(const HFT::MessagePackage& pkg) {
  std::string out;
  knet::AppendFrame(out, pkg.SerializeAsString());
  return out;
}

// Writes all of data. False when the socket fails or the peer takes nothing
// for stallMs: a server that stops reading must not hold the caller (the GUI
// at exit) or Release for ever.
bool WriteAll(int fd, const std::string& data, int stallMs) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, stallMs);
        if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Splits "host:port" when the text carries a port; svr_port wins when set.
void SplitAddress(const std::string& text, int port, std::string& host, std::string& service) {
  host = text;
  service.clear();
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
    service = text.substr(colon + 1);
  }
  if (port > 0) service = std::to_string(port);
}

class CZephSvrApiImpl final : public CZephSvrApi {
 public:
  ~CZephSvrApiImpl() override { Release(); }

  void Init() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_wake[0] < 0 && ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      m_wake[0] = m_wake[1] = -1;
      ApiWriteLog("ZephSvrApi: no wake-up pipe (%s)", std::strerror(errno));
    }
  }

  void RegisterSpi(CZephSvrSpi* pSpi) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pSpi = pSpi;
  }

  void SetLoginTimeout(int nMillis) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLoginTimeoutMs = nMillis > 0 ? nMillis : 1;
  }

  void SetReconnectDelay(int nFirstMillis, int nMaxMillis) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nFirstDelayMs = nFirstMillis > 0 ? nFirstMillis : 1;
    m_nMaxDelayMs = nMaxMillis > m_nFirstDelayMs ? nMaxMillis : m_nFirstDelayMs;
  }

  int ReqLogin(HFT::ReqLoginData* pReq) override {
    if (pReq == nullptr) return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bReleased) {
      ApiWriteLog("ZephSvrApi: login on a released link ignored");
      return 0;
    }
    if (m_wake[0] < 0) {
      lock.unlock();
      Init();
      lock.lock();
    }
    m_login.CopyFrom(*pReq);
    m_nAttempt++;
    m_bLoginPending = true;
    m_bAutoAttempt = false;
    m_deadline = Clock::now() + std::chrono::milliseconds(m_nLoginTimeoutMs.load());
    ApiWriteLog("ZephSvrApi: login of %s to %s:%d, attempt %d", pReq->client_id().c_str(), pReq->svr_ip().c_str(),
                pReq->svr_port(), m_nAttempt);
    if (m_state == State::Idle) {
      if (m_thread.joinable()) m_thread.join();  // finished: it set Idle last
      m_state = State::Connecting;
      m_thread = std::thread(&CZephSvrApiImpl::Run, this);
    } else if (m_state == State::Connected) {
      const std::string frame = LoginFrame();
      lock.unlock();
      SendFrame(frame);
    }
    Wake();
    m_cv.notify_all();  // a pause before a re-login ends: this login goes first
    return 0;
  }

  int SendPackage(int nIdentify, int nRequestID, const std::string* pData) override {
    HFT::MessagePackage pkg;
    pkg.set_identify(static_cast<uint32_t>(nIdentify));
    pkg.set_islast(1);
    pkg.set_private_no(nRequestID);
    if (pData != nullptr) pkg.set_serialized(*pData);
    // Noted before the send, so that the answer cannot come first.
    if (nIdentify == HFT_ID_MODIFY_CUST_PASSWORD && pData != nullptr) NotePasswordChange(nRequestID, *pData);
    if (!SendFrame(EncodeFrame(pkg))) {
      ApiWriteLog("ZephSvrApi: message %d (request %d) not sent: no connection", nIdentify, nRequestID);
      if (nIdentify == HFT_ID_MODIFY_CUST_PASSWORD) ApplyPasswordChange(nRequestID, false);
      return -1;
    }
    return 0;
  }

  void Release() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bReleased) return;
      m_bReleased = true;
      m_pSpi = nullptr;
      m_bLoginPending = false;
      m_bRelogin = false;
      m_relogin.Clear();
      m_passwordChanges.clear();
    }
    m_cv.notify_all();
    {
      std::lock_guard<std::mutex> lock(m_sendMutex);
      if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    }
    Wake();
    if (m_thread.joinable()) {
      if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
      } else {
        m_thread.join();
      }
    }
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    for (int& fd : m_wake) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  enum class State { Idle, Connecting, Connected };

  // Under m_mutex.
  std::string LoginFrame() const {
    HFT::MessagePackage pkg;
    pkg.set_identify(zephsvr::kIdReqLogin);
    pkg.set_islast(1);
    pkg.set_private_no(m_nAttempt);
    pkg.set_serialized(m_login.SerializeAsString());
    return EncodeFrame(pkg);
  }

  bool SendFrame(const std::string& frame) {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_fd < 0 || !m_bWritable) return false;
    if (!WriteAll(m_fd, frame, m_nLoginTimeoutMs.load())) {
      ::shutdown(m_fd, SHUT_RDWR);  // the reader sees the end and reports it
      m_bWritable = false;
      return false;
    }
    return true;
  }

  void Wake() {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_wake[1] >= 0) {
      const char c = 1;
      (void)!::write(m_wake[1], &c, 1);
    }
  }

  void DrainWake() {
    char buf[64];
    while (m_wake[0] >= 0 && ::read(m_wake[0], buf, sizeof buf) > 0) {
    }
  }

  // Raises the login answer when attempt is still the current pending one.
  // Returns false when the answer was dropped as stale.
  bool DeliverLogin(int attempt, int error, const HFT::RspLoginData* rsp, const std::string& text) {
    CZephSvrSpi* spi;
    bool automatic;
    std::string client;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_bLoginPending || attempt != m_nAttempt) return false;
      m_bLoginPending = false;
      automatic = m_bAutoAttempt;
      m_bAutoAttempt = false;
      spi = m_pSpi;
      client = m_login.client_id();
      // A refusal would come again with the same login: the trader's next
      // login decides. A server out of reach is tried again after a pause.
      if (automatic && error > 0) m_bRelogin = false;
      if (automatic && error < 0) m_strLastFailure = text;
    }
    if (automatic) {
      if (error == 0) {
        ApiWriteLog("ZephSvrApi: %s logged in again (attempt %d)", client.c_str(), attempt);
        if (spi != nullptr) spi->OnSvrEvent(ZEPHSVR_EVENT_RELOGGED_IN);
      } else if (error > 0) {
        ApiWriteLog("ZephSvrApi: login again of %s refused (%d)%s%s; waiting for the trader's login", client.c_str(),
                    error, text.empty() ? "" : ": ", text.c_str());
        if (spi != nullptr) spi->OnSvrEvent(ZEPHSVR_EVENT_RELOGIN_REFUSED);
      }
      return true;
    }
    ApiWriteLog("ZephSvrApi: login answer %d of attempt %d%s%s", error, attempt, text.empty() ? "" : ": ",
                text.c_str());
    if (spi != nullptr) spi->OnRspLogin(error, error == 0 ? rsp : nullptr, &text);
    return true;
  }

  void Event(int event) {
    CZephSvrSpi* spi;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      spi = m_pSpi;
    }
    if (spi != nullptr) spi->OnSvrEvent(event);
  }

  int Connect(const std::string& addr, int port, Clock::time_point deadline, std::string& why) {
    std::string host, service;
    SplitAddress(addr, port, host, service);
    if (host.empty() || service.empty()) {
      why = "后台服务器地址无效";
      return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
      why = "无法解析后台服务器地址";
      return -1;
    }
    int fd = -1;
    for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
      fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
      if (fd < 0) continue;
      if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
      if (errno == EINPROGRESS && WaitConnected(fd, deadline)) break;
      ::close(fd);
      fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
      why = "连接后台服务器失败";
      return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }

  bool WaitConnected(int fd, Clock::time_point deadline) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bReleased) return false;
        deadline = m_deadline;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p[2] = {{fd, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
      const int n = ::poll(p, m_wake[0] >= 0 ? 2 : 1, static_cast<int>(left));
      if (n < 0 && errno != EINTR) return false;
      if (p[1].revents & POLLIN) DrainWake();
      if (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        return err == 0;
      }
    }
  }

  // The link's thread: connects, logs in and reads until the link ends; starts
  // over while a newer login waits.
  void Run() {
    for (;;) {
      HFT::ReqLoginData req;
      int attempt;
      Clock::time_point deadline;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_bReleased && !m_bLoginPending && m_bRelogin) StartReloginLocked(lock);
        if (m_bReleased || !m_bLoginPending) {
          m_state = State::Idle;
          return;
        }
        req.CopyFrom(m_login);
        attempt = m_nAttempt;
        deadline = m_deadline;
      }
      std::string why;
      const int fd = Connect(req.svr_ip(), req.svr_port(), deadline, why);
      if (fd < 0) {
        bool timedOut;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          timedOut = Clock::now() >= m_deadline;
          if (m_bReleased) {
            m_state = State::Idle;
            return;
          }
        }
        if (timedOut && why == "连接后台服务器失败") why = "连接后台服务器超时";
        DeliverLogin(attempt, timedOut ? ZEPHSVR_ERR_TIMEOUT : ZEPHSVR_ERR_CONNECT, nullptr, why);
        continue;  // a newer attempt may be waiting
      }
      {
        std::lock_guard<std::mutex> sendLock(m_sendMutex);
        m_fd = fd;
        m_bWritable = true;
      }
      std::string first;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State::Connected;
        m_bLoggedIn = false;
        if (m_bLoginPending) first = LoginFrame();
      }
      Event(ZEPHSVR_EVENT_CONNECTED);
      if (!first.empty()) SendFrame(first);
      Serve(fd);
      {
        std::lock_guard<std::mutex> sendLock(m_sendMutex);
        m_fd = -1;
        m_bWritable = false;
        ::close(fd);
      }
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State::Connecting;
        m_bLoggedIn = false;
      }
      Event(ZEPHSVR_EVENT_DISCONNECTED);
    }
  }

  // Reads one connection until it ends.
  void Serve(int fd) {
    knet::FrameReader reader(zephsvr::kMaxFrame);
    std::string frame;
    char chunk[16384];
    for (;;) {
      int timeout = -1;
      int attempt = 0;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bReleased) return;
        if (m_bLoginPending) {
          attempt = m_nAttempt;
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
          timeout = left > 0 ? static_cast<int>(left) : 0;
        }
      }
      if (timeout == 0) {
        DeliverLogin(attempt, ZEPHSVR_ERR_TIMEOUT, nullptr, "后台服务器应答超时");
        if (!LoggedIn()) return;
        continue;
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      const int n = ::poll(p, m_wake[0] >= 0 ? 2 : 1, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents & POLLIN) DrainWake();
      if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        DeliverPendingFailure(ZEPHSVR_ERR_DISCONNECTED, "与后台服务器的连接已断开");
        return;
      }
      const char* data = chunk;
      size_t size = static_cast<size_t>(got);
      for (;;) {
        const knet::FrameReader::Result next = reader.Take(data, size, frame);
        if (next == knet::FrameReader::Result::NeedMore) break;
        if (next == knet::FrameReader::Result::Oversized) {
          ApiWriteLog("ZephSvrApi: frame over %zu bytes refused, link closed", zephsvr::kMaxFrame);
          DeliverPendingFailure(ZEPHSVR_ERR_BAD_ANSWER, "后台服务器应答无法解析");
          return;
        }
        HFT::MessagePackage pkg;
        if (!pkg.ParseFromString(frame)) {
          ApiWriteLog("ZephSvrApi: unreadable frame of %zu bytes, link closed", frame.size());
          DeliverPendingFailure(ZEPHSVR_ERR_BAD_ANSWER, "后台服务器应答无法解析");
          return;
        }
        if (!Dispatch(pkg)) return;
      }
    }
  }

  // The link was logged in and is lost: waits for the pause of this try,
  // then makes the last good login the pending one. A ReqLogin or Release
  // during the pause ends it at once.
  void StartReloginLocked(std::unique_lock<std::mutex>& lock) {
    int delay = m_nFirstDelayMs;
    for (int i = 0; i < m_nReloginTries && delay < m_nMaxDelayMs; ++i) delay *= 2;
    if (delay > m_nMaxDelayMs) delay = m_nMaxDelayMs;
    ++m_nReloginTries;
    ApiWriteLog("ZephSvrApi: link of %s to %s:%d down%s%s; login again in %d ms (try %d)",
                m_relogin.client_id().c_str(), m_relogin.svr_ip().c_str(), m_relogin.svr_port(),
                m_strLastFailure.empty() ? "" : ": ", m_strLastFailure.c_str(), delay, m_nReloginTries);
    m_strLastFailure.clear();
    m_cv.wait_for(lock, std::chrono::milliseconds(delay), [this] { return m_bReleased || m_bLoginPending; });
    if (m_bReleased || m_bLoginPending || !m_bRelogin) return;
    m_login.CopyFrom(m_relogin);
    m_nAttempt++;
    m_bLoginPending = true;
    m_bAutoAttempt = true;
    m_deadline = Clock::now() + std::chrono::milliseconds(m_nLoginTimeoutMs.load());
  }

  // A password change of the re-login's client, until its answer.
  void NotePasswordChange(int requestNo, const std::string& data) {
    HFT::ModifyCustPassword change;
    if (!change.ParseFromString(data)) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRelogin || change.client_id() != m_relogin.client_id()) return;
    if (m_passwordChanges.size() >= kMaxPasswordChanges) m_passwordChanges.erase(m_passwordChanges.begin());
    m_passwordChanges[requestNo] = change.new_password();
  }

  void ApplyPasswordChange(int requestNo, bool accepted) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_passwordChanges.find(requestNo);
    if (it == m_passwordChanges.end()) return;
    if (accepted && m_bRelogin) m_relogin.set_password(it->second);
    m_passwordChanges.erase(it);
  }

  bool LoggedIn() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bLoggedIn;
  }

  void DeliverPendingFailure(int error, const std::string& text) {
    int attempt;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_bLoginPending) return;
      attempt = m_nAttempt;
    }
    DeliverLogin(attempt, error, nullptr, text);
  }

  // One message of the server. False when the link is to be closed.
  bool Dispatch(const HFT::MessagePackage& pkg) {
    if (static_cast<int>(pkg.identify()) == HFT_ID_RSP_MODIFY_CUST_PASSWORD)
      ApplyPasswordChange(pkg.private_no(), pkg.retcode() == 0);
    if (static_cast<int>(pkg.identify()) != zephsvr::kIdRspLogin) {
      CZephSvrSpi* spi;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        spi = m_pSpi;
      }
      if (spi != nullptr) {
        spi->OnRecvPackage(pkg.serialized(), static_cast<int>(pkg.identify()), pkg.private_no(),
                           static_cast<int>(pkg.session_id()), static_cast<int>(pkg.retcode()), pkg.echo_info());
      }
      return true;
    }
    const int attempt = pkg.private_no();
    int error = static_cast<int>(pkg.retcode());
    std::string text = pkg.echo_info();
    HFT::RspLoginData rsp;
    if (error == 0 && !rsp.ParseFromString(pkg.serialized())) {
      ApiWriteLog("ZephSvrApi: unreadable login answer dropped");
      error = ZEPHSVR_ERR_BAD_ANSWER;
      text = "后台服务器应答无法解析";
    }
    bool wasLoggedIn;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_bLoginPending || attempt != m_nAttempt) {
        ApiWriteLog("ZephSvrApi: login answer of attempt %d dropped, current %d", attempt, m_nAttempt);
        return true;
      }
      wasLoggedIn = m_bLoggedIn;
      if (error == 0) {
        m_bLoggedIn = true;
        m_relogin.CopyFrom(m_login);
        m_bRelogin = true;
        m_nReloginTries = 0;
      }
    }
    DeliverLogin(attempt, error, &rsp, text);
    return error == 0 || wasLoggedIn;
  }

  std::mutex m_mutex;  // everything below but the socket
  CZephSvrSpi* m_pSpi = nullptr;
  HFT::ReqLoginData m_login;
  int m_nAttempt = 0;
  bool m_bLoginPending = false;
  bool m_bLoggedIn = false;
  bool m_bReleased = false;
  State m_state = State::Idle;
  Clock::time_point m_deadline;
  std::atomic<int> m_nLoginTimeoutMs{10000};  // also the longest stall of a send
  std::thread m_thread;
  std::condition_variable m_cv;  // the pause before a re-login

  // The last login the server accepted, password included (memory only): a
  // lost link logs in again with it while m_bRelogin.
  HFT::ReqLoginData m_relogin;
  bool m_bRelogin = false;
  bool m_bAutoAttempt = false;  // the pending login is a re-login
  int m_nReloginTries = 0;      // since the link was last logged in
  std::string m_strLastFailure;
  int m_nFirstDelayMs = 500;
  int m_nMaxDelayMs = 10000;
  static constexpr size_t kMaxPasswordChanges = 16;
  std::map<int, std::string> m_passwordChanges;  // request number -> new password

  std::mutex m_sendMutex;  // the socket and writes to it
  int m_fd = -1;
  bool m_bWritable = false;

  std::mutex m_wakeMutex;
  int m_wake[2] = {-1, -1};
};

}  // namespace

CZephSvrApi* CZephSvrApi::CreateTradeApi() { return new CZephSvrApiImpl(); }
