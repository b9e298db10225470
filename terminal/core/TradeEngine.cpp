#include "TradeEngine.h"

#include "GlobleData.h"
#include "Log.h"

namespace {
CGlobleData& Store() { return *CGlobleDataManager::instance(); }
}  // namespace

std::string CTradeEngine::GetTradeDate() const {
  std::lock_guard<std::mutex> guard(m_TradeDateLock);
  return m_strTradeDate;
}

void CTradeEngine::OnDisconnected(const std::string& account_no) {
  Store().OnAccountState(account_no, false, "交易连接断开!", 0);
}

void CTradeEngine::OnRspLogin(const CST::RspLogin& rsp, int error_id, const std::string& text) {
  if (error_id != 0) {
    Store().OnAccountState(rsp.account_no(), false, text.c_str(), 0);
    return;
  }
  bool expected = false;
  if (Store().m_bTimeDiffSet.compare_exchange_strong(expected, true)) Store().SetExchangeTimeDiff(rsp);
  Store().OnAccountState(rsp.account_no(), true, text.c_str(), 0);
  if (!Store().m_bContractQueried) {
    CST::ReqQryContract req;
    req.set_account_no(rsp.account_no());
    std::string reason;
    if (Store().QueryContract(req, reason)) Store().m_bContractQueried = true;
  }
  std::lock_guard<std::mutex> guard(m_TradeDateLock);
  m_strTradeDate = rsp.trade_date();
}

void CTradeEngine::OnRspLogOut(const CST::RspLogOut& rsp, int error_id, const std::string& text) {
  if (error_id == 0) Store().OnAccountState(rsp.account_no(), false, text.c_str(), 0);
}

void CTradeEngine::OnRspOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) {
  CST::OrderData copy(order);
  Store().OnOrderData(copy, error_id, private_no, text);
}

void CTradeEngine::OnRspDelOrder(const CST::OrderData& order, int error_id, int private_no,
                                 const std::string& text) {
  CST::OrderData copy(order);
  Store().OnDelOrderData(copy, error_id, private_no, text);
}

void CTradeEngine::OnRspDeal(const CST::DealData& deal, int error_id, int private_no, const std::string& text) {
  Store().OnDealData(deal, error_id, private_no, text);
}

void CTradeEngine::OnRspQryFund(const CST::FundData& fund, int error_id, int, const std::string&) {
  if (error_id == 0) Store().OnFundData(fund);
}

void CTradeEngine::OnRspQryOrder(const CST::OrderData&, int, int, const std::string&, bool) {}

void CTradeEngine::OnRspQryDeal(const CST::DealData&, int, int, const std::string&, bool) {}

void CTradeEngine::OnRspQryPosition(const CST::PositionData& position, int error_id, int request_id,
                                    const std::string& text, bool is_last) {
  if (error_id != 0) return;
  CST::PositionData copy(position);
  Store().OnPositionData(copy, 0, request_id, text, is_last);
}

void CTradeEngine::OnRspQryContract(const CST::ContractData& contract, int, int, const std::string&,
                                    bool is_last) {
  Store().OnContractData(contract, is_last);
}

void CTradeEngine::OnRspQryCommiRate(const CST::CommiRateData& rate, int error_id, int, const std::string&, bool) {
  if (error_id == 0) Store().OnCommiRateData(rate);
}

void CTradeEngine::OnRspQryMarginRate(const CST::MarginRateData& rate, int error_id, int, const std::string&,
                                      bool) {
  if (error_id == 0) Store().OnMarginRateData(rate);
}

void CTradeEngine::OnRspQryAccountInfo(const CST::AccountInfo& info, int error_id, int, const std::string&, bool) {
  if (error_id == 0) Store().m_mapAccountInfo.Set(info.account_no(), info);
}
