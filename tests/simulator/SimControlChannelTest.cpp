// The control channel with a client that sends commands and reads none of the
// answers: the other clients are still answered, the channel closes at once,
// and kestrum-sim stops promptly on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimProgram.h"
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

// Sends commands and never reads; stops when the channel drops it, when the
// channel stops taking them, or when told to.
class Flooder {
 public:
  explicit Flooder(int port) : m_fd(Connect(port, 4096)) {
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

TEST(SimControlChannel, AClientThatDoesNotReadStopsNeitherTheOthersNorTheClose) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  auto channel = std::make_unique<sim::ControlChannel>(*server);
  std::string error;
  ASSERT_TRUE(channel->Open(0, &error)) << error;

  Flooder flooder(channel->Port());
  // Well past what the sockets between them hold.
  while (flooder.Sent() < (4 << 20) && !flooder.Dropped()) std::this_thread::sleep_for(5ms);

  const int other = Connect(channel->Port());
  ASSERT_GE(other, 0);
  ASSERT_EQ(::send(other, "day\n", 4, MSG_NOSIGNAL), 4);
  EXPECT_EQ(ReadLine(other, 3s).compare(0, 3, "ok "), 0) << "another client is answered";
  const Clock::time_point wait = Clock::now() + 10s;
  while (!flooder.Dropped() && Clock::now() < wait) std::this_thread::sleep_for(5ms);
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
    auto flooder = std::make_unique<Flooder>(channel->Port());
    std::vector<std::thread> readers;
    std::atomic<int> answered{0};
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&, port = channel->Port()] {
        const int fd = Connect(port);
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

  auto flooder = std::make_unique<Flooder>(sim.Port("control"));
  ASSERT_TRUE(flooder->Connected());
  while (flooder->Sent() < (4 << 20) && !flooder->Dropped()) std::this_thread::sleep_for(5ms);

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
