// Cancelling and re-pricing without windows: the price reading, the cancel
// dialog's checks, the request after it, and the batch cancel and re-price
// walk against a recording store.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <map>

#include "GbkText.h"
#include "OrderCancelLogic.h"

using namespace ordercancel;

namespace {

// Records every request; answers as told per order number.
class FakeActions : public IOrderActions {
 public:
  // Records the request exactly as the code under test built it, then answers through Answer keyed
  // by its order number, so a test refuses one order by putting its number in refuse.
  bool SendDelOrder(CST::OrderData& order, std::string& text) override {
    cancels.push_back(order);
    return Answer(order.sys_order(), text);
  }
  bool ChangePrice(CST::OrderData& request, std::string& text) override {
    changes.push_back(request);
    return Answer(request.sys_order(), text);
  }
  // Refuses the prices of the contracts listed in refusePrice.
  bool CheckNewPrice(const CST::OrderData& order, double price, std::string& text) override {
    // Every check is logged as contract and price so a test can count checks;
    // PriceRefusedByAContractRepricesNothing expects one per distinct contract, not one per order.
    priceChecks.push_back({order.contract(), price});
    auto it = refusePrice.find(order.contract());
    if (it == refusePrice.end()) return true;
    text = it->second;
    return false;
  }
  // Pre-increments from maxBatch, so with the starting 40 the first number handed out is 41; a
  // test that finds maxBatch still at 40 has proved no number was taken.
  int32_t NewBatchNo() override { return ++maxBatch; }
  // Filters on algo_no alone and ignores status, so any choice of which orders count as working is
  // made by the code under test; batchReads shows which Load calls reached the store.
  std::vector<CST::OrderData> OrdersOfBatch(int32_t batch) override {
    ++batchReads;
    std::vector<CST::OrderData> out;
    for (const CST::OrderData& o : stored)
      if (o.algo_no() == batch) out.push_back(o);
    return out;
  }

  // Files every request for a "待报" order.
  CGlobleData::SentFiling FileForSentOrder(const CST::OrderData& request, bool changePrice, CST::OrderData&) override {
    (changePrice ? sentChanges : sentCancels).push_back(request);
    return CGlobleData::SentFiling::kFiled;
  }
  // Stores a fixed account, SHFE, price 3600 and volume 3, and returns a reference to the stored
  // element so a test can then set its contract or private number on the copy that OrdersOfBatch
  // will hand back.
  CST::OrderData& Store(const std::string& sysOrder, int batch, const std::string& status) {
    CST::OrderData o;
    o.set_account_no("80010001");
    o.set_exch("SHFE");
    o.set_sys_order(sysOrder);
    o.set_algo_no(batch);
    o.set_status(status);
    o.set_price(3600);
    o.set_vol(3);
    stored.push_back(o);
    return stored.back();
  }

  // A deque: Store hands out references that later calls keep valid.
  std::deque<CST::OrderData> stored;
  std::vector<CST::OrderData> cancels;
  std::vector<CST::OrderData> changes;
  std::vector<CST::OrderData> sentCancels, sentChanges;
  std::map<std::string, std::string> refuse;       // order number -> reason (GBK)
  std::map<std::string, std::string> refusePrice;  // contract -> reason (GBK)
  std::vector<std::pair<std::string, double>> priceChecks;
  // Starting point for NewBatchNo; the value itself only matters through the 41 and 42 that the
  // tests expect.
  int32_t maxBatch = 40;
  int batchReads = 0;

 private:
  // A number missing from refuse succeeds and leaves text untouched; a listed one copies its
  // reason into text and fails.
  bool Answer(const std::string& sysOrder, std::string& text) {
    auto it = refuse.find(sysOrder);
    if (it == refuse.end()) return true;
    text = it->second;
    return false;
  }
};

// Reasons pass through the fake as GBK bytes, so literals are converted here and results are
// turned back with FromGbk before being compared as QStrings.
std::string Gbk(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// The order of checks shows in the first two rows: no order number wins over no account. The price
// is judged only for a change: a cancel with price 0 or -1 passes, while a change needs a finite
// price above zero, so 0.01 passes and 0, -1, infinity and NaN fail.
TEST(OrderCancelLogicTest, CancelDialogChecksInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* orderNo;
    const char* account;
    bool change;
    double price;
    CancelDialogCheck check;
  } cases[] = {
      {"", "", true, 0, CancelDialogCheck::kNoOrderNo},    {"1", "", true, 0, CancelDialogCheck::kNoAccount},
      {"1", "a", false, 0, CancelDialogCheck::kOk},        {"1", "a", false, -1, CancelDialogCheck::kOk},
      {"1", "a", true, 0, CancelDialogCheck::kBadPrice},   {"1", "a", true, -1, CancelDialogCheck::kBadPrice},
      {"1", "a", true, inf, CancelDialogCheck::kBadPrice}, {"1", "a", true, nan, CancelDialogCheck::kBadPrice},
      {"1", "a", true, 0.01, CancelDialogCheck::kOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.check, CheckCancelDialog(c.orderNo, c.account, c.change, c.price)) << c.orderNo << c.account << c.price;
}

TEST(OrderCancelLogicTest, OneOrderCancelOrChangeOfPrice) {
  FakeActions fake;
  CancelRequest cancel;
  cancel.order.set_account_no("80010001");
  cancel.order.set_sys_order("2001");
  cancel.order.set_exch("DCE");
  cancel.order.set_order_date("20240105");
  cancel.order.set_contract("m2409");
  cancel.order.set_price(3369);
  // An empty returned string means the request was accepted.
  EXPECT_EQ("", SendCancelRequest(fake, cancel));
  ASSERT_EQ(1u, fake.cancels.size());
  // The request names the row's own order: account, exchange, number, day.
  EXPECT_EQ("80010001", fake.cancels[0].account_no());
  EXPECT_EQ("2001", fake.cancels[0].sys_order());
  EXPECT_EQ("DCE", fake.cancels[0].exch());
  EXPECT_EQ("20240105", fake.cancels[0].order_date());
  // The row's price 3369 is not copied: a cancel request carries neither price nor volume.
  EXPECT_FALSE(fake.cancels[0].has_price());
  EXPECT_FALSE(fake.cancels[0].has_vol());

  fake.refuse["2001"] = Gbk("客户未登录!");
  // A refused cancel comes back as the fake's reason behind a fixed failure prefix.
  EXPECT_EQ(QStringLiteral("撤单失败，错误原因:客户未登录!"), FromGbk(SendCancelRequest(fake, cancel)));

  CancelRequest change = cancel;
  change.changePrice = true;
  change.newPrice = 3650;
  change.newVolume = 1;
  fake.refuse.clear();
  EXPECT_EQ("", SendCancelRequest(fake, change));
  ASSERT_EQ(1u, fake.changes.size());
  const CST::OrderData& r = fake.changes[0];
  EXPECT_EQ(3650, r.price());
  EXPECT_EQ(1, r.vol());
  EXPECT_EQ("DCE", r.exch());
  EXPECT_EQ("20240105", r.order_date());
  // A single change of price carries algo_no set explicitly to 0, where a batch re-price puts the
  // new batch number there.
  EXPECT_TRUE(r.has_algo_no());
  EXPECT_EQ(0, r.algo_no());
  fake.refuse["2001"] = Gbk("委托单的状态不允许改价!");
  EXPECT_EQ(QStringLiteral("委托单的状态不允许改价!"), FromGbk(SendCancelRequest(fake, change)));
  // Two cancels: the accepted one at 375 and the refused one at 386; neither change landed here.
  EXPECT_EQ(2u, fake.cancels.size());
}

TEST(OrderCancelLogicTest, BatchListsOnlyItsWorkingOrders) {
  FakeActions fake;
  fake.Store("1", 5, "a");
  fake.Store("2", 5, "c");
  fake.Store("3", 5, "p");
  fake.Store("4", 6, "a");
  fake.Store("5", 0, "a");
  CBatchCancelOrders batch(fake);
  // Of batch 5 only the "a" and "p" orders are listed, in stored order; "c" is left out, and
  // orders 4 and 5 belong to other batches.
  const std::vector<CST::OrderData>& listed = batch.Load(5);
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ("1", listed[0].sys_order());
  EXPECT_EQ("3", listed[1].sys_order());
  // Loading again starts afresh.
  EXPECT_EQ(1u, batch.Load(6).size());
  // Single orders carry batch 0: nothing is listed below 1, whatever is stored.
  for (int none : {0, -1}) {
    EXPECT_TRUE(batch.Load(none).empty()) << none;
    // Confirming an empty list is still kDone, with nothing sent.
    const CBatchCancelOrders::Result r = batch.Confirm(false, "");
    EXPECT_EQ(CBatchCancelOrders::Outcome::kDone, r.outcome);
    EXPECT_EQ(0, r.sent);
  }
  EXPECT_TRUE(fake.cancels.empty());
  // Two reads, for batches 5 and 6: loads of 0 and -1 return empty without asking the store.
  EXPECT_EQ(2, fake.batchReads);
}

TEST(OrderCancelLogicTest, BatchCancelSendsEachStoredCopyAndCollectsRefusals) {
  FakeActions fake;
  fake.Store("1", 5, "a");
  fake.Store("2", 5, "p").set_contract("rb2410");
  fake.Store("3", 5, "a");
  fake.refuse["1"] = Gbk("撤单发送失败!");
  fake.refuse["3"] = Gbk("客户未登录!");
  CBatchCancelOrders batch(fake);
  batch.Load(5);
  // The price text is ignored for a plain cancel, so garbage causes no kBadPrice.
  const CBatchCancelOrders::Result r = batch.Confirm(false, "garbage");
  EXPECT_EQ(CBatchCancelOrders::Outcome::kDone, r.outcome);
  ASSERT_EQ(3u, fake.cancels.size());
  EXPECT_EQ("rb2410", fake.cancels[1].contract());  // the whole stored copy
  // Three tried, two refused by the fake, so one counted as sent.
  EXPECT_EQ(1, r.sent);
  ASSERT_EQ(2u, r.refusals.size());
  // A refusal line is account, exchange shown by name, order number, then the same prefixed text a
  // single cancel gives.
  EXPECT_EQ(QStringLiteral("80010001,上期所,委托号:1,撤单失败，错误原因:撤单发送失败!"), FromGbk(r.refusals[0]));
  EXPECT_EQ(QStringLiteral("80010001,上期所,委托号:3,撤单失败，错误原因:客户未登录!"), FromGbk(r.refusals[1]));
  EXPECT_TRUE(fake.changes.empty());
  EXPECT_EQ(40, fake.maxBatch);
}

TEST(OrderCancelLogicTest, BatchRepriceRefusesPricesNotAboveZero) {
  FakeActions fake;
  fake.Store("1", 5, "a");
  CBatchCancelOrders batch(fake);
  batch.Load(5);
  // A 400-digit text, refused like the others.
  const std::string huge(400, '9');
  for (const std::string& price :
       {std::string("0"), std::string("-1"), std::string(), std::string("abc"), std::string("0.000001"), huge}) {
    const CBatchCancelOrders::Result r = batch.Confirm(true, price);
    EXPECT_EQ(CBatchCancelOrders::Outcome::kBadPrice, r.outcome) << price;
  }
  EXPECT_TRUE(fake.changes.empty());
  EXPECT_TRUE(fake.cancels.empty());
  // No batch number is taken when the price is refused.
  EXPECT_EQ(40, fake.maxBatch);
}

TEST(OrderCancelLogicTest, BatchRepriceUnderOneNewBatchNumber) {
  FakeActions fake;
  fake.Store("1", 5, "a");
  fake.Store("2", 5, "p");
  fake.Store("3", 5, "a").set_exch("DCE");
  fake.refuse["2"] = Gbk("委托单的状态不允许改价!");
  CBatchCancelOrders batch(fake);
  batch.Load(5);
  // Spaces around the price are accepted.
  const CBatchCancelOrders::Result r = batch.Confirm(true, " 3650.5 ");
  EXPECT_EQ(CBatchCancelOrders::Outcome::kDone, r.outcome);
  // One new number, 41, covers the whole batch, even though one member is refused.
  EXPECT_EQ(41, r.newBatch);
  EXPECT_EQ(41, fake.maxBatch);
  ASSERT_EQ(3u, fake.changes.size());
  for (const CST::OrderData& c : fake.changes) {
    EXPECT_EQ("80010001", c.account_no());
    EXPECT_EQ(3650.5, c.price());
    EXPECT_TRUE(c.has_vol());
    // Volume is present but 0 in every change request.
    EXPECT_EQ(0, c.vol());
    EXPECT_EQ(41, c.algo_no());
  }
  EXPECT_EQ("DCE", fake.changes[2].exch());  // each names its own order
  EXPECT_EQ(2, r.sent);
  ASSERT_EQ(1u, r.refusals.size());
  EXPECT_EQ(QStringLiteral("80010001,上期所,委托号:2,委托单的状态不允许改价!"), FromGbk(r.refusals[0]));

  // An empty list sends nothing; the re-price still takes its number.
  CBatchCancelOrders empty(fake);
  empty.Load(99);
  // The empty list still takes the next number, 42, though nothing is sent.
  EXPECT_EQ(42, empty.Confirm(true, "1").newBatch);
  EXPECT_EQ(3u, fake.changes.size());
}

// A price that a listed order's contract refuses (off its tick, outside the
// day's limits) re-prices none of the batch: nothing is cancelled, no batch
// number is taken, and each refusing contract is named once with its rule.
// A "待报" order's change of price is checked before it is filed.
TEST(OrderCancelLogicTest, PriceRefusedByAContractRepricesNothing) {
  FakeActions fake;
  fake.Store("1", 5, "a").set_contract("rb2410");
  fake.Store("2", 5, "a").set_contract("m2409");
  fake.Store("3", 5, "p").set_contract("rb2410");
  // Empty order number, status "s" and a private number: the order is listed and its request goes
  // to filing.
  CST::OrderData& sent = fake.Store("", 5, "s");
  sent.set_contract("rb2410");
  sent.set_private_no(18);
  fake.refusePrice["rb2410"] = Gbk("价格不是最小变动价位的整数倍");
  CBatchCancelOrders batch(fake);
  ASSERT_EQ(4u, batch.Load(5).size());
  const CBatchCancelOrders::Result r = batch.Confirm(true, "3601.5");
  EXPECT_EQ(CBatchCancelOrders::Outcome::kPriceRefused, r.outcome);
  ASSERT_EQ(1u, r.refusals.size());
  EXPECT_EQ(QStringLiteral("rb2410,价格不是最小变动价位的整数倍"), FromGbk(r.refusals[0]));
  EXPECT_EQ(0, r.sent);
  // Two contracts among the four orders give two checks; rb2410 is refused once although three
  // listed orders use it.
  EXPECT_EQ(2u, fake.priceChecks.size());  // once per contract
  EXPECT_EQ(3601.5, fake.priceChecks[0].second);
  EXPECT_TRUE(fake.changes.empty());
  EXPECT_TRUE(fake.cancels.empty());
  EXPECT_TRUE(fake.sentChanges.empty());
  EXPECT_EQ(40, fake.maxBatch);

  CancelRequest single;
  single.order = sent;
  single.changePrice = true;
  single.newPrice = 3601.5;
  // The single change of the "s" order is checked before filing and, refused, returns the bare
  // reason.
  EXPECT_EQ(QStringLiteral("价格不是最小变动价位的整数倍"), FromGbk(SendCancelRequest(fake, single)));
  EXPECT_TRUE(fake.sentChanges.empty());

  // Once the price suits every contract, the batch goes as before.
  fake.refusePrice.clear();
  const CBatchCancelOrders::Result done = batch.Confirm(true, "3601");
  EXPECT_EQ(CBatchCancelOrders::Outcome::kDone, done.outcome);
  EXPECT_EQ(41, done.newBatch);
  // All four count as sent: three changed directly and one filed.
  EXPECT_EQ(4, done.sent);
}

// A batch's order still on its way ("待报") is listed and its request filed;
// one answered since the list was taken is acted on as the stored order.
TEST(OrderCancelLogicTest, OrdersNotAnsweredYetAreListedAndTheirRequestsFiled) {
  FakeActions fake;
  fake.Store("1", 5, "a");
  CST::OrderData& sent = fake.Store("", 5, "s");
  sent.set_private_no(17);
  // An "e" order of the batch is not listed, so only two of the three stored orders load.
  fake.Store("", 5, "e");
  CBatchCancelOrders batch(fake);
  ASSERT_EQ(2u, batch.Load(5).size());
  const CBatchCancelOrders::Result r = batch.Confirm(true, "3700");
  EXPECT_EQ(2, r.sent);
  ASSERT_EQ(1u, fake.changes.size());
  ASSERT_EQ(1u, fake.sentChanges.size());
  // The filed request keeps the order's private number and gets the new price and the batch's new
  // number.
  EXPECT_EQ(17, fake.sentChanges[0].private_no());
  EXPECT_EQ(3700, fake.sentChanges[0].price());
  EXPECT_EQ(r.newBatch, fake.sentChanges[0].algo_no());

  CancelRequest single;
  single.order = sent;
  // A single cancel of the "s" order is filed rather than sent with SendDelOrder.
  EXPECT_EQ("", SendCancelRequest(fake, single));
  ASSERT_EQ(1u, fake.sentCancels.size());
  EXPECT_TRUE(fake.cancels.empty());

  // The "s" order with no number shows the "待报" text; one without status or number shows front,
  // session and local number; a stored number shows with its leading spaces trimmed.
  EXPECT_EQ(Gbk("待报"), OrderNumberText(sent));
  CST::OrderData unnumbered;
  unnumbered.set_front_id(1);
  unnumbered.set_session_id(5);
  unnumbered.set_local_no(12);
  EXPECT_EQ(Gbk("前置1 会话5 本地号12"), OrderNumberText(unnumbered));
  unnumbered.set_sys_order("   88");
  EXPECT_EQ("88", OrderNumberText(unnumbered));
}

}  // namespace
