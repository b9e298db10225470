/*
 * Turns the order windows' texts into numbers and orders: it reads and steps volumes and prices,
 * checks the order dialog's and the compact panel's fields, and builds single orders. It also
 * works out the figures and quote texts the windows show and where panel keys move the focus.
 * These helpers keep no state, except the small retry counter and the fund gate. CGroupOrder::Send
 * splits one order over a customer group's members through the store: it checks the contract and
 * group, takes one batch number, caps and sends each member's share, and saves batch numbers once
 * at the end.
 */
#include "OrderEntryLogic.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CstValues.h"
#include "QuoteViewLogic.h"
#include "TextKit.h"

namespace orderentry {

// Leading blanks, then an optional sign, then digits; reading stops at the first other character,
// so "12abc" gives 12. No digits, or a value outside int32, gives 0.
int32_t ReadVolume(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && textkit::IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    v = v * 10 + (text[i] - '0');
    // Stopping at 2^31 keeps long digit strings from overflowing int64 and still lets
    // "-2147483648" through: it negates to INT32_MIN, while "2147483648" is refused below.
    if (v > 2147483648LL) return 0;
  }
  if (!any) return 0;
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<int32_t>(v);
}

std::optional<std::string> StepPrice(const std::string& priceText, int decimals, double step, int delta) {
  if (delta != 1 && delta != -1) return std::nullopt;
  // Unreadable text counts as 0, so "" stepped up by 0.2 gives "0.2" at the given decimals.
  double v = textkit::ReadPrice(priceText).value_or(0) + delta * step;
  // No negative prices: "0.1" stepped down by 0.2 gives 0.
  if (v < 0) v = 0;
  return textkit::PriceText(decimals, v);
}

std::optional<std::string> StepVolume(const std::string& volumeText, int delta) {
  if (delta != 1 && delta != -1) return std::nullopt;
  // The int64 sum cannot overflow; "2147483647" plus 1 is clamped back to INT32_MAX, and "abc"
  // minus 1 gives "0".
  int64_t v = static_cast<int64_t>(ReadVolume(volumeText)) + delta;
  if (v < 0) v = 0;
  if (v > INT32_MAX) v = INT32_MAX;
  return std::to_string(v);
}

// Case-insensitive prefix match. Items from index 1 are tried first and item 0 only last, so with
// {"IF", "if2409"} the text "if" picks 1. An empty text matches the first item it tries; -1 means
// no match.
int FindContractItem(const std::vector<std::string>& items, const std::string& text) {
  auto begins = [&text](const std::string& item) {
    if (item.size() < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(item[i])) != std::tolower(static_cast<unsigned char>(text[i])))
        return false;
    }
    return true;
  };
  for (size_t i = 1; i < items.size(); ++i) {
    if (begins(items[i])) return static_cast<int>(i);
  }
  if (!items.empty() && begins(items[0])) return 0;
  return -1;
}

// Keeps the letters a to d in the order they first appear, drops repeats and other characters,
// then appends any letter still missing: "cax" gives c, a, b, d.
std::vector<char> MiddleFieldOrder(const std::string& sequence) {
  std::vector<char> order;
  auto add = [&order](char c) {
    for (char have : order) {
      if (have == c) return;
    }
    order.push_back(c);
  };
  for (char c : sequence) {
    if (c >= 'a' && c <= 'd') add(c);
  }
  for (char c : {'a', 'b', 'c', 'd'}) add(c);
  return order;
}

// The first failing field wins, in this order. A readable price of 0 passes here, while a volume
// of "0" or one that cannot be read gives kVolumeBelow1.
EntryCheck CheckDialogTexts(const OrderTexts& t) {
  if (t.account.empty()) return EntryCheck::kNoAccount;
  if (t.contract.empty()) return EntryCheck::kNoContract;
  if (t.side.empty()) return EntryCheck::kNoSide;
  if (!textkit::ReadPrice(t.price)) return EntryCheck::kNoPrice;
  if (ReadVolume(t.volume) < 1) return EntryCheck::kVolumeBelow1;
  if (t.openClose.empty()) return EntryCheck::kNoOpenClose;
  return EntryCheck::kOk;
}

// The panel has no side or open/close text to check; an empty volume is reported apart from one
// below 1.
EntryCheck CheckPanelTexts(const OrderTexts& t) {
  if (t.account.empty()) return EntryCheck::kNoAccount;
  if (t.contract.empty()) return EntryCheck::kNoContract;
  if (!textkit::ReadPrice(t.price)) return EntryCheck::kNoPrice;
  if (t.volume.empty()) return EntryCheck::kEmptyVolume;
  if (ReadVolume(t.volume) < 1) return EntryCheck::kVolumeBelow1;
  return EntryCheck::kOk;
}

CST::OrderData BuildOrder(const std::string& account, const std::string& contract, const std::string& bsFlag,
                          const std::string& eoFlag, bool hedge, double price, int32_t volume) {
  CST::OrderData order;
  order.set_account_no(account);
  order.set_contract(contract);
  order.set_price(price);
  order.set_bs_flag(bsFlag);
  order.set_eo_flag(eoFlag);
  order.set_sh_flag(hedge ? CST::SH_FLAG_HEDGE : CST::SH_FLAG_SPECULATION);
  order.set_vol(volume);
  // Batch number 0 marks a single order.
  order.set_algo_no(0);
  return order;
}

bool IsGroupAccount(const std::string& account) { return !account.empty() && account[0] == '*'; }

int64_t GroupUnitVolume(const std::vector<GroupCustInfo>& members) {
  int64_t sum = 0;
  // Negative hands are summed as they are; Send refuses them before it uses the sum.
  for (const GroupCustInfo& m : members) sum += m.Hands;
  return sum;
}

bool IsClientAccount(const std::string& account) { return !account.empty() && account != kMarketDataUser; }

// A null quote leaves every text empty. Ask and bid come from SidePrice of the first level's price
// and volume.
PanelQuoteTexts MakePanelQuoteTexts(const CST::MarketData* quote, std::optional<int> decimals) {
  PanelQuoteTexts t;
  if (quote == nullptr) return t;
  const double ask = SidePrice(quote->askprice1(), quote->askvolume1());
  const double bid = SidePrice(quote->bidprice1(), quote->bidvolume1());
  t.upper = textkit::PriceText(decimals, quote->upperlimitprice());
  t.ask = textkit::PriceText(decimals, ask);
  t.bid = textkit::PriceText(decimals, bid);
  t.lower = textkit::PriceText(decimals, quote->lowerlimitprice());
  // No volume below 0 or beside a side without a price.
  auto volume = [](double price, int vol) {
    const std::string text = DepthVolume(price, vol);
    // A shown volume gets "/ " in front; an empty one stays empty.
    return text.empty() ? text : "/ " + text;
  };
  t.askVolume = volume(ask, quote->askvolume1());
  t.bidVolume = volume(bid, quote->bidvolume1());
  return t;
}

int64_t DialogGroupVolume(const std::vector<GroupCustInfo>* group, const std::string& volumeText) {
  if (group != nullptr) return GroupUnitVolume(*group);
  const int32_t v = ReadVolume(volumeText);
  // A text of 0 or less, or one that cannot be read, counts as 1.
  return v > 0 ? v : 1;
}

int64_t PanelAccountVolume(const std::string& account, const std::vector<GroupCustInfo>* group,
                           const std::string& volumeText) {
  // A group account whose members are not known gives 0, not 1.
  if (IsGroupAccount(account)) return group != nullptr ? GroupUnitVolume(*group) : 0;
  const int32_t v = ReadVolume(volumeText);
  return v > 0 ? v : 1;
}

DialogFigures MakeDialogFigures(const OrderVolumeInfo& info, double price) {
  DialogFigures f;
  f.fundBlank = !info.fund_filled;
  if (info.fund_filled) f.availFund = info.avail_fund;
  // Can-open stays blank for a price of 0 even when its figure came; close and close-today share
  // close_filled.
  f.openBlank = !info.open_filled || price < 1e-10;
  if (info.open_filled) f.canOpen = info.can_open();
  f.closeBlank = !info.close_filled;
  if (info.close_filled) {
    f.canClose = info.can_close();
    f.canCloseToday = info.can_close_today();
  }
  return f;
}

std::optional<int32_t> MakePanelFigure(const OrderVolumeInfo& info, bool openChecked, double price) {
  // On the close side the figure is can-close once filled; on the open side it needs a price above
  // 0 as well as the open figure.
  if (!openChecked) return info.close_filled ? std::optional<int32_t>(info.can_close()) : std::nullopt;
  if (price > 0 && info.open_filled) return info.can_open();
  return std::nullopt;
}

bool AwaitsRates(const OrderVolumeInfo& info, double price) {
  return info.fund_filled && info.close_filled && price > 0 && !info.open_filled;
}

// Counts tries per key: a new key starts again from zero, and the same key gets true for its first
// kTries calls and false after that.
bool CFigureRetry::Again(const std::string& what) {
  if (what != m_strWhat) {
    m_strWhat = what;
    m_nTries = 0;
  }
  if (m_nTries >= kTries) return false;
  ++m_nTries;
  return true;
}

bool CFundFigureGate::Concerns(const std::string& account, const std::string& record, const std::string& shown,
                               const std::vector<GroupCustInfo>* members) {
  // The last record is stored before any early return, so each call updates it even when it
  // answers false.
  std::string& last = m_mapLast[account];
  const bool changed = last != record;
  if (changed) last = record;
  if (shown.empty() || account.empty()) return false;
  if (!IsGroupAccount(shown)) return account == shown;
  // For a shown group, a repeated record is ignored; only a changed record of a member concerns
  // it.
  if (!changed || members == nullptr) return false;
  return std::any_of(members->begin(), members->end(), [&](const GroupCustInfo& m) {
    // cust is read up to its array size, since it need not end in a NUL.
    return account.compare(0, std::string::npos, m.cust, strnlen(m.cust, sizeof m.cust)) == 0;
  });
}

// Enter walks the panel and checks buttons: buy, then sell, then open, then close. Up and Down
// move between rows, going to whichever side or open/close is checked. ownKey leaves the key to
// the account or contract field, and an unknown focus id gives a default PanelMove.
PanelMove PanelKeyMove(int focusId, PanelKey key, bool buyChecked, bool openChecked) {
  const int checkedSide = buyChecked ? kPanelBuy : kPanelSell;
  const int checkedOc = openChecked ? kPanelOpen : kPanelClose;
  auto to = [](int target, bool check = false) {
    PanelMove m;
    m.target = target;
    m.check = check;
    return m;
  };
  PanelMove own;
  own.ownKey = true;
  switch (focusId) {
    case kPanelAccount:
      return key == PanelKey::kEnter ? to(kPanelContract) : own;
    case kPanelContract:
      return key == PanelKey::kEnter ? to(kPanelBuy, true) : own;
    case kPanelBuy:
    case kPanelSell:
      if (key == PanelKey::kEnter) return focusId == kPanelBuy ? to(kPanelSell, true) : to(kPanelOpen, true);
      return key == PanelKey::kDown ? to(checkedOc) : to(kPanelContract);
    case kPanelOpen:
      if (key == PanelKey::kEnter) return to(kPanelClose, true);
      return key == PanelKey::kDown ? to(kPanelVolume) : to(checkedSide);
    case kPanelClose:
      // From close, every key but Up, Enter included, goes to the volume.
      return key == PanelKey::kUp ? to(checkedSide) : to(kPanelVolume);
    case kPanelVolume:
      return key == PanelKey::kUp ? to(checkedOc) : to(kPanelPrice);
    case kPanelPrice:
      return key == PanelKey::kUp ? to(kPanelVolume) : to(kPanelSend);
    case kPanelSend:
      return key == PanelKey::kUp ? to(kPanelPrice) : to(kPanelRefresh);
    case kPanelRefresh:
      // Down or Enter on refresh wraps round to the account.
      return key == PanelKey::kUp ? to(kPanelPrice) : to(kPanelAccount);
    default:
      return PanelMove();
  }
}

int32_t CGroupOrder::CapVolume(GroupEntry entry, const CST::OrderData& member, const OrderVolumeInfo& info) {
  int32_t vol = member.vol();
  // A contract containing '&' is never capped.
  if (member.contract().find('&') != std::string::npos) return vol;
  if (CST::IsOpen(member.eo_flag())) {
    // With volume 10 and can-open 0, the panel caps to 0 and the member is skipped; the dialog
    // keeps 10, since it caps only to a can-open above 0.
    if (info.open_filled && info.can_open() < vol && (entry == GroupEntry::kPanel || info.can_open() > 0))
      vol = info.can_open();
  } else if (member.eo_flag() == CST::EO_FLAG_CLOSE) {
    if (info.close_filled && info.can_close() < vol) vol = info.can_close();
  }
  return vol;
}

GroupOrderResult CGroupOrder::Send(const GroupMap& groups, const std::string& group, const CST::OrderData& order,
                                   const MemberLog& log) {
  GroupOrderResult result;
  using Check = GroupOrderResult::Check;
  // The checks come before a batch number is taken, so a refused group order uses no number.
  if (!m_store.HasContract(order.contract())) {
    result.check = Check::kUnknownContract;
    return result;
  }
  auto it = groups.find(group);
  if (it == groups.end()) {
    result.check = Check::kUnknownGroup;
    return result;
  }
  const std::vector<GroupCustInfo> members = it->second;
  for (const GroupCustInfo& m : members) {
    if (m.Hands < 0) {
      result.check = Check::kNegativeHands;
      return result;
    }
  }
  const int64_t unit = GroupUnitVolume(members);
  // A zero unit would divide by zero below.
  if (unit == 0) {
    result.check = Check::kZeroUnit;
    return result;
  }
  // Volume must be a whole number of units: hands 1 and 2 make a unit of 3, so 7 is refused and 6
  // gives k = 2, that is 2 and 4 lots.
  if (order.vol() % unit != 0) {
    result.check = Check::kNotMultiple;
    return result;
  }

  result.batchNo = m_store.NewBatchNo();
  const int64_t k = order.vol() / unit;
  for (const GroupCustInfo& m : members) {
    GroupMemberTry t;
    t.batchNo = result.batchNo;
    t.decimals = m_store.PriceDecimals(order.contract());
    t.order = order;
    t.order.set_account_no(std::string(m.cust, strnlen(m.cust, sizeof m.cust)));
    t.order.set_algo_no(result.batchNo);
    t.order.set_vol(static_cast<int32_t>(m.Hands * k));
    t.info.account_no = t.order.account_no();
    t.info.contract = t.order.contract();
    t.info.bs_flag = t.order.bs_flag();
    t.info.sh_flag = t.order.sh_flag();
    t.info.price = t.order.price();
    // The figures are worked out for every member, but they cap the volume only for a logged-in
    // account.
    m_store.CalcOrderVolume(t.info, t.msg);
    if (m_store.IsLoggedIn(t.order.account_no())) t.order.set_vol(CapVolume(m_entry, t.order, t.info));
    t.skipped = t.order.vol() < 1;
    // The log sees every member tried, skipped ones included.
    if (log) log(t);
    if (t.skipped) {
      result.skipped.push_back(t.order.account_no());
      continue;
    }
    std::string reason;
    if (!m_store.SendOrder(t.order, reason)) {
      result.refused = true;
      result.refusedAccount = t.order.account_no();
      result.refusedReason = reason;
      // The first refusal ends the walk, and later members are not sent; those already sent stay
      // sent.
      break;
    }
    ++result.sent;
  }
  // One write for the whole batch: its number was kept before the first
  // send, the members' references now.
  if (result.sent > 0) m_store.SaveBatchNumbers();
  return result;
}

}  // namespace orderentry
