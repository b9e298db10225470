// Query answers: one CST record per callback; positions summed per account,
// contract, direction and hedge flag and passed on when the answer is
// complete; the start-up queries (request id -100) wake the account's thread.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ApiLog.h"
#include "InitThread.h"
#include "TradeDispatcher.h"
#include "TradeReceiver.h"
#include "TradeReceiverConvert.h"

using kapi::ErrorId;
using kapi::ErrorText;
using kapi::Guarded;
using kapi::Log;

namespace {

// The reason texts sent with NO_RECORDS_ERROR when an answer carries no record and no error. Each
// one is used by the handler of the matching query below.
const char kNoPositions[] = "没有持仓记录";
const char kNoOrders[] = "没有委托记录!";
const char kNoDeals[] = "没有成交记录";
const char kNoFund[] = "没有资金记录";
const char kNoContracts[] = "没有合约记录";
const char kNoMarginRate[] = "没有保证金率记录";
const char kNoCommiRate[] = "没有手续费率记录";
const char kNoInvestor[] = "没有投资者记录";

// Turns one front position record into the caller's form under the given direction letter, leaving
// client and seat numbers empty. Offsettable volume is the position less the volume frozen by
// working closes, floored at zero. For example, a long record with Position 5 and ShortFrozen 2
// gives total_can_offset 3, and ShortFrozen 7 gives 0.
CST::PositionData PositionFromRecord(const CThostFtdcInvestorPositionField& p, const char* direction) {
  CST::PositionData pos;
  pos.set_account_no(p.InvestorID);
  pos.set_contract(p.InstrumentID);
  pos.set_bs_flag(direction);
  pos.set_sh_flag(kapi::HedgeLetter(p.HedgeFlag));
  pos.set_client_id("");
  pos.set_seat_no("");
  pos.set_total_position(p.Position);
  pos.set_today_position(p.TodayPosition);
  // Volume frozen by working closes of the opposite side.
  const int frozen = p.PosiDirection == THOST_FTDC_PD_Long ? p.ShortFrozen : p.LongFrozen;
  pos.set_total_can_offset(std::max(0, p.Position - frozen));
  // today_can_offset is set only when there is no yesterday position. When YdPosition is nonzero
  // it is left unset here.
  if (p.YdPosition == 0) pos.set_today_can_offset(std::max(0, p.TodayPosition - frozen));
  pos.set_hold_margin(p.UseMargin);
  pos.set_position_cost(p.PositionCost);
  pos.set_open_cost(p.OpenCost);
  pos.set_drop_profit(p.CloseProfit);
  pos.set_hold_profit(p.PositionProfit);
  return pos;
}

// Adds every volume and money field of add into sum, keeping sum's account, contract and flags.
// Callers must pass only records with the same summation key.
void AddPosition(CST::PositionData& sum, const CST::PositionData& add) {
  sum.set_total_position(sum.total_position() + add.total_position());
  sum.set_today_position(sum.today_position() + add.today_position());
  sum.set_total_can_offset(sum.total_can_offset() + add.total_can_offset());
  sum.set_today_can_offset(sum.today_can_offset() + add.today_can_offset());
  sum.set_hold_margin(sum.hold_margin() + add.hold_margin());
  sum.set_position_cost(sum.position_cost() + add.position_cost());
  sum.set_open_cost(sum.open_cost() + add.open_cost());
  sum.set_drop_profit(sum.drop_profit() + add.drop_profit());
  sum.set_hold_profit(sum.hold_profit() + add.hold_profit());
}

}  // namespace

// Each record is either reported at once as an empty or failed answer, or folded into
// m_mapPositionSum. Only the call with bIsLast hands the sums to the caller, through
// FlushPositions.
void CTradeReceiver::OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* pPosition,
                                              CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
  Log("OnRspQryClientPosition:RequestID=[%d], Last=[%d]", nRequestID, bIsLast ? 1 : 0);
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo, CInitThread::POSITION)) return;
  const int error_id = ErrorId(pRspInfo);
  const std::string text = ErrorText(pRspInfo);
  // The start-up signal is given before any callback, and is given whether or not a record came
  // and whether or not a callback is registered.
  GiveStartUpSignal(CInitThread::POSITION, nRequestID, bIsLast);
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (pPosition == nullptr) {
    if (target == nullptr) return;
    CST::PositionData none;
    none.set_account_no(m_AccountLogin.account_no());
    // A failed query is not an empty one: the caller gets the front's reason.
    const int id = error_id != 0 ? error_id : NO_RECORDS_ERROR;
    const std::string reason = error_id != 0 ? text : std::string(kNoPositions);
    Guarded("OnRspQryClientPosition", [&] { target->OnRspQryPosition(none, id, nRequestID, reason, bIsLast); });
    return;
  }
  const CThostFtdcInvestorPositionField& p = *pPosition;
  Log("InvestorID[%s] 合约[%s] 买卖[%c] YdPosition[%d] Position[%d] TodayPosition[%d] ShortFrozen[%d] LongFrozen[%d]",
      p.InvestorID, p.InstrumentID, p.PosiDirection == THOST_FTDC_PD_Short ? '1' : '0', p.YdPosition, p.Position,
      p.TodayPosition, p.ShortFrozen, p.LongFrozen);
  // A direction without a letter yields null, and that record is logged but never summed.
  const char* direction = kapi::PosiDirectionLetter(p.PosiDirection);
  if (target != nullptr && direction != nullptr) {
    Guarded("OnRspQryClientPosition", [&] {
      CST::PositionData pos = PositionFromRecord(p, direction);
      // Example key: request 7, account A1, contract X, direction 0, hedge 1 gives "7-A1-X-0-1".
      // The request id keeps the sums of different answers apart, and records with an equal key
      // are added into one sum.
      char key[128];
      std::snprintf(key, sizeof key, "%d-%s-%s-%s-%s", nRequestID, pos.account_no().c_str(), pos.contract().c_str(),
                    pos.bs_flag().c_str(), pos.sh_flag().c_str());
      auto it = m_mapPositionSum.find(key);
      if (it == m_mapPositionSum.end()) {
        m_mapPositionSum.emplace(key, pos);
      } else {
        AddPosition(it->second, pos);
      }
    });
  }
  // Runs on the last record even when that record itself was not summed.
  if (bIsLast) FlushPositions(error_id, nRequestID, text);
}

// Moves every collected sum out of the member and leaves it empty, before the callback check, so
// sums are dropped when no callback is registered. Sums are handed over in the map's key order.
void CTradeReceiver::FlushPositions(int error_id, int nRequestID, const std::string& text) {
  std::map<std::string, CST::PositionData> sums;
  sums.swap(m_mapPositionSum);
  for (auto it = sums.begin(); it != sums.end();) {
    const CST::PositionData& pos = it->second;
    // Drops sums with no total, today or today-offsettable volume. total_can_offset and the money
    // fields are not looked at.
    if (pos.total_position() == 0 && pos.today_position() == 0 && pos.today_can_offset() == 0) {
      it = sums.erase(it);
    } else {
      ++it;
    }
  }
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (sums.empty()) {
    // Every position of the answer is closed: the caller still learns that
    // the answer ended.
    CST::PositionData none;
    none.set_account_no(m_AccountLogin.account_no());
    const int id = error_id != 0 ? error_id : NO_RECORDS_ERROR;
    const std::string reason = error_id != 0 ? text : std::string(kNoPositions);
    Guarded("OnRspQryClientPosition", [&] { target->OnRspQryPosition(none, id, nRequestID, reason, true); });
    return;
  }
  // left counts down so that only the final entry carries last as true. For example, three sums
  // are sent with false, false, true.
  size_t left = sums.size();
  for (const auto& entry : sums) {
    const bool last = --left == 0;
    Guarded("OnRspQryClientPosition",
            [&] { target->OnRspQryPosition(entry.second, error_id, nRequestID, text, last); });
  }
}

// The fund answer has no last flag for the caller. A null record reports the account with the id
// and text that NoneAnswer takes from pRspInfo, with kNoFund as its own text.
void CTradeReceiver::OnRspQryTradingAccount(CThostFtdcTradingAccountField* pAccount, CThostFtdcRspInfoField* pRspInfo,
                                            int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (pAccount == nullptr) {
    CST::FundData none;
    none.set_account_no(m_AccountLogin.account_no());
    const kapi::NoneAnswer answer(pRspInfo, kNoFund);
    Guarded("OnRspQryTradingAccount", [&] { target->OnRspQryFund(none, answer.error_id, nRequestID, answer.text); });
    return;
  }
  Guarded("OnRspQryTradingAccount", [&] {
    const CThostFtdcTradingAccountField& a = *pAccount;
    CST::FundData fund;
    fund.set_account_no(a.AccountID);
    fund.set_last_remain(a.PreBalance);
    fund.set_avail_fund(a.Available);
    fund.set_frozen_commi(a.FrozenCommission);
    fund.set_frozen_margin(a.FrozenMargin);
    fund.set_commi(a.Commission);
    fund.set_hold_margin(a.CurrMargin);
    // Net money moved today: a deposit of 500 and a withdrawal of 200 give 300. float_profit and
    // hold_profit below both take PositionProfit.
    fund.set_today_inout(a.Deposit - a.Withdraw);
    fund.set_drop_profit(a.CloseProfit);
    fund.set_float_profit(a.PositionProfit);
    fund.set_hold_profit(a.PositionProfit);
    target->OnRspQryFund(fund, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo));
  });
}

void CTradeReceiver::OnRspQryInstrument(CThostFtdcInstrumentField* pInstrument, CThostFtdcRspInfoField* pRspInfo,
                                        int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (pInstrument == nullptr) {
    // Unlike the other empty answers, the empty contract carries no account number.
    CST::ContractData none;
    const kapi::NoneAnswer answer(pRspInfo, kNoContracts);
    Guarded("OnRspQryInstrument",
            [&] { target->OnRspQryContract(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    return;
  }
  Guarded("OnRspQryInstrument", [&] {
    const CThostFtdcInstrumentField& i = *pInstrument;
    CST::ContractData contract;
    contract.set_contract(i.InstrumentID);
    contract.set_exch(i.ExchangeID);
    contract.set_contract_name(i.InstrumentName);
    contract.set_product_id(i.ProductID);
    contract.set_delivery_year(i.DeliveryYear);
    contract.set_delivery_month(i.DeliveryMonth);
    int digits = 0;
    int scale = 1;
    // Derives the decimal count and a scale from PriceTick. The digits are also noted per contract
    // before the caller is told.
    kapi::CalcPriceDigits(i.PriceTick, &digits, &scale);
    contract.set_decimal(digits);
    kapi::NoteContractDigits(contract.contract(), digits);
    contract.set_multiple(scale);
    contract.set_hands(i.VolumeMultiple);
    contract.set_step(i.PriceTick);
    contract.set_start_deliv(i.StartDelivDate);
    contract.set_end_deliv(i.EndDelivDate);
    contract.set_long_margin_rate(i.LongMarginRatio);
    contract.set_short_margin_rate(i.ShortMarginRatio);
    contract.set_underlyingi_id(i.UnderlyingInstrID);
    contract.set_strike_price(i.StrikePrice);
    contract.set_options_type(kapi::CharText(i.OptionsType));
    target->OnRspQryContract(contract, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
  });
}

void CTradeReceiver::OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* pRate,
                                                  CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (pRate == nullptr) {
    CST::MarginRateData none;
    none.set_account_no(m_AccountLogin.account_no());
    const kapi::NoneAnswer answer(pRspInfo, kNoMarginRate);
    Guarded("OnRspQryInstrumentMarginRate",
            [&] { target->OnRspQryMarginRate(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    return;
  }
  Guarded("OnRspQryInstrumentMarginRate", [&] {
    CST::MarginRateData rate;
    // The account comes from the record's InvestorID here. The commission answer below uses the
    // login account instead.
    rate.set_account_no(pRate->InvestorID);
    rate.set_broker_id(pRate->BrokerID);
    rate.set_contract(pRate->InstrumentID);
    rate.set_sh_flag(kapi::HedgeLetter(pRate->HedgeFlag));
    rate.set_longmarginratiobymoney(pRate->LongMarginRatioByMoney);
    rate.set_longmarginratiobyvolume(pRate->LongMarginRatioByVolume);
    rate.set_shortmarginratiobymoney(pRate->ShortMarginRatioByMoney);
    rate.set_shortmarginratiobyvolume(pRate->ShortMarginRatioByVolume);
    target->OnRspQryMarginRate(rate, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
  });
}

void CTradeReceiver::OnRspQryInstrumentCommissionRate(CThostFtdcInstrumentCommissionRateField* pRate,
                                                      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (target == nullptr) return;
  if (pRate == nullptr) {
    CST::CommiRateData none;
    none.set_account_no(m_AccountLogin.account_no());
    const kapi::NoneAnswer answer(pRspInfo, kNoCommiRate);
    Guarded("OnRspQryInstrumentCommissionRate",
            [&] { target->OnRspQryCommiRate(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    return;
  }
  Guarded("OnRspQryInstrumentCommissionRate", [&] {
    CST::CommiRateData rate;
    rate.set_account_no(m_AccountLogin.account_no());
    rate.set_broker_id(pRate->BrokerID);
    rate.set_contract(pRate->InstrumentID);
    rate.set_openratiobymoney(pRate->OpenRatioByMoney);
    rate.set_openratiobyvolume(pRate->OpenRatioByVolume);
    rate.set_closeratiobymoney(pRate->CloseRatioByMoney);
    rate.set_closeratiobyvolume(pRate->CloseRatioByVolume);
    rate.set_closetodayratiobymoney(pRate->CloseTodayRatioByMoney);
    rate.set_closetodayratiobyvolume(pRate->CloseTodayRatioByVolume);
    target->OnRspQryCommiRate(rate, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
  });
}

// Any error is answered like an empty query, even when a record came with it. The start-up signal
// is given before any of this.
void CTradeReceiver::OnRspQryOrder(CThostFtdcOrderField* pOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                                   bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo, CInitThread::ORDER)) return;
  GiveStartUpSignal(CInitThread::ORDER, nRequestID, bIsLast);
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  KestrumApi* target = dispatcher->Callback();
  const int error_id = ErrorId(pRspInfo);
  if (pOrder == nullptr || error_id != 0) {
    if (target == nullptr) return;
    CST::OrderData none;
    none.set_account_no(m_AccountLogin.account_no());
    // A failed query is not an empty one: the caller gets the front's reason.
    const int id = error_id != 0 ? error_id : NO_RECORDS_ERROR;
    const std::string reason = error_id != 0 ? ErrorText(pRspInfo) : std::string(kNoOrders);
    Guarded("OnRspQryOrder", [&] { target->OnRspQryOrder(none, id, nRequestID, reason, bIsLast); });
    return;
  }
  const CThostFtdcOrderField& o = *pOrder;
  Log("tradeDma::OnRspQryOrder: OrderSysID=[%s], LocalOrderNo=[%s], OrderStatus=[%c], UserID=[%s] "
      "InstrumentID=[%s]\n",
      o.OrderSysID, o.OrderRef, o.OrderStatus, o.UserID, o.InstrumentID);
  Guarded("OnRspQryOrder", [&] {
    OrderRecord record;
    record.order = kapi::OrderFromQuery(o);
    record.SetSysOrderId(o.OrderSysID);
    record.front_id = o.FrontID;
    record.session_id = o.SessionID;
    // The answer is one more report of the exchange's count; the trades
    // counted from trade returns stay as they are (MergeKnownOrder).
    record.traded_reported = record.order.cvol();
    // An order the exchange refused never got its number and is passed on
    // (the day's refusals are known after a restart by this answer alone);
    // another order without one, still on its way to the exchange, is neither
    // cached nor passed on, unless the answer ends with it.
    const bool refused = o.OrderSubmitStatus == THOST_FTDC_OSS_InsertRejected;
    if (record.order.sys_order().empty() && !refused && !bIsLast) return;
    // After a reconnection the caller still knows the order by its own numbers.
    dispatcher->MergeKnownOrder(record);
    // An answer behind the trade returns never makes a traded order read
    // working again, nor one ahead of them count a fill twice.
    record.SettleFills();
    // The order is cached under its local number, session and front.
    dispatcher->CacheOrder(record, record.order.local_no(), o.SessionID, o.FrontID);
    // Sent with id 0, since an error answer has already returned above.
    if (target != nullptr) target->OnRspQryOrder(record.order, 0, nRequestID, "查询成功!", bIsLast);
  });
}

// Unlike the order and position answers, this one gives its start-up signal last, after the caller
// has been told.
void CTradeReceiver::OnRspQryTrade(CThostFtdcTradeField* pTrade, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                                   bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo, CInitThread::TRADE)) return;
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  KestrumApi* target = dispatcher->Callback();
  const int error_id = ErrorId(pRspInfo);
  if (pTrade == nullptr || error_id != 0) {
    if (target != nullptr) {
      CST::DealData none;
      none.set_account_no(m_AccountLogin.account_no());
      const int id = error_id != 0 ? error_id : NO_RECORDS_ERROR;
      const std::string reason = error_id != 0 ? ErrorText(pRspInfo) : std::string(kNoDeals);
      Guarded("OnRspQryTrade", [&] { target->OnRspQryDeal(none, id, nRequestID, reason, bIsLast); });
    }
  } else {
    const CThostFtdcTradeField& t = *pTrade;
    Log("OnRspQryTrade:OrderSysID=[%s], LocalOrderNo=[%s], TradeID=[%s], UserID=[%s]  cvol = %d", t.OrderSysID,
        t.OrderRef, t.TradeID, t.UserID, t.Volume);
    Guarded("OnRspQryTrade", [&] {
      CST::DealData deal = kapi::DealFromTrade(t);
      OrderRecord record;
      // A deal whose order is known by account, exchange and system number takes that order's
      // volumes, caller numbers, front and session. Otherwise it keeps only what DealFromTrade
      // gave it.
      if (dispatcher->FindOrderBySys(deal.account_no(), deal.exch(), deal.sys_order(), record)) {
        deal.set_vol(record.order.vol());
        deal.set_nvol(record.order.nvol());
        deal.set_algo_no(record.order.algo_no());
        deal.set_group_no(record.order.group_no());
        deal.set_inner_no(record.order.inner_no());
        deal.set_private_no(record.order.private_no());
        deal.set_front_id(record.front_id);
        deal.set_session_id(record.session_id);
      }
      if (target != nullptr) target->OnRspQryDeal(deal, 0, nRequestID, "", bIsLast);
    });
  }
  GiveStartUpSignal(CInitThread::TRADE, nRequestID, bIsLast);
}

// As with trades, the start-up signal comes after the caller's callback.
void CTradeReceiver::OnRspQryInvestor(CThostFtdcInvestorField* pInvestor, CThostFtdcRspInfoField* pRspInfo,
                                      int nRequestID, bool bIsLast) {
  if (!AnswerGoesOn(nRequestID, bIsLast, pRspInfo, CInitThread::INVESTOR)) return;
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  if (pInvestor == nullptr) {
    if (target != nullptr) {
      CST::AccountInfo none;
      none.set_account_no(m_AccountLogin.account_no());
      const kapi::NoneAnswer answer(pRspInfo, kNoInvestor);
      Guarded("OnRspQryInvestor",
              [&] { target->OnRspQryAccountInfo(none, answer.error_id, nRequestID, answer.text, bIsLast); });
    }
  } else {
    Log("OnRspQryInvestor InvestorID= %s InvestorName = %s", pInvestor->InvestorID, pInvestor->InvestorName);
    if (target != nullptr) {
      Guarded("OnRspQryInvestor", [&] {
        CST::AccountInfo info;
        info.set_account_no(pInvestor->InvestorID);
        info.set_account_name(pInvestor->InvestorName);
        info.set_broker_id(pInvestor->BrokerID);
        info.set_telephone(pInvestor->Telephone);
        info.set_address(pInvestor->Address);
        info.set_card_no(pInvestor->IdentifiedCardNo);
        target->OnRspQryAccountInfo(info, ErrorId(pRspInfo), nRequestID, ErrorText(pRspInfo), bIsLast);
      });
    }
  }
  GiveStartUpSignal(CInitThread::INVESTOR, nRequestID, bIsLast);
}

namespace kapi {

// Ends a queued query with an error: the caller gets one final answer of the query's type, under
// the queued request id, carrying an empty record with only the account set. Contract and
// contract-bank answers carry no account. The fund answer has no last flag. A type not listed here
// is only logged.
void RaiseQueryError(const std::string& account_no, const QueuedRequest& request, int error_id,
                     const std::string& text) {
  KestrumApi* target = CTradeDispatcher::Instance()->Callback();
  Log("账户[%s]查询 type=%d RequestID=[%d]以错误结束: %d %s", account_no.c_str(), request.type, request.request_id,
      error_id, text.c_str());
  if (target == nullptr) return;
  const int id = request.request_id;
  Guarded("RaiseQueryError", [&] {
    switch (request.type) {
      case REQ_QRY_POSITION: {
        CST::PositionData none;
        none.set_account_no(account_no);
        target->OnRspQryPosition(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_FUND: {
        CST::FundData none;
        none.set_account_no(account_no);
        target->OnRspQryFund(none, error_id, id, text);
        break;
      }
      case REQ_QRY_CONTRACT:
        target->OnRspQryContract(CST::ContractData(), error_id, id, text, true);
        break;
      case REQ_QRY_COMMI_RATE: {
        CST::CommiRateData none;
        none.set_account_no(account_no);
        target->OnRspQryCommiRate(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_MARGIN_RATE: {
        CST::MarginRateData none;
        none.set_account_no(account_no);
        target->OnRspQryMarginRate(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_ORDER: {
        CST::OrderData none;
        none.set_account_no(account_no);
        target->OnRspQryOrder(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_DEAL: {
        CST::DealData none;
        none.set_account_no(account_no);
        target->OnRspQryDeal(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_CONTRACT_BANK:
        target->OnRspQryContractBank(CST::ContractBankData(), error_id, id, text, true);
        break;
      case REQ_QRY_ACCOUNT_REGISTER: {
        CST::AccountRegister none;
        none.set_account_no(account_no);
        target->OnRspQryAccountRegister(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_MONEY_IO: {
        CST::MoneyIoData none;
        none.set_account_no(account_no);
        target->OnRspQryMoneyIo(none, error_id, id, text, true);
        break;
      }
      case REQ_QRY_ACCOUNT_INFO: {
        CST::AccountInfo none;
        none.set_account_no(account_no);
        target->OnRspQryAccountInfo(none, error_id, id, text, true);
        break;
      }
      default:
        break;
    }
  });
}

}  // namespace kapi
