// The simulated back-office server: trader logins against salted password
// hashes, notices, password change, each trader's highest batch number and
// the batch numbers of working orders, over the ZephSvrApi link.
//
// Data file (read once, see README.md): traders and notices. State file (read
// at start): changed passwords, highest batch numbers and batch records; each
// change is appended to it, and it is rewritten whole now and then.
//
// Threads: the network side calls in on the server's one reactor thread; the
// logins that come over the network are checked on the password threads
// (sim::LoginChecks: one check at a time per trader, each after the delay
// the failures before it earned), which answer them and the frames that came
// behind them. Every public member is also safe from other threads (one
// lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "BurstLog.h"
#include "auth/LoginChecks.h"
#include "auth/LoginThrottle.h"

namespace sim {
class StateWriter;
}  // namespace sim

namespace knet {
class FramedServer;
class ServerConnection;
}  // namespace knet

namespace HFT {
class ModifyCustPassword;
}  // namespace HFT

namespace simbo {

struct TraderRecord {
  std::string line;  // the salted hash, as sim::MakePasswordLine makes it
};

// One working order's batch number, filed under the order's own date.
struct BatchRecord {
  std::string account_no;
  std::string trade_date;
  int local_no = 0;
  int front_id = 0;
  int session_id = 0;
  int batch_no = 0;
};

struct BackOfficeLimits {
  // Batch records one trader keeps for one order date; more are refused.
  int recordsPerTraderDay = 10000;
  // Order dates one trader keeps records of; a new one drops the oldest.
  int daysPerTrader = 5;
  // After the n-th failed login of an account, the next login of it is
  // checked no sooner than firstDelay * 2^(n-1) (at most maxDelay) after
  // that failure; so is one from a peer address after its n-th failure,
  // when its name has failed too. A success clears the account's count; a
  // count is forgotten forgetAfter after its last failure. Names not on file
  // count as traders do. With logins of a name checked one behind the other,
  // maxDelay of 1 s keeps a name's guesses at one a second and its owner's
  // wait at about a second per connection guessing it.
  std::chrono::milliseconds firstDelay{200};
  std::chrono::milliseconds maxDelay{1000};
  std::chrono::milliseconds forgetAfter{15 * 60 * 1000};
  // The state file is rewritten whole once this many changes were appended
  // (and at least as many as it holds records).
  int appendsBeforeRewrite = 4096;
};

class BackOfficeServer {
 public:
  BackOfficeServer();
  ~BackOfficeServer();
  BackOfficeServer(const BackOfficeServer&) = delete;
  BackOfficeServer& operator=(const BackOfficeServer&) = delete;

  // Reads the traders and notices; false with a reason when the file cannot
  // be read or a line is malformed (nothing is taken from it then).
  bool LoadData(const std::string& dataFile, std::string* reason = nullptr);
  // Adds or replaces a trader (tests and tools).
  void AddTrader(const std::string& clientId, const std::string& password);
  void AddNotice(const std::string& text);
  void SetLimits(const BackOfficeLimits& limits);
  // Reads the state file when it exists and writes every change to it. False
  // with a reason when it exists but is unreadable, malformed or cut short;
  // the file is left as it is then.
  bool UseStateFile(const std::string& stateFile, std::string* reason = nullptr);

  // Listens on 127.0.0.1:port (0: a free port).
  bool Open(int port);
  int Port() const;
  void Close();

  // One frame of session sessionId; appends the frames to send back. False
  // when the frame is malformed and the connection must be closed. A login
  // is checked here at once (its failure still counts for the delays).
  bool HandleFrame(std::uint64_t sessionId, const std::string& payload, std::vector<std::string>& replies);
  void EndSession(std::uint64_t sessionId);

  // Sessions kept: connections open, and those whose client left while a
  // login of theirs is checked.
  std::size_t SessionCount() const;
  // Bytes of the query answers kept made, their keys counted with them.
  std::size_t CachedAnswerBytes() const;

  int MaxBatchNo(const std::string& clientId) const;
  // The records of every trader for the account (inspection).
  std::vector<BatchRecord> BatchRecords(const std::string& accountNo, const std::string& tradeDate) const;
  bool CheckPassword(const std::string& clientId, const std::string& password) const;

 private:
  using ConnectionPtr = std::shared_ptr<knet::ServerConnection>;
  using Clock = std::chrono::steady_clock;

  struct Session {
    std::string trader;
    std::string peer;
    ConnectionPtr conn;
    bool loggedIn = false;
    bool busy = false;             // a login or a password change is being checked
    std::uint64_t check = 0;       // its check (LoginChecks id)
    bool closed = false;           // the peer left while it was
    Clock::time_point opened{};    // when its connection was accepted
    std::deque<std::string> held;  // frames that came behind it
    std::size_t heldBytes = 0;     // their bytes, in m_heldBytes
    std::size_t largeFrames = 0;   // bytes of its frames of kLargeFrameBytes or more
    std::size_t mostQueued = 0;    // the most of its answers seen unread
  };
  // owner ("" for records of files without owners), account, date, local, front, session
  using BatchKey = std::tuple<std::string, std::string, std::string, int, int, int>;

  class NetHandler;
  friend class NetHandler;

  static sim::LoginThrottle::Policy ThrottlePolicy(const BackOfficeLimits& limits);

  bool OnNetFrame(const ConnectionPtr& conn, const std::string& payload);
  // One frame; queueChecks: its password checks go to the password threads
  // (otherwise they are made here and now).
  bool HandleLocked(std::uint64_t sessionId, const std::string& payload, bool queueChecks,
                    std::vector<std::string>& replies);
  // A request frame being handled, and where its answers go.
  struct Request {
    std::uint64_t sessionId;
    int identify, requestNo;
    int answerId;  // 0: the message has no answer
    const std::string& body;
    bool queueChecks;
    std::vector<std::string>& replies;
  };
  void ReplyLocked(const Request& r, int id, int retcode, const std::string& text, const std::string& data);
  // Logs the refusal and answers it, when the message has an answer.
  void RefuseLocked(const Request& r, int retcode, const char* text, const char* why);
  // The check of a password of the session on the password threads; the
  // frames that come behind it wait for it.
  void QueueCheckLocked(std::uint64_t sessionId, Session& session, const std::string& name, const std::string& password,
                        sim::LoginChecks::Done done);
  // Each request, by its message.
  void LoginLocked(const Request& r, Session& session);
  void ModifyPasswordLocked(const Request& r, Session& session);
  void MaxBatchNoLocked(const Request& r, const Session& session);
  void QryMaxBatchNoLocked(const Request& r, const Session& session);
  void OrderBatchInfoLocked(const Request& r, const Session& session);
  void QryOrderBatchInfoLocked(const Request& r, const Session& session);
  void LoginAnsweredLocked(std::uint64_t sessionId, int requestNo, const std::string& clientId, bool known, bool ok,
                           std::vector<std::string>& replies);
  // Sends the replies of a check, then runs the held frames behind it.
  void ReleaseHeldLocked(std::uint64_t sessionId, std::vector<std::string> replies);
  // Sends replies (and clears them) within the bound on a trader's unread answers.
  void SendLocked(std::uint64_t sessionId, std::vector<std::string>& replies);
  // True when the allocator should hand memory back.
  bool EndSessionLocked(std::uint64_t sessionId);
  const std::string& RecordsAnswerLocked(const std::string& owner, const std::string& accountNo,
                                         const std::string& tradeDate);
  void ForgetAnswersLocked();
  // Drops the trader's answers when no session of his is logged in.
  void ForgetAnswersOfLocked(const std::string& trader);
  // Forgets a session and what it holds.
  std::map<std::uint64_t, Session>::iterator EraseSessionLocked(std::map<std::uint64_t, Session>::iterator it);
  // Ends a session whose peer left while its login waited.
  void ForgetLingeringLocked(std::map<std::uint64_t, Session>::iterator it);
  // A password thread: a check of the session is done; answer makes its
  // answer under the lock.
  void Checked(std::uint64_t sessionId, const std::function<void(std::vector<std::string>& replies)>& answer);
  // The trader's stored line, or the stand-in for a name not on file.
  std::string StoredLine(const std::string& clientId) const;
  void ChangePasswordLocked(std::uint64_t sessionId, int requestNo, const HFT::ModifyCustPassword& req, bool oldMatches,
                            std::vector<std::string>& replies);

  std::vector<BatchRecord> RecordsLocked(const std::string& owner, bool everyOwner, const std::string& accountNo,
                                         const std::string& tradeDate) const;
  bool PutBatchLocked(const std::string& owner, const BatchRecord& r, std::vector<std::string>& changes);
  bool ApplyStateLine(const std::string& line);
  std::string StateLineOf(const BatchKey& key, int batchNo) const;
  bool LoadStateLocked(const std::string& file, std::string* reason);
  bool SaveLocked(const std::vector<std::string>& changes);
  bool RewriteLocked();
  bool OpenWriterLocked(const std::string& file, bool append, int appended, std::string* reason);

  mutable std::mutex m_mutex;
  std::map<std::string, TraderRecord> m_traders;
  std::vector<std::string> m_notices;
  std::map<std::string, int> m_maxBatch;
  std::map<BatchKey, int> m_batches;
  std::map<std::pair<std::string, std::string>, int> m_recordsPerDay;  // owner, date
  // Query answers made (owner, account, date), dropped with any change of records.
  std::map<std::tuple<std::string, std::string, std::string>, std::string> m_answers;
  std::size_t m_answerBytes = 0;  // their bytes and their keys'
  std::size_t m_heldBytes = 0;    // frames held behind password checks, in all sessions
  std::size_t m_freedQueued = 0;  // unread answers of sessions gone since the last trim
  std::map<std::uint64_t, Session> m_sessions;
  std::size_t m_lingering = 0;                       // sessions closed while their logins wait
  std::map<std::string, std::size_t> m_lingeringAt;  // of them, per peer address
  BackOfficeLimits m_limits;

  std::unique_ptr<sim::StateWriter> m_writer;  // with a state file
  int m_appended = 0;                          // lines appended since the last rewrite
  std::uint64_t m_saves = 0;                   // saves appended since the last rewrite

  std::string m_dummyLine;  // checked for unknown names, so they take as long
  sim::LoginThrottle m_throttle{ThrottlePolicy(BackOfficeLimits())};
  std::unique_ptr<sim::LoginChecks> m_checks;  // while open

  // Log lines of the peers (under m_mutex): frames that cannot be served
  // get one line per period and kind, logins and password changes a few.
  void GatedLog(knet::BurstLog& gate, const char* format, ...) __attribute__((format(printf, 3, 4)));
  knet::BurstLog m_logUnreadable, m_logUnknown, m_logRefused, m_logHeld, m_logBatches, m_logUnread;
  knet::BurstLog m_logLoginRefused{20}, m_logLoggedIn{20}, m_logPassword{20};

  std::unique_ptr<NetHandler> m_handler;
  std::unique_ptr<knet::FramedServer> m_server;
};

}  // namespace simbo
