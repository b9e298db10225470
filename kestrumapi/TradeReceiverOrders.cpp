// Order and trade returns: CTP order states become status letters, each return
// is merged into the library's cached copy of the order, and the caller gets
// OnRspOrder, OnRspDelOrder or OnRspDeal.
#include <algorithm>
#include <cstring>

#include "CtpFields.h"
#include "TradeDispatcher.h"
#include "TradeReceiver.h"
#include "TradeReceiverConvert.h"

using kapi::CopyField;
using kapi::ErrorId;
using kapi::ErrorText;
using kapi::Guarded;
using kapi::Log;

// Only a refused insert is acted on: with error 0 the call logs and returns, so an accepted
// answer, including the one OnRtnOrder builds for an order without an exchange number, raises
// nothing. A refusal updates the cached order found by reference in this session, or caches the
// order built from the answer, and then raises OnRspOrder with the front's error.
void CTradeReceiver::OnRspOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo,
                                      int nRequestID, bool) {
  Guarded("OnRspOrderInsert", [&] {
    // A zeroed record lets the log line and the built order read fields even when CTP passes no
    // input order; such a refusal is still dropped further down.
    CThostFtdcInputOrderField empty;
    std::memset(&empty, 0, sizeof empty);
    const CThostFtdcInputOrderField& in = pInputOrder ? *pInputOrder : empty;
    Log("OnRspOrderInsert:RequestID=[%d], OrderLocalID=[%s], UserID=[%s]", nRequestID, in.OrderRef, in.UserID);
    CST::OrderData built;
    built.set_contract(in.InstrumentID);
    built.set_account_no(in.UserID);
    built.set_local_no(kapi::DecimalValue(in.OrderRef));
    built.set_price(in.LimitPrice);
    built.set_vol(in.VolumeTotalOriginal);
    built.set_nvol(in.VolumeTotalOriginal);
    built.set_bs_flag(kapi::DirectionLetter(in.Direction));
    built.set_eo_flag(kapi::OffsetLetter(in.CombOffsetFlag[0]));
    built.set_sh_flag(kapi::HedgeLetter(in.CombHedgeFlag[0]));
    const int error_id = ErrorId(pRspInfo);
    if (error_id == 0) return;
    const std::string text = ErrorText(pRspInfo);
    Log("==>ErrorCode=[%d], ErrorMsg=[%s]", error_id, text.c_str());
    built.set_status(CST::ORDER_STATUS_ERROR);
    built.set_status_msg(text);

    if (pInputOrder == nullptr) {
      Log("OnRspOrderInsert: 请求[%d]的拒绝没有报单记录, 丢弃", nRequestID);
      return;
    }
    CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
    OrderRecord record;
    // The refused order as sent, by its reference in this session.
    if (dispatcher->FindReturnedOrder(built, m_nSessionId, m_nFrontId, record)) {
      // Fields other than status, offset and message keep their cached values.
      record.order.set_status(CST::ORDER_STATUS_ERROR);
      record.order.set_eo_flag(built.eo_flag());
      // The caller shows why the front refused it.
      record.order.set_status_msg(text);
    } else {
      // Not cached yet: the order comes from the answer alone, with no exchange or exchange
      // number.
      record.order = built;
    }
    // The check reads the merged record, so for a cached order its cached account decides, not the
    // answer's UserID.
    if (ForeignAccount(record.order.account_no().c_str(), "OnRspOrderInsert")) return;
    // Cached before the target is called, and cached even when no target is registered.
    dispatcher->CacheOrder(record, record.order.local_no(), m_nSessionId, m_nFrontId);
    if (KestrumApi* target = dispatcher->Callback()) {
      target->OnRspOrder(record.order, error_id, record.order.private_no(), text);
    }
  });
}

// Maps the return by the return table, merges it into the cached order and raises OnRspDelOrder
// for cancelled states or OnRspOrder for all others.
void CTradeReceiver::OnRtnOrder(CThostFtdcOrderField* pOrder) {
  if (pOrder == nullptr) {
    Log("OnRtnOrder: 没有记录");
    return;
  }
  Log("OnRtnOrder: OrderSysID=[%s], LocalOrderNo=[%s], OrderStatus=[%c], UserID=[%s]", pOrder->OrderSysID,
      pOrder->OrderRef, pOrder->OrderStatus, pOrder->UserID);
  if (ForeignAccount(pOrder->InvestorID, "OnRtnOrder")) return;
  const kapi::ReturnStatus mapped = kapi::MapReturnStatus(*pOrder);
  switch (mapped.action) {
    case kapi::ReturnAction::RAISE:
      break;
    case kapi::ReturnAction::INSERT_ACK: {
      // Rebuilt as the input record of an accepted insert with a zeroed error record and handed to
      // OnRspOrderInsert; this switch runs outside Guarded, but that method guards itself.
      CThostFtdcInputOrderField ack;
      std::memset(&ack, 0, sizeof ack);
      CopyField(ack.BrokerID, pOrder->BrokerID);
      CopyField(ack.InvestorID, pOrder->InvestorID);
      CopyField(ack.InstrumentID, pOrder->InstrumentID);
      CopyField(ack.OrderRef, pOrder->OrderRef);
      CopyField(ack.UserID, pOrder->UserID);
      ack.Direction = pOrder->Direction;
      CopyField(ack.CombOffsetFlag, pOrder->CombOffsetFlag);
      CopyField(ack.CombHedgeFlag, pOrder->CombHedgeFlag);
      ack.LimitPrice = pOrder->LimitPrice;
      ack.VolumeTotalOriginal = pOrder->VolumeTotalOriginal;
      CopyField(ack.GTDDate, pOrder->GTDDate);
      ack.RequestID = pOrder->RequestID;
      CThostFtdcRspInfoField ok;
      std::memset(&ok, 0, sizeof ok);
      OnRspOrderInsert(&ack, &ok, pOrder->RequestID, true);
      return;
    }
    // Unknown status with a nonzero exchange number: nothing is raised or cached.
    case kapi::ReturnAction::IGNORE:
      return;
    case kapi::ReturnAction::UNKNOWN:
      Log("OnRtnOrder: LocalOrderNo=[%s], OrderStatus=[%c], unknown status", pOrder->OrderLocalID, pOrder->OrderStatus);
      return;
  }
  // Without a registered target the return is not merged into the cache either.
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  KestrumApi* target = dispatcher->Callback();
  if (target == nullptr) return;
  Guarded("OnRtnOrder", [&] {
    CST::OrderData built = kapi::OrderFromReturn(*pOrder);
    built.set_status(mapped.letter);
    if (mapped.cancel_time) built.set_del_time(pOrder->CancelTime);
    OrderRecord record;
    // Looked up with the session and front of the return itself, not with this receiver's ids.
    if (dispatcher->FindReturnedOrder(built, pOrder->SessionID, pOrder->FrontID, record)) {
      // Only fields a return can change are copied; volumes, price and the caller's numbers stay
      // as cached.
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
    // The ids and exchange number are set on the record for every return, whether found or new.
    record.front_id = pOrder->FrontID;
    record.session_id = pOrder->SessionID;
    record.SetSysOrderId(pOrder->OrderSysID);
    // The exchange's count of the fills, which may be ahead of their trade
    // returns (or behind them, in a return held up on the way).
    record.traded_reported = std::max(record.traded_reported, pOrder->VolumeTraded);
    // traded_reported was only raised by max, never lowered: a cached 5 with a late return saying
    // 3 stays 5, and SettleFills sees that count.
    record.SettleFills();
    dispatcher->CacheOrder(record, record.order.local_no(), pOrder->SessionID, pOrder->FrontID);
    const std::string text = pOrder->StatusMsg;
    // A status that CST::IsCancelledStatus accepts goes to OnRspDelOrder with the table's error
    // id; any other goes to OnRspOrder.
    if (CST::IsCancelledStatus(record.order.status())) {
      target->OnRspDelOrder(record.order, mapped.error_id, record.order.private_no(), text);
    } else {
      target->OnRspOrder(record.order, mapped.error_id, record.order.private_no(), text);
    }
  });
}

// Only the answer to a delete action is raised; it reports the cached order as found, with the
// front's error, and changes neither the cache nor the order's status.
void CTradeReceiver::OnRspOrderAction(CThostFtdcInputOrderActionField* pInputOrderAction,
                                      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool) {
  if (pInputOrderAction == nullptr) {
    Log("tradeDma::OnRspOrderAction:RequestID=[%d], 没有记录", nRequestID);
    return;
  }
  const CThostFtdcInputOrderActionField& action = *pInputOrderAction;
  Log("tradeDma::OnRspOrderAction:RequestID=[%d], OrderLocalID=[%s], OrderSysID=[%s] UserID=[%s]", nRequestID,
      action.OrderRef, action.OrderSysID, action.UserID);
  if (action.ActionFlag != THOST_FTDC_AF_Delete) return;
  if (ForeignAccount(action.UserID, "OnRspOrderAction")) return;
  Guarded("OnRspOrderAction", [&] {
    const std::string text = ErrorText(pRspInfo);
    const int error_id = ErrorId(pRspInfo);
    const std::string account = action.UserID;
    const std::string sys_order = kapi::TrimSpaces(action.OrderSysID);
    CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
    OrderRecord record;
    // A positive exchange number finds the order by exchange and number; a zero, blank or
    // non-numeric one falls back to the reference, session and front of the action.
    bool found = kapi::DecimalValue(action.OrderSysID) > 0
                     ? dispatcher->FindOrderBySys(account, action.ExchangeID, sys_order, record)
                     : dispatcher->FindOrderByRef(account, kapi::DecimalValue(action.OrderRef), action.SessionID,
                                                  action.FrontID, record);
    // An action on an order not in the cache raises nothing.
    if (!found) return;
    if (KestrumApi* target = dispatcher->Callback()) {
      target->OnRspDelOrder(record.order, error_id, record.order.private_no(), text);
    }
  });
}

// Counts a trade return against its cached order and raises OnRspDeal; with no cached order the
// deal is still raised, all-traded and without the caller's numbers.
void CTradeReceiver::OnRtnTrade(CThostFtdcTradeField* pTrade) {
  if (pTrade == nullptr) {
    Log("OnRtnTrade: 没有记录");
    return;
  }
  Log("OnRtnTrade:OrderSysID=[%s], LocalOrderNo=[%s], TradeID=[%s], UserID=[%s]  cvol = %d", pTrade->OrderSysID,
      pTrade->OrderRef, pTrade->TradeID, pTrade->UserID, pTrade->Volume);
  if (ForeignAccount(pTrade->InvestorID, "OnRtnTrade")) return;
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  KestrumApi* target = dispatcher->Callback();
  if (target == nullptr) return;
  Guarded("OnRtnTrade", [&] {
    CST::DealData deal = kapi::DealFromTrade(*pTrade);
    OrderRecord record;
    if (dispatcher->FindOrderBySys(deal.account_no(), deal.exch(), deal.sys_order(), record)) {
      CST::OrderData& cached = record.order;
      // Only a trade on the leg TradedLeg picks counts toward the order: for a cached "A&B", a
      // trade on "B" counts while one on "A" keeps the all-traded status; both still update price
      // and exchange.
      if (kapi::TradedLeg(cached.contract()) == deal.contract()) {
        // Exchanges number trades afresh every trading day.
        const std::string trade_key = std::string(pTrade->TradingDay) + "|" + kapi::TrimSpaces(pTrade->TradeID);
        // Keyed by trading day and trimmed trade id, so a repeated return counts its volume once.
        if (!record.CountTrade(trade_key, pTrade->Volume)) {
          Log("OnRtnTrade: 成交[%s]已计入委托[%s], 成交量不再累加", pTrade->TradeID, deal.sys_order().c_str());
        }
        record.SettleFills();
        // nvol as SettleFills leaves it decides: 0 remaining is all traded, anything else part
        // traded.
        deal.set_status(cached.nvol() == 0 ? CST::ORDER_STATUS_ALL_TRADED : CST::ORDER_STATUS_PART_TRADED);
      }
      cached.set_sys_order(deal.sys_order());
      cached.set_cprice(pTrade->Price);
      cached.set_exch(deal.exch());
      // Copies the order's volumes and the caller's numbers so the target can match the deal to
      // its order.
      deal.set_vol(cached.vol());
      deal.set_nvol(cached.nvol());
      deal.set_algo_no(cached.algo_no());
      deal.set_group_no(cached.group_no());
      deal.set_inner_no(cached.inner_no());
      deal.set_private_no(cached.private_no());
      deal.set_front_id(record.front_id);
      deal.set_session_id(record.session_id);
      // Cached under the session and front the record already carries, not this receiver's.
      dispatcher->CacheOrder(record, cached.local_no(), record.session_id, record.front_id);
    }
    target->OnRspDeal(deal, 0, deal.private_no(), "");
  });
}

// Logged only, and nothing is raised or cached; a call missing either pointer is not even logged.
void CTradeReceiver::OnErrRtnOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo) {
  if (pInputOrder == nullptr || pRspInfo == nullptr) return;
  Log("OnErrRtnOrderInsert: ErrorCode=[%d], ErrorMsg=[%s], OrderLocalID=[%s], UserID=[%s]", pRspInfo->ErrorID,
      pRspInfo->ErrorMsg, pInputOrder->OrderRef, pInputOrder->UserID);
}

// Logged only, and nothing is raised or cached; a call missing either pointer is not even logged.
void CTradeReceiver::OnErrRtnOrderAction(CThostFtdcOrderActionField* pOrderAction, CThostFtdcRspInfoField* pRspInfo) {
  if (pOrderAction == nullptr || pRspInfo == nullptr) return;
  Log("OnErrRtnOrderAction: ErrorCode=[%d], ErrorMsg=[%s], OrderLocalID=[%s], OrderSysID=[%s], UserID=[%s] msg =%s ",
      pRspInfo->ErrorID, pRspInfo->ErrorMsg, pOrderAction->OrderLocalID, pOrderAction->OrderSysID, pOrderAction->UserID,
      pOrderAction->StatusMsg);
}
