#include "OrderCancelLogic.h"

#include <cmath>
#include <set>

#include "BackProcessThread.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "ReturnRows.h"
#include "TextKit.h"

namespace ordercancel {

namespace {

const std::string& CancelRefusedPrefix() {
  static const std::string prefix = GridUtf8ToGbk("撤单失败，错误原因:");
  return prefix;
}

// "account,exchange,委托号:N," (before the number: "本地号:N"; before the
// first return: "待报:contract"), so that each of a batch's refusals says
// whose it is.
std::string OrderNameText(const CST::OrderData& order) {
  static const std::string number = GridUtf8ToGbk(",委托号:");
  static const std::string local = GridUtf8ToGbk(",本地号:");
  static const std::string sent = GridUtf8ToGbk(",待报:");
  const std::string sys = textkit::Trim(order.sys_order());
  std::string name = !sys.empty()          ? number + sys
                     : IsSentRecord(order) ? sent + order.contract()
                                           : local + std::to_string(order.local_no());
  return order.account_no() + "," + CGlobleData::GetExchText(order.exch()) + name + ",";
}

// The cancel (changePrice false) or change of price of one order. A send not
// answered yet gets it filed for its first return, unless that return came
// meanwhile: then it goes to the order the return stored.
bool ActOnOrder(IOrderActions& actions, const CST::OrderData& order, bool changePrice, double price, int32_t volume,
                int32_t batch, std::string& text) {
  CST::OrderData target = order;
  if (IsSentRecord(order)) {
    // Refused now rather than when the order's first return comes: the
    // record as sent names its contract.
    if (changePrice && !actions.CheckNewPrice(order, price, text)) return false;
    CST::OrderData filing;
    filing.set_account_no(order.account_no());
    filing.set_private_no(order.private_no());
    filing.set_price(price);
    filing.set_vol(volume);
    filing.set_algo_no(batch);
    switch (actions.FileForSentOrder(filing, changePrice, target)) {
      case CGlobleData::SentFiling::kFiled:
        return true;
      case CGlobleData::SentFiling::kUnknown:
        text = GridUtf8ToGbk("本地委托单不存在!");
        return false;
      case CGlobleData::SentFiling::kAnswered:
        break;
    }
  }
  // A cancel takes the record as it is (the store finds the live order by
  // its name); a change of price is built on the name alone.
  if (!changePrice) return actions.SendDelOrder(target, text);
  CST::OrderData request = OrderNameOf(target);
  request.set_price(price);
  request.set_vol(volume);
  request.set_algo_no(batch);
  return actions.ChangePrice(request, text);
}

}  // namespace

bool CStoreOrderActions::SendDelOrder(CST::OrderData& order, std::string& text) {
  return m_store.SendDelOrder(order, text);
}

bool CStoreOrderActions::ChangePrice(CST::OrderData& request, std::string& text) {
  return m_store.BackProcess().ChangePrice(request, text);
}

bool CStoreOrderActions::CheckNewPrice(const CST::OrderData& order, double price, std::string& text) {
  return m_store.CheckNewPrice(order.contract(), price, text);
}

int32_t CStoreOrderActions::NewBatchNo() { return m_store.NewBatchNo(); }

std::vector<CST::OrderData> CStoreOrderActions::OrdersOfBatch(int32_t batch) { return m_store.OrdersOfBatch(batch); }

CGlobleData::SentFiling CStoreOrderActions::FileForSentOrder(const CST::OrderData& request, bool changePrice,
                                                             CST::OrderData& answered) {
  return m_store.FileSentOrderFollowUp(
      request, changePrice ? CGlobleData::SentFollowUp::kChangePrice : CGlobleData::SentFollowUp::kCancel, answered);
}

bool CanCancel(const CST::OrderData& order) { return CST::IsWorkingStatus(order.status()) || IsSentRecord(order); }

std::string OrderNumberText(const CST::OrderData& order) {
  const std::string sys = textkit::Trim(order.sys_order());
  if (!sys.empty()) return sys;
  if (IsSentRecord(order)) return GridUtf8ToGbk("待报");
  return GridUtf8ToGbk("前置") + std::to_string(order.front_id()) + GridUtf8ToGbk(" 会话") +
         std::to_string(order.session_id()) + GridUtf8ToGbk(" 本地号") + std::to_string(order.local_no());
}

CancelDialogCheck CheckCancelDialog(const std::string& orderNo, const std::string& account, bool changePrice,
                                    double newPrice) {
  if (orderNo.empty()) return CancelDialogCheck::kNoOrderNo;
  if (account.empty()) return CancelDialogCheck::kNoAccount;
  // A price at or below 0 would go out as a limit order below the market.
  if (changePrice && !(newPrice > 0 && std::isfinite(newPrice))) return CancelDialogCheck::kBadPrice;
  return CancelDialogCheck::kOk;
}

std::string SendCancelRequest(IOrderActions& actions, const CancelRequest& request) {
  std::string text;
  const CST::OrderData order = IsSentRecord(request.order) ? request.order : OrderNameOf(request.order);
  if (ActOnOrder(actions, order, request.changePrice, request.newPrice, request.newVolume, 0, text))
    return std::string();
  return request.changePrice ? text : CancelRefusedPrefix() + text;
}

const std::vector<CST::OrderData>& CBatchCancelOrders::Load(int32_t batch) {
  m_orders.clear();
  if (batch < 1) return m_orders;
  for (CST::OrderData& order : m_actions.OrdersOfBatch(batch))
    if (CanCancel(order)) m_orders.push_back(std::move(order));
  return m_orders;
}

CBatchCancelOrders::Result CBatchCancelOrders::Confirm(bool reprice, const std::string& priceText) {
  Result result;
  std::string text;
  if (reprice) {
    // A text that is no price reads as 0, which is refused with the rest.
    const double price = textkit::ReadPrice(priceText).value_or(0);
    if (!(price >= 0.00001)) {
      result.outcome = Outcome::kBadPrice;
      return result;
    }
    // All or nothing: one price for the whole batch, and a member whose
    // contract refuses it would be cancelled and not sent again.
    std::set<std::string> checked;
    for (const CST::OrderData& order : m_orders) {
      if (!checked.insert(order.contract()).second) continue;
      text.clear();
      if (!m_actions.CheckNewPrice(order, price, text)) result.refusals.push_back(order.contract() + "," + text);
    }
    if (!result.refusals.empty()) {
      result.outcome = Outcome::kPriceRefused;
      return result;
    }
    result.newBatch = m_actions.NewBatchNo();
    for (const CST::OrderData& order : m_orders) {
      text.clear();
      if (ActOnOrder(m_actions, order, true, price, 0, result.newBatch, text))
        ++result.sent;
      else
        result.refusals.push_back(OrderNameText(order) + text);
    }
    return result;
  }
  for (const CST::OrderData& order : m_orders) {
    text.clear();
    if (ActOnOrder(m_actions, order, false, 0, 0, 0, text))
      ++result.sent;
    else
      result.refusals.push_back(OrderNameText(order) + CancelRefusedPrefix() + text);
  }
  return result;
}

}  // namespace ordercancel
