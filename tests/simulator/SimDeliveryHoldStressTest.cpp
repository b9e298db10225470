// The exchange's delivery while saves fail and succeed in turns, over many
// rounds of long-lived threads: a session's events that wait for the state
// file hold its later ones, other sessions' go past, quotes go on, and
// nothing waits for ever. Each session's answers come in the order of its
// requests, and each request is answered; waiting for one session's events
// (FlushSession) returns once they are delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "RawWireClient.h"
#include "SanitizerBuild.h"
#include "TestTempDir.h"
#include "Watchdog.h"
#include "exchange/SimExchange.h"
#include "state/StateWriter.h"

namespace {

using namespace std::chrono_literals;

// Every write of the process's writers fails as on a full disk while set.
std::atomic<bool> g_diskFull{false};
std::atomic<long> g_failedWrites{0};
ssize_t FullWhileSet(int fd, const void* data, std::size_t size) {
  if (!g_diskFull.load()) return ::write(fd, data, size);
  ++g_failedWrites;
  errno = ENOSPC;
  return -1;
}

class ScopedWriterCalls {
 public:
  explicit ScopedWriterCalls(const atomicfile::Calls& calls) : m_saved(atomicfile::GetCalls()) {
    atomicfile::SetCalls(calls);
  }
  ~ScopedWriterCalls() { atomicfile::SetCalls(m_saved); }
  ScopedWriterCalls(const ScopedWriterCalls&) = delete;
  ScopedWriterCalls& operator=(const ScopedWriterCalls&) = delete;

 private:
  atomicfile::Calls m_saved;
};

// What one session heard: the request ids in the order their first answer
// came (a later return of an old order counts no more), and refusals for
// the file.
class Heard : public sim::TradeSink {
 public:
  void OnRspUserLogin(const CThostFtdcRspUserLoginField*, const CThostFtdcRspInfoField* i, int rid, bool) override {
    Note(rid, i);
  }
  void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField*, const CThostFtdcRspInfoField* i, int rid,
                                  bool) override {
    Note(rid, i);
  }
  void OnRspOrderInsert(const CThostFtdcInputOrderField*, const CThostFtdcRspInfoField* i, int rid, bool) override {
    Note(rid, i);
  }
  // The account's other session hears of this one's orders too.
  void OnRtnOrder(const CThostFtdcOrderField* o) override {
    if (o->SessionID == static_cast<int>(session.load())) Note(o->RequestID, nullptr);
  }
  void OnRspQryTradingAccount(const CThostFtdcTradingAccountField*, const CThostFtdcRspInfoField* i, int rid,
                              bool last) override {
    if (last) Note(rid, i);
  }
  void OnRspQryInvestorPosition(const CThostFtdcInvestorPositionField*, const CThostFtdcRspInfoField* i, int rid,
                                bool last) override {
    if (last) Note(rid, i);
  }

  // Waits until request `rid` has its first answer (the watchdog ends a hang).
  void WaitFor(int rid) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return m_last >= rid; });
  }
  std::atomic<sim::SessionId> session{0};

  int Last() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
  }
  std::string Fault() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fault;
  }
  long Refused() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused;
  }

 private:
  void Note(int rid, const CThostFtdcRspInfoField* info) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (rid <= m_last) return;  // a later return of an answered request
    if (rid != m_last + 1 && m_fault.empty())
      m_fault = "request " + std::to_string(rid) + " answered after " + std::to_string(m_last);
    m_last = rid;
    if (info != nullptr && info->ErrorID == 1) ++m_refused;
    m_cv.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_last = 0;
  long m_refused = 0;
  std::string m_fault;
};

class Quotes : public sim::MdSink {
 public:
  void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField*) override { ++count; }
  std::atomic<long> count{0};
};

CThostFtdcInputOrderField Fak(int ref, double price) {
  auto o = sim::Zeroed<CThostFtdcInputOrderField>();
  sim::Put(o.InstrumentID, "rb2410");
  sim::Put(o.OrderRef, std::to_string(ref));
  o.Direction = THOST_FTDC_D_Buy;
  o.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
  o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
  o.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
  o.LimitPrice = price;
  o.VolumeTotalOriginal = 1;
  o.TimeCondition = THOST_FTDC_TC_IOC;
  o.VolumeCondition = THOST_FTDC_VC_AV;
  return o;
}

TEST(SimDeliveryHoldStress, SessionsKeepTheirOrderAndLoseNothingWhileSavesFailAndSucceedInTurns) {
  simtest::Watchdog watchdog(240s, "the delivery under failing saves");
  testtmp::Dir dir("sim-delivery-hold");
  ASSERT_TRUE(dir.Ready());
  atomicfile::Calls calls = atomicfile::GetCalls();
  calls.write = FullWhileSet;
  ScopedWriterCalls full(calls);

  sim::Options options;
  options.dataDir = simtest::ShippedData();
  options.tick = std::chrono::milliseconds(2);  // quotes all along
  options.stateFile = dir.Path() + "/exchange.txt";
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  ASSERT_TRUE(ex) << error;

  Quotes quotes;
  const sim::SessionId md = ex->OpenMdSession(&quotes);
  {
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.UserID, ex->MdUser());
    ex->ReqUserLogin(md, login, 1);
    ex->SubscribeMarketData(md, ex->Instruments(), 2);
  }

  constexpr int kSessions = 8;
  // Rounds for a while (each waits for its answers, so for a save that
  // went through), not a count: a loaded machine does fewer of them.
  const auto until = std::chrono::steady_clock::now() + 10s;
  std::atomic<int> running{kSessions};
  std::atomic<long> sessionsOpened{0}, rounds{0};
  std::vector<std::string> faults(kSessions);
  std::vector<long> refused(kSessions, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kSessions; ++t) {
    threads.emplace_back([&, t] {
      // Two sessions per account: the change of one holds the other's answers.
      const std::string account = "8001000" + std::to_string(1 + t / 2);
      int ref = 0;
      while (std::chrono::steady_clock::now() < until && faults[t].empty()) {
        // A session lives some rounds, then closes: its successor starts
        // behind whatever of its account's is still held.
        auto heard = std::make_unique<Heard>();
        const sim::SessionId sid = ex->OpenTradeSession(heard.get());
        heard->session = sid;
        ++sessionsOpened;
        int rid = 0;
        auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
        sim::Put(login.BrokerID, ex->BrokerId());
        sim::Put(login.UserID, account);
        ex->ReqUserLogin(sid, login, ++rid, true);
        ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), ++rid);
        heard->WaitFor(rid);
        for (int life = 0; life < 25 && std::chrono::steady_clock::now() < until; ++life, ++rounds) {
          // A change, a query, a change refused by its own check, a query.
          ex->ReqOrderInsert(sid, Fak(++ref, 3431), ++rid);
          ex->ReqQryTradingAccount(sid, sim::Zeroed<CThostFtdcQryTradingAccountField>(), ++rid);
          ex->ReqOrderInsert(sid, Fak(++ref, 1), ++rid);
          ex->ReqQryInvestorPosition(sid, sim::Zeroed<CThostFtdcQryInvestorPositionField>(), ++rid);
          if (life % 2 == 0) {
            heard->WaitFor(rid);
          } else {
            // As the front does before its own answers: once it returns,
            // all the session was sent before has been delivered.
            ex->FlushSession(sid);
            if (heard->Last() != rid && faults[t].empty())
              faults[t] = "FlushSession returned before request " + std::to_string(rid) + " was answered";
            heard->WaitFor(rid);
          }
        }
        if (faults[t].empty()) faults[t] = heard->Fault();
        refused[t] += heard->Refused();
        ex->CloseSession(sid);
      }
      --running;
    });
  }
  // Saves fail and succeed in turns while the sessions run, and something
  // waits for everything queued now and then, as the fronts' refusals do.
  // (A save that failed is tried again after 100 ms, then 200 ms, ...: the
  // disk is full for less than that, at times shorter than a save.)
  std::thread disk([&] {
    for (int i = 0; running.load() > 0; ++i) {
      g_diskFull = i % 2 == 0;
      std::this_thread::sleep_for(i % 2 == 0 ? (i % 3 == 0 ? 5ms : 80ms) : 120ms);
    }
    g_diskFull = false;
  });
  std::thread flusher([&] {
    while (running.load() > 0) {
      ex->Flush();
      std::this_thread::sleep_for(5ms);
    }
  });
  for (auto& th : threads) th.join();
  disk.join();
  flusher.join();
  long refusedAll = 0;
  for (int t = 0; t < kSessions; ++t) {
    EXPECT_EQ(faults[t], "") << "session thread " << t;
    refusedAll += refused[t];
  }
  ex->Flush();
  const long quotesHeard = quotes.count.load();
  ex->CloseSession(md);
  ex.reset();
  // The run went through both: saves that failed and changes refused for
  // them, and quotes all along.
  EXPECT_GT(g_failedWrites.load(), 0);
  EXPECT_GT(refusedAll, 0);
  EXPECT_GT(quotesHeard, 0);
  EXPECT_GE(rounds.load(), 8 * kSessions) << "rounds in 10 s";
  EXPECT_GT(sessionsOpened.load(), kSessions) << "sessions that closed and were opened again";
  std::printf("%ld rounds, %ld sessions, %ld changes refused, %ld quotes\n", rounds.load(), sessionsOpened.load(),
              refusedAll, quotesHeard);
}

}  // namespace
