// A scripted CTP trade front on 127.0.0.1 for the library's tests: records
// every request as it arrives (time, type, request id, record) and answers as
// the test asks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CtpWire.h"
#include "FramedServer.h"

// One request as the front received it. user comes from the connection's accepted login, or from
// the login record itself for a login request.
struct FrontRequest {
  std::chrono::steady_clock::time_point at;
  unsigned type = 0;
  int request_id = 0;
  std::string record;  // raw bytes of the CTP record
  std::string user;    // the connection's logged-in account, "" before

  template <class R>
  R As() const {
    // Unless the byte count matches R exactly, the result stays all zeros, so reading the wrong
    // type gives zeros rather than reading past the record.
    R r;
    std::memset(&r, 0, sizeof r);
    if (record.size() == sizeof r) std::memcpy(&r, record.data(), sizeof r);
    return r;
  }
};

// Parses each incoming frame as an Envelope, records it under m_lock, wakes any waiters, then
// answers it through Respond unless its type is stalled. The scripting setters only change maps
// under m_lock, and Respond reads them again for every request, so a script applies to requests
// that arrive after it is set. Answers are sent without holding the lock.
class FakeTradeFront : private knet::FramedServer::Handler {
 public:
  FakeTradeFront() : m_server(*this, Options(), "fake-trade-front") {}
  ~FakeTradeFront() { m_server.Close(); }

  // Port 0 lets the system pick a free port; Port() reports the one chosen.
  bool Open() { return m_server.Open(0); }
  int Port() const { return m_server.Port(); }

  // Scripting, keyed by account.
  void SetMaxOrderRef(const std::string& account, const std::string& ref) {
    Locked([&] { m_maxRef[account] = ref; });
  }
  // A refused login gets the error and no record. The connection is never bound to the account, so
  // any later request on it is recorded with an empty user.
  void RefuseLogins(const std::string& account, int error) {
    Locked([&] { m_refuse[account] = error; });
  }
  // Applies once: the account's next settlement confirm gets the error, and then the entry is
  // removed.
  void RefuseSettlement(const std::string& account, int error) {
    Locked([&] { m_refuseSettle[account] = error; });
  }
  // The query limits the login answers announce (0: none), as a real front's
  // flow control does.
  void AnnounceFlowLimits(int in_flight, int per_second) {
    // Sent only in successful login answers; logins that have already been answered keep the
    // values they got.
    Locked([&] {
      m_queryInFlight = in_flight;
      m_queryPerSecond = per_second;
    });
  }
  // Answers of this request type are not sent (a stalled front).
  void Stall(unsigned request_type, bool on = true) {
    // The void casts let insert and erase share one conditional expression.
    Locked([&] { on ? (void)m_stalled.insert(request_type) : (void)m_stalled.erase(request_type); });
  }
  // Answers the stalled requests of this type that came so far, late.
  void AnswerStalled(unsigned request_type) {
    // Held requests are taken out under the lock and answered after it is released, because
    // Respond locks m_lock itself and std::mutex cannot be locked twice by one thread.
    std::vector<std::pair<knet::ConnectionPtr, FrontRequest>> late;
    Locked([&] {
      for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->second.type == request_type) {
          late.push_back(*it);
          it = m_held.erase(it);
        } else {
          ++it;
        }
      }
    });
    // Answered in arrival order, and still subject to any queued refusals.
    for (const auto& held : late) Respond(held.first, held.second);
  }
  // Drops every connection; the library reconnects.
  void DropAll() {
    // Connections are copied under the lock and dropped after it is released, so m_lock is not
    // held while they close.
    std::vector<knet::ConnectionPtr> conns;
    Locked([&] {
      for (auto& c : m_conns) conns.push_back(c.second);
    });
    for (auto& c : conns) c->Drop();
  }
  // Sends an order return to every connection of the account; a SessionID of
  // 0 becomes the connection's own session.
  void SendOrderReturn(const std::string& account, const CThostFtdcOrderField& order) {
    // Only connections whose login was accepted for the account and that are still open receive
    // the return.
    std::vector<knet::ConnectionPtr> conns;
    Locked([&] {
      for (auto& u : m_users)
        if (u.second == account && m_conns.count(u.first)) conns.push_back(m_conns[u.first]);
    });
    for (auto& c : conns) {
      CThostFtdcOrderField copy = order;
      // For example, an order with SessionID 0 sent over connection 7 arrives as session 7, the
      // same SessionID that connection's login answer reported.
      if (copy.SessionID == 0) copy.SessionID = static_cast<int>(c->Id());
      ctpwire::Envelope env;
      env.set_type(ctpwire::RTN_ORDER);
      ctpwire::SetRecord(env, &copy);
      std::string payload;
      env.SerializeToString(&payload);
      c->Send(payload);
    }
  }

  // The next requests of this type are each answered with one of these
  // errors in turn, as OnRspError (the front's flow control does so), or
  // with a text that starts "own:" through the query's own answer callback.
  void RefuseRequests(unsigned request_type, const std::vector<std::pair<int, std::string>>& errors) {
    // Errors are appended to a per-type queue; Respond takes one entry per request, oldest first.
    // An entry whose error is 0 is used up, but the request is then answered normally.
    Locked([&] {
      auto& queue = m_refuseQuery[request_type];
      queue.insert(queue.end(), errors.begin(), errors.end());
    });
  }
  // Fund queries are answered without a record (an account the front has
  // none for).
  void EmptyFunds(bool on = true) {
    Locked([&] { m_emptyFunds = on; });
  }

  // The account's order queries are answered with these orders (null record
  // when empty).
  void SetOrderQueryAnswer(const std::string& account, const std::vector<CThostFtdcOrderField>& orders) {
    Locked([&] { m_orderAnswer[account] = orders; });
  }
  // SessionID of the account's last accepted login, 0 before.
  int LastSession(const std::string& account) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_lastSession.find(account);
    return it == m_lastSession.end() ? 0 : it->second;
  }

  std::vector<FrontRequest> Requests() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A copy, so callers can read it while new requests keep arriving.
    return m_requests;
  }
  // An empty user matches every request, including those recorded before any login.
  std::vector<FrontRequest> RequestsOf(unsigned type, const std::string& user = "") {
    std::vector<FrontRequest> out;
    for (const FrontRequest& r : Requests())
      if (r.type == type && (user.empty() || r.user == user)) out.push_back(r);
    return out;
  }
  bool WaitForRequests(unsigned type, size_t count, const std::string& user = "",
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(m_lock);
    // OnFrame notifies after each recorded request, and the count is taken again each time. The
    // result is false if fewer than count matching requests arrived within the timeout.
    return m_cond.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const FrontRequest& r : m_requests) n += (r.type == type && (user.empty() || r.user == user));
      return n >= count;
    });
  }
  size_t Connections() const { return m_server.ConnectionCount(); }

 private:
  // A connection stays open whatever its login, however long a slow run takes.
  static knet::FramedServer::Options Options() {
    knet::FramedServer::Options o;
    o.loginDeadlineMs = 0;
    return o;
  }
  template <class Fn>
  void Locked(Fn fn) {
    std::lock_guard<std::mutex> guard(m_lock);
    fn();
  }

  void OnOpen(const knet::ConnectionPtr& conn) override {
    Locked([&] { m_conns[conn->Id()] = conn; });
  }
  void OnClose(const knet::ConnectionPtr& conn) override {
    Locked([&] {
      // Removing both entries keeps SendOrderReturn and DropAll away from a closed connection.
      m_conns.erase(conn->Id());
      m_users.erase(conn->Id());
    });
  }

  template <class R>
  static ctpwire::Envelope Envelope(unsigned type, const R* record, int request_id, int error = 0,
                                    const std::string& text = "", bool is_last = true) {
    ctpwire::Envelope env;
    env.set_type(type);
    env.set_request_id(request_id);
    env.set_is_last(is_last);
    ctpwire::SetRecord(env, record);
    ctpwire::SetError(env, error, text);
    return env;
  }
  static void Send(const knet::ConnectionPtr& conn, const ctpwire::Envelope& env) {
    std::string payload;
    env.SerializeToString(&payload);
    conn->Send(payload);
  }
  template <class R>
  static void Answer(const knet::ConnectionPtr& conn, unsigned type, const R* record, int request_id, int error = 0,
                     const std::string& text = "", bool is_last = true) {
    Send(conn, Envelope(type, record, request_id, error, text, is_last));
  }

  // An unparsable payload is not recorded, and false is returned. Every parsed request is
  // recorded, including stalled and refused ones.
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    ctpwire::Envelope env;
    if (!env.ParseFromString(payload)) return false;
    FrontRequest req;
    req.at = std::chrono::steady_clock::now();
    req.type = env.type();
    req.request_id = env.request_id();
    req.record = env.record();
    bool stalled = false;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto u = m_users.find(conn->Id());
      if (u != m_users.end()) req.user = u->second;
      // The login record names the user, and the connection is bound to it only when no refusal is
      // scripted for that account.
      if (req.type == ctpwire::REQ_USER_LOGIN) {
        req.user = req.As<CThostFtdcReqUserLoginField>().UserID;
        if (!m_refuse.count(req.user)) {
          m_users[conn->Id()] = req.user;
          m_lastSession[req.user] = static_cast<int>(conn->Id());
        }
      }
      stalled = m_stalled.count(req.type) > 0;
      // A stalled request is held, and answered only through AnswerStalled.
      if (stalled) m_held.emplace_back(conn, req);
      m_requests.push_back(req);
    }
    // Notified after the lock is released, so waiters can take it at once.
    m_cond.notify_all();
    if (!stalled) Respond(conn, req);
    return true;
  }

  void Respond(const knet::ConnectionPtr& conn, const FrontRequest& req) {
    // Takes the oldest queued refusal for this request's type, if there is one.
    std::pair<int, std::string> refusal{0, ""};
    Locked([&] {
      auto it = m_refuseQuery.find(req.type);
      if (it == m_refuseQuery.end() || it->second.empty()) return;
      refusal = it->second.front();
      it->second.erase(it->second.begin());
    });
    if (refusal.first != 0) {
      // An error answer without a record: OnRspError, or the query's own
      // answer callback.
      const bool own = refusal.second.rfind("own:", 0) == 0;
      const std::string text = own ? refusal.second.substr(4) : refusal.second;
      // An answer's type is the request's type plus 100 throughout this front.
      Answer<CThostFtdcRspInfoField>(conn, own ? req.type + 100 : static_cast<unsigned>(ctpwire::RSP_ERROR), nullptr,
                                     req.request_id, refusal.first, text);
      return;
    }
    switch (req.type) {
      case ctpwire::REQ_USER_LOGIN: {
        // Accounts without a scripted MaxOrderRef get "0".
        std::string max_ref = "0";
        int refuse = 0;
        int in_flight = 0, per_second = 0;
        Locked([&] {
          if (m_maxRef.count(req.user)) max_ref = m_maxRef[req.user];
          if (m_refuse.count(req.user)) refuse = m_refuse[req.user];
          in_flight = m_queryInFlight;
          per_second = m_queryPerSecond;
        });
        CThostFtdcRspUserLoginField rsp;
        std::memset(&rsp, 0, sizeof rsp);
        std::strcpy(rsp.TradingDay, "20261212");
        // The record was zero-filled and at most size-1 bytes are copied, so the field stays
        // terminated.
        std::strncpy(rsp.UserID, req.user.c_str(), sizeof rsp.UserID - 1);
        rsp.FrontID = 1;
        rsp.SessionID = static_cast<int>(conn->Id());
        std::strncpy(rsp.MaxOrderRef, max_ref.c_str(), sizeof rsp.MaxOrderRef - 1);
        // A refused login carries neither a record nor flow limits.
        ctpwire::Envelope env = Envelope(ctpwire::RSP_USER_LOGIN, refuse ? nullptr : &rsp, req.request_id, refuse,
                                         refuse ? "login refused" : "");
        if (!refuse) {
          env.set_query_in_flight(in_flight);
          env.set_query_per_second(per_second);
        }
        Send(conn, env);
        break;
      }
      case ctpwire::REQ_USER_LOGOUT: {
        // The logout request's record is echoed back as the answer.
        CThostFtdcUserLogoutField rsp = req.As<CThostFtdcUserLogoutField>();
        Answer(conn, ctpwire::RSP_USER_LOGOUT, &rsp, req.request_id);
        break;
      }
      case ctpwire::REQ_SETTLEMENT_INFO_CONFIRM: {
        CThostFtdcSettlementInfoConfirmField rsp = req.As<CThostFtdcSettlementInfoConfirmField>();
        int error = 0;
        // The scripted refusal is used up by this first confirm; later confirms succeed.
        Locked([&] {
          auto it = m_refuseSettle.find(req.user);
          if (it != m_refuseSettle.end()) {
            error = it->second;
            m_refuseSettle.erase(it);
          }
        });
        Answer(conn, ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, &rsp, req.request_id, error, error ? "refused" : "");
        break;
      }
      case ctpwire::REQ_QRY_ORDER: {
        std::vector<CThostFtdcOrderField> orders;
        Locked([&] {
          auto it = m_orderAnswer.find(req.user);
          if (it != m_orderAnswer.end()) orders = it->second;
        });
        // No scripted orders gives a single answer with no record. Otherwise each order gets its
        // own answer, and only the last is marked is_last; for 3 orders that is false, false,
        // true.
        if (orders.empty()) {
          Answer<CThostFtdcOrderField>(conn, req.type + 100, nullptr, req.request_id);
        }
        for (size_t i = 0; i < orders.size(); ++i) {
          Answer(conn, req.type + 100, &orders[i], req.request_id, 0, "", i + 1 == orders.size());
        }
        break;
      }
      case ctpwire::REQ_QRY_TRADING_ACCOUNT: {
        bool empty = false;
        Locked([&] { empty = m_emptyFunds; });
        // A fund answer with no record, as for an account the front has none for.
        if (empty) {
          Answer<CThostFtdcTradingAccountField>(conn, req.type + 100, nullptr, req.request_id);
          break;
        }
        // The account's fund, all zero.
        CThostFtdcTradingAccountField fund;
        // Zero-filled apart from the AccountID, which is the connection's logged-in user.
        std::memset(&fund, 0, sizeof fund);
        std::strncpy(fund.AccountID, req.user.c_str(), sizeof fund.AccountID - 1);
        Answer(conn, req.type + 100, &fund, req.request_id);
        break;
      }
      // Each of these queries gets a single final answer with no record.
      case ctpwire::REQ_QRY_INVESTOR_POSITION:
      case ctpwire::REQ_QRY_TRADE:
      case ctpwire::REQ_QRY_INVESTOR:
      case ctpwire::REQ_QRY_INSTRUMENT:
      case ctpwire::REQ_QRY_INSTRUMENT_COMMISSION_RATE:
      case ctpwire::REQ_QRY_INSTRUMENT_MARGIN_RATE:
      case ctpwire::REQ_QRY_CONTRACT_BANK:
      case ctpwire::REQ_QRY_ACCOUNTREGISTER:
      case ctpwire::REQ_QRY_TRANSFER_SERIAL:
        // An empty answer: nothing found.
        Answer<CThostFtdcRspInfoField>(conn, req.type + 100, nullptr, req.request_id);
        break;
      // Any other request type, order inserts included, gets no answer from this front.
      default:
        break;
    }
  }

  knet::FramedServer m_server;
  std::mutex m_lock;
  std::condition_variable m_cond;
  // Keyed by connection id; only open connections are present.
  std::map<std::uint64_t, knet::ConnectionPtr> m_conns;
  // Connection id to the account whose login was accepted on it.
  std::map<std::uint64_t, std::string> m_users;
  std::map<std::string, std::string> m_maxRef;
  std::map<std::string, int> m_refuse;
  std::map<std::string, int> m_refuseSettle;
  std::set<unsigned> m_stalled;
  std::vector<std::pair<knet::ConnectionPtr, FrontRequest>> m_held;  // stalled, unanswered
  int m_queryInFlight = 0;
  int m_queryPerSecond = 0;
  std::map<std::string, std::vector<CThostFtdcOrderField>> m_orderAnswer;
  std::map<unsigned, std::vector<std::pair<int, std::string>>> m_refuseQuery;
  bool m_emptyFunds = false;
  std::map<std::string, int> m_lastSession;
  // Every parsed request in arrival order; WaitForRequests counts against it.
  std::vector<FrontRequest> m_requests;
};
