// Orders acted on through the real main frame, its order pane and the cancel
// dialogs over the embedded simulated exchange: placing orders (also two
// under one exchange number), reading them from the store by their own keys,
// clicking their rows and changing their price through the cancel dialogs.
//
// An order is told apart by its row key (account, order reference, session,
// front): with exchanges numbering on their own, or afresh every day, an
// exchange number alone names no order.
#pragma once

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "BatchCancelOrderDlg.h"
#include "CancelAndChgPriceOrderDlg.h"
#include "OrderReturnDlg.h"
#include "ResourceIds.h"
#include "ReturnViewsTestSupport.h"
#include "StatusPane.h"
#include "StoreTestAccess.h"

namespace identitytest {

using namespace returntest;

inline std::string KeyOf(const CST::OrderData& o) { return returnrows::OrderRowKey(o); }

inline std::set<std::string> KeysOf(const std::string& account) {
  std::set<std::string> keys;
  for (const CST::OrderData& o : SimMarket::OrdersOf(account)) keys.insert(KeyOf(o));
  return keys;
}

// The store's order of that key now; an empty record when it has none.
inline CST::OrderData Live(const CST::OrderData& o) {
  CST::OrderData live;
  StoreTestAccess(*CGlobleDataManager::instance()).m_mapOrder.Get(OrderKeyOf(o), live);
  return live;
}
inline std::string LiveStatus(const CST::OrderData& o) { return Live(o).status(); }

// The orders of an account that were not there before, in key order, not
// counting the markers of SimMarket::SettledInserts.
inline std::vector<CST::OrderData> NewOrders(const std::string& account, const std::set<std::string>& before) {
  std::vector<CST::OrderData> out;
  for (const CST::OrderData& o : SimMarket::OrdersOf(account))
    if (before.count(KeyOf(o)) == 0 && o.price() != SimMarket::kMarkerPrice) out.push_back(o);
  return out;
}

// The exchange number as a value (numbers may come padded).
inline long long Number(const CST::OrderData& o) { return std::atoll(textkit::Trim(o.sys_order()).c_str()); }

// Sends an order as the order entries do and waits until it has its number
// and one of the statuses; the stored copy (empty when it never came).
inline CST::OrderData Send(const std::string& account, const std::string& contract, bool buy, double price, int vol,
                           const char* statuses, int batch = 0) {
  const std::set<std::string> before = KeysOf(account);
  CST::OrderData o = LimitOrder(account, contract, buy, price, vol, batch);
  std::string text;
  EXPECT_TRUE(CGlobleDataManager::instance()->SendOrder(o, text)) << text;
  CST::OrderData stored;
  const bool came = Until([&] {
    for (const CST::OrderData& n : NewOrders(account, before)) {
      if (n.contract() == contract && n.price() == price && !n.sys_order().empty() && n.status().size() == 1 &&
          std::string(statuses).find(n.status()) != std::string::npos) {
        stored = n;
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(came) << contract << " " << price;
  return stored;
}

// The two books of the tests: rb2410 (SHFE) 3640/3660, m2409 (DCE) 3380/3400.
inline void StandardBooks() {
  sim::SimExchange& exchange = SimMarket::Get().server->Exchange();
  EXPECT_TRUE(exchange.SetBook("rb2410", BookAround(3640, 3660, 100000)));
  EXPECT_TRUE(exchange.SetBook("m2409", BookAround(3380, 3400, 100000)));
}

// An order that fills at once at the ask; its number is its exchange's latest.
inline long long FillNow(const std::string& account, const std::string& contract) {
  const double ask = contract == "rb2410" ? 3660 : 3400;
  return Number(Send(account, contract, true, ask, 1, "c"));
}

// Brings the two exchanges' numbers level: the next order on each gets the
// same number (this program sends nothing else meanwhile).
inline void LevelNumbers(const std::string& account) {
  long long shfe = FillNow(account, "rb2410");
  long long dce = FillNow(account, "m2409");
  for (int i = 0; i < 200 && shfe != dce; ++i) {
    if (shfe < dce) shfe = FillNow(account, "rb2410");
    if (dce < shfe) dce = FillNow(account, "m2409");
  }
  EXPECT_EQ(shfe, dce);
}

struct Pair {
  CST::OrderData shfe;  // rb2410
  CST::OrderData dce;   // m2409
};

// A resting rb2410 buy and a resting m2409 order of one account under one
// exchange number.
inline Pair Colliding(const std::string& account, double shfePrice, int shfeVol, bool dceBuy, double dcePrice,
                      int dceVol, int shfeBatch = 0, int dceBatch = 0) {
  Pair pair;
  for (int attempt = 0; attempt < 5; ++attempt) {
    LevelNumbers(account);
    pair.shfe = Send(account, "rb2410", true, shfePrice, shfeVol, "a", shfeBatch);
    pair.dce = Send(account, "m2409", dceBuy, dcePrice, dceVol, "a", dceBatch);
    if (Number(pair.shfe) == Number(pair.dce) && Number(pair.shfe) > 0) break;
  }
  EXPECT_EQ(Number(pair.shfe), Number(pair.dce));
  EXPECT_EQ("SHFE", pair.shfe.exch());
  EXPECT_EQ("DCE", pair.dce.exch());
  return pair;
}

// The return-view fixture with the frame made and the standard books.
class IdentityFrameTest : public ReturnFrameTest {
 protected:
  void SetUp() override {
    ReturnFrameTest::SetUp();
    if (HasFatalFailure()) return;
    StandardBooks();
    MakeFrame();
  }
  CCTComGridCtrl& Grid() { return frame->m_pOrderReturnView->Grid(); }
  QString Notice() const { return frame->NoticePane()->text(); }
  // Orders the exchange has counted for the account, once what was sent
  // before has arrived.
  int64_t Inserts(const std::string& account) { return market->SettledInserts(account); }

  // The store holds a quote of code with the day's limits.
  void QuoteOf(const char* code) {
    CGlobleData& store = *CGlobleDataManager::instance();
    std::string text;
    if (!store.GetMarketState().logged_in) {
      ASSERT_TRUE(store.LoginMarket(market->server.MarketLogin(), text)) << text;
      ASSERT_TRUE(Until([&] { return store.GetMarketState().logged_in; }));
    }
    ASSERT_TRUE(store.SubscribeMarketData({code}));
    CST::MarketData quote;
    ASSERT_TRUE(Until([&] {
      return store.FindQuote(code, &quote) && quote.upperlimitprice() > 0 && quote.upperlimitprice() < 1e12;
    }));
  }

  // The 撤单 dialog of order's row: 改价下单 at typed; when the dialog stays
  // open (a refusal), it is closed with 取消. True when it stayed open.
  bool RepriceOne(const CST::OrderData& order, const char* typed) {
    bool stayed = false;
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([&](CCancelAndChgPriceOrderDlg& d) {
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editNewPrice, QString::fromUtf8(typed));
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
      stayed = d.isVisible();
      if (stayed) QTest::mouseClick(d.m_btnCancel, Qt::LeftButton);
    });
    DoubleClickOrder(order, 6);
    EXPECT_TRUE(driver.Done());
    return stayed;
  }
  // The 批量撤单 dialog of member's batch: 改价下单 at typed, as RepriceOne.
  // rows: the rows it listed.
  bool RepriceBatch(const CST::OrderData& member, const char* typed, int* rows = nullptr) {
    bool stayed = false;
    ModalDriver driver;
    driver.On<CBatchCancelOrderDlg>([&](CBatchCancelOrderDlg& d) {
      if (rows != nullptr) *rows = d.Grid().GetRowCount();
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editPrice, QString::fromUtf8(typed));
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
      stayed = d.isVisible();
      if (stayed) QTest::mouseClick(d.m_btnExit, Qt::LeftButton);
    });
    DoubleClickOrder(member, 6);
    EXPECT_TRUE(driver.Done());
    return stayed;
  }
};

}  // namespace identitytest
