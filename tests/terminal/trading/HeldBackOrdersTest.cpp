// Orders sent and not answered yet, at the trader's level: over the simulated
// exchange, one account's orders are held back on their way (as behind a
// stopped front) while the trader works the order view, the cancel dialog and
// the batch dialog; released, they reach the exchange and are cancelled or
// re-priced as the trader asked.
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <mutex>
#include <set>

#include "BatchCancelOrderDlg.h"
#include "CancelAndChgPriceOrderDlg.h"
#include "KestrumApi.h"
#include "ReturnViewsTestSupport.h"

using namespace returntest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1, kA2 = SimMarket::kA2, kA3 = SimMarket::kA3;

// The store's link to the library, holding back the orders of one account
// until Release: the store has sent them, the exchange has not seen them.
class HoldingLink : public ITradeLink {
 public:
  explicit HoldingLink(std::string account) : m_account(std::move(account)) { Store().SetTradeLink(this); }
  ~HoldingLink() override {
    Release();
    Store().SetTradeLink(nullptr);
  }
  bool LoginToServer(CST::ReqLogin& req) override { return Api().LoginToServer(req); }
  bool LogOutFromServer(CST::ReqLogOut& req) override { return Api().LogOutFromServer(req); }
  bool SendOrder(const CST::OrderData& order) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_holding && order.account_no() == m_account) {
        m_held.push_back(order);
        return true;
      }
    }
    return Api().SendOrder(order);
  }
  bool SendDelOrder(const CST::OrderData& order) override { return Api().SendDelOrder(order); }
  bool QueryFund(const CST::ReqQryFund& req, int id) override { return Api().QueryFund(req, id); }
  bool QueryPosition(const CST::ReqQryPositon& req, int id) override { return Api().QueryPosition(req, id); }
  bool QueryContract(const CST::ReqQryContract& req, int id) override { return Api().QueryContract(req, id); }
  bool QueryCommiRate(const CST::ReqQryCommiRate& req, int id) override { return Api().QueryCommiRate(req, id); }
  bool QueryMarginRate(const CST::ReqQryMarginRate& req, int id) override { return Api().QueryMarginRate(req, id); }
  bool QueryAccountInfo(const CST::AccountInfo& info, int id) override { return Api().QueryAccountInfo(info, id); }
  std::string GetTradingDate(const std::string& account_no) override {
    return Api().GetTradingDate(account_no.c_str());
  }

  std::vector<CST::OrderData> Held() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_held;
  }
  // The held orders go on to the exchange; later ones go at once.
  void Release() {
    std::vector<CST::OrderData> held;
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_holding = false;
      held.swap(m_held);
    }
    for (const CST::OrderData& o : held) EXPECT_TRUE(Api().SendOrder(o));
  }

 private:
  static CGlobleData& Store() { return *CGlobleDataManager::instance(); }
  static KestrumApi& Api() { return *Store().m_pTradeEngine; }

  std::mutex m_lock;
  const std::string m_account;
  bool m_holding = true;
  std::vector<CST::OrderData> m_held;
};

class HeldBackOrdersTest : public ReturnFrameTest {
 protected:
  void SetUp() override {
    ReturnFrameTest::SetUp();
    ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", BookAround(3640, 3660, 100)));
  }
  CCTComGridCtrl& Grid() { return frame->m_pOrderReturnView->Grid(); }
  // Sends an order of kA3 that the link holds back; its "待报" record.
  CST::OrderData SendHeld(HoldingLink& link, double price, int vol, int batch) {
    CST::OrderData o = LimitOrder(kA3, "rb2410", true, price, vol, batch);
    std::string text;
    EXPECT_TRUE(CGlobleDataManager::instance()->SendOrder(o, text)) << text;
    const std::vector<CST::OrderData> held = link.Held();
    EXPECT_FALSE(held.empty());
    CST::OrderData sent;
    if (held.empty() || !CGlobleDataManager::instance()->FindSentOrder(kA3, held.back().private_no(), sent)) return o;
    return sent;
  }
  // The view's row of a send not answered yet, once it shows.
  int SentRow(const CST::OrderData& sent) {
    int row = -1;
    Until([&] {
      Drain();
      row = RowOfOrder(sent);
      return row >= 0;
    });
    return row;
  }
};

// The trader re-prices a batch of three while one member's order is still on
// its way: the dialog lists it as 待报, and once its first return is in it
// is re-priced like the others, under the same new batch number.
TEST_F(HeldBackOrdersTest, BatchRepriceWithOneMemberHeldBackRepricesAllThree) {
  MakeFrame();
  CGlobleData& store = *CGlobleDataManager::instance();
  const int32_t batch = store.NewBatchNo();
  const CST::OrderData a = PlaceResting(kA1, "rb2410", true, 3571, 6, batch);
  const CST::OrderData b = PlaceResting(kA2, "rb2410", true, 3571, 6, batch);
  const std::set<std::string> earlier1 = SysOrdersOf(kA1), earlier2 = SysOrdersOf(kA2), earlier3 = SysOrdersOf(kA3);
  HoldingLink link(kA3);
  const CST::OrderData held = SendHeld(link, 3571, 6, batch);
  const int row = SentRow(held);
  ASSERT_GE(row, 0);
  EXPECT_EQ(QStringLiteral("待报"), Cell(Grid(), row, 3));
  const int32_t highest = store.m_nMaxBatchNo.load();

  QStringList listed;
  ModalDriver driver;
  driver.On<CBatchCancelOrderDlg>([&](CBatchCancelOrderDlg& d) {
    for (int i = 0; i < d.Grid().GetRowCount(); ++i) listed << Cell(d.Grid(), i, 4) + " " + Cell(d.Grid(), i, 3);
    ClickBox(d.m_chkChangePrice);
    QTest::keyClicks(d.m_editPrice, QStringLiteral("3576"));
    QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
  });
  DoubleClickOrder(a, 6);
  ASSERT_TRUE(driver.Done());
  listed.sort();
  EXPECT_EQ((QStringList{QString::fromStdString(kA1) + QStringLiteral(" 已经报入"),
                         QString::fromStdString(kA2) + QStringLiteral(" 已经报入"),
                         QString::fromStdString(kA3) + QStringLiteral(" 待报")}),
            listed);

  CST::OrderData a2, b2, c1, c2;
  ASSERT_TRUE(Until(
      [&] { return NewStoredOrder(kA1, 3576, "a", earlier1, &a2) && NewStoredOrder(kA2, 3576, "a", earlier2, &b2); }));
  link.Release();
  ASSERT_TRUE(Until([&] { return NewStoredOrder(kA3, 3576, "a", earlier3, &c2); }));
  EXPECT_TRUE(NewStoredOrder(kA3, 3571, "d", earlier3, &c1));
  EXPECT_EQ("d", StoredStatus(a));
  EXPECT_EQ("d", StoredStatus(b));
  for (const CST::OrderData* o : {&a2, &b2, &c2}) {
    EXPECT_EQ(highest + 1, o->algo_no()) << o->account_no();
    EXPECT_EQ(6, o->vol()) << o->account_no();
  }
  EXPECT_EQ(highest + 1, store.m_nMaxBatchNo.load());
  // Its 待报 row gave way to the order's own rows.
  EXPECT_TRUE(Until([&] {
    Drain();
    return RowOfOrder(held) == -1 && RowOfOrder(c2) >= 0;
  }));
  EXPECT_TRUE(boxes.empty());
}

// The cancel dialog opens for a row the exchange has not numbered yet and
// names it 待报; what the trader confirms reaches the exchange once the
// order does.
TEST_F(HeldBackOrdersTest, CancelDialogActsOnAnOrderStillOnItsWay) {
  MakeFrame();
  struct Case {
    const char* what;
    double price;
    const char* newPrice;  // "": a plain cancel
  } cases[] = {
      {"plain cancel", 3581, ""},
      {"change of price", 3582, "3584"},
  };
  for (const Case& c : cases) {
    const std::set<std::string> earlier = SysOrdersOf(kA3);
    const int64_t cancels = Cancels(kA3);
    HoldingLink link(kA3);
    const CST::OrderData held = SendHeld(link, c.price, 2, 0);
    const int row = SentRow(held);
    ASSERT_GE(row, 0) << c.what;
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      EXPECT_EQ(QStringLiteral("待报"), d.m_editOrderNo->text()) << c.what;
      EXPECT_EQ(QString::fromStdString(kA3), d.m_editAccount->text());
      if (*c.newPrice != '\0') {
        ClickBox(d.m_chkChangePrice);
        QTest::keyClicks(d.m_editNewPrice, QString::fromUtf8(c.newPrice));
      }
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickCell(Grid(), row, DisplayColumnOf(Grid(), 6));
    ASSERT_TRUE(driver.Done()) << c.what;
    EXPECT_EQ(cancels, Cancels(kA3)) << c.what << ": nothing names it yet";

    link.Release();
    CST::OrderData first;
    EXPECT_TRUE(Until([&] { return NewStoredOrder(kA3, c.price, "d", earlier, &first); })) << c.what;
    EXPECT_EQ(cancels + 1, Cancels(kA3)) << c.what;
    if (*c.newPrice != '\0') {
      CST::OrderData resent;
      EXPECT_TRUE(Until([&] { return NewStoredOrder(kA3, 3584, "a", earlier, &resent); })) << c.what;
      EXPECT_EQ(2, resent.vol());
    }
    EXPECT_TRUE(Until([&] {
      Drain();
      return RowOfOrder(held) == -1;
    })) << c.what;
  }
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
