// What a program of many accounts gets back from the library over the
// embedded exchange: answers that say whose they are, fills that read filled
// whichever of their returns comes first, and cancels by reference alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "CstValues.h"
#include "SanitizerBuild.h"
#include "SimExchangeTest.h"
#include "Watchdog.h"

namespace {

class KestrumApiAnswers : public SimOrdersTest {
 protected:
  KestrumApiAnswers() : SimOrdersTest(SimClocks()) {}

  // Every call of the callback for acct (and none without an account) has
  // arrived with its last record.
  bool WaitForLast(const std::string& name, const std::string& acct) {
    return api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& c : calls)
        if (c.name == name && c.account == acct && (c.is_last || name == "OnRspQryFund")) return true;
      return false;
    });
  }

  // The callbacks about the order sent as private_no, in order.
  std::vector<Callback> ReturnsOf(int private_no) {
    std::vector<Callback> out;
    for (const Callback& c : api.Calls()) {
      if ((c.name == "OnRspOrder" || c.name == "OnRspDeal" || c.name == "OnRspDelOrder") && c.number == private_no)
        out.push_back(c);
    }
    return out;
  }
};

// The request record of a KestrumApi query member, and whether it names a
// contract.
template <class Member>
struct QueryOf;
template <class Req>
struct QueryOf<bool (KestrumApi::*)(const Req&, int)> {
  using Request = Req;
  template <class R, class = void>
  struct Contract : std::false_type {};
  template <class R>
  struct Contract<R, std::void_t<decltype(std::declval<R&>().set_contract(""))>> : std::true_type {};
  static constexpr bool kHasContract = Contract<Req>::value;
};

// Status and volumes of one callback: order or deal.
struct Seen {
  std::string what, status;
  int cvol, nvol;
};

Seen SeenIn(const Callback& c) {
  if (c.name == "OnRspDeal") return {c.name, c.deal.status(), -1, c.deal.nvol()};
  return {c.name, c.order.status(), c.order.cvol(), c.order.nvol()};
}

}  // namespace

// Two accounts at once: each start-up answer carries the start-up's id, each
// query answer the id it was sent with, and every answer (the empty ones with
// error 100 among them) names its account.
TEST_F(KestrumApiAnswers, EveryAnswerCarriesItsRequestIdAndAccount) {
  const std::string accounts[] = {"80010004", "80010005"};  // positions, but no orders or deals
  for (const std::string& acct : accounts) LogIn(acct);

  for (const char* name : {"OnRspQryPosition", "OnRspQryOrder", "OnRspQryDeal", "OnRspQryAccountInfo"}) {
    SCOPED_TRACE(name);
    for (const std::string& acct : accounts) {
      const std::vector<Callback> answers = api.CallsNamed(name, acct);
      ASSERT_FALSE(answers.empty()) << acct;
      for (const Callback& c : answers) EXPECT_EQ(START_UP_REQUEST_ID, c.number) << acct;
    }
    EXPECT_EQ(api.CallsNamed(name).size(),
              api.CallsNamed(name, accounts[0]).size() + api.CallsNamed(name, accounts[1]).size())
        << "an answer without its account";
  }

  using Send = std::function<bool(const std::string& acct, int id)>;
  // A query of acct's records; contract only where the request has one.
  auto query = [&](auto member, const char* contract = nullptr) -> Send {
    return [this, member, contract](const std::string& acct, int id) {
      typename QueryOf<decltype(member)>::Request req;
      req.set_account_no(acct);
      if constexpr (QueryOf<decltype(member)>::kHasContract) {
        if (contract != nullptr) req.set_contract(contract);
      }
      return (api.*member)(req, id);
    };
  };
  struct Case {
    const char* query;
    const char* callback;
    Send send;
    int error_id;  // of every record of the answer
  };
  const Case cases[] = {
      {"QueryOrder", "OnRspQryOrder", query(&KestrumApi::QueryOrder), NO_RECORDS_ERROR},
      {"QueryDeal", "OnRspQryDeal", query(&KestrumApi::QueryDeal), NO_RECORDS_ERROR},
      {"QueryPosition", "OnRspQryPosition", query(&KestrumApi::QueryPosition), 0},
      {"QueryFund", "OnRspQryFund", query(&KestrumApi::QueryFund), 0},
      {"QueryAccountInfo", "OnRspQryAccountInfo", query(&KestrumApi::QueryAccountInfo), 0},
      {"QueryCommiRate", "OnRspQryCommiRate", query(&KestrumApi::QueryCommiRate, "rb2410"), 0},
      {"QueryMarginRate", "OnRspQryMarginRate", query(&KestrumApi::QueryMarginRate, "rb2410"), 0},
  };
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    api.Clear();
    const int ids[] = {++id, ++id};
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(c.send(accounts[i], ids[i])) << KestrumApi::GetLastRefusal();
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(WaitForLast(c.callback, accounts[i])) << accounts[i];
      for (const Callback& answer : api.CallsNamed(c.callback, accounts[i])) {
        EXPECT_EQ(ids[i], answer.number) << accounts[i];
        EXPECT_EQ(c.error_id, answer.error_id) << accounts[i] << " " << answer.text;
      }
    }
    EXPECT_EQ(api.CallsNamed(c.callback).size(),
              api.CallsNamed(c.callback, accounts[0]).size() + api.CallsNamed(c.callback, accounts[1]).size())
        << "an answer without its account";
  }
}

// A fill's order return and trade return come in either order (the
// simulator's trade-before-order holds the order return back): the last word
// on a wholly filled order is "c" with nvol 0, and no return says working
// after one said filled. Every order return's status agrees with its volumes.
TEST_F(KestrumApiAnswers, AFilledOrderReadsFilledWhicheverReturnComesFirst) {
  const std::string acct = "80010006";
  LogIn(acct);
  struct Case {
    const char* name;
    bool trade_first;
    int vol;
    double price;  // the book offers 1 lot at 3660 and 10 at 3661
    const char* status;
    int nvol;
  };
  const Case cases[] = {
      {"filled, order return first", false, 1, 3660, "c", 0},
      {"filled, trade return first", true, 1, 3660, "c", 0},
      {"filled in two trades, order returns first", false, 2, 3661, "c", 0},
      {"filled in two trades, the first trade return first", true, 2, 3661, "c", 0},
      {"part filled, order return first", false, 2, 3660, "p", 1},
      {"part filled, trade return first", true, 2, 3660, "p", 1},
  };
  int private_no = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Book book;
    book.bids[0] = {3640, 5};
    book.asks[0] = {3660, 1};
    book.asks[1] = {3661, 10};
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
    if (c.trade_first) server->Trade().TradeBeforeOrderReturn(acct);
    ++private_no;
    Buy(acct, "rb2410", c.price, private_no, c.vol);
    const std::string fill_text = c.nvol == 0 ? "全部成交" : "部分成交";
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      int deals = 0;
      bool order = false;
      for (const Callback& k : calls) {
        if (k.number != private_no) continue;
        deals += k.name == "OnRspDeal";
        order |= k.name == "OnRspOrder" && k.text == fill_text;
      }
      return deals == c.vol - c.nvol && order;  // one lot a trade
    }));
    server->Exchange().Flush();

    const std::vector<Callback> returns = ReturnsOf(private_no);
    bool filled = false;
    const Callback* last_order = nullptr;
    const Callback* last_deal = nullptr;
    for (const Callback& r : returns) {
      const Seen s = SeenIn(r);
      SCOPED_TRACE(s.what + " " + s.status + " " + r.text);
      EXPECT_FALSE(filled && s.status != "c") << "a filled order went back to " << s.status;
      filled |= s.status == "c";
      if (r.name == "OnRspDeal") last_deal = &r;
      if (r.name != "OnRspOrder") continue;
      last_order = &r;
      EXPECT_EQ(c.vol, s.cvol + s.nvol);
      EXPECT_EQ(s.nvol == 0 ? "c" : s.cvol > 0 ? "p" : "a", s.status);
      if (r.text == "全部成交") {
        EXPECT_EQ("c", s.status);
      }
    }
    ASSERT_NE(nullptr, last_order);
    ASSERT_NE(nullptr, last_deal);
    EXPECT_EQ(c.status, last_order->order.status());
    EXPECT_EQ(c.nvol, last_order->order.nvol());
    EXPECT_EQ(c.vol - c.nvol, last_order->order.cvol());
    EXPECT_EQ(c.status, last_deal->deal.status());
    EXPECT_EQ(c.nvol, last_deal->deal.nvol());
    // A working rest is cancelled, so that the next case starts clean.
    if (c.nvol > 0) {
      CST::OrderData cancel;
      cancel.set_account_no(acct);
      cancel.set_exch(last_order->order.exch());
      cancel.set_sys_order(last_order->order.sys_order());
      ASSERT_TRUE(api.SendDelOrder(cancel)) << KestrumApi::GetLastRefusal();
      ASSERT_TRUE(WaitForCancelOf(private_no));
      EXPECT_EQ("b", CancelsOf(private_no).front().order.status());
      EXPECT_EQ(c.nvol, CancelsOf(private_no).front().order.nvol());
    }
  }
}

// A cancel that gives only account_no and local_no acts on the account's
// order of that reference in its current session while it is not finished;
// otherwise nothing is sent, and GetLastRefusal says why.
TEST_F(KestrumApiAnswers, ACancelByReferenceAloneTakesOnlyTheCurrentSessionsUnfinishedOrder) {
  const std::string acct = "80010007", other = "80010008";
  LogIn(acct);
  LogIn(other);
  sim::Book book;
  book.bids[0] = {3640, 5};
  book.asks[0] = {3660, 10};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  int private_no = 80;
  int highest_ref = 0;  // of acct
  auto rest = [&](const std::string& who) {
    CST::OrderData o = Buy(who, "rb2410", 3600, ++private_no);
    if (who == acct) highest_ref = std::max(highest_ref, o.local_no());
    return o;
  };
  struct Case {
    const char* name;
    std::function<CST::OrderData()> target;  // whose reference the cancel gives
    bool taken;
    const char* refusal;  // part of GetLastRefusal when not taken
    bool target_works;    // the target still works after a refusal
  };
  const Case cases[] = {
      {"a working order of this session", [&] { return rest(acct); }, true, "", false},
      {"a filled order of this session",
       [&] {
         CST::OrderData o = Buy(acct, "rb2410", 3660, ++private_no);
         highest_ref = std::max(highest_ref, o.local_no());
         EXPECT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
           for (const Callback& k : calls)
             if (k.name == "OnRspDeal" && k.number == private_no) return true;
           return false;
         }));
         return o;
       },
       false, "已结束", false},
      {"a reference only another account has",
       [&] {
         CST::OrderData o;
         do o = rest(other);
         while (o.local_no() <= highest_ref);
         return o;
       },
       false, "找不到委托", true},
      {"a reference never given",
       [&] {
         CST::OrderData o;
         o.set_account_no(acct);
         o.set_local_no(999999);
         return o;
       },
       false, "找不到委托", false},
      {"a working order of the session before a reconnection",
       [&] {
         CST::OrderData o = rest(acct);
         const int done = StartUps(acct);
         server->Exchange().DropConnections(acct);
         EXPECT_TRUE(api.WaitForCall("OnDisconnected", acct));
         EXPECT_TRUE(WaitForStartUps(acct, done + 1));
         return o;
       },
       false, "找不到委托", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CST::OrderData target = c.target();
    CST::OrderData cancel;
    cancel.set_account_no(acct);
    cancel.set_local_no(target.local_no());
    EXPECT_EQ(c.taken, api.SendDelOrder(cancel));
    const std::string why = KestrumApi::GetLastRefusal();
    if (c.taken) {
      EXPECT_EQ("", why);
      ASSERT_TRUE(WaitForCancelOf(target.private_no()));
      const Callback answer = CancelsOf(target.private_no()).front();
      EXPECT_EQ(0, answer.error_id) << answer.text;
      EXPECT_EQ("d", answer.order.status());
      EXPECT_EQ(target.sys_order(), answer.order.sys_order());
      continue;
    }
    EXPECT_NE(std::string::npos, why.find(c.refusal)) << why;
    if (c.target_works) {
      EXPECT_TRUE(Working(target)) << target.account_no() << " " << target.sys_order();
    }
  }
}

// Four long-lived threads, one per account, over many rounds: each sends an
// order that rests and one that fills (every other fill with its trade return
// ahead), cancels the resting one by reference alone, tries a reference
// never given and queries its deals. Each thread's refusals are its own, each
// fill ends "c" and each answer is its account's; a hang fails on the watchdog.
TEST_F(KestrumApiAnswers, RacingThreadsOfFourAccountsSendFillCancelAndQuery) {
  using namespace std::chrono_literals;
  simtest::Watchdog watchdog(100s, "the racing accounts");
  const std::vector<std::string> accounts = {"80010011", "80010012", "80010013", "80010014"};
  for (const std::string& acct : accounts) LogIn(acct);
  sim::Book book;
  book.bids[0] = {3640, 5};
  book.asks[0] = {3660, 100000};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  // Fewer under a sanitizer, which finds a race in a round as well as in many
  // and runs each several times slower.
  constexpr int kRounds = kSanitizerBuild ? 20 : 60;
  constexpr int kBurst = 200;         // orders a thread sends at the end without waiting
  constexpr int kBurstBase = 100000;  // their private numbers

  std::vector<std::string> failures(accounts.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < accounts.size(); ++t) {
    threads.emplace_back([&, t] {
      const std::string& acct = accounts[t];
      std::string& failed = failures[t];
      auto fail = [&](const std::string& what) {
        if (failed.empty()) failed = acct + ": " + what;
      };
      for (int round = 0; round < kRounds && failed.empty(); ++round) {
        const int base = 1000 * static_cast<int>(t + 1) + 10 * round;  // private numbers and query ids
        const CST::OrderData resting = Buy(acct, "rb2410", 3600, base + 1);
        if (resting.sys_order().empty()) return fail("no answer to the resting order");
        if (round % 2 == 1) server->Trade().TradeBeforeOrderReturn(acct);
        CST::OrderData filling = resting;
        filling.set_private_no(base + 2);
        filling.set_price(3660);
        filling.clear_sys_order();
        if (!api.SendOrder(filling)) return fail("fill refused: " + KestrumApi::GetLastRefusal());

        CST::OrderData never;
        never.set_account_no(acct);
        never.set_local_no(900000 + base);
        if (api.SendDelOrder(never)) return fail("a reference never given was taken");
        const std::string why = KestrumApi::GetLastRefusal();
        if (why.find("找不到委托") == std::string::npos || why.find(acct) == std::string::npos) {
          return fail("another thread's refusal: " + why);
        }
        CST::OrderData cancel;
        cancel.set_account_no(acct);
        cancel.set_local_no(resting.local_no());
        if (!api.SendDelOrder(cancel)) return fail("cancel by reference refused: " + KestrumApi::GetLastRefusal());
        if (!KestrumApi::GetLastRefusal().empty()) return fail("a refusal after a cancel that was taken");
        if (round % 8 == 0) {
          CST::ReqQryDeal deals;
          deals.set_account_no(acct);
          if (!api.QueryDeal(deals, base)) return fail("query refused: " + KestrumApi::GetLastRefusal());
        }
        const bool settled = api.WaitFor([&](const std::vector<Callback>& calls) {
          bool cancelled = false, filled = false;
          for (const Callback& c : calls) {
            cancelled |= c.name == "OnRspDelOrder" && c.number == base + 1;
            filled |= c.name == "OnRspOrder" && c.number == base + 2 && c.text == "全部成交";
          }
          return cancelled && filled;
        });
        if (!settled) return fail("round " + std::to_string(round) + " did not settle");
      }
      // Then a burst without waits, more orders at once than the library
      // keeps ready: every one is sent and answered.
      for (int i = 0; i < kBurst && failed.empty(); ++i) {
        const int private_no = kBurstBase + 1000 * static_cast<int>(t) + i;
        if (!api.SendOrder(BuyOrder(acct, "rb2410", 3600, private_no))) {
          fail("burst order refused: " + KestrumApi::GetLastRefusal());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failed : failures) EXPECT_EQ("", failed);
  EXPECT_TRUE(api.WaitFor(
      [&](const std::vector<Callback>& calls) {
        std::set<int> answered;
        for (const Callback& c : calls) {
          if (c.name == "OnRspOrder" && c.number >= kBurstBase && !c.order.sys_order().empty())
            answered.insert(c.number);
        }
        return answered.size() == accounts.size() * kBurst;
      },
      std::chrono::seconds(60)))
      << "every order of the bursts answered";

  for (size_t t = 0; t < accounts.size(); ++t) {
    for (int round = 0; round < kRounds; ++round) {
      const int base = 1000 * static_cast<int>(t + 1) + 10 * round;
      SCOPED_TRACE(accounts[t] + " round " + std::to_string(round));
      const std::vector<Callback> cancels = CancelsOf(base + 1);
      ASSERT_FALSE(cancels.empty());
      EXPECT_EQ("d", cancels.front().order.status());
      std::string last;
      for (const Callback& r : ReturnsOf(base + 2)) {
        EXPECT_EQ(accounts[t], r.account);
        const std::string status = r.name == "OnRspDeal" ? r.deal.status() : r.order.status();
        EXPECT_FALSE(last == "c" && status != "c") << r.name << " after the fill: " << status;
        last = status;
      }
      EXPECT_EQ("c", last);
    }
  }
  for (const Callback& c : api.CallsNamed("OnRspQryDeal")) {
    if (c.number == START_UP_REQUEST_ID) continue;
    EXPECT_EQ(accounts[c.number / 1000 - 1], c.account) << c.number;
  }
}

// An order keeps its caller's numbers (private_no, algo_no, group_no) in
// every callback when it fills while a new session starts up: after a login
// that replaces the session (once, or twice back to back) and after the
// library's own reconnection, with the fill before or after the start-up's
// order answer. Then the rest is cancelled, with the numbers still there.
TEST_F(KestrumApiAnswers, CallersNumbersSurviveAFillDuringANewSessionsStartUp) {
  simtest::Watchdog watchdog(std::chrono::seconds(240), "fills during start-ups");
  KestrumTimings slow = SimClocks();
  slow.startup_gap_ms = 250;  // a start-up long enough to fill an order in
  SetKestrumTimings(slow);
  enum Restart { RELOGIN, RELOGIN_TWICE, RECONNECT };
  struct Case {
    const char* name;
    Restart restart;
    bool after_order_answer;  // the fill comes after the start-up's order answer
  };
  const Case cases[] = {
      {"re-login, fill at once", RELOGIN, false},
      {"re-login, fill after the order answer", RELOGIN, true},
      {"two re-logins back to back, fill at once", RELOGIN_TWICE, false},
      {"two re-logins back to back, fill after the order answer", RELOGIN_TWICE, true},
      {"reconnection, fill at once", RECONNECT, false},
      {"reconnection, fill after the order answer", RECONNECT, true},
  };
  const std::string acct = "80010007";
  CST::ReqLogin login = LoginOf(acct);
  ASSERT_TRUE(api.LoginToServer(login));
  ASSERT_TRUE(WaitForStartUps(acct, 1));
  int private_no = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Book book;
    book.bids[0] = {3600, 5};
    book.asks[0] = {3700, 5};
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
    ++private_no;
    const int algo_no = private_no * 10;
    CST::OrderData sent = BuyOrder(acct, "rb2410", 3650, private_no, 2);
    sent.set_algo_no(algo_no);
    sent.set_group_no(7);
    ASSERT_TRUE(api.SendOrder(sent)) << KestrumApi::GetLastRefusal();
    CST::OrderData working;
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& k : calls) {
        if (k.name != "OnRspOrder" || k.number != private_no || k.order.sys_order().empty()) continue;
        working = k.order;
        return true;
      }
      return false;
    }));

    const int logins = static_cast<int>(api.CallsNamed("OnRspLogin", acct).size());
    const int order_answers = static_cast<int>(api.CallsNamed("OnRspQryOrder", acct).size());
    const int start_ups = StartUps(acct);
    switch (c.restart) {
      case RELOGIN_TWICE:
        ASSERT_TRUE(api.LoginToServer(login));
        [[fallthrough]];
      case RELOGIN:
        ASSERT_TRUE(api.LoginToServer(login));
        break;
      case RECONNECT:
        server->Exchange().DropConnections(acct);
        break;
    }
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      return RecordingApi::Count(calls, "OnRspLogin", acct) > logins &&
             (!c.after_order_answer || RecordingApi::Count(calls, "OnRspQryOrder", acct) > order_answers);
    }));
    // One lot trades while the start-up runs.
    book.asks[0] = {3650, 1};
    book.asks[1] = {3700, 5};
    ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
    ASSERT_TRUE(WaitForStartUps(acct, start_ups + 1));
    EXPECT_EQ(start_ups + 1, StartUps(acct)) << "the fill came during the start-up";
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& k : calls)
        if (k.name == "OnRspDeal" && k.deal.sys_order() == working.sys_order()) return true;
      return false;
    }));
    CST::OrderData cancel;
    cancel.set_account_no(acct);
    cancel.set_exch(working.exch());
    cancel.set_sys_order(working.sys_order());
    ASSERT_TRUE(api.SendDelOrder(cancel)) << KestrumApi::GetLastRefusal();
    ASSERT_TRUE(WaitForCancelOf(private_no));
    server->Exchange().Flush();

    int seen = 0;
    for (const Callback& k : api.Calls()) {
      const bool deal = k.name == "OnRspDeal" || k.name == "OnRspQryDeal";
      const std::string& sys = deal ? k.deal.sys_order() : k.order.sys_order();
      if (k.account != acct || sys != working.sys_order() || k.error_id != 0) continue;
      if (k.name == "OnRspLogin" || k.name == "OnRspLogOut") continue;
      ++seen;
      SCOPED_TRACE(k.name + " " + k.text);
      EXPECT_EQ(private_no, deal ? k.deal.private_no() : k.order.private_no());
      EXPECT_EQ(algo_no, deal ? k.deal.algo_no() : k.order.algo_no());
      EXPECT_EQ(7, deal ? k.deal.group_no() : k.order.group_no());
      if (k.name == "OnRspOrder" || k.name == "OnRspDeal" || k.name == "OnRspDelOrder") {
        EXPECT_EQ(private_no, k.number) << "the callback's private_no";
      }
    }
    EXPECT_GE(seen, 4) << "order, deal, start-up answers and the cancel";
    const Callback cancelled = CancelsOf(private_no).back();
    EXPECT_EQ("b", cancelled.order.status());
    EXPECT_EQ(1, cancelled.order.cvol());
    api.Clear();
  }
}

// A new session knows the day's orders by its order answer alone: an order
// the exchange refused reads refused ("e", no cancel time, the exchange's
// reason) there as in its return, wherever it stands in the answer, and a
// trader's cancel reads cancelled with its cancel time.
TEST_F(KestrumApiAnswers, ANewSessionsOrderAnswerTellsRefusalsFromCancels) {
  const std::string acct = "80010008";
  LogIn(acct);
  sim::Book book;
  book.bids[0] = {3600, 5};
  book.asks[0] = {3700, 5};
  ASSERT_TRUE(server->Exchange().SetBook("rb2410", book));
  // Prices off the tick grid: the exchange refuses them; one stands first
  // in the answer, one last.
  const struct {
    const char* contract;
    double price;
    int private_no;
  } refusals[] = {{"hc2410", 3600.5, 81}, {"T2409", 104.503, 83}};
  auto refuse = [&](int i) {
    ASSERT_TRUE(api.SendOrder(BuyOrder(acct, refusals[i].contract, refusals[i].price, refusals[i].private_no)))
        << KestrumApi::GetLastRefusal();
    ASSERT_TRUE(api.WaitFor([&](const std::vector<Callback>& calls) {
      for (const Callback& c : calls)
        if (c.name == "OnRspOrder" && c.number == refusals[i].private_no && c.order.status() == "e") return true;
      return false;
    })) << refusals[i].contract;
    for (const Callback& c : api.CallsNamed("OnRspOrder"))
      if (c.number == refusals[i].private_no) EXPECT_EQ("", c.order.del_time()) << "the return";
  };
  refuse(0);
  const CST::OrderData resting = Buy(acct, "rb2410", 3650, 82);
  CST::OrderData cancel;
  cancel.set_account_no(acct);
  cancel.set_exch(resting.exch());
  cancel.set_sys_order(resting.sys_order());
  ASSERT_TRUE(api.SendDelOrder(cancel)) << KestrumApi::GetLastRefusal();
  ASSERT_TRUE(WaitForCancelOf(82));
  const std::string cancel_time = CancelsOf(82).front().order.del_time();
  EXPECT_FALSE(cancel_time.empty());
  refuse(1);

  // A new session of the account: its start-up asks for the day's orders.
  const size_t answered = api.CallsNamed("OnRspQryOrder", acct).size();
  LogIn(acct);
  const std::vector<Callback> all = api.CallsNamed("OnRspQryOrder", acct);
  const std::vector<Callback> answer(all.begin() + static_cast<std::ptrdiff_t>(answered), all.end());
  ASSERT_EQ(3u, answer.size());
  EXPECT_TRUE(answer.back().is_last);
  std::map<std::string, CST::OrderData> by_contract;
  for (const Callback& c : answer) by_contract[c.order.contract()] = c.order;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.contract);
    ASSERT_EQ(1u, by_contract.count(r.contract)) << "answered";
    const CST::OrderData& refused = by_contract[r.contract];
    EXPECT_EQ("e", refused.status());
    EXPECT_EQ("", refused.del_time()) << "never cancelled";
    EXPECT_NE(std::string::npos, refused.status_msg().find("报单被拒绝")) << refused.status_msg();
  }
  ASSERT_EQ(1u, by_contract.count("rb2410"));
  EXPECT_EQ("d", by_contract["rb2410"].status());
  EXPECT_EQ(cancel_time, by_contract["rb2410"].del_time());
  EXPECT_EQ(resting.sys_order(), by_contract["rb2410"].sys_order());
}
