// The stored deals of each order in the exchange's trade order, so that the
// state of an answered deal at that deal (the order's volume less its fills
// up to and including it) is worked out from the deals before it: an answer
// of many fills of one order costs one pass over the fills added since the
// last pass, never a copy and sort of all of them per fill.
//
// Each deal is ranked once, when it is added: trade numbers by value (padded
// or not, whatever their width), other texts byte-wise after them, then the
// contract (the legs of a combination), then the number as received.
//
// Threads: one lock of its own. The store takes it before its deal map's
// lock when it holds both (Settle's apply), never the other way round.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "StoreKeys.h"

// The leg of an order's contract that its fills name: "A&B" fills through B.
std::string FilledLeg(const std::string& contract);

class CDealIndex {
 public:
  // A deal's state at that deal, to be written into the stored deal.
  struct Change {
    DealKey key;
    int32_t vol = 0;
    int32_t nvol = 0;
    const char* status = "";
  };

  // A deal stored, from an answer or its live return; a deal added again
  // replaces its entry (and the state it was given out with).
  void Add(const CST::DealData& deal);
  // Works out the states of the order's deals (same account, exchange,
  // order number and trading day as the order's date): vol the order's,
  // nvol what is left after the fills of the order's leg ("A&B" fills
  // through B) up to and including the deal, status "p" while some is left,
  // else "c". full: every deal; otherwise from the first deal added since
  // the last pass (every deal when the order's volume or leg changed).
  // apply gets the states that differ from those last given out, still
  // under the index's lock, and is not called without any.
  void Settle(const CST::OrderData& order, bool full, const std::function<void(const std::vector<Change>&)>& apply);
  // The fills stored of the order's leg (same account, exchange, order
  // number and trading day): their lots and amount (price times lots).
  // Kept as deals come, so an answer of many fills of one order reads them
  // at no cost per fill.
  void LegFills(const std::string& account, const std::string& exch, const std::string& sys_order,
                const std::string& day, const std::string& leg, int32_t& lots, double& amount) const;
  // Forgets the deals of one account (its login refills them), or all.
  void EraseAccount(const std::string& account);
  void Clear();
  size_t OrderCount() const;

 private:
  struct Rank {
    bool text = false;   // not all digits: after every number
    std::string number;  // digits without leading zeros, or the text
    std::string contract;
    std::string match;  // as received, blanks aside
    bool operator<(const Rank& o) const;
  };
  struct Entry {
    DealKey key;
    std::string contract;
    int32_t cvol = 0;
    double cprice = 0;
    int32_t through = 0;  // the leg's fills up to and including this deal
    bool hasState = false;
    int32_t vol = 0;
    int32_t nvol = 0;
    std::string status;
  };
  struct Fills {
    int32_t lots = 0;
    double amount = 0;
  };
  struct OrderDeals {
    std::map<Rank, Entry> deals;
    std::map<std::string, Fills> legs;  // by contract
    bool settled = false;               // through and the states hold for leg and vol
    std::string leg;
    int32_t vol = 0;
    bool dirty = false;  // deals added since the last pass, from dirtyFrom on
    Rank dirtyFrom;
  };
  // An order by its exchange's name, the number without its padding blanks.
  static OrderKey OrderOf(const std::string& account, const std::string& exch, const std::string& sys_order,
                          const std::string& day);
  static Rank RankOf(const CST::DealData& deal);

  mutable std::mutex m_Lock;
  std::map<OrderKey, OrderDeals> m_orders;  // keyed by OrderOf; account first
};
