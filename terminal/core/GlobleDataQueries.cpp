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
  const TwoFieldKey key = CommiRateKeyOf(rate.account_no(), rate.contract());
  m_mapCommiRate.Set(key, rate);
  m_mapCommiRequest.Erase(key);
}

void CGlobleData::OnMarginRateData(const CST::MarginRateData& rate) {
  const TwoFieldKey key = MarginRateKeyOf(rate.account_no(), rate.contract());
  m_mapMarginRate.Set(key, rate);
  m_mapMarginRequest.Erase(key);
}

void CGlobleData::AddQueryOrder(const CST::OrderData& order) {
  std::lock_guard<std::mutex> guard(m_OrderQueueLock);
  m_vecOrderQueue.push_back(order);
}

void CGlobleData::AddQueryDeal(const CST::DealData& deal) {
  std::lock_guard<std::mutex> guard(m_DealQueueLock);
  m_vecDealQueue.push_back(deal);
}

namespace {

// A trade number without its padding.
std::string TrimmedNumber(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Trade numbers in the exchange's order: numbers by value (padded or not,
// whatever their width), other texts byte-wise after them.
bool TradedBefore(const CST::DealData& a, const CST::DealData& b) {
  const std::string x = TrimmedNumber(a.sys_match()), y = TrimmedNumber(b.sys_match());
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  const bool dx = digits(x), dy = digits(y);
  if (dx != dy) return dx;
  if (dx) {
    const std::string nx = x.substr(std::min(x.find_first_not_of('0'), x.size()));
    const std::string ny = y.substr(std::min(y.find_first_not_of('0'), y.size()));
    if (nx.size() != ny.size()) return nx.size() < ny.size();
    if (nx != ny) return nx < ny;
  } else if (x != y) {
    return x < y;
  }
  return a.contract() < b.contract();
}

// The leg of an order's contract that its fills name: "A&B" fills through B.
std::string FilledLeg(const std::string& contract) {
  const size_t amp = contract.find('&');
  return amp != std::string::npos && amp > 0 ? contract.substr(amp + 1) : contract;
}

}  // namespace

void CGlobleData::OnQueryDeal(const CST::DealData& deal) {
  const DealKey key = DealKeyOf(deal);
  {
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    // A live return's record (and state) stays as it is.
    if (m_setLiveDeal.count(key) == 0) m_mapDeal.Set(key, deal);
  }
  CST::OrderData order;
  OrderKey orderKey;
  CST::OrderData name;
  name.set_account_no(deal.account_no());
  name.set_exch(deal.exch());
  name.set_sys_order(deal.sys_order());
  name.set_order_date(deal.trading_day());
  // Its order known: the answered deals' states from the order's volume.
  std::vector<CST::DealData> changed;
  const bool known = m_mapSysOrder.Get(SysOrderKeyOf(name), orderKey) && m_mapOrder.Get(orderKey, order);
  if (known) changed = SettledDeals(order);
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
  CST::DealData probe;
  probe.set_account_no(order.account_no());
  probe.set_exch(order.exch());
  probe.set_sys_order(order.sys_order());
  DealKey pattern = DealKeyOf(probe);
  store_key_detail::CopyFlags(pattern.use, 5, "11100");
  const std::string leg = FilledLeg(order.contract());
  int32_t lots = 0;
  double amount = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    const auto range = m_mapDeal.m_Map.equal_range(pattern);
    for (auto it = range.first; it != range.second; ++it) {
      const CST::DealData& deal = it->second;
      if (deal.trading_day() != order.order_date() || deal.contract() != leg) continue;
      lots += deal.cvol();
      amount += deal.cprice() * deal.cvol();
    }
  }
  if (lots != traded) return false;
  average = amount / lots;
  return true;
}

bool CGlobleData::SettleAnsweredDeals(const CST::OrderData& order) {
  const std::vector<CST::DealData> changed = SettledDeals(order);
  for (const CST::DealData& deal : changed) AddQueryDeal(deal);
  return !changed.empty();
}

std::vector<CST::DealData> CGlobleData::SettledDeals(const CST::OrderData& order) {
  std::vector<CST::DealData> changed;
  if (order.sys_order().empty() || order.vol() <= 0) return changed;
  // The order's deals: the keys' leading fields account, exchange, number.
  CST::DealData probe;
  probe.set_account_no(order.account_no());
  probe.set_exch(order.exch());
  probe.set_sys_order(order.sys_order());
  DealKey pattern = DealKeyOf(probe);
  store_key_detail::CopyFlags(pattern.use, 5, "11100");
  const std::string leg = FilledLeg(order.contract());
  {
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    std::vector<CST::DealData> deals;
    const auto range = m_mapDeal.m_Map.equal_range(pattern);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second.trading_day() == order.order_date()) deals.push_back(it->second);
    std::sort(deals.begin(), deals.end(), TradedBefore);
    int32_t traded = 0;
    for (CST::DealData& deal : deals) {
      if (deal.contract() == leg) traded += deal.cvol();
      const DealKey key = DealKeyOf(deal);
      if (m_setLiveDeal.count(key) != 0) continue;
      const int32_t left = std::max(0, order.vol() - traded);
      const char* status = left > 0 ? CST::ORDER_STATUS_PART_TRADED : CST::ORDER_STATUS_ALL_TRADED;
      if (deal.has_vol() && deal.vol() == order.vol() && deal.has_nvol() && deal.nvol() == left &&
          deal.status() == status)
        continue;
      deal.set_vol(order.vol());
      deal.set_nvol(left);
      deal.set_status(status);
      m_mapDeal.Set(key, deal);
      changed.push_back(deal);
    }
  }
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
