// The market-data front against clients that do not behave, over real
// sockets: floods of logins, subscriptions naming thousands of contracts,
// frames left unfinished, the public user's sessions by the hundred, garbage
// sent again and again. Each costs the simulator a bounded amount, logs a
// bounded number of lines, and the honest subscriber goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SampleUser.h"
#include "SanitizerBuild.h"
#include "StderrCapture.h"
#include "TestTempDir.h"
#include "Watchdog.h"
#include "front/SimServer.h"

namespace {

using namespace std::chrono_literals;
using ctpwire::Envelope;
using simtest::Clock;
using simtest::DepthReader;
using simtest::RawMdClient;
using simtest::ShippedData;
using simtest::StderrCapture;

const char kNotLoggedIn[] = "CTP:还没有登录";
const char kTooManySessions[] = "CTP:用户登录会话数超过上限";
const char kTooManyInstruments[] = "CTP:订阅合约数超过上限";

std::unique_ptr<sim::SimServer> StartSim(const sim::MdFront::Options& md = sim::MdFront::Options(),
                                         bool runMarket = false, std::chrono::milliseconds tick = 50ms) {
  sim::SimServer::Config config;
  config.exchange.dataDir = ShippedData();
  config.exchange.tick = tick;
  config.exchange.runMarket = runMarket;
  config.md = md;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

std::string Account(int i) { return std::to_string(80010000 + i); }

Envelope Subscription(ctpwire::MsgType type, const std::vector<std::string>& ids, int requestId) {
  Envelope env;
  env.set_type(type);
  env.set_request_id(requestId);
  for (const auto& id : ids) env.add_instrument(id);
  return env;
}

std::vector<std::string> Unknown(int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.push_back("x" + std::to_string(i));
  return ids;
}

bool LoggedIn(RawWireClient& client, int* error = nullptr) {
  Envelope env;
  if (!client.NextOf(ctpwire::RSP_USER_LOGIN, env, Clock::now() + 10s)) return false;
  if (error != nullptr) *error = env.error_id();
  return env.error_id() == 0;
}

// A frame header announcing `announced` payload bytes, then `sent` of them.
std::string Unfinished(std::size_t announced, std::size_t sent) {
  const auto n = static_cast<std::uint32_t>(announced);
  std::string bytes{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                    static_cast<char>(n)};
  return bytes + std::string(sent, 'z');
}

// ---- logins ---------------------------------------------------------------------------

// Fifty connections each send eight logins of real accounts, right and
// wrong, at once. The checks go to the password threads: the market-data
// user's login is answered long before the flood's last, and the subscriber
// gets its quotes meanwhile.
TEST(SimMdHostile, AFloodOfAccountLoginsHoldsUpNeitherQuotesNorTheMarketDataUsersLogin) {
  auto server = StartSim(sim::MdFront::Options(), true);
  ASSERT_TRUE(server);
  const int port = server->MdPort();
  RawMdClient subscriber(port);
  ASSERT_TRUE(subscriber.LoginAndSubscribe(server->Exchange().Instruments()));
  ASSERT_TRUE(LoggedIn(subscriber));
  DepthReader reader(subscriber);

  constexpr int kFlooders = 50, kLogins = 8;
  std::vector<std::unique_ptr<RawTradeClient>> flood;
  for (int i = 0; i < kFlooders; ++i) flood.push_back(std::make_unique<RawTradeClient>(port));
  for (int i = 0; i < kFlooders; ++i)
    for (int k = 0; k < kLogins; ++k) flood[i]->Login(Account(1 + (i + k) % 20), k % 2 ? "123456" : "wrong", k + 1);
  const long depthsBefore = reader.Depths();

  RawMdClient newcomer(port);
  ASSERT_TRUE(newcomer.Login());
  EXPECT_TRUE(LoggedIn(newcomer));
  EXPECT_TRUE(Until([&] { return reader.Depths() > depthsBefore + 5; }));

  // Only now does the flood's last answer come, if at all yet.
  std::atomic<int> answered{0};
  std::vector<std::thread> readers;
  for (auto& client : flood) {
    readers.emplace_back([&, c = client.get()] {
      Envelope env;
      while (c->Next(env, Clock::now() + 100ms))
        if (env.type() == ctpwire::RSP_USER_LOGIN) ++answered;
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_LT(answered.load(), kFlooders * kLogins);
  EXPECT_FALSE(subscriber.Closed());
}

// 1,000 connections that each send a wrong login and close at once: their
// checks were made all the same, one after another, and a right login from
// another address waited behind them (2 s). A check whose connection has
// gone is dropped.
TEST(SimMdHostile, LoginsWhoseConnectionLeftAreNotCheckedAndHoldUpNoOne) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  const int port = server->MdPort();
  constexpr int kLeaving = 1000;
  for (int i = 0; i < kLeaving; ++i) {
    RawTradeClient leaving(port, "127.0.0.71");
    ASSERT_TRUE(leaving.Login(Account(1 + i % 10), "wrong", 1)) << i;
  }
  const auto asked = Clock::now();
  RawTradeClient honest(port, "127.0.0.72");
  ASSERT_TRUE(honest.Login(Account(15), "123456", 1));
  EXPECT_TRUE(LoggedIn(honest));
  const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
  std::printf("the right login took %lld ms; %llu of %d checks dropped\n", took,
              static_cast<unsigned long long>(server->Md().LoginsDropped()), kLeaving);
  EXPECT_LT(took, 1000 * kSanitizerSlowdown);
  EXPECT_GT(server->Md().LoginsDropped(), 0u);
  EXPECT_TRUE(Until([&] { return server->Md().LoginsWaiting() == 0; }));
}

// One connection guessing one account's password: from the fifth try on,
// each waits before its check, longer and longer; another account's login
// from another address is answered at once meanwhile.
TEST(SimMdHostile, GuessingPasswordsIsSlowedDownAndNoOneElseWaits) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  RawTradeClient guesser(server->MdPort());
  constexpr int kGuesses = 6;
  const auto start = Clock::now();
  for (int k = 0; k < kGuesses; ++k) ASSERT_TRUE(guesser.Login(Account(1), "guess" + std::to_string(k), k + 1));

  RawTradeClient other(server->MdPort(), "127.0.0.2");
  ASSERT_TRUE(other.Login(Account(2), "123456", 1));
  EXPECT_TRUE(LoggedIn(other));
  const auto otherIn = Clock::now();

  for (int k = 0; k < kGuesses; ++k) {
    int error = 0;
    EXPECT_FALSE(LoggedIn(guesser, &error)) << k;
    EXPECT_EQ(error, 3) << k;
  }
  const auto guessed = Clock::now();
  EXPECT_GE(guessed - start, 700ms);  // at least 250 ms and 500 ms of waits
  EXPECT_LT(otherIn - start, guessed - start);
  EXPECT_GE(server->Md().LoginsDelayed(), 2u);
}

// ---- subscriptions --------------------------------------------------------------------

struct SubscriptionAttack {
  const char* name;
  bool loggedIn;
  ctpwire::MsgType type;
  int ids;
  int answers;  // to the attack's request
  int error;    // of every such answer
};

// A known contract's subscription follows each attack: what comes before
// its answer is all that the attack caused.
TEST(SimMdHostile, OneSubscriptionRequestCausesAtMostItsBoundOfAnswers) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  const std::string known = server->Exchange().Instruments().front();
  const SubscriptionAttack attacks[] = {
      {"subscribe 5000 before the login", false, ctpwire::REQ_SUB_MARKET_DATA, 5000, 1, 6},
      {"unsubscribe 5000 before the login", false, ctpwire::REQ_UNSUB_MARKET_DATA, 5000, 1, 6},
      {"subscribe one before the login", false, ctpwire::REQ_SUB_MARKET_DATA, 1, 1, 6},
      {"subscribe 5000 unknown", true, ctpwire::REQ_SUB_MARKET_DATA, 5000, 1, sim::kErrFrontTooManyInstruments},
      {"unsubscribe 5000 unknown", true, ctpwire::REQ_UNSUB_MARKET_DATA, 5000, 1, sim::kErrFrontTooManyInstruments},
      {"subscribe 1025 unknown", true, ctpwire::REQ_SUB_MARKET_DATA, 1025, 1, sim::kErrFrontTooManyInstruments},
      {"subscribe 1024 unknown", true, ctpwire::REQ_SUB_MARKET_DATA, 1024, 1024, 16},
  };
  for (const auto& attack : attacks) {
    RawMdClient client(server->MdPort());
    if (attack.loggedIn) {
      ASSERT_TRUE(client.Login());
      ASSERT_TRUE(LoggedIn(client)) << attack.name;
    }
    ASSERT_TRUE(client.Send(Subscription(attack.type, Unknown(attack.ids), 7))) << attack.name;
    ASSERT_TRUE(client.Send(Subscription(ctpwire::REQ_SUB_MARKET_DATA, {known}, 8))) << attack.name;
    int answers = 0, wrongErrors = 0, lasts = 0;
    bool lastWasLast = false;
    std::string lastText;
    Envelope env;
    const auto deadline = Clock::now() + 20s;
    while (client.Next(env, deadline) && env.request_id() != 8) {
      if (env.type() == ctpwire::RTN_DEPTH_MARKET_DATA) continue;
      ++answers;
      wrongErrors += env.error_id() != attack.error;
      lasts += env.is_last();
      lastWasLast = env.is_last();
      lastText = env.error_msg();
    }
    EXPECT_EQ(env.request_id(), 8) << attack.name;
    EXPECT_EQ(answers, attack.answers) << attack.name;
    EXPECT_EQ(wrongErrors, 0) << attack.name;
    EXPECT_EQ(lasts, 1) << attack.name;
    EXPECT_TRUE(lastWasLast) << attack.name;
    if (attack.error == 6) {
      EXPECT_EQ(lastText, kNotLoggedIn) << attack.name;
    }
    if (attack.loggedIn) {
      EXPECT_EQ(env.error_id(), 0) << attack.name << ": the next request is served";
    }
  }
  // The refusal's own text.
  RawMdClient client(server->MdPort());
  ASSERT_TRUE(client.Login());
  ASSERT_TRUE(LoggedIn(client));
  ASSERT_TRUE(client.Send(Subscription(ctpwire::REQ_SUB_MARKET_DATA, Unknown(2000), 9)));
  Envelope env;
  ASSERT_TRUE(client.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, Clock::now() + 10s));
  EXPECT_EQ(env.error_msg(), kTooManyInstruments);
  EXPECT_FALSE(env.has_record());
}

// A raw socket whose sends never wait: the flooder below must not block on a
// front that has stopped reading it.
class NonBlockingSender {
 public:
  explicit NonBlockingSender(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
  }
  ~NonBlockingSender() { ::close(m_fd); }
  bool Connected() const { return m_connected; }
  // Sends what the socket takes of bytes from pos on.
  void SendSome(const std::string& bytes, std::size_t& pos) {
    while (pos < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + pos, bytes.size() - pos, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return;
      pos += static_cast<std::size_t>(n);
    }
  }

 private:
  int m_fd;
  bool m_connected = false;
};

// A logged-in client sends subscriptions of 1024 unknown contracts, each
// answered per contract, without reading: its next request waits while its
// answers wait unsent, so what the front and the exchange hold stays small
// and the client is never dropped for it.
TEST(SimMdHostile, SubscriptionsThatAreNeverReadHoldLittleMemory) {
  auto server = StartSim(sim::MdFront::Options(), true);
  ASSERT_TRUE(server);
  RawMdClient subscriber(server->MdPort());
  ASSERT_TRUE(subscriber.LoginAndSubscribe(server->Exchange().Instruments()));
  ASSERT_TRUE(LoggedIn(subscriber));
  DepthReader reader(subscriber);

  NonBlockingSender flooder(server->MdPort());
  ASSERT_TRUE(flooder.Connected());
  std::string bytes;
  {
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, kSampleUser);
    Envelope env;
    env.set_type(ctpwire::REQ_USER_LOGIN);
    ctpwire::SetRecord(env, &login);
    knet::AppendFrame(bytes, env.SerializeAsString());
    const std::string request = Subscription(ctpwire::REQ_SUB_MARKET_DATA, Unknown(1024), 2).SerializeAsString();
    for (int i = 0; i < 400; ++i) knet::AppendFrame(bytes, request);  // 400k answers, about 30 MB
  }
  std::size_t sent = 0, mostQueued = 0, mostEvents = 0;
  const auto until = Clock::now() + 4s;
  while (Clock::now() < until) {
    flooder.SendSome(bytes, sent);
    mostQueued = std::max(mostQueued, server->Md().QueuedBytes());
    mostEvents = std::max(mostEvents, server->Exchange().QueuedEvents());
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_LE(mostQueued, std::size_t(2) << 20);
  EXPECT_LE(mostEvents, std::size_t(4096));
  EXPECT_EQ(server->Md().SlowReadersDropped(), 0u);
  EXPECT_EQ(server->Md().ConnectionCount(), 2u);
  const long depths = reader.Depths();
  EXPECT_TRUE(Until([&] { return reader.Depths() > depths + 5; }));
}

// The process's memory: what the allocator has handed out, and what is
// resident.
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}
std::size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Holds the delivery thread in each login answer of its session until
// released, as a delivery thread that falls behind on a busy machine does:
// the exchange's queue fills meanwhile.
class DeliveryHold : public sim::MdSink {
 public:
  void OnRspUserLogin(const CThostFtdcRspUserLoginField*, const CThostFtdcRspInfoField*, int, bool) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_finished) return;
    m_held = true;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return !m_held; });
  }
  bool WaitHeld(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, limit, [&] { return m_held; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_cv.notify_all();
  }
  // Holds no more: the exchange may stop its delivery thread.
  void Finish() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finished = true;
    m_held = false;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_held = false, m_finished = false;
};

// Subscribers to everything that never read, round after round on one
// server, each round behind an exchange queue that filled while delivery
// was held up. Each subscriber's queue held about twice its bound (its
// runs' strings had room for twice their frames, and the bound counted the
// frames), and what they held was not given back after they left; the
// exchange's queue gave every quote the room of its largest call and kept
// that room once drained, more after each round. A queue's memory is what
// counts, and all of it goes back.
TEST(SimMdHostile, SubscribersThatNeverReadCostTheirBoundAndGiveItBack) {
  // A sanitizer's allocator keeps its own books and its own memory.
  if (kSanitizerBuild) GTEST_SKIP() << "the process's memory is the sanitizer's";
  simtest::Watchdog watchdog(120s, "the subscribers that never read");
  constexpr std::size_t kBound = std::size_t(4) << 20;
  constexpr int kSubscribers = 8, kRounds = 3;
  DeliveryHold hold;  // outlives the exchange's delivery thread
  sim::MdFront::Options options;
  options.queueBytes = kBound;
  auto server = StartSim(options, true, 1ms);
  ASSERT_TRUE(server);
  // Before the server stops, whatever failed: a held delivery thread never ends.
  const std::unique_ptr<DeliveryHold, void (*)(DeliveryHold*)> finish(&hold, [](DeliveryHold* h) { h->Finish(); });
  sim::SimExchange& exchange = server->Exchange();
  const auto all = exchange.Instruments();
  // Its quotes fill the queue while it holds the delivery thread.
  const sim::SessionId holder = exchange.OpenMdSession(&hold);
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  sim::Put(login.BrokerID, "9999");
  sim::Put(login.UserID, kSampleUser);
  exchange.ReqUserLogin(holder, login, 1);
  ASSERT_TRUE(hold.WaitHeld(10s));
  exchange.SubscribeMarketData(holder, all, 2);
  hold.Release();
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(Until([&] { return exchange.QueuedEvents() == 0; }));
  const std::size_t heapBefore = HeapInUse(), residentBefore = Resident();
  std::size_t heapMost = heapBefore, residentMost = residentBefore;
  std::vector<std::size_t> heapLeft;
  const double mib = 1 << 20;
  for (int round = 0; round < kRounds; ++round) {
    const std::uint64_t dropped = server->Md().SlowReadersDropped();
    const auto measure = [&] {
      heapMost = std::max(heapMost, HeapInUse());
      residentMost = std::max(residentMost, Resident());
    };
    {
      std::vector<std::unique_ptr<RawMdClient>> stalled;
      for (int i = 0; i < kSubscribers; ++i) stalled.push_back(std::make_unique<RawMdClient>(server->MdPort(), 4096));
      // Accepted before the hold: a session opens only between sink calls.
      ASSERT_TRUE(Until([&] { return server->Md().ConnectionCount() == std::size_t(kSubscribers); }));
      exchange.ReqUserLogin(holder, login, 3 + round);
      ASSERT_TRUE(hold.WaitHeld(10s)) << "round " << round;
      ASSERT_TRUE(Until([&] {
        measure();
        return exchange.QueuedEvents() >= sim::SimExchange::kMaxQueuedEvents;
      })) << "round "
          << round;
      for (auto& client : stalled) ASSERT_TRUE(client->LoginAndSubscribe(all));
      hold.Release();
      const auto until = Clock::now() + 60s;
      while (server->Md().SlowReadersDropped() - dropped < std::uint64_t(kSubscribers) && Clock::now() < until) {
        measure();
        std::this_thread::sleep_for(1ms);
      }
      ASSERT_EQ(server->Md().SlowReadersDropped() - dropped, std::uint64_t(kSubscribers)) << "round " << round;
    }
    ASSERT_TRUE(Until([&] { return server->Md().ConnectionCount() == 0; })) << "round " << round;
    // The holder's quotes go on: the moment the queue is empty.
    ASSERT_TRUE(Until([&] { return exchange.QueuedEvents() == 0; })) << "round " << round;
    heapLeft.push_back(HeapInUse());
    std::printf(
        "round %d: %d subscribers that never read, %zu MiB each at most: heap grew by %.1f MiB at most so "
        "far; %.1f MiB in use more than before once they left\n",
        round, kSubscribers, kBound >> 20, (heapMost - heapBefore) / mib,
        (static_cast<double>(heapLeft.back()) - heapBefore) / mib);
  }
  // Memory goes back as the reaper frees the queues, later on a loaded
  // machine.
  const auto givenBack = [&] {
    return static_cast<double>(Resident()) - residentBefore <= 0.25 * (residentMost - residentBefore);
  };
  Until(givenBack, 10s);
  std::printf("resident memory grew by %.1f MiB at most, and by %.1f MiB once they left\n",
              (residentMost - residentBefore) / mib, (static_cast<double>(Resident()) - residentBefore) / mib);
  // Beside the queues, the exchange's own (bounded, shared).
  EXPECT_LE(heapMost - heapBefore, kSubscribers * kBound * 5 / 4 + kBound) << "a queue held more than its bound";
  // What stays is what the exchange's queue keeps of its storage between
  // batches (about 1.5 MiB at most), the same after every round.
  for (int round = 0; round < kRounds; ++round)
    EXPECT_LE(static_cast<double>(heapLeft[round]) - heapBefore, kBound / 2)
        << "round " << round << " left memory in use after its subscribers left";
  EXPECT_LE(static_cast<double>(heapLeft.back()) - heapLeft.front(), kBound / 2) << "what stays grows per round";
  EXPECT_LE(static_cast<double>(Resident()) - residentBefore, 0.25 * (residentMost - residentBefore))
      << "the memory was not given back";
}

// ---- unfinished frames ----------------------------------------------------------------

struct UnfinishedAttack {
  const char* name;
  bool loggedIn;
  std::size_t announced, sent;
  int connections;
  bool allClosed;  // each is closed at once; otherwise only the longest holding beyond the bound
};

// Connections that send all but the last byte of a frame. The front holds
// at most one largest request per connection and 1 MiB (here) for all.
TEST(SimMdHostile, UnfinishedFramesHoldAtMostTheirBounds) {
  constexpr std::size_t kHeld = std::size_t(1) << 20;
  constexpr std::size_t kLargest = sim::MdFront::kMaxRequestBytes;
  const UnfinishedAttack attacks[] = {
      {"frames of 1 MiB, logged in", true, std::size_t(1) << 20, (std::size_t(1) << 20) - 1, 20, true},
      {"frames of 1 MiB, before the login", false, std::size_t(1) << 20, (std::size_t(1) << 20) - 1, 20, true},
      {"largest frames, logged in", true, kLargest, kLargest - 1, 40, false},
      {"largest frames, before the login", false, kLargest, kLargest - 1, 40, false},
  };
  for (const auto& attack : attacks) {
    sim::MdFront::Options options;
    options.heldBytes = kHeld;
    auto server = StartSim(options);
    ASSERT_TRUE(server);
    StderrCapture log;
    std::vector<std::unique_ptr<RawMdClient>> clients;
    std::size_t mostHeld = 0;
    for (int i = 0; i < attack.connections; ++i) {
      clients.push_back(std::make_unique<RawMdClient>(server->MdPort()));
      RawMdClient& c = *clients.back();
      if (attack.loggedIn) {
        ASSERT_TRUE(c.Login());
        ASSERT_TRUE(LoggedIn(c)) << attack.name;
      }
      c.SendBytes(Unfinished(attack.announced, attack.sent));
      if (attack.allClosed) {
        EXPECT_TRUE(c.ClosedByFront(Clock::now() + 5s)) << attack.name << " " << i;
      } else {
        // Once the front has read it all.
        const std::size_t fit = kHeld / kLargest, held = std::min<std::size_t>(i + 1, fit) * attack.sent;
        EXPECT_TRUE(Until([&] { return server->Md().HeldBytes() >= held; })) << attack.name << " " << i;
      }
      mostHeld = std::max(mostHeld, server->Md().HeldBytes());
    }
    EXPECT_LE(mostHeld, kHeld) << attack.name;
    int closed = 0;
    for (auto& c : clients) closed += c->ClosedWithin(100);
    if (attack.allClosed) {
      EXPECT_EQ(closed, attack.connections) << attack.name;
      EXPECT_EQ(server->Md().HeldBytes(), 0u) << attack.name;
    } else {
      const int fit = static_cast<int>(kHeld / kLargest);
      EXPECT_GE(closed, attack.connections - fit) << attack.name;
      EXPECT_LT(closed, attack.connections) << attack.name;
      EXPECT_FALSE(clients.back()->Closed()) << attack.name << ": the longest holding go first";
      EXPECT_TRUE(clients.front()->Closed()) << attack.name;
    }
    EXPECT_LE(log.Lines("md front").size(), 1u) << attack.name;
  }
}

// An honest request that arrives in parts is served as a whole.
TEST(SimMdHostile, ARequestThatArrivesInPartsIsServed) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  RawMdClient client(server->MdPort());
  ASSERT_TRUE(client.Login());
  ASSERT_TRUE(LoggedIn(client));
  std::string frame;
  knet::AppendFrame(
      frame, Subscription(ctpwire::REQ_SUB_MARKET_DATA, server->Exchange().Instruments(), 5).SerializeAsString());
  for (std::size_t at = 0; at < frame.size(); at += 7) {
    client.SendBytes(frame.substr(at, 7));
    if (at < 64) std::this_thread::sleep_for(5ms);
  }
  Envelope env;
  ASSERT_TRUE(client.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, Clock::now() + 10s));
  EXPECT_EQ(env.error_id(), 0);
  EXPECT_TRUE(Until([&] { return server->Md().HeldBytes() == 0; }));
}

// 600 market-data logins of accounts were all accepted: only the
// market-data user's sessions were capped. An account's sessions are capped
// as its trade sessions are; only a right password takes a place, and a
// place is free again once its session has gone.
TEST(SimMdHostile, AnAccountsSessionsAreCappedAsItsTradeSessionsAre) {
  sim::MdFront::Options options;
  options.sessionsPerAccount = 3;
  auto server = StartSim(options);
  ASSERT_TRUE(server);
  const int port = server->MdPort();
  std::vector<std::unique_ptr<RawTradeClient>> in;
  int error = 0;
  for (int i = 0; i < 3; ++i) {
    RawTradeClient wrong(port);
    ASSERT_TRUE(wrong.Login(Account(3), "wrong", 1));
    EXPECT_FALSE(LoggedIn(wrong)) << "a wrong password takes no place";
    in.push_back(std::make_unique<RawTradeClient>(port));
    ASSERT_TRUE(in.back()->Login(Account(3), "123456", 1));
    ASSERT_TRUE(LoggedIn(*in.back())) << i;
  }
  RawTradeClient more(port);
  ASSERT_TRUE(more.Login(Account(3), "123456", 1));
  EXPECT_FALSE(LoggedIn(more, &error));
  EXPECT_EQ(error, sim::kErrFrontTooManySessions);
  RawTradeClient other(port);
  ASSERT_TRUE(other.Login(Account(4), "123456", 1));
  EXPECT_TRUE(LoggedIn(other)) << "another account has places of its own";
  EXPECT_EQ(server->Md().AccountSessions(), 4u);

  in.front().reset();
  ASSERT_TRUE(Until([&] { return server->Md().AccountSessions() == 3; }));
  ASSERT_TRUE(more.Login(Account(3), "123456", 2));
  EXPECT_TRUE(LoggedIn(more)) << "the place of the session that left";
  in.clear();
  ASSERT_TRUE(Until([&] { return server->Md().AccountSessions() == 2; }));
}

// ---- the public user's sessions -------------------------------------------------------

// The market-data user needs no credential, so its places are no one's to
// keep: with every place taken by squatters (logged in and idle, or
// subscribed to everything and never reading), the terminal's login still
// gets in and its quotes flow, and an account's login too. Squatters that
// read their quotes are readers like the terminal: they keep their places,
// and a login beyond them is refused, not let in at a reader's cost.
struct Squatters {
  const char* name;
  bool subscribe, read;
  std::size_t places;
};

TEST(SimMdHostile, SquattersOfTheMarketDataUsersPlacesNeverKeepTheTerminalOut) {
  simtest::Watchdog watchdog(240s, "the market-data user's squatters");
  // The rule does not hang on the number of places; a sanitizer's run takes
  // fewer of them so that it ends within its time.
  const std::size_t allPlaces = kSanitizerBuild ? 64 : sim::MdFront::kMaxPublicSessions;
  const Squatters cases[] = {
      {"logged in and idle", false, false, allPlaces},
      {"subscribed to everything, never reading", true, false, allPlaces},
      {"subscribed to everything, reading", true, true, 32},
  };
  for (const Squatters& squat : cases) {
    sim::MdFront::Options options;
    options.maxPublicSessions = squat.places;
    auto server = StartSim(options, true, 50ms);
    ASSERT_TRUE(server);
    const int port = server->MdPort();
    const auto all = server->Exchange().Instruments();
    std::vector<std::unique_ptr<RawMdClient>> squatters;
    std::vector<std::unique_ptr<DepthReader>> readers;
    for (std::size_t i = 0; i < options.maxPublicSessions; ++i) {
      squatters.push_back(std::make_unique<RawMdClient>(port, 4096));
      ASSERT_TRUE(squat.subscribe ? squatters.back()->LoginAndSubscribe(all) : squatters.back()->Login()) << squat.name;
      if (squat.read) {
        readers.push_back(std::make_unique<DepthReader>(*squatters.back()));
      } else {
        ASSERT_TRUE(LoggedIn(*squatters.back())) << squat.name << " " << i;
      }
    }
    // Non-readers over the bound of all queues leave by themselves.
    if (!squat.subscribe || squat.read) {
      ASSERT_TRUE(Until([&] { return server->Md().PublicSessions() == options.maxPublicSessions; })) << squat.name;
    }
    std::this_thread::sleep_for(sim::MdFront::kPlaceGrace);

    StderrCapture log;
    // The terminal, and then a second terminal: both get in and get quotes,
    // unless every place is a reader's.
    for (int terminal = 0; terminal < 2; ++terminal) {
      RawMdClient md(port);
      ASSERT_TRUE(md.LoginAndSubscribe({"rb2410"}));
      int error = -1;
      if (squat.read) {
        EXPECT_FALSE(LoggedIn(md, &error)) << squat.name << ": terminal " << terminal;
        EXPECT_EQ(error, 92) << squat.name << ": terminal " << terminal;
        continue;
      }
      EXPECT_TRUE(LoggedIn(md, &error)) << squat.name << ": terminal " << terminal << " got error " << error;
      Envelope env;
      int quotes = 0;
      for (; quotes < 3 && md.NextOf(ctpwire::RTN_DEPTH_MARKET_DATA, env, Clock::now() + 10s); ++quotes) {
      }
      EXPECT_EQ(quotes, 3) << squat.name << ": terminal " << terminal;
      EXPECT_LE(server->Md().PublicSessions(), options.maxPublicSessions) << squat.name;
    }
    if (squat.read) {
      // The readers kept their places and their quotes.
      EXPECT_EQ(server->Md().PublicSessions(), options.maxPublicSessions);
      EXPECT_TRUE(log.Lines("gives its place").empty());
      const long before = readers.front()->Depths();
      EXPECT_TRUE(Until([&] { return readers.front()->Depths() > before; }));
    }
    // Subscribers that lag may have left by themselves meanwhile.
    if (!squat.subscribe) {
      EXPECT_FALSE(log.Lines("gives its place").empty()) << squat.name;
    }
    RawTradeClient account(port);
    ASSERT_TRUE(account.Login(Account(3), "123456", 1));
    EXPECT_TRUE(LoggedIn(account)) << squat.name;
    readers.clear();
  }
}

// Subscribers to everything that never read, each under its own bound: all
// queues together stay under the front's bound of them, plus what a queue
// may hold before it counts as lagging.
TEST(SimMdHostile, TheQueuesOfSubscribersThatNeverReadHaveATotalBound) {
  simtest::Watchdog watchdog(120s, "the total of the queues");
  sim::MdFront::Options options;
  options.queueBytes = std::size_t(4) << 20;
  options.totalQueueBytes = std::size_t(16) << 20;
  auto server = StartSim(options, true, 1ms);
  ASSERT_TRUE(server);
  const auto all = server->Exchange().Instruments();
  constexpr int kSubscribers = 24;  // 96 MiB under their own bounds
  std::vector<std::unique_ptr<RawMdClient>> stalled;
  for (int i = 0; i < kSubscribers; ++i) {
    stalled.push_back(std::make_unique<RawMdClient>(server->MdPort(), 4096));
    ASSERT_TRUE(stalled.back()->LoginAndSubscribe(all));
  }
  const std::size_t bound = options.totalQueueBytes + kSubscribers * (sim::MdFront::kBehindBytes + (256 << 10));
  std::size_t most = 0;
  const auto until = Clock::now() + 15s;
  while (Clock::now() < until && server->Md().SlowReadersDropped() < std::uint64_t(kSubscribers)) {
    most = std::max(most, server->Md().QueuedBytes());
    std::this_thread::sleep_for(1ms);
  }
  std::printf("%d subscribers that never read: their queues held %.1f MiB at most\n", kSubscribers,
              most / double(1 << 20));
  EXPECT_LE(most, bound) << "all queues together";
  // An honest subscriber still gets its quotes.
  RawMdClient md(server->MdPort());
  ASSERT_TRUE(md.LoginAndSubscribe({"rb2410"}));
  Envelope env;
  EXPECT_TRUE(md.NextOf(ctpwire::RTN_DEPTH_MARKET_DATA, env, Clock::now() + 10s));
}

// ---- log lines a peer causes at will --------------------------------------------------

struct GarbageAttack {
  const char* name;
  std::string bytes;
};

// Two hundred connections in a row, each sending one bad frame and closed
// for it: one line for the run.
TEST(SimMdHostile, ReconnectLoopsWithGarbageLogOneLinePerRun) {
  auto server = StartSim();
  ASSERT_TRUE(server);
  std::string empty, garbage, unknownType, oversized = Unfinished(std::size_t(1) << 24, 0);
  knet::AppendFrame(empty, std::string());
  knet::AppendFrame(garbage, std::string("\xff\xfe\x01garbage\x00\x7f", 12));
  Envelope strange;
  strange.set_type(999);
  knet::AppendFrame(unknownType, strange.SerializeAsString());
  const GarbageAttack attacks[] = {
      {"an empty payload", empty},
      {"garbage", garbage},
      {"a frame of no request type", unknownType},
      {"an oversized frame", oversized},
  };
  for (const auto& attack : attacks) {
    StderrCapture log;
    for (int i = 0; i < 200; ++i) {
      RawMdClient client(server->MdPort());
      client.SendBytes(attack.bytes);
      EXPECT_TRUE(client.ClosedByFront(Clock::now() + 5s)) << attack.name << " " << i;
    }
    const auto lines = log.Lines("");
    EXPECT_LE(lines.size(), 1u) << attack.name << ": " << (lines.empty() ? "" : lines.back());
  }
  // The subscriber side still works.
  RawMdClient client(server->MdPort());
  ASSERT_TRUE(client.LoginAndSubscribe({server->Exchange().Instruments().front()}));
  EXPECT_TRUE(LoggedIn(client));
}

// ---- stress ---------------------------------------------------------------------------

// Long-lived client threads over many rounds against fronts opened and
// closed on one exchange: logins through the password threads with
// requests right behind them, the public user's logins, unfinished frames,
// refused subscriptions and connections that leave mid-login. Every answer
// keeps its request's order; at the end the front holds nothing. A hang
// fails by the watchdog.
TEST(SimMdHostile, RoundsOfLoginsSubscriptionsAndLeavingClients) {
  simtest::Watchdog watchdog(280s, "rounds of hostile market-data clients");
  sim::Options exchangeOptions;
  exchangeOptions.dataDir = ShippedData();
  exchangeOptions.tick = 5ms;
  std::string error;
  auto exchange = sim::SimExchange::Create(exchangeOptions, &error);
  ASSERT_TRUE(exchange) << error;
  const auto all = exchange->Instruments();
  constexpr int kRounds = 20, kThreads = 6, kTurns = 12;
  for (int round = 0; round < kRounds; ++round) {
    sim::MdFront::Options options;
    options.maxPublicSessions = 4;
    options.heldBytes = 256 * 1024;
    sim::MdFront front(*exchange, options);
    ASSERT_TRUE(front.Open(0));
    const int port = front.Port();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::mt19937 rng(round * 100 + t);
        for (int turn = 0; turn < kTurns; ++turn) {
          const int kind = static_cast<int>(rng() % 6);
          const std::string peer = "127.0.0." + std::to_string(2 + (t + turn) % 50);
          RawTradeClient c(port, peer);
          Envelope env;
          const auto deadline = Clock::now() + 20s;
          switch (kind) {
            case 0:  // an account, a subscription right behind its login
            case 1: {
              const bool right = kind == 0;
              c.Login(Account(1 + (t * kTurns + turn) % 20), right ? "123456" : "wrong", 1);
              c.Send(Subscription(ctpwire::REQ_SUB_MARKET_DATA, {all[turn % all.size()]}, 2));
              if (!c.Next(env, deadline) || env.type() != ctpwire::RSP_USER_LOGIN || (env.error_id() == 0) != right) {
                ++failures;
                break;
              }
              if (!c.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, deadline) || env.error_id() != (right ? 0 : 6))
                ++failures;
              break;
            }
            case 2: {  // the public user, maybe over the cap
              RawMdClient md(port);
              md.LoginAndSubscribe({all[turn % all.size()]});
              if (!md.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline)) {
                ++failures;
                break;
              }
              if (env.error_id() != 0 && env.error_id() != 92) ++failures;
              const int expected = env.error_id() == 0 ? 0 : 6;
              if (!md.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, deadline) || env.error_id() != expected) ++failures;
              break;
            }
            case 3:  // leaves while its password is checked
              c.Login(Account(1 + turn % 20), "wrong", 1);
              std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
              break;
            case 4:  // an unfinished frame, then gone
              c.SendBytes(Unfinished(60000, rng() % 60000));
              std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
              break;
            case 5: {  // a refused subscription before and after the public login
              RawMdClient md(port);
              md.Send(Subscription(ctpwire::REQ_SUB_MARKET_DATA, Unknown(3000), 1));
              if (!md.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, deadline) || env.error_id() != 6) ++failures;
              md.Login(2);
              md.Send(Subscription(ctpwire::REQ_SUB_MARKET_DATA, Unknown(3000), 3));
              if (!md.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline)) {
                ++failures;
                break;
              }
              const int expected = env.error_id() == 0 ? sim::kErrFrontTooManyInstruments : 6;
              if (!md.NextOf(ctpwire::RSP_SUB_MARKET_DATA, env, deadline) || env.error_id() != expected) ++failures;
              break;
            }
          }
        }
      });
    }
    if (round % 3 == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
      front.DropAllConnections();
    }
    for (auto& t : threads) t.join();
    if (round % 3 != 2) {
      EXPECT_EQ(failures.load(), 0) << "round " << round;
    }
    EXPECT_TRUE(Until([&] { return front.ConnectionCount() == 0; })) << "round " << round;
    EXPECT_EQ(front.PublicSessions(), 0u) << "round " << round;
    EXPECT_EQ(front.AccountSessions(), 0u) << "round " << round;
    EXPECT_EQ(front.HeldBytes(), 0u) << "round " << round;
    EXPECT_EQ(front.PendingCount(), 0u) << "round " << round;

    // Closed with a login on the password threads and one unfinished frame.
    RawTradeClient late(port), partial(port);
    late.Login(Account(5), "123456", 1);
    partial.SendBytes(Unfinished(1000, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
    front.Close();
    EXPECT_TRUE(late.ClosedByFront(Clock::now() + 10s)) << "round " << round;
    EXPECT_EQ(front.HeldBytes(), 0u) << "round " << round;
  }
}

}  // namespace
