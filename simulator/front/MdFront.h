// The simulated exchange's market-data front: serves our CTP market-data API
// over the ctpwire link.
//
// Its transport is knet::FramedServer, with the options that ration what a
// client costs: the exchange's delivery thread only queues a session's
// frames; the server's reactor thread writes them without blocking. Each
// connection's queue is bounded: a client that stops reading until its
// queue is full is dropped, as a live front drops a slow reader, and never
// holds up the others: what it left queued is freed, and its exchange
// session closed, on the server's reaper thread.
//
// The reactor thread never checks a password: logins of accounts go to a pool
// of their own (LoginChecks), one at a time per account, slowed down after
// failures (LoginThrottle). A connection's next request is read once the
// exchange has answered the ones before it, so that what one client's
// requests cost stays bounded (README.md).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BurstLog.h"
#include "CtpWire.h"
#include "FramedServer.h"
#include "auth/LoginChecks.h"
#include "auth/LoginThrottle.h"
#include "exchange/SimExchange.h"

namespace sim {

// Error of a subscription request naming more contracts than one may.
constexpr int kErrFrontTooManyInstruments = 93;

class MdFront : private knet::FramedServer::Handler {
 public:
  // Memory a connection's frames waiting for its socket may take before it
  // is dropped.
  static constexpr std::size_t kQueueBytes = std::size_t(16) << 20;
  // Largest frame a client may send: a subscription of 1024 contracts takes
  // about 33 KB.
  static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
  // Bytes of unfinished frames all connections together may hold.
  static constexpr std::size_t kHeldBytes = std::size_t(16) << 20;
  // Contracts one subscription or unsubscription may name.
  static constexpr std::size_t kMaxInstruments = 1024;
  // A connection's next request waits while this much of its answers is
  // still unsent.
  static constexpr std::size_t kAnswerBacklog = std::size_t(1) << 20;
  // Sessions of the market-data user, who needs no password.
  static constexpr std::size_t kMaxPublicSessions = 256;
  // Memory the queues of all connections together may take; beyond it a
  // connection with kBehindBytes or more waiting is dropped when more comes
  // for it.
  static constexpr std::size_t kTotalQueueBytes = std::size_t(64) << 20;
  static constexpr std::size_t kBehindBytes = std::size_t(64) << 10;
  // A session of the market-data user keeps its place this long after its
  // login, time to subscribe; after it a new login may take the place.
  static constexpr std::chrono::milliseconds kPlaceGrace{2000};
  // A session of the market-data user seen reading within this long keeps
  // its place whatever logs in: only one that has read nothing for longer
  // gives it up.
  static constexpr std::chrono::milliseconds kUnreadGrace{2000};
  // What a peer may leave unread in its socket, beyond what came since the
  // front last looked, and still count as reading.
  static constexpr std::uint32_t kUnreadWindow = 4096;

  struct Options {
    std::size_t queueBytes = kQueueBytes;
    // A connection whose market-data login has not succeeded this long
    // after it was accepted is closed (0: never).
    int loginDeadlineMs = 10000;
    // Open connections not yet logged in: while this many are, a new
    // connection closes the one of them that has waited longest, of those
    // without a login on the password threads first (0: no cap). A client
    // that logs in at once, or whose login waits for its check, is never
    // kept out by others that only connect.
    std::size_t maxPending = 256;
    // A frame announcing a longer payload closes its connection.
    std::size_t maxRequestBytes = kMaxRequestBytes;
    // Beyond it, the connections that have held an unfinished frame
    // longest are closed.
    std::size_t heldBytes = kHeldBytes;
    // A login of the market-data user beyond it takes the place of one of
    // its sessions (README.md, Bounds of the market-data front; 0: no cap).
    std::size_t maxPublicSessions = kMaxPublicSessions;
    // The queues of all connections together (0: no bound of its own).
    std::size_t totalQueueBytes = kTotalQueueBytes;
    // Sessions of one account, as the trade front's sessions_per_account
    // caps trade sessions: logged in, or past their password check, as the
    // account. A login beyond is refused (0: no cap).
    std::size_t sessionsPerAccount = 6;
  };

  explicit MdFront(SimExchange& exchange);
  MdFront(SimExchange& exchange, Options options);
  ~MdFront();
  MdFront(const MdFront&) = delete;
  MdFront& operator=(const MdFront&) = delete;

  bool Open(int port);  // 127.0.0.1; 0 picks a free port
  int Port() const { return m_server.Port(); }
  void Close();  // closes every connection and its exchange session

  // Connections open, or closed with their exchange session still open.
  std::size_t ConnectionCount() const;
  // Every connection is closed after what was queued for it so far.
  void DropAllConnections();
  // Connections dropped because their queue was full.
  std::uint64_t SlowReadersDropped() const { return m_server.QueueDrops(); }
  // Open connections not yet logged in.
  std::size_t PendingCount() const { return m_server.PendingCount(); }
  // Sessions logged in, or logging in, as the market-data user.
  std::size_t PublicSessions() const { return m_publicSessions.load(); }
  // Sessions logged in, or past their password check, as accounts.
  std::size_t AccountSessions() const;
  // Bytes the front holds of frames not yet whole (buffers' capacity).
  std::size_t HeldBytes() const { return m_server.UnfinishedFrameBytes(); }
  // Memory of answers and quotes waiting for the clients' sockets.
  std::size_t QueuedBytes() const;
  // Logins whose password check waited for earlier failures.
  std::uint64_t LoginsDelayed() const { return m_checks.Delayed(); }
  // Logins waiting for their password check or being checked.
  std::size_t LoginsWaiting() const { return m_checks.Pending(); }
  // Logins whose connection closed before their check: never checked.
  std::uint64_t LoginsDropped() const { return m_checks.Dropped(); }

 private:
  class Session;
  struct Conn;
  using ConnPtr = std::shared_ptr<Conn>;
  using Clock = std::chrono::steady_clock;

  static knet::FramedServer::Options ServerOptions(const Options& options);

  // The server's reactor thread.
  void OnOpen(const knet::ConnectionPtr& link) override;
  bool OnFrame(const knet::ConnectionPtr& link, std::string& payload) override;
  void OnClose(const knet::ConnectionPtr& link) override;
  // The server's reaper thread: closes the exchange session.
  void OnReaped(const knet::ConnectionPtr& link) override;
  // Takes the connection id out of `from`, into `to` when given.
  ConnPtr Move(std::map<std::uint64_t, ConnPtr>& from, std::uint64_t id, std::map<std::uint64_t, ConnPtr>* to);

  bool OnFrame(Conn& c, const std::string& payload);
  void Login(Conn& c, const CThostFtdcReqUserLoginField& req, int requestId);
  void Subscription(Conn& c, bool subscribe, std::vector<std::string>& ids, int requestId);
  // The front's own answer, in place of `answers` the exchange owed.
  void Answer(Conn& c, const ctpwire::Envelope& env, long answers = 0);

  // Delivery thread (or any thread, for the front's own answers): queues
  // c's frames. answers: how many answers to requests the frames hold.
  void Queue(Conn& c, std::string& frames, long answers);
  void TakePublicPlace(Conn& c);
  void LeavePublicPlace(Conn& c);
  // Reactor thread, all places taken: the session of the market-data user
  // that gives its place to c's login (none: c is refused).
  ConnPtr PlaceToGive(const Conn& c);
  // Reactor thread: whether c's peer reads what is sent to it, by the window
  // its socket advertises; notes when it was last seen reading.
  void SampleReading(Conn& c, Clock::time_point now);
  // Any thread. Full: the account's places are taken by other connections.
  bool AccountFull(Conn& c, const std::string& account) const;
  enum class Place { kTaken, kFull, kGone };
  Place TakeAccountPlace(Conn& c, const std::string& account);
  // forGood: the connection is reaped and takes no place again.
  void LeaveAccountPlace(Conn& c, bool forGood = false);

  SimExchange& m_exchange;
  const Options m_options;
  const std::string m_mdUser;

  // Open connections; written by the reactor thread only, under
  // m_connsMutex; it reads without. Closed ones wait in m_reaping for the
  // reaper.
  mutable std::mutex m_connsMutex;
  std::map<std::uint64_t, ConnPtr> m_conns, m_reaping;

  std::atomic<std::size_t> m_publicSessions{0};
  std::uint64_t m_publicLogins = 0;    // reactor thread: numbers the market-data user's logins
  Clock::time_point m_readingSampled;  // reactor thread: when PlaceToGive last sampled every session
  // The connections holding each account's places (Conn::place).
  mutable std::mutex m_placesMutex;
  std::map<std::string, std::set<Conn*>> m_accountPlaces;

  knet::BurstLog m_publicFull, m_placeGiven;  // reactor thread

  // Declared after what its handler calls use.
  knet::FramedServer m_server;

  // Password checks run here, off the reactor thread; declared last so
  // that its threads end before anything they use.
  LoginThrottle m_throttle;
  LoginChecks m_checks{m_throttle};
};

}  // namespace sim
