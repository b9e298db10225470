#include "OrderCancelLogic.h"

#include <charconv>
#include <cmath>

#include "BackProcessThread.h"
#include "CstValues.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "ReturnRows.h"

namespace ordercancel {

namespace {

const std::string& CancelRefusedPrefix() {
  static const std::string prefix = GridUtf8ToGbk("撤单失败，错误原因:");
  return prefix;
}

// "account,exchange,委托号:N," (before the number: "本地号:N"), so that each
// of a batch's refusals says whose it is.
std::string OrderNameText(const CST::OrderData& order) {
  static const std::string number = GridUtf8ToGbk(",委托号:");
  static const std::string local = GridUtf8ToGbk(",本地号:");
  const std::string sys = returnrows::Trim(order.sys_order());
  return order.account_no() + "," + CGlobleData::GetExchText(order.exch()) +
         (sys.empty() ? local + std::to_string(order.local_no()) : number + sys) + ",";
}

}  // namespace

bool CStoreOrderActions::SendDelOrder(CST::OrderData& order, std::string& text) {
  return m_store.SendDelOrder(order, text);
}

bool CStoreOrderActions::ChangePrice(CST::OrderData& request, std::string& text) {
  return m_store.BackProcess().ChangePrice(request, text);
}

int32_t CStoreOrderActions::NewBatchNo() { return m_store.NewBatchNo(); }

std::vector<CST::OrderData> CStoreOrderActions::OrdersOfBatch(int32_t batch) {
  return m_store.CopyOrders([batch](const CST::OrderData& order) { return order.algo_no() == batch; });
}

double ReadPriceText(const std::string& text) {
  const std::string t = returnrows::Trim(text);
  const char* first = t.data();
  const char* last = t.data() + t.size();
  if (first != last && *first == '+') ++first;
  double value = 0;
  const std::from_chars_result r = std::from_chars(first, last, value);
  if (r.ec == std::errc::result_out_of_range) return std::signbit(value) ? -HUGE_VAL : HUGE_VAL;
  return r.ec == std::errc() ? value : 0;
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
  CST::OrderData order = OrderNameOf(request.order);
  std::string text;
  if (request.changePrice) {
    order.set_price(request.newPrice);
    order.set_vol(request.newVolume);
    order.set_algo_no(0);
    return actions.ChangePrice(order, text) ? std::string() : text;
  }
  return actions.SendDelOrder(order, text) ? std::string() : CancelRefusedPrefix() + text;
}

const std::vector<CST::OrderData>& CBatchCancelOrders::Load(int32_t batch) {
  m_orders.clear();
  if (batch < 1) return m_orders;
  for (CST::OrderData& order : m_actions.OrdersOfBatch(batch))
    if (CST::IsWorkingStatus(order.status())) m_orders.push_back(std::move(order));
  return m_orders;
}

CBatchCancelOrders::Result CBatchCancelOrders::Confirm(bool reprice, const std::string& priceText) {
  Result result;
  std::string text;
  if (reprice) {
    const double price = ReadPriceText(priceText);
    if (!(price >= 0.00001 && std::isfinite(price))) {
      result.outcome = Outcome::kBadPrice;
      return result;
    }
    result.newBatch = m_actions.NewBatchNo();
    for (const CST::OrderData& order : m_orders) {
      CST::OrderData request = OrderNameOf(order);
      request.set_price(price);
      request.set_vol(0);
      request.set_algo_no(result.newBatch);
      text.clear();
      if (m_actions.ChangePrice(request, text))
        ++result.sent;
      else
        result.refusals.push_back(OrderNameText(order) + text);
    }
    return result;
  }
  for (const CST::OrderData& order : m_orders) {
    CST::OrderData copy = order;
    text.clear();
    if (m_actions.SendDelOrder(copy, text))
      ++result.sent;
    else
      result.refusals.push_back(OrderNameText(order) + CancelRefusedPrefix() + text);
  }
  return result;
}

}  // namespace ordercancel
