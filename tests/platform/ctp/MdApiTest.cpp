/*
 * Tests the market-data API against a FakeFront whose handlers answer each request the test
 * registers. Each test connects the API through Connect with a RecordingMdSpi, waits for the
 * connect callback and only then subscribes. RecordingMdSpi collects subscribe answers as strings
 * and depth records under its mutex, and keeps connect counts as atomics that Until predicates can
 * poll. The tests check per-contract answers, that NaN and DBL_MAX prices pass through unchanged,
 * and the argument and not-connected error codes. They also check that no callback arrives after
 * RegisterSpi(nullptr) or Release.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "FakeFront.h"
#include "ThostFtdcMdApi.h"

using namespace ctpwire;

namespace {

// Callbacks can run on the API's thread while the test thread reads, so subs and depths are
// guarded by mutex; the test reads subs directly only after waiting for both depth records, which
// the front sends after all subscribe answers.
class RecordingMdSpi : public CThostFtdcMdSpi {
 public:
  void OnFrontConnected() override { ++connects; }
  void OnFrontDisconnected(int) override { ++disconnects; }
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* r, CThostFtdcRspInfoField* info, int, bool last) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Each answer becomes one string: the contract code (or "null" for a missing record), then "
    // refused" when ErrorID is nonzero, then " last" on the final answer; for example the third of
    // three ids gives "IF2406 last".
    subs.push_back(std::string(r ? r->InstrumentID : "null") + (info && info->ErrorID ? " refused" : "") +
                   (last ? " last" : ""));
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* d) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Stores a copy by value, so the later checks do not depend on the callback's pointer.
    depths.push_back(*d);
  }
  // Locked count, so Until predicates polled from the test thread read a consistent size.
  size_t Depths() {
    std::lock_guard<std::mutex> lock(mutex);
    return depths.size();
  }
  std::mutex mutex;
  std::vector<std::string> subs;
  std::vector<CThostFtdcDepthMarketDataField> depths;
  // Atomic, so the test thread can poll these in Until without taking mutex.
  std::atomic<int> connects{0}, disconnects{0};
};

// The spi is registered before Init so the first connect callback reaches it; the address is
// copied because RegisterFront takes a non-const char*.
CThostFtdcMdApi* Connect(const std::string& address, CThostFtdcMdSpi* spi) {
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi("", false);
  api->RegisterSpi(spi);
  std::string front = address;
  api->RegisterFront(&front[0]);
  api->Init();
  return api;
}

// Answers each subscribed code, refusing "XX999"; then sends a depth record
// with the special values of each known code.
void ServeSubscriptions(FakeFront& front) {
  // For each contract in the request, one answer whose last flag is set only on the final
  // contract; "XX999" gets error 16 and a message, the others 0. Depth records follow only after
  // all answers are sent.
  front.On(REQ_SUB_MARKET_DATA, [](const knet::ConnectionPtr& conn, const Envelope& env) {
    for (int i = 0; i < env.instrument_size(); ++i) {
      auto inst = Zeroed<CThostFtdcSpecificInstrumentField>();
      std::snprintf(inst.InstrumentID, sizeof inst.InstrumentID, "%s", env.instrument(i).c_str());
      const bool unknown = env.instrument(i) == "XX999";
      FakeFront::Answer(conn, RSP_SUB_MARKET_DATA, &inst, env.request_id(), i + 1 == env.instrument_size(),
                        unknown ? 16 : 0, unknown ? "找不到合约" : "");
    }
    for (int i = 0; i < env.instrument_size(); ++i) {
      if (env.instrument(i) == "XX999") continue;
      auto d = Zeroed<CThostFtdcDepthMarketDataField>();
      std::snprintf(d.InstrumentID, sizeof d.InstrumentID, "%s", env.instrument(i).c_str());
      // A NaN last price and a DBL_MAX bid check that these values cross the wire unaltered;
      // ExchangeID stays empty from Zeroed.
      d.LastPrice = std::nan("");
      d.BidPrice1 = DBL_MAX;
      d.AskPrice1 = 3500;
      FakeFront::Answer(conn, RTN_DEPTH_MARKET_DATA, &d, 0, false, 0, "", false);
    }
  });
}

}  // namespace

TEST(MdApi, SubscriptionsAreAnsweredPerContractAndSpecialValuesArriveAsSent) {
  FakeFront front;
  ServeSubscriptions(front);
  RecordingMdSpi spi;
  CThostFtdcMdApi* api = Connect(front.Address(), &spi);
  // Subscribing before the front is connected returns -1 (see the next test), so the connect has
  // to come first.
  ASSERT_TRUE(Until([&] { return spi.connects == 1; }));
  char a[] = "cu2405", b[] = "XX999", c[] = "IF2406";
  char* ids[] = {a, b, c};
  ASSERT_EQ(api->SubscribeMarketData(ids, 3), 0);
  // Two records, not three, because the handler skips XX999.
  ASSERT_TRUE(Until([&] { return spi.Depths() == 2; }));
  const std::vector<std::string> expected = {"cu2405", "XX999 refused", "IF2406 last"};
  EXPECT_EQ(spi.subs, expected);
  // Records arrive in request order, so the first is cu2405's.
  const auto& d = spi.depths[0];
  EXPECT_STREQ(d.InstrumentID, "cu2405");
  EXPECT_STREQ(d.ExchangeID, "");
  EXPECT_TRUE(std::isnan(d.LastPrice));
  EXPECT_EQ(d.BidPrice1, DBL_MAX);
  EXPECT_EQ(d.AskPrice1, 3500);
  api->Release();
}

// The front is port 1 on loopback and no spi is registered, so the API never connects; -1 means
// not connected, while a null array, a negative count or a null login request gives -2 even in
// that state.
TEST(MdApi, ArgumentsAreCheckedAndNotConnectedIsRefused) {
  RecordingMdSpi spi;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi();
  char front[] = "tcp://127.0.0.1:1";
  api->RegisterFront(front);
  api->Init();
  char a[] = "cu2405";
  char* ids[] = {a};
  EXPECT_EQ(api->SubscribeMarketData(ids, 1), -1);
  EXPECT_EQ(api->SubscribeMarketData(nullptr, 1), -2);
  EXPECT_EQ(api->UnSubscribeMarketData(ids, -1), -2);
  EXPECT_EQ(api->ReqUserLogin(nullptr, 1), -2);
  api->Release();
}

TEST(MdApi, UnregisteredSpiGetsNoMoreCallbacks) {
  FakeFront front;
  // Sends depth records until 50000 have gone or the connection closes, so records are still
  // arriving when the spi is unregistered.
  front.On(REQ_SUB_MARKET_DATA, [](const knet::ConnectionPtr& conn, const Envelope&) {
    auto d = Zeroed<CThostFtdcDepthMarketDataField>();
    for (int i = 0; i < 50000 && conn->Open(); ++i)
      FakeFront::Answer(conn, RTN_DEPTH_MARKET_DATA, &d, 0, false, 0, "", false);
  });
  RecordingMdSpi spi;
  CThostFtdcMdApi* api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.connects == 1; }));
  char a[] = "cu2405";
  char* ids[] = {a};
  ASSERT_EQ(api->SubscribeMarketData(ids, 1), 0);
  ASSERT_TRUE(Until([&] { return spi.Depths() > 10; }));
  // After RegisterSpi(nullptr) returns, no callback may reach spi; the 50 ms sleep gives any late
  // record time to show up in the count.
  api->RegisterSpi(nullptr);
  const size_t seen = spi.Depths();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(spi.Depths(), seen);
  api->Release();
}

TEST(MdApi, ReleaseDuringABurstReturnsPromptlyWithNoCallbackAfterwards) {
  FakeFront front;
  // 200000 records keep the receive path busy, so Release is timed in the middle of a burst; it
  // must return within 2 s, and no callback may follow it.
  front.On(REQ_SUB_MARKET_DATA, [](const knet::ConnectionPtr& conn, const Envelope&) {
    auto d = Zeroed<CThostFtdcDepthMarketDataField>();
    for (int i = 0; i < 200000 && conn->Open(); ++i)
      FakeFront::Answer(conn, RTN_DEPTH_MARKET_DATA, &d, 0, false, 0, "", false);
  });
  RecordingMdSpi spi;
  CThostFtdcMdApi* api = Connect(front.Address(), &spi);
  ASSERT_TRUE(Until([&] { return spi.connects == 1; }));
  char a[] = "cu2405";
  char* ids[] = {a};
  ASSERT_EQ(api->SubscribeMarketData(ids, 1), 0);
  ASSERT_TRUE(Until([&] { return spi.Depths() > 100; }));
  const auto start = std::chrono::steady_clock::now();
  api->Release();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  const size_t seen = spi.Depths();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(spi.Depths(), seen);
}
