/*
 * Keeps the deals of each order, keyed by account, exchange, trimmed system order number and
 * trading day, sorted by match rank, together with running lot and amount totals per filled
 * contract. Add stores a deal, records the lowest rank touched since the last settle and updates
 * the leg totals, which LegFills reads. Settle walks the deals in rank order, adds up lots on the
 * order's filled leg, derives each deal's volume, remaining lots and status, and hands only the
 * changed ones to apply. When the leg and volume are unchanged it restarts at the lowest dirty
 * rank. m_Lock guards m_orders in every method.
 */
#include "DealIndex.h"

#include <algorithm>

#include "CstValues.h"
#include "TextKit.h"

// The part after the first '&', unless '&' is the first character: "A&B" gives "B", while "&B" and
// "A" come back unchanged.
std::string FilledLeg(const std::string& contract) {
  const size_t amp = contract.find('&');
  return amp != std::string::npos && amp > 0 ? contract.substr(amp + 1) : contract;
}

bool CDealIndex::Rank::operator<(const Rank& o) const {
  // Numeric matches sort before text ones. Numbers compare by length and then by text, so "99"
  // comes before "100". Ties fall to the contract and then to the full match text, which keeps
  // "007" and "7" as separate deals.
  if (text != o.text) return !text;
  if (!text && number.size() != o.number.size()) return number.size() < o.number.size();
  if (number != o.number) return number < o.number;
  if (contract != o.contract) return contract < o.contract;
  return match < o.match;
}

OrderKey CDealIndex::OrderOf(const std::string& account, const std::string& exch, const std::string& sys_order,
                             const std::string& day) {
  return OrderKey::ByExchange(account, exch, textkit::Trim(sys_order), day);
}

CDealIndex::Rank CDealIndex::RankOf(const CST::DealData& deal) {
  Rank rank;
  rank.match = textkit::Trim(deal.sys_match());
  rank.contract = deal.contract();
  rank.text = rank.match.empty() || rank.match.find_first_not_of("0123456789") != std::string::npos;
  rank.number =
      rank.text ? rank.match : rank.match.substr(std::min(rank.match.find_first_not_of('0'), rank.match.size()));
  return rank;
}

void CDealIndex::Add(const CST::DealData& deal) {
  Rank rank = RankOf(deal);
  Entry entry;
  entry.key = DealKeyOf(deal);
  entry.contract = deal.contract();
  entry.cvol = deal.cvol();
  entry.cprice = deal.cprice();
  entry.hasState = deal.has_vol() && deal.has_nvol();
  entry.vol = deal.vol();
  entry.nvol = deal.nvol();
  entry.status = deal.status();
  std::lock_guard<std::mutex> guard(m_Lock);
  OrderDeals& order = m_orders[OrderOf(deal.account_no(), deal.exch(), deal.sys_order(), deal.trading_day())];
  // dirtyFrom is the lowest rank added since the last settle, and incremental settles restart from
  // it.
  if (!order.dirty || rank < order.dirtyFrom) order.dirtyFrom = rank;
  order.dirty = true;
  const auto placed = order.deals.try_emplace(std::move(rank));
  Entry& stored = placed.first->second;
  // When a deal with the same rank arrives again with the same contract, lots and price, the
  // stored entry is replaced but the leg totals stay as they are.
  const bool sameFill =
      !placed.second && stored.contract == entry.contract && stored.cvol == entry.cvol && stored.cprice == entry.cprice;
  const bool replaced = !placed.second && !sameFill;
  const std::string before = stored.contract;
  stored = std::move(entry);
  if (sameFill) return;
  if (!replaced) {
    // A new rank adds its lots and its price times lots to its contract's totals.
    Fills& fills = order.legs[stored.contract];
    fills.lots += stored.cvol;
    fills.amount += stored.cprice * stored.cvol;
    return;
  }
  // A deal answered again with other figures: its legs summed afresh, so
  // that nothing is subtracted inexactly.
  for (const std::string& contract : {before, stored.contract}) {
    Fills fills;
    for (const auto& kept : order.deals) {
      if (kept.second.contract != contract) continue;
      fills.lots += kept.second.cvol;
      fills.amount += kept.second.cprice * kept.second.cvol;
    }
    order.legs[contract] = fills;
  }
}

void CDealIndex::LegFills(const std::string& account, const std::string& exch, const std::string& sys_order,
                          const std::string& day, const std::string& leg, int32_t& lots, double& amount) const {
  // Both outputs are zero when the order or the leg is unknown.
  lots = 0;
  amount = 0;
  std::lock_guard<std::mutex> guard(m_Lock);
  const auto found = m_orders.find(OrderOf(account, exch, sys_order, day));
  if (found == m_orders.end()) return;
  const auto fills = found->second.legs.find(leg);
  if (fills == found->second.legs.end()) return;
  lots = fills->second.lots;
  amount = fills->second.amount;
}

void CDealIndex::Settle(const CST::OrderData& order, bool full,
                        const std::function<void(const std::vector<Change>&)>& apply) {
  // Orders with no system number or no positive volume are left alone.
  if (order.sys_order().empty() || order.vol() <= 0) return;
  const std::string leg = FilledLeg(order.contract());
  std::vector<Change> changes;
  std::lock_guard<std::mutex> guard(m_Lock);
  const auto found = m_orders.find(OrderOf(order.account_no(), order.exch(), order.sys_order(), order.order_date()));
  if (found == m_orders.end()) return;
  OrderDeals& deals = found->second;
  // Incremental only when the previous settle used the same leg and volume and a full pass was not
  // requested; otherwise every deal is recomputed from the start.
  const bool incremental = !full && deals.settled && deals.leg == leg && deals.vol == order.vol();
  if (incremental && !deals.dirty) return;
  auto it = incremental ? deals.deals.lower_bound(deals.dirtyFrom) : deals.deals.begin();
  // The previous entry's through carries the lots traded before the restart point, so the running
  // total continues from there.
  int32_t traded = it == deals.deals.begin() ? 0 : std::prev(it)->second.through;
  for (; it != deals.deals.end(); ++it) {
    Entry& entry = it->second;
    if (entry.contract == leg) traded += entry.cvol;
    entry.through = traded;
    // Example: volume 10 and leg deals of 3, 4 and 3 lots give 7, 3 and 0 lots left, and statuses
    // part, part and all traded.
    const int32_t left = std::max(0, order.vol() - traded);
    const char* status = left > 0 ? CST::ORDER_STATUS_PART_TRADED : CST::ORDER_STATUS_ALL_TRADED;
    if (entry.hasState && entry.vol == order.vol() && entry.nvol == left && entry.status == status) continue;
    entry.hasState = true;
    entry.vol = order.vol();
    entry.nvol = left;
    entry.status = status;
    changes.push_back(Change{entry.key, order.vol(), left, status});
  }
  deals.settled = true;
  deals.leg = leg;
  deals.vol = order.vol();
  deals.dirty = false;
  // apply runs while m_Lock is still held, so it must not call back into this index: std::mutex is
  // not recursive.
  if (!changes.empty()) apply(changes);
}

void CDealIndex::EraseAccount(const std::string& account) {
  std::lock_guard<std::mutex> guard(m_Lock);
  auto it = m_orders.lower_bound(OrderKey::OfAccount(account));
  while (it != m_orders.end() && it->first.account_no == account) it = m_orders.erase(it);
}

void CDealIndex::Clear() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_orders.clear();
}

size_t CDealIndex::OrderCount() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_orders.size();
}
