// The trader's order stories, one a row of a table: what the trader did and
// what the exchange and the link did meanwhile, and what the trader sees at
// the end. Through the real main frame with its real views over the
// embedded exchange (its default limits), one account logged in through a
// relay that can hold its requests, mute its answers and cut its link.
//
// What is seen of the story's order: whether the order pane shows it, its
// 状态, 挂单量, 委托价, 成交均价 (as the grid shows them, decimals and all) and
// 批次号, from its row or, once the row has gone, as the order pages show the
// stored order; the notice kept for it (none, or one) and the error boxes
// (the last one's text); and that no "待报" row is left. A kept notice must outlast later returns.
//
// A story is a function that acts and returns its order; a new one is a row
// (its name, its function, what is seen) in kStories.
#include <QRegularExpression>

#include "BackProcessThread.h"
#include "HoldingProxy.h"
#include "OrderIdentityTestSupport.h"

using namespace identitytest;

namespace {

::testing::Environment* const kSimEnvironment = ::testing::AddGlobalTestEnvironment(new SimEnvironment);

const std::string kA1 = SimMarket::kA1;
const std::string kA2 = SimMarket::kA2;
const std::string kA3 = SimMarket::kA3;
// Logged in through the relay.
const std::string kLinked = "80010004";

// What the trader sees at the end of a story. In the texts "{a}" stands for
// the order's account, "{n}" for its exchange number, "{b}" for the story's
// batch number.
struct Seen {
  bool row;                   // the order pane shows the order
  const char* status;         // 状态
  const char* working;        // 挂单量
  const char* price;          // 委托价
  const char* average;        // 成交均价
  const char* batch;          // 批次号
  const char* notice;         // the one notice kept for it; "" none
  int boxes;                  // error boxes shown
  const char* box = nullptr;  // the last box's text; nullptr: the notice
};

class OrderStoriesTest;
struct Story {
  const char* name;
  CST::OrderData (*act)(OrderStoriesTest&);
  Seen seen;
};

void PrintTo(const Story& story, std::ostream* os) { *os << story.name; }

class OrderStoriesTest : public IdentityFrameTest, public ::testing::WithParamInterface<Story> {
 public:
  using IdentityFrameTest::Grid;
  using IdentityFrameTest::QuoteOf;
  using IdentityFrameTest::RepriceBatch;
  using IdentityFrameTest::RepriceOne;
  using ReturnFrameTest::Drain;
  using ReturnFrameTest::frame;
  using ReturnFrameTest::market;
  using ReturnFrameTest::RowOfOrder;
  using ShellTest::boxes;
  using ShellTest::BoxTexts;
  QString NoticeText() const { return Notice(); }

  CGlobleData& store = *CGlobleDataManager::instance();
  int32_t batch = 0;

  // The relay of kLinked, logged in once for the program.
  static HoldingProxy& Relay() {
    static HoldingProxy* relay = new HoldingProxy(SimMarket::Get().server->TradePort());
    return *relay;
  }
  void LinkThroughRelay() {
    static bool linked = false;
    if (!linked) {
      CST::ReqLogin login = market->server.TradeLogin(kLinked);
      login.set_svr_port(Relay().Port());
      std::string text;
      ASSERT_TRUE(store.Login(login, text)) << text;
      linked = true;
    }
    ASSERT_TRUE(Until([&] { return StartedUp(); }));
  }
  // The account's start-up has answered to its last query (the investor's):
  // nothing of it is on the link any more when a story mutes or cuts it.
  bool StartedUp() {
    return store.IsLoggedIn(kLinked) && !store.IsStartingUp(kLinked) &&
           StoreTestAccess(store).m_mapAccountInfo.Contains(kLinked);
  }

  // The rb2410 book: the bids of the standard book, asks only from `ask`
  // (lots) and then far above, out of the stories' reach.
  void AskOnly(double ask, int lots) {
    sim::Book book = BookAround(3640, 3700, 100000);
    book.asks[0] = sim::Level{ask, lots};
    ASSERT_TRUE(market->server->Exchange().SetBook("rb2410", book));
  }

  // An rb2410 order sent as the order entries send it.
  static CST::OrderData Order(const std::string& account, double price, int vol, int batchNo = 0) {
    return LimitOrder(account, "rb2410", true, price, vol, batchNo);
  }
  // Sends it and waits until the store holds a new order of the account at
  // that price in one of the states; that order.
  CST::OrderData SendUntil(CST::OrderData o, const char* statuses) {
    const std::set<std::string> before = KeysOf(o.account_no());
    std::string text;
    EXPECT_TRUE(store.SendOrder(o, text)) << text;
    CST::OrderData stored;
    EXPECT_TRUE(Until([&] {
      for (const CST::OrderData& n : NewOrders(o.account_no(), before))
        if (n.price() == o.price() && n.status().size() == 1 &&
            std::string(statuses).find(n.status()) != std::string::npos) {
          stored = n;
          return true;
        }
      return false;
    })) << o.price()
        << " " << statuses;
    return stored;
  }
  // The send of account at price that waits for its first return; empty when none.
  CST::OrderData Waiting(const std::string& account, double price) {
    const std::vector<CST::OrderData> sends =
        store.CopySentOrders([&](const CST::OrderData& s) { return s.account_no() == account && s.price() == price; });
    return sends.empty() ? CST::OrderData() : sends.back();
  }
  // Sends and waits for its "待报" row; the send's record.
  CST::OrderData SendWaiting(CST::OrderData o) {
    std::string text;
    EXPECT_TRUE(store.SendOrder(o, text)) << text;
    CST::OrderData sent;
    EXPECT_TRUE(Until([&] {
      Drain();
      sent = Waiting(o.account_no(), o.price());
      return sent.private_no() > 0 && RowOfOrder(sent) >= 0;
    }));
    return sent;
  }
  // Double click on the 状态 column of the order's row: with 双击撤单 on, a
  // cancel (of a "待报" row: filed with the send).
  void DoubleClickStatus(const CST::OrderData& o) {
    ASSERT_TRUE(Until([&] {
      Drain();
      return RowOfOrder(o) >= 0;
    }));
    DoubleClickCell(Grid(), RowOfOrder(o), DisplayColumnOf(Grid(), 3));
  }
  // Cuts the relay's link and waits until the account is out and back.
  void CutAndWaitForReconnect() {
    StoreTestAccess(store).m_mapAccountInfo.Erase(kLinked);
    Relay().Cut();
    ASSERT_TRUE(Until([&] { return !store.IsLoggedIn(kLinked) || store.IsStartingUp(kLinked); }));
    ASSERT_TRUE(Until([&] { return StartedUp(); }, std::chrono::milliseconds(30000)));
  }
  // The deals the store holds of an order.
  static int DealsOf(const CST::OrderData& o) {
    int n = 0;
    for (const CST::DealData& d : CGlobleDataManager::instance()->AccountDeals(o.account_no()))
      n += d.exch() == o.exch() && d.sys_order() == o.sys_order() && d.trading_day() == o.order_date() ? 1 : 0;
    return n;
  }

 protected:
  void SetUp() override {
    IdentityFrameTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(kSimEnvironment, nullptr);
    CConfigManager::instance()->m_SystemParametorSet.set_showerrordlgtype(1);
    LinkThroughRelay();
  }
  void TearDown() override {
    // Nothing of a story works on into the next.
    for (const std::string& account : {kA1, kA2, kA3, kLinked}) {
      for (const CST::OrderData& o : SimMarket::OrdersOf(account)) {
        if (!CST::IsWorkingStatus(o.status()) || o.price() == SimMarket::kMarkerPrice) continue;
        CST::OrderData cancel = OrderNameOf(o);
        std::string text;
        store.SendDelOrder(cancel, text);
        EXPECT_TRUE(Until([&] { return !CST::IsWorkingStatus(LiveStatus(o)); })) << o.price();
      }
    }
    Drain();
    CConfigManager::instance()->m_SystemParametorSet.set_showerrordlgtype(0);
    CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(0);
    IdentityFrameTest::TearDown();
  }

  // The cells the trader sees of the order: its row's, or the stored
  // order's as the pages show it (data columns from 1).
  GridRow SeenCells(const CST::OrderData& o) {
    const int row = RowOfOrder(o);
    if (row >= 0) return RowAt(Grid(), row);
    CST::OrderData live = Live(o);
    if (live.account_no().empty()) live = o;
    GridRow cells = returnrows::OrderCells(live, returnrows::ContractDecimals(store, live.contract()));
    cells.insert(cells.begin(), Grid_Cell_tag());
    return cells;
  }
  QString Fill(const char* text, const CST::OrderData& o) const {
    QString out = QString::fromUtf8(text);
    out.replace(QStringLiteral("{a}"), QString::fromStdString(o.account_no()));
    out.replace(QStringLiteral("{n}"), QString::fromStdString(textkit::Trim(Live(o).sys_order())));
    out.replace(QStringLiteral("{l}"), QString::number(Live(o).local_no()));
    out.replace(QStringLiteral("{b}"), QString::number(batch));
    return out;
  }
};

QString CellText(GridRow cells, size_t column) {
  return column < cells.size() ? FromGbk(GridCellText(cells[column])) : QStringLiteral("<none>");
}

// --- the stories ---

CST::OrderData Accepted(OrderStoriesTest& t) { return t.SendUntil(t.Order(kA1, 3601, 1), "a"); }

CST::OrderData PartlyFilled(OrderStoriesTest& t) {
  t.AskOnly(3655, 1);
  return t.SendUntil(t.Order(kA1, 3660, 2), "p");
}

CST::OrderData WhollyFilledAtTwoPrices(OrderStoriesTest& t) {
  sim::Book book = BookAround(3640, 3700, 100000);
  book.asks[0] = sim::Level{3655, 1};
  book.asks[1] = sim::Level{3656, 1};
  EXPECT_TRUE(t.market->server->Exchange().SetBook("rb2410", book));
  return t.SendUntil(t.Order(kA1, 3660, 2), "c");
}

CST::OrderData RefusedByTheExchange(OrderStoriesTest& t) {
  // Above the day's upper limit (3869).
  return t.SendUntil(t.Order(kA1, 3900, 1), "e");
}

CST::OrderData RefusedByTheFront(OrderStoriesTest& t) {
  // A close of a position the account does not hold.
  CST::OrderData close = LimitOrder(kA2, "m2409", false, 3380, 1);
  close.set_eo_flag("1");
  return t.SendUntil(close, "e");
}

CST::OrderData CancelRefused(OrderStoriesTest& t) {
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const CST::OrderData order = t.SendUntil(t.Order(kA1, 3602, 1), "a");
  t.market->server->Exchange().FailNextRequest(kA1, sim::RequestKind::OrderAction, 26,
                                               ToGbk(QStringLiteral("报单已全成交或已撤销，不能再撤")));
  t.DoubleClickStatus(order);
  EXPECT_TRUE(Until([&] { return t.frame->Notices().HasKept(); })) << t.NoticeText().toStdString();
  return order;
}

CST::OrderData RepricedThroughTheCancelDialog(OrderStoriesTest& t) {
  const CST::OrderData order = t.SendUntil(t.Order(kA1, 3603, 1), "a");
  const std::set<std::string> before = KeysOf(kA1);
  {
    ModalDriver driver;
    driver.On<CCancelAndChgPriceOrderDlg>([](CCancelAndChgPriceOrderDlg& d) {
      ClickBox(d.m_chkChangePrice);
      QTest::keyClicks(d.m_editNewPrice, QStringLiteral("3604"));
      QTest::mouseClick(d.m_btnConfirm, Qt::LeftButton);
    });
    t.DoubleClickStatus(order);
    EXPECT_TRUE(driver.Done());
  }
  EXPECT_TRUE(Until([&] { return LiveStatus(order) == "d"; }));
  CST::OrderData repriced;
  EXPECT_TRUE(Until([&] {
    for (const CST::OrderData& n : NewOrders(kA1, before))
      if (n.price() == 3604 && n.status() == "a") repriced = n;
    return !repriced.account_no().empty();
  }));
  EXPECT_EQ(t.RowOfOrder(order), -1);
  return repriced;
}

CST::OrderData CancelledTwiceTheSecondRefused(OrderStoriesTest& t) {
  // Two cancels on their way at once: the exchange refuses the second, as
  // the order is cancelled already. That is no failure.
  const CST::OrderData order = t.SendUntil(t.Order(kA1, 3605, 1), "a");
  const int64_t cancels = Cancels(kA1);
  for (int i = 0; i < 2; ++i) {
    CST::OrderData cancel = OrderNameOf(order);
    std::string text;
    EXPECT_TRUE(t.store.SendDelOrder(cancel, text)) << text;
  }
  EXPECT_TRUE(Until([&] { return Cancels(kA1) == cancels + 2 && LiveStatus(order) == "d"; }));
  t.market->SettledInserts(kA1);  // the refusal has come back too
  return order;
}

CST::OrderData FirstReturnLostInAReconnect(OrderStoriesTest& t) {
  // The order reaches the exchange, its answers do not reach the terminal
  // before the link goes; the trader cancels the "待报" row meanwhile.
  CConfigManager::instance()->m_OrderParametorSet.set_dbclickcancel(1);
  const int64_t inserts = t.market->Inserts(kLinked);
  OrderStoriesTest::Relay().Mute();
  const CST::OrderData sent = t.SendWaiting(t.Order(kLinked, 3606, 1));
  EXPECT_TRUE(Until([&] { return t.market->Inserts(kLinked) == inserts + 1; }));
  t.DoubleClickStatus(sent);
  t.Drain();
  EXPECT_TRUE(t.boxes.empty()) << t.BoxTexts().join(",").toStdString();
  t.CutAndWaitForReconnect();
  CST::OrderData order;
  EXPECT_TRUE(Until([&] {
    for (const CST::OrderData& o : SimMarket::OrdersOf(kLinked))
      if (o.price() == 3606 && o.private_no() == sent.private_no() && o.status() == "d") order = o;
    return !order.account_no().empty();
  })) << "the filed cancel never went";
  return order.account_no().empty() ? sent : order;
}

CST::OrderData SendLostWithTheLink(OrderStoriesTest& t) {
  // The request never leaves the relay before the link goes.
  const int64_t inserts = t.market->Inserts(kLinked);
  OrderStoriesTest::Relay().Hold();
  const CST::OrderData sent = t.SendWaiting(t.Order(kLinked, 3607, 1));
  t.CutAndWaitForReconnect();
  EXPECT_TRUE(Until([&] {
    t.Drain();
    return t.store.CopySentOrders([](const CST::OrderData&) { return true; }).empty() && t.RowOfOrder(sent) >= 0 &&
           CellText(RowAt(t.Grid(), t.RowOfOrder(sent)), 3) == QStringLiteral("错误委托");
  }));
  EXPECT_EQ(inserts, t.market->Inserts(kLinked));
  return sent;
}

CST::OrderData FilledWhileTheLinkWasDown(OrderStoriesTest& t) {
  const CST::OrderData order = t.SendUntil(t.Order(kLinked, 3655, 3), "a");
  t.AskOnly(3650, 1);
  EXPECT_TRUE(Until([&] { return Live(order).cvol() == 1; }));
  // The second lot trades while the terminal hears nothing.
  OrderStoriesTest::Relay().Mute();
  t.AskOnly(3652, 1);
  t.market->server->Exchange().Flush();
  t.CutAndWaitForReconnect();
  // The start-up's answers: the order with two lots, and their deals.
  EXPECT_TRUE(Until([&] { return Live(order).cvol() == 2 && OrderStoriesTest::DealsOf(Live(order)) == 2; }))
      << Live(order).cvol();
  t.AskOnly(3654, 1);
  EXPECT_TRUE(Until([&] { return LiveStatus(order) == "c"; }));
  return order;
}

CST::OrderData BatchWithAMemberHeldBack(OrderStoriesTest& t) {
  t.batch = t.store.NewBatchNo();
  OrderStoriesTest::Relay().Hold();
  const CST::OrderData sent = t.SendWaiting(t.Order(kLinked, 3608, 1, t.batch));
  t.SendUntil(t.Order(kA1, 3608, 1, t.batch), "a");
  // Held back, the member shows "待报" with its batch.
  const GridRow waiting = RowAt(t.Grid(), t.RowOfOrder(sent));
  EXPECT_EQ(CellText(waiting, 3), QStringLiteral("待报"));
  EXPECT_EQ(CellText(waiting, 2), QString::number(t.batch));
  const std::set<std::string> before = KeysOf(kLinked);
  OrderStoriesTest::Relay().Release();
  CST::OrderData order;
  EXPECT_TRUE(Until([&] {
    for (const CST::OrderData& n : NewOrders(kLinked, before))
      if (n.price() == 3608 && n.status() == "a") order = n;
    return !order.account_no().empty();
  }));
  return order.account_no().empty() ? sent : order;
}

// A new price refused by the 撤单 dialog's own check: the order works on,
// nothing is cancelled and nothing sent.
CST::OrderData RepriceRefused(OrderStoriesTest& t, double price, const char* typed) {
  t.QuoteOf("rb2410");  // the day's limits
  const CST::OrderData order = t.SendUntil(t.Order(kA1, price, 2), "a");
  const std::set<std::string> before = KeysOf(kA1);
  const int64_t cancels = Cancels(kA1);
  EXPECT_TRUE(t.RepriceOne(order, typed)) << "the dialog stays open for another price";
  // Whatever the terminal sent has reached the exchange by now.
  t.market->SettledInserts(kA1);
  EXPECT_EQ(cancels, Cancels(kA1)) << "nothing cancelled";
  EXPECT_TRUE(NewOrders(kA1, before).empty());
  return order;
}

CST::OrderData RepriceOffTheTickRefused(OrderStoriesTest& t) { return RepriceRefused(t, 3601, "3601.5"); }

CST::OrderData RepriceAboveTheLimitRefused(OrderStoriesTest& t) { return RepriceRefused(t, 3602, "3900"); }

// Working buys of kA1, kA2 and kA3 under one new batch number; kA1's first.
std::vector<CST::OrderData> WorkingBatch(OrderStoriesTest& t, double price) {
  t.QuoteOf("rb2410");
  t.batch = t.store.NewBatchNo();
  std::vector<CST::OrderData> members;
  for (const std::string& account : {kA1, kA2, kA3})
    members.push_back(t.SendUntil(t.Order(account, price, 2, t.batch), "a"));
  return members;
}

CST::OrderData BatchRepriceOffTheTickRefused(OrderStoriesTest& t) {
  const std::vector<CST::OrderData> members = WorkingBatch(t, 3606);
  std::vector<std::set<std::string>> before;
  std::vector<int64_t> cancels;
  for (const CST::OrderData& m : members) {
    before.push_back(KeysOf(m.account_no()));
    cancels.push_back(Cancels(m.account_no()));
  }
  const int32_t highest = t.store.m_nMaxBatchNo.load();
  EXPECT_TRUE(t.RepriceBatch(members[0], "3601.5")) << "the dialog stays open for another price";
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& account = members[i].account_no();
    t.market->SettledInserts(account);
    EXPECT_EQ(cancels[i], Cancels(account)) << account << ": nothing cancelled";
    EXPECT_EQ("a", LiveStatus(members[i])) << account;
    EXPECT_TRUE(NewOrders(account, before[i]).empty()) << account;
  }
  EXPECT_EQ(highest, t.store.m_nMaxBatchNo.load()) << "no batch number taken";
  return members[0];
}

CST::OrderData BatchRepriceDone(OrderStoriesTest& t) {
  const std::vector<CST::OrderData> members = WorkingBatch(t, 3608);
  std::vector<std::set<std::string>> before;
  for (const CST::OrderData& m : members) before.push_back(KeysOf(m.account_no()));
  EXPECT_FALSE(t.RepriceBatch(members[0], "3609"));
  t.batch = t.store.m_nMaxBatchNo.load();
  EXPECT_NE(t.batch, members[0].algo_no()) << "a new batch number";
  std::vector<CST::OrderData> repriced;
  for (size_t i = 0; i < members.size(); ++i) {
    const std::string& account = members[i].account_no();
    EXPECT_TRUE(Until([&] { return LiveStatus(members[i]) == "d"; })) << account;
    std::vector<CST::OrderData> resent;
    EXPECT_TRUE(Until([&] {
      resent = NewOrders(account, before[i]);
      return resent.size() == 1 && resent[0].status() == "a";
    })) << account;
    if (resent.size() != 1) return members[0];
    EXPECT_EQ(2, resent[0].vol()) << account;
    EXPECT_EQ(t.batch, resent[0].algo_no()) << account;
    repriced.push_back(resent[0]);
  }
  // The old rows are gone; the other members' new rows show as kA1's does.
  EXPECT_TRUE(Until([&] {
    t.Drain();
    for (size_t i = 0; i < members.size(); ++i)
      if (t.RowOfOrder(members[i]) >= 0 || t.RowOfOrder(repriced[i]) < 0) return false;
    return true;
  }));
  for (size_t i = 1; i < repriced.size(); ++i) {
    const GridRow cells = RowAt(t.Grid(), std::max(0, t.RowOfOrder(repriced[i])));
    EXPECT_EQ(CellText(cells, 3), QStringLiteral("已经报入")) << repriced[i].account_no();
    EXPECT_EQ(CellText(cells, 8), QStringLiteral("3609")) << repriced[i].account_no();
    EXPECT_EQ(CellText(cells, 2), QString::number(t.batch)) << repriced[i].account_no();
  }
  return repriced[0];
}

const Story kStories[] = {
    {"Accepted", Accepted, {true, "已经报入", "1", "3601", "0", "-", "", 0}},
    {"PartlyFilled", PartlyFilled, {true, "部分成交", "1", "3660", "3655", "-", "", 0}},
    {"WhollyFilledAtTwoPrices", WhollyFilledAtTwoPrices, {false, "全部成交", "0", "3660", "3656", "-", "", 0}},
    {"RefusedByTheExchange",
     RefusedByTheExchange,
     {true, "错误委托", "0", "3900", "0", "-",
      "下单失败：{a},rb2410,买入,开仓,1,3900,委托号：(本地号{l}),错误原因:已撤单报单被拒绝:价格超出涨跌停板", 1}},
    {"RefusedByTheFront",
     RefusedByTheFront,
     {true, "错误委托", "0", "3380", "0", "-",
      "下单失败：{a},m2409,卖出,平仓,1,3380,委托号：(本地号{l}),错误原因:CTP:平仓量超过持仓量", 1}},
    {"CancelRefused",
     CancelRefused,
     {true, "已经报入", "1", "3602", "0", "-",
      "撤单失败：{a},rb2410,买入,上期所,委托号：{n},错误原因:报单已全成交或已撤销，不能再撤", 0}},
    {"RepricedThroughTheCancelDialog",
     RepricedThroughTheCancelDialog,
     {true, "已经报入", "1", "3604", "0", "-", "", 0}},
    {"CancelledTwiceTheSecondRefused",
     CancelledTwiceTheSecondRefused,
     {false, "全部撤销", "0", "3605", "0", "-", "", 0}},
    {"FirstReturnLostInAReconnect", FirstReturnLostInAReconnect, {false, "全部撤销", "0", "3606", "0", "-", "", 0}},
    {"SendLostWithTheLink",
     SendLostWithTheLink,
     {true, "错误委托", "0", "3607", "0", "-",
      "下单失败：{a},rb2410,买入,开仓,1,3607,委托号：(本地号{l}),错误原因:报单未到达交易所(连接中断)，请核对后重新下单",
      1}},
    {"FilledWhileTheLinkWasDown", FilledWhileTheLinkWasDown, {false, "全部成交", "0", "3655", "3652", "-", "", 0}},
    {"BatchWithAMemberHeldBack", BatchWithAMemberHeldBack, {true, "已经报入", "1", "3608", "0", "{b}", "", 0}},
    {"RepriceOffTheTickRefused",
     RepriceOffTheTickRefused,
     {true, "已经报入", "2", "3601", "0", "-", "", 1, "价格不是最小变动价位的整数倍(价格3601.5,最小变动价位1)"}},
    {"RepriceAboveTheLimitRefused",
     RepriceAboveTheLimitRefused,
     {true, "已经报入", "2", "3602", "0", "-", "", 1, "价格超出涨跌停板(价格3900,涨停价3869)"}},
    {"BatchRepriceOffTheTickRefused",
     BatchRepriceOffTheTickRefused,
     {true, "已经报入", "2", "3606", "0", "{b}", "", 1,
      "rb2410,价格不是最小变动价位的整数倍(价格3601.5,最小变动价位1)"}},
    {"BatchRepriceDone", BatchRepriceDone, {true, "已经报入", "2", "3609", "0", "{b}", "", 0}},
};

TEST_P(OrderStoriesTest, WhatTheTraderSees) {
  const Story& story = GetParam();
  const size_t kept = frame->Notices().Kept().size();
  boxes.clear();
  const CST::OrderData order = story.act(*this);
  ASSERT_FALSE(HasFatalFailure());
  const Seen& seen = story.seen;
  // The store holds a return a moment before it is posted to the windows:
  // what is seen is what the pane shows once it has come.
  Until([&] {
    Drain();
    return (RowOfOrder(order) >= 0) == seen.row && !ColumnTexts(Grid(), 3).contains(QStringLiteral("待报"));
  });

  EXPECT_EQ(seen.row, RowOfOrder(order) >= 0);
  const GridRow cells = SeenCells(order);
  EXPECT_EQ(CellText(cells, 3), QString::fromUtf8(seen.status));
  EXPECT_EQ(CellText(cells, 7), QString::fromUtf8(seen.working)) << "挂单量";
  EXPECT_EQ(CellText(cells, 8), QString::fromUtf8(seen.price)) << "委托价";
  EXPECT_EQ(CellText(cells, 12), QString::fromUtf8(seen.average)) << "成交均价";
  EXPECT_EQ(CellText(cells, 2), Fill(seen.batch, order)) << "批次号";
  EXPECT_FALSE(ColumnTexts(Grid(), 3).contains(QStringLiteral("待报"))) << "a 待报 row is left";

  const QString notice = Fill(seen.notice, order);
  const auto& notices = frame->Notices().Kept();
  if (notice.isEmpty()) {
    EXPECT_EQ(notices.size(), kept) << NoticeText().toStdString();
  } else {
    ASSERT_EQ(notices.size(), kept + 1) << NoticeText().toStdString();
    EXPECT_EQ(QString::fromStdString(notices.back().text), notice);
  }
  EXPECT_EQ(static_cast<int>(boxes.size()), seen.boxes) << BoxTexts().join("\n").toStdString();
  if (seen.boxes > 0 && !boxes.empty())
    EXPECT_EQ(boxes.back().text, seen.box != nullptr ? Fill(seen.box, order) : notice);

  // Later returns take no kept notice away.
  Send(kA3, "m2409", true, 3370, 1, "a");
  Send(kA3, "m2409", true, 3369, 1, "a");
  Drain();
  EXPECT_EQ(frame->Notices().Kept().size(), notice.isEmpty() ? kept : kept + 1);
  if (!notice.isEmpty()) EXPECT_TRUE(NoticeText().endsWith(notice)) << NoticeText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stories, OrderStoriesTest, ::testing::ValuesIn(kStories),
                         [](const ::testing::TestParamInfo<Story>& info) { return std::string(info.param.name); });

}  // namespace
