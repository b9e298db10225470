// A change of price as the trader makes it, through the real main frame, its
// order pane and the 撤单 and 批量撤单 dialogs over the embedded exchange with
// its sample limits (rb2410: tick 1, 跌停价 3431, 涨停价 3869 from its quote;
// jm2409: tick 0.5). Each story ends at what the trader sees: the box, the
// rows, the orders the exchange holds, the kept notices.
//
// - A new price off the tick or outside the day's limits is refused with the
//   rule before anything is cancelled: the orders work on at their price.
// - A price that passes cancels and sends the rest again; the new row shows
//   the price sent with its contract's decimals.
// - A re-price filed for a 待报 member that the exchange or the front then
//   refuses names the member's exchange and the refusal's own reason.
// - A second re-price that went through leaves no failure behind for the
//   first one's late cancel.
#include <QRegularExpression>

#include "HoldingProxy.h"
#include "OrderIdentityTestSupport.h"

using namespace identitytest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;
const std::string kA2 = SimMarket::kA2;
const std::string kA3 = SimMarket::kA3;
// Logged in through a relay that can hold its requests.
const std::string kA4 = "80010004";

// Data columns of the order pane.
constexpr size_t kStatusColumn = 3;
constexpr size_t kPriceColumn = 8;

class ChangePriceCheckTest : public IdentityFrameTest {
 protected:
  void SetUp() override {
    IdentityFrameTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(kSimEnvironment, nullptr);
    ASSERT_TRUE(market->server->Exchange().SetBook("jm2409", BookAround(1598, 1600, 100000)));
    QuoteOf("rb2410");
  }

  // Logs kA4 in through proxy and waits for its start-up.
  void LogInThrough(HoldingProxy& proxy) {
    CGlobleData& store = *CGlobleDataManager::instance();
    ASSERT_GT(proxy.Port(), 0);
    CST::ReqLogin login = market->server.TradeLogin(kA4);
    login.set_svr_port(proxy.Port());
    std::string text;
    ASSERT_TRUE(store.Login(login, text)) << text;
    ASSERT_TRUE(Until([&] { return store.IsLoggedIn(kA4) && !store.IsStartingUp(kA4); }));
  }
  void LogOutA4() {
    CGlobleData& store = *CGlobleDataManager::instance();
    CST::ReqLogOut logout;
    logout.set_account_no(kA4);
    std::string text;
    store.LogOut(logout, text);
    EXPECT_TRUE(Until([&] { return !store.IsLoggedIn(kA4); }));
  }

  QString ToolTip() const { return frame->NoticePane()->toolTip(); }

  // The shown 委托价 and status of an order's row, once it has one.
  QString RowText(const CST::OrderData& o, size_t column) {
    int row = -1;
    Until([&] {
      Drain();
      row = RowOfOrder(o);
      return row >= 0;
    });
    return Cell(Grid(), row, column);
  }
};

// The stories of a change of price at a new price, each on fresh working
// buys: refused ones leave every order working and nothing cancelled; those
// that pass cancel and send the rest at the new price.
TEST_F(ChangePriceCheckTest, NewPriceIsCheckedBeforeAnythingIsCancelled) {
  struct Story {
    const char* what;
    bool batch;  // 批量撤单 of three accounts' buys, else the 撤单 dialog
    const char* contract;
    double price;         // of the working buys
    const char* typed;    // the new price as typed
    const char* refusal;  // the box; "" when the change goes through
    double resent;        // the new order's price
    const char* shown;    // its row's 委托价
  } stories[] = {
      {"撤单 dialog, off the tick", false, "rb2410", 3601, "3601.5",
       "价格不是最小变动价位的整数倍(价格3601.5,最小变动价位1)", 0, ""},
      {"撤单 dialog, above the upper limit", false, "rb2410", 3602, "3900", "价格超出涨跌停板(价格3900,涨停价3869)", 0,
       ""},
      {"撤单 dialog, below the lower limit", false, "rb2410", 3603, "3400", "价格超出涨跌停板(价格3400,跌停价3431)", 0,
       ""},
      {"撤单 dialog, a price that passes", false, "rb2410", 3604, "3605", "", 3605, "3605"},
      {"撤单 dialog, a price of one decimal", false, "jm2409", 1590, "1590.5", "", 1590.5, "1590.5"},
      {"撤单 dialog, a whole price of a contract of one decimal", false, "jm2409", 1592, "1593", "", 1593, "1593.0"},
      {"批量撤单, off the tick", true, "rb2410", 3606, "3601.5",
       "rb2410,价格不是最小变动价位的整数倍(价格3601.5,最小变动价位1)", 0, ""},
      {"批量撤单, above the upper limit", true, "rb2410", 3607, "3900", "rb2410,价格超出涨跌停板(价格3900,涨停价3869)",
       0, ""},
      {"批量撤单, a price that passes", true, "rb2410", 3608, "3609", "", 3609, "3609"},
  };
  CGlobleData& store = *CGlobleDataManager::instance();
  for (const Story& s : stories) {
    SCOPED_TRACE(s.what);
    boxes.clear();
    const int32_t batch = s.batch ? store.NewBatchNo() : 0;
    std::vector<std::string> accounts = {kA1};
    if (s.batch) accounts = {kA1, kA2, kA3};
    std::vector<CST::OrderData> working;
    std::vector<std::set<std::string>> before;
    std::vector<int64_t> cancels;
    for (const std::string& account : accounts) {
      working.push_back(Send(account, s.contract, true, s.price, 2, "a", batch));
      before.push_back(KeysOf(account));
      cancels.push_back(Cancels(account));
    }
    const int32_t highest = store.m_nMaxBatchNo.load();

    const bool stayed = s.batch ? RepriceBatch(working[0], s.typed) : RepriceOne(working[0], s.typed);

    if (*s.refusal != '\0') {
      EXPECT_TRUE(stayed) << "the dialog stays open for another price";
      EXPECT_EQ(QStringList{QString::fromUtf8(s.refusal)}, BoxTexts());
      for (size_t i = 0; i < accounts.size(); ++i) {
        // Whatever the terminal sent has reached the exchange by now.
        Inserts(accounts[i]);
        EXPECT_EQ(cancels[i], Cancels(accounts[i])) << accounts[i] << ": nothing cancelled";
        EXPECT_EQ("a", LiveStatus(working[i])) << accounts[i];
        EXPECT_TRUE(NewOrders(accounts[i], before[i]).empty()) << accounts[i];
      }
      EXPECT_EQ(highest, store.m_nMaxBatchNo.load()) << "no batch number taken";
      continue;
    }
    EXPECT_FALSE(stayed);
    EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
    for (size_t i = 0; i < accounts.size(); ++i) {
      EXPECT_TRUE(Until([&] { return LiveStatus(working[i]) == "d"; })) << accounts[i];
      std::vector<CST::OrderData> resent;
      ASSERT_TRUE(Until([&] {
        resent = NewOrders(accounts[i], before[i]);
        return resent.size() == 1 && resent[0].status() == "a";
      })) << accounts[i];
      EXPECT_EQ(s.resent, resent[0].price());
      EXPECT_EQ(2, resent[0].vol());
      EXPECT_EQ(s.batch ? highest + 1 : 0, resent[0].algo_no());
      EXPECT_EQ(QString::fromUtf8(s.shown), RowText(resent[0], kPriceColumn)) << accounts[i];
      EXPECT_EQ(QStringLiteral("已经报入"), RowText(resent[0], kStatusColumn));
    }
  }
}

// An order the exchange refuses for its price shows the price that was
// sent, not one cut to the contract's decimals.
TEST_F(ChangePriceCheckTest, RefusedOrderShowsThePriceSent) {
  const std::set<std::string> before = KeysOf(kA1);
  CST::OrderData off = LimitOrder(kA1, "rb2410", true, 3611.5, 1);
  std::string text;
  ASSERT_TRUE(CGlobleDataManager::instance()->SendOrder(off, text)) << text;
  std::vector<CST::OrderData> refused;
  ASSERT_TRUE(Until([&] {
    refused = NewOrders(kA1, before);
    return refused.size() == 1 && refused[0].status() == "e";
  }));
  EXPECT_EQ(QStringLiteral("3611.5"), RowText(refused[0], kPriceColumn));
  EXPECT_EQ(QStringLiteral("错误委托"), RowText(refused[0], kStatusColumn));
}

// A batch 改价 with one member still on its way (待报, its front holding
// it): when the member arrives and is refused, the notice names its exchange
// and the refusal's own reason; the other member is re-priced.
TEST_F(ChangePriceCheckTest, RepriceOfAMemberRefusedOnArrivalGivesItsExchangeAndReason) {
  struct Story {
    const char* what;
    double price;         // of the member on its way
    const char* failure;  // the front's refusal; "": the exchange's own check
    const char* reason;
  } stories[] = {
      {"refused by the exchange", 3900, "", "已撤单报单被拒绝:价格超出涨跌停板"},
      {"refused by the front", 3612, "CTP:资金不足", "CTP:资金不足"},
  };
  CGlobleData& store = *CGlobleDataManager::instance();
  HoldingProxy proxy(market->server->TradePort());
  LogInThrough(proxy);
  if (HasFatalFailure()) return;
  for (const Story& s : stories) {
    SCOPED_TRACE(s.what);
    const int32_t batch = store.NewBatchNo();
    const CST::OrderData working = Send(kA1, "rb2410", true, 3613, 1, "a", batch);
    const std::set<std::string> beforeA1 = KeysOf(kA1);
    if (*s.failure != '\0')
      market->server->Exchange().FailNextRequest(kA4, sim::RequestKind::OrderInsert, 31,
                                                 ToGbk(QString::fromUtf8(s.failure)));
    proxy.Hold();
    CST::OrderData member = LimitOrder(kA4, "rb2410", true, s.price, 1, batch);
    std::string text;
    ASSERT_TRUE(store.SendOrder(member, text)) << text;
    int rows = 0;
    EXPECT_FALSE(RepriceBatch(working, "3614", &rows));
    EXPECT_EQ(2, rows);
    proxy.Release();

    const QString said =
        QStringLiteral("改价失败：%1,rb2410,买入,上期所,委托号：(本地号").arg(QString::fromStdString(kA4));
    const QString why = QStringLiteral(",错误原因:%1").arg(QString::fromUtf8(s.reason));
    ASSERT_TRUE(Until([&] {
      Drain();
      return QRegularExpression(QRegularExpression::escape(said) + "\\d+\\)" + QRegularExpression::escape(why))
          .match(ToolTip())
          .hasMatch();
    })) << ToolTip().toStdString();
    EXPECT_FALSE(ToolTip().contains(QStringLiteral("未知"))) << ToolTip().toStdString();
    EXPECT_FALSE(ToolTip().contains(QStringLiteral("委托单的状态不允许改价"))) << ToolTip().toStdString();
    std::vector<CST::OrderData> resent;
    EXPECT_TRUE(Until([&] {
      resent = NewOrders(kA1, beforeA1);
      return resent.size() == 1 && resent[0].price() == 3614 && resent[0].status() == "a";
    }));
    // Seen: the next story starts with an empty pane.
    QTest::mouseClick(frame->NoticePane(), Qt::LeftButton);
    boxes.clear();
  }
  LogOutA4();
}

// Two batch 改价 of one order while its front holds the cancels: the first
// cancel takes the order off the book and the second price goes; the second
// cancel, refused since the order is already cancelled, is no failure.
TEST_F(ChangePriceCheckTest, SecondRepriceThatWentThroughLeavesNoFailure) {
  CGlobleData& store = *CGlobleDataManager::instance();
  HoldingProxy proxy(market->server->TradePort());
  LogInThrough(proxy);
  if (HasFatalFailure()) return;
  const int32_t batch = store.NewBatchNo();
  const CST::OrderData working = Send(kA4, "rb2410", true, 3615, 1, "a", batch);
  const std::set<std::string> before = KeysOf(kA4);
  const int64_t cancels = Cancels(kA4);
  proxy.Hold();
  EXPECT_FALSE(RepriceBatch(working, "3616"));
  EXPECT_FALSE(RepriceBatch(working, "3617"));
  proxy.Release();

  std::vector<CST::OrderData> resent;
  ASSERT_TRUE(Until([&] {
    resent = NewOrders(kA4, before);
    return resent.size() == 1 && resent[0].status() == "a";
  }));
  EXPECT_EQ(3617, resent[0].price());
  EXPECT_EQ("d", LiveStatus(working));
  EXPECT_TRUE(Until([&] { return Cancels(kA4) == cancels + 2; }));
  // The exchange has answered both cancels once its answer to a later order
  // is in; the store's worker has had the refusal.
  Inserts(kA4);
  EXPECT_FALSE(Until(
      [&] {
        Drain();
        return ToolTip().contains(QStringLiteral("失败"));
      },
      std::chrono::milliseconds(1000)))
      << ToolTip().toStdString();
  EXPECT_EQ(QStringLiteral("3617"), RowText(resent[0], kPriceColumn));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  LogOutA4();
}

}  // namespace
