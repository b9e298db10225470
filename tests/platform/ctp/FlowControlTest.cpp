// The platform's flow control as our trader API and the simulator's trade
// front apply it, and the awkward orders of events the front can produce.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

#include "SimClients.h"
#include "TestWait.h"

using namespace simtest;
using std::chrono::milliseconds;

namespace {

// The instrument for the orders and for the book that EventOrder sets.
const char kRebar[] = "rb2410";

// Starts a simulator whose trade front applies the given limits.
std::unique_ptr<sim::SimServer> SimWith(const sim::FrontLimits& limits) {
  return StartSim([&](sim::SimServer::Config& c) { c.limits = limits; });
}

// Only the broker and account are filled in; every other filter field stays empty.
CThostFtdcQryTradingAccountField FundsQuery(const std::string& account) {
  auto q = Zeroed<CThostFtdcQryTradingAccountField>();
  std::strcpy(q.BrokerID, kBroker);
  std::strcpy(q.InvestorID, account.c_str());
  return q;
}

CThostFtdcQryInvestorPositionField PositionQuery(const std::string& account) {
  auto q = Zeroed<CThostFtdcQryInvestorPositionField>();
  std::strcpy(q.BrokerID, kBroker);
  std::strcpy(q.InvestorID, account.c_str());
  return q;
}

// Counts the requests of one kind that the exchange has recorded for the account. Tests flush the
// exchange first wherever they need a settled count.
std::int64_t Arrived(sim::SimServer& server, const std::string& account, sim::RequestKind kind) {
  return server.Exchange().AccountCounters(account).of(kind);
}

}  // namespace

// ---- query flow control in the client API ----------------------------------

TEST(QueryFlowControl, SecondQueryBeforeTheFirstIsAnsweredReturnsMinusTwoAndSendsNothing) {
  auto server = SimWith(sim::FrontLimits());
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010001"));
  // The first answer never ends: its last record is held back.
  server->Exchange().HoldBackLastRecord("80010001", sim::RequestKind::QryPosition);
  auto position = PositionQuery("80010001");
  ASSERT_EQ(0, t.api->ReqQryInvestorPosition(&position, 10));
  // At least one position record has arrived, so the query is under way but its last record is
  // still missing.
  ASSERT_TRUE(t.spi->WaitCount("position", 1));
  std::this_thread::sleep_for(milliseconds(1100));  // past the rate's second

  auto funds = FundsQuery("80010001");
  // Both queries are refused with -2 even though the rate's second has passed, and even for a
  // repeat of the open query's own type. The unanswered query alone blocks them.
  EXPECT_EQ(-2, t.api->ReqQryTradingAccount(&funds, 11));
  EXPECT_EQ(-2, t.api->ReqQryInvestorPosition(&position, 12));
  // Once the exchange is flushed, neither refused query shows up there; only the first position
  // query does.
  server->Exchange().Flush();
  EXPECT_EQ(0, Arrived(*server, "80010001", sim::RequestKind::QryTradingAccount));
  EXPECT_EQ(1, Arrived(*server, "80010001", sim::RequestKind::QryPosition));
  for (const auto& a : t.spi->Answers("position")) EXPECT_FALSE(a.last) << "the answer stays without its last record";

  // Orders are not queries: they go out meanwhile.
  ASSERT_EQ(0, t.Confirm());
  // Status Unknown is the acknowledgement, so the insert went through while the query was still
  // open.
  const auto ref = t.Insert(t.Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3640, 1));
  EXPECT_TRUE(t.WaitStatus(ref, THOST_FTDC_OST_Unknown));

  // A new login ends the wait.
  ASSERT_EQ(0, t.Login("80010001"));
  EXPECT_EQ(0, t.api->ReqQryTradingAccount(&funds, 13));
  EXPECT_FALSE(t.spi->WaitAnswer("account", 13).empty());
}

// A caller that gives up on an unanswered query ends it: the wait is over
// at once, and the API raises an error answer for it after what it already
// raised. Each cause of a refusal has its own code.
TEST(QueryFlowControl, EndQueryEndsTheWaitAndRaisesItsErrorAnswer) {
  auto server = SimWith(sim::FrontLimits());
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010001"));
  server->Exchange().HoldBackLastRecord("80010001", sim::RequestKind::QryPosition);
  auto position = PositionQuery("80010001");
  // This sets up the same held-back position query as the test above.
  ASSERT_EQ(THOST_REQ_OK, t.api->ReqQryInvestorPosition(&position, 30));
  ASSERT_TRUE(t.spi->WaitCount("position", 1));
  std::this_thread::sleep_for(milliseconds(1100));  // past the rate's second
  auto funds = FundsQuery("80010001");
  EXPECT_EQ(THOST_REQ_QUERY_UNANSWERED, t.api->ReqQryTradingAccount(&funds, 31));

  // EndQuery returns true for the open request id 30. The error answer carries that id, the
  // caller's code and text, and is marked last.
  ASSERT_TRUE(t.api->EndQuery(30, -11, "gave up"));
  const auto errors = t.spi->WaitAnswer("error", 30);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(-11, errors[0].errorId);
  EXPECT_EQ("gave up", errors[0].errorMsg);
  EXPECT_TRUE(errors[0].last);
  // Sent: the front, whose own count still holds the first query, turns it
  // away with its flow-control answer.
  EXPECT_EQ(THOST_REQ_OK, t.api->ReqQryTradingAccount(&funds, 32));
  const auto refused = t.spi->WaitAnswer("error", 32);
  ASSERT_EQ(1u, refused.size());
  EXPECT_EQ(90, refused[0].errorId);
  // A null record is refused before anything is sent.
  EXPECT_EQ(THOST_REQ_NULL_RECORD, t.api->ReqQryTradingAccount(nullptr, 33));
  // The five refusal codes are distinct: a set of them keeps all five.
  EXPECT_EQ(5u, std::set<int>({THOST_REQ_NOT_CONNECTED, THOST_REQ_QUERY_UNANSWERED, THOST_REQ_OVER_RATE,
                               THOST_REQ_QUEUE_FULL, THOST_REQ_NULL_RECORD})
                    .size());
}

TEST(QueryFlowControl, TwoQueriesWithinOneSecondReturnMinusThree) {
  auto server = SimWith(sim::FrontLimits());
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010002"));
  auto funds = FundsQuery("80010002");
  ASSERT_EQ(0, t.api->ReqQryTradingAccount(&funds, 20));
  ASSERT_FALSE(t.spi->WaitAnswer("account", 20).empty());
  // Taken after the first answer arrives, so the next query falls inside the same second.
  const auto answered = std::chrono::steady_clock::now();

  const int rc = t.api->ReqQryTradingAccount(&funds, 21);
  // The -3 is checked only if the call came within 900 ms. On a slow run the second may already
  // have passed, and then 0 is also right.
  if (std::chrono::steady_clock::now() - answered < milliseconds(900)) {
    EXPECT_EQ(-3, rc);
  }
  server->Exchange().Flush();
  // The refused query never left the client: only query 20 arrived.
  EXPECT_EQ(1, Arrived(*server, "80010002", sim::RequestKind::QryTradingAccount));

  // 1050 ms puts the next query past the rate's second, so it is sent and answered.
  std::this_thread::sleep_for(milliseconds(1050));
  EXPECT_EQ(0, t.api->ReqQryTradingAccount(&funds, 22));
  EXPECT_FALSE(t.spi->WaitAnswer("account", 22).empty());
  // The front refused nothing, because the client held the second query back itself.
  EXPECT_EQ(0, server->Trade().Flow().queriesRefused);
}

TEST(QueryFlowControl, FrontWithoutLimitsLeavesTheClientUnlimited) {
  auto server = SimWith(sim::FrontLimits::Unlimited());
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010003"));
  auto funds = FundsQuery("80010003");
  // Five queries back to back all return 0; the client applies no rate of its own.
  for (int id = 30; id < 35; ++id) EXPECT_EQ(0, t.api->ReqQryTradingAccount(&funds, id));
  EXPECT_FALSE(t.spi->WaitAnswer("account", 34).empty());
}

// A client that does not hold back (here: one that logged in before the front
// applied limits) gets the front's own answer for the query over the rate.
TEST(QueryFlowControl, FrontAnswersAnOverRateQueryWithQueryNotReady) {
  auto server = SimWith(sim::FrontLimits::Unlimited());
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010004"));
  // The limits take effect only after this login, so the client does not hold back.
  server->Trade().SetLimits(sim::FrontLimits());
  auto funds = FundsQuery("80010004");
  ASSERT_EQ(0, t.api->ReqQryTradingAccount(&funds, 40));
  ASSERT_FALSE(t.spi->WaitAnswer("account", 40).empty());
  // The second query inside the second is sent (0). The front answers it with error 90, marked
  // last, and never passes it to the exchange.
  ASSERT_EQ(0, t.api->ReqQryTradingAccount(&funds, 41));
  const auto errors = t.spi->WaitAnswer("error", 41);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(90, errors[0].errorId);
  EXPECT_EQ("CTP:查询未就绪，请稍后重试", errors[0].errorMsg);
  EXPECT_TRUE(errors[0].last);
  EXPECT_EQ(1, server->Trade().Flow().queriesRefused);
  EXPECT_EQ(1, Arrived(*server, "80010004", sim::RequestKind::QryTradingAccount));
}

// ---- message and order flow control at the front ---------------------------

TEST(MessageFlowControl, BurstOfTenOrdersReachesTheExchangeAsSixThenFourInTheNextSecond) {
  auto server = SimWith(sim::FrontLimits());
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010005"));
  ASSERT_EQ(0, t.Confirm());
  std::this_thread::sleep_for(milliseconds(1050));  // a fresh second for the burst

  const auto start = std::chrono::steady_clock::now();
  // Ten inserts in one go. With the default limits six reach the exchange at once and the other
  // four are held.
  for (int i = 0; i < 10; ++i) t.Insert(t.Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3600, 1));
  ASSERT_TRUE(t.spi->WaitUntil([&] { return Arrived(*server, "80010005", sim::RequestKind::OrderInsert) >= 6; }));
  // The exact count of six is checked only within 800 ms. After that the next second may already
  // have released more.
  if (std::chrono::steady_clock::now() - start < milliseconds(800)) {
    EXPECT_EQ(6, Arrived(*server, "80010005", sim::RequestKind::OrderInsert)) << "four are held";
  }
  ASSERT_TRUE(t.spi->WaitUntil([&] { return Arrived(*server, "80010005", sim::RequestKind::OrderInsert) == 10; }));

  std::vector<std::chrono::steady_clock::time_point> acks;
  // The 20 returns include one acknowledgement per order, with status Unknown; the loop keeps
  // those ten, with their arrival times.
  ASSERT_TRUE(t.spi->WaitCount("order", 20));
  for (const auto& a : t.spi->Answers("order"))
    if (a.As<CThostFtdcOrderField>().OrderStatus == THOST_FTDC_OST_Unknown) acks.push_back(a.at);
  ASSERT_EQ(10u, acks.size());
  // acks[6] belongs to the seventh order, the first one held. It must come at least 900 ms after
  // the first acknowledgement.
  EXPECT_GE(acks[6] - acks[0], milliseconds(900)) << "the seventh waits for the next second";
  EXPECT_EQ(0, t.spi->Count("insert")) << "held, not refused";
  // The front reports the four as held messages, not refused orders.
  EXPECT_EQ(4, server->Trade().Flow().messagesHeld);
  EXPECT_EQ(0, server->Trade().Flow().ordersRefused);
}

TEST(MessageFlowControl, InsertsBeyondTheOrderRateAreRefused) {
  auto limits = sim::FrontLimits();
  // Raising the message rate to 20 keeps the message limit out of the way, so the order rate
  // decides. Of the ten inserts, six arrive and four are refused with 91.
  limits.messagesPerSecond = 20;
  auto server = SimWith(limits);
  Trader t(server->TradeAddress());
  ASSERT_TRUE(t.WaitConnected());
  ASSERT_EQ(0, t.Login("80010006"));
  ASSERT_EQ(0, t.Confirm());
  std::this_thread::sleep_for(milliseconds(1050));
  for (int i = 0; i < 10; ++i) t.Insert(t.Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3600, 1));
  ASSERT_TRUE(t.spi->WaitCount("errinsert", 4));
  for (const auto& a : t.spi->Answers("insert")) {
    EXPECT_EQ(91, a.errorId);
    EXPECT_EQ("CTP:下单频率限制", a.errorMsg);
  }
  EXPECT_EQ(4, t.spi->Count("insert"));
  EXPECT_EQ(6, Arrived(*server, "80010006", sim::RequestKind::OrderInsert));
  EXPECT_EQ(4, server->Trade().Flow().ordersRefused);
}

TEST(SessionLimit, SeventhLoginOfOneAccountIsRefusedUntilASessionEnds) {
  auto server = SimWith(sim::FrontLimits());
  std::vector<std::unique_ptr<Trader>> sessions;
  // All seven connections are open before any login, so only the session limit decides.
  for (int i = 0; i < 7; ++i) {
    sessions.push_back(std::make_unique<Trader>(server->TradeAddress()));
    ASSERT_TRUE(sessions.back()->WaitConnected());
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(0, sessions[i]->Login("80010007")) << "session " << i + 1;
  // The seventh login of the same account gets 92 with a message. The same connection can still
  // log in as another account.
  EXPECT_EQ(92, sessions[6]->Login("80010007"));
  EXPECT_FALSE(sessions[6]->spi->Answers("login").back().errorMsg.empty());
  EXPECT_EQ(0, sessions[6]->Login("80010008")) << "other accounts are not affected";
  EXPECT_EQ(1, server->Trade().Flow().loginsRefused);

  // Destroying the first session frees a place.
  sessions[0].reset();
  Trader late(server->TradeAddress());
  ASSERT_TRUE(late.WaitConnected());
  // The login is retried until it returns 0, within the 3000 given to WaitUntil, because the front
  // may not have dropped the old session yet.
  ASSERT_TRUE(late.spi->WaitUntil([&] { return late.Login("80010007") == 0; }, 3000));
}

// Logins whose connection goes before the front has handled them leave no
// session behind to count against the account.
TEST(SessionLimit, LoginsOfConnectionsThatWentAtOnceLeaveNoSessionBehind) {
  auto server = SimWith(sim::FrontLimits());
  // Twelve connections, more than the six sessions allowed. Each sends a login and is destroyed at
  // the end of its loop pass without waiting for the answer.
  for (int i = 0; i < 12; ++i) {
    Trader gone(server->TradeAddress());
    ASSERT_TRUE(gone.WaitConnected());
    auto req = Zeroed<CThostFtdcReqUserLoginField>();
    std::strcpy(req.BrokerID, kBroker);
    std::strcpy(req.UserID, "80010010");
    std::strcpy(req.Password, kPassword);
    ASSERT_EQ(0, gone.api->ReqUserLogin(&req, 1));
  }  // each connection is dropped right after its login is sent
  // The six logins below run only after the front has seen every connection go. If any of the
  // twelve had left a session, one of them would be refused.
  Until([&] { return server->Trade().ConnectionCount() == 0; });
  ASSERT_EQ(0u, server->Trade().ConnectionCount());
  std::vector<std::unique_ptr<Trader>> sessions;
  for (int i = 0; i < 6; ++i) {
    sessions.push_back(std::make_unique<Trader>(server->TradeAddress()));
    ASSERT_TRUE(sessions.back()->WaitConnected());
    EXPECT_EQ(0, sessions.back()->Login("80010010")) << "session " << i + 1;
  }
}

// ---- orders of events seen in practice --------------------------------------

class EventOrder : public ::testing::Test {
 protected:
  // ASSERT_NO_FATAL_FAILURE stops the test if an assertion inside Start fails.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }
  // A market of its own (in place of the one running, if any) with a trader
  // ready on it.
  void Start(std::function<void(sim::SimServer::Config&)> adjust = {}) {
    // The trader is released before the server, so it is torn down while its front still runs.
    t.reset();
    server.reset();
    server = StartSim(adjust);
    // Asks at 3651 to 3655 and bids at 3640 to 3636, ten lots each. A buy at 3651 meets the best
    // ask, while a buy at 3600 rests in the book.
    sim::Book book;
    for (int i = 0; i < 5; ++i) {
      book.asks[i] = sim::Level{3651.0 + i, 10};
      book.bids[i] = sim::Level{3640.0 - i, 10};
    }
    ASSERT_TRUE(server->Exchange().SetBook(kRebar, book));
    t = std::make_unique<Trader>(server->TradeAddress());
    ASSERT_TRUE(t->Ready("80010009"));
  }
  std::unique_ptr<sim::SimServer> server;
  std::unique_ptr<Trader> t;
};

TEST_F(EventOrder, TradeArrivesBeforeItsOrdersReturn) {
  // Only the next fill is reordered. A buy at 3651 fills at once against the best ask.
  server->Trade().TradeBeforeOrderReturn("80010009");
  const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3651, 1));
  ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_AllTraded));
  std::vector<std::string> seen;
  // Each order return is recorded as its status character. The expected sequence is
  // acknowledgement, accepted, then filled.
  for (const auto& a : t->spi->Answers("order"))
    seen.push_back(std::string("order ") + a.As<CThostFtdcOrderField>().OrderStatus);
  const auto kinds = t->spi->Kinds();
  const auto trade = std::find(kinds.begin(), kinds.end(), "trade");
  ASSERT_NE(kinds.end(), trade);
  // Of the returns: ack, accepted, the trade, then the filled order.
  std::vector<std::string> tail(kinds.end() - 4, kinds.end());
  EXPECT_EQ((std::vector<std::string>{"order", "order", "trade", "order"}), tail);
  EXPECT_EQ((std::vector<std::string>{"order a", "order 3", "order 0"}), seen);

  // Only the next fill: the one after it comes in the usual order.
  const auto ref2 = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3651, 1));
  ASSERT_TRUE(t->spi->WaitCount("trade", 2));
  ASSERT_TRUE(t->WaitStatus(ref2, THOST_FTDC_OST_AllTraded));
  const auto again = t->spi->Kinds();
  // For the second fill the trade is again the last event, after its filled order.
  EXPECT_EQ("trade", again.back());
}

TEST_F(EventOrder, InsertErrorIsPushedTwice) {
  // The next insert error is pushed twice.
  server->Trade().DuplicateNextInsertError("80010009");
  t->Insert(t->Order("zz9999", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 100, 1));
  // Both error pushes carry the same record, and the second one carries error 16. There is only
  // one insert answer.
  ASSERT_TRUE(t->spi->WaitCount("errinsert", 2));
  const auto errors = t->spi->Answers("errinsert");
  EXPECT_EQ(errors[0].record, errors[1].record);
  EXPECT_EQ(16, errors[1].errorId);
  EXPECT_EQ(1, t->spi->Count("insert"));
}

// The exchange numbering per exchange: a cancel names its order by
// ExchangeID and OrderSysID together.
TEST_F(EventOrder, TwoExchangesGiveTheSameOrderSysIdAndCancelsStillFindTheirOrder) {
  // Start again replaces the market from SetUp with one that numbers orders per exchange.
  ASSERT_NO_FATAL_FAILURE(Start([](sim::SimServer::Config& c) { c.exchange.perExchangeNumbers = true; }));
  const auto shfe = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3600, 1));
  const auto dce = t->Insert(t->Order("c2409", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 2300, 1));
  ASSERT_TRUE(t->WaitStatus(shfe, THOST_FTDC_OST_NoTradeQueueing));
  ASSERT_TRUE(t->WaitStatus(dce, THOST_FTDC_OST_NoTradeQueueing));
  const auto a = t->spi->Orders(shfe).back();
  const auto b = t->spi->Orders(dce).back();
  // Both orders rest with the same OrderSysID but different ExchangeIDs.
  EXPECT_STREQ(a.OrderSysID, b.OrderSysID);
  EXPECT_STRNE(a.ExchangeID, b.ExchangeID);

  // The cancel names only the second order, by its ExchangeID and OrderSysID. The first order must
  // stay queueing.
  auto action = Zeroed<CThostFtdcInputOrderActionField>();
  std::strcpy(action.BrokerID, kBroker);
  std::strcpy(action.InvestorID, t->account.c_str());
  action.ActionFlag = THOST_FTDC_AF_Delete;
  std::strcpy(action.ExchangeID, b.ExchangeID);
  std::strcpy(action.OrderSysID, b.OrderSysID);
  // The request id is taken from the trader's own counter.
  ASSERT_EQ(0, t->api->ReqOrderAction(&action, ++t->nextId));
  ASSERT_TRUE(t->WaitStatus(dce, THOST_FTDC_OST_Canceled));
  EXPECT_EQ(THOST_FTDC_OST_NoTradeQueueing, t->spi->Orders(shfe).back().OrderStatus);
}

TEST_F(EventOrder, LongGbkStatusMsgIsCutInsideACharacter) {
  // 1 + 45 × 10 = 451 bytes, longer than StatusMsg can hold.
  std::string text = "X";
  for (int i = 0; i < 45; ++i) text += "报单已提交";  // 5 characters, 10 bytes each round
  server->Trade().SplitNextStatusMsg("80010009", text);
  const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3600, 1));
  ASSERT_TRUE(t->spi->WaitCount("order", 1));
  const auto first = t->spi->Orders(ref).front();
  const std::string msg = first.StatusMsg;
  ASSERT_GE(msg.size(), 2u);
  // The cut must leave room for the terminating zero.
  EXPECT_LE(msg.size(), sizeof first.StatusMsg - 1);
  EXPECT_EQ(text.substr(0, msg.size()), msg);
  // 'X' then whole two-byte characters, then one lead byte alone.
  EXPECT_EQ(0u, msg.size() % 2);
  // A lone byte of 0x81 or more is a GBK lead byte without its second byte.
  EXPECT_GE(static_cast<unsigned char>(msg.back()), 0x81);
}

TEST_F(EventOrder, AnswerWithoutItsLastRecordStaysOpen) {
  server->Exchange().HoldBackLastRecord("80010009", sim::RequestKind::QryPosition);
  auto position = PositionQuery("80010009");
  ASSERT_EQ(0, t->api->ReqQryInvestorPosition(&position, 50));
  std::this_thread::sleep_for(milliseconds(300));
  // After 300 ms, none of the answers to query 50 is marked last.
  for (const auto& a : t->spi->Answers("position", 50)) EXPECT_FALSE(a.last);
}

// ---- the limits as files give them -------------------------------------------

TEST(FrontLimitsFile, ShippedFileHoldsThePlatformDefaults) {
  // Starting from Unlimited means a load that left any field unset would not match the defaults.
  sim::FrontLimits limits = sim::FrontLimits::Unlimited();
  std::string error;
  ASSERT_TRUE(sim::LoadFrontLimits(std::string(KESTRUM_SIM_DATA) + "/limits.txt", &limits, &error)) << error;
  const sim::FrontLimits defaults;
  EXPECT_EQ(defaults.queriesInFlight, limits.queriesInFlight);
  EXPECT_EQ(defaults.queriesPerSecond, limits.queriesPerSecond);
  EXPECT_EQ(defaults.messagesPerSecond, limits.messagesPerSecond);
  EXPECT_EQ(defaults.ordersPerSecond, limits.ordersPerSecond);
  EXPECT_EQ(defaults.sessionsPerAccount, limits.sessionsPerAccount);
}

TEST(FrontLimitsFile, LinesAreReadOrRefusedWithTheirPlace) {
  // mkdtemp replaces the XXXXXX with a unique name and creates the directory.
  char dir[] = "/tmp/front-limits-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/limits.txt";
  // Each case is either accepted with its message rate, or refused with an error that contains
  // errorPart. The part names the line, as in ":2:".
  struct Case {
    const char* text;
    bool ok;
    int messages;           // when ok
    const char* errorPart;  // when not
  } cases[] = {
      {"message_per_second 20\n", true, 20, ""},
      {"# comment\n\nmessage_per_second 0  # off\r\n", true, 0, ""},
      {"query_per_second 1\nmessages_per_second 6\n", false, 0, ":2: unknown limit"},
      {"order_per_second -1\n", false, 0, ":1: value"},
      {"order_per_second six\n", false, 0, ":1: value"},
      {"order_per_second\n", false, 0, ":1: expected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(path) << c.text;
    sim::FrontLimits limits;
    std::string error;
    EXPECT_EQ(c.ok, sim::LoadFrontLimits(path, &limits, &error));
    if (c.ok) {
      EXPECT_EQ(c.messages, limits.messagesPerSecond);
    } else {
      EXPECT_NE(std::string::npos, error.find(c.errorPart)) << error;
      // A refused file leaves messagesPerSecond at 6, the FrontLimits default. This holds even
      // when an earlier line was valid.
      EXPECT_EQ(6, limits.messagesPerSecond) << "left as it was";
    }
  }
  unlink(path.c_str());
  sim::FrontLimits limits;
  // With the file gone the load succeeds with the defaults, and a null error pointer is accepted.
  EXPECT_TRUE(sim::LoadFrontLimits(path, &limits, nullptr)) << "no file: the defaults";
  rmdir(dir);
}
