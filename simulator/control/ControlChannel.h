// kestrum-sim's control channel: a tester applies the exchange's test controls
// to a running simulator, one text line per command, over a Unix-domain
// socket in a folder only its owner may enter, or a TCP connection on
// 127.0.0.1 (README.md lists the commands). Only the simulator's owner may
// use it: a connection's first line must be a random token that the channel
// makes when it opens and that kestrum-sim writes to a file only its owner
// can read.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

namespace sim {

class SimServer;

// Runs one command line against the server; the answer line (without its
// newline): "ok ..." or "error: ...". Texts are UTF-8 on the channel.
std::string ExecuteControl(SimServer& server, const std::string& line);

// Which file a path named when it was written.
struct FileId {
  unsigned long long device = 0, inode = 0;
};

// Writes the token and a newline to path, readable and writable by the
// owner only (0600): through a new file renamed over path, so that nobody
// who could open an older file there reads the new token. False with *error;
// *written says which file it wrote.
bool WriteTokenFile(const std::string& path, const std::string& token, std::string* error, FileId* written);
// Removes the file at path when it is still the one written (not one put
// there since, nor a link to another).
void RemoveTokenFile(const std::string& path, const FileId& written);

// Listens on 127.0.0.1 (and on a Unix-domain socket when given one) and
// serves its connections on one thread, one line in, one line out, in the
// order they come. A connection's first line must be
// the token (answered "ok"); a wrong one is answered "error: wrong token"
// and closed. A client that leaves 1 MB of answers unread, or takes none for
// 5 s, is dropped. It never waits for a client. A connection is taken once
// it has sent something (or after the kernel held it a second), and read as
// it is taken, so that the owner's token is seen before anyone is closed to
// make room; its commands run only once it is taken (one refused for the cap
// runs none).
class ControlChannel {
 public:
  // README.md, Control channel.
  struct Limits {
    // Connections at once, through the port and through the socket each.
    // One more closes the one of its kind that has waited longest for its
    // token, or is refused when all have sent theirs.
    std::size_t maxClients = 32;
    int tokenDeadlineMs = 10000;  // from the connection to its token
    int idleDeadlineMs = 600000;  // from the last command
  };

  explicit ControlChannel(SimServer& server) : m_server(server) {}
  ~ControlChannel();  // closes every connection and joins the thread

  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // 0 picks a free port. Makes a fresh token. False with *error when it
  // cannot listen or get random bytes.
  bool Open(int port, std::string* error);
  // Listens on a Unix-domain socket at socketPath too (mode 0600; its
  // folder should be the owner's alone), removed again by the destructor.
  bool Open(int port, const std::string& socketPath, std::string* error);
  // Before Open (tests).
  void SetLimits(const Limits& limits) { m_limits = limits; }
  int Port() const { return m_port; }
  // 64 hex digits; what a client sends first.
  const std::string& Token() const { return m_token; }

 private:
  class Connections;  // Serve's clients
  void Serve();

  SimServer& m_server;
  int m_listen = -1;
  int m_local = -1;  // the Unix-domain socket, when there is one
  std::string m_socketPath;
  FileId m_socketFile;
  int m_epoll = -1;
  int m_wake[2] = {-1, -1};  // a byte on it ends Serve
  int m_port = 0;
  std::string m_token;
  Limits m_limits;
  std::thread m_thread;
};

}  // namespace sim
