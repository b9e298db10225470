// Quotes in the store: the latest quote per contract, the pending-quote list
// of the GUI, subscriptions and price digits.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <unordered_set>

#include "Config.h"
#include "GlobleData.h"
#include "KestrumApi.h"
#include "Log.h"
#include "MarketEngine.h"
#include "PriceDigits.h"
#include "ThostFtdcMdApi.h"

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

namespace {

constexpr size_t kSubscribeChunk = 1024;
constexpr size_t kInstrumentChars = 32;

// The codes cut to 32 characters, each once, in first-seen order.
std::vector<std::array<char, kInstrumentChars + 1>> UniqueCodes(const std::vector<std::string>& contracts) {
  std::vector<std::array<char, kInstrumentChars + 1>> codes;
  std::unordered_set<std::string> seen;
  for (const std::string& contract : contracts) {
    std::string code = contract.substr(0, std::min(contract.size(), kInstrumentChars));
    code = code.substr(0, std::strlen(code.c_str()));
    if (!seen.insert(code).second) continue;
    std::array<char, kInstrumentChars + 1> buffer{};
    std::memcpy(buffer.data(), code.data(), code.size());
    codes.push_back(buffer);
  }
  return codes;
}

// Sends the codes in chunks; true when every chunk was accepted.
template <class Send>
bool SendInChunks(const std::vector<std::string>& contracts, Send send) {
  auto codes = UniqueCodes(contracts);
  std::vector<char*> ids;
  ids.reserve(codes.size());
  for (auto& code : codes) ids.push_back(code.data());
  bool ok = true;
  for (size_t start = 0; start < ids.size(); start += kSubscribeChunk) {
    const size_t count = std::min(kSubscribeChunk, ids.size() - start);
    if (send(ids.data() + start, static_cast<int>(count)) != 0) ok = false;
  }
  return ok;
}

}  // namespace

std::function<bool(const std::string& ip, int port)> CGlobleData::FrontProbeOf(bool quote) const {
  if (quote) return [](const std::string& ip, int port) { return CMarketEngine::TestConnect(ip.c_str(), port); };
  KestrumApi* engine = m_pTradeEngine;
  if (engine == nullptr) return nullptr;
  return [engine](const std::string& ip, int port) { return engine->SendPingToServer(ip.c_str(), port); };
}

bool CGlobleData::SubscribeMarketData(const std::vector<std::string>& contracts) {
  if (contracts.empty()) return true;
  CThostFtdcMdApi* api = m_pMarketEngine != nullptr ? m_pMarketEngine->m_pSender.load() : nullptr;
  if (api == nullptr) {
    // No market-data session. The line reads as the logs have always had it,
    // code and all: support finds it by that text.
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法订阅");
    return false;
  }
  const bool ok = SendInChunks(contracts, [&](char** ids, int count) { return api->SubscribeMarketData(ids, count); });
  if (!ok) PrintLog("行情订阅失败!");
  return ok;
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
  if (m_pMarketEngine == nullptr || m_pMarketEngine->m_pSender.load() == nullptr) return;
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
  CThostFtdcMdApi* api = m_pMarketEngine != nullptr ? m_pMarketEngine->m_pSender.load() : nullptr;
  if (api == nullptr) {
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法取消订阅");
    return false;
  }
  const bool ok =
      SendInChunks(contracts, [&](char** ids, int count) { return api->UnSubscribeMarketData(ids, count); });
  if (!ok) PrintLog("行情取消订阅失败!");
  return ok;
}
