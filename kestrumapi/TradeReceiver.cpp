#include "TradeReceiver.h"

#include <cstdlib>
#include <cstring>

#include "ApiLog.h"
#include "InitThread.h"
#include "TradeDispatcher.h"

using kapi::Log;

namespace {

int ErrorId(const CThostFtdcRspInfoField* info) { return info ? info->ErrorID : 0; }
std::string ErrorText(const CThostFtdcRspInfoField* info) { return info ? std::string(info->ErrorMsg) : std::string(); }

// CTP's decimal order reference; 0 when it holds no usable reference.
long long ParseRef(const char* text) {
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  return end == text ? 0 : value;
}

std::string Trim(const char* text) {
  std::string s(text);
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

std::string OffsetLetter(char c) {
  if (c == THOST_FTDC_OF_Open) return CST::EO_FLAG_OPEN;
  if (c == THOST_FTDC_OF_Close || c == THOST_FTDC_OF_CloseYesterday) return CST::EO_FLAG_CLOSE;
  return CST::EO_FLAG_CLOSE_TODAY;
}

std::string HedgeLetter(char c) {
  return c == THOST_FTDC_HF_Speculation ? CST::SH_FLAG_SPECULATION : CST::SH_FLAG_HEDGE;
}

}  // namespace

CTradeReceiver::CTradeReceiver() {}

CTradeReceiver::~CTradeReceiver() {}

bool CTradeReceiver::WaitConnected(int timeout_ms) {
  ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(0, timeout_ms * 1000);
  return m_ConnectedEvent.wait(&deadline, 1) == 0;
}

void CTradeReceiver::GiveStartUpSignal(int event, int nRequestID, bool bIsLast) {
  if (!bIsLast || nRequestID != START_UP_REQUEST_ID) return;
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(m_AccountLogin.account_no(), session)) return;
  if (std::shared_ptr<CInitThread> thread = session->InitThread()) {
    thread->Signal(static_cast<CInitThread::Event>(event));
  }
}

void CTradeReceiver::OnFrontConnected() {
  m_ConnectedEvent.signal();
  Log("Trade OnFrontConnected %s ", m_AccountLogin.account_no().c_str());
  if (m_AccountLogin.account_no().empty()) return;
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  dispatcher->EraseAccountOrders(m_AccountLogin.account_no());
  dispatcher->ReqUserLogin(m_AccountLogin.account_no());
}

void CTradeReceiver::OnFrontDisconnected(int nReason) {
  Log("Trade OnFrontDisconnected, reason code : 0x%X", nReason);
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  if (dispatcher->FindSession(m_AccountLogin.account_no(), session)) {
    session->logged_in.store(false);
    if (std::shared_ptr<CInitThread> thread = session->InitThread()) thread->NotifyFrontLost();
  }
  KestrumApi* target = dispatcher->Callback();
  if (target != nullptr && !m_bReplacing.load()) {
    std::string account = m_AccountLogin.account_no();
    try {
      target->OnDisconnected(account);
    } catch (...) {
      Log("OnFrontDisconnected except");
    }
  }
}

void CTradeReceiver::OnHeartBeatWarning(int nTimeLapse) { Log("OnHeartBeatWarning:nTimeLapse=[%d]", nTimeLapse); }

void CTradeReceiver::OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo,
                                    int nRequestID, bool bIsLast) {
  CThostFtdcRspUserLoginField empty;
  std::memset(&empty, 0, sizeof empty);
  const CThostFtdcRspUserLoginField& rsp = pRspUserLogin ? *pRspUserLogin : empty;
  Log("Trade OnRspUserLogin: %s, MaxLocalOrderNo=[%s], RequestID=[%d]", rsp.UserID, rsp.MaxOrderRef, nRequestID);
  std::string text = ErrorText(pRspInfo);
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  std::shared_ptr<TradeSession> session;
  if (ErrorId(pRspInfo) != 0) {
    Log("Failed to login, errorcode=%d errormsg=%s requestid=%d chain=%d", ErrorId(pRspInfo), text.c_str(),
        nRequestID, bIsLast ? 1 : 0);
    if (dispatcher->FindSession(rsp.UserID, session)) session->logged_in.store(false);
    if (KestrumApi* target = dispatcher->Callback()) {
      CST::RspLogin refused;
      refused.set_account_no(m_AccountLogin.account_no());
      refused.set_broker_id(m_AccountLogin.broker_id());
      try {
        target->OnRspLogin(refused, ErrorId(pRspInfo), text);
      } catch (...) {
        Log("OnRspUserLogin except");
      }
    }
    return;
  }
  bool found = dispatcher->FindSession(rsp.UserID, session);
  if (found) {
    session->front_id.store(rsp.FrontID);
    session->session_id.store(rsp.SessionID);
    long long max_ref = ParseRef(rsp.MaxOrderRef);
    if (max_ref >= 0 && max_ref < INT_MAX) {
      session->order_ref.store(static_cast<int>(max_ref));
    } else {
      // Any reference we could send might repeat one the front already has.
      Log("MaxOrderRef[%s]无效, 账户[%s]不能再报单", rsp.MaxOrderRef, rsp.UserID);
      session->order_ref.store(INT_MAX - 1);
    }
    session->logged_in.store(true);
  }
  m_RspLogin.Clear();
  m_RspLogin.set_shfe_time(rsp.SHFETime);
  m_RspLogin.set_dce_time(rsp.DCETime);
  m_RspLogin.set_zce_time(rsp.CZCETime);
  m_RspLogin.set_cffe_time(rsp.FFEXTime);
  m_RspLogin.set_trade_date(rsp.TradingDay);
  m_RspLogin.set_account_no(rsp.UserID);
  m_nSessionId = rsp.SessionID;
  m_nFrontId = rsp.FrontID;
  if (KestrumApi* target = dispatcher->Callback()) {
    try {
      target->OnRspLogin(m_RspLogin, 0, text);
    } catch (...) {
      Log("OnRspUserLogin except");
    }
  }
  if (found) {
    if (std::shared_ptr<CInitThread> thread = session->InitThread()) thread->Signal(CInitThread::START);
  }
}

void CTradeReceiver::OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo,
                                     int nRequestID, bool) {
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  KestrumApi* target = m_bReplacing.load() ? nullptr : dispatcher->Callback();
  if (target != nullptr) {
    CST::RspLogOut rsp;
    rsp.set_account_no(pUserLogout ? pUserLogout->UserID : "");
    try {
      target->OnRspLogOut(rsp, ErrorId(pRspInfo), ErrorText(pRspInfo));
    } catch (...) {
      Log("OnRspUserLogout except");
    }
  }
  if (ErrorId(pRspInfo) == 0) {
    std::shared_ptr<TradeSession> session;
    if (dispatcher->FindSession(m_AccountLogin.account_no(), session)) session->logged_in.store(false);
  }
  Log("Trade OnRspUserLogout:RequestID=[%d]", nRequestID);
}

void CTradeReceiver::OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField*, CThostFtdcRspInfoField* pRspInfo,
                                                int, bool bIsLast) {
  if (!bIsLast) return;
  std::shared_ptr<TradeSession> session;
  if (!CTradeDispatcher::Instance()->FindSession(m_AccountLogin.account_no(), session)) return;
  if (std::shared_ptr<CInitThread> thread = session->InitThread()) thread->SignalSettlement(ErrorId(pRspInfo) == 0);
}

void CTradeReceiver::OnRspQryInvestorPosition(CThostFtdcInvestorPositionField*, CThostFtdcRspInfoField*,
                                              int nRequestID, bool bIsLast) {
  Log("OnRspQryClientPosition:RequestID=[%d], Last=[%d]", nRequestID, bIsLast ? 1 : 0);
  GiveStartUpSignal(CInitThread::POSITION, nRequestID, bIsLast);
}

void CTradeReceiver::OnRspQryOrder(CThostFtdcOrderField*, CThostFtdcRspInfoField*, int nRequestID, bool bIsLast) {
  GiveStartUpSignal(CInitThread::ORDER, nRequestID, bIsLast);
}

void CTradeReceiver::OnRspQryTrade(CThostFtdcTradeField*, CThostFtdcRspInfoField*, int nRequestID, bool bIsLast) {
  GiveStartUpSignal(CInitThread::TRADE, nRequestID, bIsLast);
}

void CTradeReceiver::OnRspQryInvestor(CThostFtdcInvestorField*, CThostFtdcRspInfoField*, int nRequestID,
                                      bool bIsLast) {
  GiveStartUpSignal(CInitThread::INVESTOR, nRequestID, bIsLast);
}

void CTradeReceiver::OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool) {
  Log("OnRspError:ErrorCode=[%d], ErrorMsg=[%s], RequestID=[%d]", ErrorId(pRspInfo), ErrorText(pRspInfo).c_str(),
      nRequestID);
}

void CTradeReceiver::OnRtnOrder(CThostFtdcOrderField* pOrder) {
  if (pOrder == nullptr) return;
  Log("OnRtnOrder: OrderSysID=[%s], LocalOrderNo=[%s], OrderStatus=[%c], UserID=[%s]", pOrder->OrderSysID,
      pOrder->OrderRef, pOrder->OrderStatus, pOrder->UserID);
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  try {
    long long ref = ParseRef(pOrder->OrderRef);
    CST::OrderData built;
    built.set_account_no(pOrder->InvestorID);
    built.set_contract(pOrder->InstrumentID);
    built.set_local_no(IsValidOrderRef(ref) ? static_cast<int>(ref) : 0);
    built.set_price(pOrder->LimitPrice);
    built.set_vol(pOrder->VolumeTotalOriginal);
    built.set_cvol(0);
    built.set_nvol(pOrder->VolumeTotalOriginal);
    built.set_bs_flag(std::string(1, pOrder->Direction));
    built.set_eo_flag(OffsetLetter(pOrder->CombOffsetFlag[0]));
    built.set_sh_flag(HedgeLetter(pOrder->CombHedgeFlag[0]));
    built.set_order_date(pOrder->TradingDay);
    built.set_order_time(pOrder->InsertTime);
    built.set_exch(pOrder->ExchangeID);
    built.set_sys_order(Trim(pOrder->OrderSysID));
    built.set_status_msg(pOrder->StatusMsg);
    built.set_front_id(pOrder->FrontID);
    built.set_session_id(pOrder->SessionID);
    built.set_del_time("");
    built.set_seat_no("");
    built.set_client_id("");
    built.set_rsp_time("");
    built.set_order_type("");
    built.set_match_property("");
    int error_id = 0;
    switch (pOrder->OrderStatus) {
      case THOST_FTDC_OST_AllTraded:
      case THOST_FTDC_OST_PartTradedQueueing:
      case THOST_FTDC_OST_PartTradedNotQueueing:
      case THOST_FTDC_OST_NoTradeQueueing:
      case THOST_FTDC_OST_NoTradeNotQueueing:
        built.set_status(CST::ORDER_STATUS_ENTERED);
        break;
      case THOST_FTDC_OST_Canceled:
        if (pOrder->OrderSubmitStatus == THOST_FTDC_OSS_InsertRejected) {
          built.set_status(CST::ORDER_STATUS_ERROR);
          error_id = 4;
        } else {
          built.set_status(pOrder->VolumeTraded > 0 ? CST::ORDER_STATUS_PART_CANCELLED : CST::ORDER_STATUS_CANCELLED);
          built.set_del_time(pOrder->CancelTime);
        }
        break;
      case THOST_FTDC_OST_Unknown:
        return;
      default:
        Log("OnRtnOrder: LocalOrderNo=[%s], OrderStatus=[%c], unknown status", pOrder->OrderLocalID,
            pOrder->OrderStatus);
        return;
    }
    if (!IsValidOrderRef(ref)) {
      Log("OnRtnOrder: OrderRef=[%s] 无效, 不缓存", pOrder->OrderRef);
      return;
    }
    CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
    OrderRecord record;
    if (dispatcher->FindOrderByRef(built.account_no(), built.local_no(), pOrder->SessionID, pOrder->FrontID, record)) {
      CST::OrderData& cached = record.order;
      cached.set_status(built.status());
      cached.set_sys_order(built.sys_order());
      cached.set_order_time(built.order_time());
      cached.set_order_date(built.order_date());
      cached.set_del_time(built.del_time());
      cached.set_exch(built.exch());
      cached.set_eo_flag(built.eo_flag());
      cached.set_status_msg(built.status_msg());
      cached.set_front_id(built.front_id());
      cached.set_session_id(built.session_id());
    } else {
      record.order = built;
    }
    record.front_id = pOrder->FrontID;
    record.session_id = pOrder->SessionID;
    record.SetSysOrderId(pOrder->OrderSysID);
    dispatcher->CacheOrder(record, record.order.local_no(), pOrder->SessionID, pOrder->FrontID);
    const std::string text = pOrder->StatusMsg;
    const std::string& status = record.order.status();
    if (status == CST::ORDER_STATUS_ENTERED || status == CST::ORDER_STATUS_ERROR) {
      target->OnRspOrder(record.order, error_id, record.order.private_no(), text);
    } else {
      target->OnRspDelOrder(record.order, error_id, record.order.private_no(), text);
    }
  } catch (...) {
    Log("OnRtnOrder except");
  }
}
