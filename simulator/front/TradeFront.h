// The simulated exchange's trade front: serves our CTP trader API over the
// ctpwire link and forwards every request to the exchange, every answer back.
// It applies the platform's flow control per session (FrontLimits, README.md)
// and can deliver events in the awkward orders seen in practice.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BurstLog.h"
#include "CtpWire.h"
#include "FramedServer.h"
#include "auth/LoginChecks.h"
#include "exchange/SimExchange.h"
#include "front/FrontLimits.h"

namespace sim {

class TradeFront : private knet::FramedServer::Handler {
 public:
  // The largest frame a client may send: the largest request (a transfer,
  // about 1 KB) with room to spare. A longer one closes the connection as
  // soon as its length is read, so that a connection holds at most this
  // much of an unfinished frame.
  static constexpr std::size_t kMaxRequestFrame = 4096;
  // What all connections together may hold of unfinished frames.
  static constexpr std::size_t kMaxUnfinishedBytes = std::size_t(16) << 20;
  // Bytes of requests a connection may send before its login is answered
  // (held behind the login while its password waits its turn, or refused):
  // a connection that sends more is closed. With at most 256 connections
  // waiting for their logins, they hold at most 32 MiB of requests.
  static constexpr std::size_t kMaxBytesBeforeLogin = std::size_t(128) << 10;

  explicit TradeFront(SimExchange& exchange, const FrontLimits& limits = FrontLimits());
  ~TradeFront();

  bool Open(int port);  // 127.0.0.1; 0 picks a free port
  int Port() const { return m_server.Port(); }
  void Close();  // closes every connection and its exchange session

  std::size_t ConnectionCount() const { return m_server.ConnectionCount(); }
  // Memory the connections hold for frames not yet whole.
  std::size_t UnfinishedFrameBytes() const { return m_server.UnfinishedFrameBytes(); }
  // Logins waiting for their password check or being checked.
  std::size_t LoginsWaiting() const { return m_checks.Pending(); }
  // How long a login of this name from this address would wait now before
  // its password is checked (LoginThrottle).
  std::chrono::steady_clock::duration LoginDelay(const std::string& user, const std::string& peer) const {
    return m_throttle.Delay(user, peer, std::chrono::steady_clock::now());
  }
  void DropAllConnections();

  // Flow control; new limits apply from the next request on.
  void SetLimits(const FrontLimits& limits);
  FrontLimits Limits() const;
  FlowCounters Flow() const;
  // User names the front keeps per-account session entries for: those
  // logged in or logging in on some connection.
  std::size_t AccountsTracked() const;

  // Order inserts read from every connection so far, and when the last of
  // them was read: a benchmark times a burst's arrival at the front.
  struct InsertsRead {
    std::uint64_t count = 0;
    std::chrono::steady_clock::time_point last{};
  };
  InsertsRead OrderInsertsRead() const;

  // ---- Test controls: orders of events seen in practice -----------------
  // Each arms the next occurrence for a session logged in as the account.
  // The next order return of a fill is held back and sent after its trade.
  void TradeBeforeOrderReturn(const std::string& account);
  // The next insert error return (OnErrRtnOrderInsert) is sent twice.
  void DuplicateNextInsertError(const std::string& account);
  // The next trade return is sent twice.
  void DuplicateNextTrade(const std::string& account);
  // The next order return carries this GBK text as StatusMsg, cut inside a
  // double-byte character at the field's end (the text must be long enough).
  void SplitNextStatusMsg(const std::string& account, const std::string& gbkText);

 private:
  class Session;
  using SessionPtr = std::shared_ptr<Session>;
  using Clock = std::chrono::steady_clock;

  void OnOpen(const knet::ConnectionPtr& conn) override;
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override;
  void OnClose(const knet::ConnectionPtr& conn) override;
  void OnFramesRead() override;

  // A request read by the reactor, handled in arrival order once its round
  // of reads is over: on the reactor when the round is small and nothing is
  // queued, else on the request thread, so that reading a burst's frames
  // does not wait for the exchange's work on each of them.
  static constexpr std::size_t kAnswerHereUpTo = 2;
  // Two, side by side: a burst's sends (one system call per connection,
  // the larger part of an order's cost) go out at about twice the pace of
  // one thread; more did no better on a busy machine.
  static constexpr int kRequestThreads = 2;
  // A request thread's answers to a burst over several sessions wait until
  // no request has come for this long, or until this many sessions wait for
  // theirs (150 us answered a group order about 2 ms later than 300 us).
  static constexpr std::chrono::microseconds kBurstQuiet{300};
  static constexpr std::size_t kMostWritesHeld = 64;
  struct Request {
    SessionPtr session;
    ctpwire::Envelope env;
    Clock::time_point read;
  };
  struct Worker;
  void RequestLoop(Worker& worker);
  Worker& WorkerOf(const Session& s);
  void PostWrite(SessionPtr s);
  // On a request thread working through a burst: the session's answers wait
  // for the end of the burst (RequestLoop). False elsewhere.
  static bool HoldWrite(Session& s);
  static void WriteHeld(std::vector<std::shared_ptr<TradeSink>>& held);
  void Handle(Request& request);
  // A request waiting in its session: for the session's login to be
  // answered (checked: false) or for its next second (checked: true,
  // screened and counted as held).
  struct Held {
    ctpwire::Envelope env;
    bool checked = false;
  };
  bool Screen(Session& s, ctpwire::Envelope& env, Clock::time_point now);
  bool Serve(Session& s, Held& held, Clock::time_point now);

  bool QueryAllowed(Session& s, Clock::time_point now);
  void Forward(Session& s, const ctpwire::Envelope& env, Clock::time_point now);
  // then: a second frame right behind it.
  void SendNow(Session& s, const ctpwire::Envelope& env, const ctpwire::Envelope* then = nullptr);
  void PacerLoop();
  bool Take(std::set<std::string>& armed, const std::string& account);
  std::string TakeSplit(const std::string& account);
  void LoggedIn(Session& s, bool ok);
  void LoggedOut(Session& s);
  void ForgetAccountSession(const std::string& account, Session* s);  // under m_flowMutex
  // login: a login's check (the connection's login deadline and the cap on
  // waiting logins go on applying while it waits its turn).
  void StartCheck(Session& s, const std::string& name, const std::string& password, bool login,
                  std::function<void(const SessionPtr&, bool)> done);
  void StartLogin(Session& s, const CThostFtdcReqUserLoginField& req, int requestId);
  void StartTransfer(Session& s, const ctpwire::Envelope& env);
  void Transfer(Session& s, const CThostFtdcReqTransferField& req, int requestId, bool toFuture,
                const std::string& account, bool matches);
  void Checked(const SessionPtr& s, const CThostFtdcReqUserLoginField& req, int requestId, bool matches);
  bool OthersOverLimit(Session& s, const std::string& account);  // under m_flowMutex
  enum class Place { kTaken, kFull, kGone };
  Place TakeSessionPlace(Session& s, const std::string& account);
  void RefuseTooManySessions(Session& s, const CThostFtdcReqUserLoginField& req, int requestId);
  bool AdmitBeforeLogin(Session& s);
  void CloseOverLimit(Session& s, knet::BurstLog& log, const char* why);
  void KickPacer();

  SimExchange& m_exchange;
  knet::FramedServer m_server;
  std::mutex m_mutex;
  std::map<std::uint64_t, SessionPtr> m_sessions;

  mutable std::mutex m_flowMutex;
  FrontLimits m_limits;
  FlowCounters m_flow;
  // Logged in, or past the password check and waiting for the exchange's answer.
  std::map<std::string, std::set<Session*>> m_accountSessions;
  std::set<std::string> m_tradeFirst, m_duplicateError, m_duplicateTrade;
  std::map<std::string, std::string> m_splitText;

  // Written by the reactor thread only; the count is stored after the time.
  std::atomic<std::uint64_t> m_insertsRead{0};
  std::atomic<std::int64_t> m_lastInsertRead{0};

  std::vector<Request> m_round;  // the reactor's round of reads
  // The request threads. A session's requests all go to one of them, so
  // that they keep their order, and a burst over many sessions is matched
  // and answered by them side by side.
  struct Worker {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Request> requests;
    std::vector<SessionPtr> writes;  // sessions whose delivered frames it writes
    bool waiting = false;            // sleeps on cv: it is idle
    bool stop = false;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Worker>> m_workers;

  std::mutex m_pacerMutex;
  std::condition_variable m_pacerCv;
  bool m_pacerStop = false;
  std::uint64_t m_pacerKicks = 0;  // requests held since the pacer last looked
  std::thread m_pacer;

  // Closes for a limit, one log line per run of each.
  std::mutex m_logMutex;
  knet::BurstLog m_tooManyHeld, m_tooManyBeforeLogin, m_tooMuchBeforeLogin;

  // Password checks run here, off the request thread; declared last so
  // that its threads end before anything they use.
  LoginThrottle m_throttle;
  LoginChecks m_checks;
};

}  // namespace sim
