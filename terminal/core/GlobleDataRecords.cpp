// The store's read operations for the windows and the back-office link: every
// map lock is taken here, never by the callers.
#include <mutex>

#include "GlobleData.h"

namespace {

template <class LockMap, class Out>
bool FindIn(const LockMap& map, const std::string& key, Out* out) {
  if (out == nullptr) return map.Contains(key);
  return map.Get(key, *out);
}

template <class LockMap>
std::vector<std::string> KeysOf(const LockMap& map) {
  std::vector<std::string> keys;
  std::lock_guard<std::recursive_mutex> guard(map.m_Lock);
  keys.reserve(map.m_Map.size());
  for (const auto& entry : map.m_Map) keys.push_back(entry.first);
  return keys;
}

template <class LockMap, class Match>
auto CopyIf(const LockMap& map, const Match& match) {
  std::vector<typename LockMap::Map::mapped_type> out;
  std::lock_guard<std::recursive_mutex> guard(map.m_Lock);
  for (const auto& entry : map.m_Map)
    if (match(entry.second)) out.push_back(entry.second);
  return out;
}

}  // namespace

bool CGlobleData::FindContract(const std::string& code, CST::ContractData* out) const {
  return FindIn(m_mapContract, code, out);
}

bool CGlobleData::FindQuote(const std::string& code, CST::MarketData* out) const {
  return FindIn(m_mapMarket, code, out);
}

bool CGlobleData::FindAccount(const std::string& account_no, AccountState* out) const {
  return FindIn(m_mapAccount, account_no, out);
}

std::vector<std::string> CGlobleData::AccountNos() const { return KeysOf(m_mapAccount); }

std::vector<std::string> CGlobleData::ContractCodes(const std::string& exchange) const {
  if (exchange.empty()) return KeysOf(m_mapContract);
  std::vector<std::string> codes;
  std::lock_guard<std::recursive_mutex> guard(m_mapContract.m_Lock);
  for (const auto& entry : m_mapContract.m_Map)
    if (entry.second.exch() == exchange) codes.push_back(entry.first);
  return codes;
}

std::vector<std::string> CGlobleData::VarietyCodes() const { return KeysOf(m_mapVariety); }

std::vector<CST::ContractData> CGlobleData::CopyContracts(
    const std::function<bool(const CST::ContractData&)>& match) const {
  return CopyIf(m_mapContract, match);
}

std::vector<CST::OrderData> CGlobleData::CopyOrders(const std::function<bool(const CST::OrderData&)>& match) const {
  return CopyIf(m_mapOrder, match);
}

std::vector<CST::OrderData> CGlobleData::AccountOrders(const std::string& account_no) const {
  std::vector<CST::OrderData> orders;
  m_mapOrder.CollectMatching(account_no.empty() ? AllOrders() : OrdersOf(account_no), orders);
  return orders;
}

std::vector<CST::DealData> CGlobleData::AccountDeals(const std::string& account_no) const {
  std::vector<CST::DealData> deals;
  m_mapDeal.CollectMatching(account_no.empty() ? AllDeals() : DealsOf(account_no), deals);
  return deals;
}

void CGlobleData::VisitOrders(const std::function<void(const CST::OrderData&)>& visit) const {
  std::lock_guard<std::recursive_mutex> guard(m_mapOrder.m_Lock);
  for (const auto& entry : m_mapOrder.m_Map) visit(entry.second);
}

void CGlobleData::VisitAccounts(
    const std::function<void(const std::string& account_no, const AccountState&)>& visit) const {
  std::lock_guard<std::recursive_mutex> guard(m_mapAccount.m_Lock);
  for (const auto& entry : m_mapAccount.m_Map) visit(entry.first, entry.second);
}

bool CGlobleData::RestoreOrderBatchNo(const OrderKey& key, int32_t batch_no, CST::OrderData* out) {
  bool restored = false;
  m_mapOrder.Update(key, [&](CST::OrderData& order) {
    if (order.algo_no() >= 1) return;
    order.set_algo_no(batch_no);
    if (out != nullptr) *out = order;
    restored = true;
  });
  return restored;
}

void CGlobleData::RecordOrderBatch(const OrderBatchKey& key, int32_t batch_no) { m_mapOrderBatch.Set(key, batch_no); }
