// Quotes in the store: the latest quote per contract, the pending-quote list
// of the GUI, subscriptions and price digits.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "GlobleData.h"
#include "Log.h"
#include "MarketEngine.h"
#include "ThostFtdcMdApi.h"

void CGlobleData::OnMarketData(CST::MarketData& quote) {
  // One lookup: the previous quote gives the tick volume and is then
  // replaced in place.
  const bool known = m_mapMarket.Update(quote.instrumentid(), [&](CST::MarketData& previous) {
    quote.set_lastvol(quote.volume() - previous.volume());
    previous = quote;
  });
  if (!known) m_mapMarket.Set(quote.instrumentid(), quote);
  std::lock_guard<std::mutex> guard(m_QuoteLock);
  m_vecQuote.push_back(quote);
}

void CGlobleData::TakeQuoteQueue(std::vector<CST::MarketData>& out) {
  std::lock_guard<std::mutex> guard(m_QuoteLock);
  out.swap(m_vecQuote);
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

bool CGlobleData::SubscribeMarketData(const std::vector<std::string>& contracts) {
  if (contracts.empty()) return true;
  CThostFtdcMdApi* api = m_pMarketEngine != nullptr ? m_pMarketEngine->m_pSender.load() : nullptr;
  if (api == nullptr) {
    PrintLog("CThostFtdcMdApi* tmp = CGlobleDataManager::instance()->m_pMarketEngine->m_pSender; 为空，无法订阅");
    return false;
  }
  const bool ok = SendInChunks(contracts, [&](char** ids, int count) { return api->SubscribeMarketData(ids, count); });
  if (!ok) PrintLog("行情订阅失败!");
  return ok;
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

void CGlobleData::GetPriceDigits(double value, int32_t& multiplier, int32_t& digits) {
  constexpr long double kEpsilon = 1.1920928955078125e-07L;  // 2^-23
  constexpr int32_t kMaxDigits = 8;
  auto frac = [](long double x) { return std::fabs(x) - std::trunc(std::fabs(x)); };
  multiplier = 1;
  digits = 0;
  // NaN and infinity compare false and stop at once; odd steps stop at 8.
  while (digits < kMaxDigits && frac(static_cast<long double>(value) * multiplier) > kEpsilon) {
    multiplier *= 10;
    ++digits;
  }
}
