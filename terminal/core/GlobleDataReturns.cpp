// Order, cancel and deal returns, query answers, reference data and quotes
// in the store.
#include <cmath>
#include <cstring>
#include <array>
#include <memory>

#include "BackProcessThread.h"
#include "GlobleData.h"
#include "Log.h"
#include "MarketEngine.h"
#include "ThostFtdcMdApi.h"
#include "WinMessages.h"

void CGlobleData::OnOrderData(CST::OrderData& order, int32_t, int32_t, const std::string& text) {
  const OrderKey key(order.account_no(), order.local_no(), order.session_id(), order.front_id(), "1111");
  m_mapOrder.Set(key, order);
  if (!order.sys_order().empty()) m_mapSysOrder.Set(TwoFieldKey(order.account_no(), order.sys_order(), "11"), order);
  if (GetMainWnd() != nullptr) {
    PostMessageOwned(GetMainWnd(), WM_ORDER_RETURN, new std::string(text), new CST::OrderData(order));
  }
}

void CGlobleData::OnDelOrderData(CST::OrderData& order, int32_t error_id, int32_t, const std::string& text) {
  const OrderKey key(order.account_no(), order.local_no(), order.session_id(), order.front_id(), "1111");
  const bool stored = m_mapOrder.Update(key, [&](CST::OrderData& s) {
    s.set_sys_order(order.sys_order());
    s.set_del_time(order.del_time());
    s.set_status(order.status());
  });
  if (!stored) {
    m_mapOrder.Set(key, order);
    if (!order.sys_order().empty()) {
      m_mapSysOrder.Set(TwoFieldKey(order.account_no(), order.sys_order(), "11"), order);
    }
  }
  if (error_id == 0) BackProcess().PutCancelledOrder(order);
  if (GetMainWnd() != nullptr) {
    PostMessageOwned(GetMainWnd(), WM_ORDER_RETURN, new std::string(text), new CST::OrderData(order));
  }
}

void CGlobleData::OnDealData(const CST::DealData& deal, int32_t, int32_t, const std::string&) {
  const DealKey key(deal.account_no(), deal.sys_order(), deal.sys_match(), "111");
  if (m_mapDeal.Contains(key)) return;
  m_mapDeal.Set(key, deal);
  if (GetMainWnd() != nullptr) PostMessageOwned(GetMainWnd(), WM_DEAL_RETURN, 0, new CST::DealData(deal));
}

void CGlobleData::OnFundData(const CST::FundData& fund) {
  m_mapFund.Set(fund.account_no(), fund);
  SendMessageCopy(GetMainWnd(), WM_FUND_UPDATE, 0, &fund);
}

void CGlobleData::OnPositionData(CST::PositionData& position, int32_t error_id, int32_t request_id,
                                 const std::string&, bool is_last) {
  if (error_id != 0 || !m_mapAccount.Contains(position.account_no())) return;
  m_mapPosition.Set(
      PositionKey(position.account_no(), position.contract(), position.bs_flag(), position.sh_flag(), "1111"),
      position);
  if (request_id == -100) return;
  CST::ContractData contract;
  if (m_mapContract.Get(position.contract(), contract)) position.set_exch(contract.exch());
  SendMessageCopy(GetMainWnd(), WM_POSITION_UPDATE, is_last ? 1 : 0, &position);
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
  m_mapContract.Set(contract.contract(), contract);
  if (is_last) SendMessageCopy(GetMainWnd(), WM_CONTRACT_UPDATE, 0, &contract);
}

void CGlobleData::OnCommiRateData(const CST::CommiRateData& rate) {
  const TwoFieldKey key(rate.account_no(), rate.contract(), "11");
  m_mapCommiRate.Set(key, rate);
  m_mapCommiRequest.Erase(key);
}

void CGlobleData::OnMarginRateData(const CST::MarginRateData& rate) {
  const TwoFieldKey key(rate.account_no(), rate.contract(), "11");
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

void CGlobleData::TakeOrderQueue(std::vector<CST::OrderData>& out) {
  std::lock_guard<std::mutex> guard(m_OrderQueueLock);
  out.swap(m_vecOrderQueue);
}

void CGlobleData::TakeDealQueue(std::vector<CST::DealData>& out) {
  std::lock_guard<std::mutex> guard(m_DealQueueLock);
  out.swap(m_vecDealQueue);
}

void CGlobleData::SetExchangeTimeDiff(const CST::RspLogin&) {}

void CGlobleData::OnMarketData(CST::MarketData& quote) {
  CST::MarketData previous;
  if (m_mapMarket.Get(quote.instrumentid(), previous)) quote.set_lastvol(quote.volume() - previous.volume());
  m_mapMarket.Set(quote.instrumentid(), quote);
  std::lock_guard<std::mutex> guard(m_QuoteLock);
  m_vecQuote.push_back(quote);
}

void CGlobleData::TakeQuoteQueue(std::vector<CST::MarketData>& out) {
  std::lock_guard<std::mutex> guard(m_QuoteLock);
  out.swap(m_vecQuote);
}

namespace {

// Calls fn(ids, count) with the codes cut to 32 characters, 1024 at a time.
template <class Fn>
void ForEachChunk(const std::vector<std::string>& contracts, Fn fn) {
  constexpr size_t kChunk = 1024;
  for (size_t start = 0; start < contracts.size(); start += kChunk) {
    const size_t count = std::min(kChunk, contracts.size() - start);
    std::vector<std::array<char, 33>> buffers(count);
    std::vector<char*> ids(count);
    for (size_t i = 0; i < count; ++i) {
      std::memset(buffers[i].data(), 0, 33);
      std::strncpy(buffers[i].data(), contracts[start + i].c_str(), 32);
      ids[i] = buffers[i].data();
    }
    fn(ids.data(), static_cast<int>(count));
  }
}

}  // namespace

bool CGlobleData::SubscribeMarketData(const std::vector<std::string>& contracts) {
  if (contracts.empty()) return true;
  CThostFtdcMdApi* api = m_pMarketEngine != nullptr ? m_pMarketEngine->m_pSender.load() : nullptr;
  if (api == nullptr) {
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法订阅");
    return true;
  }
  ForEachChunk(contracts, [&](char** ids, int count) {
    if (api->SubscribeMarketData(ids, count) != 0) PrintLog("行情订阅失败!");
  });
  return true;
}

bool CGlobleData::UnSubscribeMarketData(const std::vector<std::string>& contracts) {
  if (contracts.empty()) return true;
  CThostFtdcMdApi* api = m_pMarketEngine != nullptr ? m_pMarketEngine->m_pSender.load() : nullptr;
  if (api == nullptr) {
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法取消订阅");
    return true;
  }
  ForEachChunk(contracts, [&](char** ids, int count) {
    if (api->UnSubscribeMarketData(ids, count) != 0) PrintLog("行情取消订阅失败!");
  });
  return true;
}

void CGlobleData::GetPriceDigits(double value, int32_t& multiplier, int32_t& digits) {
  const long double epsilon = 1.1920928955078125e-07L;
  auto frac = [](long double x) { return std::fabs(x) - std::trunc(std::fabs(x)); };
  multiplier = 1;
  digits = 0;
  while (frac(static_cast<long double>(value) * multiplier) > epsilon && digits < 9) {
    multiplier *= 10;
    ++digits;
  }
}
