// The control channel: only a client that sends the owner's token first is
// obeyed; the token file is the owner's alone; connections are capped and
// timed out; a client that sends commands and reads none of the answers does
// not hold up the others, the channel's close or kestrum-sim's SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FramedServer.h"
#include "SanitizerBuild.h"
#include "SimProgram.h"
#include "TestTempDir.h"
#include "TestWait.h"
#include "Watchdog.h"
#include "control/ControlChannel.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int Connect(int port, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection to the channel's Unix-domain socket; -1 when refused.
int ConnectLocal(const std::string& path) {
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One line from fd within the limit ("" after it).
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  std::string line;
  char c;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::string();
    if (::read(fd, &c, 1) != 1) return std::string();
    if (c == '\n') return line;
    line += c;
  }
}

bool SendText(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// A connection that has sent the token and had it taken; -1 otherwise.
int ConnectAsOwner(int port, const std::string& token, int receiveBuffer = 0) {
  const int fd = Connect(port, receiveBuffer);
  if (fd < 0) return -1;
  if (!SendText(fd, token + "\n") || ReadLine(fd, 5s) != "ok") {
    ::close(fd);
    return -1;
  }
  return fd;
}
int ConnectAsOwner(const sim::ControlChannel& channel) { return ConnectAsOwner(channel.Port(), channel.Token()); }

std::string TokenIn(const std::string& file) {
  std::string token;
  std::ifstream(file) >> token;
  return token;
}

// Sends commands and never reads; stops when the channel drops it, when the
// channel stops taking them, or when told to.
class Flooder {
 public:
  explicit Flooder(const sim::ControlChannel& channel) : Flooder(channel.Port(), channel.Token()) {}
  Flooder(int port, const std::string& token) : m_fd(ConnectAsOwner(port, token, 4096)) {
    ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
  }
  ~Flooder() { Abort(); }
  // Stops and resets the connection (which frees a channel that waits on it).
  void Abort() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd < 0) return;
    const linger reset{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(m_fd);
    m_fd = -1;
  }
  bool Connected() const { return m_fd >= 0; }
  bool Dropped() const { return m_dropped; }
  long Sent() const { return m_sent; }

 private:
  void Run() {
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "help\n";
    std::size_t at = 0;
    const Clock::time_point end = Clock::now() + 20s;
    while (!m_stop && Clock::now() < end) {
      const ssize_t n = ::send(m_fd, lines.data() + at, lines.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        m_sent += n;
        at = (at + static_cast<std::size_t>(n)) % lines.size();
      } else if (errno == EAGAIN) {
        std::this_thread::sleep_for(1ms);
      } else {
        m_dropped = true;
        return;
      }
    }
  }
  int m_fd;
  std::atomic<bool> m_stop{false}, m_dropped{false};
  std::atomic<long> m_sent{0};
  std::thread m_thread;
};

// The lines a connection gets until the channel closes it; closed false when
// it was still open after the limit.
struct Heard {
  std::vector<std::string> lines;
  bool closed = false;
};
Heard HearAll(int fd, std::chrono::milliseconds limit) {
  Heard heard;
  const Clock::time_point end = Clock::now() + limit;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return heard;
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n <= 0) {
      heard.closed = true;
      return heard;
    }
    if (c != '\n') {
      line += c;
      continue;
    }
    heard.lines.push_back(line);
    line.clear();
  }
}

// True when the channel has closed fd (at once, without waiting), after
// whatever line it sent first.
bool ClosedByChannel(int fd) {
  char buf[256];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

std::unique_ptr<sim::SimServer> StartSim() {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

// Closes the channel on another thread; how long it took, or nothing when it
// did not finish within the limit (the flooder is then aborted to free it).
std::chrono::milliseconds CloseTimed(std::unique_ptr<sim::ControlChannel>& channel, Flooder* flooder) {
  const Clock::time_point start = Clock::now();
  std::promise<void> closed;
  std::future<void> done = closed.get_future();
  std::thread closer([&] {
    channel.reset();
    closed.set_value();
  });
  const bool inTime = done.wait_for(5s) == std::future_status::ready;
  if (!inTime && flooder) flooder->Abort();
  closer.join();
  return inTime ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start) : 1h;
}

// Whoever can reach the port and does not send the owner's token first is
// refused and closed; none of his commands is run.
TEST(SimControlChannel, OnlyAClientThatSendsTheTokenFirstIsObeyed) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  sim::ControlChannel channel(*server);
  std::string error;
  ASSERT_TRUE(channel.Open(0, &error)) << error;
  const std::string token = channel.Token();
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  sim::SimExchange& ex = server->Exchange();
  const std::string day = ex.TradingDay();
  sim::Book before;
  ASSERT_TRUE(ex.GetBook("rb2410", &before));
  const std::string harm = "new-day\nbook rb2410 3650:4 3651:9\nrefuse-login 80010001\nfreeze off\n";
  struct Attack {
    const char* what;
    std::string sent;
  };
  const Attack attacks[] = {
      {"no token", harm},
      {"a wrong token", std::string(64, '0') + "\n" + harm},
      {"the token cut short", token.substr(0, 63) + "\n" + harm},
      {"the token with more on its line", token + " new-day\n" + harm},
      {"the token with a blank before it", " " + token + "\n" + harm},
      {"a command before the token", "new-day\n" + token + "\n" + harm},
      {"an empty line before the token", "\n" + token + "\n" + harm},
  };
  for (const Attack& a : attacks) {
    const int fd = Connect(channel.Port());
    ASSERT_GE(fd, 0) << a.what;
    SendText(fd, a.sent);
    const Heard heard = HearAll(fd, 5s);
    EXPECT_EQ(heard.lines, std::vector<std::string>{"error: wrong token"}) << a.what;
    EXPECT_TRUE(heard.closed) << a.what;
    ::close(fd);
  }
  EXPECT_EQ(ex.TradingDay(), day) << "no new day was started";
  sim::Book after;
  ASSERT_TRUE(ex.GetBook("rb2410", &after));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(after.bids[i].volume, before.bids[i].volume) << "the book is as it was";
    EXPECT_EQ(after.asks[i].volume, before.asks[i].volume) << "the book is as it was";
  }

  // The owner's connection: the token, then commands as before.
  const int owner = ConnectAsOwner(channel);
  ASSERT_GE(owner, 0);
  SendText(owner, "book rb2410 3650:4 3651:9\nshow-book rb2410\n");
  EXPECT_EQ(ReadLine(owner, 5s), "ok");
  EXPECT_EQ(ReadLine(owner, 5s), "ok bids 3650:4 asks 3651:9");
  ::close(owner);
}

// Connections without the token cost at most the cap and the token's
// deadline: a flood of them never keeps the owner out, and each is closed.
// The owner's connections stay until they idle past their own deadline; when
// they fill the cap, one more is refused with the bound.
TEST(SimControlChannel, ConnectionsAreCappedAndTimedOut) {
  knet::RaiseDescriptorLimit();
  auto server = StartSim();
  ASSERT_TRUE(server);
  sim::ControlChannel channel(*server);
  sim::ControlChannel::Limits limits;
  limits.maxClients = 4;
  limits.tokenDeadlineMs = 1000;
  limits.idleDeadlineMs = 3000;
  channel.SetLimits(limits);
  std::string error;
  ASSERT_TRUE(channel.Open(0, &error)) << error;

  std::vector<int> flood;
  for (int i = 0; i < 2000; ++i) {
    const int fd = Connect(channel.Port());
    ASSERT_GE(fd, 0) << "connection " << i;
    flood.push_back(fd);
  }
  const Clock::time_point asked = Clock::now();
  const int owner = ConnectAsOwner(channel);
  ASSERT_GE(owner, 0) << "the owner gets in past 2000 connections without the token";
  ASSERT_TRUE(SendText(owner, "day\n"));
  EXPECT_EQ(ReadLine(owner, 5s).compare(0, 3, "ok "), 0);
  EXPECT_LT(Clock::now() - asked, 2s);
  // The kernel holds connections that have sent nothing for a second before
  // the channel takes them; beyond the cap the longest waiting ones are
  // closed, and the token's deadline closes the rest. The owner's
  // connection stays.
  const auto closedWithin = [&](int count, std::chrono::seconds limit) {
    int closed = 0;
    for (const Clock::time_point end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
      closed = 0;
      for (int fd : flood) closed += ClosedByChannel(fd);
      if (closed >= count) break;
      // The owner's connection is not idle meanwhile.
      if (SendText(owner, "day\n")) ReadLine(owner, 5s);
    }
    return closed;
  };
  EXPECT_GE(closedWithin(2000 - 4, 10s), 2000 - 4) << "beyond the cap the longest waiting ones are closed";
  EXPECT_EQ(closedWithin(2000, 10s), 2000) << "none outlives the token's deadline";
  for (int fd : flood) ::close(fd);
  ASSERT_TRUE(SendText(owner, "day\n"));
  EXPECT_EQ(ReadLine(owner, 5s).compare(0, 3, "ok "), 0) << "the owner's connection has no token deadline";

  // Owners fill the cap: one more is refused.
  std::vector<int> owners = {owner};
  for (std::size_t i = 1; i < limits.maxClients; ++i) owners.push_back(ConnectAsOwner(channel));
  for (int fd : owners) ASSERT_GE(fd, 0);
  const int extra = Connect(channel.Port());
  const Heard refused = HearAll(extra, 5s);
  EXPECT_EQ(refused.lines, std::vector<std::string>{"error: 4 control connections are open, the most allowed"});
  EXPECT_TRUE(refused.closed);
  ::close(extra);

  // Idle owners are closed after their deadline.
  const Heard idle = HearAll(owner, 10s);
  EXPECT_TRUE(idle.closed) << "an idle connection is closed";
  for (int fd : owners) ::close(fd);
}

// Processes that connect to the channel again and again and never send a
// token, each holding up to 200 connections open. Each is forked before it
// is told the port and does only system calls after the fork.
class ConnectFlood {
 public:
  explicit ConnectFlood(int processes) {
    for (int i = 0; i < processes; ++i) {
      int ports[2];
      if (::pipe(ports) != 0) continue;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(ports[1]);
        int port = 0;
        if (::read(ports[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port)) Flood(port);
        ::_exit(0);
      }
      ::close(ports[0]);
      if (pid > 0)
        m_children.push_back({pid, ports[1]});
      else
        ::close(ports[1]);
    }
  }
  ~ConnectFlood() {
    for (const auto& c : m_children) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, nullptr, 0);
      ::close(c.port);
    }
  }
  void Start(int port) {
    for (const auto& c : m_children) (void)!::write(c.port, &port, sizeof port);
  }

 private:
  static void Flood(int port) {
    int held[200];
    int count = 0, next = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    for (;;) {
      if (count == 200) {
        ::close(held[next]);
        --count;
      }
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) continue;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        continue;
      }
      held[next] = fd;
      next = (next + 1) % 200;
      ++count;
    }
  }
  struct Child {
    pid_t pid;
    int port;
  };
  std::vector<Child> m_children;
};

// Four processes that only connect: the channel closed the oldest
// connections without a token, the owner's among them before its token was
// read (3 of 8 of his commands refused, the rest taking 3 to 5 s). A
// connection reaches the channel once it has sent something, and what a
// connection has sent is read before it may be closed for one more. Half the
// owner's connections send their token a little late, as a client on a busy
// machine may.
TEST(SimControlChannel, TheOwnerGetsInThroughAConnectFloodOfFourProcesses) {
  simtest::Watchdog watchdog(120s, "the owner through a connect flood");
  knet::RaiseDescriptorLimit();
  ConnectFlood flood(4);
  auto server = StartSim();
  ASSERT_TRUE(server);
  sim::ControlChannel channel(*server);
  std::string error;
  ASSERT_TRUE(channel.Open(0, &error)) << error;
  flood.Start(channel.Port());
  std::this_thread::sleep_for(1s);
  int answered = 0;
  long long slowest = 0;
  for (int i = 0; i < 50; ++i) {
    const Clock::time_point asked = Clock::now();
    const int owner = Connect(channel.Port());
    if (owner < 0) continue;
    if (i % 2 == 1) std::this_thread::sleep_for(100ms);
    if (SendText(owner, channel.Token() + "\nday\n") && ReadLine(owner, 5s) == "ok" &&
        ReadLine(owner, 5s).compare(0, 3, "ok ") == 0)
      ++answered;
    ::close(owner);
    slowest = std::max<long long>(slowest,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
  }
  std::printf("%d of 50 commands answered, the slowest in %lld ms\n", answered, slowest);
  EXPECT_EQ(answered, 50);
  EXPECT_LT(slowest, 1000 * kSanitizerSlowdown);
}

// Four processes that connect to the port without pause fill its listening
// queue, so that the owner's connection to the port can wait for the
// kernel's retry of a second (40 of 50 commands within 1 s, 6 unanswered
// in 2 s). kestrum-sim's socket sits in a folder only its owner may enter:
// the flood cannot reach it, and every one of the owner's commands through
// it is answered within a second.
TEST(SimControlChannel, TheOwnersSocketAnswersThroughAConnectFloodOfFourProcessesOnThePort) {
  simtest::Watchdog watchdog(120s, "the owner's socket through a connect flood");
  testtmp::Dir dir("sim-control");
  ASSERT_TRUE(dir.Ready());
  ConnectFlood flood(4);  // forked before any thread of the test starts
  simtest::SimProgram sim;
  ASSERT_TRUE(sim.Start({"--trade-port", "0", "--md-port", "0", "--backoffice-port", "0", "--state",
                         dir.Path() + "/backoffice-state.txt", "--control-port", "0"}))
      << sim.ReadyLine();
  const std::string socket = sim.ControlSocket();
  ASSERT_FALSE(socket.empty()) << "the ready line names the control socket: " << sim.ReadyLine();
  struct stat folder {};
  ASSERT_EQ(::stat(socket.substr(0, socket.rfind('/')).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "only the owner may enter the socket's folder";
  const std::string token = TokenIn(sim.TokenFile());
  flood.Start(sim.Port("control"));
  std::this_thread::sleep_for(1s);
  int answered = 0;
  long long slowest = 0;
  for (int i = 0; i < 50; ++i) {
    const Clock::time_point asked = Clock::now();
    const int owner = ConnectLocal(socket);
    if (owner < 0) continue;
    if (SendText(owner, token + "\nday\n") && ReadLine(owner, 2s) == "ok" &&
        ReadLine(owner, 2s).compare(0, 3, "ok ") == 0 && Clock::now() - asked < 1s * kSanitizerSlowdown)
      ++answered;
    ::close(owner);
    slowest = std::max<long long>(slowest,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
  }
  std::printf("%d of 50 commands answered within 1 s, the slowest in %lld ms\n", answered, slowest);
  EXPECT_EQ(answered, 50);
  EXPECT_EQ(sim.Stop(SIGTERM), 0);
  EXPECT_NE(::access(socket.c_str(), F_OK), 0) << "the socket goes with the program";
}

// With the cap full of the owner's connections, one more that sent the
// token and a command in one write was told it was not taken, while its
// command had already run (the day moved on). Refused, it runs nothing;
// through the port and through the socket alike.
TEST(SimControlChannel, AConnectionRefusedForTheCapRunsNoneOfItsCommands) {
  testtmp::Dir dir("sim-control");
  ASSERT_TRUE(dir.Ready());
  auto server = StartSim();
  ASSERT_TRUE(server);
  sim::ControlChannel channel(*server);
  sim::ControlChannel::Limits limits;
  limits.maxClients = 2;
  channel.SetLimits(limits);
  std::string error;
  const std::string socket = dir.Path() + "/control.sock";
  ASSERT_TRUE(channel.Open(0, socket, &error)) << error;
  const std::string day = server->Exchange().TradingDay();
  const struct {
    const char* what;
    std::function<int()> connect;
  } ways[] = {
      {"the port", [&] { return Connect(channel.Port()); }},
      {"the socket", [&] { return ConnectLocal(socket); }},
  };
  for (const auto& way : ways) {
    std::vector<int> owners;
    for (std::size_t i = 0; i < limits.maxClients; ++i) {
      const int fd = way.connect();
      ASSERT_TRUE(fd >= 0 && SendText(fd, channel.Token() + "\n") && ReadLine(fd, 5s) == "ok") << way.what;
      owners.push_back(fd);
    }
    const int extra = way.connect();
    ASSERT_GE(extra, 0) << way.what;
    SendText(extra, channel.Token() + "\nnew-day\nfreeze on\n");
    const Heard refused = HearAll(extra, 5s);
    EXPECT_EQ(refused.lines, std::vector<std::string>{"error: 2 control connections are open, the most allowed"})
        << way.what;
    EXPECT_TRUE(refused.closed) << way.what;
    ::close(extra);
    ASSERT_TRUE(SendText(owners[0], "day\n")) << way.what;
    EXPECT_EQ(ReadLine(owners[0], 5s), "ok " + day) << way.what << ": the refused connection's new-day did not run";
    for (int fd : owners) ::close(fd);
  }
}

// The commands are listed once, in the channel's table: help lists them from
// it, and README.md's table of commands names the same ones.
TEST(SimControlChannel, HelpAndTheReadmeListTheCommandsOfTheTable) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  const std::string help = sim::ExecuteControl(*server, "help");
  ASSERT_EQ(help.rfind("ok commands: ", 0), 0u) << help;
  std::set<std::string> listed;
  std::istringstream items(help.substr(13));
  for (std::string item; std::getline(items, item, '|');) {
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    // "freeze on|off" is one item split at its bar.
    if (item == "off") continue;
    if (item == "freeze on") item = "freeze on|off";
    listed.insert(item);
  }
  std::ifstream readme(KESTRUM_SIM_README);
  ASSERT_TRUE(readme) << KESTRUM_SIM_README;
  std::set<std::string> documented;
  bool inTable = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| command | what it does |") {
      inTable = true;
      continue;
    }
    if (!inTable || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| `", 0) != 0) break;
    std::string usage = line.substr(3, line.find('`', 3) - 3);
    for (std::size_t bar; (bar = usage.find("\\|")) != std::string::npos;) usage.erase(bar, 1);
    documented.insert(usage);
  }
  EXPECT_EQ(documented, listed);
  EXPECT_GE(listed.size(), 14u) << help;
}

TEST(SimControlChannel, KestrumSimWritesTheTokenForItsOwnerOnly) {
  testtmp::Dir dir("sim-control");
  ASSERT_TRUE(dir.Ready());
  const std::string named = dir.Path() + "/token";
  struct Run {
    const char* what;
    std::vector<std::string> args;
  };
  const Run runs[] = {
      {"a folder of its own", {"--control-port", "0"}},
      {"a file named", {"--control-port", "0", "--control-token", named}},
  };
  for (const Run& run : runs) {
    simtest::SimProgram sim;
    std::vector<std::string> args = {"--trade-port",      "0", "--md-port", "0",
                                     "--backoffice-port", "0", "--state",   dir.Path() + "/backoffice-state.txt"};
    args.insert(args.end(), run.args.begin(), run.args.end());
    ASSERT_TRUE(sim.Start(args)) << run.what << ": " << sim.ReadyLine();
    const std::string file = sim.TokenFile();
    ASSERT_FALSE(file.empty()) << run.what << ": the ready line names the token file: " << sim.ReadyLine();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << run.what;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << run.what << ": only its owner reads it";
    EXPECT_EQ(st.st_uid, ::getuid()) << run.what;
    if (file != named) {
      struct stat folder {};
      ASSERT_EQ(::stat(file.substr(0, file.rfind('/')).c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 0777, 0700u) << run.what << ": its folder is the owner's alone";
    }
    const std::string token = TokenIn(file);
    EXPECT_EQ(token.size(), 64u) << run.what;

    EXPECT_EQ(sim.Control("day"), "ok 20240612") << run.what;
    const int stranger = Connect(sim.Port("control"));
    SendText(stranger, "new-day\n");
    EXPECT_EQ(HearAll(stranger, 5s).lines, std::vector<std::string>{"error: wrong token"}) << run.what;
    ::close(stranger);
    EXPECT_EQ(sim.Control("day"), "ok 20240612") << run.what;

    // The control client that ships with it.
    const std::string command = std::string(KESTRUM_SIM_CONTROL_PROGRAM) + " --port " +
                                std::to_string(sim.Port("control")) + " --token " + file + " show-book rb2410";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    const int status = ::pclose(out);
    EXPECT_TRUE(read && std::string(line).rfind("ok bids ", 0) == 0) << run.what << ": " << line;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.what;

    EXPECT_EQ(sim.Stop(SIGTERM), 0) << run.what;
    EXPECT_NE(::access(file.c_str(), F_OK), 0) << run.what << ": the token goes with the program";
  }
}

// sim-control said the channel "refused the token" when the channel had not
// taken the connection for its cap; it passes on what the channel said.
TEST(SimControlChannel, SimControlTellsACapFromARefusedToken) {
  testtmp::Dir dir("sim-control");
  ASSERT_TRUE(dir.Ready());
  auto server = StartSim();
  ASSERT_TRUE(server);
  sim::ControlChannel channel(*server);
  sim::ControlChannel::Limits limits;
  limits.maxClients = 2;
  channel.SetLimits(limits);
  std::string error;
  ASSERT_TRUE(channel.Open(0, &error)) << error;
  const std::string right = dir.Path() + "/token", wrong = dir.Path() + "/wrong";
  sim::FileId written;
  ASSERT_TRUE(sim::WriteTokenFile(right, channel.Token(), &error, &written)) << error;
  ASSERT_TRUE(sim::WriteTokenFile(wrong, std::string(64, '0'), &error, &written)) << error;
  // The program's message (standard error) and exit status.
  const auto run = [&](const std::string& tokenFile) {
    const std::string command = std::string(KESTRUM_SIM_CONTROL_PROGRAM) + " --port " + std::to_string(channel.Port()) +
                                " --token " + tokenFile + " day 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    std::string text;
    char line[512];
    while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) text += line;
    const int status = out != nullptr ? ::pclose(out) : -1;
    return std::make_pair(text, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  };
  const auto refused = run(wrong);
  EXPECT_NE(refused.first.find("refused the token"), std::string::npos) << refused.first;
  EXPECT_EQ(refused.second, 2);
  const int first = ConnectAsOwner(channel), second = ConnectAsOwner(channel);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const auto full = run(right);
  EXPECT_EQ(full.first.find("refused the token"), std::string::npos) << full.first;
  EXPECT_NE(full.first.find("error: 2 control connections are open, the most allowed"), std::string::npos)
      << full.first;
  EXPECT_EQ(full.second, 2);
  ::close(first);
  ::close(second);
}

// At its stop kestrum-sim removed whatever was at the token's path, also a
// file put there since. It removes only the file it wrote.
TEST(SimControlChannel, KestrumSimRemovesOnlyTheTokenFileItWrote) {
  testtmp::Dir dir("sim-control");
  ASSERT_TRUE(dir.Ready());
  const std::string named = dir.Path() + "/token";
  const struct {
    const char* what;
    bool replaced;
  } runs[] = {{"its own file", false}, {"a file put there since", true}};
  for (const auto& run : runs) {
    simtest::SimProgram sim;
    ASSERT_TRUE(sim.Start({"--trade-port", "0", "--md-port", "0", "--backoffice-port", "0", "--state",
                           dir.Path() + "/backoffice-state.txt", "--control-port", "0", "--control-token", named}))
        << run.what << ": " << sim.ReadyLine();
    if (run.replaced) {
      const std::string other = dir.Path() + "/other";
      std::ofstream(other) << "someone else's\n";
      ASSERT_EQ(::rename(other.c_str(), named.c_str()), 0) << run.what;
    }
    EXPECT_EQ(sim.Stop(SIGTERM), 0) << run.what;
    EXPECT_EQ(::access(named.c_str(), F_OK) == 0, run.replaced) << run.what;
  }
}

TEST(SimControlChannel, AClientThatDoesNotReadStopsNeitherTheOthersNorTheClose) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  auto channel = std::make_unique<sim::ControlChannel>(*server);
  std::string error;
  ASSERT_TRUE(channel->Open(0, &error)) << error;

  Flooder flooder(*channel);
  // Well past what the sockets between them hold.
  Until([&] { return flooder.Sent() >= (4 << 20) || flooder.Dropped(); });

  const int other = ConnectAsOwner(*channel);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::send(other, "day\n", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(ReadLine(other, 3s).compare(0, 3, "ok "), 0) << "another client is answered";
  Until([&] { return flooder.Dropped(); });
  EXPECT_TRUE(flooder.Dropped()) << "the client that does not read is dropped";

  EXPECT_LT(CloseTimed(channel, &flooder), 1s);
  ::close(other);
}

// Many rounds of clients that read, one that does not, and a close.
TEST(SimControlChannel, RoundsOfReadersAndANonReaderEndWithoutAHang) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  for (int round = 0; round < 20; ++round) {
    auto channel = std::make_unique<sim::ControlChannel>(*server);
    std::string error;
    ASSERT_TRUE(channel->Open(0, &error)) << error;
    auto flooder = std::make_unique<Flooder>(*channel);
    std::vector<std::thread> readers;
    std::atomic<int> answered{0};
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&] {
        const int fd = ConnectAsOwner(*channel);
        for (int i = 0; i < 20; ++i) {
          if (::send(fd, "show-book rb2410\n", 17, MSG_NOSIGNAL) != 17) break;
          if (ReadLine(fd, 5s).compare(0, 3, "ok ") == 0) ++answered;
        }
        ::close(fd);
      });
    }
    for (auto& t : readers) t.join();
    EXPECT_EQ(answered, 60) << "round " << round;
    ASSERT_LT(CloseTimed(channel, flooder.get()), 1s) << "round " << round;
    flooder.reset();
  }
}

TEST(SimControlChannel, KestrumSimStopsOnSigtermWhileAClientDoesNotRead) {
  char dir[] = "/tmp/sim-control-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string state = std::string(dir) + "/backoffice-state.txt";
  simtest::SimProgram sim;  // whatever fails below, the program does not outlive the test
  ASSERT_TRUE(sim.Start(
      {"--trade-port", "0", "--md-port", "0", "--backoffice-port", "0", "--state", state, "--control-port", "0"}))
      << sim.ReadyLine();
  ASSERT_NE(0, sim.Port("control")) << sim.ReadyLine();

  auto flooder = std::make_unique<Flooder>(sim.Port("control"), TokenIn(sim.TokenFile()));
  ASSERT_TRUE(flooder->Connected());
  Until([&] { return flooder->Sent() >= (4 << 20) || flooder->Dropped(); });

  const Clock::time_point asked = Clock::now();
  const int status = sim.Stop(SIGTERM);
  const auto took = Clock::now() - asked;
  if (status == -1) flooder->Abort();
  EXPECT_NE(status, -1) << "kestrum-sim did not stop within 10 s of SIGTERM";
  EXPECT_LT(took, 1s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
