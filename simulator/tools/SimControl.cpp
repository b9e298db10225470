// sim-control: sends commands to a running kestrum-sim's control channel and
// prints the answers, one line each.
//   sim-control --socket PATH --token FILE [COMMAND WORDS...]
//   sim-control --port N --token FILE [COMMAND WORDS...]
// With words, they are one command; without, each line of standard input is
// one. The socket and the token file are those kestrum-sim named in its
// ready line (control-socket=, control-token=); the socket is the owner's
// alone, the port anyone's on the machine. Exits 0
// when every answer starts with "ok", 1 when one does not, 2 when the channel
// cannot be reached, refuses the token, or does not take the connection (its
// cap on connections, whose answer is printed as it came).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

const char kUsage[] =
    "usage: sim-control --socket PATH --token FILE [COMMAND WORDS...]\n"
    "       sim-control --port N --token FILE [COMMAND WORDS...]\n";

bool SendLine(int fd, const std::string& line) {
  const std::string out = line + "\n";
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next answer line; false when the channel closed first.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  char c;
  for (;;) {
    const ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

}  // namespace

int main(int argc, char** argv) {
  long port = -1;
  std::string socketPath, tokenFile, command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port <= 0 || port > 65535) port = -1;
    } else if (arg == "--socket" && i + 1 < argc) {
      socketPath = argv[++i];
    } else if (arg == "--token" && i + 1 < argc) {
      tokenFile = argv[++i];
    } else {
      for (; i < argc; ++i) command += (command.empty() ? "" : " ") + std::string(argv[i]);
    }
  }
  if ((port < 0) == socketPath.empty() || tokenFile.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string token;
  std::ifstream(tokenFile) >> token;
  if (token.empty()) {
    std::fprintf(stderr, "sim-control: no token in %s\n", tokenFile.c_str());
    return 2;
  }

  int fd = -1;
  if (!socketPath.empty()) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    errno = ENAMETOOLONG;
    fd = socketPath.size() < sizeof addr.sun_path ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (fd >= 0) std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::fprintf(stderr, "sim-control: cannot connect to %s: %s\n", socketPath.c_str(), std::strerror(errno));
      return 2;
    }
  } else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::fprintf(stderr, "sim-control: cannot connect to 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
      return 2;
    }
  }
  std::string answer;
  if (!SendLine(fd, token) || !ReadLine(fd, &answer) || answer != "ok") {
    if (answer == "error: wrong token")
      std::fprintf(stderr, "sim-control: the channel refused the token of %s\n", tokenFile.c_str());
    else if (answer.empty())
      std::fprintf(stderr, "sim-control: the channel closed the connection before it answered the token\n");
    else
      std::fprintf(stderr, "sim-control: the channel did not take the connection: %s\n", answer.c_str());
    return 2;
  }

  int status = 0;
  auto run = [&](const std::string& line) {
    if (!SendLine(fd, line) || !ReadLine(fd, &answer)) {
      std::fprintf(stderr, "sim-control: the channel closed the connection\n");
      status = 2;
      return false;
    }
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
    if (answer.compare(0, 2, "ok") != 0 && status == 0) status = 1;
    return true;
  };
  if (!command.empty()) {
    run(command);
  } else {
    for (std::string line; std::getline(std::cin, line);) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      if (!run(line)) break;
    }
  }
  close(fd);
  return status;
}
