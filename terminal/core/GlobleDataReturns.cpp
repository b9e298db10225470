// Order, cancel and deal returns in the store: orders, deals, batch numbers
// and the closable volumes of positions.
#include <algorithm>
#include <string>
#include <utility>

#include "BackProcessThread.h"
#include "GlobleData.h"
#include "Log.h"
#include "WinMessages.h"

namespace {

// Close, forced close, close today, close yesterday.
bool IsClosing(const std::string& eo_flag) {
  return eo_flag == "1" || eo_flag == "2" || eo_flag == "3" || eo_flag == "4";
}

bool IsOneOf(const std::string& status, const char* letters) {
  return status.size() == 1 && std::string(letters).find(status[0]) != std::string::npos;
}

std::string Opposite(const std::string& bs_flag) { return bs_flag == "0" ? "1" : "0"; }

void ClampFree(CST::PositionData& p) {
  if (p.total_can_offset() < 0) p.set_total_can_offset(0);
  if (p.today_can_offset() < 0) p.set_today_can_offset(0);
}

void LogPosition(const char* what, const CST::PositionData& p) {
  PrintLog("%s Postion account_no =%s contract =%s total = %d today = %d total_can_offset = %d "
           "totday_can_offset = %d ",
           what, p.account_no().c_str(), p.contract().c_str(), p.total_position(), p.today_position(),
           p.total_can_offset(), p.today_can_offset());
}

OrderKey KeyOf(const CST::OrderData& o) {
  return OrderKey(o.account_no(), o.local_no(), o.session_id(), o.front_id(), "1111");
}

PositionKey OppositeKey(const std::string& account, const std::string& contract, const std::string& bs_flag,
                        const std::string& sh_flag) {
  return PositionKey(account, contract, Opposite(bs_flag), sh_flag, "1111");
}

void PostOrderReturn(const std::string& text, const CST::OrderData& order) {
  const HWND main = GetMainWnd();
  if (main == nullptr) return;
  PostWindowMessage<WM_ORDER_RETURN>(main, std::make_unique<std::string>(text), std::make_unique<CST::OrderData>(order));
}

}  // namespace

void CGlobleData::OnOrderData(CST::OrderData& order, int32_t, int32_t, const std::string& text) {
  // The library knows the batch number only of orders sent in this run.
  const OrderBatchKey batchKey(order.account_no(), order.local_no(), order.order_date(), order.session_id(),
                               order.front_id(), "11111");
  if (order.algo_no() > 0) {
    m_mapOrderBatch.Set(batchKey, order.algo_no());
  } else {
    int32_t batch = 0;
    m_mapOrderBatch.Get(batchKey, batch);
    order.set_algo_no(batch);
  }

  const OrderKey key = KeyOf(order);
  bool post = false;
  bool indexSysOrder = false;
  CST::OrderData current;
  const bool stored = m_mapOrder.Update(key, [&](CST::OrderData& s) {
    indexSysOrder = !order.sys_order().empty() && s.sys_order() != order.sys_order();
    s.set_sys_order(order.sys_order());
    s.set_order_time(order.order_time());
    if (!IsOneOf(s.status(), "dcpbeq")) {
      s.set_status(order.status());
      post = true;
    }
    if (indexSysOrder) current = s;
  });
  if (stored) {
    // An order first answered without its system number is found by it too.
    if (indexSysOrder) {
      const TwoFieldKey sysKey(current.account_no(), current.sys_order(), "11");
      m_mapSysOrder.Set(sysKey, std::move(current));
    }
    if (post) PostOrderReturn(text, order);
    return;
  }
  if (!m_mapAccount.Contains(order.account_no())) return;

  // A working close holds back the lots it may close.
  if ((order.status() == "a" || order.status() == "p") && IsClosing(order.eo_flag())) {
    const int32_t rest = order.vol() - order.cvol();
    const bool shfe = order.exch() == "SHFE";
    const bool closeToday = order.eo_flag() == "3";
    m_mapPosition.Update(
        OppositeKey(order.account_no(), order.contract(), order.bs_flag(), order.sh_flag()),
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
  if (!order.sys_order().empty()) m_mapSysOrder.Set(TwoFieldKey(order.account_no(), order.sys_order(), "11"), order);

  // Missing rates are requested now, so that the order panels find them.
  // Commission rates are kept by product, margin rates by contract.
  std::string product;
  const bool known = m_mapContract.Update(
      order.contract(), [&](const CST::ContractData& contract) { product = contract.product_id(); });
  if (!known || !m_mapCommiRate.Contains(TwoFieldKey(order.account_no(), product, "11"))) {
    CST::CommiRateData commi;
    QueryCommiRate(order.account_no(), order.contract(), commi);
  }
  if (!m_mapMarginRate.Contains(TwoFieldKey(order.account_no(), order.contract(), "11"))) {
    CST::MarginRateData margin;
    QueryMarginRate(order.account_no(), order.contract(), margin);
  }

  PostOrderReturn(text, order);
}

void CGlobleData::OnDelOrderData(CST::OrderData& order, int32_t error_id, int32_t, const std::string& text) {
  const OrderKey key = KeyOf(order);
  bool finished = false;
  bool giveBack = false;
  const bool stored = m_mapOrder.Update(key, [&](CST::OrderData& s) {
    if (IsOneOf(s.status(), "dqceb")) {
      finished = true;
      return;
    }
    giveBack = true;
    s.set_sys_order(order.sys_order());
    s.set_del_time(order.del_time());
    s.set_status(order.status());
  });
  if (finished) return;

  if (stored) {
    if (giveBack && error_id == 0 && (order.status() == "d" || order.status() == "b") &&
        IsClosing(order.eo_flag()) && m_mapAccount.Contains(order.account_no())) {
      const int32_t rest = order.vol() - order.cvol();
      const bool shfe = order.exch() == "SHFE";
      const std::string& eo = order.eo_flag();
      m_mapPosition.Update(
          OppositeKey(order.account_no(), order.contract(), order.bs_flag(), order.sh_flag()),
          [&](CST::PositionData& p) {
            p.set_total_can_offset(p.total_can_offset() + rest);
            if (shfe && eo == "3") {
              p.set_today_can_offset(p.today_can_offset() + rest);
            } else if (!shfe && eo != "4") {
              p.set_today_can_offset(std::min(p.total_can_offset(), p.today_position()));
            }
            LogPosition("OnRspDelOrder", p);
          });
    }
  } else {
    m_mapOrder.Set(key, order);
    if (!order.sys_order().empty()) {
      m_mapSysOrder.Set(TwoFieldKey(order.account_no(), order.sys_order(), "11"), order);
    }
  }
  if (error_id == 0) BackProcess().PutCancelledOrder(order);
  PostOrderReturn(text, order);
}

void CGlobleData::OnDealData(const CST::DealData& deal, int32_t, int32_t, const std::string& text) {
  // Claimed under the map's lock: a deal reported twice, even on two
  // threads at once, is counted once.
  {
    const DealKey key(deal.account_no(), deal.exch(), deal.sys_order(), deal.sys_match(), "1111");
    std::lock_guard<std::recursive_mutex> guard(m_mapDeal.m_Lock);
    if (m_mapDeal.Contains(key)) return;
    m_mapDeal.Set(key, deal);
  }

  const int32_t lots = deal.cvol();
  if (deal.eo_flag() != "0") {
    // The free-to-close lots were held back when the close was entered.
    m_mapPosition.Update(
        OppositeKey(deal.account_no(), deal.contract(), deal.bs_flag(), deal.sh_flag()), [&](CST::PositionData& p) {
          p.set_total_position(p.total_position() - lots);
          if (deal.eo_flag() == "3") {
            p.set_today_position(p.today_position() - lots);
          } else if (p.total_position() < p.today_position()) {
            p.set_today_position(p.total_position());
          }
          ClampFree(p);
          LogPosition("OnRspDeal", p);
        });
  } else {
    const PositionKey key(deal.account_no(), deal.contract(), deal.bs_flag(), deal.sh_flag(), "1111");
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

  CST::OrderData order;
  const bool stored = m_mapOrder.Update(
      OrderKey(deal.account_no(), deal.local_no(), deal.session_id(), deal.front_id(), "1111"),
      [&](CST::OrderData& s) {
        // A combination contract "A&B" is filled through its second leg.
        const std::string& contract = s.contract();
        const size_t amp = contract.find('&');
        const bool combination = amp != std::string::npos && amp > 0;
        const std::string leg = combination ? contract.substr(amp + 1) : contract;
        if (leg == deal.contract()) {
          const int32_t traded = s.cvol() + lots;
          if (!combination && traded != 0) {
            s.set_cprice((deal.cprice() * lots + s.cprice() * s.cvol()) / traded);
          }
          s.set_cvol(traded);
          s.set_nvol(s.vol() - traded);
          s.set_status(traded == s.vol() ? "c" : "p");
        }
        order = s;
      });

  if (GetMainWnd() == nullptr) return;
  PostWindowMessage<WM_DEAL_RETURN>(GetMainWnd(), std::make_unique<CST::DealData>(deal));
  if (stored) PostOrderReturn(text, order);
}
