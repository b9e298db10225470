#include "ZephSvrApi.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "BaseLog.h"
#include "FramedClient.h"
#include "HFT.pb.h"
#include "ZephSvrWire.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kConnectFailed[] = "连接后台服务器失败";

// Splits "host:port" when the text carries a port; svr_port wins when set.
// why: "" when the address can be tried, else what is wrong with it.
void SplitAddress(const std::string& text, int svrPort, std::string& host, int& port, std::string& why) {
  host = text;
  std::string service;
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
    service = text.substr(colon + 1);
  }
  if (svrPort > 0) service = std::to_string(svrPort);
  char* end = nullptr;
  const long number = service.empty() ? 0 : std::strtol(service.c_str(), &end, 10);
  port = number > 0 && number <= 65535 && *end == '\0' ? static_cast<int>(number) : 0;
  why.clear();
  if (host.empty() || port == 0) {
    why = "后台服务器地址无效";
    return;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) why = "无法解析后台服务器地址";
  if (list != nullptr) ::freeaddrinfo(list);
}

class CZephSvrApiImpl;

// One server address of the object: its client link (platform/net), which
// connects only when told (Reconnect) and tells the object which link spoke.
struct Link final : knet::FramedClient::Handler, std::enable_shared_from_this<Link> {
  Link(CZephSvrApiImpl& owner, const knet::FramedClient::Options& options) : api(owner), client(*this, options) {}
  void OnConnected() override;
  bool OnFrame(std::string& payload) override;
  void OnDisconnected(int reason) override;
  void OnConnectFailed() override;

  CZephSvrApiImpl& api;
  std::string host;
  int port = 0;
  int timeoutMs = 0;
  std::string why;  // "" when the address resolved
  knet::FramedClient client;
};

class CZephSvrApiImpl final : public CZephSvrApi {
 public:
  ~CZephSvrApiImpl() override { Release(); }

  void Init() override {}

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
    std::shared_ptr<Link> link, replaced;
    std::string frame;
    bool start = false;
    int attempt, timeoutMs;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bReleased) {
        ApiWriteLog("ZephSvrApi: login on a released link ignored");
        return 0;
      }
      m_login.CopyFrom(*pReq);
      attempt = ++m_nAttempt;
      m_bLoginPending = true;
      m_bAutoAttempt = false;
      ++m_nPause;  // a pause before a re-login ends: this login goes first
      timeoutMs = m_nLoginTimeoutMs;
      m_deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      ApiWriteLog("ZephSvrApi: login of %s to %s:%d, attempt %d", pReq->client_id().c_str(), pReq->svr_ip().c_str(),
                  pReq->svr_port(), m_nAttempt);
      if (m_bConnected) {
        frame = LoginFrame();
      } else {
        std::string host, why;
        int port;
        SplitAddress(pReq->svr_ip(), pReq->svr_port(), host, port, why);
        if (!m_link || !m_link->why.empty() || !why.empty() || m_link->host != host || m_link->port != port ||
            m_link->timeoutMs != timeoutMs) {
          replaced = std::move(m_link);
          m_link = NewLink(host, port, timeoutMs, why);
          start = true;
        }
      }
      link = m_link;
    }
    if (replaced) replaced->client.Stop();  // its handler calls are over before the new link's begin
    replaced.reset();
    link->client.PostToHandlerAfter(timeoutMs, [this, attempt](knet::FramedClient::Handler&) { Deadline(attempt); });
    if (!frame.empty()) {
      link->client.Send(frame);
    } else if (start) {
      link->client.Start(link->host, link->port);
    } else {
      link->client.Reconnect();
    }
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
    std::shared_ptr<Link> link;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_bReleased) link = m_link;
    }
    const int rc = link ? link->client.Send(pkg.SerializeAsString()) : -1;
    if (rc != 0) {
      ApiWriteLog("ZephSvrApi: message %d (request %d) not sent: %s", nIdentify, nRequestID,
                  rc == -2 ? "too much waits unwritten" : "no connection");
      if (nIdentify == HFT_ID_MODIFY_CUST_PASSWORD) ApplyPasswordChange(nRequestID, false);
      return -1;
    }
    return 0;
  }

  void Release() override {
    std::shared_ptr<Link> link;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bReleased) return;
      m_bReleased = true;
      m_pSpi = nullptr;
      m_bLoginPending = false;
      m_bRelogin = false;
      m_relogin.Clear();
      m_passwordChanges.clear();
      link = std::move(m_link);
    }
    // Waits for a callback running on the link's thread; what was sent
    // before still goes out as far as the socket takes it.
    if (link) link->client.Stop();
  }

  // ---- the link's thread (one handler call at a time) ----

  void OnConnected(Link& link) {
    std::string first;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!Current(link)) return;
      m_bConnected = true;
      m_bLoggedIn = false;
      m_bConnClosing = false;
      m_bConnReported = m_bLoginPending;
      if (m_bLoginPending) first = LoginFrame();
    }
    if (first.empty()) {
      // Its login timed out while it connected: nobody waits for it.
      link.client.DropConnection();
      return;
    }
    Event(ZEPHSVR_EVENT_CONNECTED);
    link.client.Send(first);
  }

  bool OnFrame(Link& link, const std::string& payload) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!Current(link) || m_bConnClosing) return true;
    }
    HFT::MessagePackage pkg;
    if (!pkg.ParseFromString(payload)) {
      ApiWriteLog("ZephSvrApi: unreadable frame of %zu bytes, link closed", payload.size());
      return false;
    }
    if (!Dispatch(pkg)) Close(link);
    return true;
  }

  void OnDisconnected(Link& link, int reason) {
    bool reported;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!Current(link)) return;
      reported = m_bConnReported;
      m_bConnected = m_bLoggedIn = m_bConnClosing = m_bConnReported = false;
    }
    if (reason == knet::kReasonBadFrame)
      DeliverPendingFailure(ZEPHSVR_ERR_BAD_ANSWER, "后台服务器应答无法解析");
    else
      DeliverPendingFailure(ZEPHSVR_ERR_DISCONNECTED, "与后台服务器的连接已断开");
    if (reported) Event(ZEPHSVR_EVENT_DISCONNECTED);
    Next(link);
  }

  void OnConnectFailed(Link& link) {
    int attempt = 0;
    bool timedOut = false;
    std::string why;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!Current(link)) return;
      if (m_bLoginPending) {
        attempt = m_nAttempt;
        timedOut = Clock::now() >= m_deadline;
        why = link.why.empty() ? (timedOut ? "连接后台服务器超时" : kConnectFailed) : link.why;
      }
    }
    if (attempt != 0) DeliverLogin(attempt, timedOut ? ZEPHSVR_ERR_TIMEOUT : ZEPHSVR_ERR_CONNECT, nullptr, why);
    Next(link);
  }

 private:
  std::shared_ptr<Link> NewLink(const std::string& host, int port, int timeoutMs, const std::string& why) {
    knet::FramedClient::Options options;
    options.maxFrame = zephsvr::kMaxFrame;
    options.connectTimeoutMs = timeoutMs;
    options.retryMs = -1;  // the object decides when to connect
    options.sendTimeoutMs = timeoutMs;
    options.maxQueuedBytes = zephsvr::kMaxFrame + knet::kFrameHeaderSize;
    auto link = std::make_shared<Link>(*this, options);
    link->host = host;
    link->port = port;
    link->timeoutMs = timeoutMs;
    link->why = why;
    return link;
  }

  // Under m_mutex: the handler call comes from the object's link.
  bool Current(const Link& link) const { return !m_bReleased && m_link.get() == &link; }

  // Under m_mutex.
  std::string LoginFrame() const {
    HFT::MessagePackage pkg;
    pkg.set_identify(zephsvr::kIdReqLogin);
    pkg.set_islast(1);
    pkg.set_private_no(m_nAttempt);
    pkg.set_serialized(m_login.SerializeAsString());
    return pkg.SerializeAsString();
  }

  // Closes the connection; the frames behind on it are not handled.
  void Close(Link& link) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bConnClosing = true;
    }
    link.client.DropConnection();
  }

  // A login's time is up: it ends with a time-out, and a link that was not
  // logged in closes.
  void Deadline(int attempt) {
    std::shared_ptr<Link> link;
    bool connected;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bReleased || !m_bLoginPending || attempt != m_nAttempt) return;
      connected = m_bConnected;
      link = m_link;
    }
    DeliverLogin(attempt, ZEPHSVR_ERR_TIMEOUT, nullptr, connected ? "后台服务器应答超时" : "连接后台服务器超时");
    if (connected && !LoggedIn()) Close(*link);
  }

  // After a connection or an attempt ended: a login that waits connects
  // again at once; a lost login is tried again after a pause.
  void Next(Link& link) {
    int pause, delay;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_bReleased) return;
      if (m_bLoginPending) {
        link.client.Reconnect();
        return;
      }
      if (!m_bRelogin) return;
      delay = m_nFirstDelayMs;
      for (int i = 0; i < m_nReloginTries && delay < m_nMaxDelayMs; ++i) delay *= 2;
      if (delay > m_nMaxDelayMs) delay = m_nMaxDelayMs;
      ++m_nReloginTries;
      ApiWriteLog("ZephSvrApi: link of %s to %s:%d down%s%s; login again in %d ms (try %d)",
                  m_relogin.client_id().c_str(), m_relogin.svr_ip().c_str(), m_relogin.svr_port(),
                  m_strLastFailure.empty() ? "" : ": ", m_strLastFailure.c_str(), delay, m_nReloginTries);
      m_strLastFailure.clear();
      pause = ++m_nPause;
    }
    link.client.PostToHandlerAfter(
        delay, [this, pause](knet::FramedClient::Handler& h) { Relogin(static_cast<Link&>(h), pause); });
  }

  // The pause is over unless a ReqLogin or Release ended it: the last good
  // login becomes the pending one.
  void Relogin(Link& link, int pause) {
    int attempt, timeoutMs;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!Current(link) || pause != m_nPause || m_bLoginPending || !m_bRelogin) return;
      m_login.CopyFrom(m_relogin);
      attempt = ++m_nAttempt;
      m_bLoginPending = true;
      m_bAutoAttempt = true;
      timeoutMs = m_nLoginTimeoutMs;
      m_deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    link.client.PostToHandlerAfter(timeoutMs, [this, attempt](knet::FramedClient::Handler&) { Deadline(attempt); });
    link.client.Reconnect();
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

  std::mutex m_mutex;  // everything below
  CZephSvrSpi* m_pSpi = nullptr;
  // The link to the server of the last login; replaced when a login names
  // another server while not connected.
  std::shared_ptr<Link> m_link;
  HFT::ReqLoginData m_login;
  int m_nAttempt = 0;
  bool m_bLoginPending = false;
  bool m_bLoggedIn = false;
  bool m_bReleased = false;
  Clock::time_point m_deadline;
  int m_nLoginTimeoutMs = 10000;  // also the longest stall of a send

  // The connection (the link's thread): open, its frames no longer
  // handled, and whether OnSvrEvent told it connected.
  bool m_bConnected = false;
  bool m_bConnClosing = false;
  bool m_bConnReported = false;

  // The last login the server accepted, password included (memory only): a
  // lost link logs in again with it while m_bRelogin.
  HFT::ReqLoginData m_relogin;
  bool m_bRelogin = false;
  bool m_bAutoAttempt = false;  // the pending login is a re-login
  int m_nReloginTries = 0;      // since the link was last logged in
  int m_nPause = 0;             // numbers the pauses before re-logins; a login or Release ends one
  std::string m_strLastFailure;
  int m_nFirstDelayMs = 500;
  int m_nMaxDelayMs = 10000;
  static constexpr size_t kMaxPasswordChanges = 16;
  std::map<int, std::string> m_passwordChanges;  // request number -> new password
};

// A handler call may release the object's last hold of its link (a login
// naming another server): the link stays alive until the call returns.
void Link::OnConnected() {
  const auto self = shared_from_this();
  api.OnConnected(*this);
}

bool Link::OnFrame(std::string& payload) {
  const auto self = shared_from_this();
  return api.OnFrame(*this, payload);
}

void Link::OnDisconnected(int reason) {
  const auto self = shared_from_this();
  api.OnDisconnected(*this, reason);
}

void Link::OnConnectFailed() {
  const auto self = shared_from_this();
  api.OnConnectFailed(*this);
}

}  // namespace

CZephSvrApi* CZephSvrApi::CreateTradeApi() { return new CZephSvrApiImpl(); }
