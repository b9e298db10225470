// kestrum-sim as a separate process, for tests: starts it, reads its ready
// line, talks to its control channel, and stops or kills it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ChildWait.h"

#ifndef KESTRUM_SIM_PROGRAM
#error "KESTRUM_SIM_PROGRAM must name the built kestrum-sim"
#endif

namespace simtest {

class SimProgram {
 public:
  SimProgram() = default;
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;
  ~SimProgram() { Stop(SIGKILL); }

  // Starts kestrum-sim on a data folder (the shipped sample by default)
  // with these further arguments; true once it printed its ready line.
  bool Start(const std::vector<std::string>& args, const std::string& dataDir = KESTRUM_SIM_DATA) {
    int out[2];
    if (pipe(out) != 0) return false;
    std::vector<std::string> argv = {"kestrum-sim", "--data", dataDir};
    argv.insert(argv.end(), args.begin(), args.end());
    m_pid = fork();
    if (m_pid < 0) return false;
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(&a[0]);
      raw.push_back(nullptr);
      execv(KESTRUM_SIM_PROGRAM, raw.data());
      _exit(127);
    }
    close(out[1]);
    m_out = out[0];
    m_ready = ReadLine(20000);
    const std::regex port("(\\w+)=(\\d+)( |$)");
    for (std::sregex_iterator it(m_ready.begin(), m_ready.end(), port), end; it != end; ++it)
      m_ports[(*it)[1].str()] = std::stoi((*it)[2].str());
    std::smatch token;
    if (std::regex_search(m_ready, token, std::regex(" control-token=(\\S+)"))) m_tokenFile = token[1].str();
    if (std::regex_search(m_ready, token, std::regex(" control-socket=(\\S+)"))) m_socket = token[1].str();
    return m_ready.rfind("kestrum-sim ready ", 0) == 0;
  }

  const std::string& ReadyLine() const { return m_ready; }
  // The port the ready line gives for "trade", "md", "backoffice" or "control"; 0 when none.
  int Port(const std::string& name) const {
    auto it = m_ports.find(name);
    return it == m_ports.end() ? 0 : it->second;
  }

  // The file the ready line names for the control channel's token.
  const std::string& TokenFile() const { return m_tokenFile; }
  // The control channel's socket (the owner's alone) the ready line names.
  const std::string& ControlSocket() const { return m_socket; }

  // One command over the control channel (the connection sends the token
  // first); its answer line, "" when the channel cannot be reached. A
  // connection the channel has closed meanwhile is made again once.
  std::string Control(const std::string& line) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (m_control < 0 && !ConnectControl()) return std::string();
      const std::string answer = Ask(line);
      if (!answer.empty()) return answer;
      close(m_control);
      m_control = -1;
    }
    return std::string();
  }

  // Sends sig and waits for the process; its wait status, -1 when it had to
  // be killed after 10 s or was not running.
  int Stop(int sig) {
    if (m_control >= 0) close(m_control);
    m_control = -1;
    if (m_pid <= 0) return -1;
    kill(m_pid, sig);
    const int status = WaitOrKill(m_pid, std::chrono::seconds(10));
    m_pid = -1;
    close(m_out);
    m_out = -1;
    // A killed program leaves its token behind: gone with it, and its own
    // folder too. One that exited removed its own.
    const bool exited = status != -1 && WIFEXITED(status);
    for (const std::string& file : {m_tokenFile, m_socket}) {
      if (exited || file.empty() || unlink(file.c_str()) != 0) continue;
      const std::string folder = file.substr(0, file.rfind('/'));
      if (folder.find("/kestrum-sim-control-") != std::string::npos) rmdir(folder.c_str());
    }
    return status;
  }

 private:
  std::string ReadLine(int ms) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char c;
      if (read(m_out, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return std::string();
  }

  std::string Ask(const std::string& line) {
    const std::string out = line + "\n";
    if (send(m_control, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return std::string();
    std::string answer;
    char c;
    while (recv(m_control, &c, 1, 0) == 1 && c != '\n') answer += c;
    return answer;
  }

  bool ConnectControl() {
    std::string token;
    std::ifstream(m_tokenFile) >> token;
    if (token.empty()) return false;
    // Through the owner's socket when there is one, else the port.
    sockaddr_un local{};
    sockaddr_in addr{};
    sockaddr* to = reinterpret_cast<sockaddr*>(&addr);
    socklen_t size = sizeof addr;
    if (!m_socket.empty() && m_socket.size() < sizeof local.sun_path) {
      local.sun_family = AF_UNIX;
      m_socket.copy(local.sun_path, m_socket.size());
      to = reinterpret_cast<sockaddr*>(&local);
      size = sizeof local;
    } else {
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(Port("control")));
    }
    m_control = socket(to->sa_family, SOCK_STREAM, 0);
    if (m_control < 0 || connect(m_control, to, size) != 0) {
      if (m_control >= 0) close(m_control);
      m_control = -1;
      return false;
    }
    if (Ask(token) != "ok") {
      close(m_control);
      m_control = -1;
      return false;
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  int m_control = -1;
  std::string m_ready;
  std::string m_tokenFile;
  std::string m_socket;
  std::map<std::string, int> m_ports;
};

}  // namespace simtest
