// How a flooded API object shares its callback thread with the others, and
// how far ahead of its callbacks its link may read.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CtpTestHooks.h"
#include "FakeFront.h"
#include "SanitizerBuild.h"
#include "ThostFtdcMdApi.h"
#include "ThostFtdcTraderApi.h"

using namespace ctpwire;
using Clock = std::chrono::steady_clock;

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Callbacks of either library: each numbered record is checked for order, may
// cost some work and may be held.
class Spi : public CThostFtdcMdSpi, public CThostFtdcTraderSpi {
 public:
  void OnFrontConnected() override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      thread = std::this_thread::get_id();
    }
    connected = true;
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* d) override { Record(d->Volume); }
  void OnRtnOrder(CThostFtdcOrderField* o) override { Record(o->NotifySequence); }
  void OnRtnTrade(CThostFtdcTradeField* t) override { Record(std::atoi(t->TradeID)); }

  std::thread::id Thread() {
    std::lock_guard<std::mutex> lock(mutex);
    return thread;
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(mutex);
    held = true;
  }
  void Let() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      held = false;
    }
    gate.notify_all();
  }

  std::atomic<bool> connected{false};
  std::atomic<int> count{0};
  std::atomic<int> outOfOrder{0};
  std::atomic<bool> inHeldCallback{false};
  std::atomic<int> workNs{0};                         // spent in each record's callback
  std::atomic<int> sleepEvery{0};                     // a short sleep in every n-th callback
  const std::atomic<std::int64_t>* sentAt = nullptr;  // by number: latencies are kept
  std::vector<std::int64_t> Latencies() {
    std::lock_guard<std::mutex> lock(mutex);
    return latencies;
  }
  std::atomic<bool> keepGaps{false};  // keeps the time between callbacks
  std::vector<std::int64_t> Gaps() {
    std::lock_guard<std::mutex> lock(mutex);
    return gaps;
  }

 private:
  void Record(int seq) {
    const std::int64_t now = NowNs();
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (held) {
        inHeldCallback = true;
        gate.wait(lock, [&] { return !held; });
        inHeldCallback = false;
      }
      if (sentAt) latencies.push_back(now - sentAt[seq].load());
      if (keepGaps && lastAt) gaps.push_back(now - lastAt);
      lastAt = now;
    }
    if (seq != next) ++outOfOrder;
    next = seq + 1;
    if (const int every = sleepEvery.load(); every && seq % every == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (const int ns = workNs.load())
      for (const std::int64_t end = NowNs() + ns; NowNs() < end;) {
      }
    ++count;
  }

  std::mutex mutex;
  std::condition_variable gate;
  bool held = false;
  std::vector<std::int64_t> latencies, gaps;
  std::int64_t lastAt = 0;
  std::thread::id thread;
  int next = 0;  // callback thread
};

enum class Lib { Md, Trader };

// One API object of either library, released when dropped.
struct Object {
  Spi spi;
  std::function<int(int)> login;  // a login request numbered so the front can tell the objects apart
  std::function<void()> release;
  ~Object() {
    if (release) release();
  }
};

// Both libraries' objects are driven alike.
template <class Api>
void Start(Object& o, Api* api, std::string front) {
  api->RegisterSpi(&o.spi);
  api->RegisterFront(&front[0]);
  api->Init();
  o.login = [api](int id) {
    auto req = Zeroed<CThostFtdcReqUserLoginField>();
    return api->ReqUserLogin(&req, id);
  };
  o.release = [api] { api->Release(); };
}

std::unique_ptr<Object> Open(Lib lib, const std::string& address) {
  auto o = std::make_unique<Object>();
  if (lib == Lib::Md) {
    Start(*o, CThostFtdcMdApi::CreateFtdcMdApi("", false), address);
  } else {
    Start(*o, CThostFtdcTraderApi::CreateFtdcTraderApi("", false), address);
  }
  return o;
}

// Framed records numbered first..first+count-1: quotes for market data,
// order returns (or, as probes, trade returns) for the trader.
std::string Frames(Lib lib, bool probe, int first, int count) {
  std::string out;
  Envelope env;
  for (int seq = first; seq < first + count; ++seq) {
    env.Clear();
    if (lib == Lib::Md) {
      auto d = Zeroed<CThostFtdcDepthMarketDataField>();
      std::snprintf(d.InstrumentID, sizeof d.InstrumentID, "ag2412");
      d.Volume = seq;
      env.set_type(RTN_DEPTH_MARKET_DATA);
      SetRecord(env, &d);
    } else if (probe) {
      auto t = Zeroed<CThostFtdcTradeField>();
      std::snprintf(t.TradeID, sizeof t.TradeID, "%d", seq);
      env.set_type(RTN_TRADE);
      SetRecord(env, &t);
    } else {
      auto o = Zeroed<CThostFtdcOrderField>();
      o.NotifySequence = seq;
      env.set_type(RTN_ORDER);
      SetRecord(env, &o);
    }
    knet::AppendFrame(out, env.SerializeAsString());
  }
  return out;
}

// A front that knows its clients by the number of their login request and
// floods one of them as fast as its link takes the frames.
class Front : public knet::FramedServer::Handler {
 public:
  Front() : m_server(*this, Options(), "test front") { m_server.Open(0); }
  ~Front() {
    StopFlood();
    m_server.Close();
  }

  std::string Address() const { return "tcp://127.0.0.1:" + std::to_string(m_server.Port()); }
  knet::ConnectionPtr Client(int loginId) {
    knet::ConnectionPtr conn;
    Until([&] {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& c : m_logins)
        if (c.first == loginId) conn = c.second;
      return conn != nullptr;
    });
    return conn;
  }
  // Sends `total` records (0: until stopped) in frames of 128.
  void Flood(Lib lib, const knet::ConnectionPtr& conn, int total) {
    m_flood = std::thread([this, lib, conn, total] {
      constexpr int kChunk = 128;
      for (int seq = 0; !m_stop && (total == 0 || seq < total); seq += kChunk) {
        const int n = total == 0 ? kChunk : std::min(kChunk, total - seq);
        if (!conn->SendFrames(Frames(lib, false, seq, n))) return;
        sent += n;
      }
    });
  }
  void StopFlood() {
    m_stop = true;
    if (m_flood.joinable()) m_flood.join();
  }

  std::atomic<int> sent{0};

 private:
  static knet::FramedServer::Options Options() {
    knet::FramedServer::Options o;
    o.sendTimeoutMs = 30000;  // a held client is waited for, not dropped
    o.loginDeadlineMs = 0;    // nor dropped when a slow run outlasts the login deadline
    return o;
  }
  void OnOpen(const knet::ConnectionPtr&) override {}
  void OnClose(const knet::ConnectionPtr&) override {}
  bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override {
    Envelope env;
    if (!env.ParseFromString(payload)) return false;
    if (env.type() == REQ_USER_LOGIN) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_logins.emplace_back(env.request_id(), conn);
    }
    return true;
  }

  knet::FramedServer m_server;
  std::mutex m_mutex;
  std::vector<std::pair<int, knet::ConnectionPtr>> m_logins;
  std::thread m_flood;
  std::atomic<bool> m_stop{false};
};

// Nanoseconds to microseconds, in order.
std::vector<std::int64_t> Sorted(const std::vector<std::int64_t>& ns) {
  std::vector<std::int64_t> us;
  for (const auto n : ns) us.push_back(n / 1000);
  std::sort(us.begin(), us.end());
  return us;
}

bool Connected(Object& o) {
  return Until([&] { return o.spi.connected.load(); });
}

// The heap in use: the sanitizers keep their own, which this cannot see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapMeasured = false;
#else
constexpr bool kHeapMeasured = true;
#endif
long long HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// Waits until the front has sent nothing more for a while, or everything.
void WaitUntilHeldBack(Front& front, int total) {
  int last = -1;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    const int now = front.sent;
    if (now == total || now == last) return;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

[[noreturn]] void FailStuck(int round, int object, int got, int expected) {
  std::fprintf(stderr, "round %d: object %d has %d of %d records; its callbacks or reading never resumed\n", round,
               object, got, expected);
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

// The terminal's quotes and its accounts' returns come through different
// libraries: a flood of quotes never holds up a trade return on a shared
// callback thread.
TEST(CallbackTurns, MarketDataAndTraderObjectsNeverShareACallbackThread) {
  Front front;
  std::vector<std::unique_ptr<Object>> md, trader;
  for (int i = 0; i < 8; ++i) {
    md.push_back(Open(Lib::Md, front.Address()));
    trader.push_back(Open(Lib::Trader, front.Address()));
  }
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Connected(*md[i]));
    ASSERT_TRUE(Connected(*trader[i]));
  }
  for (auto& m : md)
    for (auto& t : trader) EXPECT_NE(m->spi.Thread(), t->spi.Thread());
}

// An object flooded faster than its callbacks run shares its thread with
// another: each takes turns of a bounded length, so the other's records
// arrive within milliseconds, not after the flood's backlog. A loaded machine
// takes the shared thread off the processor now and then, and a record may
// wait that long too: those pauses, seen as gaps between the flooded object's
// callbacks while the probes run, are the measure of the machine.
TEST(CallbackTurns, AFloodedObjectDelaysAnotherOnItsThreadByMillisecondsAtMost) {
  for (const Lib lib : {Lib::Md, Lib::Trader}) {
    SCOPED_TRACE(lib == Lib::Md ? "market data" : "trader");
    Front floodFront, probeFront;
    auto flooded = Open(lib, floodFront.Address());
    ASSERT_TRUE(Connected(*flooded));
    ASSERT_EQ(flooded->login(0), 0);
    const auto floodConn = floodFront.Client(0);
    ASSERT_NE(floodConn, nullptr);
    // Objects are given threads in turn: open them until one shares the flooded one's.
    std::vector<std::unique_ptr<Object>> others;
    Object* probe = nullptr;
    int probeId = 0;
    for (int i = 1; i <= 8 && !probe; ++i) {
      others.push_back(Open(lib, probeFront.Address()));
      ASSERT_TRUE(Connected(*others.back()));
      if (others.back()->spi.Thread() == flooded->spi.Thread()) {
        probe = others.back().get();
        probeId = i;
        ASSERT_EQ(probe->login(probeId), 0);
      }
    }
    ASSERT_NE(probe, nullptr);
    const auto probeConn = probeFront.Client(probeId);
    ASSERT_NE(probeConn, nullptr);

    // A few microseconds a callback: the flood outruns the thread.
    flooded->spi.workNs = 2000;
    floodFront.Flood(lib, floodConn, 0);
    ASSERT_TRUE(Until([&] { return flooded->spi.count > 20000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a backlog builds

    constexpr int kProbes = 40;
    std::vector<std::atomic<std::int64_t>> sentAt(kProbes);
    probe->spi.sentAt = sentAt.data();
    flooded->spi.keepGaps = true;
    for (int i = 0; i < kProbes; ++i) {
      sentAt[i] = NowNs();
      ASSERT_TRUE(probeConn->SendFrames(Frames(lib, true, i, 1)));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool delivered = Until([&] { return probe->spi.count == kProbes; }, std::chrono::milliseconds(2000));
    flooded->spi.keepGaps = false;
    floodFront.StopFlood();
    ASSERT_TRUE(delivered || Until([&] { return probe->spi.count == kProbes; }, std::chrono::milliseconds(30000)));
    EXPECT_EQ(flooded->spi.outOfOrder, 0);
    EXPECT_EQ(probe->spi.outOfOrder, 0);

    const std::vector<std::int64_t> us = Sorted(probe->spi.Latencies());
    // A turn lasts well under a millisecond: longer gaps are the thread's pauses.
    std::vector<std::int64_t> pauses;
    for (const auto gap : Sorted(flooded->spi.Gaps()))
      if (gap > 500) pauses.push_back(gap);
    const std::int64_t pause90 = pauses.empty() ? 0 : pauses[pauses.size() * 9 / 10];
    const std::int64_t longestPause = pauses.empty() ? 0 : pauses.back();
    std::printf(
        "probe delivery in us: median %lld, 90th %lld, slowest %lld; the shared thread paused %zu times, "
        "90th %lld us, longest %lld us\n",
        static_cast<long long>(us[kProbes / 2]), static_cast<long long>(us[kProbes * 9 / 10]),
        static_cast<long long>(us.back()), pauses.size(), static_cast<long long>(pause90),
        static_cast<long long>(longestPause));
    // Most within 10 ms, none behind the flood's backlog (old: a second and
    // more), unless the machine held the thread itself up about as long. A
    // turn ends after 1 ms in any build; what an instrumented build slows is
    // the reading of the flood ahead of each probe, outside the shared
    // thread's gaps, so the floors widen with it.
    EXPECT_LE(us[kProbes / 2], std::max<std::int64_t>(10000 * kSanitizerSlowdown, 2 * pause90))
        << "median of " << kProbes << " in us; the shared thread's 90th pause " << pause90;
    EXPECT_LE(us[kProbes * 9 / 10], std::max<std::int64_t>(50000 * kSanitizerSlowdown, 2 * longestPause))
        << "90th percentile in us; the shared thread's longest pause " << longestPause;
  }
}

// A callback held while the front floods: the object's queue stops at its
// limit and the link stops reading, so TCP holds the front back (it cannot
// send everything); released, every record read arrives in order, reading
// resumes until all have arrived, and the memory comes back.
TEST(CallbackTurns, AHeldObjectQueuesBoundedAndReadsAgainWhenReleased) {
  Front front;
  auto md = Open(Lib::Md, front.Address());
  ASSERT_TRUE(Connected(*md));
  ASSERT_EQ(md->login(0), 0);
  const auto conn = front.Client(0);
  ASSERT_NE(conn, nullptr);
  const long long before = HeapInUse();
  md->spi.Hold();
  constexpr int kTotal = 300000;  // about 140 MB of frames
  front.Flood(Lib::Md, conn, kTotal);
  ASSERT_TRUE(Until([&] { return md->spi.inHeldCallback.load(); }));
  WaitUntilHeldBack(front, kTotal);
  const int sentWhileHeld = front.sent;
  const long long held = HeapInUse() - before;
  // The queue's limit plus what the two sockets buffer (tens of MB at most).
  EXPECT_LT(sentWhileHeld, kTotal / 2);
  if (kHeapMeasured) {
    EXPECT_LT(held, static_cast<long long>(24 << 20)) << "bytes held by the API for a held callback";
  }

  md->spi.Let();
  ASSERT_TRUE(Until([&] { return md->spi.count == kTotal; }, std::chrono::milliseconds(40000)))
      << md->spi.count << " of " << kTotal;
  EXPECT_EQ(md->spi.outOfOrder, 0);
  if (kHeapMeasured) {
    EXPECT_TRUE(Until([&] { return HeapInUse() - before < static_cast<long long>(4 << 20); }))
        << HeapInUse() - before << " bytes still held once delivered";
  }
}

// Long-lived senders flood objects that share callback threads, in rounds,
// with a queue limit so small that every round stops and resumes reading many
// times while callbacks sleep now and then: every record arrives, in order,
// in every round.
TEST(CallbackTurns, RoundsOfFloodsThroughTinyQueuesNeverStall) {
  ThostSetMdEventQueueLimit(32 << 10);
  constexpr int kObjects = 6, kRounds = 80, kBurst = 600;
  Front front;
  std::vector<std::unique_ptr<Object>> objects;
  std::vector<knet::ConnectionPtr> conns;
  for (int i = 0; i < kObjects; ++i) {
    objects.push_back(Open(Lib::Md, front.Address()));
    ASSERT_TRUE(Connected(*objects.back()));
    ASSERT_EQ(objects.back()->login(i), 0);
    conns.push_back(front.Client(i));
    ASSERT_NE(conns.back(), nullptr);
    objects.back()->spi.sleepEvery = 97 + 10 * i;
  }
  std::atomic<int> round{-1};
  std::atomic<bool> failed{false};
  std::vector<std::thread> senders;
  for (int i = 0; i < kObjects; ++i) {
    senders.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        while (round.load() < r) std::this_thread::yield();
        for (int seq = r * kBurst; seq < (r + 1) * kBurst; seq += 100)
          if (!conns[i]->SendFrames(Frames(Lib::Md, false, seq, 100))) failed = true;
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    round = r;
    for (int i = 0; i < kObjects; ++i) {
      const int expected = (r + 1) * kBurst;
      if (!Until([&] { return objects[i]->spi.count == expected; })) FailStuck(r, i, objects[i]->spi.count, expected);
    }
  }
  for (auto& s : senders) s.join();
  EXPECT_FALSE(failed);
  for (auto& o : objects) EXPECT_EQ(o->spi.outOfOrder, 0);
  ThostSetMdEventQueueLimit(0);
}
