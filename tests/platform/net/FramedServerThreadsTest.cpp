// A server with several I/O threads, over real loopback sockets: the
// connections are spread over the threads and each is served by its own
// alone, a round's frames are handed on before OnFramesRead, posted frames
// keep their place among sent ones, and the login deadline and the cap on
// connections waiting for their login hold as with one thread. Rounds of
// connects, frames, drops, posts and closes over the threads never hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
#include "SanitizerBuild.h"
#include "Watchdog.h"

using namespace knet;
using Clock = std::chrono::steady_clock;

namespace {

template <class Pred>
bool WaitFor(Pred pred, int ms = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms * kSanitizerSlowdown);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FramedServer::Options WithThreads(int threads, int loginDeadlineMs = 0, std::size_t maxPending = 0) {
  FramedServer::Options options;
  options.threads = threads;
  options.loginDeadlineMs = loginDeadlineMs;
  options.maxPending = maxPending;
  return options;
}

// Records the thread of every call per connection, and answers each round's
// frames in OnFramesRead ("login" marks the connection logged in first).
class ThreadRecorder : public FramedServer::Handler {
 public:
  void OnOpen(const ConnectionPtr& conn) override { Note(conn->Id()); }
  bool OnFrame(const ConnectionPtr& conn, std::string& payload) override {
    Note(conn->Id());
    if (payload == "login") conn->MarkLoggedIn();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_round[std::this_thread::get_id()].emplace_back(conn, payload);
    return true;
  }
  void OnFramesRead() override {
    std::vector<std::pair<ConnectionPtr, std::string>> round;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      round.swap(m_round[std::this_thread::get_id()]);
    }
    for (auto& frame : round) frame.first->Send(frame.second);
  }
  void OnClose(const ConnectionPtr& conn) override { Note(conn->Id()); }

  // The threads that served each connection.
  std::map<std::uint64_t, std::set<std::thread::id>> Threads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
  }

 private:
  void Note(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads[id].insert(std::this_thread::get_id());
  }
  std::mutex m_mutex;
  std::map<std::uint64_t, std::set<std::thread::id>> m_threads;
  std::map<std::thread::id, std::vector<std::pair<ConnectionPtr, std::string>>> m_round;
};

}  // namespace

TEST(FramedServerThreads, ConnectionsAreSpreadOverTheThreadsAndEachIsServedByItsOwn) {
  ThreadRecorder recorder;
  FramedServer server(recorder, WithThreads(3), "threads");
  ASSERT_TRUE(server.Open(0));
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < 12; ++i) clients.push_back(std::make_unique<LoopbackClient>(server.Port()));
  for (int n = 0; n < 20; ++n)
    for (auto& c : clients) ASSERT_TRUE(c->Send("frame " + std::to_string(n)));
  for (auto& c : clients) {
    for (int n = 0; n < 20; ++n) {
      std::string payload;
      ASSERT_TRUE(c->NextPayload(payload, Clock::now() + std::chrono::seconds(5 * kSanitizerSlowdown)));
      EXPECT_EQ(payload, "frame " + std::to_string(n));
    }
  }
  clients.clear();
  ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
  std::set<std::thread::id> all;
  for (const auto& entry : recorder.Threads()) {
    EXPECT_EQ(entry.second.size(), 1u) << "connection " << entry.first << " was served by several threads";
    all.insert(entry.second.begin(), entry.second.end());
  }
  EXPECT_EQ(all.size(), 3u);
}

// Frames posted to a connection's thread and frames written by their sender
// at once leave in the order they were handed over.
TEST(FramedServerThreads, PostedFramesKeepTheirPlaceAmongSentOnes) {
  ThreadRecorder recorder;
  FramedServer server(recorder, WithThreads(2), "posts");
  ASSERT_TRUE(server.Open(0));
  LoopbackClient client(server.Port());
  ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
  const ConnectionPtr conn = server.Find(1);
  ASSERT_TRUE(conn);
  constexpr int kFrames = 2000;
  for (int n = 0; n < kFrames; ++n) {
    std::string frames;
    AppendFrame(frames, std::to_string(n));
    ASSERT_TRUE(n % 3 == 0 ? conn->PostFrames(frames) : conn->SendFrames(frames));
  }
  for (int n = 0; n < kFrames; ++n) {
    std::string payload;
    ASSERT_TRUE(client.NextPayload(payload, Clock::now() + std::chrono::seconds(5 * kSanitizerSlowdown)));
    ASSERT_EQ(payload, std::to_string(n));
  }
}

// The login deadline and the cap on connections waiting for their login, as
// with one thread: silent ones are closed at the deadline, and over the cap
// the longest waiting go, logged once.
TEST(FramedServerThreads, TheLoginDeadlineAndThePendingCapHoldOverSeveralThreads) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    {
      ThreadRecorder recorder;
      FramedServer server(recorder, WithThreads(threads, 300, 256), "deadline");
      ASSERT_TRUE(server.Open(0));
      LogCounter log("did not log in within 300 ms");
      std::vector<std::unique_ptr<LoopbackClient>> silent;
      for (int i = 0; i < 6; ++i) silent.push_back(std::make_unique<LoopbackClient>(server.Port()));
      LoopbackClient member(server.Port());
      ASSERT_TRUE(member.Send("login"));
      for (auto& c : silent) EXPECT_TRUE(c->ClosedWithin(3000 * kSanitizerSlowdown));
      EXPECT_FALSE(member.ClosedWithin(200));
      EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1 && server.PendingCount() == 0; }));
      EXPECT_EQ(log.Lines(), 1);
    }
    {
      ThreadRecorder recorder;
      FramedServer server(recorder, WithThreads(threads, 0, 5), "capped");
      ASSERT_TRUE(server.Open(0));
      LogCounter log("waiting for their login");
      std::vector<std::unique_ptr<LoopbackClient>> waiting;
      for (int i = 0; i < 20; ++i) {
        waiting.push_back(std::make_unique<LoopbackClient>(server.Port()));
        ASSERT_TRUE(WaitFor([&] { return server.PendingCount() == std::min<std::size_t>(i + 1, 5); })) << i;
      }
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ(waiting[i]->ClosedWithin(i < 15 ? 2000 * kSanitizerSlowdown : 10), i < 15) << i;
      EXPECT_EQ(log.Lines(), 1);
      EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 5; }));
      EXPECT_EQ(server.PendingCount(), 5u);
    }
  }
}

// Long-lived threads send to, post to, mark and drop connections of a
// server with three threads while clients come, send and go, round after
// round, each round ending with the server closed under all of it.
TEST(FramedServerThreads, RoundsOfConnectsFramesPostsDropsAndClosesNeverHang) {
  simtest::Watchdog watchdog(std::chrono::seconds(300), "rounds over the server's threads");
  const int kRounds = kSanitizerBuild ? 10 : 40;
  constexpr int kConns = 24;
  for (int round = 0; round < kRounds; ++round) {
    ThreadRecorder recorder;
    auto server = std::make_unique<FramedServer>(recorder, WithThreads(3, 5 + round % 10, kConns / 2), "rounds");
    ASSERT_TRUE(server->Open(0));
    std::atomic<bool> stop{false};
    auto worker = [&](int kind) {
      unsigned seed = static_cast<unsigned>(round * 7 + kind);
      std::string frames;
      AppendFrame(frames, "posted");
      while (!stop) {
        seed = seed * 1103515245u + 12345u;
        const ConnectionPtr conn = server->Find(1 + (seed >> 16) % kConns);
        if (conn && kind == 0) conn->MarkLoggedIn();
        if (conn && kind == 1 && (seed >> 8) % 4 == 0) conn->Drop();
        if (conn && kind == 2) conn->PostFrames(frames);
        if (conn && kind == 3) conn->Send("sent");
        std::this_thread::yield();
      }
    };
    std::vector<std::thread> threads;
    for (int kind = 0; kind < 4; ++kind) threads.emplace_back(worker, kind);
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < kConns; ++i) {
      clients.push_back(std::make_unique<LoopbackClient>(server->Port()));
      clients.back()->Send(i % 2 == 0 ? "login" : "hello");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 3 == 0 ? 2 : 30));
    if (round % 2 == 0) clients.resize(kConns / 2);
    stop = true;
    for (auto& t : threads) t.join();
    server.reset();  // with frames, posts and deadlines still to come
  }
}
