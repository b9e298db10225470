// Orders numbered per exchange, over the trade front's socket: one account
// holds SHFE #N and DCE #N at once, every request that names an order by its
// number acts on the one of the exchange it names, a refusal names the order
// as the client saw it, and the numbering survives a restart from the state
// file and starts afresh each trading day.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RawWireClient.h"
#include "SimProgram.h"
#include "TestTempDir.h"
#include "control/ControlChannel.h"
#include "front/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using ctpwire::Envelope;
using sim::Get;
using sim::GetTrimmed;
using sim::Put;
using sim::Zeroed;

// These are the single-character direction codes that Place copies into the order's Direction
// field.
const char kBuy = THOST_FTDC_D_Buy;
const char kSell = THOST_FTDC_D_Sell;

// With runMarket off, no quotes move. Books change only through SetBook, so orders rest until a
// test crosses them itself. Tests that restart pass the same stateFile path to both servers so the
// second one resumes the first one's day.
std::unique_ptr<sim::SimServer> StartMarket(bool perExchange, const std::string& stateFile = std::string()) {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  config.exchange.perExchangeNumbers = perExchange;
  config.exchange.stateFile = stateFile;
  std::string error;
  auto server = sim::SimServer::Start(config, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

// Sets only the top level, 10 lots on each side. For example, MakeBook(3590, 3600) lets a resting
// buy at 3600 trade against the ask.
sim::Book MakeBook(double bid, double ask) {
  sim::Book b;
  b.bids[0] = {bid, 10};
  b.asks[0] = {ask, 10};
  return b;
}

// What a cancel brought back: the order it cancelled, or its refusal.
struct CancelAnswer {
  // Set only when a return showed the order as Canceled. A refusal leaves it false and fills error
  // and text from the response. If nothing came within 5 s, error is -1.
  bool cancelled = false;
  CThostFtdcOrderField order{};
  int error = 0;
  std::string text;
};

// One account's connection to the trade front, keeping every order and trade
// return it reads.
class Trader {
 public:
  // The RawTradeClient connects when it is built; LogIn must succeed before any order is placed.
  Trader(int port, const std::string& account) : m_client(port), m_account(account) {}

  // Logs in with the fixed password "123456", then confirms settlement; each step waits at most 10
  // s in total. It is false if either answer is missing or carries an error.
  bool LogIn() {
    Envelope env;
    const auto deadline = Clock::now() + 10s;
    if (!m_client.Login(m_account, "123456", 1) || !m_client.NextOf(ctpwire::RSP_USER_LOGIN, env, deadline) ||
        env.error_id() != 0)
      return false;
    CThostFtdcRspUserLoginField login;
    if (!ctpwire::DecodeRecord(env.record(), login)) return false;
    // Front and session are kept because CancelByRef identifies an order by FrontID, SessionID and
    // OrderRef together.
    m_front = login.FrontID;
    m_session = login.SessionID;
    return m_client.Confirm(m_account, 2) && m_client.NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, deadline) &&
           env.error_id() == 0;
  }

  // Places a limit order; its first return with an OrderSysID (false when
  // none came).
  bool Place(const std::string& instrument, char direction, double price, CThostFtdcOrderField* accepted) {
    // The references count up from 1 for each Trader. The first Place uses ref "1", which is why
    // CancelByRef("1") later names that first order.
    const std::string ref = std::to_string(++m_ref);
    auto order = Zeroed<CThostFtdcInputOrderField>();
    Put(order.BrokerID, "9999");
    Put(order.InvestorID, m_account);
    Put(order.InstrumentID, instrument);
    Put(order.OrderRef, ref);
    order.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
    order.Direction = direction;
    order.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
    order.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
    order.LimitPrice = price;
    // One lot, good for the day, opening a position: it stays queueing on the book unless its
    // price meets the other side.
    order.VolumeTotalOriginal = 1;
    order.TimeCondition = THOST_FTDC_TC_GFD;
    order.VolumeCondition = THOST_FTDC_VC_AV;
    order.ContingentCondition = THOST_FTDC_CC_Immediately;
    order.ForceCloseReason = THOST_FTDC_FCC_NotForceClose;
    // The request id is 100 plus the reference, so the first order goes out as 101.
    if (!m_client.Request(ctpwire::REQ_ORDER_INSERT, order, 100 + m_ref)) return false;
    const auto deadline = Clock::now() + 5s;
    Envelope env;
    // Returns for this reference that do not yet carry an OrderSysID are skipped. Every envelope
    // read passes through Keep, so a trade that arrives here is not lost.
    while (m_client.Next(env, deadline)) {
      Keep(env);
      CThostFtdcOrderField o;
      if (env.type() == ctpwire::RTN_ORDER && ctpwire::DecodeRecord(env.record(), o) && GetTrimmed(o.OrderRef) == ref &&
          !GetTrimmed(o.OrderSysID).empty()) {
        *accepted = o;
        return true;
      }
    }
    return false;
  }

  // Names the order only by exchange and OrderSysID; either may be empty, which is how the tests
  // send a number without an exchange.
  CancelAnswer Cancel(const std::string& exchange, const std::string& sys) {
    auto action = Zeroed<CThostFtdcInputOrderActionField>();
    Put(action.ExchangeID, exchange);
    Put(action.OrderSysID, sys);
    return SendCancel(action);
  }
  // Names the order by this session's front, session and reference instead of by its number.
  CancelAnswer CancelByRef(const std::string& ref) {
    auto action = Zeroed<CThostFtdcInputOrderActionField>();
    action.FrontID = m_front;
    action.SessionID = m_session;
    Put(action.OrderRef, ref);
    return SendCancel(action);
  }

  // The account's orders as the front answers a query by exchange and number
  // (either may be empty).
  std::vector<CThostFtdcOrderField> Orders(const std::string& exchange = std::string(),
                                           const std::string& sys = std::string()) {
    // Empty fields restrict nothing, so Orders() with no arguments asks for every order of the
    // account.
    auto q = Zeroed<CThostFtdcQryOrderField>();
    Put(q.ExchangeID, exchange);
    Put(q.OrderSysID, sys);
    std::vector<CThostFtdcOrderField> out;
    if (!m_client.Request(ctpwire::REQ_QRY_ORDER, q, 7)) return out;
    const auto deadline = Clock::now() + 5s;
    Envelope env;
    // Reads until the response marked last. A last response without a record, as an empty answer
    // gives, adds nothing to the list.
    while (m_client.Next(env, deadline)) {
      Keep(env);
      if (env.type() != ctpwire::RSP_QRY_ORDER) continue;
      CThostFtdcOrderField o;
      if (env.has_record() && ctpwire::DecodeRecord(env.record(), o)) out.push_back(o);
      if (env.is_last()) break;
    }
    return out;
  }

  // Reads what came meanwhile (fills of a book change).
  void Drain() {
    // Each read waits up to 300 ms, so Drain returns about 300 ms after the last return arrives.
    Envelope env;
    while (m_client.Next(env, Clock::now() + 300ms)) Keep(env);
  }

  bool ClosedByFront() { return m_client.ClosedByFront(Clock::now() + 5s); }

  const std::vector<CThostFtdcTradeField>& Trades() const { return m_trades; }

 private:
  // Ends at the first response to the action, which is a refusal, or at the first order return
  // with Canceled status. Order returns with any other status are kept reading past.
  CancelAnswer SendCancel(CThostFtdcInputOrderActionField action) {
    Put(action.BrokerID, "9999");
    Put(action.InvestorID, m_account);
    action.ActionFlag = THOST_FTDC_AF_Delete;
    CancelAnswer answer;
    if (!m_client.Request(ctpwire::REQ_ORDER_ACTION, action, 50)) return answer;
    const auto deadline = Clock::now() + 5s;
    Envelope env;
    while (m_client.Next(env, deadline)) {
      Keep(env);
      if (env.type() == ctpwire::RSP_ORDER_ACTION) {
        answer.error = env.error_id();
        answer.text = env.error_msg();
        return answer;
      }
      if (env.type() == ctpwire::RTN_ORDER && ctpwire::DecodeRecord(env.record(), answer.order) &&
          answer.order.OrderStatus == THOST_FTDC_OST_Canceled) {
        answer.cancelled = true;
        return answer;
      }
    }
    answer.error = -1;
    answer.text = "no answer";
    return answer;
  }
  // Every read goes through here, so Trades() collects fills whichever call happened to read them.
  void Keep(const Envelope& env) {
    CThostFtdcTradeField t;
    if (env.type() == ctpwire::RTN_TRADE && ctpwire::DecodeRecord(env.record(), t)) m_trades.push_back(t);
  }

  RawTradeClient m_client;
  std::string m_account;
  int m_ref = 0;
  int m_front = 0, m_session = 0;
  std::vector<CThostFtdcTradeField> m_trades;
};

// The status of the account's order exchange #sys, '?' when there is none.
char StatusOf(Trader& t, const std::string& exchange, const std::string& sys) {
  // Only an answer of exactly one order counts. A number alone matching several exchanges, such as
  // "1" on four of them, also gives '?'.
  const auto found = t.Orders(exchange, sys);
  return found.size() == 1 ? found.front().OrderStatus : '?';
}

TEST(SimPerExchangeNumbers, EachExchangeNumbersItsOwnOrdersAndACancelActsOnTheOneNamed) {
  auto server = StartMarket(true);
  ASSERT_TRUE(server);
  Trader t(server->TradePort(), "80010001");
  ASSERT_TRUE(t.LogIn());
  struct Placed {
    const char* instrument;
    double price;
    const char* exchange;
    const char* sys;
  };
  // Each exchange counts from 1 by itself: the second rb2410 and m2409 orders become SHFE #2 and
  // DCE #2, not #5 and #6.
  const Placed placed[] = {{"rb2410", 3500, "SHFE", "1"},  {"m2409", 3300, "DCE", "1"},   {"SR409", 6000, "CZCE", "1"},
                           {"IF2406", 3500, "CFFEX", "1"}, {"rb2410", 3501, "SHFE", "2"}, {"m2409", 3301, "DCE", "2"}};
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.instrument);
    CThostFtdcOrderField o;
    ASSERT_TRUE(t.Place(p.instrument, kBuy, p.price, &o));
    EXPECT_EQ(GetTrimmed(o.ExchangeID), p.exchange);
    EXPECT_EQ(GetTrimmed(o.OrderSysID), p.sys);
    // The number is padded to 12 characters, which is why every comparison goes through
    // GetTrimmed.
    EXPECT_EQ(std::strlen(o.OrderSysID), 12u) << "padded as the platform pads it";
  }

  // A query by number alone answers it on every exchange; with the exchange, one.
  const auto ones = t.Orders("", "1");
  // Four exchanges each hold a #1, so a query by number alone returns all four.
  ASSERT_EQ(ones.size(), 4u);
  for (const auto& o : ones) EXPECT_EQ(GetTrimmed(o.OrderSysID), "1");
  const auto dce1 = t.Orders("DCE", "1");
  ASSERT_EQ(dce1.size(), 1u);
  EXPECT_EQ(Get(dce1[0].InstrumentID), "m2409");

  CancelAnswer a = t.Cancel("DCE", "1");
  ASSERT_TRUE(a.cancelled) << a.error << " " << a.text;
  EXPECT_EQ(Get(a.order.InstrumentID), "m2409");
  EXPECT_EQ(GetTrimmed(a.order.ExchangeID), "DCE");
  EXPECT_EQ(GetTrimmed(a.order.OrderSysID), "1");
  // After DCE #1 is cancelled, the #1 orders on the other exchanges must still be queueing.
  for (const char* exchange : {"SHFE", "CZCE", "CFFEX"})
    EXPECT_EQ(StatusOf(t, exchange, "1"), THOST_FTDC_OST_NoTradeQueueing) << exchange << " #1 untouched";

  a = t.Cancel("SHFE", "1");
  ASSERT_TRUE(a.cancelled) << a.error << " " << a.text;
  EXPECT_EQ(Get(a.order.InstrumentID), "rb2410");
  EXPECT_EQ(GetTrimmed(a.order.OrderSysID), "1");
  EXPECT_EQ(StatusOf(t, "SHFE", "2"), THOST_FTDC_OST_NoTradeQueueing);
  EXPECT_EQ(StatusOf(t, "DCE", "2"), THOST_FTDC_OST_NoTradeQueueing);
  EXPECT_EQ(StatusOf(t, "CZCE", "1"), THOST_FTDC_OST_NoTradeQueueing);
}

// A number alone, or with an exchange that is not the order's, acts on no
// order; the refusal names the order as the request named it.
TEST(SimPerExchangeNumbers, ACancelNotNamingTheOrdersExchangeIsRefusedWithTheShownNumber) {
  auto server = StartMarket(true);
  ASSERT_TRUE(server);
  Trader t(server->TradePort(), "80010002");
  ASSERT_TRUE(t.LogIn());
  CThostFtdcOrderField o;
  ASSERT_TRUE(t.Place("rb2410", kBuy, 3500, &o));  // SHFE #1
  ASSERT_TRUE(t.Place("rb2410", kBuy, 3501, &o));  // SHFE #2
  ASSERT_TRUE(t.Place("m2409", kBuy, 3300, &o));   // DCE #1

  struct Case {
    const char* exchange;
    const char* sys;
    const char* text;
  };
  // Error 25 is the not-found refusal. Without an exchange, the text gives the number and notes
  // that no exchange was named; with one, it gives that exchange and number. Neither CZCE #1 nor
  // DCE #2 exists here.
  const Case refused[] = {
      {"", "1", "CTP:撤单找不到相应报单(报单编号1,未指明交易所)"},
      {"", "2", "CTP:撤单找不到相应报单(报单编号2,未指明交易所)"},
      {"CZCE", "1", "CTP:撤单找不到相应报单(CZCE报单编号1)"},
      {"DCE", "2", "CTP:撤单找不到相应报单(DCE报单编号2)"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.exchange) + " #" + c.sys);
    const CancelAnswer a = t.Cancel(c.exchange, c.sys);
    EXPECT_FALSE(a.cancelled) << "cancelled " << a.order.InstrumentID << " " << a.order.ExchangeID;
    EXPECT_EQ(a.error, 25);
    EXPECT_EQ(a.text, c.text);
  }
  // Each key splits into its last character as the number and the rest as the exchange, so "SHFE1"
  // becomes "SHFE" and "1". This only works for single-digit numbers.
  for (const char* key : {"SHFE1", "SHFE2", "DCE1"}) {
    const std::string k = key;
    EXPECT_EQ(StatusOf(t, k.substr(0, k.size() - 1), k.substr(k.size() - 1)), THOST_FTDC_OST_NoTradeQueueing)
        << key << " must still work";
  }

  // A finished order's refusal names its own exchange and number, also when
  // the cancel named it by reference.
  ASSERT_TRUE(t.Cancel("SHFE", "1").cancelled);
  // SHFE #1 is already cancelled. Naming it by number, or by reference "1" (its first Place), both
  // get error 26, and the text gives the exchange and number of the order itself.
  for (const CancelAnswer& a : {t.Cancel("SHFE", "1"), t.CancelByRef("1")}) {
    EXPECT_FALSE(a.cancelled);
    EXPECT_EQ(a.error, 26);
    EXPECT_EQ(a.text, "CTP:报单已全成交或已撤销，不能再撤(SHFE报单编号1)");
  }
  // Reference 999 was never used, so the refusal text can only name the reference.
  const CancelAnswer unknown = t.CancelByRef("999");
  EXPECT_EQ(unknown.error, 25);
  EXPECT_EQ(unknown.text, "CTP:撤单找不到相应报单(报单引用999)");
  EXPECT_EQ(StatusOf(t, "DCE", "1"), THOST_FTDC_OST_NoTradeQueueing);
}

// A fill's trade return names its order with the exchange; the other
// exchange's order of that number still cancels.
TEST(SimPerExchangeNumbers, TradeReturnsNameTheirOrderWithItsExchange) {
  auto server = StartMarket(true);
  ASSERT_TRUE(server);
  Trader t(server->TradePort(), "80010003");
  ASSERT_TRUE(t.LogIn());
  CThostFtdcOrderField o;
  // DCE #1 at 3300 stays resting. SHFE #1 at 3600 trades once SetBook puts the ask at 3600.
  ASSERT_TRUE(t.Place("m2409", kBuy, 3300, &o));   // DCE #1
  ASSERT_TRUE(t.Place("rb2410", kBuy, 3600, &o));  // SHFE #1
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", MakeBook(3590, 3600)));
  // The fill caused by SetBook arrives over the socket afterwards, so it has to be read before
  // Trades() is checked.
  t.Drain();
  ASSERT_EQ(t.Trades().size(), 1u);
  const CThostFtdcTradeField& fill = t.Trades()[0];
  EXPECT_EQ(Get(fill.InstrumentID), "rb2410");
  EXPECT_EQ(GetTrimmed(fill.ExchangeID), "SHFE");
  EXPECT_EQ(GetTrimmed(fill.OrderSysID), "1");

  const CancelAnswer a = t.Cancel("DCE", "1");
  ASSERT_TRUE(a.cancelled) << a.error << " " << a.text;
  EXPECT_EQ(Get(a.order.InstrumentID), "m2409");
}

// The control channel's cross needs the exchange when a number is on two.
TEST(SimPerExchangeNumbers, CrossingOrdersByNumberNamesTheExchange) {
  auto server = StartMarket(true);
  ASSERT_TRUE(server);
  // A buy and a sell of m2409 at 3400 both sit inside the 3390/3410 spread, so neither fills until
  // the control channel crosses them.
  ASSERT_TRUE(server->Exchange().SetBook("m2409", MakeBook(3390, 3410)));
  Trader t(server->TradePort(), "80010004");
  ASSERT_TRUE(t.LogIn());
  CThostFtdcOrderField o;
  ASSERT_TRUE(t.Place("rb2410", kBuy, 3500, &o));   // SHFE #1
  ASSERT_TRUE(t.Place("rb2410", kSell, 3800, &o));  // SHFE #2
  ASSERT_TRUE(t.Place("m2409", kBuy, 3400, &o));    // DCE #1
  ASSERT_TRUE(t.Place("m2409", kSell, 3400, &o));   // DCE #2

  // SHFE and DCE both hold orders #1 and #2, so the cross must name an exchange. CZCE holds no
  // orders at all.
  EXPECT_EQ(sim::ExecuteControl(*server, "cross 1 2"),
            "error: order 1 is on more than one exchange; name the exchange");
  EXPECT_EQ(sim::ExecuteControl(*server, "cross CZCE 1 2"), "error: no order 1 on CZCE");
  EXPECT_EQ(sim::ExecuteControl(*server, "cross DCE 1 2"), "ok");
  t.Drain();
  // The cross yields one trade per order, read in the order of #1 then #2.
  ASSERT_EQ(t.Trades().size(), 2u);
  for (const auto& trade : t.Trades()) {
    EXPECT_EQ(Get(trade.InstrumentID), "m2409");
    EXPECT_EQ(GetTrimmed(trade.ExchangeID), "DCE");
  }
  EXPECT_EQ(GetTrimmed(t.Trades()[0].OrderSysID), "1");
  EXPECT_EQ(GetTrimmed(t.Trades()[1].OrderSysID), "2");
  EXPECT_EQ(StatusOf(t, "SHFE", "1"), THOST_FTDC_OST_NoTradeQueueing);
  EXPECT_EQ(StatusOf(t, "SHFE", "2"), THOST_FTDC_OST_NoTradeQueueing);
}

// Without the option the market keeps one series, and a number alone names
// its order as before.
TEST(SimPerExchangeNumbers, TheDefaultKeepsOneSeriesForTheWholeMarket) {
  // With a single series the numbers run across exchanges: SHFE gets 1 and DCE gets 2.
  auto server = StartMarket(false);
  ASSERT_TRUE(server);
  Trader t(server->TradePort(), "80010005");
  ASSERT_TRUE(t.LogIn());
  CThostFtdcOrderField shfe, dce;
  ASSERT_TRUE(t.Place("rb2410", kBuy, 3500, &shfe));
  ASSERT_TRUE(t.Place("m2409", kBuy, 3300, &dce));
  EXPECT_EQ(GetTrimmed(shfe.OrderSysID), "1");
  EXPECT_EQ(GetTrimmed(dce.OrderSysID), "2");
  // SHFE has no #2 in this mode. The refusal text here names no order, unlike the texts in
  // per-exchange mode.
  const CancelAnswer wrong = t.Cancel("SHFE", "2");
  EXPECT_EQ(wrong.error, 25);
  EXPECT_EQ(wrong.text, "CTP:撤单找不到相应报单");
  const CancelAnswer a = t.Cancel("", "2");
  ASSERT_TRUE(a.cancelled) << a.error << " " << a.text;
  EXPECT_EQ(Get(a.order.InstrumentID), "m2409");
}

// A restart from the state file goes on with each exchange's numbers; the
// file reads the same way with the option off (one series above them all).
TEST(SimPerExchangeNumbers, AStateFileKeepsEachExchangesNumbering) {
  testtmp::Dir dir("sim-per-exchange");
  ASSERT_TRUE(dir.Ready());
  const std::string state = dir.Path() + "/exchange-state.txt";
  {
    // Before the restart the file holds SHFE #1, SHFE #2 and DCE #1.
    auto server = StartMarket(true, state);
    ASSERT_TRUE(server);
    Trader t(server->TradePort(), "80010006");
    ASSERT_TRUE(t.LogIn());
    CThostFtdcOrderField o;
    ASSERT_TRUE(t.Place("rb2410", kBuy, 3500, &o));  // SHFE #1
    ASSERT_TRUE(t.Place("rb2410", kBuy, 3501, &o));  // SHFE #2
    ASSERT_TRUE(t.Place("m2409", kBuy, 3300, &o));   // DCE #1
  }
  {
    auto server = StartMarket(true, state);
    ASSERT_TRUE(server);
    Trader t(server->TradePort(), "80010006");
    ASSERT_TRUE(t.LogIn());
    EXPECT_EQ(t.Orders().size(), 3u);
    struct Next {
      const char* instrument;
      double price;
      const char* sys;
    };
    // Each series continues after the restart: SHFE goes on at 3, DCE at 2, and CZCE, which had no
    // orders, starts at 1.
    for (const Next& n : {Next{"rb2410", 3502, "3"}, Next{"m2409", 3301, "2"}, Next{"SR409", 6000, "1"}}) {
      CThostFtdcOrderField o;
      ASSERT_TRUE(t.Place(n.instrument, kBuy, n.price, &o));
      EXPECT_EQ(GetTrimmed(o.OrderSysID), n.sys) << n.instrument;
    }
    const CancelAnswer a = t.Cancel("DCE", "1");
    ASSERT_TRUE(a.cancelled) << a.error << " " << a.text;
    EXPECT_EQ(Get(a.order.InstrumentID), "m2409");
    EXPECT_EQ(StatusOf(t, "SHFE", "1"), THOST_FTDC_OST_NoTradeQueueing);
  }
  // The file is reopened with the option off, so one series must continue above the highest number
  // of the day, which was SHFE #3.
  auto server = StartMarket(false, state);
  ASSERT_TRUE(server);
  Trader t(server->TradePort(), "80010006");
  ASSERT_TRUE(t.LogIn());
  CThostFtdcOrderField o;
  ASSERT_TRUE(t.Place("IF2406", kBuy, 3500, &o));
  // At this point "1" exists on SHFE and on CZCE, which is why a number alone cannot name one
  // order.
  EXPECT_EQ(GetTrimmed(o.OrderSysID), "4") << "above every number of the day";
  // "1" is on SHFE and CZCE: a number alone names no one order.
  EXPECT_EQ(t.Cancel("", "1").error, 25);
  EXPECT_TRUE(t.Cancel("CZCE", "1").cancelled);
}

TEST(SimPerExchangeNumbers, ANewTradingDayStartsEverySeriesAtOne) {
  auto server = StartMarket(true);
  ASSERT_TRUE(server);
  {
    Trader t(server->TradePort(), "80010007");
    ASSERT_TRUE(t.LogIn());
    CThostFtdcOrderField o;
    ASSERT_TRUE(t.Place("rb2410", kBuy, 3500, &o));
    ASSERT_TRUE(t.Place("rb2410", kBuy, 3501, &o));
    ASSERT_TRUE(t.Place("m2409", kBuy, 3300, &o));
    // The reply must begin with "ok ". The new day also closes the trader's connection, so the
    // next Trader logs in again.
    EXPECT_EQ(sim::ExecuteControl(*server, "new-day").rfind("ok ", 0), 0u);
    EXPECT_TRUE(t.ClosedByFront());
  }
  Trader t(server->TradePort(), "80010007");
  ASSERT_TRUE(t.LogIn());
  EXPECT_TRUE(t.Orders().empty()) << "yesterday's orders expired with their day";
  EXPECT_EQ(t.Cancel("SHFE", "2").error, 25) << "yesterday's number names nothing today";
  struct Today {
    const char* instrument;
    double price;
  };
  // Every exchange's series starts again at 1 on the new day.
  for (const Today& d : {Today{"rb2410", 3500}, Today{"m2409", 3300}, Today{"SR409", 6000}}) {
    CThostFtdcOrderField o;
    ASSERT_TRUE(t.Place(d.instrument, kBuy, d.price, &o));
    EXPECT_EQ(GetTrimmed(o.OrderSysID), "1") << d.instrument;
  }
}

// kestrum-sim names the option in its help and numbers per exchange with it.
TEST(SimPerExchangeNumbers, KestrumSimTakesTheOption) {
  // Runs the program with --help and reads all of its output. The exit status must show a normal
  // exit with code 0, and the text must mention the option.
  FILE* help = popen(KESTRUM_SIM_PROGRAM " --help", "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, help) != nullptr) text += buf;
  const int status = pclose(help);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_NE(text.find("--per-exchange-numbers"), std::string::npos) << text;

  testtmp::Dir dir("sim-per-exchange");
  ASSERT_TRUE(dir.Ready());
  simtest::SimProgram program;
  // Each listener is given port 0; the trade front's port is then taken from
  // program.Port("trade").
  ASSERT_TRUE(program.Start({"--trade-port", "0", "--md-port", "0", "--backoffice-port", "0", "--state",
                             dir.Path() + "/backoffice-state.txt", "--per-exchange-numbers", "--control-port", "0"}))
      << program.ReadyLine();
  Trader t(program.Port("trade"), "80010008");
  ASSERT_TRUE(t.LogIn());
  CThostFtdcOrderField shfe, dce;
  ASSERT_TRUE(t.Place("rb2410", kBuy, 3500, &shfe));
  ASSERT_TRUE(t.Place("m2409", kBuy, 3300, &dce));
  EXPECT_EQ(GetTrimmed(shfe.OrderSysID), "1");
  // Through the real program, both exchanges give out #1, and the control channel refuses an
  // ambiguous cross just as ExecuteControl does.
  EXPECT_EQ(GetTrimmed(dce.OrderSysID), "1");
  EXPECT_EQ(program.Control("cross 1 2"), "error: order 1 is on more than one exchange; name the exchange");
}

}  // namespace
