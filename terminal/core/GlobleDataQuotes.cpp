// Quotes in the store: the latest quote per contract, the pending-quote list
// of the GUI, subscriptions and price digits.
#include <algorithm>
#include <set>

#include "Config.h"
#include "GlobleData.h"
#include "KestrumApi.h"
#include "Log.h"
#include "MarketEngine.h"
#include "PriceDigits.h"

namespace {

// Lots since the previous quote from two cumulative volumes. A lower count
// is a new day's (or a restarted front's): the new count is all of today's.
// Without both counts the tick has no value: lastVol stays unset. It is never
// larger than the count itself.
bool HasCount(const CST::MarketData& quote) { return quote.has_volume() && quote.volume() >= 0; }

void SetTickVolume(CST::MarketData& quote, const CST::MarketData& previous) {
  quote.clear_lastvol();
  if (!HasCount(quote) || !HasCount(previous)) return;
  const int32_t diff = quote.volume() - previous.volume();  // both >= 0: no overflow
  quote.set_lastvol(diff >= 0 ? diff : quote.volume());
}

}  // namespace

void CGlobleData::OnMarketData(CST::MarketData& quote) {
  // One lookup: the previous quote gives the tick volume and is then
  // replaced in place.
  const bool known = m_mapMarket.Update(quote.instrumentid(), [&](CST::MarketData& previous) {
    SetTickVolume(quote, previous);
    previous = quote;
  });
  if (!known) m_mapMarket.Set(quote.instrumentid(), quote);
  // Quotes are snapshots: a contract already pending keeps its place and
  // takes the newer quote.
  std::lock_guard<std::mutex> guard(m_QuoteLock);
  const auto slot = m_mapPendingQuote.try_emplace(quote.instrumentid(), m_vecQuote.size());
  if (slot.second) {
    m_vecQuote.push_back(quote);
  } else {
    m_vecQuote[slot.first->second] = quote;
    m_nCoalescedQuotes.fetch_add(1, std::memory_order_relaxed);
  }
}

void CGlobleData::TakeQuoteQueue(std::vector<CST::MarketData>& out) {
  std::lock_guard<std::mutex> guard(m_QuoteLock);
  out.swap(m_vecQuote);
  m_vecQuote.clear();
  m_mapPendingQuote.clear();
}

std::function<bool(const std::string& ip, int port)> CGlobleData::FrontProbeOf(bool quote) const {
  if (quote) return [](const std::string& ip, int port) { return CMarketEngine::TestConnect(ip.c_str(), port); };
  KestrumApi* engine = m_pTradeEngine;
  if (engine == nullptr) return nullptr;
  return [engine](const std::string& ip, int port) { return engine->SendPingToServer(ip.c_str(), port); };
}

bool CGlobleData::SubscribeMarketData(const std::vector<std::string>& contracts) {
  if (contracts.empty()) return true;
  const auto sent =
      m_pMarketEngine != nullptr ? m_pMarketEngine->Subscribe(contracts) : CMarketEngine::Sent::kNoSession;
  if (sent == CMarketEngine::Sent::kNoSession) {
    // No market-data session. The line reads as the logs have always had it,
    // code and all: support finds it by that text.
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法订阅");
    return false;
  }
  if (sent == CMarketEngine::Sent::kRefused) PrintLog("行情订阅失败!");
  return sent == CMarketEngine::Sent::kSent;
}

bool CGlobleData::ShowContractForRun(const std::string& tab, const std::string& code) {
  if (code.empty()) return false;
  {
    // Counted before the send: a login answered meanwhile subscribes it too.
    std::lock_guard<std::mutex> guard(m_ShownLock);
    ++m_mapRunContracts[tab][code];
  }
  return SubscribeMarketData({code});
}

void CGlobleData::ReleaseContractsForRun(const std::string& tab, const std::vector<std::string>& codes) {
  std::vector<std::string> released;
  {
    std::lock_guard<std::mutex> guard(m_ShownLock);
    auto rows = m_mapRunContracts.find(tab);
    if (rows == m_mapRunContracts.end()) return;
    for (const std::string& code : codes) {
      auto row = rows->second.find(code);
      if (row == rows->second.end()) continue;
      if (--row->second <= 0) {
        rows->second.erase(row);
        released.push_back(code);
      }
    }
    if (rows->second.empty()) m_mapRunContracts.erase(rows);
  }
  UnSubscribeUnshown(released);
}

void CGlobleData::ApplyTabContracts(const std::string& tab, const std::vector<std::string>& subscribe,
                                    const std::vector<std::string>& dropped) {
  std::vector<std::string> candidates = dropped;
  {
    std::lock_guard<std::mutex> guard(m_ShownLock);
    auto rows = m_mapRunContracts.find(tab);
    if (rows != m_mapRunContracts.end()) {
      for (const auto& row : rows->second) candidates.push_back(row.first);
      m_mapRunContracts.erase(rows);
    }
  }
  // The core logs a refused or impossible subscription itself.
  SubscribeMarketData(subscribe);
  UnSubscribeUnshown(candidates);
}

void CGlobleData::UnSubscribeUnshown(const std::vector<std::string>& candidates) {
  std::vector<std::string> unshown;
  for (const std::string& code : candidates)
    if (ShownCount(code) == 0) unshown.push_back(code);
  if (unshown.empty()) return;
  // Without a market-data link there is nothing to stop (at exit, say).
  if (m_pMarketEngine == nullptr || !m_pMarketEngine->HasSession()) return;
  UnSubscribeMarketData(unshown);
}

std::vector<QuoteTabItem> CGlobleData::SavedQuoteTabs() const {
  // A copy taken under the settings' lock: the GUI may edit the tabs now.
  return m_pConfig != nullptr ? m_pConfig->GetQuoteTabs() : std::vector<QuoteTabItem>();
}

int CGlobleData::ShownCount(const std::string& code) const {
  int count = 0;
  for (const QuoteTabItem& tab : SavedQuoteTabs())
    count += std::find(tab.contracts.begin(), tab.contracts.end(), code) != tab.contracts.end() ? 1 : 0;
  std::lock_guard<std::mutex> guard(m_ShownLock);
  for (const auto& tab : m_mapRunContracts) {
    auto row = tab.second.find(code);
    if (row != tab.second.end() && row->second > 0) ++count;
  }
  return count;
}

std::vector<std::string> CGlobleData::ShownContracts() const {
  std::vector<std::string> codes;
  std::set<std::string> seen;
  for (const QuoteTabItem& tab : SavedQuoteTabs())
    for (const std::string& code : tab.contracts)
      if (seen.insert(code).second) codes.push_back(code);
  std::lock_guard<std::mutex> guard(m_ShownLock);
  for (const auto& tab : m_mapRunContracts)
    for (const auto& row : tab.second)
      if (row.second > 0 && seen.insert(row.first).second) codes.push_back(row.first);
  return codes;
}

bool CGlobleData::UnSubscribeMarketData(const std::vector<std::string>& contracts) {
  if (contracts.empty()) return true;
  const auto sent =
      m_pMarketEngine != nullptr ? m_pMarketEngine->Unsubscribe(contracts) : CMarketEngine::Sent::kNoSession;
  if (sent == CMarketEngine::Sent::kNoSession) {
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法取消订阅");
    return false;
  }
  if (sent == CMarketEngine::Sent::kRefused) PrintLog("行情取消订阅失败!");
  return sent == CMarketEngine::Sent::kSent;
}
