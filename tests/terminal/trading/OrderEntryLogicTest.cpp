// The order entries' rules without windows: typed texts, checks, spins,
// contract selection, the keyboard tables, the figures and the group order.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>

#include "Config.h"
#include "OrderEntryLogic.h"

using namespace orderentry;

namespace {

// Only cust and Hands are set; everything else stays zeroed.
GroupCustInfo Member(const char* account, int hands) {
  GroupCustInfo m{};
  std::snprintf(m.cust, sizeof m.cust, "%s", account);
  m.Hands = hands;
  return m;
}

// A store that knows some contracts and answers volumes and sends as told.
class FakeStore : public IGroupOrderStore {
 public:
  // Known contracts are rb2410 and the spread "SP a&b"; CapVolume never caps the spread.
  bool HasContract(const std::string& contract) override { return contracts.count(contract) != 0; }
  // Pre-increments from 41, so the first group order gets 42 and the next 43.
  int32_t NewBatchNo() override { return ++maxBatch; }
  // An account with no entry in volumes fails with a message, which ends up in the member's log
  // entry; known accounts get their configured figures and filled flags.
  bool CalcOrderVolume(OrderVolumeInfo& info, std::string& msg) override {
    ++calcs;
    auto it = volumes.find(info.account_no);
    if (it == volumes.end()) {
      msg = "资金信息不存在!";
      return false;
    }
    info.nCanOpen = it->second.can_open();
    info.nCanOffset = it->second.can_close();
    info.open_filled = it->second.open_filled;
    info.close_filled = it->second.close_filled;
    return true;
  }
  // Accounts in refuse fail with a fixed reason; any other order is recorded in sent, in send
  // order.
  bool SendOrder(CST::OrderData& order, std::string& reason) override {
    if (refuse.count(order.account_no()) != 0) {
      reason = "客户未登录!";
      return false;
    }
    sent.push_back(order);
    return true;
  }
  // The refused accounts are the ones not logged in.
  bool IsLoggedIn(const std::string& account) override { return refuse.count(account) == 0; }

  std::set<std::string> contracts{"rb2410", "SP a&b"};
  std::map<std::string, OrderVolumeInfo> volumes;
  std::set<std::string> refuse;
  std::vector<CST::OrderData> sent;
  // The base for NewBatchNo; checks leaving it at 41 prove no number was used.
  int32_t maxBatch = 41;
  int calcs = 0;
};

// The filled flags default to true, meaning the figures were worked out; false makes CapVolume
// leave the volume alone.
OrderVolumeInfo Volumes(int canOpen, int canClose, bool openFilled = true, bool closeFilled = true) {
  OrderVolumeInfo v;
  v.nCanOpen = canOpen;
  v.nCanOffset = canClose;
  v.open_filled = openFilled;
  v.close_filled = closeFilled;
  return v;
}

// Every group order is for account "*g" at 3500 on side "0"; only volume, open/close flag and
// contract vary.
CST::OrderData GroupOrder(int vol, const std::string& eo = "0", const std::string& contract = "rb2410") {
  return BuildOrder("*g", contract, "0", eo, false, 3500, vol);
}

}  // namespace

// ReadVolume skips leading spaces, reads leading digits and ignores what follows ("12abc" gives
// 12). Empty or unreadable text gives 0, and so does any value outside 32 bits instead of
// clamping: 2147483648 gives 0, while -2147483648 reads as itself.
TEST(OrderTexts, VolumeTextsReadAsThirtyTwoBitIntegers) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"5", 5},          {"000", 0},         {"0", 0},
               {"", 0},           {"abc", 0},         {" 12", 12},
               {"12abc", 12},     {"-1", -1},         {"2147483647", 2147483647},
               {"2147483648", 0}, {"99999999999", 0}, {"-2147483648", -2147483647 - 1},
               {"-2147483649", 0}};
  for (const auto& c : cases) EXPECT_EQ(c.value, ReadVolume(c.text)) << c.text;
}

// StepPrice formats to the given decimals and reads empty or unreadable text as 0, so "abc" up one
// step of 5 gives "5". Going down stops at zero: 0.01 less 0.02 is "0.00". Only a delta of 1 or -1
// is accepted; 2 and -3 give no value.
TEST(OrderTexts, SpinsStepByOneNeverBelowZero) {
  const struct {
    const char* price;
    int decimals;
    double step;
    int delta;
    const char* expected;
  } prices[] = {
      {"3500", 0, 1, 1, "3501"},         {"3500", 0, 1, -1, "3499"}, {"560.00", 2, 0.02, 1, "560.02"},
      {"560.00", 2, 0.02, -1, "559.98"}, {"", 2, 0.02, 1, "0.02"},   {"0", 0, 1, -1, "0"},
      {"0.01", 2, 0.02, -1, "0.00"},     {"abc", 0, 5, 1, "5"},
  };
  for (const auto& c : prices) {
    auto out = StepPrice(c.price, c.decimals, c.step, c.delta);
    ASSERT_TRUE(out.has_value()) << c.price;
    EXPECT_EQ(c.expected, *out) << c.price << " " << c.delta;
  }
  EXPECT_FALSE(StepPrice("3500", 0, 1, 2).has_value());
  EXPECT_FALSE(StepPrice("3500", 0, 1, -3).has_value());

  const struct {
    const char* volume;
    int delta;
    const char* expected;
  } volumes[] = {{"0", -1, "0"}, {"0", 1, "1"}, {"", 1, "1"}, {"7", -1, "6"}, {"99999999999", 1, "1"}};
  for (const auto& c : volumes) EXPECT_EQ(c.expected, *StepVolume(c.volume, c.delta)) << c.volume;
  EXPECT_FALSE(StepVolume("3", 5).has_value());
}

// The match is a case-insensitive prefix search that starts at the second item and tries the first
// last, so "rb" finds RB2501 at 2 before rb2410 at 0. Empty text matches at 1, text longer than
// every item finds nothing, and a one-item list finds its only item at 0.
TEST(OrderTexts, ContractSelectionSearchesFromTheSecondItemAndTheFirstLast) {
  const std::vector<std::string> items{"rb2410", "cu2407", "RB2501", "au2408"};
  const struct {
    const char* text;
    int index;
  } cases[] = {{"cu", 1}, {"rb", 2}, {"RB2410", 0}, {"Au", 3}, {"zz", -1}, {"", 1}, {"rb24100", -1}};
  for (const auto& c : cases) EXPECT_EQ(c.index, FindContractItem(items, c.text)) << c.text;
  EXPECT_EQ(-1, FindContractItem({}, "rb"));
  EXPECT_EQ(0, FindContractItem({"rb2410"}, "rb"));
}

// Letters a to d are taken in their order of first appearance, skipping repeats and other letters,
// and the missing ones follow in abcd order: "cc" gives c then a, b, d; "xdy" gives d then abc.
// Upper-case input ends as the default "abcd".
TEST(OrderTexts, MiddleFieldsFollowTheSequenceAndAlwaysHoldFour) {
  const struct {
    const char* sequence;
    const char* order;
  } cases[] = {{"abcd", "abcd"}, {"dcba", "dcba"}, {"", "abcd"},    {"cc", "cabd"},
               {"xdy", "dabc"},  {"bbaa", "bacd"}, {"ABCD", "abcd"}};
  for (const auto& c : cases) {
    const std::vector<char> order = MiddleFieldOrder(c.sequence);
    EXPECT_EQ(c.order, std::string(order.begin(), order.end())) << c.sequence;
  }
}

TEST(OrderTexts, ListItemsCarryTheFlags) {
  ASSERT_EQ(2u, std::size(kSideChoices));
  EXPECT_STREQ("1-买", kSideChoices[0].caption);
  EXPECT_STREQ("0", kSideChoices[0].flag);
  EXPECT_STREQ("3-  卖", kSideChoices[1].caption);
  EXPECT_STREQ("1", kSideChoices[1].flag);
  ASSERT_EQ(2u, std::size(kOpenCloseChoices));
  EXPECT_STREQ("1-开", kOpenCloseChoices[0].caption);
  EXPECT_STREQ("0", kOpenCloseChoices[0].flag);
  EXPECT_STREQ("2-  平", kOpenCloseChoices[1].caption);
  EXPECT_STREQ("1", kOpenCloseChoices[1].flag);
  // BuildOrder sets algo_no to 0 explicitly and always sets a price, even a price of 0.
  const CST::OrderData o = BuildOrder("A", "rb2410", "1", "0", true, 0, 3);
  EXPECT_TRUE(o.has_algo_no());
  EXPECT_EQ(0, o.algo_no());
  EXPECT_EQ("1", o.sh_flag());
  EXPECT_TRUE(o.has_price());
  EXPECT_EQ(3, o.vol());
}

// The dialog reports the first missing field in the order account, contract, side, price, volume,
// open/close. "." and "-" count as no price, and an empty, zero, negative or out-of-range volume
// all give kVolumeBelow1.
TEST(OrderChecks, DialogRefusesInItsOrder) {
  const OrderTexts ok{"80010001", "rb2410", "0", "3650", "1", "0"};
  EXPECT_EQ(EntryCheck::kOk, CheckDialogTexts(ok));
  const struct {
    const char* what;
    OrderTexts texts;
    EntryCheck check;
  } cases[] = {
      {"no account", {"", "", "", "", "", ""}, EntryCheck::kNoAccount},
      {"no contract", {"A", "", "", "", "", ""}, EntryCheck::kNoContract},
      {"no side", {"A", "c", "", "", "", ""}, EntryCheck::kNoSide},
      {"no price", {"A", "c", "0", "", "", ""}, EntryCheck::kNoPrice},
      {"point", {"A", "c", "0", ".", "1", "0"}, EntryCheck::kNoPrice},
      {"dash", {"A", "c", "0", "-", "1", "0"}, EntryCheck::kNoPrice},
      {"empty volume", {"A", "c", "0", "0", "", "0"}, EntryCheck::kVolumeBelow1},
      {"zeros", {"A", "c", "0", "0", "000", "0"}, EntryCheck::kVolumeBelow1},
      {"negative", {"A", "c", "0", "0", "-1", "0"}, EntryCheck::kVolumeBelow1},
      {"huge", {"A", "c", "0", "0", "99999999999", "0"}, EntryCheck::kVolumeBelow1},
      {"no open/close", {"A", "c", "0", "0", "1", ""}, EntryCheck::kNoOpenClose},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check, CheckDialogTexts(c.texts)) << c.what;
}

// The panel does not ask for side or open/close, and unlike the dialog tells an empty volume
// (kEmptyVolume) from a zero or unreadable one.
TEST(OrderChecks, PanelTellsAnEmptyVolumeFromZero) {
  const struct {
    const char* what;
    OrderTexts texts;
    EntryCheck check;
  } cases[] = {
      {"ok", {"A", "c", "", "3650", "1", ""}, EntryCheck::kOk},
      {"no account", {"", "c", "", "3650", "1", ""}, EntryCheck::kNoAccount},
      {"no contract", {"A", "", "", "3650", "1", ""}, EntryCheck::kNoContract},
      {"no price", {"A", "c", "", "", "", ""}, EntryCheck::kNoPrice},
      {"empty volume", {"A", "c", "", "0", "", ""}, EntryCheck::kEmptyVolume},
      {"zero", {"A", "c", "", "0", "0", ""}, EntryCheck::kVolumeBelow1},
      {"huge", {"A", "c", "", "0", "99999999999", ""}, EntryCheck::kVolumeBelow1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check, CheckPanelTexts(c.texts)) << c.what;
}

// With a group the dialog takes the sum of the hands (1 + 2 = 3) whatever was typed; without one
// it takes the text but never below 1. On the panel a group name without members gives 0, while a
// plain account falls back like the dialog.
TEST(OrderGroups, VolumesWhenTheFocusLeavesTheAccount) {
  const std::vector<GroupCustInfo> group{Member("A", 1), Member("B", 2)};
  EXPECT_EQ(3, DialogGroupVolume(&group, "7"));
  EXPECT_EQ(7, DialogGroupVolume(nullptr, "7"));
  EXPECT_EQ(1, DialogGroupVolume(nullptr, "0"));
  EXPECT_EQ(1, DialogGroupVolume(nullptr, ""));
  EXPECT_EQ(3, PanelAccountVolume("*g", &group, "7"));
  EXPECT_EQ(0, PanelAccountVolume("*g", nullptr, "7"));
  EXPECT_EQ(7, PanelAccountVolume("80010001", nullptr, "7"));
  EXPECT_EQ(1, PanelAccountVolume("80010001", nullptr, "0"));
}

// Empty text and the market data login are not client accounts; group names starting with "*" are.
TEST(OrderGroups, TheMarketDataLoginIsNoClientAccount) {
  EXPECT_TRUE(IsClientAccount("80010001"));
  EXPECT_TRUE(IsClientAccount("*group"));
  EXPECT_FALSE(IsClientAccount(kMarketDataUser));
  EXPECT_FALSE(IsClientAccount(""));
  // Only the name itself: one that merely begins with it is a client's.
  EXPECT_TRUE(IsClientAccount(std::string(kMarketDataUser) + "2"));
}

// A known decimal count fixes every price, so 3651.5 with 0 decimals shows "3652"; no count prints
// each price with its own. An ask of DBL_MAX or a bid of 0 blanks both the price and its volume.
TEST(OrderFigures, PanelQuoteFieldsOfTheChosenContractOnly) {
  CST::MarketData q;
  q.set_upperlimitprice(3869);
  q.set_lowerlimitprice(3431);
  q.set_askprice1(3651.5);
  q.set_askvolume1(12);
  q.set_bidprice1(3650);
  q.set_bidvolume1(34);
  CST::MarketData emptyAsk = q;
  emptyAsk.set_askprice1(DBL_MAX);
  CST::MarketData noBid = q;
  noBid.set_bidprice1(0);
  noBid.set_bidvolume1(0);
  using T = PanelQuoteTexts;
  const struct {
    const char* what;
    const CST::MarketData* quote;
    std::optional<int> decimals;
    T texts;
  } cases[] = {
      {"no quote", nullptr, 1, T{}},
      {"quote", &q, 1, T{"3869.0", "3651.5", "3650.0", "3431.0", "/ 12", "/ 34"}},
      {"contract unknown: each price its own decimals", &q, std::nullopt,
       T{"3869", "3651.5", "3650", "3431", "/ 12", "/ 34"}},
      {"empty ask", &emptyAsk, 0, T{"3869", "", "3650", "3431", "", "/ 34"}},
      {"empty bid", &noBid, 0, T{"3869", "3652", "", "3431", "/ 12", ""}},
  };
  for (const auto& c : cases) {
    const T t = MakePanelQuoteTexts(c.quote, c.decimals);
    EXPECT_EQ(t.upper, c.texts.upper) << c.what;
    EXPECT_EQ(t.ask, c.texts.ask) << c.what;
    EXPECT_EQ(t.bid, c.texts.bid) << c.what;
    EXPECT_EQ(t.lower, c.texts.lower) << c.what;
    EXPECT_EQ(t.askVolume, c.texts.askVolume) << c.what;
    EXPECT_EQ(t.bidVolume, c.texts.bidVolume) << c.what;
  }
}

// Each blank flag follows its filled flag, and can-open is also blank at a price of 0 or 1e-11.
// AwaitsRates holds only when funds and closes are known, opens are not, and the price is not 0.
TEST(OrderFigures, DialogShowsWhatWasWorkedOutAndNoNumberForTheRest) {
  OrderVolumeInfo info;
  info.avail_fund = 1000;
  info.nCanOpen = 5;
  info.nCanOffset = 3;
  info.nCanOffsetToday = 1;
  info.fund_filled = true;
  info.open_filled = false;
  info.close_filled = true;
  DialogFigures f = MakeDialogFigures(info, 3500);
  EXPECT_DOUBLE_EQ(1000, f.availFund);
  EXPECT_FALSE(f.fundBlank);
  // Rates not known yet: no number rather than 0.
  EXPECT_TRUE(f.openBlank);
  EXPECT_EQ(3, f.canClose);
  EXPECT_EQ(1, f.canCloseToday);
  EXPECT_FALSE(f.closeBlank);
  EXPECT_TRUE(AwaitsRates(info, 3500));
  EXPECT_FALSE(AwaitsRates(info, 0));
  info.open_filled = true;
  EXPECT_FALSE(MakeDialogFigures(info, 3500).openBlank);
  EXPECT_EQ(5, MakeDialogFigures(info, 3500).canOpen);
  EXPECT_FALSE(AwaitsRates(info, 3500));
  EXPECT_TRUE(MakeDialogFigures(info, 0).openBlank);
  EXPECT_TRUE(MakeDialogFigures(info, 1e-11).openBlank);
  info.fund_filled = info.open_filled = info.close_filled = false;
  f = MakeDialogFigures(info, 3500);
  EXPECT_TRUE(f.fundBlank);
  EXPECT_TRUE(f.openBlank);
  EXPECT_TRUE(f.closeBlank);
  // Without funds or the contract the rates are not what is missing.
  EXPECT_FALSE(AwaitsRates(info, 3500));
}

// With the close radio the figure is nCanOffset whatever the price; with the open radio it is
// nCanOpen, but only at a nonzero price. Figures not worked out give no value.
TEST(OrderFigures, PanelShowsCloseOrOpenByTheRadioRule) {
  OrderVolumeInfo info;
  info.nCanOpen = 9;
  info.nCanOffset = 4;
  info.open_filled = info.close_filled = true;
  EXPECT_EQ(4, *MakePanelFigure(info, false, 0));
  EXPECT_EQ(9, *MakePanelFigure(info, true, 3500));
  EXPECT_FALSE(MakePanelFigure(info, true, 0).has_value());
  info.open_filled = info.close_filled = false;
  EXPECT_FALSE(MakePanelFigure(info, false, 3500).has_value());
  EXPECT_FALSE(MakePanelFigure(info, true, 3500).has_value());
}

// One answer after another, in order, each against what the entry shows.
TEST(OrderFigures, FundAnswersConcernOnlyTheShownAccountOrAChangedMemberOfTheShownGroup) {
  const std::vector<GroupCustInfo> group = {Member("A1", 1), Member("A2", 2)};
  const struct {
    const char* account;
    const char* record;
    const char* shown;
    const std::vector<GroupCustInfo>* members;
    bool concerns;
  } rows[] = {
      {"A1", "f1", "A1", nullptr, true},   // the shown account
      {"A1", "f1", "A1", nullptr, true},   // unchanged: its positions may have moved
      {"A3", "f3", "A1", nullptr, false},  // another account
      {"A1", "f2", "", nullptr, false},    // nothing shown
      {"A1", "f2", "*G", &group, false},   // unchanged since the answer before
      {"A1", "f4", "*G", &group, true},    // a member's changed funds
      {"A2", "f5", "*G", &group, true},   {"A2", "f5", "*G", &group, false},
      {"A3", "f6", "*G", &group, false},   // not a member
      {"A2", "f7", "*X", nullptr, false},  // a group that does not exist
      {"", "f8", "A1", nullptr, false},
  };
  // The gate remembers each account's last record even when the answer did not concern the entry:
  // row 5 sees A1 with f2 again after row 4 and ignores it. The shown account itself counts even
  // when unchanged; a group member counts only when its record changed.
  CFundFigureGate gate;
  for (const auto& r : rows)
    EXPECT_EQ(r.concerns, gate.Concerns(r.account, r.record, r.shown, r.members)) << r.account << " " << r.record;
  // After a refresh every answer counts as changed.
  EXPECT_FALSE(gate.Concerns("A2", "f7", "*G", &group));
  gate.Forget();
  EXPECT_TRUE(gate.Concerns("A2", "f7", "*G", &group));
}

// A target of 0 means no move; own means the key is left to the focused field, as for Down and Up
// on account and contract; check means the key also ticks the radio it lands on. Down from the
// side box goes to open or close, whichever is ticked, and Up from open goes to buy or sell the
// same way.
TEST(OrderKeys, PanelKeyTableRowByRow) {
  const PanelKey E = PanelKey::kEnter, D = PanelKey::kDown, U = PanelKey::kUp;
  // Buy and open checked unless a row says otherwise.
  const struct {
    int focus;
    PanelKey key;
    bool buy, open;
    int target;
    bool check, own;
  } rows[] = {
      {kPanelAccount, E, true, true, kPanelContract, false, false},
      {kPanelAccount, D, true, true, 0, false, true},
      {kPanelAccount, U, true, true, 0, false, true},
      {kPanelContract, E, true, true, kPanelBuy, true, false},
      {kPanelContract, D, true, true, 0, false, true},
      {kPanelBuy, E, true, true, kPanelSell, true, false},
      {kPanelBuy, D, true, false, kPanelClose, false, false},
      {kPanelBuy, U, true, true, kPanelContract, false, false},
      {kPanelSell, E, false, true, kPanelOpen, true, false},
      {kPanelSell, D, false, true, kPanelOpen, false, false},
      {kPanelSell, U, false, true, kPanelContract, false, false},
      {kPanelOpen, E, true, true, kPanelClose, true, false},
      {kPanelOpen, D, true, true, kPanelVolume, false, false},
      {kPanelOpen, U, false, true, kPanelSell, false, false},
      {kPanelClose, E, true, false, kPanelVolume, false, false},
      {kPanelClose, D, true, false, kPanelVolume, false, false},
      {kPanelClose, U, true, false, kPanelBuy, false, false},
      {kPanelVolume, E, true, true, kPanelPrice, false, false},
      {kPanelVolume, D, true, true, kPanelPrice, false, false},
      {kPanelVolume, U, true, false, kPanelClose, false, false},
      {kPanelPrice, E, true, true, kPanelSend, false, false},
      {kPanelPrice, D, true, true, kPanelSend, false, false},
      {kPanelPrice, U, true, true, kPanelVolume, false, false},
      {kPanelSend, E, true, true, kPanelRefresh, false, false},
      {kPanelSend, D, true, true, kPanelRefresh, false, false},
      {kPanelSend, U, true, true, kPanelPrice, false, false},
      {kPanelRefresh, E, true, true, kPanelAccount, false, false},
      {kPanelRefresh, D, true, true, kPanelAccount, false, false},
      {kPanelRefresh, U, true, true, kPanelPrice, false, false},
      {1065, E, true, true, 0, false, false},  // the hedge box: consumed, no move
  };
  for (const auto& r : rows) {
    const PanelMove m = PanelKeyMove(r.focus, r.key, r.buy, r.open);
    EXPECT_EQ(r.target, m.target) << r.focus << " " << static_cast<int>(r.key);
    EXPECT_EQ(r.check, m.check) << r.focus << " " << static_cast<int>(r.key);
    EXPECT_EQ(r.own, m.ownKey) << r.focus << " " << static_cast<int>(r.key);
  }
}

// Each Send builds a fresh CGroupOrder over the same store, so batch numbers continue across calls
// within a test, and each member attempt is appended to log.
class GroupOrderTest : public ::testing::Test {
 protected:
  GroupOrderResult Send(GroupEntry entry, const CST::OrderData& order, const std::string& name = "g") {
    CGroupOrder group(store, entry);
    return group.Send(groups, name, order, [this](const GroupMemberTry& t) { log.push_back(t); });
  }
  FakeStore store;
  GroupMap groups{{"g", {Member("A", 1), Member("B", 2)}}};
  std::vector<GroupMemberTry> log;
};

// Volume 6 over hands 1 + 2 gives 2 per hand: A gets 2 and B gets 4, both under the one new number
// 42, sent in member order.
TEST_F(GroupOrderTest, SplitsByHandsUnderOneNewBatchNumberInMemberOrder) {
  const GroupOrderResult r = Send(GroupEntry::kDialog, GroupOrder(6));
  EXPECT_EQ(GroupOrderResult::Check::kOk, r.check);
  EXPECT_EQ(42, r.batchNo);
  ASSERT_EQ(2u, store.sent.size());
  EXPECT_EQ("A", store.sent[0].account_no());
  EXPECT_EQ(2, store.sent[0].vol());
  EXPECT_EQ("B", store.sent[1].account_no());
  EXPECT_EQ(4, store.sent[1].vol());
  for (const auto& o : store.sent) {
    EXPECT_EQ(42, o.algo_no());
    EXPECT_TRUE(o.has_algo_no());
  }
  EXPECT_EQ(2u, log.size());
  EXPECT_EQ(2, r.sent);
}

// The volume must divide by the total hands (5 over 3 does not), the contract is checked before
// the group, and hands all 0 or no members give kZeroUnit. No case takes a batch number, sends or
// logs anything.
TEST_F(GroupOrderTest, ChecksComeFirstAndUseNoBatchNumber) {
  groups["zero"] = {Member("A", 0), Member("B", 0)};
  groups["empty"] = {};
  groups["negative"] = {Member("A", 3), Member("B", -1)};
  using Check = GroupOrderResult::Check;
  const struct {
    const char* what;
    std::string group;
    CST::OrderData order;
    Check check;
  } cases[] = {
      {"not a multiple", "g", GroupOrder(5), Check::kNotMultiple},
      {"unknown contract before unknown group", "nobody", GroupOrder(6, "0", "zz9999"), Check::kUnknownContract},
      {"unknown group", "nobody", GroupOrder(6), Check::kUnknownGroup},
      {"all hands 0", "zero", GroupOrder(6), Check::kZeroUnit},
      {"no members", "empty", GroupOrder(6), Check::kZeroUnit},
      {"negative hands", "negative", GroupOrder(2), Check::kNegativeHands},
      {"empty name", "", GroupOrder(6), Check::kUnknownGroup},
  };
  for (const auto& c : cases) {
    const GroupOrderResult r = Send(GroupEntry::kDialog, c.order, c.group);
    EXPECT_EQ(c.check, r.check) << c.what;
    EXPECT_EQ(0, r.batchNo) << c.what;
  }
  EXPECT_EQ(41, store.maxBatch);
  EXPECT_TRUE(store.sent.empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(GroupOrderTest, CappingByEntryAndFlag) {
  const struct {
    const char* what;
    GroupEntry entry;
    const char* eo;
    const char* contract;
    OrderVolumeInfo volumes;
    int expected;  // volume of member A (Hands 1 of a volume of 9: 3 wanted)
  } cases[] = {
      {"dialog open capped", GroupEntry::kDialog, "0", "rb2410", Volumes(2, 0), 2},
      {"dialog open of 0 is not capped", GroupEntry::kDialog, "0", "rb2410", Volumes(0, 0), 3},
      {"panel open capped to 0: skipped", GroupEntry::kPanel, "0", "rb2410", Volumes(0, 0), 0},
      {"panel open capped", GroupEntry::kPanel, "0", "rb2410", Volumes(1, 0), 1},
      {"open enough", GroupEntry::kPanel, "0", "rb2410", Volumes(9, 0), 3},
      {"close capped", GroupEntry::kDialog, "1", "rb2410", Volumes(0, 2), 2},
      {"close without a position: skipped", GroupEntry::kPanel, "1", "rb2410", Volumes(0, 0), 0},
      {"open not worked out", GroupEntry::kPanel, "0", "rb2410", Volumes(0, 0, false, true), 3},
      {"close not worked out", GroupEntry::kDialog, "1", "rb2410", Volumes(0, 0, true, false), 3},
      {"spread never capped", GroupEntry::kPanel, "1", "SP a&b", Volumes(0, 0), 3},
      {"close today not capped", GroupEntry::kDialog, "3", "rb2410", Volumes(0, 0), 3},
  };
  // In the dialog a figure of 0 leaves the volume alone, while the panel caps to it and so skips
  // the member. Closes cap by nCanOffset, figures not worked out never cap, the spread is never
  // capped, and flag "3" is not capped either.
  for (const auto& c : cases) {
    store.volumes["A"] = c.volumes;
    CST::OrderData member = GroupOrder(3, c.eo, c.contract);
    EXPECT_EQ(c.expected, CGroupOrder::CapVolume(c.entry, member, c.volumes)) << c.what;
  }
}

TEST_F(GroupOrderTest, MembersWithNothingToSendAreSkippedAndTheRestGoOut) {
  // Hands 1 + 0 + 1 share volume 4 as 2 each; B's 0 hands give volume 0, so B is logged as skipped
  // and named in skipped, while A and C are sent.
  groups["three"] = {Member("A", 1), Member("B", 0), Member("C", 1)};
  store.volumes["A"] = Volumes(10, 0);
  store.volumes["C"] = Volumes(10, 0);
  const GroupOrderResult r = Send(GroupEntry::kDialog, GroupOrder(4), "three");
  ASSERT_EQ(2u, store.sent.size());
  EXPECT_EQ("A", store.sent[0].account_no());
  EXPECT_EQ("C", store.sent[1].account_no());
  EXPECT_EQ(std::vector<std::string>{"B"}, r.skipped);
  ASSERT_EQ(3u, log.size());
  EXPECT_TRUE(log[1].skipped);
  EXPECT_EQ(0, log[1].order.vol());
  EXPECT_FALSE(r.refused);
}

TEST_F(GroupOrderTest, ARefusedMemberStopsTheLoopAndKeepsTheBatchNumberUsed) {
  groups["three"] = {Member("A", 1), Member("B", 1), Member("C", 1)};
  store.refuse.insert("B");
  // The refusal stops the loop: C is never tried, yet number 42 stays used, so the next send gets
  // 43.
  const GroupOrderResult r = Send(GroupEntry::kDialog, GroupOrder(3), "three");
  EXPECT_TRUE(r.refused);
  EXPECT_EQ("B", r.refusedAccount);
  EXPECT_EQ("客户未登录!", r.refusedReason);
  ASSERT_EQ(1u, store.sent.size());
  EXPECT_EQ("A", store.sent[0].account_no());
  EXPECT_EQ(2u, log.size());  // the refused member is logged too
  store.refuse.clear();
  EXPECT_EQ(43, Send(GroupEntry::kDialog, GroupOrder(3), "three").batchNo);
}

TEST_F(GroupOrderTest, AMemberNotLoggedInIsRefusedAsSuchOnAnOpenAndOnAClose) {
  groups["two"] = {Member("A", 1), Member("B", 1)};
  store.volumes["A"] = Volumes(5, 5);
  // Nothing known to open or close for B: its figures say 0.
  store.volumes["B"] = Volumes(0, 0);
  store.refuse.insert("B");
  // B's figures of 0 would otherwise cap it to nothing and skip it on the panel; instead, for
  // opens and closes from both entries, B is reported as refused, not skipped.
  for (const char* eo : {"0", "1"}) {
    store.sent.clear();
    for (GroupEntry entry : {GroupEntry::kDialog, GroupEntry::kPanel}) {
      const GroupOrderResult r = Send(entry, GroupOrder(4, eo), "two");
      EXPECT_TRUE(r.refused) << eo;
      EXPECT_EQ("B", r.refusedAccount) << eo;
      EXPECT_EQ("客户未登录!", r.refusedReason) << eo;
      EXPECT_TRUE(r.skipped.empty()) << eo;
    }
  }
}

TEST_F(GroupOrderTest, EachMemberGetsItsOwnReason) {
  groups["two"] = {Member("A", 1), Member("B", 1)};
  store.volumes["B"] = Volumes(5, 5);  // A has no volumes: a reason; B none
  // A has no figures, so its log entry carries the store's message; B's figures are known and its
  // message stays empty.
  Send(GroupEntry::kDialog, GroupOrder(2), "two");
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("资金信息不存在!", log[0].msg);
  EXPECT_EQ("", log[1].msg);
}
