// Order routing, volume figures, queries and texts of the store.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "BackProcessThread.h"
#include "CoreMessages.h"
#include "CstText.h"
#include "GlobleData.h"
#include "Log.h"
#include "NewPriceCheck.h"

namespace {

// NaN, infinity and the platform's no-value marker (DBL_MAX) are no figure.
bool IsFigure(double value) { return std::isfinite(value) && std::fabs(value) < DBL_MAX; }

int32_t NotBelowZero(int32_t lots) { return lots > 0 ? lots : 0; }

const char kStartingUpText[] = "正在初始化";
// Why a send that the connection lost before the exchange had it ends.
const char kNotArrivedText[] = "报单未到达交易所(连接中断)，请核对后重新下单";

// The main window's "待报" row of a send: it comes when the send leaves and
// goes once the send is answered or was not sent after all. A message of
// its own, so that no order return is read as the send's fate.
void PostSentOrder(const CST::OrderData& sent, bool shown) {
  const HWND main = GetMainWnd();
  if (main == nullptr) return;
  PostWindowMessage<WM_SENT_ORDER>(main, shown, std::make_unique<CST::OrderData>(sent));
}

std::string PartText(const CST::OrderData& part, bool sent) {
  return CST::EoFlagText(part.eo_flag()) + std::to_string(part.vol()) + "手" + (sent ? "发送成功" : "发送失败");
}

}  // namespace

bool CGlobleData::SplitCloseOrder(CST::OrderData& order, std::vector<CST::OrderData>& parts, std::string& text) {
  bool shfe = false;
  if (!m_mapContract.Read(order.contract(), [&](const CST::ContractData& c) { shfe = c.exch() == "SHFE"; })) {
    text = "合约信息不存在!";
    return false;
  }
  if (shfe && order.eo_flag() == CST::EO_FLAG_CLOSE) {
    CST::PositionData position;
    const PositionKey key = ClosedPositionKeyOf(order.account_no(), order.contract(), order.bs_flag(), order.sh_flag());
    if (m_mapPosition.Get(key, position)) {
      const int32_t volume = order.vol();
      const int32_t today = position.today_can_offset();
      const int32_t todayPart = today < volume ? today : volume;
      const int32_t rest = volume - todayPart;
      if (todayPart > 0) {
        order.set_eo_flag(CST::EO_FLAG_CLOSE_TODAY);
        order.set_vol(todayPart);
        parts.push_back(order);
      }
      if (rest < 1) return true;
      order.set_eo_flag(CST::EO_FLAG_CLOSE);
      order.set_vol(rest);
    }
  }
  parts.push_back(order);
  return true;
}

bool CGlobleData::SendOrder(CST::OrderData& order, std::string& text) {
  if (order.vol() <= 0) {
    text = "报单手数必须大于0!";
    return false;
  }
  std::vector<CST::OrderData> parts;
  if (!SplitCloseOrder(order, parts, text)) return false;
  if (!IsLoggedIn(order.account_no())) {
    text = "客户未登录!";
    return false;
  }
  if (IsStartingUp(order.account_no())) {
    text = kStartingUpText;
    return false;
  }
  std::vector<bool> sent;
  for (CST::OrderData& part : parts) sent.push_back(SendOrderPart(part));
  const size_t accepted = std::count(sent.begin(), sent.end(), true);
  if (accepted == parts.size()) {
    text = "报单发送成功!";
    return true;
  }
  if (accepted == 0) {
    text = "报单发送失败!";
    return false;
  }
  // Some parts are working: say which, so that they are not sent again.
  text.clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!text.empty()) text += "，";
    text += PartText(parts[i], sent[i]);
  }
  text += "!";
  return false;
}

bool CGlobleData::SendOrderPart(CST::OrderData& part) {
  part.set_private_no(NextRequestNo());
  SentOrder sent;
  sent.order = part;
  sent.order.set_status(CST::ORDER_STATUS_SENT);
  sent.order.set_nvol(part.vol());
  sent.order.set_cvol(0);
  const SentOrderKey key = SentOrderKeyOf(part);
  // Filed and shown before it leaves: its first return may come back on a
  // callback thread before the library's call has returned here, and its
  // row must not come after the return that ends it.
  m_mapSentOrder.Set(key, sent);
  PostSentOrder(sent.order, true);
  CST::OrderData out;
  if (Link().SendOrderAs(part, out)) {
    // A batch member's number goes under its reference now: after a crash
    // the next run finds the order by that reference alone.
    if (part.algo_no() > 0 && out.local_no() > 0) {
      m_mapOrderBatch.Set(OrderKey::BySession(part.account_no(), out.local_no(), out.session_id(), out.front_id(),
                                              Link().GetTradingDate(part.account_no())),
                          part.algo_no());
    }
    return true;
  }
  if (m_mapSentOrder.Erase(key)) PostSentOrder(sent.order, false);
  return false;
}

CGlobleData::SentFiling CGlobleData::FileSentOrderFollowUp(const CST::OrderData& request, SentFollowUp what,
                                                           CST::OrderData& answered) {
  const SentOrderKey key = SentOrderKeyOf(request.account_no(), request.private_no());
  if (request.private_no() > 0 && m_mapSentOrder.Update(key, [&](SentOrder& sent) {
        sent.filed = true;
        sent.what = what;
        sent.request = request;
      }))
    return SentFiling::kFiled;
  // Its first return took it out of the waiting list after storing the
  // order: the stored order is it.
  const std::vector<CST::OrderData> stored = m_mapOrder.CopyIf([&](const CST::OrderData& order) {
    return order.account_no() == request.account_no() && order.private_no() == request.private_no();
  });
  if (request.private_no() <= 0 || stored.empty()) return SentFiling::kUnknown;
  answered = stored.front();
  return SentFiling::kAnswered;
}

bool CGlobleData::FindSentOrder(const std::string& account_no, int32_t private_no, CST::OrderData& out) const {
  return m_mapSentOrder.Read(SentOrderKeyOf(account_no, private_no), [&](const SentOrder& sent) { out = sent.order; });
}

std::vector<CST::OrderData> CGlobleData::CopySentOrders(const std::function<bool(const CST::OrderData&)>& match) const {
  std::vector<CST::OrderData> out;
  m_mapSentOrder.VisitAll([&](const SentOrderKey&, const SentOrder& sent) {
    if (match(sent.order)) out.push_back(sent.order);
  });
  return out;
}

std::vector<CST::OrderData> CGlobleData::OrdersOfBatch(int32_t batch) const {
  // The sends first: an order answered in between is then in both lists,
  // never in neither (a return stores the order before its send leaves).
  std::vector<CST::OrderData> sends =
      CopySentOrders([batch](const CST::OrderData& order) { return order.algo_no() == batch; });
  std::vector<CST::OrderData> orders =
      CopyOrders([batch](const CST::OrderData& order) { return order.algo_no() == batch; });
  for (CST::OrderData& send : sends) {
    const bool answered = std::any_of(orders.begin(), orders.end(), [&](const CST::OrderData& order) {
      return order.account_no() == send.account_no() && order.private_no() == send.private_no();
    });
    if (!answered) orders.push_back(std::move(send));
  }
  return orders;
}

void CGlobleData::OnSentOrderAnswered(const CST::OrderData& order, int32_t private_no) {
  if (private_no <= 0) return;
  SentOrder sent;
  if (!m_mapSentOrder.Take(SentOrderKeyOf(order.account_no(), private_no), sent)) return;
  PostSentOrder(sent.order, false);
  if (!sent.filed) return;
  // Answered by the start-up's order answer: what was filed goes once the
  // account takes cancels again, at the end of its start-up.
  if (IsStartingUp(order.account_no())) {
    std::lock_guard<std::mutex> guard(m_DeferredLock);
    m_vecDeferredFollowUps.emplace_back(sent, OrderNameOf(order));
    return;
  }
  RunSentFollowUp(sent, order);
}

void CGlobleData::EndUnlistedSends(const std::string& account_no, int32_t listedBefore) {
  std::vector<std::pair<SentOrder, CST::OrderData>> deferred;
  {
    std::lock_guard<std::mutex> guard(m_DeferredLock);
    for (auto it = m_vecDeferredFollowUps.begin(); it != m_vecDeferredFollowUps.end();) {
      if (it->first.order.account_no() == account_no) {
        deferred.push_back(std::move(*it));
        it = m_vecDeferredFollowUps.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& [sent, order] : deferred) RunSentFollowUp(sent, order);

  // The start-up's order answer lists every order the exchange has of the
  // account: a send before it that it does not name was lost with the
  // connection (orders are refused while an account is out or starting up).
  std::vector<SentOrder> lost;
  m_mapSentOrder.VisitAll([&](const SentOrderKey&, const SentOrder& sent) {
    if (sent.order.account_no() == account_no && sent.order.private_no() < listedBefore) lost.push_back(sent);
  });
  for (const SentOrder& sent : lost) {
    if (!m_mapSentOrder.Erase(SentOrderKeyOf(sent.order))) continue;  // answered meanwhile
    PrintLog("待报委托未到达交易所 account_no = %s private_no = %d contract = %s", sent.order.account_no().c_str(),
             sent.order.private_no(), sent.order.contract().c_str());
    PostSentOrder(sent.order, false);
    // Its row says so, and the trader is told as of any refused order.
    const HWND main = GetMainWnd();
    if (main == nullptr) continue;
    auto refused = std::make_unique<CST::OrderData>(sent.order);
    refused->set_status(CST::ORDER_STATUS_ERROR);
    refused->set_nvol(0);
    refused->set_status_msg(kNotArrivedText);
    PostWindowMessage<WM_ORDER_RETURN>(main, std::make_unique<std::string>(kNotArrivedText), std::move(refused));
  }
}

void CGlobleData::RunSentFollowUp(const SentOrder& sent, const CST::OrderData& order) {
  CST::OrderData live;
  if (!FindOrder(OrderNameOf(order), live)) {
    PrintLog("待报委托的撤单或改价未发出：回报未存入 account_no = %s private_no = %d", order.account_no().c_str(),
             sent.order.private_no());
    return;
  }
  std::string text;
  if (sent.what == SentFollowUp::kCancel) {
    // Refused, traded or cancelled already: nothing is left to cancel.
    if (CST::IsFinishedStatus(live.status())) return;
    CST::OrderData cancel = OrderNameOf(live);
    if (SendDelOrder(cancel, text)) return;
    PrintLog("待报委托回报后撤单未发出 account_no = %s sys_order = %s %s", live.account_no().c_str(),
             live.sys_order().c_str(), text.c_str());
    // Shown as any refused cancel is: the order, unchanged, and why.
    CST::OrderData refused = live;
    OnDelOrderData(refused, kStoreRefusedCancel, 0, text);
    return;
  }
  CST::OrderData request = OrderNameOf(live);
  request.set_price(sent.request.price());
  request.set_vol(sent.request.vol());
  request.set_algo_no(sent.request.algo_no());
  if (CST::IsRefusedStatus(live.status())) {
    // Refused on arrival: nothing to re-price, and the trader hears the
    // refusal's own reason rather than the state it left.
    text = live.status_msg().empty() ? std::string("委托单的状态不允许改价!") : live.status_msg();
  } else if (BackProcess().ChangePrice(request, text)) {
    return;
  }
  PrintLog("待报委托回报后改价未发出 account_no = %s sys_order = %s %s", live.account_no().c_str(),
           live.sys_order().c_str(), text.c_str());
  const HWND main = GetMainWnd();
  if (main == nullptr) return;
  // The order as it was to be re-priced, as the worker's own refusals carry it.
  auto repriced = std::make_unique<CST::OrderData>(live);
  repriced->set_price(sent.request.price());
  PostWindowMessage<WM_CHANGE_PRICE_REFUSED>(main, std::make_unique<std::string>(text), std::move(repriced));
}

bool CGlobleData::SendDelOrder(CST::OrderData& order, std::string& text) {
  order.set_private_no(NextRequestNo());
  if (!IsLoggedIn(order.account_no())) {
    text = "客户未登录!";
    return false;
  }
  // The library knows the account's orders again once the start-up has read them.
  if (IsStartingUp(order.account_no())) {
    text = kStartingUpText;
    return false;
  }
  // The library finds the order by what it is given: the stored record names
  // it whole, a row's copy may be of another day or number series.
  CST::OrderData live;
  if (!FindOrder(order, live)) {
    text = "本地委托单不存在!";
    return false;
  }
  live.set_private_no(order.private_no());
  if (Link().SendDelOrder(live)) {
    text = "撤单发送成功!";
    return true;
  }
  text = "撤单发送失败!";
  return false;
}

bool CGlobleData::SendAccountQuery(const std::string& account_no, const std::function<bool(ITradeLink&, int32_t)>& send,
                                   std::string& text) {
  // The request number is taken also when the query does not go out.
  const int32_t id = NextRequestNo();
  if (!IsLoggedIn(account_no)) {
    text = "客户未登录!";
    return false;
  }
  if (send(Link(), id)) {
    text = "发送成功!";
    return true;
  }
  text = "发送失败!";
  return false;
}

bool CGlobleData::QueryFund(const CST::ReqQryFund& req, std::string& text) {
  BackProcess().SetFundRefresh(req.account_no());
  return SendAccountQuery(
      req.account_no(), [&](ITradeLink& link, int32_t id) { return link.QueryFund(req, id); }, text);
}

bool CGlobleData::QueryPosition(const CST::ReqQryPositon& req, std::string& text) {
  return SendAccountQuery(
      req.account_no(), [&](ITradeLink& link, int32_t id) { return link.QueryPosition(req, id); }, text);
}

bool CGlobleData::QueryContract(const CST::ReqQryContract& req, std::string& text) {
  return SendAccountQuery(
      req.account_no(), [&](ITradeLink& link, int32_t id) { return link.QueryContract(req, id); }, text);
}

bool CGlobleData::BeginPendingQuery(CLockMap<AccountCodeKey, DWORD>& pending, const AccountCodeKey& key) {
  const DWORD now = m_Clock ? m_Clock() : GetTickCount();
  std::lock_guard<std::recursive_mutex> guard(pending.m_Lock);
  DWORD sent = 0;
  if (pending.Get(key, sent) && static_cast<int32_t>(now - sent) < static_cast<int32_t>(kPendingQueryTimeoutMs)) {
    return false;
  }
  pending.Set(key, now);
  return true;
}

bool CGlobleData::QueryCommiRate(const std::string& account_no, const std::string& contract, CST::CommiRateData& out) {
  CST::ContractData info;
  if (!m_mapContract.Get(contract, info)) {
    PrintLog("取手续费率时，没有找到合约信息%s ", contract.c_str());
    return false;
  }
  // Commission rates are kept by product.
  const AccountCodeKey pendingKey = CommiRateKeyOf(account_no, info.product_id());
  if (m_mapCommiRate.Get(pendingKey, out)) return true;
  if (!IsLoggedIn(account_no)) return false;
  if (!BeginPendingQuery(m_mapCommiRequest, pendingKey)) return false;
  CST::ReqQryCommiRate req;
  req.set_account_no(account_no);
  req.set_contract(contract);
  PrintLog("请求查询手续费率account_no = %s  contract = %s", account_no.c_str(), contract.c_str());
  if (!Link().QueryCommiRate(req, NextRequestNo())) {
    PrintLog("发起查询手续费率失败! account_no = %s contract = %s ", account_no.c_str(), contract.c_str());
    m_mapCommiRequest.Erase(pendingKey);
  }
  return false;
}

bool CGlobleData::QueryMarginRate(const std::string& account_no, const std::string& contract,
                                  CST::MarginRateData& out) {
  const AccountCodeKey key = MarginRateKeyOf(account_no, contract);
  CST::ContractData info;
  const bool haveContract = m_mapContract.Get(contract, info);
  bool usable = true;
  const bool found = m_mapMarginRate.Update(key, [&](CST::MarginRateData& rate) {
    if (rate.longmarginratiobyvolume() + rate.longmarginratiobymoney() < 1e-12 && haveContract) {
      // The contract's rates stand in only when they are figures; a stored
      // no-value marker would read as a rate.
      if (IsFigure(info.long_margin_rate()) && IsFigure(info.short_margin_rate())) {
        rate.set_longmarginratiobymoney(info.long_margin_rate());
        rate.set_shortmarginratiobymoney(info.short_margin_rate());
      } else {
        usable = false;
      }
    }
    usable = usable && IsFigure(rate.longmarginratiobymoney()) && IsFigure(rate.longmarginratiobyvolume()) &&
             IsFigure(rate.shortmarginratiobymoney()) && IsFigure(rate.shortmarginratiobyvolume());
    out = rate;
  });
  // A rate without figures was answered: asking again would bring the same.
  if (found) return usable;
  if (!IsLoggedIn(account_no)) return false;
  if (!BeginPendingQuery(m_mapMarginRequest, key)) return false;
  CST::ReqQryMarginRate req;
  req.set_account_no(account_no);
  req.set_contract(contract);
  PrintLog("请求查询保证金率account_no = %s  contract = %s", account_no.c_str(), contract.c_str());
  if (!Link().QueryMarginRate(req, NextRequestNo())) {
    PrintLog("发起查询保证金率失败! account_no = %s  contract = %s", account_no.c_str(), contract.c_str());
    m_mapMarginRequest.Erase(key);
  }
  return false;
}

bool CGlobleData::CalcOrderVolume(OrderVolumeInfo& info, std::string& text) {
  info.fund_filled = info.open_filled = info.close_filled = false;
  if (info.account_no.empty() || (info.bs_flag != CST::BS_FLAG_BUY && info.bs_flag != CST::BS_FLAG_SELL)) return false;

  CST::ContractData contract;
  const bool knownContract = m_mapContract.Get(info.contract, contract);
  // Until the start-up has refilled the account's positions, none is known.
  const bool startingUp = IsStartingUp(info.account_no);
  if (knownContract && !startingUp) {
    info.nCanOffset = 0;
    info.nCanOffsetToday = 0;
    CST::PositionData position;
    if (m_mapPosition.Get(ClosedPositionKeyOf(info.account_no, info.contract, info.bs_flag, info.sh_flag), position)) {
      info.nCanOffset = NotBelowZero(position.total_can_offset());
      info.nCanOffsetToday = NotBelowZero(position.today_can_offset());
    }
    info.close_filled = true;
  }

  // The funds do not depend on the contract: known even for an unknown one.
  CST::FundData fund;
  const bool haveFund = m_mapFund.Get(info.account_no, fund) && IsFigure(fund.avail_fund());
  if (haveFund) {
    info.avail_fund = fund.avail_fund();
    info.fund_filled = true;
  }
  if (!knownContract) {
    text = "合约信息不存在!";
    return false;
  }
  if (!haveFund) {
    text = "资金信息不存在!";
    return false;
  }

  CST::CommiRateData commi;
  CST::MarginRateData margin;
  // Both are asked for, so that one call requests every missing rate.
  const bool haveCommi = QueryCommiRate(info.account_no, info.contract, commi) && IsFigure(commi.openratiobymoney()) &&
                         IsFigure(commi.openratiobyvolume());
  const bool haveMargin = QueryMarginRate(info.account_no, info.contract, margin);
  info.nCanOpen = 0;
  if (!haveCommi || !haveMargin) {
    text = "费率或保证金不存在!";
    return false;
  }

  const double value = contract.hands() * info.price;
  const double commission = commi.openratiobymoney() * value + commi.openratiobyvolume();
  const double perLot = CST::IsBuy(info.bs_flag)
                            ? margin.longmarginratiobymoney() * value + margin.longmarginratiobyvolume()
                            : margin.shortmarginratiobymoney() * value + margin.shortmarginratiobyvolume();
  if (perLot + commission > 0.0001 && info.price > 0.0001) {
    // Large funds over a tiny cost must not overflow the count; negative
    // funds open nothing, and NaN (an infinite price) is no count.
    const double lots = info.avail_fund / (perLot + commission);
    info.nCanOpen = lots >= 2147483647.0 ? 2147483647 : lots >= 1.0 ? static_cast<int32_t>(lots) : 0;
  }
  info.open_filled = true;
  if (startingUp) {
    text = kStartingUpText;
    return false;
  }
  return true;
}

std::string CGlobleData::GetAccountName(const std::string& account_no) {
  CST::AccountInfo info;
  if (m_mapAccountInfo.Get(account_no, info)) return info.account_name();
  const AccountCodeKey key(account_no, "", "11");
  if (!BeginPendingQuery(m_mapInfoRequest, key)) return std::string();
  CST::AccountInfo req;
  req.set_account_no(account_no);
  if (!Link().QueryAccountInfo(req, 0)) {
    PrintLog("登陆之后查账户信息失败!");
    m_mapInfoRequest.Erase(key);
  }
  return std::string();
}

bool CGlobleData::FindOrder(const CST::OrderData& name, CST::OrderData& out) const {
  if (name.account_no().empty()) return false;
  OrderKey key = OrderKeyOf(name);
  if (!name.sys_order().empty() && !m_mapSysOrder.Get(SysOrderKeyOf(name), key)) return false;
  CST::OrderData live;
  // The index may lag the record by a return: the record must still be it.
  if (!m_mapOrder.Get(key, live) || !NamesOrder(name, live)) return false;
  out = std::move(live);
  return true;
}

bool CGlobleData::CheckNewPrice(const std::string& contract, double price, std::string& text) const {
  CST::ContractData data;
  if (!m_mapContract.Get(contract, data)) {
    text = "合约信息不存在!";
    return false;
  }
  CST::MarketData quote;
  const bool quoted = m_mapMarket.Get(contract, quote);
  const NewPriceRules rules = NewPriceRulesOf(&data, quoted ? &quote : nullptr);
  const NewPriceFault fault = ::CheckNewPrice(price, rules);
  if (fault == NewPriceFault::kNone) return true;
  text = NewPriceFaultText(fault, price, rules);
  return false;
}

std::string CGlobleData::GetContractCode(const std::string& code) const {
  std::string upper(code), lower(code);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  CST::ContractData contract;
  const std::string* candidates[] = {&code, &upper, &lower};
  for (const std::string* candidate : candidates) {
    if (m_mapContract.Get(*candidate, contract)) return contract.contract();
  }
  return code;
}

std::string CGlobleData::GetExchText(const std::string& exch) {
  if (exch == "SHFE") return "上期所";
  if (exch == "CFFEX") return "中金所";
  if (exch == "DCE") return "大商所";
  if (exch == "CZCE") return "郑商所";
  return "未知";
}
