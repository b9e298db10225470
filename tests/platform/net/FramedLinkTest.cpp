#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FramedClient.h"
#include "FramedServer.h"
#include "TestWait.h"

using namespace knet;

namespace {

std::string Frame(const std::string& payload) {
  std::string out;
  AppendFrame(out, payload);
  return out;
}

// Echoes every frame; a frame "bad" counts as malformed.
class EchoServer : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr&) override { ++opened; }
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    if (payload == "bad") return false;
    conn->Send(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override { ++closed; }
  std::atomic<int> opened{0}, closed{0};
};

class RecordingClient : public FramedClient::Handler {
 public:
  void OnConnected() override { ++connects; }
  bool OnFrame(std::string& payload) override {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(payload);
    return payload != "bad";
  }
  void OnDisconnected(int reason) override {
    lastReason = reason;
    ++disconnects;
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  std::mutex mutex;
  std::vector<std::string> frames;
  std::atomic<int> connects{0}, disconnects{0}, lastReason{0};
};

FramedClient::Options FastRetry() {
  FramedClient::Options o;
  o.retryMs = 50;
  return o;
}

int RawConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closed the socket (read returns 0 or an error).
bool PeerClosed(int fd) {
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[256];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return n == 0 || errno != EAGAIN;
  }
}

}  // namespace

TEST(ParseFrontAddress, AcceptsTcpAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"tcp://127.0.0.1:41205", true, "127.0.0.1", 41205},
      {"localhost:80", true, "localhost", 80},
      {"udp://127.0.0.1:1", false, "", 0},
      {"tcp://127.0.0.1", false, "", 0},
      {"tcp://127.0.0.1:0", false, "", 0},
      {"tcp://127.0.0.1:70000", false, "", 0},
      {"tcp://:80", false, "", 0},
      {"tcp://h:8x", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseFrontAddress(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

TEST(FramedLink, ClientConnectsInTheBackgroundAndExchangesFrames) {
  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(0));
  RecordingClient rec;
  FramedClient client(rec, FastRetry());
  EXPECT_EQ(client.Send("early"), -1);
  client.Start("127.0.0.1", server.Port());
  ASSERT_TRUE(Until([&] { return client.Connected(); }));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(client.Send("m" + std::to_string(i)), 0);
  ASSERT_TRUE(Until([&] { return rec.FrameCount() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rec.frames[i], "m" + std::to_string(i));
  EXPECT_EQ(rec.connects, 1);
}

TEST(FramedLink, ClientReconnectsAfterTheServerDropsIt) {
  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(0));
  RecordingClient rec;
  FramedClient client(rec, FastRetry());
  client.Start("127.0.0.1", server.Port());
  ASSERT_TRUE(Until([&] { return echo.opened == 1 && client.Connected(); }));
  server.Find(1)->Drop();
  ASSERT_TRUE(Until([&] { return rec.connects == 2; }));
  EXPECT_EQ(rec.disconnects, 1);
  EXPECT_EQ(rec.lastReason, kReasonReadFailed);
  EXPECT_TRUE(Until([&] { return client.Send("again") == 0; }));
}

// Reading held (from a handler call or another thread) reads nothing more
// while writing goes on; a loss while held is seen once reading resumes, and
// the hold outlasts the reconnection.
TEST(FramedLink, HeldReadingReadsNothingMoreUntilReleased) {
  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(0));
  struct Holding : RecordingClient {
    std::atomic<FramedClient*> client{nullptr};
    void OnFramesRead() override {
      if (FramedClient* c = client.load()) c->HoldReading(true);
    }
  } rec;
  FramedClient client(rec, FastRetry());
  rec.client = &client;
  client.Start("127.0.0.1", server.Port());
  ASSERT_TRUE(Until([&] { return echo.opened == 1 && client.Connected(); }));
  const ConnectionPtr conn = server.Find(1);
  ASSERT_TRUE(conn->SendFrames(Frame("first")));
  ASSERT_TRUE(Until([&] { return rec.FrameCount() == 1; }));
  ASSERT_TRUE(conn->SendFrames(Frame("second") + Frame("third")));
  ASSERT_EQ(client.Send("written while held"), 0);  // echoed back, not read
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.FrameCount(), 1u);

  rec.client = nullptr;
  client.HoldReading(false);
  ASSERT_TRUE(Until([&] { return rec.FrameCount() == 4; }));
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_EQ(rec.frames, (std::vector<std::string>{"first", "second", "third", "written while held"}));
  }

  client.HoldReading(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  conn->Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.disconnects, 0);
  client.HoldReading(false);
  ASSERT_TRUE(Until([&] { return rec.connects == 2 && echo.opened == 2; }));
  EXPECT_EQ(rec.disconnects, 1);
  client.HoldReading(true);
  ASSERT_TRUE(Until([&] { return server.Find(2) != nullptr; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(server.Find(2)->SendFrames(Frame("after")));
  server.Find(2)->Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.FrameCount(), 4u);
  EXPECT_EQ(rec.disconnects, 1);
  client.HoldReading(false);
  ASSERT_TRUE(Until([&] { return rec.FrameCount() == 5 && rec.disconnects == 2 && rec.connects == 3; }));
}

TEST(FramedLink, MalformedOrOversizedFrameClosesOnlyThatConnection) {
  EchoServer echo;
  FramedServer::Options options;
  options.maxFrame = 1024;
  FramedServer server(echo, options, "echo");
  ASSERT_TRUE(server.Open(0));
  RecordingClient rec;
  FramedClient good(rec, FastRetry());
  good.Start("127.0.0.1", server.Port());
  ASSERT_TRUE(Until([&] { return good.Connected(); }));

  for (const std::string& junk : {Frame("bad"), std::string("\xff\xff\xff\xff", 4) + "zz"}) {
    const int fd = RawConnect(server.Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    EXPECT_TRUE(PeerClosed(fd));
    ::close(fd);
  }
  ASSERT_EQ(good.Send("still here"), 0);
  ASSERT_TRUE(Until([&] { return rec.FrameCount() == 1; }));
  EXPECT_EQ(rec.connects, 1);
}

TEST(FramedLink, MalformedFrameToTheClientDropsAndReconnects) {
  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(0));
  RecordingClient rec;
  FramedClient client(rec, FastRetry());
  client.Start("127.0.0.1", server.Port());
  ASSERT_TRUE(Until([&] { return client.Connected(); }));
  // The server refuses "bad" itself, so send it to the client directly.
  ASSERT_TRUE(Until([&] { return server.Find(1) != nullptr; }));
  server.Find(1)->Send("bad");
  ASSERT_TRUE(Until([&] { return rec.disconnects == 1; }));
  EXPECT_EQ(rec.lastReason, kReasonBadFrame);
  EXPECT_TRUE(Until([&] { return rec.connects == 2; }));
}

TEST(FramedLink, StopJoinsWhileTheFrontIsAbsent) {
  RecordingClient rec;
  FramedClient client(rec, FastRetry());
  client.Start("127.0.0.1", 1);  // nothing listens on port 1
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  client.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(rec.connects, 0);
  EXPECT_EQ(rec.disconnects, 0);
}

// A client without retries connects only when told: a failed attempt is
// reported once and not repeated until Reconnect; timers posted to the
// handler run after their delay, never after Stop.
TEST(FramedLink, ClientWithoutRetriesConnectsWhenToldAndRunsTimers) {
  struct Told : RecordingClient {
    void OnConnectFailed() override { ++failed; }
    std::atomic<int> failed{0};
  } rec;
  int port;
  {
    EchoServer echo;
    FramedServer probe(echo, {}, "probe");
    ASSERT_TRUE(probe.Open(0));
    port = probe.Port();
  }  // closed: nothing listens on the port now
  FramedClient::Options options;
  options.retryMs = -1;
  FramedClient client(rec, options);
  client.Start("127.0.0.1", port);
  ASSERT_TRUE(Until([&] { return rec.failed == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.failed, 1) << "no attempt of its own";
  client.Reconnect();
  ASSERT_TRUE(Until([&] { return rec.failed == 2; }));

  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(port));
  client.Reconnect();
  ASSERT_TRUE(Until([&] { return echo.opened == 1 && client.Connected(); }));
  server.Find(1)->Drop();
  ASSERT_TRUE(Until([&] { return rec.disconnects == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(rec.connects, 1) << "a loss is not followed by an attempt of its own";
  client.Reconnect();
  ASSERT_TRUE(Until([&] { return rec.connects == 2; }));

  struct Case {
    int delayMs;
    bool stopFirst;
  } cases[] = {{0, false}, {150, false}, {150, true}};
  for (const Case& k : cases) {
    std::atomic<bool> ran{false};
    const auto posted = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> after{0};
    FramedClient own(rec, options);
    own.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(own.PostToHandlerAfter(k.delayMs, [&](FramedClient::Handler& h) {
      EXPECT_EQ(&h, &rec);
      after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - posted).count();
      ran = true;
    }));
    if (k.stopFirst) {
      own.Stop();
      EXPECT_FALSE(own.PostToHandlerAfter(0, [](FramedClient::Handler&) {}));
      std::this_thread::sleep_for(std::chrono::milliseconds(k.delayMs + 150));
      EXPECT_FALSE(ran) << "a timer of a stopped client never runs";
      continue;
    }
    ASSERT_TRUE(Until([&] { return ran.load(); })) << k.delayMs;
    EXPECT_GE(after.load(), k.delayMs);
  }
}

// Another thread posts timers, asks for connections and drops them while
// clients are stopped and made again, round after round; a hang fails the
// test instead of stopping it.
TEST(FramedLink, TimersAndReconnectsRacingStopNeverHang) {
  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(0));
  constexpr int kRounds = 200;
  FramedClient::Options options;
  options.retryMs = -1;
  std::atomic<int> fired{0}, connects{0};
  auto rounds = std::async(std::launch::async, [&] {
    for (int round = 0; round < kRounds; ++round) {
      RecordingClient rec;
      auto client = std::make_unique<FramedClient>(rec, options);
      client->Start("127.0.0.1", server.Port());
      std::atomic<bool> stop{false};
      std::thread poster([&] {
        for (int i = 0; !stop; ++i) {
          client->PostToHandlerAfter(i % 3, [&](FramedClient::Handler&) { ++fired; });
          client->Reconnect();
          if (i % 7 == 0) client->DropConnection();
          std::this_thread::yield();
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
      if (round % 2 == 0) {
        client->Stop();
      } else {
        std::promise<void> done;
        client->StopThen([&] { done.set_value(); });
        done.get_future().wait();
      }
      stop = true;
      poster.join();
      connects += rec.connects;
      client.reset();  // no handler call of rec follows Stop
    }
  });
  ASSERT_EQ(rounds.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "a round hangs";
  EXPECT_GT(fired.load(), 0);
  EXPECT_GT(connects.load(), 0);
}

namespace {

// Accepts one connection on 127.0.0.1 and never reads from it.
class DeafServer {
 public:
  DeafServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // A small window, so that the client's socket is soon full.
    const int small = 4096;
    ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listen, 4);
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
  }
  ~DeafServer() {
    if (m_conn >= 0) ::close(m_conn);
    ::close(m_listen);
  }
  int Port() const { return m_port; }
  void Accept() { m_conn = ::accept(m_listen, nullptr, nullptr); }
  // Closes the accepted connection with a reset: the client's writes fail.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(m_conn);
    m_conn = -1;
  }

 private:
  int m_listen = -1;
  int m_conn = -1;
  int m_port = 0;
};

// Counts the frames it reads.
struct CountingServer : FramedServer::Handler {
  void OnOpen(const ConnectionPtr&) override {}
  bool OnFrame(const ConnectionPtr&, std::string&) override {
    ++frames;
    return true;
  }
  void OnClose(const ConnectionPtr&) override {}
  std::atomic<int> frames{0};
};

}  // namespace

TEST(FramedLink, FramesQueuedBeforeStopStillGoOut) {
  EchoServer echo;
  FramedServer server(echo, {}, "echo");
  ASSERT_TRUE(server.Open(0));
  CountingServer counting;
  FramedServer sink(counting, {}, "sink");
  ASSERT_TRUE(sink.Open(0));
  RecordingClient rec;
  FramedClient client(rec, FastRetry());
  client.Start("127.0.0.1", sink.Port());
  ASSERT_TRUE(Until([&] { return client.Connected(); }));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(client.Send("last words " + std::to_string(i)), 0);
  client.Stop();
  EXPECT_EQ(client.Send("after stop"), -1);
  EXPECT_TRUE(Until([&] { return counting.frames == 50; }));
}

// A front that stops reading: the sender is refused with -2 once the queue is
// full instead of blocking, and the link is dropped when its output has not
// moved for the send time-out.
TEST(FramedLink, FullOutputQueueRefusesAndAStalledLinkIsDropped) {
  DeafServer deaf;
  RecordingClient rec;
  FramedClient::Options options = FastRetry();
  options.maxQueuedBytes = 64 * 1024;
  options.sendTimeoutMs = 300;
  FramedClient client(rec, options);
  client.Start("127.0.0.1", deaf.Port());
  deaf.Accept();
  ASSERT_TRUE(Until([&] { return client.Connected(); }));
  // Sent until the queue stays full: the socket takes nothing any more.
  const std::string chunk(16 * 1024, 'x');
  int refusedInARow = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (refusedInARow < 20 && rec.disconnects == 0 && std::chrono::steady_clock::now() < end) {
    if (client.Send(chunk) == -2) {
      ++refusedInARow;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      refusedInARow = 0;
    }
  }
  EXPECT_EQ(refusedInARow, 20);
  EXPECT_TRUE(Until([&] { return rec.disconnects == 1; }));
  EXPECT_EQ(rec.lastReason, kReasonWriteFailed);
}

// Bursts over many links from two threads, each after the link reactors have
// gone to sleep: a burst's first sender wakes a reactor, which wakes the
// others the burst reaches. No frame may wait for a wake-up that never comes.
TEST(FramedLink, BurstsAfterTheReactorsSleptAllArrive) {
  CountingServer counting;
  FramedServer sink(counting, {}, "sink");
  ASSERT_TRUE(sink.Open(0));
  constexpr int kLinks = 12;  // three on each reactor
  std::vector<std::unique_ptr<RecordingClient>> handlers;
  std::vector<std::unique_ptr<FramedClient>> clients;
  for (int i = 0; i < kLinks; ++i) {
    handlers.push_back(std::make_unique<RecordingClient>());
    clients.push_back(std::make_unique<FramedClient>(*handlers.back(), FastRetry()));
    clients.back()->Start("127.0.0.1", sink.Port());
  }
  ASSERT_TRUE(Until([&] {
    for (auto& c : clients)
      if (!c->Connected()) return false;
    return true;
  }));
  int expected = 0;
  for (int round = 0; round < 40; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));  // past every reactor's linger
    auto burst = [&](int first) {
      for (int i = 0; i < kLinks; ++i) ASSERT_EQ(clients[(first + i) % kLinks]->Send("order"), 0);
    };
    std::thread other(burst, round % kLinks);
    burst(0);
    other.join();
    expected += 2 * kLinks;
    ASSERT_TRUE(Until([&] { return counting.frames == expected; }, std::chrono::milliseconds(2000)))
        << "round " << round << ": " << counting.frames << " of " << expected;
  }
  // The same from senders that live on, as a terminal's do: each remembers
  // the reactor it last woke from one burst to the next. Bursts start at a
  // random link, now and then after the reactors have gone to sleep.
  constexpr int kSenders = 3;
  constexpr int kRounds = 300;
  std::atomic<int> ready{0}, round{-1}, done{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      unsigned seed = 17u * static_cast<unsigned>(t) + 3u;
      for (int r = 0; r < kRounds; ++r) {
        ++ready;
        while (round.load() < r) std::this_thread::yield();
        seed = seed * 1103515245u + 12345u;
        const int first = static_cast<int>((seed >> 16) % kLinks);
        for (int i = 0; i < kLinks; ++i) {
          if (clients[(first + i) % kLinks]->Send("order") != 0) failed = true;
        }
        ++done;
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    if (r % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the reactors sleep
    while (ready.load() < kSenders * (r + 1)) std::this_thread::yield();
    round = r;
    while (done.load() < kSenders * (r + 1)) std::this_thread::yield();
    expected += kSenders * kLinks;
    if (!Until([&] { return counting.frames == expected; }, std::chrono::milliseconds(2000))) {
      ADD_FAILURE() << "long-lived senders, round " << r << ": " << counting.frames << " of " << expected;
      // Frames stuck behind a lost wake-up: the process cannot end cleanly.
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  for (auto& s : senders) s.join();
  EXPECT_FALSE(failed);
  for (auto& c : clients) c->Stop();
}

namespace {
std::atomic<int> g_sendFailures{0};
void CountSendFailures(const char* line) {
  if (std::string(line).find("send failed") != std::string::npos) ++g_sendFailures;
}
}  // namespace

// A front that resets the connection while the caller sends one request after
// another to it: the first failed write closes the link, with one log line;
// the sends after it are refused until the link is back, without more.
TEST(FramedLink, FailedWritesOfALostConnectionAreLoggedOnce) {
  DeafServer deaf;
  RecordingClient rec;
  FramedClient client(rec, FastRetry());
  client.Start("127.0.0.1", deaf.Port());
  deaf.Accept();
  ASSERT_TRUE(Until([&] { return client.Connected(); }));
  ASSERT_EQ(client.Send("before"), 0);
  SetLogSink(CountSendFailures);
  deaf.Reset();  // on loopback the reset has arrived when this returns
  int refused = 0;
  for (int i = 0; i < 200; ++i) refused += client.Send("order") == -1;
  SetLogSink(nullptr);
  EXPECT_GT(refused, 0);
  // None when the reactor saw the reset first and closed the link.
  EXPECT_LE(g_sendFailures.load(), 1);
}
