// Many trader objects over long-lived sender threads, round after round:
// their returns arrive while callbacks are slow or held, objects are released
// from outside, from their own callbacks and from other objects' callbacks,
// and connections are dropped and made again. Every return of a live object
// arrives, in order, on its one thread; a hang ends the program through the
// watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeFront.h"
#include "ThostFtdcTraderApi.h"
#include "Watchdog.h"

using namespace ctpwire;

namespace {

constexpr int kObjects = 12;
constexpr int kSenders = 3;
constexpr int kRounds = 40;
constexpr int kPerRound = 30;

[[noreturn]] void FailStuck(const char* what, int round, int object, int got, int expected) {
  std::fprintf(stderr, "round %d, object %d: %s (%d of %d)\n", round, object, what, got, expected);
  std::fflush(stderr);
  std::_Exit(1);
}

struct Obj;

class StressSpi : public CThostFtdcTraderSpi {
 public:
  explicit StressSpi(Obj& owner) : m_owner(owner) {}
  void OnFrontConnected() override;
  void OnRtnOrder(CThostFtdcOrderField* o) override;

  std::atomic<int> connects{0};
  std::atomic<int> returns{0};
  std::atomic<int> outOfOrder{0};
  std::atomic<int> otherThread{0};  // callbacks off the object's first thread
  std::atomic<int> expectFrom{0};   // first sequence number of the round
  std::atomic<int> sleepEvery{0};   // a short sleep in every n-th callback

 private:
  void OnThread();

  Obj& m_owner;
  std::thread::id m_thread;  // callback thread
  int m_next = 0;            // callback thread
};

// One trader object; its Spi outlives it (objects end in a graveyard).
struct Obj {
  Obj() : spi(*this) {}
  std::mutex mutex;  // held while the api is used or released
  CThostFtdcTraderApi* api = nullptr;
  bool dead = false;
  StressSpi spi;
  // Set by the test: what the callback of the round's last return does.
  std::atomic<int> lastAction{0};  // 0 nothing, 1 release itself, 2 retire `victim`
  Obj* victim = nullptr;
  // Set by the test: the callback of this sequence number waits for the gate.
  std::atomic<int> holdAt{-1};
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = true;
  std::atomic<bool> holding{false};

  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    if (dead) return;
    dead = true;
    api->Release();
  }
  void Retire() {
    std::lock_guard<std::mutex> lock(mutex);
    if (dead) return;
    dead = true;
    api->Retire(nullptr);
  }
  // 1 sent, 0 released before, -1 refused.
  int Insert(int seq) {
    std::lock_guard<std::mutex> lock(mutex);
    if (dead) return 0;
    auto order = Zeroed<CThostFtdcInputOrderField>();
    std::snprintf(order.InstrumentID, sizeof order.InstrumentID, "cu2405");
    return api->ReqOrderInsert(&order, seq) == 0 ? 1 : -1;
  }
  bool Dead() {
    std::lock_guard<std::mutex> lock(mutex);
    return dead;
  }
};

void StressSpi::OnThread() {
  if (m_thread == std::thread::id()) m_thread = std::this_thread::get_id();
  if (m_thread != std::this_thread::get_id()) ++otherThread;
}

void StressSpi::OnFrontConnected() {
  OnThread();
  ++connects;
}

void StressSpi::OnRtnOrder(CThostFtdcOrderField* o) {
  OnThread();
  const int seq = o->NotifySequence;
  if (seq == expectFrom.load()) m_next = seq;  // a new round, or a new connection
  if (seq != m_next) ++outOfOrder;
  m_next = seq + 1;
  if (seq == m_owner.holdAt.load()) {
    std::unique_lock<std::mutex> lock(m_owner.gateMutex);
    m_owner.holding = true;
    m_owner.gate.wait(lock, [&] { return m_owner.open; });
    m_owner.holding = false;
  }
  if (const int every = sleepEvery.load(); every && seq % every == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  ++returns;
  if (seq == expectFrom.load() + kPerRound - 1) {
    if (m_owner.lastAction == 1) m_owner.Release();
    if (m_owner.lastAction == 2 && m_owner.victim) m_owner.victim->Retire();
  }
}

// Answers every insert with one order return numbered by its request id.
void AnswerInserts(FakeFront& front) {
  front.On(REQ_ORDER_INSERT, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    auto o = Zeroed<CThostFtdcOrderField>();
    o.NotifySequence = env.request_id();
    o.OrderStatus = 'a';
    FakeFront::Answer(conn, RTN_ORDER, &o, env.request_id(), true, 0, "", false);
  });
}

std::unique_ptr<Obj> Open(const std::string& address) {
  auto o = std::make_unique<Obj>();
  o->api = CThostFtdcTraderApi::CreateFtdcTraderApi("", false);
  std::string front = address;
  o->api->RegisterSpi(&o->spi);
  o->api->RegisterFront(&front[0]);
  o->api->Init();
  return o;
}

// A thread that lives for the whole test and runs one job at a time.
class Sender {
 public:
  Sender() : m_thread([this] { Loop(); }) {}
  ~Sender() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_cond.notify_all();
    m_thread.join();
  }
  void Start(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = std::move(job);
    m_cond.notify_all();
  }
  bool Wait(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_job; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_cond.wait(lock, [&] { return m_quit || m_job; });
      if (m_quit) return;
      lock.unlock();
      m_job();
      lock.lock();
      m_job = nullptr;
      m_cond.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::function<void()> m_job;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace

// Each round: every live object gets a burst of inserts from the senders
// (interleaved over the objects, so most requests queue for the reactors);
// one object's callback is held from its first return until the front has
// read every insert of the round (a held callback keeps no other object's
// later requests from leaving);
// some callbacks sleep now and then. Then one object releases itself from
// its last callback, another retires a third from its own, one is released
// from outside, and one drops its connection; the dead are replaced.
TEST(CallbackStress, ReturnsWhileCallbacksAreHeldAndObjectsAreReleasedAndReconnected) {
  simtest::Watchdog watchdog(std::chrono::seconds(300), "CallbackStress");
  FakeFront front(true);
  AnswerInserts(front);
  std::vector<std::unique_ptr<Obj>> live(kObjects), graveyard;
  for (auto& o : live) o = Open(front.Address());
  std::vector<std::unique_ptr<Sender>> senders;
  for (int i = 0; i < kSenders; ++i) senders.push_back(std::make_unique<Sender>());
  int inserts = 0;

  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kObjects; ++i) {
      if (!Until([&] { return live[i]->spi.connects.load() > 0; })) FailStuck("never connected", round, i, 0, 1);
    }
    const int first = round * kPerRound;
    const int held = round % kObjects;
    for (int i = 0; i < kObjects; ++i) {
      Obj& o = *live[i];
      o.spi.expectFrom = first;
      o.spi.returns = 0;
      o.spi.sleepEvery = (round + i) % 3 == 0 ? 7 : 0;
      o.lastAction = 0;
      o.victim = nullptr;
      o.holdAt = i == held ? first : -1;
      std::lock_guard<std::mutex> lock(o.gateMutex);
      o.open = i != held;
    }
    const int self = (round + 3) % kObjects, killer = (round + 5) % kObjects, victim = (round + 8) % kObjects;
    if (round % 2 == 0) {
      live[self]->lastAction = 1;
      live[killer]->lastAction = 2;
      live[killer]->victim = live[victim].get();
    }
    const int before = front.Received(REQ_ORDER_INSERT);
    std::atomic<int> sent{0};
    auto send = [&](int from, int to) {
      for (int s = 0; s < kSenders; ++s) {
        senders[s]->Start([&, s, from, to] {
          for (int seq = from; seq < to; ++seq) {
            for (int i = s; i < kObjects; i += kSenders) {
              const int rc = live[i]->Insert(seq);
              if (rc < 0) FailStuck("an insert was refused", round, i, seq - first, kPerRound);
              sent += rc;
            }
          }
        });
      }
      for (auto& s : senders)
        if (!s->Wait(20000)) FailStuck("a sender did not finish", round, -1, 0, 0);
    };
    // The round's first inserts; the held object's callback holds its
    // thread from its first return on.
    send(first, first + 1);
    if (!Until([&] { return live[held]->holding.load(); })) FailStuck("never held", round, held, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    send(first + 1, first + kPerRound);
    inserts += sent;
    // Every insert left although one callback holds a reactor (those of an
    // object retired meanwhile may have been dropped with it).
    const int minimum = sent - (round % 2 == 0 ? kPerRound : 0);
    if (!Until([&] { return front.Received(REQ_ORDER_INSERT) - before >= minimum; }))
      FailStuck("inserts held back by another object's callback", round, held,
                front.Received(REQ_ORDER_INSERT) - before, minimum);
    {
      std::lock_guard<std::mutex> lock(live[held]->gateMutex);
      live[held]->open = true;
    }
    live[held]->gate.notify_all();
    for (int i = 0; i < kObjects; ++i) {
      StressSpi& spi = live[i]->spi;
      Obj& o = *live[i];
      if (!Until([&] { return spi.returns.load() == kPerRound || o.Dead(); }))
        FailStuck("returns missing", round, i, spi.returns.load(), kPerRound);
    }
    // Released from outside, and a dropped connection.
    live[(round + 1) % kObjects]->Release();
    const int dropped = (round + 2) % kObjects;
    {
      Obj& o = *live[dropped];
      std::lock_guard<std::mutex> lock(o.mutex);
      if (!o.dead) {
        o.spi.connects = 0;
        o.api->Reconnect();
      }
    }
    for (int i = 0; i < kObjects; ++i) {
      EXPECT_EQ(live[i]->spi.outOfOrder.load(), 0) << "round " << round << ", object " << i;
      EXPECT_EQ(live[i]->spi.otherThread.load(), 0) << "round " << round << ", object " << i;
      if (!live[i]->Dead()) continue;
      graveyard.push_back(std::move(live[i]));
      live[i] = Open(front.Address());
    }
  }
  for (auto& o : live) o->Release();
  EXPECT_LE(front.Received(REQ_ORDER_INSERT), inserts);
}
