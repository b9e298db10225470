// Sends of a server to peers that read slowly or not at all, over real
// loopback sockets: the sender never waits for the peer, the bytes a peer
// leaves unread are bounded, and frames keep their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FramedServer.h"
#include "LogCounter.h"
#include "LoopbackClient.h"

using namespace knet;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Keeps the connections it opens; echoes every frame (a send on the
// reactor thread).
class Keeper : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr& conn) override {
    conn->MarkLoggedIn();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_conns.push_back(conn);
  }
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    conn->Send(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override { ++closed; }

  // The i-th connection opened (0 based), waiting for it.
  ConnectionPtr Conn(std::size_t i) {
    ConnectionPtr conn;
    Until(
        [&] {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (m_conns.size() > i) conn = m_conns[i];
          return conn != nullptr;
        },
        5000ms);
    return conn;
  }
  std::vector<ConnectionPtr> All() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conns;
  }

  std::atomic<int> closed{0};

 private:
  std::mutex m_mutex;
  std::vector<ConnectionPtr> m_conns;
};

FramedServer::Options Queued(std::size_t maxQueuedBytes, int sendTimeoutMs = 0) {
  FramedServer::Options options;
  options.maxQueuedBytes = maxQueuedBytes;
  options.sendTimeoutMs = sendTimeoutMs;
  options.loginDeadlineMs = 0;
  return options;
}

const char kOverflowLine[] = "bytes unread";

// A frame that tells its sender, number and length, and can be checked.
std::string Numbered(int sender, int seq, std::size_t size) {
  char head[32];
  const int n = std::snprintf(head, sizeof head, "%d:%d:", sender, seq);
  std::string payload(head, static_cast<std::size_t>(n));
  payload.resize(std::max(payload.size(), size), static_cast<char>('a' + seq % 26));
  return payload;
}
bool ParseNumbered(const std::string& payload, int& sender, int& seq) {
  int used = 0;
  if (std::sscanf(payload.c_str(), "%d:%d:%n", &sender, &seq, &used) != 2 || used == 0) return false;
  for (std::size_t i = static_cast<std::size_t>(used); i < payload.size(); ++i)
    if (payload[i] != static_cast<char>('a' + seq % 26)) return false;
  return true;
}

}  // namespace

// The old Send waited up to 2 s for a peer that did not read, then dropped it;
// a thread sending to many peers was held up all that while.
TEST(FramedServerSend, APeerThatNeverReadsNeitherHoldsUpTheSenderNorAnotherPeer) {
  Keeper keeper;
  FramedServer server(keeper, Queued(16u << 20), "deaf");
  ASSERT_TRUE(server.Open(0));
  LoopbackClient deaf(server.Port(), std::string(), 4096);
  const ConnectionPtr deafConn = keeper.Conn(0);
  LoopbackClient reader(server.Port());
  const ConnectionPtr readerConn = keeper.Conn(1);
  ASSERT_TRUE(deafConn && readerConn);

  // Far more than the two sockets hold.
  const std::string chunk(64 * 1024, 'x');
  auto slowest = Clock::duration::zero();
  for (int i = 0; i < 128; ++i) {
    const auto start = Clock::now();
    ASSERT_TRUE(deafConn->Send(chunk)) << i;
    slowest = std::max(slowest, Clock::now() - start);
  }
  EXPECT_GT(deafConn->QueuedBytes(), 1u << 20);
  const auto start = Clock::now();
  ASSERT_TRUE(readerConn->Send("prompt"));
  std::string payload;
  ASSERT_TRUE(reader.NextPayload(payload, Clock::now() + 5s));
  const auto answered = Clock::now() - start;
  EXPECT_EQ(payload, "prompt");
  std::printf("slowest send to the deaf peer %lld us; the other peer's frame came in %lld us\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(answered).count()));
  EXPECT_LT(slowest, 500ms);  // old: 2 s, then the peer was dropped
  EXPECT_LT(answered, 500ms);
  EXPECT_TRUE(deafConn->Open());
  EXPECT_EQ(keeper.closed, 0);
}

// Past the bound the connection goes, with one log line for a run of them.
TEST(FramedServerSend, PastTheBoundTheConnectionIsDroppedWithOneLogLine) {
  constexpr std::size_t kBound = 1u << 20;
  Keeper keeper;
  FramedServer server(keeper, Queued(kBound), "bounded");
  ASSERT_TRUE(server.Open(0));
  LogCounter log(kOverflowLine);
  std::vector<std::unique_ptr<LoopbackClient>> deaf;
  const std::string chunk(16 * 1024, 'x');
  for (std::size_t i = 0; i < 3; ++i) {
    deaf.push_back(std::make_unique<LoopbackClient>(server.Port(), std::string(), 4096));
    const ConnectionPtr conn = keeper.Conn(i);
    ASSERT_TRUE(conn);
    int sent = 0;
    while (conn->Send(chunk)) ++sent;
    EXPECT_FALSE(conn->Open()) << i;
    EXPECT_EQ(conn->QueuedBytes(), 0u) << i << ": what was queued goes with it";
    EXPECT_GE(static_cast<std::size_t>(sent) * chunk.size(), kBound) << i;
    EXPECT_TRUE(deaf.back()->ClosedWithin(5000)) << i;
  }
  EXPECT_EQ(log.Lines(), 1);
  EXPECT_TRUE(Until([&] { return keeper.closed == 3 && server.ConnectionCount() == 0; }));
}

// A sender told to wait (sendTimeoutMs) is held back by a slow peer, as by a
// blocking write, and goes on as the peer reads.
TEST(FramedServerSend, ASenderThatMayWaitIsHeldBackUntilThePeerReads) {
  Keeper keeper;
  FramedServer server(keeper, Queued(256 * 1024, 10000), "waiting");
  ASSERT_TRUE(server.Open(0));
  LoopbackClient slow(server.Port(), std::string(), 4096);
  const ConnectionPtr conn = keeper.Conn(0);
  ASSERT_TRUE(conn);
  constexpr int kFrames = 400;  // 6 MB: more than the two sockets hold
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < kFrames; ++i)
      if (!conn->Send(Numbered(0, i, 16 * 1024))) return i;
    return kFrames;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sender.wait_for(0s), std::future_status::timeout) << "the sender was not held back";
  EXPECT_LE(conn->QueuedBytes(), 16u * 1024 + 64);
  std::string payload;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(slow.NextPayload(payload, Clock::now() + 10s)) << i;
    int who = -1, seq = -1;
    ASSERT_TRUE(ParseNumbered(payload, who, seq)) << i;
    ASSERT_EQ(seq, i);
  }
  ASSERT_EQ(sender.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(sender.get(), kFrames);
  EXPECT_TRUE(conn->Open());
}

// Senders on several threads (and the reactor's echo) to a peer that reads
// in small, slow bites: the socket takes parts of frames, the rest waits,
// and every frame arrives whole, each sender's in order.
TEST(FramedServerSend, FramesOfConcurrentSendersArriveWholeAndInOrderThroughPartialWrites) {
  Keeper keeper;
  FramedServer server(keeper, Queued(64u << 20), "order");
  ASSERT_TRUE(server.Open(0));
  LoopbackClient client(server.Port(), std::string(), 4096);
  const ConnectionPtr conn = keeper.Conn(0);
  ASSERT_TRUE(conn);
  constexpr int kSenders = 4;
  constexpr int kFrames = 300;
  const std::size_t sizes[] = {1, 700, 5000, 70000, 12};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(conn->Send(Numbered(s, i, sizes[(i + s) % 5])));
    });
  constexpr int kEchoes = 50;
  for (int i = 0; i < kEchoes; ++i) ASSERT_TRUE(client.Send(Numbered(kSenders, i, sizes[i % 5])));
  std::map<int, int> next;
  std::string payload;
  const auto deadline = Clock::now() + 60s;
  for (int got = 0; got < kSenders * kFrames + kEchoes; ++got) {
    if (got % 64 == 0) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(client.NextPayload(payload, deadline)) << "after " << got << " frames";
    int who = -1, seq = -1;
    ASSERT_TRUE(ParseNumbered(payload, who, seq)) << "frame " << got << " is not whole";
    ASSERT_EQ(seq, next[who]++) << "sender " << who;
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(conn->QueuedBytes(), 0u);
}

// Rounds against one server after another: long-lived threads send to every
// connection, now and then drop one, while peers read fast, slowly, not at
// all or leave; some rounds make senders wait for them. Each round ends by
// closing the server with bytes queued: one more peer reads nothing until the
// close, and the test fills its socket until bytes wait in its queue, however
// fast the machine. A hang fails by the watchdog; every connection is reported
// closed once and the readers see whole frames in order.
TEST(FramedServerSend, RoundsOfSendsDropsAndClosesWithBytesQueuedNeverHang) {
  constexpr int kRounds = 100;
  constexpr int kClients = 8;                    // the senders' peers; the held peer comes after them
  constexpr int kHeld = 9;                       // sender number of the test's frames to the held peer
  constexpr std::size_t kHeldFrame = 64 * 1024;  // what it leaves queued stays far below the bound
  constexpr int kMostHeldFrames = 256;           // 16 MB: far more than a socket takes
  std::mutex serverMutex;
  Keeper* keeper = nullptr;  // the round's, under serverMutex
  std::atomic<bool> stop{false};
  std::atomic<long long> sends{0};
  int closedWithBytesQueued = 0;
  long long heldBytes = 0;
  // The test's frames to the held peers, made once: filling a link then costs
  // little more than the socket's copy.
  std::vector<std::string> heldFrameCache;
  auto heldFrame = [&](int i) -> const std::string& {
    while (heldFrameCache.size() <= static_cast<std::size_t>(i)) {
      std::string frame;
      knet::AppendFrame(frame, Numbered(kHeld, static_cast<int>(heldFrameCache.size()), kHeldFrame));
      heldFrameCache.push_back(std::move(frame));
    }
    return heldFrameCache[static_cast<std::size_t>(i)];
  };
  auto sender = [&](int kind) {
    unsigned seed = 17u + static_cast<unsigned>(kind);
    std::vector<int> seqs(kClients * kRounds, 0);
    while (!stop) {
      std::vector<ConnectionPtr> conns;
      {
        std::lock_guard<std::mutex> lock(serverMutex);
        if (keeper != nullptr) conns = keeper->All();
      }
      if (conns.size() > kClients) conns.resize(kClients);  // never the held peer
      if (conns.empty()) {
        std::this_thread::sleep_for(100us);
        continue;
      }
      seed = seed * 1103515245u + 12345u;
      const ConnectionPtr& conn = conns[(seed >> 16) % conns.size()];
      if (kind == 2) {
        if ((seed >> 8) % 64 == 0) conn->Drop();
        std::this_thread::sleep_for(200us);
        continue;
      }
      const int slot = static_cast<int>(conn->Id() % seqs.size());
      if (conn->Send(Numbered(kind, seqs[slot]++, (seed >> 4) % 3 == 0 ? 30000 : 100))) ++sends;
    }
  };
  std::vector<std::thread> threads;
  for (int kind = 0; kind < 3; ++kind) threads.emplace_back(sender, kind);

  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(60s, "a round of sends, drops and a close");
    auto roundKeeper = std::make_unique<Keeper>();
    auto server = std::make_unique<FramedServer>(
        *roundKeeper, Queued(round % 2 == 0 ? 512 * 1024 : 4u << 20, round % 4 == 1 ? 20 : 0), "stress");
    ASSERT_TRUE(server->Open(0));
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < kClients; ++i)
      clients.push_back(std::make_unique<LoopbackClient>(server->Port(), std::string(), i % 2 == 0 ? 4096 : 0));
    ASSERT_TRUE(Until([&] { return roundKeeper->All().size() == kClients; }));
    LoopbackClient held(server->Port(), std::string(), 4096);
    const ConnectionPtr heldConn = roundKeeper->Conn(kClients);
    ASSERT_TRUE(heldConn);
    {
      std::lock_guard<std::mutex> lock(serverMutex);
      keeper = roundKeeper.get();
    }
    // 0: reads all; 1: reads slowly; 2: never reads; 3: leaves midway.
    std::atomic<bool> readersStop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kClients; ++i)
      readers.emplace_back([&, i] {
        LoopbackClient& c = *clients[i];
        if (i % 4 == 0 || i % 4 == 1) c.Send("hello");  // echoed on the reactor thread
        std::map<int, int> next;
        std::string payload;
        while (!readersStop && !c.Closed()) {
          if (i % 4 == 2) {
            std::this_thread::sleep_for(1ms);
            continue;
          }
          if (i % 4 == 3 && next.size() > 0) {
            clients[i].reset();  // the server sees it go
            return;
          }
          if (i % 4 == 1) std::this_thread::sleep_for(2ms);
          if (!c.NextPayload(payload, Clock::now() + 5ms)) continue;
          if (payload == "hello") continue;
          int who = -1, seq = -1;
          // Numbers restart with each drop of the slot's connection only by
          // another id: within one connection they only grow.
          if (!ParseNumbered(payload, who, seq) || seq < next[who]) ++bad;
          next[who] = seq + 1;
        }
      });
    // Meanwhile the test fills the held peer's socket: what it does not take
    // waits in the queue.
    const auto roundEnd = Clock::now() + std::chrono::milliseconds(5 + round % 5 * 10);
    int heldFrames = 0;
    auto fillHeld = [&] {
      while (heldConn->QueuedBytes() == 0 && heldFrames < kMostHeldFrames)
        if (!heldConn->SendFrames(heldFrame(heldFrames++))) return false;
      return true;
    };
    ASSERT_TRUE(fillHeld()) << "round " << round;
    std::this_thread::sleep_until(roundEnd);
    {
      std::lock_guard<std::mutex> lock(serverMutex);
      keeper = nullptr;
    }
    ASSERT_TRUE(fillHeld()) << "round " << round;  // should the socket have taken more meanwhile
    std::size_t queuedAtClose = 0;
    for (const ConnectionPtr& conn : roundKeeper->All()) queuedAtClose += conn->QueuedBytes();
    ASSERT_GT(heldConn->QueuedBytes(), 0u) << "round " << round << ": " << heldFrames << " frames all went out";
    heldBytes += static_cast<long long>(heldFrames) * static_cast<long long>(kHeldFrame);
    if (queuedAtClose > 0) ++closedWithBytesQueued;
    auto closed = std::async(std::launch::async, [&] { server.reset(); });
    ASSERT_EQ(closed.wait_for(20s), std::future_status::ready) << "round " << round << ": the server did not close";
    readersStop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad, 0) << "round " << round;
    EXPECT_EQ(roundKeeper->closed, kClients + 1) << "round " << round;
    for (const ConnectionPtr& conn : roundKeeper->All()) EXPECT_EQ(conn->QueuedBytes(), 0u) << "round " << round;
  }
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("%lld frames queued or sent; %d of %d servers closed with bytes queued; %lld bytes sent to held peers\n",
              sends.load(), closedWithBytesQueued, kRounds, heldBytes);
  EXPECT_EQ(closedWithBytesQueued, kRounds);
}
