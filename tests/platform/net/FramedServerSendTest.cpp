// Sends of a server to peers that read slowly or not at all, over real
// loopback sockets: the sender never waits for the peer, the bytes a peer
// leaves unread are bounded, and frames keep their order.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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

// Keeps the connections it opens; echoes every frame (a send on the
// reactor thread).
class Keeper : public FramedServer::Handler, public OpenedConnections {
 public:
  void OnOpen(const ConnectionPtr& conn) override {
    conn->MarkLoggedIn();
    Add(conn);
  }
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    conn->Send(payload);
    return true;
  }
  void OnClose(const ConnectionPtr&) override { ++closed; }

  std::atomic<int> closed{0};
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

// ---- a server whose reactor alone writes -----------------------------------------------

namespace {

std::string Framed(const std::string& payload) {
  std::string frame;
  AppendFrame(frame, payload);
  return frame;
}

std::string Header(std::size_t length) {
  const char h[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                     static_cast<char>(length)};
  return std::string(h, 4);
}

FramedServer::Options ReactorWrites(std::size_t maxQueuedBytes, std::size_t maxQueuedTotal) {
  FramedServer::Options options = Queued(maxQueuedBytes);
  options.reactorWrites = true;
  options.maxQueuedTotal = maxQueuedTotal;
  options.behindBytes = 64 * 1024;
  return options;
}

// Tells, on the reaper thread, what it finds; OnReaped waits for `release`.
class Reaped : public Keeper {
 public:
  void OnClose(const ConnectionPtr& conn) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      closedIds.insert(conn->Id());
    }
    Keeper::OnClose(conn);
  }
  void OnReaped(const ConnectionPtr& conn) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return release; });
    thread = name;
    queuedWhenReaped = conn->QueuedBytes();
    closedFirst = closedIds.count(conn->Id()) > 0;
    ++reaped;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      release = true;
    }
    m_cv.notify_all();
  }

  std::set<std::uint64_t> closedIds;  // under m_mutex
  std::string thread;
  std::size_t queuedWhenReaped = 1;
  bool closedFirst = false;
  std::atomic<int> reaped{0};

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool release = false;
};

}  // namespace

// Peers that never read: a queue past its own bound, or one that lags while
// all queues together pass theirs, takes nothing more and is dropped by the
// reactor, counted, with one log line for the run; a peer that reads is
// served all along.
TEST(FramedServerSend, ReactorWrittenQueuesAreBoundedAloneAndTogether) {
  const struct {
    const char* what;
    std::size_t bound, total;
    int deaf;
  } cases[] = {
      {"its own bound", 512 * 1024, 0, 1},
      {"the bound of all queues", 16u << 20, 1u << 20, 4},
  };
  for (const auto& c : cases) {
    LogCounter lines("stopped reading");
    Keeper keeper;
    FramedServer server(keeper, ReactorWrites(c.bound, c.total), "reactor writes");
    ASSERT_TRUE(server.Open(0));
    std::vector<std::unique_ptr<LoopbackClient>> deaf;
    for (int i = 0; i < c.deaf; ++i)
      deaf.push_back(std::make_unique<LoopbackClient>(server.Port(), std::string(), 4096));
    LoopbackClient reader(server.Port());
    std::vector<ConnectionPtr> conns;
    for (int i = 0; i < c.deaf; ++i) conns.push_back(keeper.Conn(i));
    const ConnectionPtr readerConn = keeper.Conn(c.deaf);
    ASSERT_TRUE(readerConn) << c.what;
    const std::string chunk = Framed(std::string(48 * 1024, 'q'));
    std::size_t most = 0;
    bool blocked = false;
    for (int round = 0; round < 400 && server.QueueDrops() < static_cast<std::uint64_t>(c.deaf); ++round) {
      for (const ConnectionPtr& conn : conns) conn->SendFrames(chunk);
      std::size_t all = 0;
      for (const ConnectionPtr& conn : conns) {
        all += conn->QueuedBytes();
        blocked = blocked || conn->WriteBlocked();
      }
      most = std::max(most, all);
      ASSERT_TRUE(readerConn->Send("still here")) << c.what;
      std::string payload;
      ASSERT_TRUE(reader.NextPayload(payload, Clock::now() + 5s)) << c.what << " " << round;
    }
    EXPECT_EQ(server.QueueDrops(), static_cast<std::uint64_t>(c.deaf)) << c.what;
    EXPECT_TRUE(blocked) << c.what << ": a socket that took no more was told";
    EXPECT_LE(most, (c.total > 0 ? c.total : c.bound) + c.deaf * 2 * chunk.size()) << c.what;
    for (auto& d : deaf) EXPECT_TRUE(d->ClosedByFront(Clock::now() + 5s)) << c.what;
    for (const ConnectionPtr& conn : conns) EXPECT_FALSE(conn->SendFrames(chunk)) << c.what;
    EXPECT_EQ(lines.Lines(), 1) << c.what;
    EXPECT_TRUE(readerConn->Open()) << c.what;
  }
}

// What was queued before the drop was asked still reaches the peer, then
// the connection closes; nothing sent after goes.
TEST(FramedServerSend, DropAfterQueuedWritesWhatWasQueuedThenCloses) {
  for (const bool reactorWrites : {false, true}) {
    Keeper keeper;
    FramedServer server(keeper, reactorWrites ? ReactorWrites(16u << 20, 0) : Queued(16u << 20), "drop after");
    ASSERT_TRUE(server.Open(0));
    LoopbackClient peer(server.Port());
    const ConnectionPtr conn = keeper.Conn(0);
    ASSERT_TRUE(conn);
    constexpr int kFrames = 200;
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(conn->Send(Numbered(0, i, 100)));
    conn->DropAfterQueued();
    EXPECT_FALSE(conn->Send("late")) << reactorWrites;
    EXPECT_TRUE(conn->Closing()) << reactorWrites;
    int next = 0;
    std::string payload;
    while (peer.NextPayload(payload, Clock::now() + 5s)) {
      int who = -1, seq = -1;
      ASSERT_TRUE(ParseNumbered(payload, who, seq)) << payload;
      EXPECT_EQ(seq, next++) << reactorWrites;
    }
    EXPECT_EQ(next, kFrames) << reactorWrites;
    EXPECT_TRUE(peer.Closed()) << reactorWrites;
    EXPECT_TRUE(Until([&] { return keeper.closed == 1; })) << reactorWrites;
  }
}

// A closed connection goes to the reaper thread after OnClose, its queue
// freed first; it counts among the server's connections until reaped.
TEST(FramedServerSend, ClosedConnectionsAreReapedOffTheReactorAndCountedTillThen) {
  Reaped handler;
  FramedServer::Options options = ReactorWrites(16u << 20, 0);
  options.reaper = "test reaper";
  FramedServer server(handler, options, "reaped");
  // Whatever failed, the server's close does not wait for ever on the reaper.
  const std::unique_ptr<Reaped, void (*)(Reaped*)> release(&handler, [](Reaped* h) { h->Release(); });
  ASSERT_TRUE(server.Open(0));
  auto peer = std::make_unique<LoopbackClient>(server.Port(), std::string(), 4096);
  const ConnectionPtr conn = handler.Conn(0);
  ASSERT_TRUE(conn);
  const std::string chunk = Framed(std::string(64 * 1024, 'r'));
  // Until the socket takes no more.
  for (int i = 0; i < 200 && !conn->WriteBlocked(); ++i) {
    ASSERT_TRUE(conn->SendFrames(chunk));
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(conn->WriteBlocked());
  ASSERT_GT(conn->QueuedBytes(), 0u);
  peer.reset();
  ASSERT_TRUE(Until([&] { return handler.closed == 1; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.ConnectionCount(), 1u) << "closed, not yet reaped";
  handler.Release();
  ASSERT_TRUE(Until([&] { return server.ConnectionCount() == 0; }));
  EXPECT_EQ(handler.reaped, 1);
  EXPECT_EQ(handler.thread, "test reaper");
  EXPECT_EQ(handler.queuedWhenReaped, 0u);
  EXPECT_TRUE(handler.closedFirst);

  // Closing the server reaps every connection before it returns.
  std::vector<std::unique_ptr<LoopbackClient>> more;
  for (int i = 0; i < 5; ++i) more.push_back(std::make_unique<LoopbackClient>(server.Port()));
  ASSERT_TRUE(Until([&] { return server.ConnectionCount() == 5; }));
  server.Close();
  EXPECT_EQ(handler.reaped, 6);
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

// Long-lived threads over many rounds against servers with every rationing
// option on: peers whose frames wait for answers paid from other threads,
// peers that never read, leave or send half a frame; a flooder queues from
// its own thread and asks drops; every server closes with all of it under
// way. A hang fails by the watchdog.
TEST(FramedServerSend, RoundsOfHeldReadsAnswersFromOtherThreadsAndDropsNeverHang) {
  constexpr int kRounds = 30, kPeers = 6, kTurns = 10;
  class Owing : public FramedServer::Handler {
   public:
    void OnOpen(const ConnectionPtr& conn) override {
      ++opened;
      conn->MarkLoggedIn();
      std::lock_guard<std::mutex> lock(mutex);
      conns.push_back(conn);
    }
    bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
      if (payload != "ask") return payload == "x";
      conn->Owe(1);
      {
        std::lock_guard<std::mutex> lock(mutex);
        owed.push_back(conn);
      }
      cv.notify_one();
      return true;
    }
    void OnClose(const ConnectionPtr&) override { ++closed; }
    void OnReaped(const ConnectionPtr&) override { ++reaped; }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<ConnectionPtr> owed, conns;
    std::atomic<int> opened{0}, closed{0}, reaped{0};
  };
  std::atomic<bool> stop{false};
  std::mutex handlerMutex;
  std::shared_ptr<Owing> current;  // under handlerMutex
  auto handlerNow = [&] {
    std::lock_guard<std::mutex> lock(handlerMutex);
    return current;
  };
  std::atomic<long long> answers{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p)
    threads.emplace_back([&] {  // pays the answers
      while (!stop) {
        const auto h = handlerNow();
        if (!h) {
          std::this_thread::sleep_for(200us);
          continue;
        }
        std::vector<ConnectionPtr> batch;
        {
          std::unique_lock<std::mutex> lock(h->mutex);
          h->cv.wait_for(lock, 2ms, [&] { return !h->owed.empty(); });
          batch.swap(h->owed);
        }
        for (const ConnectionPtr& conn : batch)
          if (conn->SendFrames(Framed("answer"), 1)) ++answers;
      }
    });
  threads.emplace_back([&] {  // floods and drops
    unsigned seed = 7;
    const std::string chunk = Framed(std::string(16 * 1024, 'f'));
    while (!stop) {
      const auto h = handlerNow();
      std::vector<ConnectionPtr> conns;
      if (h) {
        std::lock_guard<std::mutex> lock(h->mutex);
        conns = h->conns;
      }
      if (conns.empty()) {
        std::this_thread::sleep_for(200us);
        continue;
      }
      seed = seed * 1103515245u + 12345u;
      const ConnectionPtr& conn = conns[(seed >> 16) % conns.size()];
      const unsigned what = (seed >> 8) % 200;
      if (what == 0)
        conn->DropAfterQueued();
      else if (what == 1)
        conn->Drop();
      else
        conn->SendFrames(chunk);
      std::this_thread::sleep_for(50us);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    simtest::Watchdog watchdog(60s, "a round of held reads, answers and drops");
    auto handler = std::make_shared<Owing>();
    FramedServer::Options options = ReactorWrites(256 * 1024, 1u << 20);
    options.behindBytes = 16 * 1024;
    options.holdReadingAt = 64 * 1024;
    options.readAheadOneFrame = true;
    options.closeLongestHolding = true;
    options.maxFrame = 4096;
    options.maxUnfinishedBytes = 3 * 4096;
    options.reaper = "stress reaper";
    auto server = std::make_unique<FramedServer>(*handler, options, "stress");
    ASSERT_TRUE(server->Open(0));
    {
      std::lock_guard<std::mutex> lock(handlerMutex);
      current = handler;
    }
    std::vector<std::thread> peers;
    for (int t = 0; t < kPeers; ++t)
      peers.emplace_back([&, t] {
        unsigned seed = static_cast<unsigned>(round * 100 + t);
        for (int turn = 0; turn < kTurns; ++turn) {
          seed = seed * 1103515245u + 12345u;
          LoopbackClient peer(server->Port(), std::string(), t % 2 == 0 ? 4096 : 0);
          std::string bytes = Framed("ask");
          for (unsigned i = 0; i < (seed >> 8) % 8; ++i) bytes += Framed("ask") + Framed("x");
          switch ((seed >> 16) % 4) {
            case 0: {  // reads its answers
              peer.SendBytes(bytes);
              std::string payload;
              int got = 0;
              while (got < 1 && peer.NextPayload(payload, Clock::now() + 200ms)) got += payload == "answer";
              break;
            }
            case 1:  // never reads
              peer.SendBytes(bytes);
              std::this_thread::sleep_for(std::chrono::milliseconds(seed % 5));
              break;
            case 2:  // half a frame
              peer.SendBytes(bytes + Header(4000) + std::string(seed % 3000, 'h'));
              std::this_thread::sleep_for(std::chrono::milliseconds(seed % 3));
              break;
            default:  // leaves at once
              peer.SendBytes(bytes);
              break;
          }
        }
      });
    for (auto& p : peers) p.join();
    EXPECT_TRUE(Until([&] { return server->ConnectionCount() == 0; })) << "round " << round;
    // Closed with a held peer and one that never reads.
    LoopbackClient held(server->Port()), deaf(server->Port(), std::string(), 4096);
    held.SendBytes(Framed("ask") + Framed("x"));
    deaf.SendBytes(Framed("ask"));
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    {
      std::lock_guard<std::mutex> lock(handlerMutex);
      current.reset();
    }
    auto closed = std::async(std::launch::async, [&] { server->Close(); });
    ASSERT_EQ(closed.wait_for(20s), std::future_status::ready) << "round " << round << ": the server did not close";
    EXPECT_EQ(handler->opened, handler->closed) << "round " << round;
    EXPECT_EQ(handler->closed, handler->reaped) << "round " << round;
    EXPECT_EQ(server->UnfinishedFrameBytes(), 0u) << "round " << round;
    server.reset();
  }
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("%lld answers paid from other threads\n", answers.load());
  EXPECT_GT(answers.load(), 0);
}
