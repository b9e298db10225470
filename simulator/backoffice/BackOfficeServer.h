// The simulated back-office server: trader logins against salted password
// hashes, notices, password change, each trader's highest batch number and
// the batch numbers of working orders, over the ZephSvrApi link.
//
// Data file (read once, see README.md): traders and notices. State file
// (rewritten after every change, read at start): changed passwords, highest
// batch numbers and batch records, so that a restart keeps them.
//
// Threads: the network side calls in on the server's one reactor thread;
// every public member is also safe from other threads (one lock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace knet {
class FramedServer;
}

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
  // Reads the state file when it exists and writes every change to it. False
  // with a reason when it exists but is unreadable or malformed.
  bool UseStateFile(const std::string& stateFile, std::string* reason = nullptr);

  // Listens on 127.0.0.1:port (0: a free port).
  bool Open(int port);
  int Port() const;
  void Close();

  // One frame of session sessionId; appends the frames to send back. False
  // when the frame is malformed and the connection must be closed.
  bool HandleFrame(std::uint64_t sessionId, const std::string& payload, std::vector<std::string>& replies);
  void EndSession(std::uint64_t sessionId);

  int MaxBatchNo(const std::string& clientId) const;
  std::vector<BatchRecord> BatchRecords(const std::string& accountNo, const std::string& tradeDate) const;
  bool CheckPassword(const std::string& clientId, const std::string& password) const;

 private:
  struct Session {
    std::string trader;
    bool loggedIn = false;
  };
  using BatchKey = std::tuple<std::string, std::string, int, int, int>;  // account, date, local, front, session

  void SaveLocked();
  std::vector<BatchRecord> RecordsLocked(const std::string& accountNo, const std::string& tradeDate) const;
  bool LoadStateLocked(const std::string& file, std::string* reason);

  mutable std::mutex m_mutex;
  std::map<std::string, TraderRecord> m_traders;
  std::vector<std::string> m_notices;
  std::map<std::string, int> m_maxBatch;
  std::map<BatchKey, int> m_batches;
  std::map<std::uint64_t, Session> m_sessions;
  std::string m_stateFile;

  class NetHandler;
  std::unique_ptr<NetHandler> m_handler;
  std::unique_ptr<knet::FramedServer> m_server;
};

}  // namespace simbo
