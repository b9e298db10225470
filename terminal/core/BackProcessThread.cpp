#include "BackProcessThread.h"

#include <ace/Message_Block.h>
#include <ace/Reactor.h>
#include <google/protobuf/io/coded_stream.h>
#include <pthread.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CoreMessages.h"
#include "GlobleData.h"
#include "Log.h"

namespace {
constexpr size_t kBlockSize = sizeof(BackProcessMsg);
constexpr size_t kHighWaterMark = 5120000;
const char kChangePriceTimeoutText[] = "30秒内未收到撤单回报，未按新价格下单";
}  // namespace

CBackProcessThread::CBackProcessThread(CGlobleData& store) : m_store(store) {}

CBackProcessThread::~CBackProcessThread() { Stop(); }

int CBackProcessThread::Start() {
  if (m_bStarted) return 0;
  m_bStop = false;
  // The process's reactor is made here, before the thread reads it: two
  // workers starting at once must not both make it.
  ACE_Reactor::instance();
  msg_queue()->activate();
  int rc = activate(THR_NEW_LWP | THR_JOINABLE, 1);
  m_bStarted = (rc == 0);
  return rc;
}

void CBackProcessThread::Stop() {
  if (!m_bStarted) return;
  m_bStop = true;
  auto* stop = new ACE_Message_Block(kBlockSize, ACE_Message_Block::MB_STOP);
  if (putq(stop) == -1) stop->release();
  wait();
  // The loop may have ended on the flag before it took the stop block: left
  // queued, that block would end the next start's thread at once.
  msg_queue()->flush();
  m_bStarted = false;
}

namespace {

// A change of price waiting for its cancel carries the tick count of its
// request in the record's inner_no, which orders leave unused.
void SetFiledAt(CST::OrderData& request, DWORD tick) { request.set_inner_no(static_cast<int32_t>(tick)); }
DWORD FiledAt(const CST::OrderData& request) { return static_cast<DWORD>(request.inner_no()); }

}  // namespace

bool CBackProcessThread::ChangePrice(CST::OrderData& request, std::string& text) {
  SetFiledAt(request, Now());

  CST::OrderData working;
  // The account's orders are being read again after its login.
  if (Store().IsStartingUp(request.account_no())) {
    text = "正在初始化";
    return false;
  }
  if (!Store().FindOrder(request, working)) {
    text = "本地委托单不存在!";
    return false;
  }
  if (!CST::IsWorkingStatus(working.status())) {
    text = "委托单的状态不允许改价!";
    return false;
  }
  // The cancel's own refusal comes first, as without the check.
  if (!Store().IsLoggedIn(working.account_no())) {
    text = "客户未登录!";
    return false;
  }
  // A price the exchange must refuse would cost the order: checked before
  // the cancel, on every path that re-prices.
  if (!Store().CheckNewPrice(working.contract(), request.price(), text)) return false;
  // Waits under the live order's whole name, with its contract and side.
  CST::OrderData pending = working;
  pending.set_price(request.price());
  pending.set_vol(request.vol());
  pending.set_algo_no(request.algo_no());
  SetFiledAt(pending, FiledAt(request));
  const OrderKey key = SessionOrderKeyOf(working);
  m_mapChangePrice.Set(key, pending);
  CST::OrderData cancel = OrderNameOf(working);
  const bool sent = Store().SendDelOrder(cancel, text);
  request.set_private_no(cancel.private_no());
  if (!sent) {
    // Nothing was cancelled: a later manual cancel must not resend this.
    m_mapChangePrice.Erase(key);
    return false;
  }
  return true;
}

void CBackProcessThread::SetFundRefresh(const std::string& account_no) {
  if (account_no.empty()) return;
  m_mapFundRefresh.Set(account_no, Now());
}

bool CBackProcessThread::PutCancelledOrder(const CST::OrderData& order) { return PutOrder(BPM_CANCELLED_ORDER, order); }

bool CBackProcessThread::PutCancelRefused(const CST::OrderData& order, const std::string& text) {
  CST::OrderData refused(order);
  refused.set_status_msg(text);
  // The order matters more than its text.
  if (refused.ByteSizeLong() > kBackProcessDataSize) refused.clear_status_msg();
  return PutOrder(BPM_CANCEL_REFUSED, refused);
}

bool CBackProcessThread::PutOrder(int32_t type, const CST::OrderData& order) {
  const size_t size = order.ByteSizeLong();
  if (size > kBackProcessDataSize) {
    PrintLog("撤单回报过长(%d字节)，不能交给改价线程 account_no = %s sys_order = %s", static_cast<int>(size),
             order.account_no().c_str(), order.sys_order().c_str());
    return false;
  }
  auto* block = new ACE_Message_Block(kBlockSize, ACE_Message_Block::MB_DATA);
  BackProcessMsg msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.type = type;
  order.SerializeToArray(msg.data, static_cast<int>(kBackProcessDataSize));
  block->copy(reinterpret_cast<const char*>(&msg), sizeof(msg));
  if (putq(block) == -1) {
    block->release();
    return false;
  }
  return true;
}

bool CBackProcessThread::DecodeOrder(const BackProcessMsg& msg, CST::OrderData& order) {
  // The encoding ends at the first zero byte where a field tag is expected.
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(msg.data),
                                            static_cast<int>(kBackProcessDataSize));
  order.Clear();
  if (!order.MergePartialFromCodedStream(&in)) return false;
  return in.LastTagWas(0) || in.ConsumedEntireMessage() ||
         in.CurrentPosition() == static_cast<int>(kBackProcessDataSize);
}

int CBackProcessThread::svc() {
  pthread_setname_np(pthread_self(), "back process");
  msg_queue()->low_water_mark(0);
  msg_queue()->high_water_mark(kHighWaterMark);
  const ACE_Time_Value second(1);
  m_nTimerID = ACE_Reactor::instance()->schedule_timer(this, &m_nTimerID, second, second);

  while (!m_bStop) {
    ACE_Message_Block* block = nullptr;
    if (getq(block) == -1) {
      if (msg_queue()->deactivated()) break;
      continue;
    }
    if (block->msg_type() == ACE_Message_Block::MB_STOP) {
      block->release();
      break;
    }
    if (block->length() >= kBlockSize) {
      BackProcessMsg msg;
      std::memcpy(&msg, block->rd_ptr(), sizeof(msg));
      if (msg.type == BPM_CANCELLED_ORDER || msg.type == BPM_CANCEL_REFUSED) {
        CST::OrderData order;
        if (!DecodeOrder(msg, order)) {
          PrintLog("改价线程收到无法解析的撤单回报，已丢弃");
        } else if (msg.type == BPM_CANCELLED_ORDER) {
          OnOrderCancelled(order);
        } else {
          OnCancelRefused(order);
        }
      }
    }
    block->release();
  }

  if (m_nTimerID != -1) ACE_Reactor::instance()->cancel_timer(m_nTimerID, nullptr, 0);
  m_nTimerID = 0;
  return 0;
}

void CBackProcessThread::OnOrderCancelled(CST::OrderData cancelled) {
  if (!CST::IsCancelledStatus(cancelled.status())) return;
  // Taken once: the same cancel reported twice sends one new order.
  CST::OrderData request;
  if (!m_mapChangePrice.Take(SessionOrderKeyOf(cancelled), request)) return;
  // The name matched; a record of another contract or side is not this order.
  if (cancelled.contract() != request.contract() || cancelled.bs_flag() != request.bs_flag()) {
    PrintLog("改价指令与撤单回报不符，不再下单 account_no = %s exch = %s sys_order = %s",
             cancelled.account_no().c_str(), cancelled.exch().c_str(), cancelled.sys_order().c_str());
    return;
  }

  // The cancel return's count of fills may lag the deal returns the store
  // has counted: what traded is the larger, and only the rest goes again.
  int32_t traded = cancelled.cvol();
  CST::OrderData live;
  if (Store().FindOrder(OrderNameOf(cancelled), live) && live.cvol() > traded) traded = live.cvol();
  const int32_t untraded = cancelled.vol() - traded;
  int32_t volume = untraded;
  if (request.vol() > 0 && request.vol() < untraded) volume = request.vol();
  if (volume <= 0) return;
  PrintLog("改价指令 原委托单 account_no = %s local_no = %d  vol = %d  price = %s ,新委托单 vol =%d price = %s ",
           cancelled.account_no().c_str(), cancelled.local_no(), cancelled.vol(),
           Store().LogPriceText(cancelled.contract(), cancelled.price()).c_str(), volume,
           Store().LogPriceText(cancelled.contract(), request.price()).c_str());
  cancelled.set_vol(volume);
  cancelled.set_price(request.price());
  cancelled.set_local_no(0);
  cancelled.set_sys_order("");
  cancelled.set_order_time("");
  cancelled.set_cprice(0);
  cancelled.set_nvol(volume);
  cancelled.set_cvol(0);
  cancelled.set_algo_no(request.algo_no());
  std::string text;
  if (!Store().SendOrder(cancelled, text)) PrintLog("改价指令发送失败!");
  // What went out of it keeps its batch across a crash.
  if (cancelled.algo_no() > 0) Store().SaveOrderBatch();
}

void CBackProcessThread::OnCancelRefused(const CST::OrderData& refused) {
  CST::OrderData request;
  if (!m_mapChangePrice.Take(SessionOrderKeyOf(refused), request)) {
    // Off the book already, by another cancel (a second change of price whose
    // cancel came first re-sent it): the order no longer stands at its old
    // price, so this refusal is no failure to tell.
    CST::OrderData live;
    if (Store().FindOrder(OrderNameOf(refused), live) && CST::IsCancelledStatus(live.status())) {
      PrintLog("撤单被拒绝，委托单已撤销 account_no = %s exch = %s sys_order = %s 原因: %s",
               refused.account_no().c_str(), refused.exch().c_str(), refused.sys_order().c_str(),
               refused.status_msg().c_str());
      return;
    }
    // A plain cancel: the trader learns that the order still stands, and why.
    if (const HWND main = GetMainWnd()) {
      auto order = std::make_unique<CST::OrderData>(refused);
      order->clear_status_msg();
      PostWindowMessage<WM_CANCEL_REFUSED>(main, std::make_unique<std::string>(refused.status_msg()), std::move(order));
    }
    return;
  }
  PrintLog("改价撤单被拒绝，改价结束 account_no = %s exch = %s sys_order = %s 原因: %s", refused.account_no().c_str(),
           refused.exch().c_str(), refused.sys_order().c_str(), refused.status_msg().c_str());
  const HWND main = GetMainWnd();
  if (main == nullptr) return;
  // The request's record: the order as it was re-priced; the reason is the text.
  PostWindowMessage<WM_CHANGE_PRICE_REFUSED>(main, std::make_unique<std::string>(refused.status_msg()),
                                             std::make_unique<CST::OrderData>(std::move(request)));
}

int CBackProcessThread::handle_timeout(const ACE_Time_Value&, const void*) {
  // Only the due accounts are copied out (a copy of the whole map was most
  // of an idle terminal's timer cost); the queries go after the lock.
  std::vector<std::string> due;
  DWORD now = Now();
  m_mapFundRefresh.VisitAll([&](const std::string& account_no, DWORD queried) {
    if (static_cast<int32_t>(now - queried) >= static_cast<int32_t>(kFundRefreshMs)) due.push_back(account_no);
  });
  for (const std::string& account_no : due) {
    CST::ReqQryFund req;
    req.set_account_no(account_no);
    std::string text;
    Store().QueryFund(req, text);
  }

  const auto requests = m_mapChangePrice.Snapshot();
  now = Now();
  for (const auto& entry : requests) {
    const CST::OrderData& r = entry.second;
    if (static_cast<int32_t>(now - FiledAt(r)) <= static_cast<int32_t>(kChangePriceTimeoutMs)) continue;
    // Only the request that timed out: a newer one of the order stays.
    bool erased = false;
    {
      std::lock_guard<std::recursive_mutex> guard(m_mapChangePrice.m_Lock);
      CST::OrderData current;
      if (m_mapChangePrice.Get(entry.first, current) && FiledAt(current) == FiledAt(r))
        erased = m_mapChangePrice.Erase(entry.first);
    }
    if (!erased) continue;
    PrintLog("改价单超时 account_no =%s localno =%d", r.account_no().c_str(), r.local_no());
    // The trader learns that the new order did not go: the cancel may still
    // come, and then nothing is sent again.
    if (const HWND main = GetMainWnd()) {
      PostWindowMessage<WM_CHANGE_PRICE_REFUSED>(main, std::make_unique<std::string>(kChangePriceTimeoutText),
                                                 std::make_unique<CST::OrderData>(r));
    }
  }
  return 0;
}
