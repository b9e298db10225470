// Cancelling and re-pricing working orders, one at a time or a whole batch,
// without any window: the checks of the cancel dialog, the requests the
// windows build after it, and the batch cancel and re-price walk.
//
// No Qt here. Accounts, order numbers and the texts to show are GBK bytes,
// as the store gives them.
//
// Threads: GUI thread. The store's calls lock its own maps; the orders of a
// batch are copied out under the order map's lock and used after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CST.pb.h"
#include "GlobleData.h"

namespace ordercancel {

// What cancelling needs of the store and its change-price worker. Tests put a
// recording fake in its place.
class IOrderActions {
 public:
  virtual ~IOrderActions() = default;
  // CGlobleData::SendDelOrder: false with the store's reason.
  virtual bool SendDelOrder(CST::OrderData& order, std::string& text) = 0;
  // CBackProcessThread::ChangePrice: false with the refusal text.
  virtual bool ChangePrice(CST::OrderData& request, std::string& text) = 0;
  // CGlobleData::CheckNewPrice of the order's contract: false with the rule
  // the new price breaks.
  virtual bool CheckNewPrice(const CST::OrderData& order, double price, std::string& text) = 0;
  // A new batch number (the store's highest, raised by one).
  virtual int32_t NewBatchNo() = 0;
  // Copies of the orders of a batch: the stored ones in the order map's key
  // order, then those sent and not answered yet ("待报").
  virtual std::vector<CST::OrderData> OrdersOfBatch(int32_t batch) = 0;
  // CGlobleData::FileSentOrderFollowUp: the cancel or change of price
  // (request: account_no, private_no, price, vol, algo_no) of an order sent
  // and not answered yet, filed for its first return.
  virtual CGlobleData::SentFiling FileForSentOrder(const CST::OrderData& request, bool changePrice,
                                                   CST::OrderData& answered) = 0;
};

// The trading store and its worker; the store outlives this object.
class CStoreOrderActions : public IOrderActions {
 public:
  explicit CStoreOrderActions(CGlobleData& store) : m_store(store) {}
  bool SendDelOrder(CST::OrderData& order, std::string& text) override;
  bool ChangePrice(CST::OrderData& request, std::string& text) override;
  bool CheckNewPrice(const CST::OrderData& order, double price, std::string& text) override;
  int32_t NewBatchNo() override;
  std::vector<CST::OrderData> OrdersOfBatch(int32_t batch) override;
  CGlobleData::SentFiling FileForSentOrder(const CST::OrderData& request, bool changePrice,
                                           CST::OrderData& answered) override;

 private:
  CGlobleData& m_store;
};

// Orders a trader may cancel or re-price: working ones, and those sent and
// not answered yet (their request goes with the first return).
bool CanCancel(const CST::OrderData& order);

// How the cancel dialog names an order (GBK): the exchange's number; before
// it, the session's name ("前置F 会话S 本地号R"); before the first return,
// "待报".
std::string OrderNumberText(const CST::OrderData& order);

// The cancel dialog's confirmation, checked in this order.
enum class CancelDialogCheck {
  kOk,
  kNoOrderNo,  // "委托号不能为空！"
  kNoAccount,  // "客户号不能为空！"
  kBadPrice,   // "改价，价格不能为0！": a change of price not above 0 or not finite
};
// orderNo and account trimmed already.
CancelDialogCheck CheckCancelDialog(const std::string& orderNo, const std::string& account, bool changePrice,
                                    double newPrice);

// What the trader confirmed for one order.
struct CancelRequest {
  // The row's own record: the request names this order (OrderNameOf), by
  // its account, exchange, number and trading day, or by its session's name
  // before it has a number; a "待报" record by the terminal's number of the
  // send, and the request waits for the order's first return.
  CST::OrderData order;
  bool changePrice = false;
  double newPrice = 0;
  int32_t newVolume = 0;  // 0 or less: the untraded rest
};

// Sends the plain cancel, or the change of price (cancel, then the rest at
// the new price without a batch number). Returns the text to show (GBK):
// empty when the request went out or waits for the order's first return; "撤单失败，错误原因:" + the store's reason
// for a refused cancel; the worker's text alone for a refused change.
std::string SendCancelRequest(IOrderActions& actions, const CancelRequest& request);

// The batch cancel dialog's orders and its confirmation. State first, notice
// after: Confirm sends every request, collecting the refusals, and hands them
// back for the window to show once the walk is over.
class CBatchCancelOrders {
 public:
  explicit CBatchCancelOrders(IOrderActions& actions) : m_actions(actions) {}

  // Empties the list, then copies the batch's working orders (entered, part
  // traded) in the order map's key order, then its orders sent and not
  // answered yet ("待报"). A batch number below 1 lists nothing: single
  // orders carry 0.
  const std::vector<CST::OrderData>& Load(int32_t batch);
  const std::vector<CST::OrderData>& Orders() const { return m_orders; }

  enum class Outcome {
    kDone,      // every request was tried; the dialog ends with OK
    kBadPrice,  // "改价价格不能为0!": nothing sent, no batch number taken
    // The price breaks a rule of a listed order's contract (its tick, the
    // day's limits): nothing sent, no batch number taken; refusals hold one
    // text per contract.
    kPriceRefused,
  };
  struct Result {
    Outcome outcome = Outcome::kDone;
    int32_t newBatch = 0;  // the re-price's batch number
    int sent = 0;          // requests the store took
    // Texts to show, in walk order (GBK), each naming its order's account,
    // exchange and number.
    std::vector<std::string> refusals;
  };
  // Re-price (every listed order cancelled and sent again with its untraded
  // rest at the price, under one new batch number; the price is checked
  // against every listed order's contract before anything is sent) or cancel every listed
  // order, each named by its own record; for a "待报" order the request is
  // filed and goes once its first return names it (counted as sent). A re-price takes the new number
  // also when the list is empty.
  Result Confirm(bool reprice, const std::string& priceText);

 private:
  IOrderActions& m_actions;
  std::vector<CST::OrderData> m_orders;
};

}  // namespace ordercancel
