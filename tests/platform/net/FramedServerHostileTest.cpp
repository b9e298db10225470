// A server facing peers that send what they like, over real loopback
// sockets: frames left unfinished, frames too long, garbage in a reconnect
// loop. What the server holds is counted (UnfinishedFrameBytes), not timed.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FramedServer.h"
#include "LogCounter.h"
#include "LoopbackClient.h"
#include "OpenedConnections.h"

using namespace knet;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// "login" marks the connection logged in, "bad" is malformed, "drop" drops
// it; every other frame is echoed.
class Echo : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr&) override { ++opened; }
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    if (payload == "bad") return false;
    if (payload == "drop") {
      conn->Drop();
      return true;
    }
    if (payload == "login") conn->MarkLoggedIn();
    ++frames;
    conn->Send(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override { ++closed; }

  std::atomic<int> opened{0}, closed{0}, frames{0};
};

std::string Header(std::size_t length) {
  const char h[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                     static_cast<char>(length)};
  return std::string(h, 4);
}

// The first bytes of a frame of this length: the header and `sent` bytes of it.
std::string Unfinished(std::size_t length, std::size_t sent) { return Header(length) + std::string(sent, 'u'); }

constexpr std::size_t kMaxFrame = 4096;
constexpr std::size_t kBeforeLogin = 1024;
constexpr std::size_t kAllUnfinished = 64 * 1024;

FramedServer::Options Bounded() {
  FramedServer::Options options;
  options.maxFrame = kMaxFrame;
  options.maxFrameBeforeLogin = kBeforeLogin;
  options.maxUnfinishedBytes = kAllUnfinished;
  options.loginDeadlineMs = 0;
  return options;
}

}  // namespace

// A peer that sent all but the last byte of a frame of the largest size held
// that much for as long as it stayed, and the largest size was 1 MiB for
// every server: a few hundred such peers pinned hundreds of MB.
TEST(FramedServerHostile, UnfinishedFramesAreBoundedPerConnectionAndInAll) {
  const struct {
    const char* what;
    bool logIn;
    int connections;
    std::size_t length, sent;
    int staying;              // connections still open once all have sent
    std::size_t heldAtLeast;  // bytes the server holds for them then
    bool overAllLogged;       // the line about the bound of all
  } cases[] = {
      {"all but the last byte of the largest frame", true, 8, kMaxFrame, kMaxFrame - 1, 8, 8 * (kMaxFrame - 1), false},
      {"one byte over the largest frame", true, 8, kMaxFrame + 1, 0, 0, 0, false},
      {"a length of 1 GiB", true, 8, std::size_t(1) << 30, 100, 0, 0, false},
      {"before the login: all but the last byte of its largest frame", false, 8, kBeforeLogin, kBeforeLogin - 1, 8,
       8 * (kBeforeLogin - 1), false},
      {"before the login: one byte over its largest frame", false, 8, kBeforeLogin + 1, 0, 0, 0, false},
      {"more peers than all may hold", true, 20, kMaxFrame, kMaxFrame - 1, 16, 16 * (kMaxFrame - 1), true},
  };
  for (const auto& c : cases) {
    LogCounter overAll("unfinished frames hold");
    Echo echo;
    FramedServer server(echo, Bounded(), "hostile");
    ASSERT_TRUE(server.Open(0));
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    std::string answer;
    for (int i = 0; i < c.connections; ++i) {
      peers.push_back(std::make_unique<LoopbackClient>(server.Port()));
      LoopbackClient& peer = *peers.back();
      if (c.logIn) {
        ASSERT_TRUE(peer.Send("login"));
        ASSERT_TRUE(peer.NextPayload(answer, Clock::now() + 5s)) << c.what;
      }
      ASSERT_TRUE(peer.SendBytes(Unfinished(c.length, c.sent))) << c.what;
    }
    const int closing = c.connections - c.staying;
    ASSERT_TRUE(Until([&] { return echo.closed == closing; })) << c.what << ": " << echo.closed << " closed";
    std::size_t staying = 0;
    for (auto& peer : peers)
      if (!peer->ClosedWithin(20)) ++staying;
    EXPECT_EQ(staying, static_cast<std::size_t>(c.staying)) << c.what;
    const std::size_t held = server.UnfinishedFrameBytes();
    EXPECT_GE(held, c.heldAtLeast) << c.what;
    EXPECT_LE(held, std::min(kAllUnfinished, static_cast<std::size_t>(c.staying) * std::min(c.length, kMaxFrame)))
        << c.what;
    EXPECT_EQ(overAll.Lines(), c.overAllLogged ? 1 : 0) << c.what;

    // The frames finished: their memory goes with them.
    for (auto& peer : peers) {
      if (!peer->Closed()) {
        ASSERT_TRUE(peer->SendBytes(std::string(c.length - c.sent, 'u')));
      }
    }
    EXPECT_TRUE(Until([&] { return server.UnfinishedFrameBytes() == 0; }))
        << c.what << ": " << server.UnfinishedFrameBytes() << " bytes held";
    EXPECT_EQ(echo.frames, (c.logIn ? c.connections : 0) + c.staying) << c.what;
  }
}

// A login makes the larger frames welcome; only an unfinished frame is kept,
// never a whole one, however it is cut.
TEST(FramedServerHostile, FramesCutAnywhereArriveWholeAndLeaveNothingHeld) {
  Echo echo;
  FramedServer server(echo, Bounded(), "hostile");
  ASSERT_TRUE(server.Open(0));
  LoopbackClient peer(server.Port());
  std::string stream;
  AppendFrame(stream, "login");
  std::vector<std::string> sent = {"login"};
  for (std::size_t size : {std::size_t(0), std::size_t(1), kBeforeLogin + 1, kMaxFrame, std::size_t(3), kMaxFrame}) {
    sent.push_back(std::string(size, static_cast<char>('a' + sent.size())));
    AppendFrame(stream, sent.back());
  }
  for (std::size_t cut : {std::size_t(1), std::size_t(3), std::size_t(5), std::size_t(1000), stream.size()}) {
    for (std::size_t pos = 0; pos < stream.size(); pos += cut) {
      ASSERT_TRUE(peer.SendBytes(stream.substr(pos, cut)));
      if (cut < 10 && pos % 97 == 0) std::this_thread::sleep_for(1ms);  // some reads end inside a frame
    }
    std::string payload;
    for (const std::string& expected : sent) {
      ASSERT_TRUE(peer.NextPayload(payload, Clock::now() + 5s)) << "cut " << cut;
      EXPECT_EQ(payload, expected) << "cut " << cut;
    }
    // Counted once the read that finished the last frame is done.
    EXPECT_TRUE(Until([&] { return server.UnfinishedFrameBytes() == 0; }))
        << "cut " << cut << ": " << server.UnfinishedFrameBytes() << " bytes held";
  }
  EXPECT_EQ(echo.closed, 0);
}

// Each peer that sent garbage was logged one line, so a reconnect loop wrote
// as many lines as it made connections.
TEST(FramedServerHostile, FaultsOfPeersInAReconnectLoopAreLoggedOnceForTheRun) {
  constexpr int kConnections = 100;
  const struct {
    const char* what;
    const char* line;
    std::string bytes;  // what each connection sends
  } cases[] = {
      {"an oversized frame", "oversized frame", Header(std::size_t(1) << 30)},
      {"a malformed frame", "malformed frame", Header(3) + "bad"},
      {"more than all may hold", "unfinished frames hold", Unfinished(kMaxFrame, kMaxFrame - 1)},
  };
  for (const auto& c : cases) {
    LogCounter lines(c.line);
    Echo echo;
    FramedServer::Options options = Bounded();
    options.maxFrameBeforeLogin = 0;
    options.maxUnfinishedBytes = kMaxFrame / 2;
    FramedServer server(echo, options, "hostile");
    ASSERT_TRUE(server.Open(0));
    for (int i = 0; i < kConnections; ++i) {
      LoopbackClient peer(server.Port());
      ASSERT_TRUE(peer.SendBytes(c.bytes));
      EXPECT_TRUE(peer.ClosedWithin(5000)) << c.what << ", connection " << i;
    }
    ASSERT_TRUE(Until([&] { return echo.closed == kConnections; })) << c.what;
    // The first at once; a second only once the run has lasted the period.
    EXPECT_GE(lines.Lines(), 1) << c.what;
    EXPECT_LE(lines.Lines(), 2) << c.what;
  }
}

// The reactor reads rounds of many connections at once and removes
// connections inside a round: peers that cut frames anywhere, close in the
// middle of one or send too much, a handler that drops, another thread that
// sends and drops, and servers closed with all of it under way.
TEST(FramedServerHostile, RoundsOfCutFramesClosesAndDropsNeverHang) {
  constexpr int kRounds = 100;
  constexpr int kPeerThreads = 4;
  constexpr int kPeersPerThread = 12;
  long long framesIn = 0;
  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(60s, "a round of cut frames, closes and drops");
    auto echo = std::make_unique<Echo>();
    FramedServer::Options options = Bounded();
    options.maxUnfinishedBytes = round % 2 == 0 ? kAllUnfinished : 6 * kMaxFrame;
    auto server = std::make_unique<FramedServer>(*echo, options, "stress");
    ASSERT_TRUE(server->Open(0));
    const int port = server->Port();
    std::atomic<bool> stop{false};
    std::thread dropper([&] {
      unsigned seed = 99u + static_cast<unsigned>(round);
      while (!stop) {
        seed = seed * 1103515245u + 12345u;
        const ConnectionPtr conn = server->Find(1 + (seed >> 16) % (kPeerThreads * kPeersPerThread * 3));
        if (conn && (seed >> 8) % 8 == 0) {
          conn->Drop();
        } else if (conn) {
          conn->Send(std::string((seed >> 4) % 2000, 's'));
        }
        std::this_thread::sleep_for(100us);
      }
    });
    std::vector<std::thread> peers;
    for (int t = 0; t < kPeerThreads; ++t)
      peers.emplace_back([&, t] {
        unsigned seed = 7u + static_cast<unsigned>(round * kPeerThreads + t);
        const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        for (int p = 0; p < kPeersPerThread; ++p) {
          LoopbackClient peer(port, std::string(), next() % 2 == 0 ? 4096 : 0);
          std::string stream;
          if (next() % 3 != 0) AppendFrame(stream, "login");
          for (int f = 0; f < 20; ++f) {
            const unsigned kind = next() % 40;
            if (kind == 0)
              AppendFrame(stream, "drop");
            else if (kind == 1)
              stream += Header(kMaxFrame + 1);
            else
              AppendFrame(stream, std::string(next() % kMaxFrame, 'f'));
          }
          // Cut anywhere, sent in pieces; some peers leave midway.
          const std::size_t end = next() % 4 == 0 ? next() % stream.size() : stream.size();
          for (std::size_t pos = 0; pos < end;) {
            const std::size_t piece = std::min<std::size_t>(1 + next() % 3000, end - pos);
            if (!peer.SendBytes(stream.substr(pos, piece))) break;
            pos += piece;
            if (next() % 8 == 0) std::this_thread::sleep_for(50us);
          }
          if (next() % 2 == 0) peer.ReadSome(1);
        }
      });
    for (auto& p : peers) p.join();
    // Every peer has gone: so has every unfinished frame.
    EXPECT_TRUE(Until([&] { return server->ConnectionCount() == 0; })) << "round " << round;
    EXPECT_EQ(server->UnfinishedFrameBytes(), 0u) << "round " << round;
    stop = true;
    dropper.join();
    auto closed = std::async(std::launch::async, [&] { server.reset(); });
    ASSERT_EQ(closed.wait_for(20s), std::future_status::ready) << "round " << round << ": the server did not close";
    EXPECT_EQ(echo->opened, echo->closed) << "round " << round;
    framesIn += echo->frames;
  }
  std::printf("%lld frames read\n", framesIn);
  EXPECT_GT(framesIn, 0);
}

// ---- a server that rations what each peer costs ----------------------------------------

namespace {

// Keeps every frame's payload; "ask" owes the peer one answer, which the
// test pays from its own thread.
class Rationed : public FramedServer::Handler, public OpenedConnections {
 public:
  void OnOpen(const ConnectionPtr& conn) override {
    conn->MarkLoggedIn();
    Add(conn);
  }
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    if (payload == "ask") conn->Owe(1);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override { ++closed; }

  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }
  std::size_t FrameCount() { return Frames().size(); }

  std::atomic<int> closed{0};

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_frames;
};

std::string Framed(const std::string& payload) {
  std::string frame;
  AppendFrame(frame, payload);
  return frame;
}

FramedServer::Options Holding(std::size_t holdAt) {
  FramedServer::Options options;
  options.maxFrame = kMaxFrame;
  options.loginDeadlineMs = 0;
  options.holdReadingAt = holdAt;
  return options;
}

}  // namespace

// The next frame waits while the peer's answers are owed, or while its
// output waits unsent; what was read behind it waits with it, counted, and
// is handed on once the hold ends, after the answers.
TEST(FramedServerHostile, HeldReadingWaitsForOwedAnswersOrRoomAndKeepsWhatCameBehind) {
  const struct {
    const char* what;
    std::size_t holdAt;
    bool owe;            // "ask": one answer owed
    std::size_t unsent;  // sent to the peer before its next frame, which does not read it yet
    bool held;
  } cases[] = {
      {"no hold (the default)", 0, true, 0, false},
      {"an answer owed", std::size_t(1) << 20, true, 0, true},
      {"output unsent past the hold", 256 * 1024, false, 512 * 1024, true},
      {"output unsent below the hold", std::size_t(4) << 20, false, 512 * 1024, false},
  };
  for (const auto& c : cases) {
    Rationed handler;
    FramedServer server(handler, Holding(c.holdAt), "held");
    ASSERT_TRUE(server.Open(0));
    LoopbackClient peer(server.Port(), std::string(), 4096);
    const ConnectionPtr conn = handler.Conn(0);
    ASSERT_TRUE(conn) << c.what;
    std::string first = Framed(c.owe ? "ask" : "first");
    if (c.unsent > 0) {
      ASSERT_TRUE(peer.SendBytes(first)) << c.what;
      ASSERT_TRUE(Until([&] { return handler.FrameCount() == 1; })) << c.what;
      const std::string chunk = Framed(std::string(64 * 1024 - 4, 'o'));
      // What the sockets do not take waits queued.
      for (int i = 0; i < 2000 && conn->QueuedBytes() < c.unsent; ++i) ASSERT_TRUE(conn->SendFrames(chunk)) << c.what;
      ASSERT_GE(conn->QueuedBytes(), c.unsent) << c.what;
      first.clear();
    }
    // In one write: the server reads them together.
    ASSERT_TRUE(peer.SendBytes(first + Framed("next"))) << c.what;
    if (!c.held) {
      EXPECT_TRUE(Until([&] { return handler.FrameCount() == 2; })) << c.what;
      continue;
    }
    ASSERT_TRUE(Until([&] { return server.UnfinishedFrameBytes() > 0; })) << c.what << ": what came behind is counted";
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(handler.FrameCount(), 1u) << c.what;
    if (c.owe) {
      ASSERT_TRUE(conn->SendFrames(Framed("answer"), 1)) << c.what;
    }
    std::string payload;
    ASSERT_TRUE(peer.NextPayload(payload, Clock::now() + 5s)) << c.what;
    if (c.owe) {
      EXPECT_EQ(payload, "answer") << c.what;
    }
    while (c.unsent > 0 && conn->QueuedBytes() > 0 && peer.NextPayload(payload, Clock::now() + 5s)) {
    }
    EXPECT_TRUE(Until([&] { return handler.FrameCount() == 2; })) << c.what;
    EXPECT_EQ(handler.Frames().back(), "next") << c.what;
    EXPECT_TRUE(Until([&] { return server.UnfinishedFrameBytes() == 0; })) << c.what;
    EXPECT_EQ(handler.closed, 0) << c.what;
  }
}

// Behind a hold the server keeps at most one largest frame and its length
// of what the peer sent; otherwise what one read took.
TEST(FramedServerHostile, ReadAheadOfOneFrameBoundsWhatWaitsBehindAHold) {
  for (const bool oneFrame : {true, false}) {
    Rationed handler;
    FramedServer::Options options = Holding(std::size_t(1) << 20);
    options.readAheadOneFrame = oneFrame;
    FramedServer server(handler, options, "read ahead");
    ASSERT_TRUE(server.Open(0));
    LoopbackClient peer(server.Port());
    std::string bytes = Framed("ask");
    for (int i = 0; i < 12; ++i) bytes += Framed(std::string(kMaxFrame - 100, 'f'));
    ASSERT_TRUE(peer.SendBytes(bytes));
    ASSERT_TRUE(Until([&] { return server.UnfinishedFrameBytes() > 0; }));
    std::this_thread::sleep_for(100ms);
    const std::size_t held = server.UnfinishedFrameBytes();
    if (oneFrame)
      EXPECT_LE(held, kFrameHeaderSize + kMaxFrame);
    else
      EXPECT_GT(held, 4 * kMaxFrame);
    const ConnectionPtr conn = handler.Conn(0);
    ASSERT_TRUE(conn && conn->SendFrames(Framed("answer"), 1));
    EXPECT_TRUE(Until([&] { return handler.FrameCount() == 13; })) << oneFrame;
    EXPECT_TRUE(Until([&] { return server.UnfinishedFrameBytes() == 0; })) << oneFrame;
  }
}

// Past the bound on held bytes, the peers that have held theirs longest go
// first, and the count never passes the bound; by default the peer whose
// read passes it goes.
TEST(FramedServerHostile, PastTheBoundThoseHoldingLongestAreClosedFirst) {
  constexpr int kPeers = 4;
  const struct {
    const char* what;
    bool longestFirst;
    bool closed[kPeers];
  } cases[] = {
      {"those holding longest", true, {true, true, false, false}},
      {"the one whose read passes it (the default)", false, {false, false, true, true}},
  };
  for (const auto& c : cases) {
    Rationed handler;
    FramedServer::Options options = Holding(0);
    options.maxUnfinishedBytes = 2500;  // two of the peers' frames
    options.closeLongestHolding = c.longestFirst;
    LogCounter lines("holding unfinished frames longest");
    FramedServer server(handler, options, "longest");
    ASSERT_TRUE(server.Open(0));
    std::vector<std::unique_ptr<LoopbackClient>> peers;
    std::size_t most = 0;
    for (int i = 0; i < kPeers; ++i) {
      peers.push_back(std::make_unique<LoopbackClient>(server.Port()));
      // Read in one go: once its frame is handed on, its unfinished one is counted.
      ASSERT_TRUE(peers.back()->SendBytes(Framed("hello") + Unfinished(1024, 1000))) << c.what;
      ASSERT_TRUE(Until([&] { return handler.FrameCount() == static_cast<std::size_t>(i + 1); })) << c.what;
      most = std::max(most, server.UnfinishedFrameBytes());
    }
    for (int i = 0; i < kPeers; ++i)
      EXPECT_EQ(peers[i]->ClosedWithin(c.closed[i] ? 5000 : 200), c.closed[i]) << c.what << " " << i;
    // By default the count passes the bound until the peer that passed it is closed.
    if (c.longestFirst) {
      EXPECT_LE(most, options.maxUnfinishedBytes) << c.what;
    }
    EXPECT_EQ(lines.Lines(), c.longestFirst ? 1 : 0) << c.what;
  }
}
