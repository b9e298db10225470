#include "TradeDispatcher.h"

#include <ace/INET_Addr.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "ApiLog.h"
#include "BaseLog.h"
#include "CstValues.h"
#include "CtpFields.h"
#include "HeapReserve.h"
#include "InitThread.h"
#include "TradeReceiver.h"

using kapi::CopyField;
using kapi::FitField;
using kapi::Log;

namespace {

// The way out of the flag letters: letter to CTP code, one table per flag
// (the answers come back through TradeReceiverConvert's tables). A letter
// that no row names refuses the order.
struct LetterCode {
  const char* letter;
  char code;
};

const LetterCode kOutDirections[] = {
    {CST::BS_FLAG_BUY, THOST_FTDC_D_Buy},
    {CST::BS_FLAG_SELL, THOST_FTDC_D_Sell},
};
const LetterCode kOutOffsets[] = {
    {CST::EO_FLAG_OPEN, THOST_FTDC_OF_Open},
    {CST::EO_FLAG_CLOSE, THOST_FTDC_OF_Close},
    {CST::EO_FLAG_FORCE_CLOSE, THOST_FTDC_OF_ForceClose},
    {CST::EO_FLAG_CLOSE_TODAY, THOST_FTDC_OF_CloseToday},
    {CST::EO_FLAG_CLOSE_YESTERDAY, THOST_FTDC_OF_CloseYesterday},
};
const LetterCode kOutHedges[] = {
    {CST::SH_FLAG_SPECULATION, THOST_FTDC_HF_Speculation},
    {CST::SH_FLAG_HEDGE, THOST_FTDC_HF_Hedge},
};

template <size_t N>
bool ToCode(const LetterCode (&table)[N], const std::string& letter, char& code) {
  for (const LetterCode& row : table) {
    if (letter == row.letter) {
      code = row.code;
      return true;
    }
  }
  return false;
}

bool FormatFront(char (&out)[100], const std::string& address, int port) {
  if (address.empty() || port < 1 || port > 65535) return false;
  int n = std::snprintf(out, sizeof out, "tcp://%s:%d", address.c_str(), port);
  return n > 0 && n < static_cast<int>(sizeof out);
}

// The numbers a caller gives its orders, which no answer of the front carries.
void CopyCallerNumbers(const CST::OrderData& from, CST::OrderData& to) {
  if (from.has_algo_no()) to.set_algo_no(from.algo_no());
  if (from.has_group_no()) to.set_group_no(from.group_no());
  if (from.has_inner_no()) to.set_inner_no(from.inner_no());
  if (from.has_private_no()) to.set_private_no(from.private_no());
}

// Whether a cached order and an answer's order are one order: references and
// exchange numbers start over on another trading day or at another front.
bool SameOrder(const CST::OrderData& known, const CST::OrderData& answer) {
  return known.contract() == answer.contract() && known.bs_flag() == answer.bs_flag() && known.vol() == answer.vol() &&
         (known.order_date().empty() || known.order_date() == answer.order_date());
}

}  // namespace

namespace {

// Links node into map; when the key is already there, merge(kept, staged)
// decides what the entry keeps. Returns the node left over (empty when
// linked), holding what the entry gave up.
template <class Map, class Merge>
typename Map::node_type LinkNode(Map& map, typename Map::node_type&& node, Merge merge) {
  auto result = map.insert(std::move(node));
  if (!result.inserted) merge(result.position->second, result.node.mapped());
  return std::move(result.node);
}

template <class Value>
void SwapValues(Value& kept, Value& staged) {
  std::swap(kept, staged);
}

// A map node made ready outside the cache lock: the lock is then held only to
// link it in, and a value it replaces is freed after the lock is released.
template <class Map>
class StagedEntry {
 public:
  StagedEntry(typename Map::key_type key, typename Map::mapped_type&& value) {
    // Kept per thread: a hashed map would otherwise make and free its
    // bucket array for every entry.
    thread_local Map staging;
    m_Node = staging.extract(staging.emplace(std::move(key), std::move(value)).first);
  }
  // Call under the map's lock. An entry already under the key takes the new
  // value; with merge, merge(kept, staged) decides what it takes.
  void StoreIn(Map& map) { StoreIn(map, SwapValues<typename Map::mapped_type>); }
  template <class Merge>
  void StoreIn(Map& map, Merge merge) {
    m_Node = LinkNode(map, std::move(m_Node), merge);
  }
  typename Map::node_type Take() { return std::move(m_Node); }

 private:
  typename Map::node_type m_Node;
};

}  // namespace

// --- TradeSession ---

TradeSession::TradeSession() = default;
TradeSession::~TradeSession() = default;

CST::ReqLogin TradeSession::Login() {
  std::lock_guard<std::mutex> guard(lock);
  return login;
}

std::shared_ptr<CInitThread> TradeSession::InitThread() {
  std::lock_guard<std::mutex> guard(lock);
  return init_thread;
}

CThostFtdcTraderApi* TradeSession::TakeApi() {
  std::unique_lock<std::shared_mutex> hold(api_lock);
  CThostFtdcTraderApi* taken = api;
  api = nullptr;
  return taken;
}

bool TradeSession::NextOrderRef(int* ref) {
  int current = order_ref.load();
  do {
    if (current < 0 || !IsValidOrderRef(static_cast<long long>(current) + 1)) return false;
  } while (!order_ref.compare_exchange_weak(current, current + 1));
  *ref = current + 1;
  return true;
}

void TradeSession::RaiseOrderRef(int ref) {
  if (!IsValidOrderRef(ref)) return;
  int current = order_ref.load();
  while (current < ref && !order_ref.compare_exchange_weak(current, ref)) {
  }
}

// --- records and keys ---

void OrderRecord::Reset() {
  order.Clear();
  front_id = 0;
  session_id = 0;
  std::memset(sys_order_id, 0, sizeof sys_order_id);
  traded_counted = 0;
  traded_reported = 0;
  counted_trades.clear();
}

void StoredOrder::Pack(const OrderRecord& record) {
  record.order.SerializeToString(&wire);
  front_id = record.front_id;
  session_id = record.session_id;
  traded_counted = record.traded_counted;
  traded_reported = record.traded_reported;
  std::memcpy(sys_order_id, record.sys_order_id, sizeof sys_order_id);
  counted_trades = record.counted_trades;
}

void StoredOrder::Expand(OrderRecord* record) const {
  record->order.ParseFromString(wire);
  record->front_id = front_id;
  record->session_id = session_id;
  record->traded_counted = traded_counted;
  record->traded_reported = traded_reported;
  std::memcpy(record->sys_order_id, sys_order_id, sizeof sys_order_id);
  record->counted_trades = counted_trades;
}

CST::OrderData StoredOrder::Order() const {
  CST::OrderData order;
  order.ParseFromString(wire);
  return order;
}

bool OrderRecord::CountTrade(const std::string& trade_key, int volume) {
  if (std::find(counted_trades.begin(), counted_trades.end(), trade_key) != counted_trades.end()) return false;
  counted_trades.push_back(trade_key);
  traded_counted += volume;
  return true;
}

void OrderRecord::SetSysOrderId(const char* text) {
  std::memset(sys_order_id, 0, sizeof sys_order_id);
  std::strncpy(sys_order_id, text, sizeof sys_order_id - 1);
}

void OrderRecord::SettleFills() {
  const int vol = order.vol();
  const int traded = std::max(0, std::min(vol, std::max(traded_counted, traded_reported)));
  order.set_cvol(traded);
  order.set_nvol(vol - traded);
  if (traded == 0) return;
  const std::string& status = order.status();
  if (CST::IsWorkingStatus(status) || status == CST::ORDER_STATUS_ALL_TRADED) {
    order.set_status(traded == vol ? CST::ORDER_STATUS_ALL_TRADED : CST::ORDER_STATUS_PART_TRADED);
  } else if (status == CST::ORDER_STATUS_CANCELLED) {
    order.set_status(CST::ORDER_STATUS_PART_CANCELLED);
  }
}

size_t SessionKeyHash::operator()(const OrderKey& key) const {
  size_t h = std::hash<std::string>()(key.account_no);
  for (int part : {key.local_no, key.session_id, key.front_id}) {
    h ^= static_cast<size_t>(static_cast<unsigned>(part)) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

AccountOrders::Table& AccountOrders::Settled() {
  for (int i = 0; i < m_nShelved; ++i) LinkNode(m_byRef, std::move(m_shelf[i]), SwapValues<OrderCopies>);
  m_nShelved = 0;
  return m_byRef;
}

void AccountOrders::AddSent(Table::node_type&& node) {
  if (m_nShelved == kShelf) Settled();
  m_shelf[m_nShelved++] = std::move(node);
}

AccountOrders& OrderRefTable::For(const std::string& account_no) {
  if (AccountOrders* known = Find(account_no)) return *known;
  std::unique_lock<std::shared_mutex> guard(m_lock);
  std::unique_ptr<AccountOrders>& slot = m_accounts[account_no];
  if (!slot) slot = std::make_unique<AccountOrders>();
  return *slot;
}

AccountOrders* OrderRefTable::Find(const std::string& account_no) {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  auto it = m_accounts.find(account_no);
  return it == m_accounts.end() ? nullptr : it->second.get();
}

// --- dispatcher ---

std::atomic<CTradeDispatcher*> CTradeDispatcher::s_made{nullptr};

CTradeDispatcher::CTradeDispatcher() : m_pLog(new CBaseLog()) { s_made.store(this); }

// Runs at the process's exit when the caller never released: the sessions
// end (their fronts see the connections close) and the threads stop before
// the rest of the process is torn down.
CTradeDispatcher::~CTradeDispatcher() {
  s_made.store(nullptr);
  ReleaseAll(false);
  delete m_pLog;
}

CTradeDispatcher* CTradeDispatcher::Instance() {
  // Made on first use, after ACE's own objects, so that it (with its log
  // thread, which logs through ACE) is destroyed before them at exit.
  static CTradeDispatcher dispatcher;
  return &dispatcher;
}

bool CTradeDispatcher::FindSession(const std::string& account_no, std::shared_ptr<TradeSession>& session) {
  std::shared_lock<std::shared_mutex> guard(m_SessionLock);
  auto it = m_mapSession.find(account_no);
  if (it == m_mapSession.end()) return false;
  session = it->second;
  return true;
}

int CTradeDispatcher::TakeRequestId() { return m_nRequestId.fetch_add(1); }

namespace kapi {
namespace {
thread_local bool t_callbackThread = false;
}  // namespace
void MarkCallbackThread() { t_callbackThread = true; }
bool OnCallbackThread() { return t_callbackThread; }
}  // namespace kapi

void CTradeDispatcher::StopThread(const std::shared_ptr<CInitThread>& thread) {
  if (!thread) return;
  thread->RequestStop();
  if (kapi::OnCallbackThread() || thread->OnOwnThread()) {
    std::lock_guard<std::mutex> guard(m_RetiredLock);
    m_vecRetired.push_back(thread);
    return;
  }
  thread->Stop();
}

void CTradeDispatcher::JoinRetired(bool wait_all) {
  std::vector<std::shared_ptr<CInitThread>> retired;
  {
    std::lock_guard<std::mutex> guard(m_RetiredLock);
    for (auto it = m_vecRetired.begin(); it != m_vecRetired.end();) {
      if (wait_all || (*it)->Ended()) {
        retired.push_back(std::move(*it));
        it = m_vecRetired.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& thread : retired) {
    if (!thread->OnOwnThread()) thread->wait();
  }
  if (wait_all) {
    std::unique_lock<std::mutex> guard(m_RetiredLock);
    m_RetiredDone.wait(guard, [this] { return m_nRetiredApis == 0; });
  }
}

void CTradeDispatcher::ReleaseApi(CThostFtdcTraderApi* api, std::unique_ptr<CTradeReceiver> receiver,
                                  std::function<void()> then) {
  if (api == nullptr || !kapi::OnCallbackThread()) {
    if (api != nullptr) api->Release();
    receiver.reset();
    if (then) then();
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_RetiredLock);
    ++m_nRetiredApis;
  }
  CTradeReceiver* spi = receiver.release();
  api->Retire([this, spi, then = std::move(then)] {
    delete spi;
    if (then) then();
    {
      std::lock_guard<std::mutex> guard(m_RetiredLock);
      --m_nRetiredApis;
    }
    m_RetiredDone.notify_all();
  });
}

void CTradeDispatcher::StartApi(TradeSession& session, unsigned long long generation) {
  std::lock_guard<std::mutex> guard(session.lock);
  if (session.generation != generation) return;
  session.WithApi([](CThostFtdcTraderApi* api) {
    api->Init();
    return 0;
  });
}

bool CTradeDispatcher::LoginToServer(const CST::ReqLogin& req) {
  char front[100];
  if (!FormatFront(front, req.svr_ip(), req.svr_port())) {
    return kapi::Refuse("LoginToServer 前置地址或端口无效, account_no=%s port=%d", req.account_no().c_str(),
                        req.svr_port());
  }
  CThostFtdcReqUserLoginField probe;
  std::memset(&probe, 0, sizeof probe);
  if (req.account_no().empty() || !FitField(probe.BrokerID, req.broker_id()) ||
      !FitField(probe.UserID, req.account_no()) || !FitField(probe.Password, req.password())) {
    return kapi::Refuse("LoginToServer 账户、经纪公司代码或密码无效或超长, account_no=%s", req.account_no().c_str());
  }

  std::shared_ptr<TradeSession> session;
  std::shared_ptr<CInitThread> old_thread;
  std::unique_ptr<CTradeReceiver> old_receiver;
  CThostFtdcTraderApi* old_api = nullptr;
  unsigned long long generation = 0;
  bool reused;
  {
    std::lock_guard<std::mutex> login_guard(m_LoginLock);
    reused = FindSession(req.account_no(), session);
    if (!reused) {
      // In the table at once: a second login of the account meanwhile finds
      // it and takes it over.
      session = std::make_shared<TradeSession>();
      std::unique_lock<std::shared_mutex> guard(m_SessionLock);
      m_mapSession[req.account_no()] = session;
    }
    {
      std::lock_guard<std::mutex> guard(session->lock);
      old_thread = std::move(session->init_thread);
      old_receiver = std::move(session->receiver);
      generation = ++session->generation;
      old_api = session->TakeApi();
    }
    // The old start-up thread is stopped before the session stops looking
    // logged in: it sends nothing more, and it can no longer end the
    // session (it is not the session's thread any more).
    if (old_thread) old_thread->RequestStop();
    if (old_receiver) old_receiver->SetReplacing();
    session->logged_in.store(false);
    session->session_id.store(0);
    session->front_id.store(0);
  }
  // The new object starts only once the old one raises no callback any more
  // (the account's callbacks never overlap): at the end of this call, or
  // when a callback of the old object still running elsewhere returns.
  auto pending = std::make_shared<std::atomic<int>>(2);
  auto start = [this, session, generation, pending] {
    if (pending->fetch_sub(1) == 1) StartApi(*session, generation);
  };
  // Outside the lock: releasing may wait for a running callback of the
  // object, and that callback may itself log in.
  ReleaseApi(old_api, std::move(old_receiver), start);
  {
    std::lock_guard<std::mutex> guard(session->lock);
    if (session->generation == generation) session->logged_in.store(false);
  }
  StopThread(old_thread);
  if (!kapi::OnCallbackThread()) JoinRetired(false);
  EraseAccountOrders(req.account_no());

  auto receiver = std::make_unique<CTradeReceiver>();
  receiver->m_AccountLogin = req;
  auto thread = std::make_shared<CInitThread>(req);
  CThostFtdcTraderApi* api = CThostFtdcTraderApi::CreateFtdcTraderApi("", false);
  if (api == nullptr) {
    kapi::Refuse("LoginToServer 创建交易接口失败, account_no=%s", req.account_no().c_str());
    std::lock_guard<std::mutex> login_guard(m_LoginLock);
    bool current;
    {
      std::lock_guard<std::mutex> guard(session->lock);
      current = session->generation == generation;
      if (current && reused) session->login = req;
    }
    if (current && !reused) {
      std::unique_lock<std::shared_mutex> guard(m_SessionLock);
      auto it = m_mapSession.find(req.account_no());
      if (it != m_mapSession.end() && it->second == session) m_mapSession.erase(it);
    }
    return false;
  }
  if (!thread->Start()) {
    api->Release();
    return kapi::Refuse("LoginToServer 启动初始化线程失败, account_no=%s", req.account_no().c_str());
  }
  api->RegisterSpi(receiver.get());
  api->SubscribePrivateTopic(THOST_TERT_QUICK);
  api->SubscribePublicTopic(THOST_TERT_QUICK);
  bool installed = false;
  {
    std::lock_guard<std::mutex> guard(session->lock);
    if (session->generation == generation) {
      session->login = req;
      session->receiver = std::move(receiver);
      session->init_thread = thread;
      std::unique_lock<std::shared_mutex> hold(session->api_lock);
      session->api = api;
      installed = true;
    }
  }
  if (!installed) {
    // Another login or Release took the session meanwhile. Nothing of this
    // one has started: the thread only waits for a login answer.
    api->Release();
    thread->Stop();
    return kapi::Refuse("LoginToServer 账户[%s]已被另一次登录或释放接管", req.account_no().c_str());
  }
  Log("RegisterFront\tacount_no=%s\taddr=%s", req.account_no().c_str(), front);
  api->RegisterFront(front);
  start();
  return true;
}

void CTradeDispatcher::ReqUserLogin(const std::string& account_no) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(account_no, session)) return;
  CThostFtdcReqUserLoginField field;
  std::memset(&field, 0, sizeof field);
  // Filled in place: the password is not copied into another message.
  session->WithLogin([&](const CST::ReqLogin& login) {
    CopyField(field.BrokerID, login.broker_id());
    CopyField(field.UserID, login.account_no());
    CopyField(field.Password, login.password());
  });
  int id = TakeRequestId();
  Log("Trade ReqUserLogin: %s,RequestID=[%d]", account_no.c_str(), id);
  session->WithApi([&](CThostFtdcTraderApi* api) { return api->ReqUserLogin(&field, id); });
  std::memset(field.Password, 0, sizeof field.Password);
}

bool CTradeDispatcher::EndSession(TradeSession& session, bool send_logout, const CInitThread* owner) {
  CThostFtdcTraderApi* api = nullptr;
  std::unique_ptr<CTradeReceiver> receiver;
  {
    std::lock_guard<std::mutex> guard(session.lock);
    if (owner != nullptr && session.init_thread.get() != owner) return false;
    if (session.receiver) session.receiver->SetReplacing();
    if (send_logout && session.logged_in.load()) {
      CThostFtdcUserLogoutField field;
      std::memset(&field, 0, sizeof field);
      CopyField(field.BrokerID, session.login.broker_id());
      CopyField(field.UserID, session.login.account_no());
      int id = TakeRequestId();
      session.WithApi([&](CThostFtdcTraderApi* api) { return api->ReqUserLogout(&field, id); });
    }
    session.logged_in.store(false);
    // The receiver goes with its API object: freed only once no callback of
    // the object runs.
    api = session.TakeApi();
    receiver = std::move(session.receiver);
  }
  // No lock is held here. The start-up thread waits for a running callback
  // of its own account (which never waits in turn), so its OnRspLogOut never
  // overlaps one; a callback thread retires the object instead.
  if (owner != nullptr) {
    if (api != nullptr) api->Release();
    receiver.reset();
  } else {
    ReleaseApi(api, std::move(receiver));
  }
  // Unless a login has taken the session over meanwhile (from that callback).
  std::lock_guard<std::mutex> guard(session.lock);
  if (owner == nullptr || session.init_thread.get() == owner) session.logged_in.store(false);
  return true;
}

bool CTradeDispatcher::StillOwns(const std::string& account_no, const CInitThread* owner) {
  std::shared_ptr<TradeSession> session;
  return FindSession(account_no, session) && session->InitThread().get() == owner;
}

void CTradeDispatcher::RaiseLogOut(const std::string& account_no, int error_id, const std::string& text) {
  KestrumApi* target = Callback();
  if (target == nullptr) return;
  CST::RspLogOut rsp;
  rsp.set_account_no(account_no);
  try {
    target->OnRspLogOut(rsp, error_id, text);
  } catch (...) {
    Log("OnRspLogOut except");
  }
}

bool CTradeDispatcher::LogoutAccount(const std::string& account_no, const CInitThread* owner) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(account_no, session) || !session->logged_in.load()) return false;
  if (!EndSession(*session, true, owner)) return false;
  // A login from a callback that the release waited for has started over.
  if (owner != nullptr && !StillOwns(account_no, owner)) return true;
  RaiseLogOut(account_no, 0, "退出");
  return true;
}

void CTradeDispatcher::FailStartUp(const std::string& account_no, const CInitThread* thread, const std::string& text) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(account_no, session)) return;
  if (session->InitThread().get() != thread) {
    // A login replaced the thread: the session is no longer the one it started.
    Log("账户[%s]的初始化线程已被新的登录替换, 不登出", account_no.c_str());
    return;
  }
  if (!EndSession(*session, true, thread) || !StillOwns(account_no, thread)) {
    Log("账户[%s]的初始化线程已被新的登录替换, 不登出", account_no.c_str());
    return;
  }
  RaiseLogOut(account_no, START_UP_FAILED_ERROR, text);
}

// A plain connection, not an API object: an object's connection is reported
// on a callback thread of the library, which may be the caller's own (a ping
// from a callback), and would then not come before the wait is over.
bool CTradeDispatcher::SendPingToServer(const char* address, int port) {
  char front[100];
  if (address == nullptr || !FormatFront(front, address, port)) {
    Log("SendPingToServer 前置地址或端口无效, port=%d", port);
    return false;
  }
  ACE_INET_Addr addr;
  if (addr.set(static_cast<u_short>(port), address, 1, AF_INET) == -1) {
    Log("SendPingToServer 无法解析前置地址 %s", front);
    return false;
  }
  // Tried again after a refusal, as an API object's link would: a front
  // that comes up within the wait counts.
  constexpr auto kRetry = std::chrono::milliseconds(500);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kapi::Timings().ping_wait_ms);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    ACE_Time_Value timeout;
    timeout.msec(static_cast<long>(left.count()));
    ACE_SOCK_Stream stream;
    ACE_SOCK_Connector connector;
    const bool connected = connector.connect(stream, addr, &timeout) == 0;
    stream.close();
    if (connected) return true;
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + kRetry));
  }
  Log("SendPingToServer %s 连接失败", front);
  return false;
}

void CTradeDispatcher::Release() { ReleaseAll(true); }

void CTradeDispatcher::ReleaseAll(bool send_logouts) {
  decltype(m_mapSession) sessions;
  {
    std::lock_guard<std::mutex> login_guard(m_LoginLock);
    std::unique_lock<std::shared_mutex> guard(m_SessionLock);
    sessions.swap(m_mapSession);
  }
  for (auto& entry : sessions) {
    TradeSession& session = *entry.second;
    std::shared_ptr<CInitThread> thread;
    {
      std::lock_guard<std::mutex> guard(session.lock);
      thread = std::move(session.init_thread);
      ++session.generation;
    }
    if (thread) thread->RequestStop();
    EndSession(session, send_logouts);
    StopThread(thread);
  }
  // From a callback the stopped threads and retired API objects are left to
  // a later Release: one of them may be waiting for this very callback.
  if (!kapi::OnCallbackThread()) JoinRetired(true);
  // Its thread waits for nobody: stopped from any thread.
  m_RecordStock.Stop();
  m_pCallback.store(nullptr);
}

const char* CTradeDispatcher::GetTradingDate(const char* account_no) {
  std::shared_ptr<TradeSession> session;
  if (account_no == nullptr || !FindSession(account_no, session)) return "";
  std::string day;
  int rc = session->WithApi([&](CThostFtdcTraderApi* api) {
    day = api->GetTradingDay();
    return 0;
  });
  if (rc != 0) return "";
  std::lock_guard<std::mutex> guard(m_DateLock);
  return m_setTradingDates.insert(day).first->c_str();
}

// --- orders ---

bool CTradeDispatcher::SendOrder(const CST::OrderData& order, CST::OrderData* sent) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(order.account_no(), session) || !session->logged_in.load()) {
    return kapi::Refuse("SendOrder 当前处于未登录状态!");
  }
  CThostFtdcInputOrderField field;
  std::memset(&field, 0, sizeof field);
  session->WithLogin([&](const CST::ReqLogin& login) {
    CopyField(field.BrokerID, login.broker_id());
    CopyField(field.InvestorID, login.account_no());
    CopyField(field.UserID, login.account_no());
  });
  if (!session->settlement_confirmed.load()) {
    // The front would refuse every order of it.
    return kapi::Refuse("SendOrder 账户[%s]结算结果未确认, ErrorCode=[%d]", order.account_no().c_str(),
                        SETTLEMENT_NOT_CONFIRMED);
  }
  if (order.contract().empty() || !FitField(field.InstrumentID, order.contract())) {
    return kapi::Refuse("SendOrder 合约代码无效或超长, contract=%s", order.contract().c_str());
  }
  // Kept with the order and named in its cancels: it must fit the wire.
  if (order.exch().size() >= sizeof field.ExchangeID) {
    return kapi::Refuse("SendOrder 交易所代码超长, exch=%s", order.exch().c_str());
  }
  if (!ToCode(kOutDirections, order.bs_flag(), field.Direction)) {
    return kapi::Refuse("SendOrder 买卖标志无效, bs_flag=%s", order.bs_flag().c_str());
  }
  if (!ToCode(kOutOffsets, order.eo_flag(), field.CombOffsetFlag[0])) {
    return kapi::Refuse("SendOrder 开平标志无效, eo_flag=%s", order.eo_flag().c_str());
  }
  if (!ToCode(kOutHedges, order.sh_flag(), field.CombHedgeFlag[0])) {
    return kapi::Refuse("SendOrder 投保标志无效, sh_flag=%s", order.sh_flag().c_str());
  }
  field.LimitPrice = order.price();
  // The two bounds differ on purpose: 1e-5 above zero, 1e-6 below.
  if (order.price() > 0.00001 || order.price() < -0.000001) {
    field.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
    field.TimeCondition = THOST_FTDC_TC_GFD;
  } else {
    field.OrderPriceType = THOST_FTDC_OPT_AnyPrice;
    field.TimeCondition = THOST_FTDC_TC_IOC;
  }
  field.VolumeTotalOriginal = order.vol();
  field.VolumeCondition = THOST_FTDC_VC_AV;
  field.MinVolume = 0;
  field.ContingentCondition = THOST_FTDC_CC_Immediately;
  field.StopPrice = 0;
  field.ForceCloseReason = THOST_FTDC_FCC_NotForceClose;
  field.IsAutoSuspend = 0;
  field.UserForceClose = 0;
  int request_id = TakeRequestId();
  field.RequestID = request_id;
  int ref = 0;
  if (!session->NextOrderRef(&ref)) {
    return kapi::Refuse("SendOrder 报单引用已用尽, account_no=%s", order.account_no().c_str());
  }
  // to_chars: a printf here costs more than the rest of the field.
  *std::to_chars(field.OrderRef, field.OrderRef + sizeof field.OrderRef - 1, ref).ptr = '\0';

  const int front_id = session->front_id.load();
  const int session_id = session->session_id.load();
  // One copy of the order, the latest and the sent copy under its reference,
  // packed into a blank. The record is this thread's: its texts keep their
  // buffers from one order to the next.
  RecordStock::Blank blank = m_RecordStock.Take();
  thread_local OrderRecord record;
  record.Reset();
  record.order.CopyFrom(order);
  record.order.set_local_no(ref);
  record.order.set_cvol(0);
  record.order.set_nvol(order.vol());
  record.order.set_front_id(front_id);
  record.order.set_session_id(session_id);
  record.front_id = front_id;
  record.session_id = session_id;
  blank.record->Pack(record);
  // ref came from the session's own counter: nothing to raise.
  StoreSentOrder(OrdersOf(*session, order.account_no()), std::move(blank), order.account_no(), ref, session_id,
                 front_id);

  kapi::LogLine()
      .Text("Send Order: RequestID=")
      .Int(request_id)
      .Text(", GroupNo=")
      .Int(order.group_no())
      .Text(", OrderRef=")
      .Text(field.OrderRef)
      .Text(", InstrumentID=")
      .Text(field.InstrumentID)
      .Text(", Direction=")
      .Char(field.Direction)
      .Text(", OffsetFlag=")
      .Text(field.CombOffsetFlag)
      .Text(", Price=")
      .Fixed(order.price(), kapi::LogPriceDigits(order.contract(), order.price()))
      .Text(", Volumn=")
      .Int(order.vol())
      .Text(" custno =")
      .Text(order.account_no().c_str())
      .Text("  algo_no = ")
      .Int(order.algo_no())
      .Write();
  int rc = session->WithApi([&](CThostFtdcTraderApi* api) { return api->ReqOrderInsert(&field, request_id); });
  // After the send: the caches above may have grown the heap.
  kapi::NudgeHeapReserve();
  if (rc == 0) {
    if (sent != nullptr) {
      sent->CopyFrom(order);
      sent->set_local_no(ref);
      sent->set_front_id(front_id);
      sent->set_session_id(session_id);
    }
    return true;
  }
  kapi::Refuse("ReqOrderInsert:ErrorCode=[%d], RequestID=[%d]\n", rc, request_id);
  // A new copy: the stored one may be read meanwhile.
  OrderRecord refused = record;
  refused.order.set_status(CST::ORDER_STATUS_ERROR);
  auto stored = std::make_shared<StoredOrder>();
  stored->Pack(refused);
  StoreOrder(refused, std::move(stored), ref, session_id, front_id);
  return false;
}

bool CTradeDispatcher::SendDelOrder(const CST::OrderData& order) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(order.account_no(), session) || !session->logged_in.load()) {
    return kapi::Refuse("SendDelOrder 当前处于未登录状态!");
  }
  {
    CThostFtdcInputOrderActionField probe;
    if (order.exch().size() >= sizeof probe.ExchangeID || order.sys_order().size() >= sizeof probe.OrderSysID) {
      return kapi::Refuse("SendDelOrder 交易所代码或委托号超长, exch=%s sys_order=%s", order.exch().c_str(),
                          order.sys_order().c_str());
    }
  }
  OrderRecord record;
  if (!FindOrderToCancel(order, session->front_id.load(), session->session_id.load(), record)) {
    // Unless a more telling reason has been given.
    if (!kapi::LastRefusal().empty()) return false;
    return kapi::Refuse(
        "SendDelOrder 找不到委托, account_no=%s exch=%s sys_order=%s local_no=%d front_id=%d session_id=%d",
        order.account_no().c_str(), order.exch().c_str(), order.sys_order().c_str(), order.local_no(), order.front_id(),
        order.session_id());
  }
  CThostFtdcInputOrderActionField field;
  std::memset(&field, 0, sizeof field);
  session->WithLogin([&](const CST::ReqLogin& login) {
    CopyField(field.BrokerID, login.broker_id());
    CopyField(field.InvestorID, login.account_no());
    CopyField(field.UserID, login.account_no());
  });
  CopyField(field.InstrumentID, record.order.contract());
  CopyField(field.ExchangeID, record.order.exch());
  std::memcpy(field.OrderSysID, record.sys_order_id, sizeof field.OrderSysID);
  std::snprintf(field.OrderRef, sizeof field.OrderRef, "%d", record.order.local_no());
  field.FrontID = record.front_id;
  field.SessionID = record.session_id;
  field.ActionFlag = THOST_FTDC_AF_Delete;
  int request_id = TakeRequestId();
  Log("Send del Order: RequestID=%d, OrderLocalID=%s, OrderSysID=%s", request_id, field.OrderRef, field.OrderSysID);
  int rc = session->WithApi([&](CThostFtdcTraderApi* api) { return api->ReqOrderAction(&field, request_id); });
  if (rc == 0) return true;
  return kapi::Refuse("ReqOrderAction error local_no = %d, RetCode = %d", record.order.local_no(), rc);
}

bool CTradeDispatcher::SendMoneyIo(const CST::ReqMoneyIo& req) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(req.account_no(), session) || !session->logged_in.load()) {
    return kapi::Refuse("ReqMoneyIo 当前处于未登录状态! account_no=%s", req.account_no().c_str());
  }
  bool to_futures = req.direction() == "01";
  if (!to_futures && req.direction() != "02") {
    return kapi::Refuse("ReqMoneyIo 转账方向无效, direction=%s", req.direction().c_str());
  }
  CST::ReqLogin login = session->Login();
  CThostFtdcReqTransferField field;
  std::memset(&field, 0, sizeof field);
  if (!FitField(field.BankID, req.bank_id()) || !FitField(field.BankBranchID, req.bank_brch_id()) ||
      !FitField(field.Password, req.money_pwd())) {
    std::memset(field.Password, 0, sizeof field.Password);
    return kapi::Refuse("ReqMoneyIo 银行代码、分行代码或资金密码超长, account_no=%s", req.account_no().c_str());
  }
  CopyField(field.TradeCode, to_futures ? THOST_FTDC_TRADE_CODE_BANK_TO_FUTURE : THOST_FTDC_TRADE_CODE_FUTURE_TO_BANK);
  CopyField(field.BrokerID, login.broker_id());
  CopyField(field.AccountID, login.account_no());
  field.TradeAmount = req.amount();
  field.VerifyCertNoFlag = '1';
  CopyField(field.CurrencyID, "RMB");
  field.BankPwdFlag = '0';
  field.SecuPwdFlag = '1';
  int request_id = TakeRequestId();
  field.RequestID = request_id;
  int rc = session->WithApi([&](CThostFtdcTraderApi* api) {
    return to_futures ? api->ReqFromBankToFutureByFuture(&field, request_id)
                      : api->ReqFromFutureToBankByFuture(&field, request_id);
  });
  std::memset(field.Password, 0, sizeof field.Password);
  if (rc == 0) return true;
  return kapi::Refuse("ReqMoneyIo失败, RetCode = %d", rc);
}

bool CTradeDispatcher::QueueRequest(const std::string& account_no, int type, const std::string& data, int request_id) {
  std::shared_ptr<TradeSession> session;
  if (!FindSession(account_no, session)) {
    return kapi::Refuse("账户[%s]没有会话, 请求未排队 type=%d", account_no.c_str(), type);
  }
  std::shared_ptr<CInitThread> thread = session->InitThread();
  if (!thread || thread->Ended()) {
    return kapi::Refuse("账户[%s]没有运行中的会话, 请求未排队 type=%d", account_no.c_str(), type);
  }
  if (!thread->Push(type, request_id, data)) {
    return kapi::Refuse("账户[%s]请求过长(%zu字节), 未排队 type=%d", account_no.c_str(), data.size(), type);
  }
  return true;
}

// --- order caches ---

void CTradeDispatcher::CacheOrder(OrderRecord record, int local_no, int session_id, int front_id) {
  const std::string account = record.order.account_no();
  auto stored = std::make_shared<StoredOrder>();
  stored->Pack(record);
  StoreOrder(record, std::move(stored), local_no, session_id, front_id);
  // order_ref is raised atomically, so the session table is not needed under
  // the cache lock.
  std::shared_ptr<TradeSession> session;
  if (FindSession(account, session)) session->RaiseOrderRef(local_no);
}

AccountOrders& CTradeDispatcher::OrdersOf(TradeSession& session, const std::string& account_no) {
  AccountOrders* known = session.orders.load(std::memory_order_acquire);
  if (known != nullptr) return *known;
  AccountOrders& orders = m_mapOrderRef.For(account_no);
  session.orders.store(&orders, std::memory_order_release);
  return orders;
}

void CTradeDispatcher::StoreOrder(const OrderRecord& fields, OrderRecordPtr record, int local_no, int session_id,
                                  int front_id) {
  const std::string& account = fields.order.account_no();
  std::optional<StagedEntry<decltype(m_mapOrderSys)>> by_sys;
  if (!fields.order.sys_order().empty()) {
    by_sys.emplace(OrderKey::ByExchange(account, fields.order.exch(), fields.order.sys_order()),
                   OrderRecordPtr(record));
  }
  AccountOrders& orders = m_mapOrderRef.For(account);
  OrderKey key(account, local_no, session_id, front_id);
  OrderRecordPtr replaced;  // freed after the lock is released
  bool stored = false;
  {
    // Usually the order is known: its entry only takes the new copy.
    std::lock_guard<AdaptiveMutex> guard(orders.lock);
    AccountOrders::Table& by_ref = orders.Settled();
    auto it = by_ref.find(key);
    if (it != by_ref.end()) {
      replaced = std::move(it->second.latest);
      it->second.latest = record;
      stored = true;
    }
  }
  if (!stored) {
    OrderCopies copies;
    copies.latest = record;
    StagedEntry<AccountOrders::Table> entry(std::move(key), std::move(copies));
    std::lock_guard<AdaptiveMutex> guard(orders.lock);
    entry.StoreIn(orders.Settled(),
                  [](OrderCopies& kept, OrderCopies& staged) { std::swap(kept.latest, staged.latest); });
  }
  if (by_sys) {
    std::lock_guard<AdaptiveMutex> guard(m_OrderLock);
    by_sys->StoreIn(m_mapOrderSys);
  }
}

void CTradeDispatcher::StoreSentOrder(AccountOrders& orders, RecordStock::Blank&& blank, const std::string& account_no,
                                      int local_no, int session_id, int front_id) {
  OrderKey& key = blank.entry.key();
  key.account_no = account_no;
  key.local_no = local_no;
  key.session_id = session_id;
  key.front_id = front_id;
  OrderCopies& copies = blank.entry.mapped();
  copies.latest = blank.record;
  copies.sent = std::move(blank.record);
  std::lock_guard<AdaptiveMutex> guard(orders.lock);
  orders.AddSent(std::move(blank.entry));
}

bool CTradeDispatcher::FindOrderByRef(const std::string& account_no, int local_no, int session_id, int front_id,
                                      OrderRecord& record) {
  AccountOrders* orders = m_mapOrderRef.Find(account_no);
  if (orders == nullptr) return false;
  const OrderKey key(account_no, local_no, session_id, front_id);
  OrderRecordPtr found;
  {
    std::lock_guard<AdaptiveMutex> guard(orders->lock);
    AccountOrders::Table& by_ref = orders->Settled();
    auto it = by_ref.find(key);
    if (it == by_ref.end() || it->second.latest == nullptr) return false;
    found = it->second.latest;
  }
  found->Expand(&record);
  return true;
}

std::string CTradeDispatcher::TradingDayOf(const std::string& account_no) {
  AccountOrders* orders = m_mapOrderRef.Find(account_no);
  if (orders == nullptr) return std::string();
  std::lock_guard<AdaptiveMutex> guard(orders->lock);
  return orders->trading_day;
}

std::vector<OrderRecordPtr> CTradeDispatcher::OrdersNumbered(const std::string& account_no,
                                                             const std::string& sys_order, const std::string& day) {
  std::vector<OrderRecordPtr> numbered;
  {
    std::lock_guard<AdaptiveMutex> guard(m_OrderLock);
    for (auto it = m_mapOrderSys.lower_bound(OrderKey::OfAccount(account_no));
         it != m_mapOrderSys.end() && it->first.account_no == account_no; ++it) {
      if (it->first.sys_order == sys_order) numbered.push_back(it->second);
    }
  }
  std::vector<OrderRecordPtr> found;
  for (OrderRecordPtr& r : numbered) {
    const std::string date = r->Order().order_date();
    if (!day.empty() && !date.empty() && date != day) continue;
    found.push_back(std::move(r));
  }
  return found;
}

bool CTradeDispatcher::FindOrderBySys(const std::string& account_no, const std::string& exch,
                                      const std::string& sys_order, OrderRecord& record) {
  OrderRecordPtr found;
  if (!exch.empty()) {
    std::lock_guard<AdaptiveMutex> guard(m_OrderLock);
    auto it = m_mapOrderSys.find(OrderKey::ByExchange(account_no, exch, sys_order));
    if (it == m_mapOrderSys.end()) return false;
    found = it->second;
  } else {
    // Exchanges number their orders each on their own: a number alone means
    // the order that can still be acted on. A finished one of that number on
    // another exchange does not stand in its way.
    std::vector<OrderRecordPtr> numbered = OrdersNumbered(account_no, sys_order, TradingDayOf(account_no));
    if (numbered.size() > 1) {
      numbered.erase(std::remove_if(numbered.begin(), numbered.end(),
                                    [](const OrderRecordPtr& r) { return CST::IsFinishedStatus(r->Order().status()); }),
                     numbered.end());
      if (numbered.size() > 1) {
        return kapi::Refuse("委托号[%s]在多个交易所都有未完成的委托, account_no=%s", sys_order.c_str(),
                            account_no.c_str());
      }
    }
    if (numbered.empty()) return false;
    found = numbered.front();
  }
  found->Expand(&record);
  return true;
}

bool CTradeDispatcher::FindOrderToCancel(const CST::OrderData& order, int current_front, int current_session,
                                         OrderRecord& record) {
  const std::string& account = order.account_no();
  // The caller's own key of the order, when it gives one.
  const bool by_ref = order.local_no() > 0 && order.front_id() != 0 && order.session_id() != 0;
  // A reference alone names an order of the account's current session: a
  // reference is unique only within its session.
  const bool ref_alone =
      order.sys_order().empty() && order.local_no() > 0 && order.front_id() == 0 && order.session_id() == 0;
  auto same_ref = [&](const OrderRecord& r) {
    return r.order.local_no() == order.local_no() && r.front_id == order.front_id() &&
           r.session_id == order.session_id();
  };
  bool found = false;
  if (!order.sys_order().empty()) {
    if (!order.exch().empty() || !by_ref) {
      found = FindOrderBySys(account, order.exch(), order.sys_order(), record);
    } else {
      for (const OrderRecordPtr& r : OrdersNumbered(account, order.sys_order(), TradingDayOf(account))) {
        OrderRecord candidate;
        r->Expand(&candidate);
        if (!same_ref(candidate)) continue;
        record = std::move(candidate);
        found = true;
        break;
      }
    }
    if (found && by_ref && !same_ref(record)) {
      return kapi::Refuse("SendDelOrder 委托号[%s]的委托不是报单引用[%d]的委托, account_no=%s",
                          order.sys_order().c_str(), order.local_no(), account.c_str());
    }
  } else if (by_ref) {
    found = FindOrderByRef(account, order.local_no(), order.session_id(), order.front_id(), record);
  } else if (ref_alone) {
    found = FindOrderByRef(account, order.local_no(), current_session, current_front, record);
    if (found && CST::IsFinishedStatus(record.order.status())) {
      return kapi::Refuse("SendDelOrder 本会话报单引用[%d]的委托已结束(状态%s), account_no=%s", order.local_no(),
                          record.order.status().c_str(), account.c_str());
    }
  }
  if (!found) return false;
  // A row of another trading day never acts on today's order of that number.
  const std::string& asked = order.order_date();
  const std::string& known = record.order.order_date();
  if (!asked.empty() && !known.empty() && asked != known) {
    return kapi::Refuse("SendDelOrder 委托[%s]属于交易日[%s], 不是[%s], account_no=%s", order.sys_order().c_str(),
                        known.c_str(), asked.c_str(), account.c_str());
  }
  return true;
}

void CTradeDispatcher::KnownCopies(const CST::OrderData& answer, int session_id, int front_id, bool same_latest,
                                   OrderRecordPtr& known, OrderRecordPtr& sent) {
  known.reset();
  sent.reset();
  const OrderKey by_ref(answer.account_no(), answer.local_no(), session_id, front_id);
  if (AccountOrders* orders = m_mapOrderRef.Find(answer.account_no())) {
    std::lock_guard<AdaptiveMutex> guard(orders->lock);
    AccountOrders::Table& table = orders->Settled();
    auto ref = table.find(by_ref);
    if (ref != table.end()) {
      const OrderCopies& copies = ref->second;
      known = copies.latest;
      sent = copies.sent;
    }
  }
  // Parsed outside the locks.
  if (known != nullptr && same_latest && !SameOrder(known->Order(), answer)) known.reset();
  if (known != nullptr) {
    sent.reset();
  } else if (!answer.sys_order().empty()) {
    OrderRecordPtr numbered;
    {
      std::lock_guard<AdaptiveMutex> guard(m_OrderLock);
      auto sys = m_mapOrderSys.find(OrderKey::ByExchange(answer.account_no(), answer.exch(), answer.sys_order()));
      if (sys != m_mapOrderSys.end()) numbered = sys->second;
    }
    if (numbered != nullptr && SameOrder(numbered->Order(), answer)) known = std::move(numbered);
  }
  if (sent != nullptr) {
    const CST::OrderData asked = sent->Order();
    if (asked.contract() != answer.contract() || asked.bs_flag() != answer.bs_flag() || asked.vol() != answer.vol() ||
        asked.price() != answer.price()) {
      sent.reset();
    }
  }
}

bool CTradeDispatcher::FindReturnedOrder(const CST::OrderData& answer, int session_id, int front_id,
                                         OrderRecord& record) {
  OrderRecordPtr known, sent;
  KnownCopies(answer, session_id, front_id, false, known, sent);
  if (known != nullptr) {
    known->Expand(&record);
    return true;
  }
  if (sent == nullptr) return false;
  sent->Expand(&record);
  return true;
}

bool CTradeDispatcher::MergeKnownOrder(OrderRecord& record) {
  OrderRecordPtr known, sent;
  KnownCopies(record.order, record.session_id, record.front_id, true, known, sent);
  if (known == nullptr) {
    if (sent == nullptr) return false;
    CopyCallerNumbers(sent->Order(), record.order);
    return true;
  }
  CST::OrderData merged = known->Order();
  merged.MergeFrom(record.order);
  record.order = std::move(merged);
  // What the exchange reported traded never goes back, and the trades
  // counted so far stay counted: an answer built before or after them is one
  // more report, not a new count.
  record.traded_reported = std::max(record.traded_reported, known->traded_reported);
  record.traded_counted = known->traded_counted;
  record.counted_trades = known->counted_trades;
  return true;
}

void CTradeDispatcher::StartTradingDay(const std::string& account_no, const std::string& day) {
  if (day.empty()) return;
  AccountOrders& orders = m_mapOrderRef.For(account_no);
  size_t forgotten = 0;
  {
    // What is forgotten is freed after the locks are released.
    AccountOrders::Table by_ref;
    std::vector<OrderRecordPtr> by_sys;
    {
      std::lock_guard<AdaptiveMutex> guard(orders.lock);
      if (orders.trading_day == day) return;
      const bool next_day = !orders.trading_day.empty();
      orders.trading_day = day;
      if (!next_day) return;
      by_ref.swap(orders.Settled());
    }
    {
      std::lock_guard<AdaptiveMutex> guard(m_OrderLock);
      auto it = m_mapOrderSys.lower_bound(OrderKey::OfAccount(account_no));
      while (it != m_mapOrderSys.end() && it->first.account_no == account_no) {
        by_sys.push_back(std::move(it->second));
        it = m_mapOrderSys.erase(it);
      }
    }
    forgotten = by_ref.size();
    Log("账户[%s]进入交易日[%s], 忘记上一交易日的%zu笔委托", account_no.c_str(), day.c_str(), forgotten);
  }
  // A busy day's orders leave the heap's free memory spread over many pages:
  // the pages wholly free go back to the system.
  if (forgotten >= kTrimAfterOrders) malloc_trim(0);
}

void CTradeDispatcher::EraseAccountOrders(const std::string& account_no) {
  AccountOrders* orders = m_mapOrderRef.Find(account_no);
  if (orders == nullptr) return;
  // The latest copies go; the copies as sent stay. What is dropped is freed
  // after the lock is released.
  std::vector<OrderRecordPtr> dropped;
  std::vector<AccountOrders::Table::node_type> erased;
  std::lock_guard<AdaptiveMutex> guard(orders->lock);
  AccountOrders::Table& by_ref = orders->Settled();
  dropped.reserve(by_ref.size());
  for (auto it = by_ref.begin(); it != by_ref.end();) {
    if (it->second.latest != nullptr) dropped.push_back(std::move(it->second.latest));
    if (it->second.sent == nullptr) {
      erased.push_back(by_ref.extract(it++));
    } else {
      ++it;
    }
  }
}
