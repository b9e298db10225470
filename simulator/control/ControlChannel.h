// kestrum-sim's control channel: a tester applies the exchange's test controls
// to a running simulator, one text line per command, over a TCP connection on
// 127.0.0.1 (README.md lists the commands).
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace sim {

class SimServer;

// Runs one command line against the server; the answer line (without its
// newline): "ok ..." or "error: ...". Texts are UTF-8 on the channel.
std::string ExecuteControl(SimServer& server, const std::string& line);

// Listens on 127.0.0.1 and serves any number of connections, one line in, one
// line out, in the order they come. It never waits for a client: one that
// leaves 1 MB of answers unread, or takes none for 5 s, is dropped.
class ControlChannel {
 public:
  explicit ControlChannel(SimServer& server) : m_server(server) {}
  ~ControlChannel();  // closes every connection and joins the thread

  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // 0 picks a free port. False with *error when it cannot listen.
  bool Open(int port, std::string* error);
  int Port() const { return m_port; }

 private:
  void Serve();

  SimServer& m_server;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};  // a byte on it ends Serve
  int m_port = 0;
  std::thread m_thread;
};

}  // namespace sim
