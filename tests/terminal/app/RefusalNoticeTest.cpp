// What the trader is told of a cancel or a change of price that did not
// happen. Through the real main frame, its order pane and the cancel dialogs
// over the simulated exchange: a cancel the exchange refuses, single or in a
// batch, and a batch 改价 with refused members and a member whose cancel never
// comes back, each name the order and the reason in the notice pane, and stay
// readable there, however many order returns follow, until the trader clicks
// the pane and reads them all.
#include <QRegularExpression>
#include <atomic>

#include "BackProcessThread.h"
#include "HoldingProxy.h"
#include "OrderIdentityTestSupport.h"

using namespace identitytest;

namespace {

// The change-price worker's clock runs ahead by this much: a test jumps it
// past the 30 s a change of price waits for its cancel. Set before the store
// starts its worker (which the first test does), so no thread reads the clock
// while it is set.
std::atomic<DWORD> g_clockAhead{0};
class WorkerClock : public ::testing::Environment {
 public:
  void SetUp() override {
    CGlobleDataManager::instance()->BackProcess().SetClock([] { return GetTickCount() + g_clockAhead.load(); });
  }
};
::testing::Environment* const kClock = ::testing::AddGlobalTestEnvironment(new WorkerClock);
::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;
const std::string kA2 = SimMarket::kA2;
const std::string kA3 = SimMarket::kA3;
const char* const kRefusal = "报单已全成交或已撤销，不能再撤";
const char* const kTimeout = "30秒内未收到撤单回报，未按新价格下单";

class RefusalNoticeTest : public IdentityFrameTest {
 protected:
  void SetUp() override {
    IdentityFrameTest::SetUp();
    ASSERT_NE(kClock, nullptr);
    ASSERT_NE(kSimEnvironment, nullptr);
  }
  void RefuseNextCancel(const std::string& account) {
    market->server->Exchange().FailNextRequest(account, sim::RequestKind::OrderAction, 26,
                                               ToGbk(QString::fromUtf8(kRefusal)));
  }
  // "撤单失败：..." or "改价失败：..." of an rb2410 buy.
  static QString Said(const char* what, const CST::OrderData& o, const char* reason = kRefusal) {
    return QStringLiteral("%1：%2,rb2410,买入,上期所,委托号：%3,错误原因:%4")
        .arg(QString::fromUtf8(what), QString::fromStdString(o.account_no()),
             QString::fromStdString(textkit::Trim(o.sys_order())), QString::fromUtf8(reason));
  }
  QString ToolTip() const { return frame->NoticePane()->toolTip(); }
  // Ten order returns that have nothing to do with the refusal: resting
  // m2409 buys of another account, each answered.
  void TenOtherReturns(double firstPrice) {
    for (int i = 0; i < 10; ++i) Send(kA3, "m2409", true, firstPrice - i, 1, "a");
    Drain();
  }
  // The notice is still readable: in the pane when it is the latest, and in
  // the pane's list.
  void ExpectReadable(const QString& said, bool latest) {
    if (latest) EXPECT_TRUE(Notice().endsWith(said)) << Notice().toStdString();
    EXPECT_TRUE(ToolTip().contains(said)) << ToolTip().toStdString();
  }
};

TEST_F(RefusalNoticeTest, RefusedCancelNamesTheOrderAndStaysAfterTenReturns) {
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const CST::OrderData order = Send(kA1, "rb2410", true, 3621, 1, "a");
  RefuseNextCancel(kA1);
  DoubleClickOrder(order, 6);
  const QString said = Said("撤单失败", order);
  ASSERT_TRUE(Until([&] { return Notice() == said; })) << Notice().toStdString();
  EXPECT_TRUE(ToolTip().endsWith(said)) << ToolTip().toStdString();

  TenOtherReturns(3370);
  EXPECT_EQ(Notice(), said);
  ExpectReadable(said, true);
  EXPECT_EQ("a", LiveStatus(order));
  EXPECT_GE(RowOfOrder(order), 0);
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

TEST_F(RefusalNoticeTest, RefusedMemberOfABatchCancelIsNamedAndStaysAfterTenReturns) {
  const int32_t batch = CGlobleDataManager::instance()->NewBatchNo();
  std::vector<CST::OrderData> members;
  for (const std::string& account : {kA1, kA2, kA3})
    members.push_back(Send(account, "rb2410", true, 3622, 1, "a", batch));
  RefuseNextCancel(kA2);
  {
    ModalDriver driver;
    driver.On<CBatchCancelOrderDlg>([](CBatchCancelOrderDlg& d) {
      EXPECT_EQ(3, d.Grid().GetRowCount());
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickOrder(members[0], 6);
    EXPECT_TRUE(driver.Done());
  }
  const QString said = Said("撤单失败", members[1]);
  ASSERT_TRUE(Until([&] { return Notice() == said; })) << Notice().toStdString();
  EXPECT_TRUE(Until([&] { return LiveStatus(members[0]) == "d" && LiveStatus(members[2]) == "d"; }));

  TenOtherReturns(3360);
  ExpectReadable(said, true);
  EXPECT_EQ("a", LiveStatus(members[1]));
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
}

// A batch 改价 of four: one member is re-priced, the exchange refuses the
// cancels of two, and the fourth's front stops answering, so its cancel is
// not confirmed in time. All three notices stay readable, oldest first, after
// the batch's returns (the re-priced member's own, the late cancel's); a
// click lists them and the pane empties.
TEST_F(RefusalNoticeTest, BatchRepriceKeepsEveryRefusalAndTheTimeout) {
  const std::string kA4 = "80010004";
  CGlobleData& store = *CGlobleDataManager::instance();
  HoldingProxy proxy(market->server->TradePort());
  ASSERT_GT(proxy.Port(), 0);
  {
    CST::ReqLogin login = market->server.TradeLogin(kA4);
    login.set_svr_port(proxy.Port());
    std::string text;
    ASSERT_TRUE(store.Login(login, text)) << text;
    ASSERT_TRUE(Until([&] { return store.IsLoggedIn(kA4) && !store.IsStartingUp(kA4); }));
  }

  const int32_t batch = store.NewBatchNo();
  std::vector<CST::OrderData> members;
  for (const std::string& account : {kA1, kA2, kA3, kA4})
    members.push_back(Send(account, "rb2410", true, 3623, 1, "a", batch));
  const std::set<std::string> before = KeysOf(kA1);
  const std::set<std::string> beforeA4 = KeysOf(kA4);
  RefuseNextCancel(kA2);
  RefuseNextCancel(kA3);
  proxy.Hold();
  {
    ModalDriver driver;
    driver.On<CBatchCancelOrderDlg>([](CBatchCancelOrderDlg& d) {
      EXPECT_EQ(4, d.Grid().GetRowCount());
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editPrice, QStringLiteral("3624"));
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    DoubleClickOrder(members[0], 6);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_TRUE(boxes.empty()) << BoxTexts().join(",").toStdString();
  const QString refusedA2 = Said("改价失败", members[1]);
  const QString refusedA3 = Said("改价失败", members[2]);
  const QString timedOut = Said("改价失败", members[3], kTimeout);
  // The two refusals, and the re-priced member's new order.
  ASSERT_TRUE(Until([&] {
    return ToolTip().contains(refusedA2) && ToolTip().contains(refusedA3) && NewOrders(kA1, before).size() == 1 &&
           NewOrders(kA1, before)[0].status() == "a";
  })) << ToolTip().toStdString();
  Drain();
  EXPECT_EQ(frame->Notices().Kept().size(), 2u);

  // The fourth member's cancel has not come back when 30 s have passed.
  g_clockAhead += CBackProcessThread::kChangePriceTimeoutMs + 1000;
  ASSERT_TRUE(Until([&] { return Notice() == QStringLiteral("[共3条] ") + timedOut; })) << Notice().toStdString();
  proxy.Release();
  EXPECT_TRUE(Until([&] { return LiveStatus(members[3]) == "d"; }));
  Drain();
  // Nothing was sent again for it once its time was up.
  EXPECT_TRUE(NewOrders(kA4, beforeA4).empty());
  EXPECT_EQ("a", LiveStatus(members[1]));
  EXPECT_EQ("a", LiveStatus(members[2]));

  EXPECT_EQ(Notice(), QStringLiteral("[共3条] ") + timedOut);
  const QStringList lines = ToolTip().split('\n');
  ASSERT_EQ(lines.size(), 3) << ToolTip().toStdString();
  for (const QString& line : lines) EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  ").match(line).hasMatch());
  EXPECT_TRUE(lines[0].endsWith(refusedA2) || lines[0].endsWith(refusedA3)) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(refusedA2) || lines[1].endsWith(refusedA3)) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(timedOut)) << lines[2].toStdString();

  // A click lists them all, oldest first; then the trader has seen them.
  QTest::mouseClick(frame->NoticePane(), Qt::LeftButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.endsWith(lines.join('\n'))) << boxes[0].text.toStdString();
  EXPECT_TRUE(Notice().isEmpty());
  EXPECT_TRUE(ToolTip().isEmpty());

  CST::ReqLogOut logout;
  logout.set_account_no(kA4);
  std::string text;
  store.LogOut(logout, text);
  EXPECT_TRUE(Until([&] { return !store.IsLoggedIn(kA4); }));
}

}  // namespace
