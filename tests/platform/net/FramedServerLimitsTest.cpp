// A server facing clients that connect and never log in: idle connections
// beyond 1024 descriptors, the login deadline and the cap on connections
// waiting for their login, over real loopback sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FramedClient.h"
#include "FramedServer.h"
#include "LogCounter.h"
#include "LoopbackClient.h"
#include "TestWait.h"
#include "Watchdog.h"

using namespace knet;
using Clock = std::chrono::steady_clock;

namespace {

// Echoes every frame; "login" marks the connection logged in first.
class LoginEcho : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr&) override {}
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    if (payload == "login") conn->MarkLoggedIn();
    conn->Send(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override {}
};

// A server's options with these limits.
FramedServer::Options Limits(int loginDeadlineMs, std::size_t maxPending) {
  FramedServer::Options options;
  options.loginDeadlineMs = loginDeadlineMs;
  options.maxPending = maxPending;
  return options;
}

class RecordingClient : public FramedClient::Handler {
 public:
  void OnConnected() override {}
  bool OnFrame(std::string&) override {
    ++frames;
    return true;
  }
  void OnDisconnected(int) override {}
  std::atomic<int> frames{0};
};

// Descriptors for count connections with both ends in this process; skips
// the test when the hard limit is too low.
#define NEED_DESCRIPTORS(count)                                                           \
  do {                                                                                    \
    const long limit = RaiseDescriptorLimit();                                            \
    if (limit < 2 * (count) + 200)                                                        \
      GTEST_SKIP() << "the descriptor limit (" << limit << ") is too low for " << (count) \
                   << " loopback connections; raise the hard limit (ulimit -Hn)";         \
  } while (0)

}  // namespace

// The select reactor could not watch a descriptor past 1024: a client that
// came after about a thousand idle ones was closed at once, again and again.
TEST(FramedServerLimits, ClientPastMoreThan1024IdleConnectionsIsServedAtOnce) {
  constexpr int kIdle = 1100;
  NEED_DESCRIPTORS(kIdle);
  LoginEcho echo;
  FramedServer server(echo, Limits(0, 0), "idle");
  ASSERT_TRUE(server.Open(0));
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(server.Port()));
    ASSERT_TRUE(idle.back()->Connected()) << i;
  }
  ASSERT_TRUE(Until([&] { return server.ConnectionCount() == kIdle; }))
      << server.ConnectionCount() << " of " << kIdle << " idle connections held";

  const auto start = Clock::now();
  RecordingClient rec;
  FramedClient client(rec, {});
  client.Start("127.0.0.1", server.Port());
  ASSERT_TRUE(Until([&] { return client.Connected(); }, std::chrono::milliseconds(2000)));
  ASSERT_EQ(client.Send("hello"), 0);
  ASSERT_TRUE(Until([&] { return rec.frames == 1; }, std::chrono::milliseconds(2000)));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(server.ConnectionCount(), static_cast<std::size_t>(kIdle) + 1);
  client.Stop();
}

TEST(FramedServerLimits, ConnectionThatDoesNotLogInIsClosedAtTheDeadline) {
  LoginEcho echo;
  FramedServer server(echo, Limits(300, 256), "deadline");
  ASSERT_TRUE(server.Open(0));
  LogCounter log("did not log in within 300 ms");
  struct Case {
    const char* what;
    const char* frame;  // sent at once; nullptr: nothing
    bool closed;
  } cases[] = {
      {"silent", nullptr, true},
      {"talks but never logs in", "hello", true},
      {"logs in", "login", false},
  };
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  const auto start = Clock::now();
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<LoopbackClient>(server.Port()));
    ASSERT_TRUE(clients.back()->Connected());
    if (c.frame != nullptr) {
      ASSERT_TRUE(clients.back()->Send(c.frame));
    }
  }
  for (std::size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->ClosedWithin(cases[i].closed ? 3000 : 800), cases[i].closed) << cases[i].what;
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
  EXPECT_TRUE(Until([&] { return server.ConnectionCount() == 1 && server.PendingCount() == 0; }));
  EXPECT_EQ(log.Lines(), 1);  // one line for both
}

// Over the cap a newcomer closes the connection that has waited longest for
// its login, so that clients that only connect never keep out one that logs
// in; one that has logged in is not counted, however old.
TEST(FramedServerLimits, OverThePendingCapTheLongestWaitingIsClosedWithOneLogLine) {
  LoginEcho echo;
  FramedServer server(echo, Limits(0, 5), "capped");
  ASSERT_TRUE(server.Open(0));
  LogCounter log("waiting for their login");
  LoopbackClient first(server.Port());
  ASSERT_TRUE(first.Send("login"));
  ASSERT_FALSE(first.ClosedWithin(300));  // its echo came back
  std::vector<std::unique_ptr<LoopbackClient>> waiting;
  for (int i = 0; i < 30; ++i) {
    waiting.push_back(std::make_unique<LoopbackClient>(server.Port()));
    ASSERT_TRUE(Until([&] { return server.ConnectionCount() == std::min<std::size_t>(i + 2, 6); })) << i;
  }
  for (int i = 0; i < 30; ++i) EXPECT_EQ(waiting[i]->ClosedWithin(i < 25 ? 2000 : 10), i < 25) << i;
  EXPECT_EQ(log.Lines(), 1);
  EXPECT_EQ(server.ConnectionCount(), 6u);
  EXPECT_EQ(server.PendingCount(), 5u);

  // A newcomer that logs in at once stays, and closes one more that waits.
  LoopbackClient newcomer(server.Port());
  ASSERT_TRUE(newcomer.Send("login"));
  EXPECT_FALSE(newcomer.ClosedWithin(300));
  EXPECT_TRUE(waiting[25]->ClosedWithin(2000));
  EXPECT_TRUE(Until([&] { return server.PendingCount() == 4; }));
  ASSERT_TRUE(first.Send("still here"));
  EXPECT_FALSE(first.ClosedWithin(300));
}

// Logins marked from other threads while the reactor closes connections at
// their deadline and other threads drop them, round after round, ending with
// the server closed under timers still running: every connection ends
// either logged in or closed, and the count of those waiting comes back to 0.
TEST(FramedServerLimits, LoginsMarkedElsewhereRaceDeadlinesAndDrops) {
  constexpr int kRounds = 40;
  constexpr int kConns = 24;
  for (int round = 0; round < kRounds; ++round) {
    LoginEcho echo;
    auto server = std::make_unique<FramedServer>(echo, Limits(5 + round % 10, kConns), "race");
    ASSERT_TRUE(server->Open(0));
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < kConns; ++i) clients.push_back(std::make_unique<LoopbackClient>(server->Port()));
    std::atomic<bool> stop{false};
    auto worker = [&](int kind) {
      unsigned seed = static_cast<unsigned>(round * 7 + kind);
      while (!stop) {
        seed = seed * 1103515245u + 12345u;
        const ConnectionPtr conn = server->Find(1 + (seed >> 16) % kConns);
        if (conn && kind == 0) conn->MarkLoggedIn();
        if (conn && kind == 1 && (seed >> 8) % 4 == 0) conn->Drop();
        if (conn && kind == 2 && (seed >> 8) % 16 == 0) conn->Send("news");
        std::this_thread::yield();
      }
    };
    std::vector<std::thread> threads;
    for (int kind = 0; kind < 3; ++kind) threads.emplace_back(worker, kind);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 == 0 ? 2 : 40));
    stop = true;
    for (auto& t : threads) t.join();
    if (round % 3 != 0) {
      // Past every deadline: what is still open has logged in.
      const bool settled = Until([&] { return server->PendingCount() == 0; }, std::chrono::milliseconds(10000));
      ASSERT_TRUE(settled) << "round " << round << ": " << server->PendingCount() << " still waiting";
      for (int id = 1; id <= kConns; ++id) {
        const ConnectionPtr conn = server->Find(id);
        if (conn) {
          EXPECT_TRUE(conn->LoggedIn()) << "round " << round << " connection " << id;
        }
      }
    }
    server.reset();  // some rounds with deadlines still to come
  }
}

namespace {

// "login" logs the connection in and is echoed, as is "ping"; "flood" is
// only counted. The last pinging connection is kept for answers sent later.
class FloodAware : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr&) override {}
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    if (payload == "flood") {
      ++flooded;
      return true;
    }
    if (payload == "login") conn->MarkLoggedIn();
    if (payload == "ping") {
      std::lock_guard<std::mutex> lock(mutex);
      pinger = conn;
    }
    conn->Send(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override {}
  ConnectionPtr Pinger() {
    std::lock_guard<std::mutex> lock(mutex);
    return pinger;
  }

  std::atomic<long> flooded{0};
  std::mutex mutex;
  ConnectionPtr pinger;
};

}  // namespace

// Frames that never stop keep the server polling its connections without
// sleeping; what the reactor serves besides them (a newcomer's accept, an
// answer another thread queued, the login deadline's timer) must still come,
// round after round. A hang fails by the watchdog.
TEST(FramedServerLimits, UnendingFramesStarveNeitherAcceptsNorQueuedAnswersNorDeadlines) {
  FloodAware handler;
  FramedServer server(handler, Limits(200, 256), "flooded");
  ASSERT_TRUE(server.Open(0));
  std::atomic<bool> stop{false};
  std::vector<std::thread> flooders;
  for (int f = 0; f < 4; ++f) {
    flooders.emplace_back([&] {
      LoopbackClient flooder(server.Port());
      if (!flooder.Send("login")) return;
      while (!stop.load()) {
        std::string burst;
        for (int i = 0; i < 64; ++i) burst += std::string("\0\0\0\5flood", 9);
        if (!flooder.SendBytes(burst)) return;
      }
    });
  }
  ASSERT_TRUE(Until([&] { return handler.flooded.load() > 1000; }, std::chrono::milliseconds(5000)));
  for (int round = 0; round < 20; ++round) {
    simtest::Watchdog watchdog(std::chrono::seconds(60), "a round under unending frames");
    const long before = handler.flooded.load();
    LoopbackClient silent(server.Port());
    LoopbackClient pinger(server.Port());
    ASSERT_TRUE(silent.Connected() && pinger.Connected()) << "round " << round;
    ASSERT_TRUE(pinger.Send("login") && pinger.Send("ping")) << "round " << round;
    std::string payload;
    ASSERT_TRUE(pinger.NextPayload(payload, Clock::now() + std::chrono::seconds(5))) << "round " << round;
    ASSERT_EQ(payload, "login");
    ASSERT_TRUE(pinger.NextPayload(payload, Clock::now() + std::chrono::seconds(5))) << "round " << round;
    ASSERT_EQ(payload, "ping");
    ConnectionPtr conn = handler.Pinger();
    ASSERT_TRUE(conn != nullptr);
    conn->Send("later");  // from this thread: the reactor is woken for it
    ASSERT_TRUE(pinger.NextPayload(payload, Clock::now() + std::chrono::seconds(5))) << "round " << round;
    EXPECT_EQ(payload, "later");
    EXPECT_TRUE(silent.ClosedWithin(5000)) << "round " << round << ": the login deadline never closed it";
    EXPECT_GT(handler.flooded.load(), before) << "round " << round << ": the flood stopped being read";
  }
  stop = true;
  for (auto& t : flooders) t.join();
}
