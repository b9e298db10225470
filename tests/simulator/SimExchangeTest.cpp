// The simulated exchange driven directly through SimExchange with recording
// sinks: matching, refusals, positions and funds, queries, transfers and
// market data. The random walk is frozen wherever numbers are checked.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SampleUser.h"
#include "TestWait.h"
#include "exchange/Records.h"
#include "exchange/SimExchange.h"

namespace {

using sim::Get;
using sim::GetTrimmed;
using sim::Put;

// The data directory comes from a macro set at build time, so every exchange here reads the
// shipped instrument and account files.
std::string ShippedData() { return KESTRUM_SIM_DATA; }

// 2024-06-12 09:30:15.250 in Beijing.
std::chrono::system_clock::time_point FixedTime() {
  // Every time the tests compare comes from this fixed clock: the 09:30:15 exchange clocks and
  // cancel times, and the 250 millisecond part of each tick.
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1718155815250LL));
}

// One response as a sink saw it: whether a record came with it, a copy of that record, the error
// code and message from the info field, the request id and the last flag.
template <class T>
struct Answer {
  bool has = false;
  T rec{};
  int err = 0;
  std::string msg;
  int rid = 0;
  bool last = false;
};

template <class T>
void Keep(std::vector<Answer<T>>& v, const T* r, const CThostFtdcRspInfoField* i, int rid, bool last) {
  Answer<T> a;
  a.has = r != nullptr;
  if (r) a.rec = *r;
  a.err = i->ErrorID;
  a.msg = Get(i->ErrorMsg);
  a.rid = rid;
  a.last = last;
  v.push_back(a);
}

// Sink calls arrive on the exchange's delivery thread; tests read after Flush.
class TradeRecorder : public sim::TradeSink {
 public:
  // The order in which the logging callbacks fired, across different callbacks; order returns are
  // tagged with their status so a test can check a whole sequence.
  std::vector<std::string> log;
  std::vector<Answer<CThostFtdcRspUserLoginField>> logins;
  std::vector<Answer<CThostFtdcUserLogoutField>> logouts;
  std::vector<Answer<CThostFtdcSettlementInfoConfirmField>> confirms;
  // A front refusal produces an entry in both lists, the response and the error return;
  // FrontRefusals checks that they grow together.
  std::vector<Answer<CThostFtdcInputOrderField>> insertAnswers, insertErrors;
  std::vector<Answer<CThostFtdcInputOrderActionField>> actionAnswers;
  std::vector<CThostFtdcOrderField> orders;
  std::vector<CThostFtdcTradeField> trades;
  std::vector<Answer<CThostFtdcInvestorPositionField>> positions;
  std::vector<Answer<CThostFtdcTradingAccountField>> funds;
  std::vector<Answer<CThostFtdcInstrumentField>> instruments;
  std::vector<Answer<CThostFtdcInstrumentCommissionRateField>> commissions;
  std::vector<Answer<CThostFtdcInstrumentMarginRateField>> margins;
  std::vector<Answer<CThostFtdcOrderField>> qryOrders;
  std::vector<Answer<CThostFtdcTradeField>> qryTrades;
  std::vector<Answer<CThostFtdcInvestorField>> investors;
  std::vector<Answer<CThostFtdcContractBankField>> banks;
  std::vector<Answer<CThostFtdcAccountregisterField>> registers;
  std::vector<Answer<CThostFtdcTransferSerialField>> serials;
  std::vector<Answer<CThostFtdcReqTransferField>> transferAnswers;
  std::vector<CThostFtdcRspTransferField> transferReturns;
  // Counts OnDropRequested calls; a new trading day and DropConnections are checked through it.
  int drops = 0;

  void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    log.push_back("RspUserLogin");
    Keep(logins, r, i, id, l);
  }
  void OnRspUserLogout(const CThostFtdcUserLogoutField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    Keep(logouts, r, i, id, l);
  }
  void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField* r, const CThostFtdcRspInfoField* i,
                                  int id, bool l) override {
    Keep(confirms, r, i, id, l);
  }
  void OnRspOrderInsert(const CThostFtdcInputOrderField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    log.push_back("RspOrderInsert");
    Keep(insertAnswers, r, i, id, l);
  }
  // Error returns carry no request id or last flag, so 0 and true are stored to keep the Answer
  // shape.
  void OnErrRtnOrderInsert(const CThostFtdcInputOrderField* r, const CThostFtdcRspInfoField* i) override {
    log.push_back("ErrRtnOrderInsert");
    Keep(insertErrors, r, i, 0, true);
  }
  void OnRspOrderAction(const CThostFtdcInputOrderActionField* r, const CThostFtdcRspInfoField* i, int id,
                        bool l) override {
    log.push_back("RspOrderAction");
    Keep(actionAnswers, r, i, id, l);
  }
  void OnRtnOrder(const CThostFtdcOrderField* o) override {
    // OrderStatus is one char appended to the tag, giving entries such as RtnOrder:3.
    log.push_back(std::string("RtnOrder:") + o->OrderStatus);
    orders.push_back(*o);
  }
  void OnRtnTrade(const CThostFtdcTradeField* t) override {
    log.push_back("RtnTrade");
    trades.push_back(*t);
  }
  void OnRspQryInvestorPosition(const CThostFtdcInvestorPositionField* r, const CThostFtdcRspInfoField* i, int id,
                                bool l) override {
    Keep(positions, r, i, id, l);
  }
  void OnRspQryTradingAccount(const CThostFtdcTradingAccountField* r, const CThostFtdcRspInfoField* i, int id,
                              bool l) override {
    Keep(funds, r, i, id, l);
  }
  void OnRspQryInstrument(const CThostFtdcInstrumentField* r, const CThostFtdcRspInfoField* i, int id,
                          bool l) override {
    Keep(instruments, r, i, id, l);
  }
  void OnRspQryInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField* r,
                                        const CThostFtdcRspInfoField* i, int id, bool l) override {
    Keep(commissions, r, i, id, l);
  }
  void OnRspQryInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField* r, const CThostFtdcRspInfoField* i,
                                    int id, bool l) override {
    Keep(margins, r, i, id, l);
  }
  void OnRspQryOrder(const CThostFtdcOrderField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    Keep(qryOrders, r, i, id, l);
  }
  void OnRspQryTrade(const CThostFtdcTradeField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    Keep(qryTrades, r, i, id, l);
  }
  void OnRspQryInvestor(const CThostFtdcInvestorField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    Keep(investors, r, i, id, l);
  }
  void OnRspQryContractBank(const CThostFtdcContractBankField* r, const CThostFtdcRspInfoField* i, int id,
                            bool l) override {
    Keep(banks, r, i, id, l);
  }
  void OnRspQryAccountregister(const CThostFtdcAccountregisterField* r, const CThostFtdcRspInfoField* i, int id,
                               bool l) override {
    Keep(registers, r, i, id, l);
  }
  void OnRspQryTransferSerial(const CThostFtdcTransferSerialField* r, const CThostFtdcRspInfoField* i, int id,
                              bool l) override {
    Keep(serials, r, i, id, l);
  }
  void OnRspFromBankToFutureByFuture(const CThostFtdcReqTransferField* r, const CThostFtdcRspInfoField* i, int id,
                                     bool l) override {
    Keep(transferAnswers, r, i, id, l);
  }
  void OnRspFromFutureToBankByFuture(const CThostFtdcReqTransferField* r, const CThostFtdcRspInfoField* i, int id,
                                     bool l) override {
    Keep(transferAnswers, r, i, id, l);
  }
  void OnRtnFromBankToFutureByFuture(const CThostFtdcRspTransferField* r) override { transferReturns.push_back(*r); }
  void OnRtnFromFutureToBankByFuture(const CThostFtdcRspTransferField* r) override { transferReturns.push_back(*r); }
  void OnDropRequested() override { ++drops; }

  // Statuses of the order returns in arrival order; most order tests compare this whole sequence.
  std::vector<char> Statuses() const {
    std::vector<char> s;
    for (const auto& o : orders) s.push_back(o.OrderStatus);
    return s;
  }
};

// Records the market data side the same way: login, subscribe and unsubscribe answers, and every
// depth tick.
class MdRecorder : public sim::MdSink {
 public:
  std::vector<Answer<CThostFtdcRspUserLoginField>> logins;
  std::vector<Answer<CThostFtdcSpecificInstrumentField>> subs, unsubs;
  std::vector<CThostFtdcDepthMarketDataField> ticks;
  void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    Keep(logins, r, i, id, l);
  }
  void OnRspSubMarketData(const CThostFtdcSpecificInstrumentField* r, const CThostFtdcRspInfoField* i, int id,
                          bool l) override {
    Keep(subs, r, i, id, l);
  }
  void OnRspUnSubMarketData(const CThostFtdcSpecificInstrumentField* r, const CThostFtdcRspInfoField* i, int id,
                            bool l) override {
    Keep(unsubs, r, i, id, l);
  }
  void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField* d) override { ticks.push_back(*d); }
};

// Fills the levels from index 0 in the given order; any level not given keeps Book's default. An
// empty vector leaves a whole side at its defaults, which is how the limit-locked test builds a
// book with no asks.
sim::Book MakeBook(std::vector<sim::Level> bids, std::vector<sim::Level> asks) {
  sim::Book b;
  for (std::size_t i = 0; i < bids.size(); ++i) b.bids[i] = bids[i];
  for (std::size_t i = 0; i < asks.size(); ++i) b.asks[i] = asks[i];
  return b;
}

CThostFtdcInputOrderField MakeOrder(const std::string& instrument, char dir, char offset, double price, int vol,
                                    char priceType = THOST_FTDC_OPT_LimitPrice) {
  // Starts from a zeroed record so every string field not set here, such as OrderRef, is empty.
  auto o = sim::Zeroed<CThostFtdcInputOrderField>();
  Put(o.InstrumentID, instrument);
  o.Direction = dir;
  o.CombOffsetFlag[0] = offset;
  o.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
  o.OrderPriceType = priceType;
  o.LimitPrice = price;
  o.VolumeTotalOriginal = vol;
  // Any-price orders go in as immediate-or-cancel and limit orders as good for the day; the
  // any-price test relies on the IOC to cancel the 10 lots the book cannot fill.
  o.TimeCondition = priceType == THOST_FTDC_OPT_AnyPrice ? THOST_FTDC_TC_IOC : THOST_FTDC_TC_GFD;
  o.VolumeCondition = THOST_FTDC_VC_AV;
  o.ContingentCondition = THOST_FTDC_CC_Immediately;
  return o;
}

const char kBuy = THOST_FTDC_D_Buy, kSell = THOST_FTDC_D_Sell;
const char kOpen = THOST_FTDC_OF_Open, kClose = THOST_FTDC_OF_Close, kCloseToday = THOST_FTDC_OF_CloseToday;

class SimExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Options o;
    o.dataDir = ShippedData();
    // The market thread stays off, so the books change only through SetBook and StepMarket, and
    // seed 7 makes StepMarket repeatable.
    o.runMarket = false;
    o.seed = 7;
    o.clock = FixedTime;
    std::string err;
    ex = sim::SimExchange::Create(o, &err);
    ASSERT_TRUE(ex) << err;
    // rb2410 (SHFE, tick 1, x10, margin 10%, 1/10000 each way) and m2409
    // (DCE, tick 1, x10, 1.5 yuan a lot) with known books.
    ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3650, 4}, {3649, 6}, {3648, 8}, {3647, 9}, {3646, 9}},
                                               {{3651, 5}, {3652, 3}, {3653, 10}, {3654, 7}, {3655, 7}})));
    // The m2409 asks hold 2+3+5+5+5 = 20 lots, the most an any-price buy can take here.
    ASSERT_TRUE(ex->SetBook("m2409", MakeBook({{3400, 5}, {3399, 5}, {3398, 5}, {3397, 5}, {3396, 5}},
                                              {{3401, 2}, {3402, 3}, {3403, 5}, {3404, 5}, {3405, 5}})));
  }
  void TearDown() override {
    // Closes every session that Login pushed to opened, while ex is still alive, so no sink call
    // reaches a recorder after the test body has ended.
    for (auto sid : opened) ex->CloseSession(sid);
  }

  // Opens a trade session, logs in with request id 1 and, unless confirm is false, confirms the
  // settlement with id 2. It flushes before returning so the answers are already in the recorder,
  // and keeps the id for TearDown.
  sim::SessionId Login(TradeRecorder& r, const std::string& account, bool confirm = true,
                       const std::string& password = "123456") {
    sim::SessionId sid = ex->OpenTradeSession(&r);
    opened.push_back(sid);
    auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(req.BrokerID, "9999");
    Put(req.UserID, account);
    Put(req.Password, password);
    EXPECT_EQ(ex->ReqUserLogin(sid, req, 1), 0);
    if (confirm) {
      auto c = sim::Zeroed<CThostFtdcSettlementInfoConfirmField>();
      Put(c.BrokerID, "9999");
      Put(c.InvestorID, account);
      ex->ReqSettlementInfoConfirm(sid, c, 2);
    }
    // Sink calls come on the delivery thread; the test reads the recorder only after Flush.
    ex->Flush();
    return sid;
  }

  void Insert(sim::SessionId sid, const CThostFtdcInputOrderField& o, int rid = 10) {
    // Only the synchronous return code is asserted here; refusals arrive as answers, and the Flush
    // brings them in before the caller looks.
    ASSERT_EQ(ex->ReqOrderInsert(sid, o, rid), 0);
    ex->Flush();
  }

  CThostFtdcTradingAccountField Funds(sim::SessionId sid, TradeRecorder& r) {
    // Asks with request id 77 and returns the record of the latest fund answer, so repeated calls
    // always give the newest figures.
    ex->ReqQryTradingAccount(sid, sim::Zeroed<CThostFtdcQryTradingAccountField>(), 77);
    ex->Flush();
    return r.funds.back().rec;
  }

  std::vector<CThostFtdcInvestorPositionField> Positions(sim::SessionId sid, TradeRecorder& r) {
    // The list is cleared first so the result holds only this query's records; answers without a
    // record are skipped, so an account with no positions gives an empty vector.
    r.positions.clear();
    ex->ReqQryInvestorPosition(sid, sim::Zeroed<CThostFtdcQryInvestorPositionField>(), 78);
    ex->Flush();
    std::vector<CThostFtdcInvestorPositionField> out;
    for (const auto& a : r.positions)
      if (a.has) out.push_back(a.rec);
    return out;
  }

  // Created fresh in each SetUp, so books changed with SetBook and fills never carry over between
  // tests.
  std::unique_ptr<sim::SimExchange> ex;
  std::vector<sim::SessionId> opened;
};

// ---- login -------------------------------------------------------------------------

TEST_F(SimExchangeTest, LoginAnswersWithSessionTradingDayAndClocks) {
  TradeRecorder r;
  // Login without a settlement confirmation, since only the login answer is checked.
  sim::SessionId sid = Login(r, "80010003", false);
  ASSERT_EQ(r.logins.size(), 1u);
  const auto& a = r.logins[0];
  EXPECT_EQ(a.err, 0);
  EXPECT_EQ(a.rid, 1);
  EXPECT_TRUE(a.last);
  // The first trade front is 1, and an account with no orders yet reports MaxOrderRef "0".
  EXPECT_EQ(a.rec.FrontID, 1);
  EXPECT_EQ(a.rec.SessionID, sid);
  EXPECT_EQ(Get(a.rec.MaxOrderRef), "0");
  EXPECT_EQ(Get(a.rec.TradingDay), "20240612");
  EXPECT_EQ(Get(a.rec.UserID), "80010003");
  // All four exchange clocks come from FixedTime, in seconds only.
  for (const char* clock : {a.rec.SHFETime, a.rec.DCETime, a.rec.CZCETime, a.rec.FFEXTime})
    EXPECT_STREQ(clock, "09:30:15");
}

// The cases are a wrong password, an unknown user, a wrong broker and an empty password; all get
// the same answer, code 3 and one message.
TEST_F(SimExchangeTest, LoginRefusals) {
  struct Case {
    const char* broker;
    const char* user;
    const char* password;
  } cases[] = {{"9999", "80010001", "wrong"},
               {"9999", "89999999", "123456"},
               {"1234", "80010001", "123456"},
               {"9999", "80010001", ""}};
  for (const auto& c : cases) {
    TradeRecorder r;
    sim::SessionId sid = ex->OpenTradeSession(&r);
    opened.push_back(sid);
    auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(req.BrokerID, c.broker);
    Put(req.UserID, c.user);
    Put(req.Password, c.password);
    ex->ReqUserLogin(sid, req, 5);
    ex->Flush();
    ASSERT_EQ(r.logins.size(), 1u) << c.user;
    EXPECT_EQ(r.logins[0].err, 3) << c.user << " " << c.password;
    EXPECT_EQ(r.logins[0].msg, "CTP:不合法的登录");
    EXPECT_EQ(r.logins[0].rid, 5);
    // A refused login carries a record with an empty trading day, not a null record.
    EXPECT_EQ(Get(r.logins[0].rec.TradingDay), "");
    // Nothing works on a refused session.
    ex->ReqQryInvestor(sid, sim::Zeroed<CThostFtdcQryInvestorField>(), 6);
    ex->Flush();
    ASSERT_EQ(r.investors.size(), 1u);
    EXPECT_EQ(r.investors[0].err, 6);
    EXPECT_FALSE(r.investors[0].has);
    // Closed inside the loop because the recorder goes out of scope at the end of each case and
    // must receive no later call.
    ex->CloseSession(sid);
  }
}

TEST_F(SimExchangeTest, RefusedNextLoginHappensOnce) {
  // The refusal code 5 applies to the next login of that account only, so the second login
  // succeeds with 0.
  ex->RefuseNextLogin("80010002", 5);
  TradeRecorder first, second;
  Login(first, "80010002", false);
  Login(second, "80010002", false);
  EXPECT_EQ(first.logins.at(0).err, 5);
  EXPECT_EQ(second.logins.at(0).err, 0);
}

TEST_F(SimExchangeTest, MarketDataLoginTakesFixedUserWithEmptyPasswordOrAnAccount) {
  struct Case {
    const char* user;
    const char* password;
    int err;
  } cases[] = {{kSampleUser, "", 0}, {kSampleUser, "x", 3}, {"80010004", "123456", 0}, {"80010004", "", 3}};
  for (const auto& c : cases) {
    MdRecorder r;
    sim::SessionId sid = ex->OpenMdSession(&r);
    auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(req.BrokerID, "9999");
    Put(req.UserID, c.user);
    Put(req.Password, c.password);
    ex->ReqUserLogin(sid, req, 1);
    ex->Flush();
    ASSERT_EQ(r.logins.size(), 1u);
    EXPECT_EQ(r.logins[0].err, c.err) << c.user << "/" << c.password;
    ex->CloseSession(sid);
  }
}

// ---- orders ------------------------------------------------------------------------

TEST_F(SimExchangeTest, OrdersWaitForTheSettlementConfirmation) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010", false);
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 1));
  ASSERT_EQ(r.insertAnswers.size(), 1u);
  // Without the confirmation the insert is answered with 42 and no order return is sent.
  EXPECT_EQ(r.insertAnswers[0].err, 42);
  EXPECT_TRUE(r.orders.empty());
}

TEST_F(SimExchangeTest, LimitBuyTakesBookLevelsUpToItsPriceThenRestsAndFillsWhenReached) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010");
  // Buying 10 at 3652 against asks of 3651x5, 3652x3 and 3653x10 takes 5 at 3651, then 3 at 3652,
  // and stops at 3653. That leaves 8 traded and 2 resting at 3652.
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3652, 10), 21);

  // 'a' without exchange number, '3' with it, then one return and one trade per fill.
  EXPECT_EQ(r.Statuses(), (std::vector<char>{'a', '3', '1', '1'}));
  EXPECT_EQ(Get(r.orders[0].OrderSysID), "");
  std::string sys = GetTrimmed(r.orders[1].OrderSysID);
  EXPECT_FALSE(sys.empty());
  EXPECT_EQ(r.orders[1].OrderSubmitStatus, THOST_FTDC_OSS_Accepted);
  EXPECT_EQ(r.log, (std::vector<std::string>{"RspUserLogin", "RtnOrder:a", "RtnOrder:3", "RtnOrder:1", "RtnTrade",
                                             "RtnOrder:1", "RtnTrade"}));
  ASSERT_EQ(r.trades.size(), 2u);
  EXPECT_EQ(r.trades[0].Price, 3651);
  EXPECT_EQ(r.trades[0].Volume, 5);
  EXPECT_EQ(r.trades[1].Price, 3652);
  EXPECT_EQ(r.trades[1].Volume, 3);
  // Each fill gets its own trade id, while all fills carry the order's exchange number.
  EXPECT_NE(Get(r.trades[0].TradeID), Get(r.trades[1].TradeID));
  EXPECT_EQ(GetTrimmed(r.trades[0].OrderSysID), sys);
  EXPECT_EQ(r.orders.back().VolumeTraded, 8);
  EXPECT_EQ(r.orders.back().VolumeTotal, 2);
  // Every order return echoes the request id of the insert, 21.
  EXPECT_EQ(r.orders.back().RequestID, 21);

  // The consumed levels are gone; the next ask is above the order.
  sim::Book b;
  ASSERT_TRUE(ex->GetBook("rb2410", &b));
  EXPECT_EQ(b.asks[0].price, 3653);
  EXPECT_EQ(b.asks[0].volume, 10);

  // The market comes down to the resting order: it fills at the book's price.
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3649, 4}}, {{3650, 1}, {3651, 6}})));
  ex->Flush();
  EXPECT_EQ(r.Statuses().back(), '0');
  ASSERT_EQ(r.trades.size(), 4u);
  EXPECT_EQ(r.trades[2].Price, 3650);
  EXPECT_EQ(r.trades[2].Volume, 1);
  EXPECT_EQ(r.trades[3].Price, 3651);
  EXPECT_EQ(r.trades[3].Volume, 1);
  std::set<std::string> ids;
  for (const auto& t : r.trades) ids.insert(Get(t.TradeID));
  // Trade ids stay unique across the fills on insert and the later fills of the resting order.
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(SimExchangeTest, RestingOrderFillsWhenTheWalkReachesIt) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010013");
  // The c2409 book comes from the shipped data, and 2398 sits below its ask, so nothing fills on
  // insert.
  Insert(sid, MakeOrder("c2409", kBuy, kOpen, 2398, 3));  // under the book: bid 2400, ask 2401
  ASSERT_TRUE(r.trades.empty());
  // Steps the walk one tick at a time, flushing after each, and stops at the first trade; the test
  // needs the seeded walk to reach 2398 within 1000 steps.
  for (int i = 0; i < 1000 && r.trades.empty(); ++i) {
    ex->StepMarket(1);
    ex->Flush();
  }
  ASSERT_FALSE(r.trades.empty());
  // A resting buy never trades above its limit, whatever price the walk reaches.
  for (const auto& t : r.trades) EXPECT_LE(t.Price, 2398);
}

TEST_F(SimExchangeTest, SellFillsWhollyAgainstTheBids) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010");
  // Selling 7 at 3399 against bids of 3400x5 and 3399x5 fills 5 at 3400, then 2 at 3399, finishing
  // with status '0'.
  Insert(sid, MakeOrder("m2409", kSell, kOpen, 3399, 7));
  EXPECT_EQ(r.Statuses(), (std::vector<char>{'a', '3', '1', '0'}));
  ASSERT_EQ(r.trades.size(), 2u);
  EXPECT_EQ(r.trades[0].Price, 3400);
  EXPECT_EQ(r.trades[0].Volume, 5);
  EXPECT_EQ(r.trades[1].Price, 3399);
  EXPECT_EQ(r.trades[1].Volume, 2);
  EXPECT_EQ(r.trades[1].OffsetFlag, kOpen);
  EXPECT_EQ(r.trades[1].Direction, kSell);
}

TEST_F(SimExchangeTest, CancelByReferenceOrByExchangeNumber) {
  // One pass cancels by OrderRef with FrontID and SessionID, the other by OrderSysID. Both passes
  // use the same account, so they use different references: a repeated reference in one account is
  // refused with 22, as a later test shows.
  for (bool bySys : {false, true}) {
    TradeRecorder r;
    sim::SessionId sid = Login(r, "80010011");
    // 3640 lies under the ask 3651, so the order rests and can be cancelled.
    auto o = MakeOrder("rb2410", kBuy, kOpen, 3640, 2);
    Put(o.OrderRef, bySys ? "7" : "8");
    Insert(sid, o);
    ASSERT_EQ(r.Statuses(), (std::vector<char>{'a', '3'}));
    auto a = sim::Zeroed<CThostFtdcInputOrderActionField>();
    a.ActionFlag = THOST_FTDC_AF_Delete;
    Put(a.InstrumentID, "rb2410");
    if (bySys) {
      // The whole fixed-size field is copied, so the padded exchange number matches exactly as the
      // return gave it.
      std::memcpy(a.OrderSysID, r.orders[1].OrderSysID, sizeof a.OrderSysID);
    } else {
      Put(a.OrderRef, "8");
      a.FrontID = r.orders[1].FrontID;
      a.SessionID = r.orders[1].SessionID;
    }
    ASSERT_EQ(ex->ReqOrderAction(sid, a, 30), 0);
    ex->Flush();
    // A successful cancel gets no action response; it shows only as the '5' order return.
    EXPECT_TRUE(r.actionAnswers.empty());
    ASSERT_EQ(r.Statuses(), (std::vector<char>{'a', '3', '5'}));
    EXPECT_EQ(Get(r.orders[2].CancelTime), "09:30:15");
    EXPECT_EQ(r.orders[2].VolumeTraded, 0);
    EXPECT_EQ(Get(r.orders[2].StatusMsg), "已撤单");

    // A second cancel finds a finished order.
    ex->ReqOrderAction(sid, a, 31);
    ex->Flush();
    ASSERT_EQ(r.actionAnswers.size(), 1u);
    EXPECT_EQ(r.actionAnswers[0].err, 26);
    EXPECT_EQ(r.actionAnswers[0].rid, 31);
    ex->CloseSession(sid);
  }
}

TEST_F(SimExchangeTest, CancelOfAnUnknownOrderOrAnotherAccountsOrderIsRefused) {
  TradeRecorder mine, other;
  sim::SessionId sid = Login(mine, "80010011");
  sim::SessionId osid = Login(other, "80010012");
  Insert(osid, MakeOrder("rb2410", kBuy, kOpen, 3640, 1));
  auto a = sim::Zeroed<CThostFtdcInputOrderActionField>();
  a.ActionFlag = THOST_FTDC_AF_Delete;
  std::memcpy(a.OrderSysID, other.orders[1].OrderSysID, sizeof a.OrderSysID);
  // Another account's order and a number that does not exist are both refused with code 25 and the
  // same message.
  ex->ReqOrderAction(sid, a, 40);
  Put(a.OrderSysID, "99999");
  ex->ReqOrderAction(sid, a, 41);
  ex->Flush();
  ASSERT_EQ(mine.actionAnswers.size(), 2u);
  for (const auto& ans : mine.actionAnswers) {
    EXPECT_EQ(ans.err, 25);
    EXPECT_EQ(ans.msg, "CTP:撤单找不到相应报单");
  }
  // The other account's order is untouched and still has only its first two returns.
  EXPECT_EQ(other.Statuses(), (std::vector<char>{'a', '3'}));
}

TEST_F(SimExchangeTest, AnyPriceOrderFillsWhatItCanAndCancelsTheRest) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010");
  // Price 0 with the any-price type; m2409 accepts it, while rb2410 refuses it in FrontRefusals.
  Insert(sid, MakeOrder("m2409", kBuy, kOpen, 0, 30, THOST_FTDC_OPT_AnyPrice));
  // The five levels hold 2+3+5+5+5 = 20 lots.
  EXPECT_EQ(r.Statuses(), (std::vector<char>{'a', '3', '1', '1', '1', '1', '1', '5'}));
  EXPECT_EQ(r.orders.back().VolumeTraded, 20);
  EXPECT_EQ(r.orders.back().OrderSubmitStatus, THOST_FTDC_OSS_Accepted);
  // The last fill is at the fifth ask level, 3405, and the unfilled 10 lots are cancelled.
  EXPECT_EQ(r.trades.back().Price, 3405);
}

TEST_F(SimExchangeTest, FrontRefusals) {
  struct Case {
    const char* what;
    CThostFtdcInputOrderField order;
    int err;
    const char* text;
  } cases[] = {
      {"unknown contract", MakeOrder("zz9999", kBuy, kOpen, 100, 1), 16, "CTP:找不到合约"},
      {"zero volume", MakeOrder("rb2410", kBuy, kOpen, 3651, 0), 15, "CTP:报单字段有误"},
      {"volume above the maximum", MakeOrder("rb2410", kBuy, kOpen, 3651, 501), 15, "CTP:报单字段有误"},
      {"any price on SHFE", MakeOrder("rb2410", kBuy, kOpen, 0, 1, THOST_FTDC_OPT_AnyPrice), 15, "CTP:报单字段有误"},
      {"insufficient funds", MakeOrder("IF2406", kBuy, kOpen, 3600, 20), 31, "CTP:资金不足"},
      {"closing more than held", MakeOrder("m2409", kBuy, kClose, 3401, 6), 30, "CTP:平仓量超过持仓量"},
      {"closing a position never held", MakeOrder("c2409", kSell, kClose, 2400, 1), 30, "CTP:平仓量超过持仓量"},
      {"plain close of today's SHFE position", MakeOrder("rb2410", kSell, kClose, 3650, 12), 51, "CTP:平昨仓位不足"},
      {"close today beyond today's SHFE volume", MakeOrder("rb2410", kSell, kCloseToday, 3650, 3), 50,
       "CTP:平今仓位不足"},
  };
  TradeRecorder r;
  // 80010001 holds rb2410 long 10 and m2409 short 5 from yesterday; it buys 2 rb2410 today.
  sim::SessionId sid = Login(r, "80010001");
  // The 2 lots fill at the ask 3651, leaving 2 today next to yesterday's 10. A plain close of 12
  // then exceeds yesterday's 10 (51), and a close-today of 3 exceeds today's 2 (50).
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 2));
  ASSERT_EQ(r.trades.size(), 1u);
  int rid = 100;
  for (const auto& c : cases) {
    // Remembers how many order returns there were, so the check below proves the refusal added
    // none.
    std::size_t returns = r.orders.size();
    Insert(sid, c.order, ++rid);
    // rid runs from 101 up, so after each case the number of insert answers equals rid minus 100;
    // each case must add exactly one answer.
    ASSERT_EQ(r.insertAnswers.size(), static_cast<std::size_t>(rid - 100)) << c.what;
    const auto& a = r.insertAnswers.back();
    EXPECT_EQ(a.err, c.err) << c.what;
    EXPECT_EQ(a.msg, c.text) << c.what;
    EXPECT_EQ(a.rid, rid) << c.what;
    EXPECT_TRUE(a.last);
    EXPECT_EQ(Get(a.rec.InstrumentID), Get(c.order.InstrumentID));
    // Each front refusal also sends an error return with the same code, so the two lists stay the
    // same length.
    ASSERT_EQ(r.insertErrors.size(), r.insertAnswers.size()) << c.what;
    EXPECT_EQ(r.insertErrors.back().err, c.err);
    EXPECT_EQ(r.orders.size(), returns) << c.what << ": a refused insert has no order return";
  }
}

TEST_F(SimExchangeTest, PriceOutsideTheLimitsIsRefusedByTheExchange) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010");
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3870, 1));   // upper limit 3869
  Insert(sid, MakeOrder("rb2410", kSell, kOpen, 3430, 1));  // lower limit 3431
  EXPECT_TRUE(r.insertAnswers.empty());
  // Refusals by the exchange are not insert answers: each order gets an 'a' return followed by a
  // cancelled '5'.
  ASSERT_EQ(r.Statuses(), (std::vector<char>{'a', '5', 'a', '5'}));
  for (int i : {1, 3}) {
    EXPECT_EQ(r.orders[i].OrderSubmitStatus, THOST_FTDC_OSS_InsertRejected);
    EXPECT_EQ(GetTrimmed(r.orders[i].OrderSysID), "");
    EXPECT_NE(Get(r.orders[i].StatusMsg).find("涨跌停板"), std::string::npos);
  }
  // Nothing stays frozen.
  auto f = Funds(sid, r);
  EXPECT_EQ(f.FrozenMargin, 0);
  // The refused orders freeze nothing, so the starting 1,000,000 stays fully available.
  EXPECT_EQ(f.Available, 1000000);
}

// What an order answer says, as a real front's: an order the front itself
// refused never reached the exchange and is not listed; one the exchange
// refused is, as cancelled ('5') with submit status InsertRejected, no number
// and the exchange's reason; a trader's cancel keeps submit status Accepted.
TEST_F(SimExchangeTest, OrderAnswerListsExchangeRefusalsButNotTheFrontsOwn) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010");
  Insert(sid, MakeOrder("IF2406", kBuy, kOpen, 3600, 20));  // the front's: insufficient funds
  ASSERT_EQ(r.insertAnswers.size(), 1u);
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3870, 1));  // the exchange's: above the upper limit
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3640, 1));
  auto a = sim::Zeroed<CThostFtdcInputOrderActionField>();
  a.ActionFlag = THOST_FTDC_AF_Delete;
  std::memcpy(a.OrderSysID, r.orders.back().OrderSysID, sizeof a.OrderSysID);
  ASSERT_EQ(ex->ReqOrderAction(sid, a, 30), 0);
  // The cancel and the query go out before a single Flush, and the query already sees the order
  // cancelled, so the requests are handled in the order sent.
  ex->ReqQryOrder(sid, sim::Zeroed<CThostFtdcQryOrderField>(), 7);
  ex->Flush();
  // Two records: the exchange's refusal and the cancelled order; the insert refused for funds
  // never reached the exchange.
  ASSERT_EQ(r.qryOrders.size(), 2u);
  const CThostFtdcOrderField& refused = r.qryOrders[0].rec;
  EXPECT_EQ(refused.OrderStatus, THOST_FTDC_OST_Canceled);
  EXPECT_EQ(refused.OrderSubmitStatus, THOST_FTDC_OSS_InsertRejected);
  EXPECT_EQ(GetTrimmed(refused.OrderSysID), "");
  EXPECT_NE(Get(refused.StatusMsg).find("涨跌停板"), std::string::npos);
  const CThostFtdcOrderField& cancelled = r.qryOrders[1].rec;
  EXPECT_EQ(cancelled.OrderStatus, THOST_FTDC_OST_Canceled);
  EXPECT_EQ(cancelled.OrderSubmitStatus, THOST_FTDC_OSS_Accepted);
  EXPECT_NE(GetTrimmed(cancelled.OrderSysID), "");
  EXPECT_EQ(Get(cancelled.CancelTime), "09:30:15");
  EXPECT_TRUE(r.qryOrders[1].last);
}

// ---- positions and funds -----------------------------------------------------------

TEST_F(SimExchangeTest, OpenThenCloseTodayAddsUpFromTheRates) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010010");  // 1,000,000, no positions

  // Buy 2 rb2410 at 3651: margin 3651*10*2*10% = 7302, commission 3651*10*2/10000 = 7.302.
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 2));
  auto f = Funds(sid, r);
  EXPECT_NEAR(f.CurrMargin, 7302, 1e-6);
  EXPECT_NEAR(f.Commission, 7.302, 1e-9);
  EXPECT_NEAR(f.PositionProfit, 0, 1e-9);  // the last price is the fill price
  // Balance is 1,000,000 + 0 - 7.302 = 999,992.698, and available takes off the 7302 margin on
  // top.
  EXPECT_NEAR(f.Balance, 1000000 + f.PositionProfit - 7.302, 1e-6);
  EXPECT_NEAR(f.Available, f.Balance - 7302, 1e-6);

  // A resting open freezes its margin and commission.
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3600, 1));
  f = Funds(sid, r);
  EXPECT_NEAR(f.FrozenMargin, 3600, 1e-6);
  EXPECT_NEAR(f.FrozenCommission, 3.6, 1e-9);

  // Close today's 2 at the bid 3660: profit (3660-3651)*10*2 = 180, commission 3660*10*2/10000 = 7.32.
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3660, 5}}, {{3661, 5}})));
  Insert(sid, MakeOrder("rb2410", kSell, kCloseToday, 3660, 2));
  f = Funds(sid, r);
  EXPECT_NEAR(f.CloseProfit, 180, 1e-6);
  EXPECT_NEAR(f.Commission, 7.302 + 7.32, 1e-9);
  EXPECT_NEAR(f.CurrMargin, 0, 1e-9);
  EXPECT_NEAR(f.PositionProfit, 0, 1e-9);
  // The commissions add up to 7.302 + 7.32 = 14.622, so the balance is 1,000,000 + 180 - 14.622 =
  // 1,000,165.378.
  EXPECT_NEAR(f.Balance, 1000000 + 180 - 14.622, 1e-6);
  // With the position closed, no margin is in use; only the resting order's frozen 3600 and 3.6
  // come off.
  EXPECT_NEAR(f.Available, f.Balance - 3600 - 3.6, 1e-6);

  // One record remains, with position 0 after opening 2 and closing 2 today, and the 180 close
  // profit on it.
  auto pos = Positions(sid, r);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0].PosiDirection, THOST_FTDC_PD_Long);
  EXPECT_EQ(pos[0].Position, 0);
  EXPECT_EQ(pos[0].OpenVolume, 2);
  EXPECT_EQ(pos[0].CloseVolume, 2);
  EXPECT_NEAR(pos[0].CloseProfit, 180, 1e-6);
}

TEST_F(SimExchangeTest, ShanghaiKeepsYesterdayAndTodayOnRecordsOfTheirOwn) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010001");  // rb2410 long 10 and short 2, m2409 short 5, IF2406 long 1
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 3));
  // On SHFE a plain close uses yesterday's lots, so this resting sell of 4 at 3700 freezes 4 of
  // the 10 on the yesterday record.
  Insert(sid, MakeOrder("rb2410", kSell, kClose, 3700, 4));  // rests, freezes 4 of yesterday's
  Insert(sid, MakeOrder("m2409", kBuy, kClose, 3300, 2));    // rests, freezes 2 of the short

  auto pos = Positions(sid, r);
  // Looks up one position record by contract, direction and position date; it returns null when no
  // record matches.
  auto find = [&](const char* id, char dir, char date) -> const CThostFtdcInvestorPositionField* {
    for (const auto& p : pos)
      if (Get(p.InstrumentID) == id && p.PosiDirection == dir && p.PositionDate == date) return &p;
    return nullptr;
  };
  auto ydLong = find("rb2410", '2', THOST_FTDC_PSD_History);
  auto tdLong = find("rb2410", '2', THOST_FTDC_PSD_Today);
  ASSERT_TRUE(ydLong && tdLong);
  EXPECT_EQ(ydLong->Position, 10);
  EXPECT_EQ(ydLong->YdPosition, 10);
  EXPECT_EQ(ydLong->TodayPosition, 0);
  EXPECT_EQ(ydLong->ShortFrozen, 4);
  EXPECT_NEAR(ydLong->UseMargin, 3650 * 10 * 10 * 0.1, 1e-6);  // yesterday's lots at the pre-settlement price
  EXPECT_EQ(tdLong->Position, 3);
  EXPECT_EQ(tdLong->YdPosition, 0);
  EXPECT_EQ(tdLong->TodayPosition, 3);
  EXPECT_EQ(tdLong->ShortFrozen, 0);
  // Today's lots use the open price: 3651*10*3*0.1 = 10953.
  EXPECT_NEAR(tdLong->UseMargin, 3651 * 10 * 3 * 0.1, 1e-6);
  ASSERT_TRUE(find("rb2410", '3', THOST_FTDC_PSD_History));
  EXPECT_EQ(find("rb2410", '3', THOST_FTDC_PSD_History)->Position, 2);

  // Other exchanges: one record with both volumes.
  auto m = find("m2409", '3', THOST_FTDC_PSD_Today);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Position, 5);
  EXPECT_EQ(m->YdPosition, 5);
  // The resting buy close of 2 freezes 2 of the 5 short lots.
  EXPECT_EQ(m->LongFrozen, 2);
  EXPECT_EQ(find("m2409", '3', THOST_FTDC_PSD_History), nullptr);

  // Closing the frozen lots again exceeds what is left: 6 yesterday lots free, 7 asked.
  Insert(sid, MakeOrder("rb2410", kSell, kClose, 3700, 7), 90);
  ASSERT_FALSE(r.insertAnswers.empty());
  EXPECT_EQ(r.insertAnswers.back().err, 51);

  // Cancelling the close frees the frozen volume.
  auto a = sim::Zeroed<CThostFtdcInputOrderActionField>();
  a.ActionFlag = THOST_FTDC_AF_Delete;
  // The resting close is found by its price 3700 and status '3'; the refused 7-lot order never got
  // a return, so only the resting one matches.
  for (const auto& o : r.orders)
    if (o.LimitPrice == 3700 && o.OrderStatus == '3') std::memcpy(a.OrderSysID, o.OrderSysID, sizeof a.OrderSysID);
  ex->ReqOrderAction(sid, a, 91);
  ex->Flush();
  pos = Positions(sid, r);
  // After the cancel the 4 frozen lots are free again.
  EXPECT_EQ(find("rb2410", '2', THOST_FTDC_PSD_History)->ShortFrozen, 0);
}

TEST_F(SimExchangeTest, ClosingYesterdaysLotsCountsProfitFromThePreSettlementPrice) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010001");
  // m2409 short 5 from yesterday, pre-settlement 3400, close 1.5 yuan a lot: buy back 2 at 3401.
  Insert(sid, MakeOrder("m2409", kBuy, kClose, 3401, 2));
  ASSERT_EQ(r.trades.size(), 1u);
  auto f = Funds(sid, r);
  // The close profit is (3400 - 3401)*10*2 = -20, and the commission is 1.5 a lot, so 3.0 for 2.
  EXPECT_NEAR(f.CloseProfit, (3400 - 3401) * 10 * 2, 1e-9);
  EXPECT_NEAR(f.Commission, 3.0, 1e-9);
}

// ---- queries -----------------------------------------------------------------------

TEST_F(SimExchangeTest, EveryQueryEchoesItsRequestIdAndFlagsOnlyTheLastRecord) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010001");
  // Buying 6 at 3652 against asks of 3651x5 and 3652x3 fills 5 and then 1, so the trade query has
  // at least 2 records.
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3652, 6));  // two trades
  ex->ReqQryInvestorPosition(sid, sim::Zeroed<CThostFtdcQryInvestorPositionField>(), 501);
  ex->ReqQryTradingAccount(sid, sim::Zeroed<CThostFtdcQryTradingAccountField>(), 502);
  ex->ReqQryInstrument(sid, sim::Zeroed<CThostFtdcQryInstrumentField>(), 503);
  ex->ReqQryInstrumentCommissionRate(sid, sim::Zeroed<CThostFtdcQryInstrumentCommissionRateField>(), 504);
  ex->ReqQryInstrumentMarginRate(sid, sim::Zeroed<CThostFtdcQryInstrumentMarginRateField>(), 505);
  ex->ReqQryOrder(sid, sim::Zeroed<CThostFtdcQryOrderField>(), 506);
  ex->ReqQryTrade(sid, sim::Zeroed<CThostFtdcQryTradeField>(), 507);
  ex->ReqQryInvestor(sid, sim::Zeroed<CThostFtdcQryInvestorField>(), 508);
  ex->ReqQryContractBank(sid, sim::Zeroed<CThostFtdcQryContractBankField>(), 509);
  ex->ReqQryAccountregister(sid, sim::Zeroed<CThostFtdcQryAccountregisterField>(), 510);
  ex->ReqQryTransferSerial(sid, sim::Zeroed<CThostFtdcQryTransferSerialField>(), 511);
  ex->Flush();

  // Every answer must carry its request id and no error, with last set only on the final one.
  // minRecords 0 means the query has no rows and is answered with a single empty answer, so has
  // must be false.
  auto check = [](const auto& answers, int rid, std::size_t minRecords, const char* what) {
    ASSERT_GE(answers.size(), std::max<std::size_t>(minRecords, 1)) << what;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].rid, rid) << what;
      EXPECT_EQ(answers[i].err, 0) << what;
      EXPECT_EQ(answers[i].last, i + 1 == answers.size()) << what << " record " << i;
      EXPECT_EQ(answers[i].has, minRecords > 0) << what;
    }
  };
  check(r.positions, 501, 5, "positions");
  check(r.funds, 502, 1, "trading account");
  // The minimum counts come from the shipped data files.
  check(r.instruments, 503, 38, "instruments");
  check(r.commissions, 504, 30, "commission rates");
  check(r.margins, 505, 38, "margin rates");
  check(r.qryOrders, 506, 1, "orders");
  check(r.qryTrades, 507, 2, "trades");
  check(r.investors, 508, 1, "investor");
  check(r.banks, 509, 5, "contract banks");
  check(r.registers, 510, 2, "account registrations");
  // No transfers were made yet, so this is one answer without a record.
  check(r.serials, 511, 0, "transfer serials");

  EXPECT_EQ(Get(r.investors[0].rec.InvestorName), "张伟");
  EXPECT_EQ(Get(r.banks[0].rec.BankName), "中国工商银行");
  // rb2410 is the first instrument answered, carrying the multiplier, tick and margin ratio the
  // funds tests compute with.
  const auto& rb = r.instruments[0].rec;
  EXPECT_EQ(Get(rb.InstrumentID), "rb2410");
  EXPECT_EQ(Get(rb.ExchangeID), "SHFE");
  EXPECT_EQ(Get(rb.ProductID), "rb");
  EXPECT_EQ(rb.VolumeMultiple, 10);
  EXPECT_EQ(rb.PriceTick, 1);
  EXPECT_EQ(rb.LongMarginRatio, 0.1);
  EXPECT_EQ(rb.DeliveryYear, 2024);
  EXPECT_EQ(rb.DeliveryMonth, 10);
}

TEST_F(SimExchangeTest, CommissionRateIsAnsweredUnderTheProductId) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010002");
  auto q = sim::Zeroed<CThostFtdcQryInstrumentCommissionRateField>();
  Put(q.InstrumentID, "IF2409");
  ex->ReqQryInstrumentCommissionRate(sid, q, 61);
  auto m = sim::Zeroed<CThostFtdcQryInstrumentMarginRateField>();
  Put(m.InstrumentID, "IF2409");
  m.HedgeFlag = THOST_FTDC_HF_Speculation;
  ex->ReqQryInstrumentMarginRate(sid, m, 62);
  ex->Flush();
  ASSERT_EQ(r.commissions.size(), 1u);
  // The commission rate is answered under the product id IF, while the margin rate keeps the
  // instrument id IF2409 that was asked for.
  EXPECT_EQ(Get(r.commissions[0].rec.InstrumentID), "IF");
  EXPECT_EQ(r.commissions[0].rec.OpenRatioByMoney, 0.000023);
  EXPECT_EQ(r.commissions[0].rec.CloseTodayRatioByMoney, 0.00023);
  ASSERT_EQ(r.margins.size(), 1u);
  EXPECT_EQ(Get(r.margins[0].rec.InstrumentID), "IF2409");
  EXPECT_EQ(r.margins[0].rec.LongMarginRatioByMoney, 0.12);
  EXPECT_EQ(r.margins[0].rec.HedgeFlag, THOST_FTDC_HF_Speculation);
}

TEST_F(SimExchangeTest, HeldBackLastRecordLeavesTheAnswerUnfinished) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010002");
  // Cuts the last record from the next instrument query of this account: one record fewer arrives,
  // and none of them is flagged last.
  ex->HoldBackLastRecord("80010002", sim::RequestKind::QryInstrument);
  ex->ReqQryInstrument(sid, sim::Zeroed<CThostFtdcQryInstrumentField>(), 70);
  ex->Flush();
  ASSERT_EQ(r.instruments.size(), ex->Instruments().size() - 1);
  for (const auto& a : r.instruments) EXPECT_FALSE(a.last);
  // Only the next answer is cut.
  ex->ReqQryInstrument(sid, sim::Zeroed<CThostFtdcQryInstrumentField>(), 71);
  ex->Flush();
  EXPECT_TRUE(r.instruments.back().last);
}

TEST_F(SimExchangeTest, FailedRequestIsAnsweredWithItsError) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010002");
  // Each FailNextRequest applies to the next request of that kind for that account. The query gets
  // one empty answer with code 90, and the insert is refused with 31 even though the funds would
  // cover it.
  ex->FailNextRequest("80010002", sim::RequestKind::QryInstrument, 90, "CTP:查询未就绪，请稍后重试");
  ex->FailNextRequest("80010002", sim::RequestKind::OrderInsert, 31, "CTP:资金不足");
  ex->ReqQryInstrument(sid, sim::Zeroed<CThostFtdcQryInstrumentField>(), 80);
  // Insert flushes, so the query's answer is also in by the checks below.
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 1), 81);
  ASSERT_EQ(r.instruments.size(), 1u);
  EXPECT_FALSE(r.instruments[0].has);
  EXPECT_EQ(r.instruments[0].err, 90);
  EXPECT_EQ(r.instruments[0].msg, "CTP:查询未就绪，请稍后重试");
  EXPECT_TRUE(r.instruments[0].last);
  ASSERT_EQ(r.insertAnswers.size(), 1u);
  EXPECT_EQ(r.insertAnswers[0].err, 31);
  EXPECT_EQ(r.insertAnswers[0].rid, 81);
}

// ---- transfers ---------------------------------------------------------------------

CThostFtdcReqTransferField MakeTransfer(const char* bank, double amount, const char* password = "123456") {
  auto t = sim::Zeroed<CThostFtdcReqTransferField>();
  Put(t.BankID, bank);
  Put(t.BankBranchID, "0000");
  Put(t.BrokerID, "9999");
  Put(t.AccountID, "80010003");
  Put(t.Password, password);
  Put(t.CurrencyID, "RMB");
  t.TradeAmount = amount;
  t.VerifyCertNoFlag = '1';
  return t;
}

TEST_F(SimExchangeTest, TransfersMoveMoneyAndLeaveSerials) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010003");  // bank 3; 1,500,000
  double before = Funds(sid, r).Available;
  // Both transfers go out before one Flush: 50000 in and 20000 out, so available rises by 30000.
  ex->ReqFromBankToFutureByFuture(sid, MakeTransfer("3", 50000), 90);
  ex->ReqFromFutureToBankByFuture(sid, MakeTransfer("3", 20000), 91);
  ex->Flush();
  ASSERT_EQ(r.transferAnswers.size(), 2u);
  EXPECT_EQ(r.transferAnswers[0].err, 0);
  EXPECT_EQ(r.transferAnswers[0].rid, 90);
  ASSERT_EQ(r.transferReturns.size(), 2u);
  EXPECT_FALSE(Get(r.transferReturns[0].BankSerial).empty());
  EXPECT_EQ(r.transferReturns[1].TradeAmount, 20000);
  // The transfer return comes back with an empty password.
  EXPECT_EQ(Get(r.transferReturns[1].Password), "");
  auto f = Funds(sid, r);
  EXPECT_EQ(f.Deposit, 50000);
  EXPECT_EQ(f.Withdraw, 20000);
  EXPECT_NEAR(f.Available, before + 30000, 1e-6);

  ex->ReqQryTransferSerial(sid, sim::Zeroed<CThostFtdcQryTransferSerialField>(), 92);
  ex->Flush();
  ASSERT_EQ(r.serials.size(), 2u);
  // Serials are listed in the order made, and the trade code tells the two directions apart.
  EXPECT_EQ(Get(r.serials[0].rec.TradeCode), "202001");
  EXPECT_EQ(Get(r.serials[1].rec.TradeCode), "202002");
  EXPECT_EQ(r.serials[1].rec.TradeAmount, 20000);
  EXPECT_NE(Get(r.serials[0].rec.BankSerial), Get(r.serials[1].rec.BankSerial));
  EXPECT_TRUE(r.serials[1].last);
}

TEST_F(SimExchangeTest, TransferRefusals) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010003");
  struct Case {
    bool toFuture;
    CThostFtdcReqTransferField req;
    int err;
  } cases[] = {{true, MakeTransfer("1", 100), 121},
               {true, MakeTransfer("3", 100, "bad"), 122},
               {true, MakeTransfer("3", -5), 123},
               {false, MakeTransfer("3", 1e9), 31}};
  int rid = 200;
  for (const auto& c : cases) {
    if (c.toFuture)
      ex->ReqFromBankToFutureByFuture(sid, c.req, ++rid);
    else
      ex->ReqFromFutureToBankByFuture(sid, c.req, ++rid);
    ex->Flush();
    ASSERT_FALSE(r.transferAnswers.empty());
    EXPECT_EQ(r.transferAnswers.back().err, c.err) << rid;
    EXPECT_EQ(r.transferAnswers.back().rid, rid);
  }
  // No refusal sends a transfer return or moves any money.
  EXPECT_TRUE(r.transferReturns.empty());
  auto f = Funds(sid, r);
  EXPECT_EQ(f.Deposit, 0);
  EXPECT_EQ(f.Withdraw, 0);
}

// ---- market data -------------------------------------------------------------------

class SimMarketDataTest : public SimExchangeTest {
 protected:
  // Logs in as the fixed sample user with an empty password and no broker, the login the market
  // data side accepts.
  sim::SessionId MdLogin(MdRecorder& r) {
    sim::SessionId sid = ex->OpenMdSession(&r);
    opened.push_back(sid);
    auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(req.UserID, kSampleUser);
    ex->ReqUserLogin(sid, req, 1);
    ex->Flush();
    return sid;
  }
};

// DBL_MAX marks an empty level. A filled level needs volume and must lie within the limit prices,
// bids must strictly fall and asks strictly rise, and the best bid must stay under the best ask.
void ExpectConsistent(const CThostFtdcDepthMarketDataField& d) {
  SCOPED_TRACE(Get(d.InstrumentID));
  EXPECT_EQ(Get(d.TradingDay), "20240612");
  EXPECT_FALSE(Get(d.ExchangeID).empty());
  EXPECT_EQ(Get(d.UpdateTime), "09:30:15");
  EXPECT_EQ(d.UpdateMillisec, 250);
  const double bids[5] = {d.BidPrice1, d.BidPrice2, d.BidPrice3, d.BidPrice4, d.BidPrice5};
  const double asks[5] = {d.AskPrice1, d.AskPrice2, d.AskPrice3, d.AskPrice4, d.AskPrice5};
  const int bidVols[5] = {d.BidVolume1, d.BidVolume2, d.BidVolume3, d.BidVolume4, d.BidVolume5};
  const int askVols[5] = {d.AskVolume1, d.AskVolume2, d.AskVolume3, d.AskVolume4, d.AskVolume5};
  for (int i = 0; i < 5; ++i) {
    if (bids[i] != DBL_MAX) {
      EXPECT_GT(bidVols[i], 0);
      EXPECT_GE(bids[i], d.LowerLimitPrice);
      EXPECT_LE(bids[i], d.UpperLimitPrice);
      if (i > 0) {
        EXPECT_LT(bids[i], bids[i - 1]);
      }
    }
    if (asks[i] != DBL_MAX) {
      EXPECT_GT(askVols[i], 0);
      EXPECT_GE(asks[i], d.LowerLimitPrice);
      EXPECT_LE(asks[i], d.UpperLimitPrice);
      if (i > 0) {
        EXPECT_LT(asks[i - 1], asks[i]);
      }
    }
  }
  if (d.BidPrice1 != DBL_MAX && d.AskPrice1 != DBL_MAX) {
    EXPECT_LT(d.BidPrice1, d.AskPrice1);
  }
  // At least one side always has a price.
  EXPECT_TRUE(d.BidPrice1 != DBL_MAX || d.AskPrice1 != DBL_MAX);
  EXPECT_GE(d.LastPrice, d.LowerLimitPrice);
  EXPECT_LE(d.LastPrice, d.UpperLimitPrice);
  EXPECT_GT(d.PreSettlementPrice, 0);
  EXPECT_GT(d.PreClosePrice, 0);
  // ClosePrice stays DBL_MAX while the day is open.
  EXPECT_EQ(d.ClosePrice, DBL_MAX);
}

TEST_F(SimMarketDataTest, SubscribedContractsTickWithConsistentBooks) {
  MdRecorder r;
  sim::SessionId sid = MdLogin(r);
  ASSERT_EQ(ex->SubscribeMarketData(sid, {"cu2407", "SR409", "T2409"}, 3), 0);
  ex->Flush();
  ASSERT_EQ(r.subs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.subs[i].err, 0);
    EXPECT_EQ(r.subs[i].last, i == 2);
  }
  // Subscribing sends the current depth of each contract at once.
  ASSERT_EQ(r.ticks.size(), 3u);  // the current depth of each at once
  ex->StepMarket(200);
  ex->Flush();
  // The 3 first ticks plus at least 600 from 200 steps.
  ASSERT_GE(r.ticks.size(), 603u);
  std::set<std::string> seen;
  int lastVolume = 0;
  for (const auto& d : r.ticks) {
    ExpectConsistent(d);
    seen.insert(Get(d.InstrumentID));
    if (Get(d.InstrumentID) == "cu2407") {
      // The day's volume of cu2407 never falls from one tick to the next, and it must have risen
      // above 0 by the end.
      EXPECT_GE(d.Volume, lastVolume);
      lastVolume = d.Volume;
      EXPECT_EQ(Get(d.ExchangeID), "SHFE");
    }
  }
  EXPECT_EQ(seen, (std::set<std::string>{"cu2407", "SR409", "T2409"}));
  EXPECT_GT(lastVolume, 0);
}

TEST_F(SimMarketDataTest, UnknownContractIsAnsweredWithAnErrorAndUnsubscribeStopsTicks) {
  MdRecorder r;
  sim::SessionId sid = MdLogin(r);
  // Each id in the request gets its own answer; the unknown one gets code 16, echoes its id and,
  // being the last, carries the last flag.
  ex->SubscribeMarketData(sid, {"rb2410", "xx0000"}, 0);
  ex->Flush();
  ASSERT_EQ(r.subs.size(), 2u);
  EXPECT_EQ(r.subs[0].err, 0);
  EXPECT_EQ(r.subs[1].err, 16);
  EXPECT_EQ(r.subs[1].msg, "CTP:找不到合约");
  EXPECT_EQ(Get(r.subs[1].rec.InstrumentID), "xx0000");
  EXPECT_TRUE(r.subs[1].last);
  ex->UnSubscribeMarketData(sid, {"rb2410"}, 0);
  ex->Flush();
  ASSERT_EQ(r.unsubs.size(), 1u);
  EXPECT_EQ(r.unsubs[0].err, 0);
  std::size_t n = r.ticks.size();
  ex->StepMarket(10);
  ex->Flush();
  // After the unsubscribe the market still steps, but no tick reaches this session.
  EXPECT_EQ(r.ticks.size(), n);
}

TEST_F(SimMarketDataTest, LimitLockedBookHasNoPriceOnTheEmptySide) {
  MdRecorder r;
  sim::SessionId sid = MdLogin(r);
  ex->SubscribeMarketData(sid, {"rb2410"}, 0);
  // The bid 3869 is rb2410's upper limit and there are no asks. The tick shows DBL_MAX prices and
  // zero volume on the ask side, and DBL_MAX for the bid levels beyond the two given.
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3869, 500}, {3868, 20}}, {})));
  ex->Flush();
  const auto& d = r.ticks.back();
  EXPECT_EQ(d.BidPrice1, 3869);
  EXPECT_EQ(d.BidPrice1, d.UpperLimitPrice);
  for (double ask : {d.AskPrice1, d.AskPrice2, d.AskPrice3, d.AskPrice4, d.AskPrice5}) EXPECT_EQ(ask, DBL_MAX);
  EXPECT_EQ(d.AskVolume1, 0);
  EXPECT_EQ(d.BidPrice3, DBL_MAX);
  // A book off the tick grid, beyond the limits or crossed is refused.
  EXPECT_FALSE(ex->SetBook("rb2410", MakeBook({{3650.5, 1}}, {{3652, 1}})));
  EXPECT_FALSE(ex->SetBook("rb2410", MakeBook({{3870, 1}}, {})));
  EXPECT_FALSE(ex->SetBook("rb2410", MakeBook({{3652, 1}}, {{3651, 1}})));
  // An unknown contract is refused as well.
  EXPECT_FALSE(ex->SetBook("zz", MakeBook({{1, 1}}, {})));
}

TEST_F(SimMarketDataTest, BookEmptiedOnBothSidesStartsAgainFromThePreSettlementPrice) {
  MdRecorder md;
  MdLogin(md);
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010014");
  // A single bid at the lower limit 3431; selling 1 lot into it empties both sides.
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3431, 1}}, {})));  // one lot at the lower limit
  Insert(sid, MakeOrder("rb2410", kSell, kOpen, 3431, 1));
  sim::Book b;
  ASSERT_TRUE(ex->GetBook("rb2410", &b));
  EXPECT_EQ(b.bids[0].volume, 0);
  EXPECT_EQ(b.asks[0].volume, 0);
  // One step refills the emptied book; GetBook reads the book directly, so no Flush is needed.
  ex->StepMarket(1);
  ASSERT_TRUE(ex->GetBook("rb2410", &b));
  EXPECT_GT(b.bids[0].volume + b.asks[0].volume, 0);
}

// A depth published by hand reaches subscribers with NaN, DBL_MAX and empty strings unchanged.
TEST_F(SimMarketDataTest, SpecialValuesArriveAsSent) {
  MdRecorder r;
  sim::SessionId sid = MdLogin(r);
  ex->SubscribeMarketData(sid, {"IF2406"}, 0);
  CThostFtdcDepthMarketDataField d;
  ASSERT_TRUE(ex->GetDepth("IF2406", &d));
  d.LastPrice = std::nan("");
  d.BidPrice1 = DBL_MAX;
  d.AskPrice2 = DBL_MAX;
  Put(d.ExchangeID, "");
  ex->PublishDepth(d);
  ex->Flush();
  const auto& got = r.ticks.back();
  EXPECT_TRUE(std::isnan(got.LastPrice));
  EXPECT_EQ(got.BidPrice1, DBL_MAX);
  EXPECT_EQ(got.AskPrice2, DBL_MAX);
  EXPECT_EQ(Get(got.ExchangeID), "");
}

// 25 steps move p2409 away from its start; buying 1 at the last published ask must then fill at
// once at that price.
TEST_F(SimMarketDataTest, AnOrderFillsAtThePriceJustPublished) {
  MdRecorder md;
  sim::SessionId msid = MdLogin(md);
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010015");
  ex->SubscribeMarketData(msid, {"p2409"}, 0);
  ex->StepMarket(25);
  ex->Flush();
  const auto quote = md.ticks.back();
  Insert(sid, MakeOrder("p2409", kBuy, kOpen, quote.AskPrice1, 1));
  ASSERT_EQ(r.trades.size(), 1u);
  EXPECT_EQ(r.trades[0].Price, quote.AskPrice1);
  // The depth after the fill shows it as the last price.
  EXPECT_EQ(md.ticks.back().LastPrice, quote.AskPrice1);
  // The fill adds 1 to the day's volume on the next published depth.
  EXPECT_EQ(md.ticks.back().Volume, quote.Volume + 1);
}

TEST_F(SimMarketDataTest, NoSinkCallAfterTheSessionIsClosed) {
  MdRecorder r;
  sim::SessionId sid = ex->OpenMdSession(&r);
  auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
  Put(req.UserID, kSampleUser);
  ex->ReqUserLogin(sid, req, 1);
  // Login and subscribe go out without a Flush, so ticks may still be queued when the session is
  // closed.
  ex->SubscribeMarketData(sid, ex->Instruments(), 0);
  ex->StepMarket(5);
  ex->CloseSession(sid);
  std::size_t n = r.ticks.size();
  ex->StepMarket(5);
  ex->Flush();
  // No tick arrives after CloseSession, including any queued before it, and a request on the
  // closed id returns -1.
  EXPECT_EQ(r.ticks.size(), n);
  EXPECT_EQ(ex->SubscribeMarketData(sid, {"rb2410"}, 0), -1);
}

TEST(SimExchangeSeed, SameSeedGivesTheSameMarket) {
  // Builds a separate exchange for a seed, steps it 50 times and collects each contract's best
  // price and volume. A missing bid is recorded as the negated ask, so one-sided books still
  // count.
  auto run = [](std::uint64_t seed) {
    sim::Options o;
    o.dataDir = ShippedData();
    o.runMarket = false;
    o.seed = seed;
    o.clock = FixedTime;
    std::string err;
    auto ex = sim::SimExchange::Create(o, &err);
    ex->StepMarket(50);
    std::vector<double> prices;
    for (const auto& id : ex->Instruments()) {
      CThostFtdcDepthMarketDataField d;
      ex->GetDepth(id, &d);
      prices.push_back(d.BidPrice1 == DBL_MAX ? -d.AskPrice1 : d.BidPrice1);
      prices.push_back(d.Volume);
    }
    return prices;
  };
  // The same seed must repeat the market exactly, and a different seed must change at least one
  // value.
  EXPECT_EQ(run(11), run(11));
  EXPECT_NE(run(11), run(12));
}

// Counts ticks; read by the test while the market runs.
class TickCounter : public sim::MdSink {
 public:
  // Atomic because the delivery thread writes it while the test thread reads.
  std::atomic<int> ticks{0};
  void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField*) override { ++ticks; }
};

TEST(SimExchangeRun, MarketMovesByItselfAtTheTickPeriod) {
  sim::Options o;
  o.dataDir = ShippedData();
  // runMarket keeps its default here, and the test needs the market to move on its own every 2 ms.
  o.tick = std::chrono::milliseconds(2);
  std::string err;
  auto ex = sim::SimExchange::Create(o, &err);
  ASSERT_TRUE(ex) << err;
  TickCounter r;
  sim::SessionId sid = ex->OpenMdSession(&r);
  auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
  Put(req.UserID, kSampleUser);
  ex->ReqUserLogin(sid, req, 1);
  ex->SubscribeMarketData(sid, {"rb2410", "m2409"}, 0);
  // Until waits for 42 ticks from the two subscribed contracts.
  Until([&] { return r.ticks >= 42; });
  EXPECT_GE(r.ticks, 42);
  // Frozen, it stands still.
  ex->SetFrozen(true);
  ex->Flush();
  int n = r.ticks;
  // 30 ms is 15 tick periods; after SetFrozen and a Flush, none of them may bring a tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ex->Flush();
  EXPECT_EQ(r.ticks, n);
  ex->CloseSession(sid);
}

// ---- sessions, counters, controls ----------------------------------------------------

TEST_F(SimExchangeTest, ReturnsReachEverySessionOfTheAccountAnswersOnlyTheAsker) {
  TradeRecorder a, b;
  sim::SessionId sa = Login(a, "80010016");
  Login(b, "80010016");
  Insert(sa, MakeOrder("rb2410", kBuy, kOpen, 3651, 1));
  // The unknown contract zz is refused by the front, and that answer goes only to session a. The
  // order returns and the trade reach both sessions of the account.
  Insert(sa, MakeOrder("zz", kBuy, kOpen, 1, 1));
  EXPECT_EQ(a.Statuses(), b.Statuses());
  EXPECT_EQ(b.trades.size(), 1u);
  EXPECT_EQ(a.insertAnswers.size(), 1u);
  EXPECT_TRUE(b.insertAnswers.empty());
}

TEST_F(SimExchangeTest, CountersCountWhatArrived) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010017");
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3640, 1));
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3640, 1));
  ex->ReqQryOrder(sid, sim::Zeroed<CThostFtdcQryOrderField>(), 1);
  ex->Flush();
  auto s = ex->SessionCounters(sid);
  EXPECT_EQ(s.of(sim::RequestKind::Login), 1);
  EXPECT_EQ(s.of(sim::RequestKind::SettlementConfirm), 1);
  EXPECT_EQ(s.of(sim::RequestKind::OrderInsert), 2);
  EXPECT_EQ(s.of(sim::RequestKind::QryOrder), 1);
  // Login 1, confirm 1, two inserts and one query make 5.
  EXPECT_EQ(s.total(), 5);
  EXPECT_EQ(ex->AccountCounters("80010017").total(), 5);
  EXPECT_EQ(ex->TotalCounters().of(sim::RequestKind::OrderInsert), 2);
  // A request on an unknown session returns -1 at once.
  EXPECT_EQ(ex->ReqQryOrder(9999, sim::Zeroed<CThostFtdcQryOrderField>(), 1), -1);
}

// Closes its own session from inside the first insert answer.
class ClosingRecorder : public TradeRecorder {
 public:
  sim::SimExchange* ex = nullptr;
  sim::SessionId sid = 0;
  void OnRspOrderInsert(const CThostFtdcInputOrderField* r, const CThostFtdcRspInfoField* i, int id, bool l) override {
    TradeRecorder::OnRspOrderInsert(r, i, id, l);
    ex->CloseSession(sid);
  }
};

TEST_F(SimExchangeTest, SessionClosedFromInsideItsSinkGetsNoFurtherCall) {
  ClosingRecorder r;
  r.ex = ex.get();
  r.sid = Login(r, "80010020");
  // The zz refusal's answer closes the session, and the error return that would follow is never
  // delivered.
  Insert(r.sid, MakeOrder("zz", kBuy, kOpen, 1, 1));
  EXPECT_EQ(r.insertAnswers.size(), 1u);
  EXPECT_TRUE(r.insertErrors.empty());
  // Later requests on the closed id return -1.
  EXPECT_EQ(ex->ReqQryOrder(r.sid, sim::Zeroed<CThostFtdcQryOrderField>(), 1), -1);
}

TEST_F(SimExchangeTest, DropConnectionsAsksTheFrontsOfThatAccountOnly) {
  TradeRecorder a, b;
  Login(a, "80010018");
  Login(b, "80010019");
  // Only the session of 80010018 is asked to drop; the other account's session is not.
  ex->DropConnections("80010018");
  ex->Flush();
  EXPECT_EQ(a.drops, 1);
  EXPECT_EQ(b.drops, 0);
}

TEST_F(SimExchangeTest, LogoutEndsTheSessionsTrading) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010018");
  auto out = sim::Zeroed<CThostFtdcUserLogoutField>();
  Put(out.BrokerID, "9999");
  Put(out.UserID, "80010018");
  // The logout is answered, and the insert that follows is refused with 6, as on a session that
  // never logged in.
  ex->ReqUserLogout(sid, out, 44);
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 1), 45);
  ASSERT_EQ(r.logouts.size(), 1u);
  EXPECT_EQ(r.logouts[0].err, 0);
  EXPECT_EQ(r.logouts[0].rid, 44);
  EXPECT_EQ(Get(r.logouts[0].rec.UserID), "80010018");
  ASSERT_EQ(r.insertAnswers.size(), 1u);
  EXPECT_EQ(r.insertAnswers[0].err, 6);
}

TEST_F(SimExchangeTest, MaxOrderRefOfANewSessionContinuesAboveTheAccountsOrders) {
  TradeRecorder a, b;
  sim::SessionId sid = Login(a, "80010019");
  auto o = MakeOrder("rb2410", kBuy, kOpen, 3640, 1);
  Put(o.OrderRef, "123");
  Insert(sid, o);
  // The second insert of reference 123 is refused with 22; the first rests at 3640, so it has no
  // insert answer.
  Insert(sid, o);  // the same reference again
  ASSERT_EQ(a.insertAnswers.size(), 1u);
  EXPECT_EQ(a.insertAnswers[0].err, 22);
  Login(b, "80010019");
  // A new session of the account reports the highest reference used so far, 123.
  EXPECT_EQ(Get(b.logins.at(0).rec.MaxOrderRef), "123");
}

}  // namespace

namespace {

TEST_F(SimExchangeTest, TwoOrdersOfOneAccountCrossUnderOneTradeId) {
  TradeRecorder r, other;
  sim::SessionId sid = Login(r, "80010010");  // 1,000,000, no positions
  sim::SessionId otherSid = Login(other, "80010011");
  // The book's 3640 and 3660 sit apart, so all four orders rest. The account's own orders do not
  // trade with each other even where prices overlap, such as the sell at 3645 under the buy at
  // 3655; they trade together only through CrossOrders.
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3640, 5}}, {{3660, 5}})));
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3655, 2));
  const std::string buy = GetTrimmed(r.orders.back().OrderSysID);
  Insert(sid, MakeOrder("rb2410", kSell, kOpen, 3645, 3));
  const std::string sell = GetTrimmed(r.orders.back().OrderSysID);
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3650, 1));
  const std::string secondBuy = GetTrimmed(r.orders.back().OrderSysID);
  Insert(sid, MakeOrder("rb2410", kSell, kOpen, 3658, 1));
  const std::string highSell = GetTrimmed(r.orders.back().OrderSysID);
  Insert(otherSid, MakeOrder("rb2410", kSell, kOpen, 3645, 1));
  const std::string othersSell = GetTrimmed(other.orders.back().OrderSysID);
  ASSERT_TRUE(r.trades.empty());

  struct Refusal {
    std::string a, b, why;
  };
  // Each refusal names its reason in why; the list covers an unknown number, the same order twice,
  // two buys, two accounts and prices that do not meet.
  const Refusal refusals[] = {
      {buy, "999", "no order 999"},
      {buy, buy, "an order cannot trade with itself"},
      {buy, secondBuy, "a buy and a sell are needed"},
      {buy, othersSell, "the orders belong to two accounts"},
      {secondBuy, highSell, "the prices do not meet"},
  };
  for (const Refusal& c : refusals) {
    std::string why;
    EXPECT_FALSE(ex->CrossOrders(c.a, c.b, &why)) << c.why;
    EXPECT_EQ(why, c.why);
  }

  std::string why;
  // The sell of 3 at 3645 crosses the buy of 2 at 3655 for 2 lots at 3655, the earlier order's
  // price. Both legs get one trade id, the buy is done and the sell keeps 1 lot working.
  ASSERT_TRUE(ex->CrossOrders(sell, buy, &why)) << why;
  ex->Flush();
  ASSERT_EQ(r.trades.size(), 2u);
  EXPECT_EQ(Get(r.trades[0].TradeID), Get(r.trades[1].TradeID));
  EXPECT_NE(GetTrimmed(r.trades[0].OrderSysID), GetTrimmed(r.trades[1].OrderSysID));
  EXPECT_NE(r.trades[0].Direction, r.trades[1].Direction);
  for (const auto& t : r.trades) {
    EXPECT_EQ(t.Price, 3655);  // the earlier order's price
    EXPECT_EQ(t.Volume, 2);
  }
  EXPECT_TRUE(other.trades.empty());
  // The last four entries are RtnOrder:0, RtnTrade, RtnOrder:1, RtnTrade, so the buy's return and
  // trade come before the sell's.
  EXPECT_EQ(r.log[r.log.size() - 4], "RtnOrder:0");  // the buy is done
  EXPECT_EQ(r.log[r.log.size() - 2], "RtnOrder:1");  // the sell keeps 1 working

  // Both legs count: a long and a short of 2, margin and commission of each.
  auto pos = Positions(sid, r);
  ASSERT_EQ(pos.size(), 2u);
  for (const auto& p : pos) EXPECT_EQ(p.Position, 2);
  auto f = Funds(sid, r);
  // 2*3655*10*2*0.1 = 14620 margin and 2*3655*10*2/10000 = 14.62 commission, counted for both
  // legs.
  EXPECT_NEAR(f.CurrMargin, 2 * 3655 * 10 * 2 * 0.1, 1e-6);
  EXPECT_NEAR(f.Commission, 2 * 3655 * 10 * 2 / 10000.0, 1e-9);
  // The sell's remaining lot at 3645, the buy at 3650 and the sell at 3658 freeze 3645 + 3650 +
  // 3658 = 10953.
  EXPECT_NEAR(f.FrozenMargin, 3645 * 10 * 0.1 + 3650 * 10 * 0.1 + 3658 * 10 * 0.1, 1e-6);

  // A filled order cannot be crossed again.
  EXPECT_FALSE(ex->CrossOrders(buy, sell, &why)) << "the buy is filled";
  EXPECT_EQ(why, "both orders must be working");
}

}  // namespace

namespace {

// A new trading day settles the old one: yesterday's lots, funds valued at the
// last price, no orders or trades, numbering afresh, settlement to confirm.
TEST_F(SimExchangeTest, NewTradingDayCarriesPositionsAndFundsAndNeedsAConfirmation) {
  TradeRecorder r;
  sim::SessionId sid = Login(r, "80010004");               // i2409 long 4 from yesterday
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 2));  // fills at 3651
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3600, 1));  // works
  // Funds are taken before the new day so the carried balance can be compared.
  const CThostFtdcTradingAccountField before = Funds(sid, r);
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3660, 5}}, {{3661, 5}})));

  struct Refusal {
    const char* day;
    const char* why;
  };
  // The refusals: the current day, a day before it, and a string that is not a valid calendar
  // date, each with its own message.
  const Refusal refusals[] = {{"20240612", "trading day 20240612 does not follow 20240612"},
                              {"20240611", "trading day 20240611 does not follow 20240612"},
                              {"20240631", "trading day 20240631 is not a date YYYYMMDD"}};
  for (const Refusal& c : refusals) {
    std::string why;
    EXPECT_FALSE(ex->StartTradingDay(c.day, &why));
    EXPECT_EQ(why, c.why);
  }
  ASSERT_TRUE(ex->StartTradingDay());  // Wednesday 20240612: Thursday next
  ex->Flush();
  EXPECT_EQ(ex->TradingDay(), "20240613");
  // Starting a new day asks the front to drop each logged-in session once.
  EXPECT_EQ(r.drops, 1);

  // The session the front has not dropped yet trades no more.
  Insert(sid, MakeOrder("rb2410", kBuy, kOpen, 3661, 1));
  // The old session is now unconfirmed and is refused with 42.
  EXPECT_EQ(r.insertAnswers.back().err, 42);

  TradeRecorder next;
  sim::SessionId nextSid = Login(next, "80010004", false);
  EXPECT_EQ(Get(next.logins.back().rec.TradingDay), "20240613");
  // Order references start over in the new day.
  EXPECT_EQ(Get(next.logins.back().rec.MaxOrderRef), "0");
  Insert(nextSid, MakeOrder("rb2410", kBuy, kOpen, 3661, 1));
  EXPECT_EQ(next.insertAnswers.back().err, 42);

  ex->ReqQryOrder(nextSid, sim::Zeroed<CThostFtdcQryOrderField>(), 5);
  ex->ReqQryTrade(nextSid, sim::Zeroed<CThostFtdcQryTradeField>(), 6);
  ex->Flush();
  ASSERT_EQ(next.qryOrders.size(), 1u);
  EXPECT_FALSE(next.qryOrders[0].has) << "yesterday's orders are gone";
  ASSERT_EQ(next.qryTrades.size(), 1u);
  EXPECT_FALSE(next.qryTrades[0].has);

  // Two positions carry over as yesterday's: rb2410 with the 2 lots filled, and the other with 4.
  // The working order of 1 expired and adds none.
  auto pos = Positions(nextSid, next);
  ASSERT_EQ(pos.size(), 2u);
  for (const auto& p : pos) {
    const std::string id = Get(p.InstrumentID);
    EXPECT_EQ(p.YdPosition, id == "rb2410" ? 2 : 4) << id;
    EXPECT_EQ(p.Position, p.YdPosition) << id;
    EXPECT_EQ(p.TodayPosition, 0) << id;
    if (id == "rb2410") {
      EXPECT_EQ(p.PreSettlementPrice, 3651);  // settled at the last trade's price
    }
  }
  const CThostFtdcTradingAccountField after = Funds(nextSid, next);
  // PreBalance and Balance both equal the old Balance; nothing has traded in the new day.
  EXPECT_NEAR(after.PreBalance, before.Balance, 1e-6);
  EXPECT_NEAR(after.Balance, before.Balance, 1e-6) << "nothing moved yet";
  EXPECT_NEAR(after.FrozenMargin, 0, 1e-9) << "the working order expired";
  EXPECT_NEAR(after.Commission, 0, 1e-9);
  EXPECT_GT(before.FrozenMargin, 0);

  auto c = sim::Zeroed<CThostFtdcSettlementInfoConfirmField>();
  ex->ReqSettlementInfoConfirm(nextSid, c, 7);
  Insert(nextSid, MakeOrder("rb2410", kBuy, kOpen, 3600, 1));
  // The first order of the day gets exchange number 1.
  EXPECT_EQ(GetTrimmed(next.orders.back().OrderSysID), "1") << "numbered afresh";
  EXPECT_EQ(Get(next.orders.back().TradingDay), "20240613");
}

TEST(SimTradingDay, DayOfTheOptionsAndTheNextWeekday) {
  sim::Options o;
  o.dataDir = ShippedData();
  o.runMarket = false;
  o.tradingDay = "20240614";
  std::string err;
  auto ex = sim::SimExchange::Create(o, &err);
  ASSERT_TRUE(ex) << err;
  EXPECT_EQ(ex->TradingDay(), "20240614");
  ASSERT_TRUE(ex->StartTradingDay());
  // The day given in the options is used as is, and the next day skips the weekend.
  EXPECT_EQ(ex->TradingDay(), "20240617") << "Friday, then Monday";
  o.tradingDay = "2024-06-14";
  // A day in another format is refused at Create, with the message in err.
  EXPECT_FALSE(sim::SimExchange::Create(o, &err));
  EXPECT_EQ(err, "trading day 2024-06-14 is not a date YYYYMMDD");
}

}  // namespace

namespace {

// Copies the record's raw bytes, padding included, so two records compare equal only if every
// field, doubles too, is bit for bit the same.
template <class R>
std::string Bytes(const R& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

class SimStateFile : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary directory, whose XXXXXX mkdtemp replaces; the state file
  // lives inside it, and TearDown removes the whole directory.
  void SetUp() override {
    char tmpl[] = "/tmp/kestrum-sim-state-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/state.txt";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Each call builds an exchange with the same options and state file, so a second Start reads
  // what the first one left.
  std::unique_ptr<sim::SimExchange> Start(std::string* err) {
    sim::Options o;
    o.dataDir = ShippedData();
    o.runMarket = false;
    o.clock = FixedTime;
    o.stateFile = path;
    return sim::SimExchange::Create(o, err);
  }
  // Logs in without confirming; the restart test confirms by hand before the restart and relies on
  // the saved confirmation after it.
  sim::SessionId Login(sim::SimExchange& ex, TradeRecorder& r, const std::string& account) {
    sim::SessionId sid = ex.OpenTradeSession(&r);
    auto req = sim::Zeroed<CThostFtdcReqUserLoginField>();
    Put(req.BrokerID, "9999");
    Put(req.UserID, account);
    Put(req.Password, "123456");
    ex.ReqUserLogin(sid, req, 1);
    ex.Flush();
    return sid;
  }
  template <class Rec>
  std::vector<Rec> All(const std::vector<Answer<Rec>>& answers) {
    std::vector<Rec> out;
    for (const auto& a : answers)
      if (a.has) out.push_back(a.rec);
    return out;
  }

  std::string dir, path;
};

// What a client was told survives a restart: positions, funds, orders,
// trades, the confirmation of the day and the numbering.
TEST_F(SimStateFile, ARestartedExchangeCarriesOnFromItsStateFile) {
  std::string err;
  std::string before;
  {
    auto ex = Start(&err);
    ASSERT_TRUE(ex) << err;
    ASSERT_TRUE(ex->StartTradingDay("20240617", &err)) << err;
    ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3650, 4}}, {{3651, 5}})));
    TradeRecorder r;
    sim::SessionId sid = Login(*ex, r, "80010004");
    ex->ReqSettlementInfoConfirm(sid, sim::Zeroed<CThostFtdcSettlementInfoConfirmField>(), 2);
    // The confirm and both inserts go out before one Flush: 2 lots fill at 3651 and 1 rests at
    // 3600.
    ex->ReqOrderInsert(sid, MakeOrder("rb2410", kBuy, kOpen, 3651, 2), 3);  // fills
    ex->ReqOrderInsert(sid, MakeOrder("rb2410", kBuy, kOpen, 3600, 1), 4);  // works
    ex->ReqQryTradingAccount(sid, sim::Zeroed<CThostFtdcQryTradingAccountField>(), 5);
    ex->Flush();
    ASSERT_EQ(r.trades.size(), 1u);
    before = Bytes(r.funds.back().rec);
    ex->CloseSession(sid);
  }

  auto ex = Start(&err);
  ASSERT_TRUE(ex) << err;
  EXPECT_EQ(ex->TradingDay(), "20240617");
  TradeRecorder r;
  sim::SessionId sid = Login(*ex, r, "80010004");
  // Two orders were inserted before the restart, so the new session's MaxOrderRef is 2.
  EXPECT_EQ(Get(r.logins.back().rec.MaxOrderRef), "2");
  ex->ReqQryTradingAccount(sid, sim::Zeroed<CThostFtdcQryTradingAccountField>(), 5);
  ex->ReqQryOrder(sid, sim::Zeroed<CThostFtdcQryOrderField>(), 6);
  ex->ReqQryTrade(sid, sim::Zeroed<CThostFtdcQryTradeField>(), 7);
  ex->ReqQryInvestorPosition(sid, sim::Zeroed<CThostFtdcQryInvestorPositionField>(), 8);
  ex->Flush();
  // The funds answer after the restart must match the one before it byte for byte.
  EXPECT_EQ(Bytes(r.funds.back().rec), before) << "the same funds to the byte";
  const auto orders = All(r.qryOrders);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].OrderStatus, THOST_FTDC_OST_AllTraded);
  EXPECT_EQ(orders[1].OrderStatus, THOST_FTDC_OST_NoTradeQueueing);
  EXPECT_EQ(All(r.qryTrades).size(), 1u);
  int rb = 0;
  for (const auto& p : All(r.positions))
    if (Get(p.InstrumentID) == "rb2410") rb += p.Position;
  EXPECT_EQ(rb, 2);

  // Confirmed before the restart; the resting order still works; numbers go on.
  ex->ReqOrderInsert(sid, MakeOrder("rb2410", kBuy, kOpen, 3590, 1), 9);
  ex->Flush();
  // The exchange numbering carries on from the saved state, giving 3 to the next order.
  EXPECT_EQ(GetTrimmed(r.orders.back().OrderSysID), "3");
  // The ask 3600 now meets the resting buy from before the restart. It fills as order 2 with trade
  // id 2, following the one earlier trade.
  ASSERT_TRUE(ex->SetBook("rb2410", MakeBook({{3599, 4}}, {{3600, 5}})));
  ex->Flush();
  // The recorder is new after the restart, so this is the only trade it saw.
  ASSERT_EQ(r.trades.size(), 1u);
  EXPECT_EQ(GetTrimmed(r.trades[0].OrderSysID), "2");
  EXPECT_EQ(GetTrimmed(r.trades[0].TradeID), "2");
  ex->CloseSession(sid);
}

TEST_F(SimStateFile, AStateFileThatDoesNotFitIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each bad file is refused, and the message is the file path, the line that failed, and a
  // reason.
  const Case cases[] = {
      {"something else\n", ":1: not a state file of this simulator"},
      {"kestrum-sim-state 1\nday 2024\n", ":2: day is not YYYYMMDD"},
      {"kestrum-sim-state 1\naccount 99999999 1 0 0 0 0 0 0\n", ":2: unknown account 99999999"},
      {"kestrum-sim-state 1\nnext 1 2 3\n", ":2: bad next record"},
      {"kestrum-sim-state 1\ntrade 80010001 00ff\n", ":2: bad trade record"},
  };
  for (const Case& c : cases) {
    {
      // Each case overwrites the file with its own text before starting an exchange.
      std::FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(c.text, f);
      std::fclose(f);
    }
    std::string err;
    EXPECT_FALSE(Start(&err)) << c.text;
    EXPECT_EQ(err, path + c.error);
  }
}

}  // namespace
