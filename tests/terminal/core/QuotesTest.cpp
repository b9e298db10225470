// Quotes in the store: tick volumes, the pending-quote list, subscriptions
// and price digits.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <thread>

#include "EngineTestSupport.h"
#include "MarketEngine.h"
#include "PriceCases.h"
#include "StoreTestAccess.h"
#include "TestWait.h"

namespace {

// A quote of one contract with a cumulative volume and a last price; every other field keeps its
// default.
CST::MarketData Quote(const std::string& contract, int volume, double last = 3600) {
  CST::MarketData q;
  q.set_instrumentid(contract);
  q.set_volume(volume);
  q.set_lastprice(last);
  return q;
}

class QuotesFixture : public StoreFixture {
 protected:
  // Points the engine at the fake market API and the store at the engine, so subscriptions end up
  // in the fake's recorded calls.
  void SetUp() override {
    StoreFixture::SetUp();
    engine.m_pSender = &api;
    store.m_pMarketEngine = &engine;
  }
  void TearDown() override {
    // Unhooks both pointers before the base teardown, so nothing is left pointing at members that
    // are about to be destroyed.
    store.m_pMarketEngine = nullptr;
    engine.m_pSender = nullptr;
    StoreFixture::TearDown();
  }
  FakeMdApi api;
  CMarketEngine engine{store};
};

}  // namespace

TEST_F(QuotesFixture, TickVolumeIsTheVolumeSinceThePreviousQuote) {
  constexpr int kMax = std::numeric_limits<int32_t>::max();
  struct Step {
    const char* contract;
    int volume;
    int expectedTick;
  };
  // The tick is this volume minus the contract's previous one: 1200 then 1500 gives 300, a
  // repeated 1500 gives 0, and a fall to 20 counts all 20. After -2000000000 neither it nor the
  // following 2000000000 has a tick, while 5 followed by the int32 maximum gives max minus 5
  // without overflow.
  const Step steps[] = {
      {"rb2410", 1200, 0},  // first quote: nothing to compare with
      {"rb2410", 1500, 300},
      {"m2409", 80, 0},
      {"rb2410", 1500, 0},
      {"rb2410", 20, 20},  // a new day's count: all of it is today's
      {"rb2410", 0, 0},
      // A bad count has no tick, nor the count after it.
      {"y2409", -2000000000, 0},
      {"y2409", 2000000000, 0},
      {"y2409", 5, 5},
      {"y2409", kMax, kMax - 5},
  };
  for (const Step& s : steps) {
    CST::MarketData q = Quote(s.contract, s.volume);
    store.OnMarketData(q);
    // The tick is written back into the caller's quote as well as into the stored copy.
    EXPECT_EQ(s.expectedTick, q.lastvol()) << s.contract << " " << s.volume;
    CST::MarketData kept;
    ASSERT_TRUE(StoreTestAccess(store).m_mapMarket.Get(s.contract, kept));
    EXPECT_EQ(s.expectedTick, kept.lastvol()) << s.contract << " " << s.volume;
  }
}

TEST_F(QuotesFixture, PendingQuotesKeepTheLatestOfEachContractInFirstArrivalOrder) {
  const uint64_t coalescedBefore = store.CoalescedQuoteCount();
  // Six quotes of three contracts. Their volumes run from 10 to 15, so rb2410's last quote has 14
  // and its one before has 12.
  const std::pair<const char*, double> feed[] = {
      {"rb2410", 3600}, {"m2409", 3400}, {"rb2410", 3601}, {"cu2407", 80000}, {"rb2410", 3602}, {"m2409", 3401},
  };
  int volume = 10;
  for (const auto& f : feed) {
    CST::MarketData q = Quote(f.first, volume++, f.second);
    store.OnMarketData(q);
  }
  std::vector<CST::MarketData> taken;
  store.TakeQuoteQueue(taken);
  ASSERT_EQ(3u, taken.size());
  EXPECT_EQ("rb2410", taken[0].instrumentid());
  EXPECT_DOUBLE_EQ(3602, taken[0].lastprice());
  EXPECT_EQ(14, taken[0].volume());
  EXPECT_EQ("m2409", taken[1].instrumentid());
  EXPECT_DOUBLE_EQ(3401, taken[1].lastprice());
  EXPECT_EQ("cu2407", taken[2].instrumentid());
  // Three of the six quotes replaced a quote already waiting for their contract.
  EXPECT_EQ(3u, store.CoalescedQuoteCount() - coalescedBefore);
  CST::MarketData latest;
  ASSERT_TRUE(StoreTestAccess(store).m_mapMarket.Get("rb2410", latest));
  EXPECT_DOUBLE_EQ(3602, latest.lastprice());
  // The stored tick is 14 minus 12, the volume since the previous rb2410 quote.
  EXPECT_EQ(2, latest.lastvol());

  // After a take each contract starts afresh.
  CST::MarketData again = Quote("m2409", 20, 3402);
  store.OnMarketData(again);
  std::vector<CST::MarketData> next;
  store.TakeQuoteQueue(next);
  ASSERT_EQ(1u, next.size());
  EXPECT_DOUBLE_EQ(3402, next[0].lastprice());
  std::vector<CST::MarketData> none;
  store.TakeQuoteQueue(none);
  EXPECT_TRUE(none.empty());
}

// The windows stalled while the feed runs at full rate: what waits is one
// quote per contract, and the memory goes with the next take.
TEST_F(QuotesFixture, AStalledGuiLeavesOneQuotePerContractPending) {
  constexpr int kContracts = 800;
  // 400000 quotes go round-robin over 800 contracts, so each contract gets 500.
  constexpr int kQuotes = 400000;
  std::vector<std::string> codes;
  for (int i = 0; i < kContracts; ++i) codes.push_back("c" + std::to_string(1000 + i));
  std::atomic<bool> fed{false};
  std::thread feed([&] {
    for (int i = 0; i < kQuotes; ++i) {
      CST::MarketData q = Quote(codes[static_cast<size_t>(i % kContracts)], i, 3000 + i % 7);
      store.OnMarketData(q);
    }
    fed = true;
  });
  size_t largest = 0;
  while (!fed.load()) {
    {
      // The pending list is read under the store's quote lock, because the feed thread writes it
      // at the same time.
      std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_QuoteLock);
      largest = std::max(largest, StoreTestAccess(store).m_vecQuote.size());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  feed.join();
  // However slowly the GUI side polls, no more than one quote per contract is waiting.
  EXPECT_LE(largest, static_cast<size_t>(kContracts));
  {
    std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_QuoteLock);
    EXPECT_EQ(static_cast<size_t>(kContracts), StoreTestAccess(store).m_vecQuote.size());
    // Capacity stays within twice the contract count, so the list does not keep growing its
    // storage.
    EXPECT_LE(StoreTestAccess(store).m_vecQuote.capacity(), 2u * kContracts);
  }
  std::vector<CST::MarketData> taken;
  store.TakeQuoteQueue(taken);
  ASSERT_EQ(static_cast<size_t>(kContracts), taken.size());
  // Each contract's last quote is the one that waits.
  for (int c = 0; c < kContracts; ++c) {
    EXPECT_EQ(codes[static_cast<size_t>(c)], taken[static_cast<size_t>(c)].instrumentid());
    // Contract c's last quote came at i = 399200 + c, on the final lap of the round robin.
    EXPECT_EQ(kQuotes - kContracts + c, taken[static_cast<size_t>(c)].volume());
  }
  std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_QuoteLock);
  // After the take, the list's storage is released, not just emptied.
  EXPECT_EQ(0u, StoreTestAccess(store).m_vecQuote.capacity());
}

// Long-lived feed threads (each with contracts of its own, as the one
// market-data thread has) against a GUI thread taking the list over many
// rounds: no quote of a contract arrives after a newer one, every
// contract's last quote arrives, and nothing hangs.
TEST_F(QuotesFixture, FeedsAndTakesOverManyRoundsKeepEachContractsOrder) {
  constexpr int kFeeds = 4;
  constexpr int kPerFeed = 50;
  constexpr int kRounds = 20000;
  std::atomic<int> feedsDone{0};
  std::atomic<bool> finished{false};
  // lastSeen and regressions are touched only on the gui thread and are read after it is joined.
  std::map<std::string, int> lastSeen;
  int regressions = 0;
  std::thread gui([&] {
    auto takeAll = [&] {
      std::vector<CST::MarketData> quotes;
      store.TakeQuoteQueue(quotes);
      for (const CST::MarketData& q : quotes) {
        auto seen = lastSeen.find(q.instrumentid());
        // Volumes rise with the round, so any quote not above the last one seen for its contract
        // arrived out of order.
        if (seen != lastSeen.end() && q.volume() <= seen->second) ++regressions;
        lastSeen[q.instrumentid()] = q.volume();
      }
    };
    while (feedsDone.load() < kFeeds) takeAll();
    // One more take after all feeds are done collects the quotes left over from the last rounds.
    takeAll();
    finished = true;
  });
  std::vector<std::thread> feeds;
  for (int f = 0; f < kFeeds; ++f) {
    feeds.emplace_back([&, f] {
      for (int round = 1; round <= kRounds; ++round) {
        for (int c = 0; c < kPerFeed; ++c) {
          CST::MarketData q = Quote("f" + std::to_string(f) + "c" + std::to_string(c), round);
          store.OnMarketData(q);
        }
      }
      ++feedsDone;
    });
  }
  // On a hang the threads cannot be joined, so the test removes its temporary files and leaves
  // through std::_Exit, which skips destructors that would terminate on joinable threads.
  if (!Until([&] { return finished.load(); }, std::chrono::seconds(120))) {
    ADD_FAILURE() << "the feeds or the takes hang";
    testtmp::RemoveAllBeforeExit();
    std::_Exit(1);
  }
  for (auto& t : feeds) t.join();
  gui.join();
  EXPECT_EQ(0, regressions);
  ASSERT_EQ(static_cast<size_t>(kFeeds * kPerFeed), lastSeen.size());
  // Every contract's final quote, from round 20000, must have been seen.
  for (const auto& seen : lastSeen) EXPECT_EQ(kRounds, seen.second) << seen.first;
}

TEST_F(QuotesFixture, SubscriptionsDropDuplicatesAndGoOutInChunksOf1024) {
  std::vector<std::string> codes;
  // 2500 distinct codes plus repeats of c7 and c2499 leave 2500 codes, sent as 1024, 1024 and 2500
  // - 2048 = 452.
  for (int i = 0; i < 2500; ++i) codes.push_back("c" + std::to_string(i));
  codes.push_back("c7");
  codes.push_back("c2499");
  EXPECT_TRUE(store.SubscribeMarketData(codes));
  ASSERT_EQ(3u, api.subscribeCalls.size());
  EXPECT_EQ(1024u, api.subscribeCalls[0].size());
  EXPECT_EQ(1024u, api.subscribeCalls[1].size());
  EXPECT_EQ(452u, api.subscribeCalls[2].size());
  EXPECT_EQ("c0", api.subscribeCalls[0][0]);
  // The order of first appearance is kept, so c2499 stays last.
  EXPECT_EQ("c2499", api.subscribeCalls[2].back());
}

TEST_F(QuotesFixture, SubscriptionCutsCodesAndReportsTheRealResult) {
  // An empty list succeeds without calling the API.
  EXPECT_TRUE(store.SubscribeMarketData({}));
  EXPECT_TRUE(api.subscribeCalls.empty());

  const std::string longCode(40, 'x');
  // The 40-character code is cut to 32 characters, and the repeated rb2410 is sent once.
  EXPECT_TRUE(store.SubscribeMarketData({longCode, "rb2410", "rb2410"}));
  ASSERT_EQ(1u, api.subscribeCalls.size());
  EXPECT_EQ((std::vector<std::string>{std::string(32, 'x'), "rb2410"}), api.subscribeCalls[0]);

  // A result of -1 from the fake makes the call report failure.
  api.subscribeResults = {-1};
  EXPECT_FALSE(store.SubscribeMarketData({"m2409"}));

  EXPECT_TRUE(store.UnSubscribeMarketData({"m2409", "m2409", "y2409"}));
  ASSERT_EQ(1u, api.unsubscribeCalls.size());
  EXPECT_EQ((std::vector<std::string>{"m2409", "y2409"}), api.unsubscribeCalls[0]);

  // Without a sender both calls fail, yet an empty list still succeeds because nothing needs to be
  // sent.
  engine.m_pSender = nullptr;
  EXPECT_FALSE(store.SubscribeMarketData({"m2409"}));
  EXPECT_FALSE(store.UnSubscribeMarketData({"m2409"}));
  EXPECT_TRUE(store.SubscribeMarketData({}));
}
