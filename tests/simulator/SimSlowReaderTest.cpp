// A market-data client that stops reading, over real sockets: the front drops
// it and keeps serving the others without a stall; the exchange's event queue
// stays bounded while its delivery is held up, losing no answer or return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawWireClient.h"
#include "SampleUser.h"
#include "SanitizerBuild.h"
#include "SinkGate.h"
#include "front/SimServer.h"

namespace {

using namespace std::chrono_literals;
using ctpwire::Envelope;
using sim::Put;
using simtest::Clock;
using simtest::DepthReader;
using simtest::RawMdClient;
using simtest::ShippedData;
using simtest::Watchdog;

std::unique_ptr<sim::SimServer> StartSim(std::chrono::microseconds tick, std::size_t mdQueueBytes = 0) {
  sim::SimServer::Config config;
  config.exchange.dataDir = ShippedData();
  config.exchange.tick = tick;
  if (mdQueueBytes > 0) config.md.queueBytes = mdQueueBytes;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

TEST(SimSlowReader, AClientThatStopsReadingIsDroppedAndNeverStallsTheOthers) {
  auto server = StartSim(2ms);
  ASSERT_TRUE(server);
  const auto all = server->Exchange().Instruments();

  RawMdClient healthy(server->MdPort());
  ASSERT_TRUE(healthy.Connected());
  ASSERT_TRUE(healthy.LoginAndSubscribe(all));
  DepthReader reader(healthy);
  ASSERT_TRUE(Until([&] { return reader.Depths() > 100; }));

  RawMdClient stalled(server->MdPort(), 4096);
  ASSERT_TRUE(stalled.Connected());
  ASSERT_TRUE(stalled.LoginAndSubscribe(all));
  ASSERT_TRUE(Until([&] { return server->Md().ConnectionCount() == 2; }));
  reader.TakeLongestGap();
  const auto start = Clock::now();

  // Quotes flow to the healthy client all the while the other one's link
  // and queue fill up, and after the front has dropped it.
  const bool dropped = Until([&] { return server->Md().ConnectionCount() == 1; }, 30s);
  const long atDrop = reader.Depths();
  std::this_thread::sleep_for(500ms);
  const auto gap = reader.TakeLongestGap();
  // A loaded machine makes the healthy client wait too; what it costs shows
  // over as long a while with that client alone.
  std::this_thread::sleep_for(std::min<Clock::duration>(Clock::now() - start, 10s));
  const auto alone = reader.TakeLongestGap();
  EXPECT_TRUE(dropped);
  EXPECT_LT(gap, std::max<std::chrono::milliseconds>(400ms * kSanitizerSlowdown, 4 * alone))
      << "the healthy client waited " << gap.count() << " ms for a quote, against " << alone.count()
      << " ms when alone";
  EXPECT_GT(reader.Depths(), atDrop);
  reader.Stop();
  EXPECT_EQ(reader.Backwards(), 0) << reader.FirstBackwards();
  EXPECT_TRUE(stalled.ClosedByFront(Clock::now() + 10s));
  EXPECT_FALSE(healthy.Closed());
}

// Many rounds of clients that connect, read, stop reading, go or are dropped,
// against one long-lived front; a hang fails by the watchdog.
TEST(SimSlowReader, RoundsOfClientsConnectingStallingAndDropping) {
  Watchdog watchdog(240s, "rounds of market-data clients");
  auto server = StartSim(2ms, 256 * 1024);
  ASSERT_TRUE(server);
  const auto all = server->Exchange().Instruments();
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> clients;
    std::atomic<int> healthyServed{0};
    std::atomic<bool> dropping{false}, droppedAll{false};
    for (int i = 0; i < 3; ++i) {
      clients.emplace_back([&, i] {
        RawMdClient client(server->MdPort());
        if (!client.Connected() ||
            !client.LoginAndSubscribe({all[(round + i) % all.size()], all[(round + 2 * i + 1) % all.size()]})) {
          // On a loaded machine the drop of all can come before the login went out.
          if (dropping) ++healthyServed;
          return;
        }
        Envelope env;
        int depths = 0;
        const auto until = Clock::now() + 5s;
        while (depths < 20 && client.Next(env, until)) depths += env.type() == ctpwire::RTN_DEPTH_MARKET_DATA;
        if (depths >= 20 || client.Closed()) ++healthyServed;
      });  // leaves without a logout, some while records are in flight
    }
    // Stops reading until the front drops it (for its queue, or with all).
    const std::uint64_t slowBefore = server->Md().SlowReadersDropped();
    clients.emplace_back([&] {
      RawMdClient stalled(server->MdPort(), 4096);
      if (!stalled.Connected() || !stalled.LoginAndSubscribe(all)) return;
      EXPECT_TRUE(Until([&] { return droppedAll || server->Md().SlowReadersDropped() > slowBefore; }, 30s))
          << "round " << round;
      EXPECT_TRUE(stalled.ClosedByFront(Clock::now() + 30s)) << "round " << round;
    });
    if (round % 4 == 3) {
      std::this_thread::sleep_for(20ms);
      dropping = true;
      server->Md().DropAllConnections();
      droppedAll = true;
    }
    if (round % 5 == 4) {
      RawMdClient quick(server->MdPort());  // connects and goes at once
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(healthyServed.load(), 3) << "round " << round;
    EXPECT_TRUE(Until([&] { return server->Md().ConnectionCount() == 0; })) << "round " << round;
  }
  EXPECT_GE(server->Md().SlowReadersDropped(), static_cast<std::uint64_t>(kRounds / 2));

  // The front still serves after all of it.
  RawMdClient last(server->MdPort());
  ASSERT_TRUE(last.LoginAndSubscribe({all[0]}));
  Envelope env;
  bool depth = false;
  const auto until = Clock::now() + 10s;
  while (!depth && last.Next(env, until)) depth = env.type() == ctpwire::RTN_DEPTH_MARKET_DATA;
  EXPECT_TRUE(depth);
}

// ---- the exchange's event queue ------------------------------------------------------------

// A sink that holds the delivery thread in its login answer until released.
class HoldingMdSink : public sim::MdSink {
 public:
  void OnRspUserLogin(const CThostFtdcRspUserLoginField*, const CThostFtdcRspInfoField*, int, bool) override {
    m_gate.Hold();
  }
  bool WaitHeld() { return m_gate.WaitHeld(); }
  void Release() { m_gate.Release(); }

 private:
  simtest::SinkGate m_gate;
};

// Closing a connection waits for the exchange's sink call in progress; the
// front meanwhile goes on reading its other clients.
TEST(SimSlowReader, AConnectionClosedWhileTheExchangeIsBusyNeverHoldsUpTheOthers) {
  auto server = StartSim(100ms);
  ASSERT_TRUE(server);
  sim::SimExchange& ex = server->Exchange();
  const auto logins = [&] { return ex.TotalCounters().of(sim::RequestKind::Login); };
  auto leaving = std::make_unique<RawMdClient>(server->MdPort());
  RawMdClient staying(server->MdPort());
  ASSERT_TRUE(leaving->Connected() && staying.Connected());
  ASSERT_TRUE(leaving->LoginAndSubscribe({}));
  ASSERT_TRUE(Until([&] { return logins() == 1 && server->Md().ConnectionCount() == 2; }));

  // The delivery thread stays in a sink call.
  HoldingMdSink holder;
  const sim::SessionId held = ex.OpenMdSession(&holder);
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  Put(login.BrokerID, "9999");
  Put(login.UserID, kSampleUser);
  ex.ReqUserLogin(held, login, 1);
  ASSERT_TRUE(holder.WaitHeld());

  leaving.reset();
  std::this_thread::sleep_for(50ms);  // the front sees the close before the next request
  ASSERT_TRUE(staying.LoginAndSubscribe({}));
  EXPECT_TRUE(Until([&] { return logins() == 3; })) << "the front stopped reading while it closed a connection";

  holder.Release();
  EXPECT_TRUE(Until([&] { return server->Md().ConnectionCount() == 1; }));
  ex.CloseSession(held);
}

// Read after Flush.
class QuoteRecorder : public sim::MdSink {
 public:
  int subscribed = 0;
  long depths = 0;
  bool inOrder = true;
  std::map<std::string, CThostFtdcDepthMarketDataField> latest;

  void OnRspSubMarketData(const CThostFtdcSpecificInstrumentField*, const CThostFtdcRspInfoField* i, int,
                          bool) override {
    subscribed += i->ErrorID == 0;
  }
  void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField* d) override {
    auto it = latest.find(d->InstrumentID);
    if (it != latest.end() && d->Volume < it->second.Volume) inOrder = false;
    latest[d->InstrumentID] = *d;
    ++depths;
  }
};

class ReturnRecorder : public sim::TradeSink {
 public:
  int logins = 0, confirms = 0, insertErrors = 0;
  std::vector<char> statuses;
  std::vector<CThostFtdcTradeField> trades;

  void OnRspUserLogin(const CThostFtdcRspUserLoginField*, const CThostFtdcRspInfoField* i, int, bool) override {
    logins += i->ErrorID == 0;
  }
  void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField*, const CThostFtdcRspInfoField* i, int,
                                  bool) override {
    confirms += i->ErrorID == 0;
  }
  void OnRspOrderInsert(const CThostFtdcInputOrderField*, const CThostFtdcRspInfoField*, int, bool) override {
    ++insertErrors;
  }
  void OnRtnOrder(const CThostFtdcOrderField* o) override { statuses.push_back(o->OrderStatus); }
  void OnRtnTrade(const CThostFtdcTradeField* t) override { trades.push_back(*t); }
};

TEST(SimEventQueue, HeldDeliveryKeepsTheLatestQuotesAndEveryReturnWithinBounds) {
  sim::Options options;
  options.dataDir = ShippedData();
  options.runMarket = false;
  std::string error;
  auto ex = sim::SimExchange::Create(options, &error);
  ASSERT_TRUE(ex) << error;
  const auto all = ex->Instruments();

  // Sessions open before the delivery thread is held (opening waits for it).
  HoldingMdSink holder;
  QuoteRecorder quotes;
  ReturnRecorder returns;
  const sim::SessionId held = ex->OpenMdSession(&holder);
  const sim::SessionId md = ex->OpenMdSession(&quotes);
  const sim::SessionId trader = ex->OpenTradeSession(&returns);
  auto mdLogin = sim::Zeroed<CThostFtdcReqUserLoginField>();
  Put(mdLogin.BrokerID, "9999");
  Put(mdLogin.UserID, kSampleUser);
  ex->ReqUserLogin(held, mdLogin, 1);
  ASSERT_TRUE(holder.WaitHeld());

  ex->ReqUserLogin(md, mdLogin, 1);
  ex->SubscribeMarketData(md, all, 2);
  auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
  Put(login.BrokerID, "9999");
  Put(login.UserID, "80010001");
  Put(login.Password, "123456");
  ex->ReqUserLogin(trader, login, 1);
  auto confirm = sim::Zeroed<CThostFtdcSettlementInfoConfirmField>();
  Put(confirm.BrokerID, "9999");
  Put(confirm.InvestorID, "80010001");
  ex->ReqSettlementInfoConfirm(trader, confirm, 2);

  // Far more depth records than the queue holds, with an order filled in
  // the middle of them.
  const int kSteps = 3 * static_cast<int>(sim::SimExchange::kMaxQueuedEvents / all.size());
  ex->StepMarket(kSteps / 2);
  sim::Book book;
  ASSERT_TRUE(ex->GetBook("rb2410", &book));
  auto order = sim::Zeroed<CThostFtdcInputOrderField>();
  Put(order.InstrumentID, "rb2410");
  Put(order.OrderRef, "1");
  order.Direction = THOST_FTDC_D_Buy;
  order.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
  order.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
  order.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
  order.LimitPrice = book.asks[0].price;
  order.VolumeTotalOriginal = 1;
  order.TimeCondition = THOST_FTDC_TC_GFD;
  order.VolumeCondition = THOST_FTDC_VC_AV;
  order.ContingentCondition = THOST_FTDC_CC_Immediately;
  ASSERT_EQ(ex->ReqOrderInsert(trader, order, 3), 0);
  ex->StepMarket(kSteps - kSteps / 2);

  const std::size_t bound = sim::SimExchange::kMaxQueuedEvents + all.size() + 16;
  EXPECT_LE(ex->QueuedEvents(), bound);
  EXPECT_GT(ex->QuotesCoalesced(), 0u);

  holder.Release();
  ex->Flush();
  EXPECT_EQ(returns.logins, 1);
  EXPECT_EQ(returns.confirms, 1);
  EXPECT_EQ(returns.insertErrors, 0);
  EXPECT_EQ(returns.statuses,
            (std::vector<char>{THOST_FTDC_OST_Unknown, THOST_FTDC_OST_NoTradeQueueing, THOST_FTDC_OST_AllTraded}));
  EXPECT_EQ(returns.trades.size(), 1u);
  EXPECT_EQ(quotes.subscribed, static_cast<int>(all.size()));
  EXPECT_TRUE(quotes.inOrder);
  EXPECT_LT(quotes.depths, static_cast<long>(all.size()) * (kSteps + 1));
  // Each contract's last record is its depth now.
  for (const auto& id : all) {
    CThostFtdcDepthMarketDataField now;
    ASSERT_TRUE(ex->GetDepth(id, &now));
    const auto it = quotes.latest.find(id);
    ASSERT_NE(it, quotes.latest.end()) << id;
    EXPECT_EQ(it->second.Volume, now.Volume) << id;
    EXPECT_EQ(it->second.LastPrice, now.LastPrice) << id;
    EXPECT_EQ(it->second.BidPrice1, now.BidPrice1) << id;
    EXPECT_EQ(it->second.AskPrice1, now.AskPrice1) << id;
  }
  ex->CloseSession(held);
  ex->CloseSession(md);
  ex->CloseSession(trader);
}

}  // namespace
