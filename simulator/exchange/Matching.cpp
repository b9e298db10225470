// Order entry: the front's and the exchange's checks, matching against the
// book, fills with their positions and money, cancels, and crossed orders of
// one account.
#include <algorithm>
#include <cmath>

#include "exchange/ExchangeImpl.h"

namespace sim {

// Leaves the resting list unchanged for an order that never rested.
void SimExchange::Impl::Retire(Order& o) {
  Touch(o);
  o.working = false;
  auto& r = instruments[o.instrument].resting;
  r.erase(std::remove(r.begin(), r.end(), o.index), r.end());
}

// Matches only against the generated book, best level first, and returns the lots filled.
int SimExchange::Impl::Match(Order& o) {
  Instrument& in = instruments[o.instrument];
  bool buy = o.f.Direction == THOST_FTDC_D_Buy;
  auto& side = buy ? in.asks : in.bids;
  auto crosses = [&](std::int64_t px) { return o.anyPrice || (buy ? px <= o.limit : px >= o.limit); };
  // A whole-volume order first counts all crossing volume and takes nothing unless its entire
  // remainder is available.
  if (o.f.VolumeCondition == THOST_FTDC_VC_CV) {
    int avail = 0;
    for (const auto& l : side)
      if (crosses(l.px)) avail += l.vol;
    if (avail < o.f.VolumeTotal) return 0;
  }
  int filled = 0;
  std::int64_t lastPx = 0;
  std::size_t used = 0;
  // Each level produces its own fill. For example, a buy of 7 at 102 against asks 101x3 and 102x5
  // fills 3 at 101, then 4 at 102, leaving 102x1.
  for (std::size_t i = 0; i < side.size() && o.f.VolumeTotal > 0; ++i) {
    if (!crosses(side[i].px)) break;
    int x = std::min(o.f.VolumeTotal, side[i].vol);
    side[i].vol -= x;
    lastPx = side[i].px;
    Fill(o, side[i].px, x);
    filled += x;
    // Only the last level touched can be left partly filled, so the emptied levels always form a
    // prefix of `used` entries.
    if (side[i].vol == 0) used = i + 1;
  }
  if (filled > 0) {
    side.erase(side.begin(), side.begin() + static_cast<std::ptrdiff_t>(used));
    // Refilling starts beyond the last traded price when the side was emptied.
    Refill(in, side, buy, lastPx);
    in.updated = Now();
  }
  return filled;
}

// A tradeId of 0 allocates a new number. With recordTrade false, the fill updates the order,
// position and money but adds nothing to the instrument's market statistics.
void SimExchange::Impl::Fill(Order& o, std::int64_t px, int x, long long tradeId, bool recordTrade) {
  Instrument& in = instruments[o.instrument];
  Account& a = accounts.at(o.account);
  Touch(o);
  TouchAccount(o.account);
  double price = in.Price(px);
  double amount = price * in.d.multiple * x;
  Stamp now = Now();
  char offset = o.f.CombOffsetFlag[0];
  bool buy = o.f.Direction == THOST_FTDC_D_Buy;
  double commission = 0, closeProfit = 0;
  if (offset == THOST_FTDC_OF_Open) {
    // Opening buys go to the long key '2' and opening sells to the short key '3', with today's
    // lots and amounts.
    Position& p = a.positions[PosKey{o.instrument, buy ? '2' : '3', o.f.CombHedgeFlag[0]}];
    p.today += x;
    p.todayOpenAmount += amount;
    p.openVolume += x;
    p.openAmount += amount;
    commission = amount * in.d.openByMoney + x * in.d.openByVolume;
    p.commission += commission;
  } else {
    Position& p = a.positions[o.closes];
    char dir = std::get<1>(o.closes);
    // A close takes the order's frozen yesterday lots first and then today's; for example, x 5
    // with frozenYd 2 gives yx 2 and tx 3.
    int yx = std::min(x, o.frozenYd);
    int tx = x - yx;
    o.frozenYd -= yx;
    o.frozenToday -= tx;
    p.frozenYd -= yx;
    p.frozenToday -= tx;
    // avg is today's open amount per lot, with the multiplier already included, taken before
    // today's lots shrink.
    double avg = p.today > 0 ? p.todayOpenAmount / p.today : 0;
    p.yd -= yx;
    p.today -= tx;
    p.todayOpenAmount = p.today > 0 ? p.todayOpenAmount - avg * tx : 0;
    double sign = dir == '2' ? 1 : -1;
    // Yesterday lots gain against the previous settlement, and today lots against their average
    // open cost; the result is negated for shorts. For example, a long closing at 105 with
    // settlement 100, multiplier 10, yx 2 and one today lot opened at 100 gives 100 + (1050 -
    // 1000) = 150.
    closeProfit =
        sign * ((price - in.Price(in.preSettle)) * in.d.multiple * yx + (price * in.d.multiple * tx - avg * tx));
    double ydAmount = price * in.d.multiple * yx, tdAmount = price * in.d.multiple * tx;
    // Yesterday lots pay the close rates and today lots the close-today rates, each by money and
    // by volume.
    commission = ydAmount * in.d.closeByMoney + yx * in.d.closeByVolume + tdAmount * in.d.closeTodayByMoney +
                 tx * in.d.closeTodayByVolume;
    p.closeVolume += x;
    p.closeAmount += amount;
    p.closeProfit += closeProfit;
    p.commission += commission;
  }
  a.commission += commission;
  a.closeProfit += closeProfit;
  if (recordTrade) RecordTrade(in, px, x, offset == THOST_FTDC_OF_Open);
  if (tradeId == 0) tradeId = nextTradeId++;

  o.f.VolumeTraded += x;
  o.f.VolumeTotal -= x;
  o.f.OrderStatus = o.f.VolumeTotal == 0 ? THOST_FTDC_OST_AllTraded : THOST_FTDC_OST_PartTradedQueueing;
  Put(o.f.StatusMsg, o.f.VolumeTotal == 0 ? "全部成交" : "部分成交");
  Put(o.f.UpdateTime, now.time);

  auto t = Zeroed<CThostFtdcTradeField>();
  Put(t.BrokerID, data.brokerId);
  Put(t.InvestorID, o.account);
  Put(t.InstrumentID, in.d.id);
  std::memcpy(t.OrderRef, o.f.OrderRef, sizeof t.OrderRef);
  Put(t.UserID, Get(o.f.UserID));
  Put(t.ExchangeID, in.d.exchange);
  Put(t.TradeID, Padded(tradeId));
  t.Direction = o.f.Direction;
  std::memcpy(t.OrderSysID, o.f.OrderSysID, sizeof t.OrderSysID);
  Put(t.ClientID, o.account);
  t.TradingRole = '1';
  Put(t.ExchangeInstID, in.d.id);
  t.OffsetFlag = offset;
  t.HedgeFlag = o.f.CombHedgeFlag[0];
  t.Price = price;
  t.Volume = x;
  Put(t.TradeDate, now.date);
  Put(t.TradeTime, now.time);
  t.TradeType = '0';
  t.PriceSource = '0';
  std::memcpy(t.OrderLocalID, o.f.OrderLocalID, sizeof t.OrderLocalID);
  t.SequenceNo = static_cast<int>(tradeId);
  Put(t.TradingDay, data.tradingDay);
  t.SettlementID = 1;
  t.BrokerOrderSeq = o.f.BrokerOrderSeq;
  a.trades.push_back(t);

  // The account receives the order update before the trade. Both callbacks capture copies, so
  // later changes to the order do not reach them.
  CThostFtdcOrderField rec = o.f;
  EmitAccount(a, [rec](TradeSink& s) { s.OnRtnOrder(&rec); });
  EmitAccount(a, [t](TradeSink& s) { s.OnRtnTrade(&t); });
}

// Returns the order's remaining frozen close lots to its position; opening orders freeze no
// position. Zeroing the counts makes a repeat call change nothing.
void SimExchange::Impl::Unfreeze(Order& o) {
  Touch(o);
  TouchAccount(o.account);
  if (o.f.CombOffsetFlag[0] != THOST_FTDC_OF_Open) {
    Position& p = accounts.at(o.account).positions[o.closes];
    p.frozenYd -= o.frozenYd;
    p.frozenToday -= o.frozenToday;
    o.frozenYd = o.frozenToday = 0;
  }
}

// Unfreezes and retires the order before marking it cancelled, then sends a single order update to
// the account.
void SimExchange::Impl::CancelRest(Order& o, const std::string& text) {
  Touch(o);
  Unfreeze(o);
  Retire(o);
  Stamp now = Now();
  o.f.OrderStatus = THOST_FTDC_OST_Canceled;
  Put(o.f.StatusMsg, text);
  Put(o.f.CancelTime, now.time);
  Put(o.f.UpdateTime, now.time);
  CThostFtdcOrderField rec = o.f;
  EmitAccount(accounts.at(o.account), [rec](TradeSink& s) { s.OnRtnOrder(&rec); });
}

// Goes only to the requesting session: a response flagged last, then the error return.
void SimExchange::Impl::RefuseInsert(SessionId sid, const CThostFtdcInputOrderField& in, int rid,
                                     const CThostFtdcRspInfoField& info) {
  EmitTrade(sid, [=](TradeSink& s) { s.OnRspOrderInsert(&in, &info, rid, true); });
  EmitTrade(sid, [=](TradeSink& s) { s.OnErrRtnOrderInsert(&in, &info); });
}

// Returns 0 or the first error found, so the order of the checks decides which error is reported.
// The out-parameters are written only on the paths that reach them.
int SimExchange::Impl::CheckInsert(const Session& s, const CThostFtdcInputOrderField& req, int* instrumentIdx,
                                   PosKey* closes, int* freezeYd, int* freezeToday, double* marginPerLot,
                                   double* commissionPerLot) {
  Account& a = accounts.at(s.account);
  if (options.requireSettlementConfirm && !a.confirmed) return kErrSettlementNotConfirmed;
  auto it = instrumentIndex.find(Get(req.InstrumentID));
  if (it == instrumentIndex.end()) return kErrInstrumentNotFound;
  *instrumentIdx = it->second;
  const Instrument& in = instruments[it->second];
  char dir = req.Direction, offset = req.CombOffsetFlag[0], hedge = req.CombHedgeFlag[0];
  if (dir != THOST_FTDC_D_Buy && dir != THOST_FTDC_D_Sell) return kErrBadField;
  if (offset < THOST_FTDC_OF_Open || offset > THOST_FTDC_OF_CloseYesterday) return kErrBadField;
  // The hedge flag must be speculation, '2' or hedge.
  if (hedge != THOST_FTDC_HF_Speculation && hedge != '2' && hedge != THOST_FTDC_HF_Hedge) return kErrBadField;
  if (req.OrderPriceType != THOST_FTDC_OPT_AnyPrice && req.OrderPriceType != THOST_FTDC_OPT_LimitPrice)
    return kErrBadField;
  if (req.VolumeTotalOriginal <= 0 || req.VolumeTotalOriginal > in.d.maxVolume) return kErrBadField;
  bool anyPrice = req.OrderPriceType == THOST_FTDC_OPT_AnyPrice;
  if (anyPrice && IsShfe(in)) return kErrBadField;
  if (!anyPrice && !std::isfinite(req.LimitPrice)) return kErrBadField;
  std::string ref = GetTrimmed(req.OrderRef);
  // Duplicate references are refused per session, and only when non-empty.
  if (!ref.empty() && s.orderRefs.count(ref)) return kErrDuplicateOrderRef;
  int vol = req.VolumeTotalOriginal;
  if (offset != THOST_FTDC_OF_Open) {
    *closes = PosKey{it->second, dir == THOST_FTDC_D_Buy ? '3' : '2', hedge};
    auto pit = a.positions.find(*closes);
    // Copied rather than looked up with [], so a failed check creates no empty position.
    Position p = pit == a.positions.end() ? Position() : pit->second;
    int ydFree = p.yd - p.frozenYd, tdFree = p.today - p.frozenToday;
    // On SHFE, close-today draws only on today's lots and every other close only on yesterday's.
    // The error code tells whether both together would have covered the volume.
    if (IsShfe(in)) {
      if (offset == THOST_FTDC_OF_CloseToday) {
        if (vol > tdFree) return vol <= ydFree + tdFree ? kErrOverCloseToday : kErrOverClose;
        *freezeToday = vol;
      } else {
        if (vol > ydFree) return vol <= ydFree + tdFree ? kErrOverCloseYesterday : kErrOverClose;
        *freezeYd = vol;
      }
    } else {
      // Elsewhere, yesterday's lots go first; for example, 3 yesterday and 4 today free with a
      // close of 5 freezes 3 and 2.
      if (vol > ydFree + tdFree) return kErrOverClose;
      *freezeYd = std::min(vol, ydFree);
      *freezeToday = vol - *freezeYd;
    }
  } else {
    // A market order is priced at the limit on the side it could trade at, upper for a buy and
    // lower for a sell.
    double px = anyPrice ? in.Price(dir == THOST_FTDC_D_Buy ? in.limits.upper : in.limits.lower) : req.LimitPrice;
    double amount = px * in.d.multiple;
    *marginPerLot = amount * MarginRatio(in, dir == THOST_FTDC_D_Buy ? '2' : '3');
    *commissionPerLot = amount * in.d.openByMoney + in.d.openByVolume;
    // The 1e-6 tolerance lets an order that costs exactly the available funds pass despite
    // rounding.
    if ((*marginPerLot + *commissionPerLot) * vol > FundsOf(a).available + 1e-6) return kErrInsufficientMoney;
  }
  return 0;
}

void SimExchange::Impl::InsertOrder(SessionId sid, Session& s, const CThostFtdcInputOrderField& reqIn, int rid) {
  // Copied so that a generated OrderRef can be written into the request that is echoed back.
  CThostFtdcInputOrderField req = reqIn;
  CThostFtdcRspInfoField info;
  if (!s.loggedIn || s.md) return RefuseInsert(sid, req, rid, Info(kErrNotLoggedIn));
  if (TakeFailure(s.account, RequestKind::OrderInsert, &info)) return RefuseInsert(sid, req, rid, info);
  int idx = -1, freezeYd = 0, freezeToday = 0;
  PosKey closes{};
  double marginPerLot = 0, commissionPerLot = 0;
  int err = CheckInsert(s, req, &idx, &closes, &freezeYd, &freezeToday, &marginPerLot, &commissionPerLot);
  if (err != 0) return RefuseInsert(sid, req, rid, Info(err));

  Account& a = accounts.at(s.account);
  Instrument& in = instruments[idx];
  std::string ref = GetTrimmed(req.OrderRef);
  if (ref.empty()) {
    // An empty reference becomes one more than the highest numeric reference of the account.
    ref = std::to_string(a.maxOrderRef + 1);
    Put(req.OrderRef, ref);
  }
  s.orderRefs.insert(ref);
  char* end = nullptr;
  long long refNo = std::strtoll(ref.c_str(), &end, 10);
  // Only fully numeric references raise the maximum; "12a" stops strtoll at 'a' and is ignored.
  if (end && *end == '\0') a.maxOrderRef = std::max(a.maxOrderRef, refNo);

  Stamp now = Now();
  orders.emplace_back();
  std::size_t oi = orders.size() - 1;
  Order& o = orders.back();
  o.index = oi;
  o.account = s.account;
  Touch(o);
  TouchAccount(s.account);
  o.instrument = idx;
  o.anyPrice = req.OrderPriceType == THOST_FTDC_OPT_AnyPrice;
  o.closes = closes;
  o.frozenYd = freezeYd;
  o.frozenToday = freezeToday;
  o.marginPerLot = marginPerLot;
  o.commissionPerLot = commissionPerLot;
  o.working = true;
  // Close lots are frozen before the exchange checks, which is why a rejection below must unfreeze
  // them.
  if (req.CombOffsetFlag[0] != THOST_FTDC_OF_Open) {
    Position& held = a.positions[closes];
    held.frozenYd += freezeYd;
    held.frozenToday += freezeToday;
  }
  auto& f = o.f;
  f = Zeroed<CThostFtdcOrderField>();
  Put(f.BrokerID, data.brokerId);
  Put(f.InvestorID, s.account);
  Put(f.InstrumentID, in.d.id);
  Put(f.OrderRef, ref);
  Put(f.UserID, GetTrimmed(req.UserID).empty() ? s.account : Get(req.UserID));
  f.OrderPriceType = req.OrderPriceType;
  f.Direction = req.Direction;
  std::memcpy(f.CombOffsetFlag, req.CombOffsetFlag, sizeof f.CombOffsetFlag);
  std::memcpy(f.CombHedgeFlag, req.CombHedgeFlag, sizeof f.CombHedgeFlag);
  f.LimitPrice = req.LimitPrice;
  f.VolumeTotalOriginal = req.VolumeTotalOriginal;
  f.TimeCondition = req.TimeCondition;
  std::memcpy(f.GTDDate, req.GTDDate, sizeof f.GTDDate);
  f.VolumeCondition = req.VolumeCondition;
  f.MinVolume = req.MinVolume;
  f.ContingentCondition = req.ContingentCondition;
  f.StopPrice = req.StopPrice;
  f.ForceCloseReason = req.ForceCloseReason;
  f.IsAutoSuspend = req.IsAutoSuspend;
  std::memcpy(f.BusinessUnit, req.BusinessUnit, sizeof f.BusinessUnit);
  f.RequestID = rid;
  Put(f.OrderLocalID, Padded(nextLocalId++));
  Put(f.ExchangeID, in.d.exchange);
  Put(f.ClientID, s.account);
  Put(f.ExchangeInstID, in.d.id);
  f.OrderSubmitStatus = THOST_FTDC_OSS_InsertSubmitted;
  Put(f.TradingDay, data.tradingDay);
  f.SettlementID = 1;
  f.OrderStatus = THOST_FTDC_OST_Unknown;
  f.OrderType = '0';
  f.VolumeTotal = req.VolumeTotalOriginal;
  Put(f.InsertDate, now.date);
  Put(f.InsertTime, now.time);
  Put(f.UpdateTime, now.time);
  f.FrontID = options.frontId;
  f.SessionID = sid;
  Put(f.StatusMsg, "报单已提交");
  f.BrokerOrderSeq = static_cast<int>(oi + 1);
  f.SequenceNo = static_cast<int>(oi + 1);
  a.orders.push_back(oi);
  ordersByRef[{options.frontId, sid, ref}] = oi;

  CThostFtdcOrderField ack = f;
  // The first order update carries an unknown status; either a rejection or an acceptance follows.
  EmitAccount(a, [ack](TradeSink& sink) { sink.OnRtnOrder(&ack); });

  // The exchange's checks.
  std::int64_t limit = 0;
  // A market order keeps limit 0, which crosses ignores.
  if (!o.anyPrice) {
    const char* reject = nullptr;
    if (!in.ToUnits(req.LimitPrice, &limit) || !in.OnGrid(limit))
      reject = "已撤单报单被拒绝:价格不是最小变动价位的整数倍";
    else if (!in.limits.Allows(limit))
      reject = "已撤单报单被拒绝:价格超出涨跌停板";
    if (reject) {
      // A rejected order gets no OrderSysID and no entry in ordersBySys, so it can only be found
      // by its reference.
      o.working = false;
      Unfreeze(o);
      f.OrderSubmitStatus = THOST_FTDC_OSS_InsertRejected;
      f.OrderStatus = THOST_FTDC_OST_Canceled;
      Put(f.StatusMsg, reject);
      Put(f.CancelTime, now.time);
      CThostFtdcOrderField rec = f;
      EmitAccount(a, [rec](TradeSink& sink) { sink.OnRtnOrder(&rec); });
      return;
    }
  }
  o.limit = limit;
  Put(f.OrderSysID, Padded(TakeSysId(in.d.exchange)));
  ordersBySys[{in.d.exchange, GetTrimmed(f.OrderSysID)}] = oi;
  f.OrderSubmitStatus = THOST_FTDC_OSS_Accepted;
  f.OrderStatus = THOST_FTDC_OST_NoTradeQueueing;
  Put(f.StatusMsg, "未成交");
  CThostFtdcOrderField accepted = f;
  EmitAccount(a, [accepted](TradeSink& sink) { sink.OnRtnOrder(&accepted); });

  // The order is looked up again by index after matching rather than through o.
  int filled = Match(o);
  Order& o2 = orders[oi];
  // A fully filled order never enters the resting list.
  if (o2.f.VolumeTotal == 0) {
    o2.working = false;
  } else if (o2.anyPrice || o2.f.TimeCondition == THOST_FTDC_TC_IOC || o2.f.VolumeCondition == THOST_FTDC_VC_CV) {
    CancelRest(o2, "已撤单");
  } else {
    in.resting.push_back(oi);
  }
  if (filled > 0) Publish(in);
}

void SimExchange::Impl::RefuseAction(SessionId sid, const CThostFtdcInputOrderActionField& req, int rid,
                                     const CThostFtdcRspInfoField& info) {
  EmitTrade(sid, [=](TradeSink& s) { s.OnRspOrderAction(&req, &info, rid, true); });
}

// Uses one global counter, or with per-exchange numbers one counter per exchange starting at 1.
long long SimExchange::Impl::TakeSysId(const std::string& exchange) {
  if (!options.perExchangeNumbers) return nextSysId++;
  long long& next = nextSysIdOf[exchange];
  if (next < 1) next = 1;
  return next++;
}

// With no exchange named, the result can hold several orders, one for each exchange that uses the
// number.
std::vector<std::size_t> SimExchange::Impl::OrdersNumbered(const std::string& exchange, const std::string& sys) const {
  std::vector<std::size_t> found;
  if (!exchange.empty()) {
    auto it = ordersBySys.find({exchange, sys});
    if (it != ordersBySys.end()) found.push_back(it->second);
    return found;
  }
  // One look-up per exchange that has orders: the next exchange's entries
  // start after every key of this one (its name followed by a zero byte).
  for (auto it = ordersBySys.begin(); it != ordersBySys.end();) {
    const std::string& exch = it->first.first;
    auto hit = ordersBySys.find({exch, sys});
    if (hit != ordersBySys.end()) found.push_back(hit->second);
    it = ordersBySys.lower_bound({exch + std::string(1, '\0'), std::string()});
  }
  return found;
}

// Raises both the global and the per-exchange counters past every numeric OrderSysID already held,
// so new numbers do not repeat them. Empty, non-numeric and non-positive numbers are skipped.
void SimExchange::Impl::RenumberFromOrders() {
  for (const Order& o : orders) {
    const std::string sys = GetTrimmed(o.f.OrderSysID);
    if (sys.empty()) continue;
    char* end = nullptr;
    const long long n = std::strtoll(sys.c_str(), &end, 10);
    if (*end != '\0' || n < 1) continue;
    nextSysId = std::max(nextSysId, n + 1);
    long long& next = nextSysIdOf[GetTrimmed(o.f.ExchangeID)];
    next = std::max(next, n + 1);
  }
}

namespace {

// A refusal of a cancel that names the order as the client named it (with
// per-exchange numbers a number alone does not say which order was meant).
CThostFtdcRspInfoField CancelRefusal(bool named, int id, const std::string& order) {
  // Without per-exchange numbers, the standard text is used unchanged.
  if (!named) return Info(id);
  return Info(id, ErrorText(id) + "(" + order + ")");
}

}  // namespace

void SimExchange::Impl::CancelOrder(SessionId sid, Session& s, const CThostFtdcInputOrderActionField& req, int rid) {
  CThostFtdcRspInfoField info;
  if (!s.loggedIn || s.md) return RefuseAction(sid, req, rid, Info(kErrNotLoggedIn));
  if (TakeFailure(s.account, RequestKind::OrderAction, &info)) return RefuseAction(sid, req, rid, info);
  // Only deletion is supported, and a successful cancel sends no action response, only the order
  // update from CancelRest.
  if (req.ActionFlag != THOST_FTDC_AF_Delete) return RefuseAction(sid, req, rid, Info(kErrBadActionField));
  const bool perExchange = options.perExchangeNumbers;
  std::size_t oi = orders.size();
  std::string named;  // the order as the request names it
  const std::string sys = GetTrimmed(req.OrderSysID);
  if (!sys.empty()) {
    const std::string exch = GetTrimmed(req.ExchangeID);
    named = exch.empty() ? "报单编号" + sys + ",未指明交易所" : exch + "报单编号" + sys;
    // With per-exchange numbers the exchange is part of the number.
    if (!exch.empty() || !perExchange) {
      std::vector<std::size_t> mine;
      for (std::size_t i : OrdersNumbered(exch, sys))
        if (orders[i].account == s.account) mine.push_back(i);
      // Matches of other accounts are ignored. More than one match of this account is treated as
      // not found.
      if (mine.size() == 1) oi = mine.front();
    }
  } else {
    int front = req.FrontID, session = req.SessionID;
    // Front and session both 0 mean the requester's own session. A reference may also name an
    // order of another session of the same account.
    if (front == 0 && session == 0) {
      front = options.frontId;
      session = sid;
    }
    const std::string ref = GetTrimmed(req.OrderRef);
    named = "报单引用" + ref;
    auto it = ordersByRef.find({front, session, ref});
    if (it != ordersByRef.end()) oi = it->second;
  }
  if (oi >= orders.size() || orders[oi].account != s.account)
    return RefuseAction(sid, req, rid, CancelRefusal(perExchange, kErrOrderNotFound, named));
  Order& o = orders[oi];
  if (!o.working) {
    const std::string shown = GetTrimmed(o.f.OrderSysID);
    // The refusal names the order by its own exchange and number, when it has one.
    if (!shown.empty()) named = GetTrimmed(o.f.ExchangeID) + "报单编号" + shown;
    return RefuseAction(sid, req, rid, CancelRefusal(perExchange, kErrUnsuitableOrderStatus, named));
  }
  CancelRest(o, "已撤单");
}

// Trades two working orders of one account and contract directly with each other, outside the
// book, and explains any refusal through why.
bool SimExchange::Impl::CrossOrders(const std::string& exchange, const std::string& sysA, const std::string& sysB,
                                    std::string* why) {
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  std::string problem;
  // Returns orders.size() when the number matches no order or several, keeping only the first
  // problem found.
  auto find = [&](const std::string& sys) {
    const std::vector<std::size_t> found = OrdersNumbered(exchange, sys);
    if (found.size() == 1) return found.front();
    if (problem.empty())
      problem = found.empty() ? "no order " + sys + (exchange.empty() ? "" : " on " + exchange)
                              : "order " + sys + " is on more than one exchange; name the exchange";
    return orders.size();
  };
  const std::size_t ia = find(sysA), ib = find(sysB);
  if (!problem.empty()) return fail(problem);
  if (ia == ib) return fail("an order cannot trade with itself");
  Order& first = orders[std::min(ia, ib)];
  Order& second = orders[std::max(ia, ib)];
  if (!first.working || !second.working) return fail("both orders must be working");
  if (first.account != second.account) return fail("the orders belong to two accounts");
  if (first.instrument != second.instrument) return fail("the orders are of two contracts");
  if (first.f.Direction == second.f.Direction) return fail("a buy and a sell are needed");
  const Order& buy = first.f.Direction == THOST_FTDC_D_Buy ? first : second;
  const Order& sell = first.f.Direction == THOST_FTDC_D_Buy ? second : first;
  if (buy.limit < sell.limit) return fail("the prices do not meet");
  const int x = std::min(first.f.VolumeTotal, second.f.VolumeTotal);
  // The trade happens at the limit of the order inserted first. For example, a buy at 102 inserted
  // before a sell at 100 trades at 102.
  const std::int64_t px = first.limit;
  const long long tradeId = nextTradeId++;
  // Both sides share one trade id. Only the first side counts toward market volume and open
  // interest, so the trade is counted once.
  Fill(first, px, x, tradeId, true);
  Fill(second, px, x, tradeId, false);
  for (Order* o : {&first, &second})
    if (o->f.VolumeTotal == 0) Retire(*o);
  Instrument& in = instruments[first.instrument];
  in.updated = Now();
  Publish(in);
  return true;
}

// Runs the insert through Dispatch under the order-insert request kind.
int SimExchange::ReqOrderInsert(SessionId sid, const CThostFtdcInputOrderField& req, int rid) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::OrderInsert, [&](Session& s) { m.InsertOrder(sid, s, req, rid); });
}

// Runs the cancel through Dispatch under the order-action request kind.
int SimExchange::ReqOrderAction(SessionId sid, const CThostFtdcInputOrderActionField& req, int rid) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::OrderAction, [&](Session& s) { m.CancelOrder(sid, s, req, rid); });
}

}  // namespace sim
