// Query answers, reference data, pending lists and exchange clocks in the
// store.
#include <algorithm>
#include <cctype>
#include <ctime>

#include "CoreMessages.h"
#include "GlobleData.h"

void CGlobleData::OnFundData(const CST::FundData& fund) {
  m_mapFund.Set(FundKeyOf(fund), fund);
  SendWindowMessage<WM_FUND_UPDATE>(GetMainWnd(), fund);
}

void CGlobleData::OnPositionData(CST::PositionData& position, int32_t error_id, int32_t request_id, const std::string&,
                                 bool is_last) {
  if (error_id != 0 || !m_mapAccount.Contains(position.account_no())) return;
  m_mapPosition.Set(PositionKeyOf(position), position);
  // The library's own start-up query only refills the store.
  if (request_id == -100) return;
  m_mapContract.Update(position.contract(),
                       [&](const CST::ContractData& contract) { position.set_exch(contract.exch()); });
  SendWindowMessage<WM_POSITION_UPDATE>(GetMainWnd(), is_last, position);
}

void CGlobleData::OnContractData(const CST::ContractData& contract, bool is_last) {
  CST::VarietyData variety;
  variety.set_product_id(contract.product_id());
  variety.set_exch(contract.exch());
  variety.set_multiple(contract.multiple());
  variety.set_decimal(contract.decimal());
  variety.set_hands(contract.hands());
  variety.set_step(contract.step());
  m_mapVariety.Set(contract.product_id(), variety);
  m_mapContract.Set(ContractKeyOf(contract), contract);
  if (is_last) SendWindowMessage<WM_CONTRACT_UPDATE>(GetMainWnd(), contract);
}

void CGlobleData::OnCommiRateData(const CST::CommiRateData& rate) {
  const AccountCodeKey key = CommiRateKeyOf(rate.account_no(), rate.contract());
  m_mapCommiRate.Set(key, rate);
  m_mapCommiRequest.Erase(key);
}

void CGlobleData::OnMarginRateData(const CST::MarginRateData& rate) {
  const AccountCodeKey key = MarginRateKeyOf(rate.account_no(), rate.contract());
  m_mapMarginRate.Set(key, rate);
  m_mapMarginRequest.Erase(key);
}

void CGlobleData::OnAccountInfo(const CST::AccountInfo& info) { m_mapAccountInfo.Set(info.account_no(), info); }

void CGlobleData::AddQueryOrder(const CST::OrderData& order) {
  std::lock_guard<std::mutex> guard(m_OrderQueueLock);
  m_vecOrderQueue.push_back(order);
}

void CGlobleData::AddQueryDeal(const CST::DealData& deal) {
  std::lock_guard<std::mutex> guard(m_DealQueueLock);
  m_vecDealQueue.push_back(deal);
}

void CGlobleData::OnQueryDeal(const CST::DealData& deal) {
  const DealKey key = DealKeyOf(deal);
  {
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    // A live return's record (and state) stays as it is.
    if (m_setLiveDeal.count(key) == 0) m_mapDeal.Set(key, deal);
  }
  m_DealIndex.Add(deal);
  CST::OrderData order;
  OrderKey orderKey;
  // Its order known: the answered deals' states from the order's volume.
  std::vector<CST::DealData> changed;
  const bool known = m_mapSysOrder.Get(SysOrderKeyOf(deal), orderKey) && m_mapOrder.Get(orderKey, order);
  if (known) changed = SettledDeals(order, false);
  for (const CST::DealData& other : changed)
    if (DealKeyOf(other) < key || key < DealKeyOf(other)) AddQueryDeal(other);
  // The deal view gets this deal as stored, changed or not.
  CST::DealData stored = deal;
  m_mapDeal.Get(key, stored);
  AddQueryDeal(stored);
  if (known) SetAverageFromDeals(orderKey, order);
}

void CGlobleData::SetAverageFromDeals(const OrderKey& key, const CST::OrderData& order) {
  // An order answered with fills it had not counted gets its average once
  // all their deals are here; the order view shows it.
  double average = 0;
  if (order.cvol() <= 0 || FilledLeg(order.contract()) != order.contract() ||
      !KnownFillAverage(order, order.cvol(), average) || average == order.cprice())
    return;
  CST::OrderData updated;
  const bool changed = m_mapOrder.Update(key, [&](CST::OrderData& s) {
    if (s.cvol() != order.cvol()) return;  // a fill came meanwhile and counted them
    s.set_cprice(average);
    updated = s;
  });
  if (!changed || updated.cvol() != order.cvol() || GetMainWnd() == nullptr) return;
  PostWindowMessage<WM_ORDER_RETURN>(GetMainWnd(), std::make_unique<std::string>(),
                                     std::make_unique<CST::OrderData>(updated));
}

bool CGlobleData::KnownFillAverage(const CST::OrderData& order, int32_t traded, double& average) const {
  if (traded <= 0 || order.sys_order().empty()) return false;
  int32_t lots = 0;
  double amount = 0;
  m_DealIndex.LegFills(order.account_no(), order.exch(), order.sys_order(), order.order_date(),
                       FilledLeg(order.contract()), lots, amount);
  if (lots != traded) return false;
  average = amount / lots;
  return true;
}

bool CGlobleData::SettleAnsweredDeals(const CST::OrderData& order) {
  const std::vector<CST::DealData> changed = SettledDeals(order);
  for (const CST::DealData& deal : changed) AddQueryDeal(deal);
  return !changed.empty();
}

std::vector<CST::DealData> CGlobleData::SettledDeals(const CST::OrderData& order, bool full) {
  std::vector<CST::DealData> changed;
  // The deals are ranked and walked under the index's lock; the deal map's
  // lock, which every account's live deals take, only for the writes.
  m_DealIndex.Settle(order, full, [&](const std::vector<CDealIndex::Change>& changes) {
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    for (const CDealIndex::Change& change : changes) {
      if (m_setLiveDeal.count(change.key) != 0) continue;
      CST::DealData* deal = m_mapDeal.Find(change.key);
      if (deal == nullptr) continue;
      deal->set_vol(change.vol);
      deal->set_nvol(change.nvol);
      deal->set_status(change.status);
      changed.push_back(*deal);
    }
  });
  return changed;
}

void CGlobleData::TakeOrderQueue(std::vector<CST::OrderData>& out) {
  std::lock_guard<std::mutex> guard(m_OrderQueueLock);
  out.swap(m_vecOrderQueue);
}

void CGlobleData::TakeDealQueue(std::vector<CST::DealData>& out) {
  std::lock_guard<std::mutex> guard(m_DealQueueLock);
  out.swap(m_vecDealQueue);
}

namespace {

// The number of up to two digits at text[pos], as far as digits go; 0 when
// there are none or the text is shorter.
int TwoDigits(const std::string& text, size_t pos) {
  int value = 0;
  for (size_t i = pos; i < pos + 2 && i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

int32_t CGlobleData::ExchangeTimeOffset(const std::string& time_text, time_t now) {
  if (time_text.empty() || time_text == "--:--:--") return 0;
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 0;
  local.tm_hour = TwoDigits(time_text, 0);
  local.tm_min = TwoDigits(time_text, 3);
  local.tm_sec = TwoDigits(time_text, 6);
  local.tm_isdst = -1;
  const time_t exchange = mktime(&local);
  if (exchange == static_cast<time_t>(-1)) return 0;
  return static_cast<int32_t>(exchange - now);
}

void CGlobleData::SetExchangeTimeDiff(const CST::RspLogin& rsp) {
  const time_t now = time(nullptr);
  m_nCffexTimeDiff = ExchangeTimeOffset(rsp.cffe_time(), now);
  m_nShfeTimeDiff = ExchangeTimeOffset(rsp.shfe_time(), now);
  m_nCzceTimeDiff = ExchangeTimeOffset(rsp.zce_time(), now);
  m_nDceTimeDiff = ExchangeTimeOffset(rsp.dce_time(), now);
}
