// Orders the terminal sent and that have no return yet: the store knows them
// as "待报" until their first return, lists them with their batch, and
// sends a cancel or change of price filed for them once that return names
// the order. The race of a filing with the return runs on long-lived threads.
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "CstText.h"
#include "CstValues.h"
#include "StoreTestSupport.h"
#include "Watchdog.h"

namespace {

class SentOrdersTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    LogIn("A");
    LogIn("B");
    AddContract("rb2410", "SHFE", 10, "rb");
  }
  // Sends an order of a batch; the part as the library got it (its private_no).
  CST::OrderData Send(const std::string& account, int batch, int vol = 3, double price = 3600) {
    CST::OrderData o = Order(account, "rb2410", "0", "0", vol, price);
    o.set_algo_no(batch);
    std::string text;
    EXPECT_TRUE(store.SendOrder(o, text)) << text;
    std::lock_guard<std::mutex> g(link.lock);
    return link.orders.back();
  }
  // The library's first return of a sent part: numbered, with its reference.
  static CST::OrderData FirstReturn(const CST::OrderData& sent, int local, const char* status = "a") {
    CST::OrderData o = sent;
    o.set_local_no(local);
    o.set_session_id(7);
    o.set_front_id(1);
    o.set_exch("SHFE");
    o.set_sys_order("  " + std::to_string(9000 + local));
    o.set_order_date("20240105");
    o.set_status(status);
    o.set_nvol(sent.vol());
    return o;
  }
  void Answer(const CST::OrderData& sent, int local, const char* status = "a") {
    CST::OrderData o = FirstReturn(sent, local, status);
    store.OnOrderData(o, 0, sent.private_no(), "ok");
  }
  CGlobleData::SentFiling File(const CST::OrderData& sent, CGlobleData::SentFollowUp what, double price = 0) {
    CST::OrderData request;
    request.set_account_no(sent.account_no());
    request.set_private_no(sent.private_no());
    request.set_price(price);
    request.set_vol(0);
    request.set_algo_no(77);
    CST::OrderData answered;
    return store.FileSentOrderFollowUp(request, what, answered);
  }
  std::vector<CST::OrderData> Cancels() {
    std::lock_guard<std::mutex> g(link.lock);
    return link.cancels;
  }
};

TEST_F(SentOrdersTest, ASendIsPendingUntilItsFirstReturnAndListedWithItsBatch) {
  const CST::OrderData a = Send("A", 5);
  const CST::OrderData b = Send("B", 5);
  Send("B", 6);
  CST::OrderData pending;
  ASSERT_TRUE(store.FindSentOrder("A", a.private_no(), pending));
  EXPECT_EQ(CST::ORDER_STATUS_SENT, pending.status());
  EXPECT_EQ("待报", CST::StatusText(pending.status()));
  EXPECT_EQ(3, pending.nvol());

  Answer(a, 11);
  EXPECT_FALSE(store.FindSentOrder("A", a.private_no(), pending));
  const std::vector<CST::OrderData> batch = store.OrdersOfBatch(5);
  ASSERT_EQ(2u, batch.size());
  EXPECT_EQ("a", batch[0].status());
  EXPECT_EQ(11, batch[0].local_no());
  EXPECT_EQ(CST::ORDER_STATUS_SENT, batch[1].status());
  EXPECT_EQ(b.private_no(), batch[1].private_no());

  // A send the library refused is no order at all.
  link.orderResults = {false};
  CST::OrderData refused = Order("A", "rb2410", "0", "0", 1);
  refused.set_algo_no(5);
  std::string text;
  EXPECT_FALSE(store.SendOrder(refused, text));
  EXPECT_EQ(2u, store.OrdersOfBatch(5).size());
}

TEST_F(SentOrdersTest, FiledRequestsGoWithTheFirstReturnNamingTheOrder) {
  ASSERT_EQ(worker.Start(), 0);
  struct Case {
    const char* what;
    CGlobleData::SentFollowUp followUp;
    const char* firstStatus;
    int cancels;  // sent to the library once the return is in
  } cases[] = {
      {"cancel of a working order", CGlobleData::SentFollowUp::kCancel, "a", 1},
      {"cancel of an order refused on entry", CGlobleData::SentFollowUp::kCancel, "e", 0},
      {"change of price", CGlobleData::SentFollowUp::kChangePrice, "a", 1},
  };
  int local = 20;
  for (const Case& c : cases) {
    const CST::OrderData sent = Send("A", 0);
    const size_t before = Cancels().size();
    ASSERT_EQ(CGlobleData::SentFiling::kFiled, File(sent, c.followUp, 3650)) << c.what;
    EXPECT_EQ(before, Cancels().size()) << c.what << ": nothing can name it yet";
    Answer(sent, ++local, c.firstStatus);
    const std::vector<CST::OrderData> cancels = Cancels();
    ASSERT_EQ(before + c.cancels, cancels.size()) << c.what;
    if (c.cancels == 0) continue;
    // Named whole: the exchange's number and the session's reference.
    EXPECT_EQ("  " + std::to_string(9000 + local), cancels.back().sys_order()) << c.what;
    EXPECT_EQ(local, cancels.back().local_no()) << c.what;
    EXPECT_EQ(7, cancels.back().session_id()) << c.what;
    // A filing after the return is for the stored order: the caller acts.
    CST::OrderData answered;
    CST::OrderData request;
    request.set_account_no("A");
    request.set_private_no(sent.private_no());
    EXPECT_EQ(CGlobleData::SentFiling::kAnswered,
              store.FileSentOrderFollowUp(request, CGlobleData::SentFollowUp::kCancel, answered));
    EXPECT_EQ(local, answered.local_no());
  }

  // The change of price: its cancel confirmed, the rest goes at the new price
  // under the filed batch number.
  const CST::OrderData repriced = FirstReturn(Send("A", 0), 40);
  ASSERT_EQ(CGlobleData::SentFiling::kFiled, File(repriced, CGlobleData::SentFollowUp::kChangePrice, 3655));
  CST::OrderData first = repriced;
  store.OnOrderData(first, 0, repriced.private_no(), "ok");
  CST::OrderData cancelled = repriced;
  cancelled.set_status("d");
  const size_t orders = link.OrderCount();
  store.OnDelOrderData(cancelled, 0, repriced.private_no(), "ok");
  ASSERT_TRUE(Until([&] { return link.OrderCount() == orders + 1; }));
  std::lock_guard<std::mutex> g(link.lock);
  EXPECT_EQ(3655, link.orders.back().price());
  EXPECT_EQ(3, link.orders.back().vol());
  EXPECT_EQ(77, link.orders.back().algo_no());

  CST::OrderData unknown;
  unknown.set_account_no("A");
  unknown.set_private_no(999999);
  CST::OrderData answered;
  EXPECT_EQ(CGlobleData::SentFiling::kUnknown,
            store.FileSentOrderFollowUp(unknown, CGlobleData::SentFollowUp::kCancel, answered));
}

int Rounds() {
  if (const char* s = std::getenv("KESTRUM_STRESS_ROUNDS")) return std::max(1, std::atoi(s));
#if defined(__SANITIZE_THREAD__)
  return 1500;
#else
  return 6000;
#endif
}

// One thread files a cancel for every send while another delivers their
// first returns and a third lists the batch: whichever comes first, every
// order is cancelled exactly once, and every listing shows every order once.
TEST_F(SentOrdersTest, FilingsRacingTheFirstReturnsCancelEveryOrderOnce) {
  simtest::Watchdog watchdog(std::chrono::seconds(120), "SentOrdersTest");
  const int rounds = Rounds();
  std::vector<CST::OrderData> sent;
  sent.reserve(rounds);
  for (int i = 0; i < rounds; ++i) sent.push_back(Send(i % 2 ? "A" : "B", 9));

  std::atomic<int> answeredDirectly{0};
  std::atomic<bool> done{false};
  std::atomic<int> badListings{0};
  std::thread filer([&] {
    for (const CST::OrderData& s : sent) {
      CST::OrderData request;
      request.set_account_no(s.account_no());
      request.set_private_no(s.private_no());
      CST::OrderData answered;
      const CGlobleData::SentFiling filing =
          store.FileSentOrderFollowUp(request, CGlobleData::SentFollowUp::kCancel, answered);
      if (filing == CGlobleData::SentFiling::kAnswered) {
        // As the windows do: the stored order is cancelled at once.
        CST::OrderData cancel = OrderNameOf(answered);
        std::string text;
        store.SendDelOrder(cancel, text);
        ++answeredDirectly;
      } else if (filing != CGlobleData::SentFiling::kFiled) {
        ++badListings;
      }
    }
  });
  std::thread returner([&] {
    for (int i = 0; i < rounds; ++i) {
      CST::OrderData o = FirstReturn(sent[i], i + 1);
      store.OnOrderData(o, 0, sent[i].private_no(), "ok");
    }
  });
  std::thread lister([&] {
    while (!done) {
      const std::vector<CST::OrderData> batch = store.OrdersOfBatch(9);
      if (batch.size() != sent.size()) ++badListings;
    }
  });
  filer.join();
  returner.join();
  done = true;
  lister.join();

  EXPECT_EQ(0, badListings.load());
  std::map<int, int> cancelsOf;  // local_no -> cancels
  for (const CST::OrderData& c : Cancels()) ++cancelsOf[c.local_no()];
  ASSERT_EQ(static_cast<size_t>(rounds), cancelsOf.size());
  for (const auto& entry : cancelsOf) EXPECT_EQ(1, entry.second) << "order " << entry.first;
  std::printf("%d of %d filings came after the first return\n", answeredDirectly.load(), rounds);
}

}  // namespace
