/*
 * Turns CTP depth records into CST::MarketData quotes and runs one market-data session for the
 * store. Open swaps the API object in m_pSender and stores the login request. On the API's thread,
 * OnFrontConnected then sends the login, OnRspUserLogin reports the account and resubscribes the
 * shown contracts, and OnRtnDepthMarketData converts each record and hands it to the store.
 * Subscribe and Unsubscribe pass deduplicated codes in chunks through the current API object.
 * TestConnect uses a separate storeless engine only to see whether a front answers within the
 * wait.
 */
#include "MarketEngine.h"

#include <ace/OS_NS_sys_time.h>
#include <ace/Time_Value.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "GlobleData.h"
#include "Log.h"

namespace {

// Atomic, so a setter and a running probe on different threads each read a whole value.
std::atomic<int> g_TestConnectWaitMs{3000};

constexpr size_t kSubscribeChunk = 1024;
// Longest code kept; each buffer has one more char, left zero, so every code stays terminated.
constexpr size_t kInstrumentChars = 32;

// The codes cut to 32 characters, each once, in first-seen order.
std::vector<std::array<char, kInstrumentChars + 1>> UniqueCodes(const std::vector<std::string>& contracts) {
  std::vector<std::array<char, kInstrumentChars + 1>> codes;
  std::unordered_set<std::string> seen;
  for (const std::string& contract : contracts) {
    std::string code = contract.substr(0, std::min(contract.size(), kInstrumentChars));
    // This also cuts at an embedded zero, so a code padded with zeros matches its unpadded form.
    code = code.substr(0, std::strlen(code.c_str()));
    // Duplicates are judged after cutting: two 40-character codes that share their first 32
    // characters are sent once.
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
  // The pointers point into codes, which lives until this function returns, so they stay valid for
  // every send.
  for (auto& code : codes) ids.push_back(code.data());
  bool ok = true;
  // For example, 2,500 codes go out as 1,024, 1,024 and 452; a refused chunk does not stop the
  // later ones.
  for (size_t start = 0; start < ids.size(); start += kSubscribeChunk) {
    const size_t count = std::min(kSubscribeChunk, ids.size() - start);
    if (send(ids.data() + start, static_cast<int>(count)) != 0) ok = false;
  }
  return ok;
}

// The codes through one of the API's (un)subscribe calls.
CMarketEngine::Sent SendCodes(CThostFtdcMdApi* api, int (CThostFtdcMdApi::*call)(char**, int),
                              const std::vector<std::string>& contracts) {
  if (api == nullptr) return CMarketEngine::Sent::kNoSession;
  // The call goes through a member pointer, so one helper serves both subscribe and unsubscribe.
  return SendInChunks(contracts, [&](char** ids, int count) { return (api->*call)(ids, count); })
             ? CMarketEngine::Sent::kSent
             : CMarketEngine::Sent::kRefused;
}

// Prices reach the grids shifted off the rounding edge.
double Shift(double price) {
  // The price moves 1e-7 away from zero: a value stored just below 4.35 lands just above it.
  if (price > 0) return price + 0.0000001;
  if (price < 0) return price - 0.0000001;
  return 0;  // 0 and NaN
}

// A CTP text field may lack its terminating zero.
template <size_t N>
std::string Text(const char (&field)[N]) {
  // strnlen stops at N, so a full field with no zero gives exactly N characters and nothing past
  // the array.
  return std::string(field, strnlen(field, N));
}

template <size_t N>
void CopyField(char (&dest)[N], const std::string& value) {
  // A longer value is cut at N - 1 characters, and dest always ends with a zero.
  std::strncpy(dest, value.c_str(), N - 1);
  dest[N - 1] = '\0';
}

}  // namespace

int32_t DoubleToInt32(double value) {
  // These tests come first: NaN fails every comparison below, and the marker would otherwise clamp
  // to the int32 maximum.
  if (std::isnan(value) || value == DBL_MAX) return 0;
  // For example, 1e10 and +infinity give 2147483647, -1e10 gives the minimum, and -3.7 truncates
  // to -3.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

namespace {

// CTP's no-value marker, and anything else that is not a price.
bool NoPrice(double price) { return !(price <= 999999999999.0 && price >= -999999999999.0); }

typedef void (CST::MarketData::*SetLots)(int32_t);
typedef void (CST::MarketData::*SetPrice)(double);

// A lot count below 0 has no value: the field stays unset (and reads 0).
void SetCount(CST::MarketData& m, SetLots set, int32_t lots) {
  if (lots >= 0) (m.*set)(lots);
}

// One row of the book: where a level's price and volume sit in the CTP record, and which quote
// setters receive them.
struct DepthLevel {
  double CThostFtdcDepthMarketDataField::*price;
  int CThostFtdcDepthMarketDataField::*volume;
  SetPrice setPrice;
  SetLots setVolume;
};

// Each level has a bid row and then an ask row, so indices 0 and 1 are the best level and 2 onward
// are levels 2 to 5.
const DepthLevel kLevels[] = {
    {&CThostFtdcDepthMarketDataField::BidPrice1, &CThostFtdcDepthMarketDataField::BidVolume1,
     &CST::MarketData::set_bidprice1, &CST::MarketData::set_bidvolume1},
    {&CThostFtdcDepthMarketDataField::AskPrice1, &CThostFtdcDepthMarketDataField::AskVolume1,
     &CST::MarketData::set_askprice1, &CST::MarketData::set_askvolume1},
    {&CThostFtdcDepthMarketDataField::BidPrice2, &CThostFtdcDepthMarketDataField::BidVolume2,
     &CST::MarketData::set_bidprice2, &CST::MarketData::set_bidvolume2},
    {&CThostFtdcDepthMarketDataField::AskPrice2, &CThostFtdcDepthMarketDataField::AskVolume2,
     &CST::MarketData::set_askprice2, &CST::MarketData::set_askvolume2},
    {&CThostFtdcDepthMarketDataField::BidPrice3, &CThostFtdcDepthMarketDataField::BidVolume3,
     &CST::MarketData::set_bidprice3, &CST::MarketData::set_bidvolume3},
    {&CThostFtdcDepthMarketDataField::AskPrice3, &CThostFtdcDepthMarketDataField::AskVolume3,
     &CST::MarketData::set_askprice3, &CST::MarketData::set_askvolume3},
    {&CThostFtdcDepthMarketDataField::BidPrice4, &CThostFtdcDepthMarketDataField::BidVolume4,
     &CST::MarketData::set_bidprice4, &CST::MarketData::set_bidvolume4},
    {&CThostFtdcDepthMarketDataField::AskPrice4, &CThostFtdcDepthMarketDataField::AskVolume4,
     &CST::MarketData::set_askprice4, &CST::MarketData::set_askvolume4},
    {&CThostFtdcDepthMarketDataField::BidPrice5, &CThostFtdcDepthMarketDataField::BidVolume5,
     &CST::MarketData::set_bidprice5, &CST::MarketData::set_bidvolume5},
    {&CThostFtdcDepthMarketDataField::AskPrice5, &CThostFtdcDepthMarketDataField::AskVolume5,
     &CST::MarketData::set_askprice5, &CST::MarketData::set_askvolume5},
};

}  // namespace

void ConvertDepthRecord(const CThostFtdcDepthMarketDataField& d, CST::MarketData& m) {
  m.set_tradingday(Text(d.TradingDay));
  m.set_instrumentid(Text(d.InstrumentID));
  m.set_exchangeid(Text(d.ExchangeID));
  m.set_updatetime(Text(d.UpdateTime));
  m.set_lastprice(Shift(d.LastPrice));
  m.set_presettlementprice(Shift(d.PreSettlementPrice));
  m.set_precloseprice(Shift(d.PreClosePrice));
  // The no-value marker becomes 0 and is stored; a value of -1 or less stays negative and is left
  // unset.
  SetCount(m, &CST::MarketData::set_preopeninterest, DoubleToInt32(d.PreOpenInterest));
  m.set_openprice(Shift(d.OpenPrice));
  m.set_highestprice(Shift(d.HighestPrice));
  m.set_lowestprice(Shift(d.LowestPrice));
  SetCount(m, &CST::MarketData::set_volume, d.Volume);
  // Turnover and UpdateMillisec are copied as received, without the shift.
  m.set_turnover(d.Turnover);
  SetCount(m, &CST::MarketData::set_openinterest, DoubleToInt32(d.OpenInterest));
  m.set_closeprice(Shift(d.ClosePrice));
  m.set_settlementprice(Shift(d.SettlementPrice));
  m.set_upperlimitprice(Shift(d.UpperLimitPrice));
  m.set_lowerlimitprice(Shift(d.LowerLimitPrice));
  m.set_updatemillisec(d.UpdateMillisec);
  for (size_t i = 0; i < sizeof(kLevels) / sizeof(kLevels[0]); ++i) {
    const DepthLevel& level = kLevels[i];
    const double price = d.*level.price;
    // Because NoPrice is negated, NaN and the marker both take the else branch. A present price
    // stores its volume only when that volume is not below 0.
    if (!NoPrice(price)) {
      (m.*level.setPrice)(Shift(price));
      SetCount(m, level.setVolume, d.*level.volume);
    } else if (i >= 2) {
      // An empty deeper level keeps the marker; an empty best level has no
      // price field at all (it reads 0). Neither has a volume.
      (m.*level.setPrice)(DBL_MAX);
    }
  }
  m.set_averageprice(Shift(d.AveragePrice));
}

// ACE_Event(0, 0) is auto-reset and starts clear, so each wait uses up one signal from
// OnFrontConnected.
CMarketEngine::CMarketEngine(CGlobleData& store) : m_ConnectEvent(0, 0), m_pStore(&store) {}

// The store stays null: OnRtnDepthMarketData checks for that, and the default login's empty
// account_no makes the other callbacks return before Store().
CMarketEngine::CMarketEngine() : m_ConnectEvent(0, 0), m_pStore(nullptr) {}

CMarketEngine::~CMarketEngine() {
  // exchange leaves null behind, so HasSession reports no session afterwards; the callback is
  // unregistered before Release.
  if (CThostFtdcMdApi* api = m_pSender.exchange(nullptr)) {
    api->RegisterSpi(nullptr);
    api->Release();
  }
}

void CMarketEngine::SetReqLogin(const CST::ReqLogin& req) {
  std::lock_guard<std::mutex> guard(m_ReqLoginLock);
  m_ReqLogin = req;
}

CST::ReqLogin CMarketEngine::GetReqLogin() const {
  std::lock_guard<std::mutex> guard(m_ReqLoginLock);
  return m_ReqLogin;
}

bool CMarketEngine::Open(const std::string& address, const CST::ReqLogin& req) {
  // The old API object's thread reads the login request until it is gone.
  if (CThostFtdcMdApi* old = m_pSender.exchange(nullptr)) {
    old->RegisterSpi(nullptr);
    old->Release();
  }
  SetReqLogin(req);
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi("", false);
  if (api == nullptr) return false;
  api->RegisterSpi(this);
  // RegisterFront takes a char*, so the address goes through a writable copy with a terminating
  // zero.
  std::vector<char> front(address.begin(), address.end());
  front.push_back('\0');
  api->RegisterFront(front.data());
  // This is set before Init because OnFrontConnected, on the API's thread, loads m_pSender to send
  // the login.
  m_pSender = api;
  api->Init();
  return true;
}

CMarketEngine::Sent CMarketEngine::Subscribe(const std::vector<std::string>& contracts) {
  return SendCodes(m_pSender.load(), &CThostFtdcMdApi::SubscribeMarketData, contracts);
}

CMarketEngine::Sent CMarketEngine::Unsubscribe(const std::vector<std::string>& contracts) {
  return SendCodes(m_pSender.load(), &CThostFtdcMdApi::UnSubscribeMarketData, contracts);
}

void CMarketEngine::SetTestConnectWait(int ms) { g_TestConnectWaitMs = ms; }
int CMarketEngine::GetTestConnectWait() { return g_TestConnectWaitMs.load(); }

bool CMarketEngine::TestConnect(const char* address, int port) {
  auto* engine = new CMarketEngine;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi("", false);
  if (api == nullptr) {
    delete engine;
    return false;
  }
  char front[100];
  std::snprintf(front, sizeof(front), "tcp://%s:%d", address != nullptr ? address : "", port);
  api->RegisterSpi(engine);
  api->RegisterFront(front);
  api->Init();
  const int waitMs = g_TestConnectWaitMs.load();
  // The wait is split into seconds and microseconds: 3000 gives 3 s and 0 us, 2500 gives 2 s and
  // 500000 us.
  ACE_Time_Value timeout(waitMs / 1000, (waitMs % 1000) * 1000);
  // The second argument 0 makes the timeout relative; wait returns 0 only when OnFrontConnected
  // signalled in time.
  const bool connected = engine->m_ConnectEvent.wait(&timeout, 0) == 0;
  // m_pSender of the probe was never set, so after this Release its destructor releases nothing
  // more.
  api->RegisterSpi(nullptr);
  api->Release();
  delete engine;
  return connected;
}

void CMarketEngine::OnFrontConnected() {
  // The signal is sent before the login check so a probe, whose login is empty, still wakes
  // TestConnect.
  m_ConnectEvent.signal();
  // The login is copied under m_ReqLoginLock, because Open may replace the request from another
  // thread.
  const CST::ReqLogin login = GetReqLogin();
  if (login.account_no().empty()) return;
  Store().OnConnectState(login.account_no(), true, "连接成功", 1);
  CThostFtdcReqUserLoginField field;
  // Zeroed so the fields not set below stay empty and each copied text is terminated.
  std::memset(&field, 0, sizeof(field));
  CopyField(field.BrokerID, login.broker_id());
  CopyField(field.UserID, login.account_no());
  CopyField(field.Password, login.password());
  // m_pSender is loaded again here; if Open or the destructor has taken the object, no login is
  // sent.
  if (CThostFtdcMdApi* api = m_pSender.load()) api->ReqUserLogin(&field, 1);
}

void CMarketEngine::OnFrontDisconnected(int nReason) {
  const CST::ReqLogin login = GetReqLogin();
  if (login.account_no().empty()) return;
  Store().OnConnectState(login.account_no(), false, "连接断开", 1);
  PrintLog("Market OnFrontDisconnected, reason code : 0x%X\n", static_cast<unsigned>(nReason));
}

void CMarketEngine::OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int request_id,
                                   bool) {
  // login may be null, so the log falls back to an empty user.
  PrintLog("Market OnRspUserLogin: %s, RequestID=[%d]", login != nullptr ? Text(login->UserID).c_str() : "",
           request_id);
  const std::string account = GetReqLogin().account_no();
  if (account.empty()) return;
  CGlobleData& store = Store();
  // A nonzero ErrorID reports a failed login with the front's message and skips the resubscribe.
  if (info != nullptr && info->ErrorID != 0) {
    store.OnAccountState(account, false, Text(info->ErrorMsg).c_str(), 1);
    return;
  }
  store.OnAccountState(account, true, "登录成功", 1);
  // Every contract a tab shows, saved or added for this run: a new front
  // session knows none of them, and a send that failed earlier is retried.
  store.SubscribeMarketData(store.ShownContracts());
}

void CMarketEngine::OnRspUserLogout(CThostFtdcUserLogoutField*, CThostFtdcRspInfoField* info, int request_id, bool) {
  PrintLog("Market OnRspUserLogout:RequestID=[%d]", request_id);
  // A failed logout is only logged, and the account state is left as it was.
  if (info != nullptr && info->ErrorID != 0) {
    PrintLog("Market OnRspUserLogout: ErrorID = %d, ErrorMsg = %s", info->ErrorID, Text(info->ErrorMsg).c_str());
    return;
  }
  const std::string account = GetReqLogin().account_no();
  if (!account.empty()) Store().OnAccountState(account, false, "登出成功", 1);
}

void CMarketEngine::OnRspError(CThostFtdcRspInfoField* info, int request_id, bool is_last) {
  PrintLog("OnRspError:");
  PrintLog("ErrorCode=[%d], ErrorMsg=[%s]", info != nullptr ? info->ErrorID : 0,
           info != nullptr ? Text(info->ErrorMsg).c_str() : "");
  PrintLog("RequestID=[%d], Chain=[%d]", request_id, is_last ? 1 : 0);
}

void CMarketEngine::OnRspSubMarketData(CThostFtdcSpecificInstrumentField*, CThostFtdcRspInfoField*, int, bool is_last) {
  if (is_last) PrintLog("Market OnRspSubMarketData: last package ");
}

void CMarketEngine::OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* instrument, CThostFtdcRspInfoField*, int,
                                         bool) {
  PrintLog("Market OnRspUnSubMarketData:InstrumentID=[%s]",
           instrument != nullptr ? Text(instrument->InstrumentID).c_str() : "");
}

void CMarketEngine::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* depth) {
  // m_pStore is null in the TestConnect probe, so its quotes are dropped.
  if (depth == nullptr || m_pStore == nullptr) return;
  CST::MarketData quote;
  ConvertDepthRecord(*depth, quote);
  CGlobleData& store = Store();
  // A missing exchange id is filled from the contract table under that table's lock; an unknown
  // instrument leaves it empty.
  if (quote.exchangeid().empty()) {
    store.m_mapContract.Update(quote.instrumentid(),
                               [&](const CST::ContractData& contract) { quote.set_exchangeid(contract.exch()); });
  }
  store.OnMarketData(quote);
}
