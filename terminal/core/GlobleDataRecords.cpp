// The store's read operations for the windows and the back-office link: every
// map lock is taken here, never by the callers.
#include <algorithm>
#include <cstdio>

#include "GlobleData.h"
#include "TextKit.h"

namespace {

// With a null out only presence is checked; otherwise the stored value is copied into *out and the
// result says whether the key was found, leaving *out unchanged when it was not.
template <class LockMap, class Out>
bool FindIn(const LockMap& map, const std::string& key, Out* out) {
  if (out == nullptr) return map.Contains(key);
  return map.Get(key, *out);
}

}  // namespace

bool CGlobleData::FindContract(const std::string& code, CST::ContractData* out) const {
  return FindIn(m_mapContract, code, out);
}

std::string CGlobleData::LogPriceText(const std::string& contract, double price) const {
  CST::ContractData data;
  // A contract missing from the store gives PriceText no decimal count (nullopt) instead of a
  // guessed one; a known contract passes its own decimal field.
  return textkit::PriceText(FindContract(contract, &data) ? std::optional<int>(data.decimal()) : std::nullopt, price);
}

bool CGlobleData::FindQuote(const std::string& code, CST::MarketData* out) const {
  return FindIn(m_mapMarket, code, out);
}

bool CGlobleData::FindAccount(const std::string& account_no, AccountState* out) const {
  return FindIn(m_mapAccount, account_no, out);
}

std::vector<std::string> CGlobleData::AccountNos() const { return m_mapAccount.Keys(); }

std::vector<std::string> CGlobleData::ContractCodes(const std::string& exchange) const {
  // An empty exchange means every contract code; any other value keeps only the contracts whose
  // exch field equals it exactly.
  if (exchange.empty()) return m_mapContract.Keys();
  std::vector<std::string> codes;
  m_mapContract.VisitAll([&](const std::string& code, const CST::ContractData& contract) {
    if (contract.exch() == exchange) codes.push_back(code);
  });
  return codes;
}

std::vector<std::string> CGlobleData::VarietyCodes() const { return m_mapVariety.Keys(); }

std::vector<CST::ContractData> CGlobleData::CopyContracts(
    const std::function<bool(const CST::ContractData&)>& match) const {
  return m_mapContract.CopyIf(match);
}

std::vector<CST::OrderData> CGlobleData::CopyOrders(const std::function<bool(const CST::OrderData&)>& match) const {
  return m_mapOrder.CopyIf(match);
}

std::vector<CST::OrderData> CGlobleData::AccountOrders(const std::string& account_no) const {
  std::vector<CST::OrderData> orders;
  // An empty account number selects the orders of every account through AllOrders(), not none of
  // them.
  m_mapOrder.CollectMatching(account_no.empty() ? AllOrders() : OrdersOf(account_no), orders);
  return orders;
}

std::vector<CST::DealData> CGlobleData::AccountDeals(const std::string& account_no) const {
  std::vector<CST::DealData> deals;
  // As with orders, an empty account number collects the deals of every account.
  m_mapDeal.CollectMatching(account_no.empty() ? AllDeals() : DealsOf(account_no), deals);
  return deals;
}

void CGlobleData::VisitOrders(const std::function<void(const CST::OrderData&)>& visit) const {
  m_mapOrder.VisitAll([&](const OrderKey&, const CST::OrderData& order) { visit(order); });
}

void CGlobleData::VisitAccounts(
    const std::function<void(const std::string& account_no, const AccountState&)>& visit) const {
  m_mapAccount.VisitAll(visit);
}

bool CGlobleData::RestoreOrderBatchNo(const OrderKey& key, int32_t batch_no, CST::OrderData* out) {
  bool restored = false;
  m_mapOrder.Update(key, [&](CST::OrderData& order) {
    // An order that already carries a batch number (algo_no of 1 or more) keeps it; only an unset
    // one is restored, so the result is false both then and when the key is not in the map.
    if (order.algo_no() >= 1) return;
    order.set_algo_no(batch_no);
    if (out != nullptr) *out = order;
    restored = true;
  });
  return restored;
}

// Set replaces any batch number already recorded for this order key.
void CGlobleData::RecordOrderBatch(const OrderKey& key, int32_t batch_no) { m_mapOrderBatch.Set(key, batch_no); }
