/*
 * Runs the store's lifecycle and the logins of trading accounts and of the market-data link, and
 * keeps each login state current as the callbacks report it. EngineLink forwards every library
 * request to the trade engine; Link() and BackProcess() pick an attached link or worker and fall
 * back to the store's own. Init creates the engines and starts the threads; Exit stops the threads
 * before it deletes the engines, then empties the trading maps. A successful account login marks
 * the account as starting up and drops its positions, orders and deals, which the library's
 * start-up queries refill; OnStartUpRefilled ends that phase and lists the account for the GUI.
 */
#include "GlobleData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BackProcessThread.h"
#include "CoreMessages.h"
#include "Log.h"
#include "LoginReportQueue.h"
#include "MarketEngine.h"
#include "TradeEngine.h"

// The library link of the running program: the trade engine's own requests.
class CGlobleData::EngineLink : public ITradeLink {
 public:
  explicit EngineLink(CGlobleData& store) : m_store(store) {}
  bool LoginToServer(CST::ReqLogin& req) override { return Api() && Api()->LoginToServer(req); }
  bool LogOutFromServer(CST::ReqLogOut& req) override { return Api() && Api()->LogOutFromServer(req); }
  bool SendOrder(const CST::OrderData& order) override { return Api() && Api()->SendOrder(order); }
  bool SendOrderAs(const CST::OrderData& order, CST::OrderData& sent) override {
    return Api() && Api()->SendOrder(order, sent);
  }
  bool SendDelOrder(const CST::OrderData& order) override { return Api() && Api()->SendDelOrder(order); }
  bool QueryFund(const CST::ReqQryFund& req, int id) override { return Api() && Api()->QueryFund(req, id); }
  bool QueryPosition(const CST::ReqQryPositon& req, int id) override { return Api() && Api()->QueryPosition(req, id); }
  bool QueryContract(const CST::ReqQryContract& req, int id) override { return Api() && Api()->QueryContract(req, id); }
  bool QueryCommiRate(const CST::ReqQryCommiRate& req, int id) override {
    return Api() && Api()->QueryCommiRate(req, id);
  }
  bool QueryMarginRate(const CST::ReqQryMarginRate& req, int id) override {
    return Api() && Api()->QueryMarginRate(req, id);
  }
  bool QueryAccountInfo(const CST::AccountInfo& info, int id) override {
    return Api() && Api()->QueryAccountInfo(info, id);
  }
  std::string GetTradingDate(const std::string& account_no) override {
    return Api() ? std::string(Api()->GetTradingDate(account_no.c_str())) : std::string();
  }

 private:
  // Reads m_pTradeEngine on every call, so before Init and after Exit each request returns false,
  // or "" for the trading day.
  KestrumApi* Api() const { return m_store.m_pTradeEngine; }
  CGlobleData& m_store;
};

namespace {

// Zero-fills all 256 bytes and copies at most 255, so the text always ends in a zero; a null text
// leaves it empty, and a 300-byte text keeps its first 255 bytes.
void CopyStatusText(char (&dest)[256], const char* text) {
  std::memset(dest, 0, sizeof(dest));
  if (text != nullptr) std::strncpy(dest, text, sizeof(dest) - 1);
}

const char* const kFlowFiles[] = {"DialogRsp.con", "Private.con", "Public.con", "QueryRsp.con", "TradingDay.con"};

}  // namespace

CGlobleData::CGlobleData(bool withLog)
    : m_pEngineLink(new EngineLink(*this)),
      m_pOwnBackProcess(new CBackProcessThread(*this)),
      m_pLoginReports(new CLoginReportQueue) {
  if (withLog) m_pLog = std::make_unique<CLog>("Kestrum", 3, 1, 0, "log");
}

CGlobleData::CGlobleData(const CConfig& config, bool withLog) : CGlobleData(withLog) { m_pConfig = &config; }

CGlobleData::~CGlobleData() {
  // The worker calls into the store: it ends first.
  m_pOwnBackProcess.reset();
  m_pLoginReports->Stop();
  // The engine link and the log go with the members, the log last.
}

// An atomic load on each call: a link set through SetTradeLink wins, and setting it back to null
// returns to the engine link.
ITradeLink& CGlobleData::Link() {
  ITradeLink* link = m_pLink.load();
  return link != nullptr ? *link : *m_pEngineLink;
}

void CGlobleData::SetTradeLink(ITradeLink* link) { m_pLink = link; }

CBackProcessThread& CGlobleData::BackProcess() {
  CBackProcessThread* worker = m_pBackProcess.load();
  return worker != nullptr ? *worker : *m_pOwnBackProcess;
}

// With no work dir the bare name is relative to the process's working directory; dir "w" and
// "Public.con" give "w/Public.con".
std::string CGlobleData::WorkPath(const char* fileName) const {
  if (m_strWorkDir.empty()) return fileName;
  return m_strWorkDir + "/" + fileName;
}

// A second call returns true and does nothing. The engines exist and the library is initialised
// before the reactor thread and the worker start, since both call into the store.
bool CGlobleData::Init() {
  if (m_bInit) return true;
  auto* engine = new CTradeEngine(*this);
  m_pTradeEngine = engine;
  m_pMarketEngine = new CMarketEngine(*this);
  m_pTradeEngine->Init(2, std::string());
  m_ReactorThread.Start();
  BackProcess().Start();
  m_bInit = true;
  return true;
}

bool CGlobleData::Exit() {
  // The threads stop first, so no timer or change-price job reaches an engine that is being
  // deleted; the engine part is skipped when Init never ran.
  m_ReactorThread.Stop();
  BackProcess().Stop();
  if (m_bInit) {
    m_pTradeEngine->Release();
    delete m_pTradeEngine;
    m_pTradeEngine = nullptr;
    delete m_pMarketEngine;
    m_pMarketEngine = nullptr;
    m_bInit = false;
  }
  // No callback reaches the store any more: no report is queued after this.
  m_pLoginReports->Stop();
  // Saved once the callbacks have stopped, so the file holds every batch number recorded in the
  // run.
  SaveOrderBatch();
  m_mapAccount.Clear();
  m_mapContract.Clear();
  // A store started again asks for the contract list again.
  m_bContractQueried = false;
  {
    // The live-deal set is guarded by the deal map's lock, so both are cleared under one hold; the
    // index is cleared after the lock is released, keeping its lock first in the order.
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    m_mapDeal.Clear();
    m_setLiveDeal.clear();
  }
  m_DealIndex.Clear();
  m_mapOrder.Clear();
  m_mapSentOrder.Clear();
  m_mapSysOrder.Clear();
  m_mapPosition.Clear();
  m_mapCommiRate.Clear();
  m_mapMarginRate.Clear();
  // Each flow file is removed if it is there; a file that is missing is not an error.
  for (const char* file : kFlowFiles) std::remove(WorkPath(file).c_str());
  return true;
}

bool CGlobleData::Login(const CST::ReqLogin& req, std::string& text) {
  if (!m_bInit) {
    text = "没有初始化";
    return false;
  }
  AccountState state;
  // Stored before the request goes out, so the connect and login callbacks find the account; an
  // account without a state gets no message from OnConnectState.
  state.login = req;
  m_mapAccount.Set(req.account_no(), state);
  CST::ReqLogin request(req);
  if (Link().LoginToServer(request)) {
    text = "登陆请求发送成功!";
    return true;
  }
  text = "登录请求发送失败!";
  return false;
}

bool CGlobleData::LoginMarket(const CST::ReqLogin& req, std::string& text) {
  if (!m_bInit || m_pMarketEngine == nullptr) {
    text = "没有初始化";
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m_MarketStateLock);
    m_MarketState.connected = false;
    m_MarketState.logged_in = false;
    m_MarketState.login = req;
    m_MarketState.is_market = 1;
    CopyStatusText(m_MarketState.status_text, "");
  }
  char address[256];
  std::snprintf(address, sizeof(address), "tcp://%s:%d", req.svr_ip().c_str(), req.svr_port());

  if (!m_pMarketEngine->Open(address, req)) {
    text = "行情接口创建失败!";
    PrintLog("%s", text.c_str());
    return false;
  }
  return true;
}

// The text argument is never written; the result is only whether the link took the request.
bool CGlobleData::LogOut(const CST::ReqLogOut& req, std::string&) {
  CST::ReqLogOut request(req);
  return Link().LogOutFromServer(request);
}

AccountState CGlobleData::GetMarketState() const {
  std::lock_guard<std::mutex> guard(m_MarketStateLock);
  return m_MarketState;
}

bool CGlobleData::IsLoggedIn(const std::string& account_no) const {
  bool logged_in = false;
  m_mapAccount.Read(account_no, [&](const AccountState& state) { logged_in = state.logged_in; });
  return logged_in;
}

// The change and the copy happen under one hold of the lock, so the copy that is posted is exactly
// the state the change produced.
void CGlobleData::UpdateMarketState(const std::function<void(AccountState&)>& change, AccountState& copy) {
  std::lock_guard<std::mutex> guard(m_MarketStateLock);
  change(m_MarketState);
  copy = m_MarketState;
}

// The market link updates its own state; an account with no stored state ends here with no message
// posted.
void CGlobleData::OnConnectState(const std::string& account_no, bool connected, const char* text, int32_t is_market) {
  AccountState copy;
  if (is_market != 0) {
    UpdateMarketState(
        [&](AccountState& s) {
          s.connected = connected;
          CopyStatusText(s.status_text, text);
        },
        copy);
  } else if (!m_mapAccount.Update(account_no, [&](AccountState& s) {
               s.connected = connected;
               CopyStatusText(s.status_text, text);
               copy = s;
             })) {
    return;
  }
  PostWindowMessage<WM_QUOTE_LOGIN_STATE>(GetMainWnd(), copy);
}

void CGlobleData::OnAccountState(const std::string& account_no, bool logged_in, const char* text, int32_t is_market) {
  AccountState copy;
  if (is_market != 0) {
    UpdateMarketState(
        [&](AccountState& s) {
          s.connected = logged_in;
          s.logged_in = logged_in;
          CopyStatusText(s.status_text, text);
        },
        copy);
    // The market link's result is sent at once, without the report queue's pause.
    SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(GetMainWnd(), copy);
    return;
  }

  // Marked before the state says logged in, so that no order slips out
  // before the front has confirmed the settlement.
  if (logged_in) m_mapStartingUp.Set(account_no, true);
  const bool known = m_mapAccount.Update(account_no, [&](AccountState& s) {
    s.connected = logged_in;
    s.logged_in = logged_in;
    CopyStatusText(s.status_text, text);
    copy = s;
  });
  // Cleared after the state says logged out, so no window between the two reports the account as
  // logged in and not starting up.
  if (!logged_in) m_mapStartingUp.Erase(account_no);
  if (known && GetMainWnd() != nullptr) {
    // This is a callback thread that other accounts share: the pause is
    // taken on the report queue.
    const int delay = m_nLoginResultDelayMs.load();
    if (delay > 0) {
      m_pLoginReports->Push(copy, delay);
    } else {
      SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(GetMainWnd(), copy);
    }
  }
  if (!logged_in) return;

  // The library's start-up queries after the login refill these. The keys
  // sort by account first: only this account's range is visited.
  m_mapPosition.EraseRange(PositionsOf(account_no));
  m_mapOrder.EraseRange(OrdersOf(account_no));
  m_mapSysOrder.EraseRange(OrdersOf(account_no));
  {
    // Same order as in Exit: the deal map and the live set are cleared under one hold, and the
    // index afterwards without that lock.
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    m_mapDeal.EraseRange(DealsOf(account_no));
    const auto live = m_setLiveDeal.equal_range(DealsOf(account_no));
    m_setLiveDeal.erase(live.first, live.second);
  }
  m_DealIndex.EraseAccount(account_no);

  // Only the first successful login of the run loads orderbatch.dat, for that account's trading
  // day; later logins leave it as it is.
  bool expected = false;
  if (m_bOrderBatchLoaded.compare_exchange_strong(expected, true)) {
    LoadOrderBatch(Link().GetTradingDate(account_no));
  }
  BackProcess().SetFundRefresh(account_no);
}

bool CGlobleData::IsStartingUp(const std::string& account_no) const { return m_mapStartingUp.Contains(account_no); }

std::string CGlobleData::TradingDayOf(const std::string& account_no) { return Link().GetTradingDate(account_no); }

// The account is listed at most once until the GUI takes the list.
void CGlobleData::OnStartUpRefilled(const std::string& account_no) {
  m_mapStartingUp.Erase(account_no);
  {
    std::lock_guard<std::mutex> guard(m_OrderQueueLock);
    if (std::find(m_vecRefilledAccounts.begin(), m_vecRefilledAccounts.end(), account_no) ==
        m_vecRefilledAccounts.end())
      m_vecRefilledAccounts.push_back(account_no);
  }
}

void CGlobleData::TakeRefilledAccounts(std::vector<std::string>& out) {
  std::lock_guard<std::mutex> guard(m_OrderQueueLock);
  // The caller's list is swapped with the pending one, so a caller that passes an empty vector
  // leaves the pending list empty.
  out.swap(m_vecRefilledAccounts);
}
