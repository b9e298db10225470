/*
 * Tests the trader API client against a FakeFront that answers each request kind through a handler
 * the test registers. Each test connects one or more API objects, each with a RecordingSpi that
 * turns every callback into a text line, then sends requests and polls with Until for the lines it
 * expects. The tests check that every callback of one object runs on a single thread that is not
 * the caller's, that records arrive in the order the front sent them, and how null records and
 * full text fields arrive. They also check reconnection after a drop or a malformed frame, and
 * that Release and Retire, even when called from callbacks, stop all further callbacks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FakeFront.h"
#include "ThostFtdcTraderApi.h"

using namespace ctpwire;

namespace {

// Records every callback as one line, with the thread it ran on.
class RecordingSpi : public CThostFtdcTraderSpi {
 public:
  void OnFrontConnected() override { Add("connected"); }
  void OnFrontDisconnected(int reason) override { Add("disconnected " + std::to_string(reason)); }
  // Gives "login <UserID or null> err=<ErrorID or -1> id=<id> last=<0/1>". For example, a refused
  // login with a null record and error 3 on request 6 gives "login null err=3 id=6 last=1".
  void OnRspUserLogin(CThostFtdcRspUserLoginField* r, CThostFtdcRspInfoField* info, int id, bool last) override {
    Add("login " + std::string(r ? r->UserID : "null") + " err=" + std::to_string(info ? info->ErrorID : -1) +
        " id=" + std::to_string(id) + " last=" + std::to_string(last));
  }
  // Records only whether an info record came, not its error. So an empty answer to request -100
  // reads "qryorder null info=null id=-100 last=1".
  void OnRspQryOrder(CThostFtdcOrderField* r, CThostFtdcRspInfoField* info, int id, bool last) override {
    Add(std::string("qryorder ") + (r ? r->OrderSysID : "null") + " info=" + (info ? "yes" : "null") +
        " id=" + std::to_string(id) + " last=" + std::to_string(last));
  }
  // Instruments are only counted, never added as lines, so a burst of thousands leaves lines,
  // threads and calls unchanged.
  void OnRspQryInstrument(CThostFtdcInstrumentField* r, CThostFtdcRspInfoField*, int, bool) override {
    ++instruments;
    if (r) lastInstrument = r->InstrumentID;
  }
  // The status character alone is kept, so the order test can compare the exact sequence of
  // statuses.
  void OnRtnOrder(CThostFtdcOrderField* r) override { Add(std::string("order ") + r->OrderStatus); }
  void OnRtnTrade(CThostFtdcTradeField* r) override { Add(std::string("trade ") + r->TradeID); }
  void OnRspError(CThostFtdcRspInfoField* info, int id, bool) override {
    Add("error " + std::to_string(info ? info->ErrorID : -1) + " id=" + std::to_string(id));
  }

  // The line and its thread id are pushed under one lock, so index i of lines and of threads
  // always describe the same callback.
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    threads.push_back(std::this_thread::get_id());
    ++calls;  // last: a waiter that sees the count also sees the line
  }
  // Returns a copy taken under the lock, so callers can read it while callbacks keep appending.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  bool Has(const std::string& line) {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }

  // Guards lines and threads. One test locks it itself to read threads directly.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;
  // Tests wait on exact values of this count, so every Add must go through here.
  std::atomic<int> calls{0};
  std::atomic<int> instruments{0};
  std::string lastInstrument;
};

// Objects are released through Release rather than deleted. Tests that release an object
// themselves take the raw pointer out with release() first.
struct ApiDeleter {
  void operator()(CThostFtdcTraderApi* api) const { api->Release(); }
};
using ApiPtr = std::unique_ptr<CThostFtdcTraderApi, ApiDeleter>;

// Returns right after Init, before any connection exists, so every caller first waits for the
// "connected" line.
ApiPtr Connect(const std::string& address, CThostFtdcTraderSpi* spi) {
  ApiPtr api(CThostFtdcTraderApi::CreateFtdcTraderApi("", false));
  api->RegisterSpi(spi);
  api->SubscribePrivateTopic(THOST_TERT_QUICK);
  api->SubscribePublicTopic(THOST_TERT_QUICK);
  std::string front = address;
  // RegisterFront takes a non-const char*, hence the local copy of the address.
  api->RegisterFront(&front[0]);
  api->Init();
  return api;
}

// The record starts zeroed, so every byte after each copied text stays zero.
CThostFtdcReqUserLoginField Login(const char* user, const char* password) {
  auto req = Zeroed<CThostFtdcReqUserLoginField>();
  std::strcpy(req.BrokerID, "9999");
  std::strcpy(req.UserID, user);
  std::strcpy(req.Password, password);
  return req;
}

// Logs in users whose password is "good"; refuses others with error 3.
void ServeLogin(FakeFront& front) {
  // An ASSERT inside this lambda only returns from the lambda, so a bad record leaves that request
  // unanswered.
  front.On(REQ_USER_LOGIN, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    CThostFtdcReqUserLoginField req;
    ASSERT_TRUE(DecodeRecord(env.record(), req));
    // A refusal answers with a null record, the last flag set, error 3 and a text.
    if (std::string(req.Password) != "good") {
      FakeFront::Answer<CThostFtdcRspUserLoginField>(conn, RSP_USER_LOGIN, nullptr, env.request_id(), true, 3,
                                                     "不合法的登录");
      return;
    }
    // On success, GetTradingDay reports this TradingDay afterwards, as the first test checks.
    auto rsp = Zeroed<CThostFtdcRspUserLoginField>();
    std::strcpy(rsp.TradingDay, "20240105");
    std::strcpy(rsp.UserID, req.UserID);
    rsp.FrontID = 1;
    rsp.SessionID = 7;
    std::strcpy(rsp.MaxOrderRef, "12");
    FakeFront::Answer(conn, RSP_USER_LOGIN, &rsp, env.request_id(), true);
  });
}

}  // namespace

TEST(TraderApi, InitReturnsAtOnceAndCallbacksRunOnTheObjectsOwnThread) {
  FakeFront front;
  ServeLogin(front);
  RecordingSpi spi;
  auto api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  auto good = Login("0001", "good");
  auto bad = Login("0002", "wrong");
  EXPECT_EQ(api->ReqUserLogin(&good, 5), 0);
  EXPECT_EQ(api->ReqUserLogin(&bad, 6), 0);
  // Three calls: connected plus the two login answers.
  ASSERT_TRUE(Until([&] { return spi.calls == 3; }));
  const auto lines = spi.Lines();
  EXPECT_EQ(lines[1], "login 0001 err=0 id=5 last=1");
  EXPECT_EQ(lines[2], "login null err=3 id=6 last=1");
  EXPECT_EQ(api->GetTradingDay(), "20240105");
  // Every callback ran on the thread of the first one, and none ran on the test's own thread.
  for (const auto& id : spi.threads) {
    EXPECT_EQ(id, spi.threads[0]);
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

// Port 1 on loopback is not expected to accept, so the object stays unconnected: a login is
// refused with -1, a null record gets THOST_REQ_NULL_RECORD, and the trading day stays empty.
TEST(TraderApi, RequestsAreRefusedWhileNotConnectedOrWithoutARecord) {
  RecordingSpi spi;
  ApiPtr api(CThostFtdcTraderApi::CreateFtdcTraderApi());
  api->RegisterSpi(&spi);
  char front[] = "tcp://127.0.0.1:1";
  api->RegisterFront(front);
  api->Init();
  auto login = Login("0001", "good");
  EXPECT_EQ(api->ReqUserLogin(&login, 1), -1);
  EXPECT_EQ(api->ReqQryInvestor(nullptr, 2), THOST_REQ_NULL_RECORD);
  EXPECT_EQ(api->GetTradingDay(), "");
}

TEST(TraderApi, EmptyAnswerArrivesAsNullRecordWithTheLastFlag) {
  FakeFront front;
  front.On(REQ_QRY_ORDER, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    // The answer has no record, error 0 and an empty text, and the trailing false goes with the
    // info=null the test expects below.
    FakeFront::Answer<CThostFtdcOrderField>(conn, RSP_QRY_ORDER, nullptr, env.request_id(), true, 0, "", false);
  });
  RecordingSpi spi;
  auto api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  auto qry = Zeroed<CThostFtdcQryOrderField>();
  // The negative request id must come back unchanged in the callback.
  ASSERT_EQ(api->ReqQryOrder(&qry, -100), 0);
  EXPECT_TRUE(Until([&] { return spi.Has("qryorder null info=null id=-100 last=1"); }));
}

TEST(TraderApi, ReturnsArriveInTheOrderTheFrontSentThem) {
  FakeFront front;
  // One insert is answered with four order returns, each of the last two followed by a trade.
  front.On(REQ_ORDER_INSERT, [](const knet::ConnectionPtr& conn, const Envelope&) {
    auto order = Zeroed<CThostFtdcOrderField>();
    for (char status : {'a', '3', '1', '0'}) {
      order.OrderStatus = status;
      FakeFront::Answer(conn, RTN_ORDER, &order, 0, false, 0, "", false);
      if (status == '1' || status == '0') {
        auto trade = Zeroed<CThostFtdcTradeField>();
        trade.TradeID[0] = status == '1' ? 'A' : 'B';
        FakeFront::Answer(conn, RTN_TRADE, &trade, 0, false, 0, "", false);
      }
    }
  });
  RecordingSpi spi;
  auto api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  auto order = Zeroed<CThostFtdcInputOrderField>();
  ASSERT_EQ(api->ReqOrderInsert(&order, 9), 0);
  // Seven calls: connected, four orders and two trades.
  ASSERT_TRUE(Until([&] { return spi.calls == 7; }));
  const std::vector<std::string> expected = {"connected", "order a", "order 3", "order 1",
                                             "trade A",   "order 0", "trade B"};
  EXPECT_EQ(spi.Lines(), expected);
}

TEST(TraderApi, TextsThatFillTheirFieldArriveTerminated) {
  FakeFront front;
  front.On(REQ_QRY_ORDER, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    CThostFtdcOrderField order;
    // Every byte of the record is 'X', with no terminator in any text field, and the error text is
    // 200 characters long.
    std::memset(&order, 'X', sizeof order);
    FakeFront::Answer(conn, RSP_QRY_ORDER, &order, env.request_id(), true, 0, std::string(200, 'E'));
  });
  RecordingSpi spi;
  auto api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  auto qry = Zeroed<CThostFtdcQryOrderField>();
  ASSERT_EQ(api->ReqQryOrder(&qry, 1), 0);
  // OrderSysID must arrive as exactly 20 X's and then end, not run on into the following fields.
  EXPECT_TRUE(Until([&] { return spi.Has("qryorder " + std::string(20, 'X') + " info=yes id=1 last=1"); }));
}

TEST(TraderApi, ReconnectsByItselfAfterALostConnection) {
  FakeFront front;
  ServeLogin(front);
  RecordingSpi spi;
  auto api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  // The client may see its connection before the front has taken it.
  ASSERT_TRUE(Until([&] { return front.Server().ConnectionCount() == 1; }));
  // After the drop, three calls: connected, disconnected with THOST_DISCONNECT_READ_FAILED, and
  // connected again with no call from the test.
  front.DropAll();
  ASSERT_TRUE(Until([&] { return spi.calls == 3; }));
  const auto lines = spi.Lines();
  EXPECT_EQ(lines[1], "disconnected " + std::to_string(THOST_DISCONNECT_READ_FAILED));
  EXPECT_EQ(lines[2], "connected");
  auto login = Login("0001", "good");
  EXPECT_EQ(api->ReqUserLogin(&login, 2), 0);
  EXPECT_TRUE(Until([&] { return spi.Has("login 0001 err=0 id=2 last=1"); }));
}

TEST(TraderApi, MalformedFrameClosesOnlyThatClientsConnection) {
  FakeFront front;
  // These bytes are not a valid frame for the client reading them.
  front.On(REQ_QRY_ORDER, [](const knet::ConnectionPtr& conn, const Envelope&) { conn->Send("\x01\x02garbage"); });
  front.On(REQ_QRY_TRADE, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    FakeFront::Answer<CThostFtdcTradeField>(conn, RSP_ERROR, nullptr, env.request_id(), true, 90, "x");
  });
  RecordingSpi victim, bystander;
  auto a = Connect(front.Address(), &victim);
  auto b = Connect(front.Address(), &bystander);
  ASSERT_TRUE(Until([&] { return victim.Has("connected") && bystander.Has("connected"); }));
  auto qry = Zeroed<CThostFtdcQryOrderField>();
  ASSERT_EQ(a->ReqQryOrder(&qry, 1), 0);
  // Only the victim's connection is closed, with THOST_DISCONNECT_BAD_FRAME.
  ASSERT_TRUE(Until([&] { return victim.Has("disconnected " + std::to_string(THOST_DISCONNECT_BAD_FRAME)); }));
  auto qryTrade = Zeroed<CThostFtdcQryTradeField>();
  ASSERT_EQ(b->ReqQryTrade(&qryTrade, 4), 0);
  EXPECT_TRUE(Until([&] { return bystander.Has("error 90 id=4"); }));
  // Exactly two calls, connected and error, so no disconnect reached the bystander.
  EXPECT_EQ(bystander.calls, 2);
  // The third call is the victim's own reconnection.
  EXPECT_TRUE(Until([&] { return victim.calls == 3; }));  // connected again
}

TEST(TraderApi, NoCallbackAfterReleaseReturnsEvenDuringABurst) {
  FakeFront front;
  front.On(REQ_QRY_INSTRUMENT, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    auto inst = Zeroed<CThostFtdcInstrumentField>();
    // Checking Open lets the handler stop sending once the client has gone.
    for (int i = 0; i < 20000 && conn->Open(); ++i) {
      std::snprintf(inst.InstrumentID, sizeof inst.InstrumentID, "c%d", i);
      FakeFront::Answer(conn, RSP_QRY_INSTRUMENT, &inst, env.request_id(), i == 19999);
    }
  });
  RecordingSpi spi;
  // The pointer is taken out of ApiPtr so the test can Release it mid-burst without a second
  // Release at scope end.
  CThostFtdcTraderApi* api = Connect(front.Address(), &spi).release();
  ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  auto qry = Zeroed<CThostFtdcQryInstrumentField>();
  ASSERT_EQ(api->ReqQryInstrument(&qry, 3), 0);
  ASSERT_TRUE(Until([&] { return spi.instruments > 100; }));
  api->Release();
  // Once Release has returned, the count must not move during the next 100 ms.
  const int after = spi.instruments;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(spi.instruments, after);
}

TEST(TraderApi, ReleaseFromACallbackIsSafe) {
  // This object releases itself from inside its first callback, so it is held raw and never
  // released again.
  struct SelfReleasing : RecordingSpi {
    CThostFtdcTraderApi* api = nullptr;
    void OnFrontConnected() override {
      Add("connected");
      api->Release();
    }
  } spi;
  FakeFront front;
  spi.api = CThostFtdcTraderApi::CreateFtdcTraderApi();
  spi.api->RegisterSpi(&spi);
  std::string address = front.Address();
  spi.api->RegisterFront(&address[0]);
  spi.api->Init();
  ASSERT_TRUE(Until([&] { return spi.calls == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // After 50 ms still one call: nothing ran after the Release inside the callback.
  EXPECT_EQ(spi.calls, 1);
}

TEST(TraderApi, FiftyObjectsLogInAtOnce) {
  FakeFront front;
  ServeLogin(front);
  // The vector is sized once and never grows, so the spi addresses given to Connect stay valid.
  std::vector<RecordingSpi> spis(50);
  std::vector<ApiPtr> apis;
  for (auto& spi : spis) apis.push_back(Connect(front.Address(), &spi));
  for (size_t i = 0; i < spis.size(); ++i) {
    ASSERT_TRUE(Until([&] { return spis[i].Has("connected"); }));
    auto login = Login(("u" + std::to_string(i)).c_str(), "good");
    // Each object logs in under its own user "u<i>" with request id i, so every answer can be
    // matched to its object.
    ASSERT_EQ(apis[i]->ReqUserLogin(&login, static_cast<int>(i)), 0);
  }
  for (size_t i = 0; i < spis.size(); ++i)
    EXPECT_TRUE(Until(
        [&] { return spis[i].Has("login u" + std::to_string(i) + " err=0 id=" + std::to_string(i) + " last=1"); }));
}

// Callbacks run on a small shared pool: each object keeps one thread of it,
// and many objects need no thread of their own.
TEST(TraderApi, ManyObjectsShareAFewCallbackThreads) {
  FakeFront front;
  ServeLogin(front);
  constexpr size_t kObjects = 40;
  std::vector<RecordingSpi> spis(kObjects);
  std::vector<ApiPtr> apis;
  for (auto& spi : spis) apis.push_back(Connect(front.Address(), &spi));
  for (size_t i = 0; i < kObjects; ++i) {
    ASSERT_TRUE(Until([&] { return spis[i].Has("connected"); }));
    auto login = Login(("u" + std::to_string(i)).c_str(), "good");
    ASSERT_EQ(apis[i]->ReqUserLogin(&login, 1), 0);
  }
  std::set<std::thread::id> pool;
  for (auto& spi : spis) {
    ASSERT_TRUE(Until([&] { return spi.calls == 2; }));
    // Locked directly, because threads has no copying accessor.
    std::lock_guard<std::mutex> lock(spi.mutex);
    // The connected and login callbacks of one object ran on the same thread.
    EXPECT_EQ(spi.threads[0], spi.threads[1]);
    pool.insert(spi.threads[0]);
  }
  // Forty objects shared at most eight callback threads between them.
  EXPECT_LE(pool.size(), 8u);
}

// An object released from the callback of another that may share its
// callback thread: no deadlock, and nothing more reaches the released one.
TEST(TraderApi, ReleaseOfAnotherObjectFromACallback) {
  FakeFront front;
  ServeLogin(front);
  constexpr size_t kObjects = 9;  // more than the pool has threads
  struct Releasing : RecordingSpi {
    std::vector<CThostFtdcTraderApi*>* victims = nullptr;
    void OnRspUserLogin(CThostFtdcRspUserLoginField* r, CThostFtdcRspInfoField* info, int id, bool last) override {
      // All nine victims are released from inside this callback, and only then is the login
      // recorded.
      for (auto* api : *victims) api->Release();
      RecordingSpi::OnRspUserLogin(r, info, id, last);  // seen by the test once all are released
    }
  } releasing;
  std::vector<RecordingSpi> spis(kObjects);
  std::vector<CThostFtdcTraderApi*> victims;
  for (auto& spi : spis) victims.push_back(Connect(front.Address(), &spi).release());
  releasing.victims = &victims;
  auto api = Connect(front.Address(), &releasing);
  ASSERT_TRUE(Until([&] { return releasing.Has("connected"); }));
  for (auto& spi : spis) ASSERT_TRUE(Until([&] { return spi.Has("connected"); }));
  auto login = Login("0001", "good");
  ASSERT_EQ(api->ReqUserLogin(&login, 3), 0);
  // Two calls, connected and login, mean every victim's Release has already returned.
  ASSERT_TRUE(Until([&] { return releasing.calls == 2; }));
  front.DropAll();  // would reach every object still alive
  // The releasing object gets disconnected and connected again, so at least four calls.
  ASSERT_TRUE(Until([&] { return releasing.Has("connected") && releasing.calls >= 4; }));
  // Each victim saw only its first "connected", not the drop.
  for (auto& spi : spis) EXPECT_EQ(spi.Lines(), std::vector<std::string>{"connected"});
}

namespace {

// Retires the other object from its OnFrontDisconnected, once both are
// inside theirs; counts what reaches it after its own object is freed.
class RetiringSpi : public CThostFtdcTraderSpi {
 public:
  // The comma operator runs Enter, then the store, then Leave, so the flag is set while inside
  // counts as true.
  void OnFrontConnected() override { Enter(), connected = true, Leave(); }
  void OnFrontDisconnected(int) override {
    Enter();
    {
      // Waits up to 2 s until both objects are inside OnFrontDisconnected, so each retires the
      // other while that one is mid-callback.
      std::unique_lock<std::mutex> lock(*barrier);
      ++*arrived;
      both->notify_all();
      both->wait_for(lock, std::chrono::seconds(2), [&] { return *arrived >= 2; });
    }
    // Taking the pointer and leaving null means this spi retires its target at most once.
    CThostFtdcTraderApi* target = other->exchange(nullptr);
    // The done function counts on this spi, since the retired object's own spi may be marked freed
    // later.
    if (target != nullptr) target->Retire([this] { ++otherFreed; });
    // Long enough for the other object's callback to be still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    returned = true;
    Leave();
  }
  void Enter() {
    // Counts any callback that begins after the test has marked this spi's object freed.
    if (freed.load()) ++afterFreed;
    inside = true;
  }
  void Leave() { inside = false; }

  std::atomic<CThostFtdcTraderApi*>* other = nullptr;  // the object this one retires
  // The barrier, condition and counter belong to the test round and are shared by both spis of the
  // pair.
  std::mutex* barrier = nullptr;
  std::condition_variable* both = nullptr;
  int* arrived = nullptr;
  std::atomic<bool> connected{false}, inside{false}, returned{false}, freed{false};
  std::atomic<int> afterFreed{0}, otherFreed{0};
};

}  // namespace

// Two objects whose callbacks retire each other, both inside at once, round
// after round on the pool's long-lived threads: neither waits for the
// other's running callback (Release would, for ever), each object is freed
// and its done run only once its last callback has returned, and nothing
// reaches its spi after that.
TEST(TraderApi, CallbacksThatRetireEachOthersObjectsNeverWait) {
  FakeFront front;
  constexpr int kRounds = 20;
  // Each round makes a fresh pair of objects and spis on the stack.
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mutex barrier;
    std::condition_variable both;
    int arrived = 0;
    RetiringSpi spi[2];
    std::atomic<CThostFtdcTraderApi*> api[2];
    // Created with the same arguments Connect uses, but raw, because each object is retired by the
    // other's spi and never released here.
    for (int i = 0; i < 2; ++i) api[i] = CThostFtdcTraderApi::CreateFtdcTraderApi("", false);
    for (int i = 0; i < 2; ++i) {
      // Cross-linked: spi i retires api 1-i.
      spi[i].other = &api[1 - i];
      spi[i].barrier = &barrier;
      spi[i].both = &both;
      spi[i].arrived = &arrived;
      CThostFtdcTraderApi* a = api[i].load();
      a->RegisterSpi(&spi[i]);
      std::string address = front.Address();
      a->RegisterFront(&address[0]);
      a->Init();
    }
    // Both links are known to the front, and only they: the drop reaches both.
    ASSERT_TRUE(Until([&] { return spi[0].connected && spi[1].connected && front.Server().ConnectionCount() == 2; }));
    // The drop gives both objects their OnFrontDisconnected, where the barrier holds them.
    front.DropAll();
    // On a hang the process ends at once, because leaving the test would destroy spi, barrier and
    // api while the blocked callbacks still use them.
    if (!Until([&] { return spi[0].returned && spi[1].returned; })) {
      std::fprintf(stderr, "round %d: the callbacks that retire each other's objects never returned\n", round);
      std::fflush(stderr);
      std::_Exit(1);
    }
    for (int i = 0; i < 2; ++i) {
      // spi[1 - i] retired api[i]: its done ran once api[i]'s callback had returned.
      ASSERT_TRUE(Until([&] { return spi[1 - i].otherFreed.load() == 1; }));
      // The object's callback had returned before its retirement finished.
      EXPECT_FALSE(spi[i].inside.load());
      spi[i].freed = true;
    }
    // A 20 ms window in which any late callback would raise afterFreed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(0, spi[i].afterFreed.load()) << "a callback after the object was freed";
    // Both connections are closed before the next round starts, so its count of 2 covers only the
    // new pair.
    ASSERT_TRUE(Until([&] { return front.Server().ConnectionCount() == 0; }));
  }
}
