// Order, cancel and deal returns in the store: orders, deals, batch numbers
// and the closable volumes of positions.
#include <algorithm>
#include <string>
#include <utility>

#include "BackProcessThread.h"
#include "CoreMessages.h"
#include "GlobleData.h"
#include "Log.h"

namespace {

void ClampFree(CST::PositionData& p) {
  if (p.total_can_offset() < 0) p.set_total_can_offset(0);
  if (p.today_can_offset() < 0) p.set_today_can_offset(0);
}

void LogPosition(const char* what, const CST::PositionData& p) {
  PrintLog(
      "%s Postion account_no =%s contract =%s total = %d today = %d total_can_offset = %d "
      "totday_can_offset = %d ",
      what, p.account_no().c_str(), p.contract().c_str(), p.total_position(), p.today_position(), p.total_can_offset(),
      p.today_can_offset());
}

// A finished order has nothing working; a refused one keeps why.
void FinishOrder(CST::OrderData& order, const std::string& text) {
  if (!CST::IsFinishedStatus(order.status())) return;
  order.set_nvol(0);
  if (CST::IsRefusedStatus(order.status()) && order.status_msg().empty()) order.set_status_msg(text);
}

void PostOrderReturn(const std::string& text, const CST::OrderData& order) {
  const HWND main = GetMainWnd();
  if (main == nullptr) return;
  PostWindowMessage<WM_ORDER_RETURN>(main, std::make_unique<std::string>(text),
                                     std::make_unique<CST::OrderData>(order));
}

// Takes the exchange's name of the order from a return: its number, and its
// exchange and date when the return gives them. True when the stored order
// has a number and its name changed, so that the number index needs it.
bool TakeExchangeName(CST::OrderData& stored, const CST::OrderData& in) {
  bool changed = stored.sys_order() != in.sys_order();
  stored.set_sys_order(in.sys_order());
  if (!in.exch().empty() && stored.exch() != in.exch()) {
    stored.set_exch(in.exch());
    changed = true;
  }
  if (!in.order_date().empty() && stored.order_date() != in.order_date()) {
    stored.set_order_date(in.order_date());
    changed = true;
  }
  return changed && !stored.sys_order().empty();
}

}  // namespace

void CGlobleData::FillBatchNo(CST::OrderData& order) {
  // The library knows the batch number only of orders sent in this run.
  const OrderKey key = SessionOrderKeyOf(order);
  if (order.algo_no() > 0) {
    m_mapOrderBatch.Set(key, order.algo_no());
  } else {
    int32_t batch = 0;
    m_mapOrderBatch.Get(key, batch);
    order.set_algo_no(batch);
  }
}

void CGlobleData::OnQueryOrder(CST::OrderData& order) {
  // The library's traded price is that of the order's latest trade; the
  // store keeps the average of its fills from the returns, while that counts
  // the same fills, or from the deals it holds when they add up to the
  // answer's. Otherwise no average is known yet (0): the deals that the
  // start-up asks for after the orders bring it (OnQueryDeal), and the pages
  // take it from the fills meanwhile.
  const OrderKey key = OrderKeyOf(order);
  CST::OrderData stored;
  const bool sameFills = m_mapOrder.Get(key, stored) && stored.cvol() == order.cvol();
  double average = 0;
  if (sameFills) {
    average = stored.cprice();
  } else if (!KnownFillAverage(order, order.cvol(), average)) {
    average = 0;
  }
  order.set_cprice(average);
  // Nothing of a finished order works any more.
  if (CST::IsFinishedStatus(order.status())) order.set_nvol(0);
  FillBatchNo(order);
  m_mapOrder.Set(key, order);
  if (!order.sys_order().empty()) m_mapSysOrder.Set(SysOrderKeyOf(order), key);
  if (CST::IsWorkingStatus(order.status())) AddQueryOrder(order);
}

void CGlobleData::OnOrderData(CST::OrderData& order, int32_t, int32_t private_no, const std::string& text) {
  const SentOrderAnswer answer(*this, order, private_no);
  FinishOrder(order, text);
  FillBatchNo(order);

  const OrderKey key = OrderKeyOf(order);
  bool post = false;
  bool indexSysOrder = false;
  OrderKey sysKey;
  const bool stored = m_mapOrder.Update(key, [&](CST::OrderData& s) {
    s.set_order_time(order.order_time());
    indexSysOrder = TakeExchangeName(s, order);
    if (indexSysOrder) sysKey = SysOrderKeyOf(s);
    // A later state is never overwritten by an entry's answer.
    if (!CST::IsFinishedStatus(s.status()) && s.status() != CST::ORDER_STATUS_PART_TRADED) {
      s.set_status(order.status());
      if (CST::IsFinishedStatus(order.status())) {
        s.set_nvol(0);
        s.set_status_msg(order.status_msg());
      }
      post = true;
    }
  });
  if (stored) {
    // An order first answered without its system number is found by it too.
    if (indexSysOrder) m_mapSysOrder.Set(sysKey, key);
    if (post) PostOrderReturn(text, order);
    return;
  }
  if (!m_mapAccount.Contains(order.account_no())) return;

  // A working close holds back the lots it may close.
  if (CST::IsWorkingStatus(order.status()) && CST::IsClose(order.eo_flag())) {
    const int32_t rest = order.vol() - order.cvol();
    const bool shfe = order.exch() == "SHFE";
    const bool closeToday = order.eo_flag() == CST::EO_FLAG_CLOSE_TODAY;
    m_mapPosition.Update(ClosedPositionKeyOf(order.account_no(), order.contract(), order.bs_flag(), order.sh_flag()),
                         [&](CST::PositionData& p) {
                           p.set_total_can_offset(p.total_can_offset() - rest);
                           if (shfe && closeToday) {
                             p.set_today_can_offset(p.today_can_offset() - rest);
                           } else if (!shfe && p.today_can_offset() > p.total_can_offset()) {
                             p.set_today_can_offset(p.total_can_offset());
                           }
                           ClampFree(p);
                           LogPosition("OnRspOrder", p);
                         });
  }
  m_mapOrder.Set(key, order);
  if (!order.sys_order().empty()) m_mapSysOrder.Set(SysOrderKeyOf(order), key);

  // Missing rates are requested now, so that the order panels find them.
  // Commission rates are kept by product, margin rates by contract.
  std::string product;
  const bool known = m_mapContract.Update(order.contract(),
                                          [&](const CST::ContractData& contract) { product = contract.product_id(); });
  if (!known || !m_mapCommiRate.Contains(CommiRateKeyOf(order.account_no(), product))) {
    CST::CommiRateData commi;
    QueryCommiRate(order.account_no(), order.contract(), commi);
  }
  if (!m_mapMarginRate.Contains(MarginRateKeyOf(order.account_no(), order.contract()))) {
    CST::MarginRateData margin;
    QueryMarginRate(order.account_no(), order.contract(), margin);
  }

  PostOrderReturn(text, order);
}

void CGlobleData::OnDelOrderData(CST::OrderData& order, int32_t error_id, int32_t private_no, const std::string& text) {
  const SentOrderAnswer answer(*this, order, private_no);
  const OrderKey key = OrderKeyOf(order);
  bool finished = false;
  bool giveBack = false;
  bool indexSysOrder = false;
  OrderKey sysKey;
  bool cancelledBefore = false;
  if (error_id == 0 && CST::IsCancelledStatus(order.status())) order.set_nvol(0);
  const bool stored = m_mapOrder.Update(key, [&](CST::OrderData& s) {
    if (CST::IsFinishedStatus(s.status())) {
      finished = true;
      cancelledBefore = CST::IsCancelledStatus(s.status());
      return;
    }
    giveBack = true;
    indexSysOrder = TakeExchangeName(s, order);
    if (indexSysOrder) sysKey = SysOrderKeyOf(s);
    s.set_del_time(order.del_time());
    s.set_status(order.status());
    if (CST::IsFinishedStatus(order.status())) s.set_nvol(0);
  });
  if (finished) {
    // A cancel refused because the order was cancelled already (by the
    // other path, or by a change of price that has gone on) changed nothing
    // the trader wanted: not a failure.
    if (error_id != 0 && cancelledBefore) {
      PrintLog("撤单被拒绝，委托已撤 account_no = %s exch = %s sys_order = %s %s", order.account_no().c_str(),
               order.exch().c_str(), order.sys_order().c_str(), text.c_str());
      return;
    }
    // A refused cancel ends a change of price of that order at once, also
    // when the order has finished meanwhile (filled before the cancel came).
    if (error_id != 0) BackProcess().PutCancelRefused(order, text);
    return;
  }
  if (indexSysOrder) m_mapSysOrder.Set(sysKey, key);

  if (stored) {
    if (giveBack && error_id == 0 && CST::IsCancelledStatus(order.status()) && CST::IsClose(order.eo_flag()) &&
        m_mapAccount.Contains(order.account_no())) {
      const int32_t rest = order.vol() - order.cvol();
      const bool shfe = order.exch() == "SHFE";
      const std::string& eo = order.eo_flag();
      m_mapPosition.Update(ClosedPositionKeyOf(order.account_no(), order.contract(), order.bs_flag(), order.sh_flag()),
                           [&](CST::PositionData& p) {
                             p.set_total_can_offset(p.total_can_offset() + rest);
                             if (shfe && eo == CST::EO_FLAG_CLOSE_TODAY) {
                               p.set_today_can_offset(p.today_can_offset() + rest);
                             } else if (!shfe && eo != CST::EO_FLAG_CLOSE_YESTERDAY) {
                               p.set_today_can_offset(std::min(p.total_can_offset(), p.today_position()));
                             }
                             LogPosition("OnRspDelOrder", p);
                           });
    }
  } else {
    m_mapOrder.Set(key, order);
    if (!order.sys_order().empty()) m_mapSysOrder.Set(SysOrderKeyOf(order), key);
  }
  if (error_id == 0) BackProcess().PutCancelledOrder(order);
  PostOrderReturn(text, order);
  // After the return, so that the window hears of the refusal last.
  if (error_id != 0) BackProcess().PutCancelRefused(order, text);
}

void CGlobleData::OnDealData(const CST::DealData& deal, int32_t, int32_t, const std::string& text) {
  // Claimed under the map's lock: a deal reported twice, even on two
  // threads at once, is counted once.
  {
    const DealKey key = DealKeyOf(deal);
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    if (m_mapDeal.Contains(key)) return;
    m_mapDeal.Set(key, deal);
    m_setLiveDeal.insert(key);
  }
  // Its fills count for the answered deals of its order.
  m_DealIndex.Add(deal);

  const int32_t lots = deal.cvol();
  if (!CST::IsOpen(deal.eo_flag())) {
    // The free-to-close lots were held back when the close was entered.
    m_mapPosition.Update(ClosedPositionKeyOf(deal.account_no(), deal.contract(), deal.bs_flag(), deal.sh_flag()),
                         [&](CST::PositionData& p) {
                           p.set_total_position(p.total_position() - lots);
                           if (deal.eo_flag() == CST::EO_FLAG_CLOSE_TODAY) {
                             p.set_today_position(p.today_position() - lots);
                           } else if (p.total_position() < p.today_position()) {
                             p.set_today_position(p.total_position());
                           }
                           ClampFree(p);
                           LogPosition("OnRspDeal", p);
                         });
  } else {
    const PositionKey key = PositionKeyOf(deal.account_no(), deal.contract(), deal.bs_flag(), deal.sh_flag());
    std::lock_guard<std::recursive_mutex> guard(m_mapPosition.m_Lock);
    const bool found = m_mapPosition.Update(key, [&](CST::PositionData& p) {
      p.set_total_position(p.total_position() + lots);
      p.set_today_position(p.today_position() + lots);
      p.set_total_can_offset(p.total_can_offset() + lots);
      p.set_today_can_offset(p.today_can_offset() + lots);
      LogPosition("OnRspDeal", p);
    });
    if (!found) {
      CST::PositionData p;
      p.set_account_no(deal.account_no());
      p.set_contract(deal.contract());
      p.set_bs_flag(deal.bs_flag());
      p.set_sh_flag(deal.sh_flag());
      p.set_total_position(lots);
      p.set_today_position(lots);
      p.set_total_can_offset(lots);
      p.set_today_can_offset(lots);
      m_mapPosition.Set(key, p);
      LogPosition("OnRspDeal", p);
    }
  }

  // The average of the fills: from every deal the store holds of the order
  // when they add up to its traded lots (the deal is stored already), else
  // carried on from the order's own while that is known. An order answered
  // with fills the store never saw has none (0) until their deals come.
  CST::OrderData before;
  double fromDeals = 0;
  const bool allKnown = m_mapOrder.Get(OrderKeyOf(deal), before) && FilledLeg(before.contract()) == deal.contract() &&
                        KnownFillAverage(before, before.cvol() + lots, fromDeals);
  CST::OrderData order;
  const bool stored = m_mapOrder.Update(OrderKeyOf(deal), [&](CST::OrderData& s) {
    // A combination contract "A&B" is filled through its second leg.
    const std::string& contract = s.contract();
    const size_t amp = contract.find('&');
    const bool combination = amp != std::string::npos && amp > 0;
    const std::string leg = combination ? contract.substr(amp + 1) : contract;
    if (leg == deal.contract()) {
      const int32_t traded = s.cvol() + lots;
      if (!combination && traded != 0) {
        const bool averageKnown = s.cvol() == 0 || s.cprice() != 0;
        if (allKnown && s.cvol() == before.cvol()) {
          s.set_cprice(fromDeals);
        } else {
          s.set_cprice(averageKnown ? (deal.cprice() * lots + s.cprice() * s.cvol()) / traded : 0);
        }
      }
      s.set_cvol(traded);
      s.set_nvol(s.vol() - traded);
      s.set_status(traded == s.vol() ? CST::ORDER_STATUS_ALL_TRADED : CST::ORDER_STATUS_PART_TRADED);
      if (traded >= s.vol()) s.set_nvol(0);
    }
    order = s;
  });

  if (GetMainWnd() != nullptr) {
    PostWindowMessage<WM_DEAL_RETURN>(GetMainWnd(), std::make_unique<CST::DealData>(deal));
    if (stored) PostOrderReturn(text, order);
  }
  // A fill names its order too: a send whose first return was lost is
  // answered by it.
  if (stored) OnSentOrderAnswered(order, order.private_no());
}
