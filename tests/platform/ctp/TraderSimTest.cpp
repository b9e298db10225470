// Our trader API against the embedded simulated exchange: the whole trading
// day of one client as the terminal's library drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "CtpWire.h"
#include "FramedClient.h"
#include "SimClients.h"

using namespace simtest;

namespace {

// The shipped market: rb2410 on SHFE, tick 1, 10 tonnes a lot, margin 10%,
// commission 0.01% of the amount; limits 3431..3869.
const char kRebar[] = "rb2410";
// These are used to recompute the money from the fills: the amount is price × volume × 10, the
// margin is a tenth of that amount, and the commission is 0.0001 of it.
constexpr double kRebarMultiple = 10, kRebarMargin = 0.1, kRebarCommission = 0.0001;

// Builds a book whose asks are the given levels from the top down, in the order given, and whose
// five bids are fixed at 3640, 3639, 3638, 3637 and 3636 with 10 lots each. A buy at 3640
// therefore rests below any ask passed here, while a buy at an ask price takes that level.
sim::Book RebarBook(std::initializer_list<sim::Level> asks) {
  sim::Book book;
  int i = 0;
  for (const auto& level : asks) book.asks[i++] = level;
  for (int b = 0; b < 5; ++b) book.bids[b] = sim::Level{3640.0 - b, 10};
  return book;
}

class TraderSim : public ::testing::Test {
 protected:
  // Each test starts from the server that StartSim returns, made anew in SetUp, so the tests below
  // share no server object.
  void SetUp() override { server = StartSim(); }
  // Each call opens a new client session against this server's trade front, and several may be
  // alive at once.
  std::unique_ptr<Trader> Client() { return std::make_unique<Trader>(server->TradeAddress()); }
  std::unique_ptr<sim::SimServer> server;
};

}  // namespace

// Only the first case is an accepted pair. A wrong password, an unknown account and an empty
// password must each be answered with error id 3 and a non-empty message.
TEST_F(TraderSim, LoginChecksAccountAndPassword) {
  struct Case {
    const char* user;
    const char* password;
    int error;
  } cases[] = {
      {"80010001", "123456", 0},
      {"80010001", "654321", 3},
      {"99999999", "123456", 3},
      {"80010002", "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    auto t = Client();
    ASSERT_TRUE(t->WaitConnected());
    EXPECT_EQ(c.error, t->Login(c.user, c.password));
    // The login answer must be a final record under the request id that Login has just used, which
    // Login leaves in t->nextId.
    const auto answer = t->spi->Answers("login").back();
    EXPECT_TRUE(answer.last);
    EXPECT_EQ(t->nextId, answer.requestId);
    if (c.error != 0) {
      EXPECT_FALSE(answer.errorMsg.empty());
      continue;
    }
    // On success, the trading day in the login answer and the one the API reports must agree, the
    // session must have a positive SessionID on front 1, and a MaxOrderRef must be given.
    EXPECT_STREQ("20240612", t->login.TradingDay);
    EXPECT_EQ("20240612", t->api->GetTradingDay());
    EXPECT_GT(t->login.SessionID, 0);
    EXPECT_EQ(1, t->login.FrontID);
    EXPECT_STRNE("", t->login.MaxOrderRef);
    // Each exchange clock in the login answer must be exactly eight characters long.
    for (const char* clock : {t->login.SHFETime, t->login.DCETime, t->login.CZCETime, t->login.FFEXTime})
      EXPECT_EQ(8u, std::strlen(clock));
  }
}

TEST_F(TraderSim, OrdersWaitForTheSettlementConfirmation) {
  auto t = Client();
  ASSERT_TRUE(t->WaitConnected());
  ASSERT_EQ(0, t->Login("80010011"));
  // This client is logged in but has not confirmed, so this insert must be refused with error id
  // 42 in its answer.
  t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3640, 1));
  ASSERT_TRUE(t->spi->WaitCount("insert", 1));
  EXPECT_EQ(42, t->spi->Answers("insert").back().errorId);

  // After Confirm returns 0, the same order is no longer refused and is expected to reach
  // NoTradeQueueing.
  EXPECT_EQ(0, t->Confirm());
  const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3640, 1));
  EXPECT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_NoTradeQueueing));
}

// One order through acks, a partial fill, a resting rest and its final fill,
// then the trades, the position and the funds that follow from them.
TEST_F(TraderSim, OrderFillsPartlyThenWhollyAndTheMoneyAddsUp) {
  auto t = Client();
  ASSERT_TRUE(t->Ready("80010011"));
  // Funds are taken before the order so that the margin and commission the fills add can be
  // checked as differences.
  const auto before = t->Funds();
  // A buy of 7 at 3652 takes 2 at 3651 and 3 at 3652, which leaves 2 lots resting in
  // PartTradedQueueing after two trades.
  ASSERT_TRUE(server->Exchange().SetBook(kRebar, RebarBook({{3651, 2}, {3652, 3}})));

  const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3652, 7));
  ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_PartTradedQueueing));
  ASSERT_TRUE(t->spi->WaitCount("trade", 2));
  // The new book has 10 at 3652, which fills the 2 resting lots and gives the third trade and
  // AllTraded.
  ASSERT_TRUE(server->Exchange().SetBook(kRebar, RebarBook({{3652, 10}})));
  ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_AllTraded));
  ASSERT_TRUE(t->spi->WaitCount("trade", 3));

  // Order returns arrive in order. First comes Unknown with no OrderSysID, then the exchange's
  // acceptance, which assigns the OrderSysID that every later return keeps, and VolumeTraded never
  // goes down from one return to the next.
  const auto orders = t->spi->Orders(ref);
  ASSERT_GE(orders.size(), 5u);
  EXPECT_EQ(THOST_FTDC_OST_Unknown, orders[0].OrderStatus);
  EXPECT_STREQ("", orders[0].OrderSysID);
  EXPECT_EQ(THOST_FTDC_OST_NoTradeQueueing, orders[1].OrderStatus);
  EXPECT_EQ(THOST_FTDC_OSS_Accepted, orders[1].OrderSubmitStatus);
  EXPECT_STRNE("", orders[1].OrderSysID);
  for (std::size_t i = 2; i < orders.size(); ++i) {
    EXPECT_STREQ(orders[1].OrderSysID, orders[i].OrderSysID);
    EXPECT_LE(orders[i - 1].VolumeTraded, orders[i].VolumeTraded);
  }
  EXPECT_EQ(7, orders.back().VolumeTraded);
  EXPECT_EQ(0, orders.back().VolumeTotal);
  EXPECT_EQ(t->login.SessionID, orders.back().SessionID);

  // The trades must match the three fills in order. Their amount is 3651·2·10 + 3652·3·10 +
  // 3652·2·10 = 73020 + 109560 + 73040 = 255620, so the expected margin is 25562 and the expected
  // commission is 25.562.
  const auto trades = t->spi->Trades(ref);
  struct Fill {
    double price;
    int volume;
  } expected[] = {{3651, 2}, {3652, 3}, {3652, 2}};
  ASSERT_EQ(3u, trades.size());
  std::set<std::string> ids;
  double amount = 0;
  for (std::size_t i = 0; i < trades.size(); ++i) {
    EXPECT_DOUBLE_EQ(expected[i].price, trades[i].Price);
    EXPECT_EQ(expected[i].volume, trades[i].Volume);
    EXPECT_STREQ(orders[1].OrderSysID, trades[i].OrderSysID);
    ids.insert(trades[i].TradeID);
    amount += trades[i].Price * trades[i].Volume * kRebarMultiple;
  }
  EXPECT_EQ(3u, ids.size()) << "trade ids are unique";

  // The result is one long position of 7 lots, all of it opened today, carrying the full amount as
  // open cost and the margin and commission derived from it.
  const auto positions = t->Positions(kRebar);
  ASSERT_EQ(1u, positions.size());
  const auto& p = positions[0];
  EXPECT_EQ(THOST_FTDC_PD_Long, p.PosiDirection);
  EXPECT_EQ(7, p.Position);
  EXPECT_EQ(7, p.TodayPosition);
  EXPECT_EQ(7, p.OpenVolume);
  EXPECT_NEAR(amount, p.OpenCost, 1e-6);
  EXPECT_NEAR(amount * kRebarMargin, p.UseMargin, 1e-6);
  EXPECT_NEAR(amount * kRebarCommission, p.Commission, 1e-6);

  const auto after = t->Funds();
  EXPECT_NEAR(before.CurrMargin + amount * kRebarMargin, after.CurrMargin, 1e-6);
  EXPECT_NEAR(before.Commission + amount * kRebarCommission, after.Commission, 1e-6);
  EXPECT_NEAR(p.PositionProfit, after.PositionProfit, 1e-6);
  // The account identities are checked on the after snapshot alone, so they must hold whatever the
  // account already held before this test.
  EXPECT_NEAR(
      after.PreBalance + after.Deposit - after.Withdraw + after.CloseProfit + after.PositionProfit - after.Commission,
      after.Balance, 1e-6);
  EXPECT_NEAR(after.Balance - after.CurrMargin - after.FrozenMargin - after.FrozenCommission, after.Available, 1e-6);
}

// One client runs both cases in turn, each with its own new order, so the second case also shows
// that the first cancel left nothing frozen behind.
TEST_F(TraderSim, RestingOrderIsCancelledEitherWay) {
  auto t = Client();
  ASSERT_TRUE(t->Ready("80010012"));
  // With the best ask at 3651, a buy at 3640 does not cross and rests, which freezes margin.
  ASSERT_TRUE(server->Exchange().SetBook(kRebar, RebarBook({{3651, 5}})));
  struct Case {
    const char* how;
    bool bySysId;
  } cases[] = {{"FrontID+SessionID+OrderRef", false}, {"ExchangeID+OrderSysID", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3640, 1));
    ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_NoTradeQueueing));
    const auto resting = t->spi->Orders(ref).back();
    const auto fundsResting = t->Funds();
    EXPECT_GT(fundsResting.FrozenMargin, 0);

    // The order is named either by exchange and the OrderSysID from its last return, or by front,
    // session and the OrderRef that Insert returned. The unused fields stay zero.
    auto action = Zeroed<CThostFtdcInputOrderActionField>();
    std::strcpy(action.BrokerID, kBroker);
    std::strcpy(action.InvestorID, t->account.c_str());
    std::strcpy(action.InstrumentID, kRebar);
    action.ActionFlag = THOST_FTDC_AF_Delete;
    if (c.bySysId) {
      std::strcpy(action.ExchangeID, resting.ExchangeID);
      std::strcpy(action.OrderSysID, resting.OrderSysID);
    } else {
      action.FrontID = t->login.FrontID;
      action.SessionID = t->login.SessionID;
      std::strcpy(action.OrderRef, ref.c_str());
    }
    // The request id is taken by pre-increment so that nextId stays the last id used, the same
    // convention Insert follows.
    ASSERT_EQ(0, t->api->ReqOrderAction(&action, ++t->nextId));
    ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_Canceled));
    EXPECT_STRNE("", t->spi->Orders(ref).back().CancelTime);
    // Cancelling must release all of the frozen margin.
    EXPECT_DOUBLE_EQ(0, t->Funds().FrozenMargin);

    // A second cancel finds nothing left to cancel.
    const int again = ++t->nextId;
    ASSERT_EQ(0, t->api->ReqOrderAction(&action, again));
    // WaitAnswer gathers the action answers under this request id, and the last of them must carry
    // error id 26.
    const auto answer = t->spi->WaitAnswer("action", again);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(26, answer.back().errorId);
  }
}

// Each refusal: the front's (an insert answer and an error return with the
// error id) and the exchange's (an order return with OrderSubmitStatus '4').
TEST_F(TraderSim, RefusedOrdersSayWhy) {
  struct Case {
    const char* what;
    const char* account;
    // Direction, offset and price type are raw CTP chars: '0' is buy or open, '1' is sell or
    // close, '1' is any price and '2' is limit price.
    bool openTodayFirst;  // buy one rb2410 lot first, filled at once
    const char* instrument;
    char direction, offset, priceType;
    double price;
    int volume;
    int frontError;  // 0: refused by the exchange instead
  } cases[] = {
      {"unknown contract", "80010013", false, "zz9999", '0', '0', '2', 100, 1, 16},
      {"bad volume", "80010013", false, kRebar, '0', '0', '2', 3640, 0, 15},
      {"volume above the maximum", "80010013", false, kRebar, '0', '0', '2', 3640, 501, 15},
      {"insufficient funds", "80010013", false, "au2408", '0', '0', '2', 560, 400, 31},
      {"closing more than held", "80010001", false, kRebar, '1', '1', '2', 3640, 11, 30},
      {"plain close of today's position on SHFE", "80010014", true, kRebar, '1', '1', '2', 3640, 1, 51},
      {"any price on SHFE", "80010013", false, kRebar, '0', '0', '1', 0, 1, 15},
      {"price above the upper limit", "80010013", false, kRebar, '0', '0', '2', 3870, 1, 0},
      {"price below the lower limit", "80010013", false, kRebar, '1', '0', '2', 3430, 1, 0},
  };
  // All cases share one book with 50 lots at 3651, so the opening buy at 3651 fills at once. Each
  // case then uses a fresh client on its own account.
  ASSERT_TRUE(server->Exchange().SetBook(kRebar, RebarBook({{3651, 50}})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = Client();
    ASSERT_TRUE(t->Ready(c.account));
    if (c.openTodayFirst) {
      const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3651, 1));
      ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_AllTraded));
    }
    // Insert uses nextId + 1 as its request id, so the id is read first in order to await the
    // answer under it.
    const int id = t->nextId + 1;
    const auto ref = t->Insert(t->Order(c.instrument, c.direction, c.offset, c.price, c.volume, c.priceType));
    // A front refusal arrives twice, once as the insert answer echoing the OrderRef and once as an
    // error return, and it produces no order return.
    if (c.frontError != 0) {
      const auto answer = t->spi->WaitAnswer("insert", id);
      ASSERT_EQ(1u, answer.size());
      EXPECT_EQ(c.frontError, answer[0].errorId);
      EXPECT_FALSE(answer[0].errorMsg.empty());
      EXPECT_EQ(ref, answer[0].As<CThostFtdcInputOrderField>().OrderRef);
      ASSERT_TRUE(t->spi->WaitCount("errinsert", 1));
      EXPECT_EQ(c.frontError, t->spi->Answers("errinsert")[0].errorId);
      EXPECT_TRUE(t->spi->Orders(ref).empty());
    } else {
      // An exchange refusal comes only through order returns, ending as Canceled with submit
      // status InsertRejected and with no insert answer at all.
      ASSERT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_Canceled));
      const auto last = t->spi->Orders(ref).back();
      EXPECT_EQ(THOST_FTDC_OSS_InsertRejected, last.OrderSubmitStatus);
      EXPECT_STREQ("已撤单报单被拒绝:价格超出涨跌停板", last.StatusMsg);
      EXPECT_EQ(0, t->spi->Count("insert"));
    }
  }
}

// Every query the library makes: the request id comes back on every record
// and only the last record carries the last flag.
TEST_F(TraderSim, EveryQueryIsAnsweredUnderItsRequestIdWithTheLastFlagAtTheEnd) {
  auto t = Client();
  ASSERT_TRUE(t->Ready("80010001"));
  const std::string account = t->account;
  // fill takes the zeroed field by value, sets BrokerID and returns the copy. The lambdas below
  // point at these named copies, so the copies must outlive the loop.
  auto fill = [&](auto q) {
    std::strcpy(q.BrokerID, kBroker);
    return q;
  };
  auto position = fill(Zeroed<CThostFtdcQryInvestorPositionField>());
  std::strcpy(position.InvestorID, account.c_str());
  auto funds = fill(Zeroed<CThostFtdcQryTradingAccountField>());
  std::strcpy(funds.InvestorID, account.c_str());
  auto commission = fill(Zeroed<CThostFtdcQryInstrumentCommissionRateField>());
  std::strcpy(commission.InvestorID, account.c_str());
  std::strcpy(commission.InstrumentID, kRebar);
  auto margin = fill(Zeroed<CThostFtdcQryInstrumentMarginRateField>());
  std::strcpy(margin.InvestorID, account.c_str());
  std::strcpy(margin.InstrumentID, kRebar);
  margin.HedgeFlag = THOST_FTDC_HF_Speculation;
  auto order = fill(Zeroed<CThostFtdcQryOrderField>());
  std::strcpy(order.InvestorID, account.c_str());
  auto trade = fill(Zeroed<CThostFtdcQryTradeField>());
  std::strcpy(trade.InvestorID, account.c_str());
  auto investor = fill(Zeroed<CThostFtdcQryInvestorField>());
  std::strcpy(investor.InvestorID, account.c_str());
  auto bank = fill(Zeroed<CThostFtdcQryContractBankField>());
  auto registration = fill(Zeroed<CThostFtdcQryAccountregisterField>());
  std::strcpy(registration.AccountID, account.c_str());
  auto serial = fill(Zeroed<CThostFtdcQryTransferSerialField>());
  std::strcpy(serial.AccountID, account.c_str());
  // The instrument query stays all zero, with no broker and no instrument filter, and must yield
  // at least 40 records.
  auto instrument = Zeroed<CThostFtdcQryInstrumentField>();

  struct Case {
    const char* kind;
    std::function<int(int)> send;
    std::size_t minRecords;
  } cases[] = {
      {"position", [&](int id) { return t->api->ReqQryInvestorPosition(&position, id); }, 4},
      {"account", [&](int id) { return t->api->ReqQryTradingAccount(&funds, id); }, 1},
      {"instrument", [&](int id) { return t->api->ReqQryInstrument(&instrument, id); }, 40},
      {"commission", [&](int id) { return t->api->ReqQryInstrumentCommissionRate(&commission, id); }, 1},
      {"margin", [&](int id) { return t->api->ReqQryInstrumentMarginRate(&margin, id); }, 1},
      {"qryorder", [&](int id) { return t->api->ReqQryOrder(&order, id); }, 0},
      {"qrytrade", [&](int id) { return t->api->ReqQryTrade(&trade, id); }, 0},
      {"investor", [&](int id) { return t->api->ReqQryInvestor(&investor, id); }, 1},
      {"bank", [&](int id) { return t->api->ReqQryContractBank(&bank, id); }, 1},
      {"register", [&](int id) { return t->api->ReqQryAccountregister(&registration, id); }, 1},
      {"serial", [&](int id) { return t->api->ReqQryTransferSerial(&serial, id); }, 0},
  };
  // Each case takes the next id, from 1001 through 1011, so no case's answers can be mistaken for
  // another's.
  int id = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ++id;
    ASSERT_EQ(0, c.send(id));
    const auto answers = t->spi->WaitAnswer(c.kind, id);
    ASSERT_FALSE(answers.empty());
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(id, answers[i].requestId);
      EXPECT_EQ(i + 1 == answers.size(), answers[i].last);
      EXPECT_EQ(0, answers[i].errorId);
    }
    std::size_t records = 0;
    // An answer counts as a record only when its record bytes are non-empty. When a query finds
    // nothing, it must send a single record-less answer that carries the last flag.
    for (const auto& a : answers) records += !a.record.empty();
    EXPECT_GE(records, c.minRecords);
    if (c.minRecords == 0 && records == 0) {
      EXPECT_EQ(1u, answers.size()) << "an empty answer is one null record with the last flag";
    }
  }
  // Commission rates are answered under the product id.
  const auto rate = t->spi->Answers("commission").back().As<CThostFtdcInstrumentCommissionRateField>();
  EXPECT_STREQ("rb", rate.InstrumentID);
  EXPECT_DOUBLE_EQ(kRebarCommission, rate.OpenRatioByMoney);
}

// After the front drops every connection, the client reconnects on its own but must log in again
// before it trades, and it must report exactly one disconnect.
TEST_F(TraderSim, ReconnectsAfterADroppedConnectionAndTradesOn) {
  auto t = Client();
  ASSERT_TRUE(t->Ready("80010015"));
  server->Trade().DropAllConnections();
  ASSERT_TRUE(t->spi->WaitCount("disconnected", 1));
  ASSERT_TRUE(t->WaitConnected(2));
  EXPECT_EQ(0, t->Login("80010015"));
  const auto ref = t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3640, 1));
  EXPECT_TRUE(t->WaitStatus(ref, THOST_FTDC_OST_NoTradeQueueing));
  const auto kinds = t->spi->Kinds();
  EXPECT_EQ(1, std::count(kinds.begin(), kinds.end(), "disconnected"));
}

TEST_F(TraderSim, NoCallbackAfterReleaseReturns) {
  auto t = Client();
  ASSERT_TRUE(t->Ready("80010016"));
  ASSERT_TRUE(server->Exchange().SetBook(kRebar, RebarBook({{3651, 100}, {3652, 100}, {3653, 100}})));
  // Forty one-lot buys at 3653 all cross the 300 ask lots, so order and trade returns are still
  // coming in when the API is released.
  for (int i = 0; i < 40; ++i) t->Insert(t->Order(kRebar, THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3653, 1));
  ASSERT_TRUE(t->spi->WaitCount("order", 1));
  t->api.reset();  // Release
  // The total is read only after reset returns, so any callback counted later arrived after
  // release.
  const int atRelease = t->spi->Total();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(atRelease, t->spi->Total());
}

TEST_F(TraderSim, FiftySessionsLogInAtOnce) {
  std::vector<std::unique_ptr<Trader>> traders;
  for (int i = 0; i < 50; ++i) traders.push_back(Client());
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  std::set<int> sessions;
  std::mutex mutex;
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back([&, i] {
      char user[16];
      // Accounts are taken as 1 + i % 20, so 80010001 to 80010010 get three sessions each (i,
      // i+20, i+40) and 80010011 to 80010020 get two. Every session must still receive a distinct
      // SessionID.
      std::snprintf(user, sizeof user, "800100%02d", 1 + i % 20);
      if (traders[i]->WaitConnected() && traders[i]->Login(user) == 0) {
        // ok is atomic, but the set is shared by all threads, so inserts into it are guarded by
        // the mutex.
        ++ok;
        std::lock_guard<std::mutex> lock(mutex);
        sessions.insert(traders[i]->login.SessionID);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(50, ok.load());
  EXPECT_EQ(50u, sessions.size()) << "each session has its own SessionID";
  // All fifty sessions must still be connected after the logins.
  EXPECT_EQ(50u, server->Trade().ConnectionCount());
}

namespace {

// This is a bare framed connection to the trade front that accepts any frame and only counts
// connects and disconnects. It lets a test send payloads that a Trader never would.
class RawLink : public knet::FramedClient::Handler {
 public:
  void OnConnected() override { ++connected; }
  bool OnFrame(std::string&) override { return true; }
  void OnDisconnected(int) override { ++disconnected; }
  std::atomic<int> connected{0}, disconnected{0};
};

}  // namespace

// A malformed request closes only the connection that sent it.
TEST_F(TraderSim, MalformedRequestClosesOnlyItsConnection) {
  auto t = Client();
  ASSERT_TRUE(t->Ready("80010019"));
  // This is a real envelope for the trading-account query, but its record is the five bytes
  // "short" rather than a whole query field.
  std::string wrongSize;
  {
    ctpwire::Envelope env;
    env.set_type(ctpwire::REQ_QRY_TRADING_ACCOUNT);
    env.set_record("short");
    env.SerializeToString(&wrongSize);
  }
  std::string answerType;
  {
    // This is a zeroed, well-formed login answer, a type the front only sends, used here as if it
    // were a request.
    auto rsp = Zeroed<CThostFtdcRspUserLoginField>();
    ctpwire::Envelope env;
    env.set_type(ctpwire::RSP_USER_LOGIN);
    ctpwire::SetRecord(env, &rsp);
    env.SerializeToString(&answerType);
  }
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {{"not an envelope", std::string("\xff\xff\xff garbage", 12)},
               {"record of the wrong size", wrongSize},
               {"an answer sent as a request", answerType}};
  // Each case opens its own raw link, sends one payload and waits for the front to close that
  // link. It then checks that the Trader's session still answers a funds query.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawLink handler;
    knet::FramedClient raw(handler, knet::FramedClient::Options{});
    raw.Start("127.0.0.1", server->TradePort());
    ASSERT_TRUE(t->spi->WaitUntil([&] { return handler.connected == 1; }));
    ASSERT_EQ(0, raw.Send(c.payload));
    EXPECT_TRUE(t->spi->WaitUntil([&] { return handler.disconnected == 1; }));
    raw.Stop();
    EXPECT_GT(t->Funds().Balance, 0) << "the other session is served on";
  }
}
