#include "TradeEngine.h"

#include <atomic>
#include <cfloat>

#include "GlobleData.h"
#include "Log.h"
#include "TextKit.h"
#include "WinMessages.h"

namespace {

std::atomic<OrderBatchQueryHook> g_OrderBatchQuery{nullptr};

// CTP's no-value marker is shown as 0.
double ShownRate(double rate) { return rate == DBL_MAX ? 0.0 : rate; }

}  // namespace

void SetOrderBatchQueryHook(OrderBatchQueryHook hook) { g_OrderBatchQuery = hook; }
OrderBatchQueryHook GetOrderBatchQueryHook() { return g_OrderBatchQuery.load(); }

std::string CTradeEngine::GetTradeDate() const {
  std::lock_guard<std::mutex> guard(m_TradeDateLock);
  return m_strTradeDate;
}

void CTradeEngine::OnDisconnected(const std::string& account_no) {
  Store().OnAccountState(account_no, false, "交易连接断开!", 0);
}

void CTradeEngine::OnRspLogin(const CST::RspLogin& rsp, int error_id, const std::string& text) {
  CGlobleData& store = Store();
  if (error_id != 0) {
    store.OnAccountState(rsp.account_no(), false, text.c_str(), 0);
    return;
  }
  bool expected = false;
  if (store.m_bTimeDiffSet.compare_exchange_strong(expected, true)) store.SetExchangeTimeDiff(rsp);
  store.OnAccountState(rsp.account_no(), true, text.c_str(), 0);
  // One thread claims the contract query; a refused query gives the claim
  // back to the next login.
  expected = false;
  if (store.m_bContractQueried.compare_exchange_strong(expected, true)) {
    CST::ReqQryContract req;
    req.set_account_no(rsp.account_no());
    std::string reason;
    if (!store.QueryContract(req, reason)) store.m_bContractQueried = false;
  }
  std::lock_guard<std::mutex> guard(m_TradeDateLock);
  m_strTradeDate = rsp.trade_date();
}

void CTradeEngine::OnRspLogOut(const CST::RspLogOut& rsp, int error_id, const std::string& text) {
  // A failed start-up ends the library's session as well: the account is out,
  // and the text names the step that failed.
  if (error_id == 0 || error_id == START_UP_FAILED_ERROR) {
    Store().OnAccountState(rsp.account_no(), false, text.c_str(), 0);
  }
}

void CTradeEngine::OnRspOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) {
  PrintLog(
      "OnRspOrder account_no = %s local_no=%d contract =%s vol = %d bs_flag = %s eo_flag = %s sh_flag = %s "
      "status =%s algo_no= %d group_no=%d inner_no =%d msg = %s",
      order.account_no().c_str(), order.local_no(), order.contract().c_str(), order.vol(), order.bs_flag().c_str(),
      order.eo_flag().c_str(), order.sh_flag().c_str(), order.status().c_str(), order.algo_no(), order.group_no(),
      order.inner_no(), text.c_str());
  CST::OrderData copy(order);
  Store().OnOrderData(copy, error_id, private_no, text);
}

void CTradeEngine::OnRspDelOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) {
  PrintLog(
      "OnRspDelOrder account_no = %s local_no=%d contract =%s vol = %d bs_flag = %s eo_flag = %s sh_flag = %s "
      "status =%s algo_no= %d group_no=%d inner_no =%d\tmsg = %s",
      order.account_no().c_str(), order.local_no(), order.contract().c_str(), order.vol(), order.bs_flag().c_str(),
      order.eo_flag().c_str(), order.sh_flag().c_str(), order.status().c_str(), order.algo_no(), order.group_no(),
      order.inner_no(), text.c_str());
  CST::OrderData copy(order);
  Store().OnDelOrderData(copy, error_id, private_no, text);
}

void CTradeEngine::OnRspDeal(const CST::DealData& deal, int error_id, int private_no, const std::string& text) {
  PrintLog(
      "OnRspDeal account_no = %s local_no=%d contract =%s  sys_match = %s vol = %d bs_flag = %s eo_flag = %s "
      "sh_flag = %s status =%s algo_no= %d group_no=%d inner_no =%d",
      deal.account_no().c_str(), deal.local_no(), deal.contract().c_str(), deal.sys_match().c_str(), deal.vol(),
      deal.bs_flag().c_str(), deal.eo_flag().c_str(), deal.sh_flag().c_str(), deal.status().c_str(), deal.algo_no(),
      deal.group_no(), deal.inner_no());
  CST::DealData copy(deal);
  copy.set_sys_order(textkit::Trim(copy.sys_order()));
  Store().OnDealData(copy, error_id, private_no, text);
}

void CTradeEngine::OnRspQryFund(const CST::FundData& fund, int error_id, int, const std::string&) {
  if (error_id == 0) Store().OnFundData(fund);
}

void CTradeEngine::OnRspQryOrder(const CST::OrderData& order, int error_id, int, const std::string&, bool is_last) {
  CGlobleData& store = Store();
  // Only the start-up asks for orders; an empty or failed answer ends too.
  if (error_id != 0) {
    if (!is_last || order.account_no().empty()) return;
    // "No orders" lists them all; a failed answer lists nothing for sure.
    // Sends numbered from here on come after the answer (none goes while the
    // account starts up).
    const int32_t answered = store.m_nRequestNo.load();
    store.OnStartUpRefilled(order.account_no());
    // The order view drops what the account no longer has, also when it has none.
    if (GetMainWnd() != nullptr) PostWindowMessage<WM_ORDERS_PENDING>(GetMainWnd());
    // After that: the rows of sends that never arrived are not dropped again.
    store.EndUnlistedSends(order.account_no(), error_id == NO_RECORDS_ERROR ? answered : 0);
    return;
  }
  CST::OrderData copy(order);
  store.OnQueryOrder(copy);
  // The answer may be the first the terminal hears of an order it sent: its
  // first return was lost with the connection.
  store.OnSentOrderAnswered(copy, copy.private_no());
  // Deals answered before their order take its state now; the deal view
  // redraws them.
  if (store.SettleAnsweredDeals(copy) && GetMainWnd() != nullptr) PostWindowMessage<WM_DEALS_PENDING>(GetMainWnd());
  if (!is_last) return;
  const int32_t answered = store.m_nRequestNo.load();
  store.OnStartUpRefilled(copy.account_no());
  if (GetMainWnd() != nullptr) PostWindowMessage<WM_ORDERS_PENDING>(GetMainWnd());
  store.EndUnlistedSends(copy.account_no(), answered);
  if (OrderBatchQueryHook hook = g_OrderBatchQuery.load()) hook(copy.account_no(), copy.order_date());
}

void CTradeEngine::OnRspQryDeal(const CST::DealData& deal, int error_id, int, const std::string&, bool is_last) {
  // An empty or failed answer ends too: the deal view drops an earlier
  // day's rows once the new day's start-up has answered, with deals or none.
  if (error_id != 0) {
    if (is_last && GetMainWnd() != nullptr) PostWindowMessage<WM_DEALS_PENDING>(GetMainWnd());
    return;
  }
  // Stored with the order's state at this deal, whichever of the deal and
  // order answers comes first.
  Store().OnQueryDeal(deal);
  if (is_last && GetMainWnd() != nullptr) PostWindowMessage<WM_DEALS_PENDING>(GetMainWnd());
}

void CTradeEngine::OnRspQryPosition(const CST::PositionData& position, int error_id, int request_id,
                                    const std::string& text, bool is_last) {
  PrintLog(
      "OnRspQryPosition account_no = %s contract =%s  bs_flag = %s  sh_flag = %s total =%d today= %d "
      "total_can=%d today_can =%d",
      position.account_no().c_str(), position.contract().c_str(), position.bs_flag().c_str(),
      position.sh_flag().c_str(), position.total_position(), position.today_position(), position.total_can_offset(),
      position.today_can_offset());
  if (error_id != 0) return;
  CST::PositionData copy(position);
  Store().OnPositionData(copy, 0, request_id, text, is_last);
}

void CTradeEngine::OnRspQryContract(const CST::ContractData& contract, int error_id, int, const std::string& text,
                                    bool is_last) {
  // An error answer (none found, refused, unanswered) carries no contract:
  // stored, it would sit under an empty key.
  if (error_id != 0) {
    PrintLog("查合约失败: error_id = %d %s", error_id, text.c_str());
    return;
  }
  Store().OnContractData(contract, is_last);
  PrintLog("查合约返回:%s    %s  long_margin = %0.4f short_margin = %0.4f", contract.contract().c_str(),
           contract.exch().c_str(), ShownRate(contract.long_margin_rate()), ShownRate(contract.short_margin_rate()));
}

void CTradeEngine::OnRspQryCommiRate(const CST::CommiRateData& rate, int error_id, int, const std::string&, bool) {
  if (error_id != 0) return;
  PrintLog(
      "OnRspQryCommiRate  account_no =%s contract = %s  OpenRatioByMoney = %.6lf\tOpenRatioByVolume = %.6lf "
      "CloseRatioByMoney = %.6lf\tCloseRatioByVolume = %.6lf\tCloseTodayRatioByMoney = %.6lf "
      "CloseTodayRatioByVolume = %.6lf ",
      rate.account_no().c_str(), rate.contract().c_str(), rate.openratiobymoney(), rate.openratiobyvolume(),
      rate.closeratiobymoney(), rate.closeratiobyvolume(), rate.closetodayratiobymoney(),
      rate.closetodayratiobyvolume());
  Store().OnCommiRateData(rate);
}

void CTradeEngine::OnRspQryMarginRate(const CST::MarginRateData& rate, int error_id, int, const std::string&, bool) {
  if (error_id != 0) return;
  PrintLog(
      "OnRspQryMarginRate  account_no =%s contract = %s   sh_flag = %s LongMarginRatioByMoney= %.4lf\t"
      "LongMarginRatioByVolume = %.4lf\t\tShortMarginRatioByMoney =%.4lf\tShortMarginRatioByVolume=%.4lf",
      rate.account_no().c_str(), rate.contract().c_str(), rate.sh_flag().c_str(), rate.longmarginratiobymoney(),
      rate.longmarginratiobyvolume(), rate.shortmarginratiobymoney(), rate.shortmarginratiobyvolume());
  Store().OnMarginRateData(rate);
}

void CTradeEngine::OnRspQryAccountInfo(const CST::AccountInfo& info, int error_id, int, const std::string&, bool) {
  if (error_id == 0) Store().OnAccountInfo(info);
}
