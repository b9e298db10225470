// Money of the accounts: margins, profits and funds, bank-futures transfers,
// and the settlement that starts a new trading day.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "auth/PasswordHash.h"
#include "exchange/ExchangeImpl.h"

namespace sim {

namespace {

// A calendar date YYYYMMDD; its time at 00:00 UTC.
bool ParseDay(const std::string& day, std::time_t* when) {
  // Only texts of exactly eight digits go on, so the stoi calls below always get digits and cannot
  // throw.
  if (day.size() != 8 || day.find_first_not_of("0123456789") != std::string::npos) return false;
  std::tm tm{};
  tm.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(day.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(day.substr(6, 2));
  // These are kept before timegm, which normalizes out-of-range fields: a text for February 30
  // comes back as a day in March, so the comparison at the return fails and the day is refused.
  const int year = tm.tm_year, month = tm.tm_mon, mday = tm.tm_mday;
  *when = timegm(&tm);
  // True only when timegm left year, month and day as given; *when is written even for a refused
  // day.
  return tm.tm_year == year && tm.tm_mon == month && tm.tm_mday == mday;
}

// Formats a time as YYYYMMDD in UTC, the inverse of ParseDay; the buffer is larger than the eight
// digits plus terminator need.
std::string DayText(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char d[32];
  std::snprintf(d, sizeof d, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return d;
}

}  // namespace

// Any real calendar date passes, weekends included; only NextWeekday skips them.
bool IsTradingDayText(const std::string& day) {
  std::time_t when;
  return ParseDay(day, &when);
}

// Empty for an invalid day. Steps whole days in UTC, so no day is skipped or repeated; a Friday
// gives the following Monday, a Saturday the Monday after it.
std::string NextWeekday(const std::string& day) {
  std::time_t when;
  if (!ParseDay(day, &when)) return std::string();
  std::tm tm{};
  do {
    when += 24 * 3600;
    gmtime_r(&when, &tm);
  } while (tm.tm_wday == 0 || tm.tm_wday == 6);
  return DayText(when);
}

// The last traded price once the instrument has traded this day, otherwise the previous close,
// converted from units to a price.
double SimExchange::Impl::LastPrice(const Instrument& in) const { return in.Price(in.traded ? in.last : in.preClose); }

// Direction '2' uses the long ratio; every other direction uses the short one.
double SimExchange::Impl::MarginRatio(const Instrument& in, char posDir) const {
  return posDir == '2' ? in.d.longMargin : in.d.shortMargin;
}

// Yesterday's lots are margined at the previous settlement: preSettle 4000, multiple 10, 2 lots,
// ratio 0.1 give 8000. Today's part takes the ratio of the money paid to open them.
double SimExchange::Impl::PositionMargin(const Instrument& in, char dir, const Position& p, bool ydPart) const {
  double r = MarginRatio(in, dir);
  return ydPart ? in.Price(in.preSettle) * in.d.multiple * p.yd * r : p.todayOpenAmount * r;
}

// Marks to LastPrice. Today's part: last 4010, multiple 10, 1 lot opened for 40000 gives 100,
// which a short position turns into -100.
double SimExchange::Impl::PositionProfit(const Instrument& in, char dir, const Position& p, bool ydPart) const {
  double last = LastPrice(in);
  double v = ydPart ? (last - in.Price(in.preSettle)) * in.d.multiple * p.yd
                    : last * in.d.multiple * p.today - p.todayOpenAmount;
  return dir == '2' ? v : -v;
}

// Sums margin and floating profit over both parts of every position; only working orders freeze
// margin and commission, for the volume still open.
Funds SimExchange::Impl::FundsOf(const Account& a) const {
  Funds f;
  for (const auto& kv : a.positions) {
    const Instrument& in = instruments[std::get<0>(kv.first)];
    char dir = std::get<1>(kv.first);
    for (bool yd : {true, false}) {
      f.margin += PositionMargin(in, dir, kv.second, yd);
      f.positionProfit += PositionProfit(in, dir, kv.second, yd);
    }
  }
  for (std::size_t oi : a.orders) {
    const Order& o = orders[oi];
    if (!o.working) continue;
    f.frozenMargin += o.marginPerLot * o.f.VolumeTotal;
    f.frozenCommission += o.commissionPerLot * o.f.VolumeTotal;
  }
  // Balance is the day's opening funds moved by transfers, closed and floating profit and
  // commission; frozen amounts lower only what is available.
  f.balance = a.d.funds + a.deposit - a.withdraw + a.closeProfit + f.positionProfit - a.commission;
  f.available = f.balance - f.margin - f.frozenMargin - f.frozenCommission;
  return f;
}

void SimExchange::Impl::StartDay(const std::string& day) {
  for (auto& kv : accounts) {
    Account& a = kv.second;
    // Taken before the flows are zeroed below, and before the instrument loop resets prices, so
    // floating profit is still marked to today's last price.
    a.d.funds = FundsOf(a).balance;
    a.deposit = a.withdraw = a.closeProfit = a.commission = 0;
    a.maxOrderRef = 0;
    a.confirmed = false;
    a.orders.clear();
    a.trades.clear();
    a.transfers.clear();
    for (auto it = a.positions.begin(); it != a.positions.end();) {
      // Positions with no lots left are dropped; all others carry their total into the new day as
      // yesterday's lots only, with today's amounts cleared.
      const int held = it->second.yd + it->second.today;
      if (held == 0) {
        it = a.positions.erase(it);
        continue;
      }
      it->second = Position();
      it->second.ydStart = it->second.yd = held;
      ++it;
    }
  }
  for (auto& in : instruments) {
    // The settlement price is the last trade, or the previous close when nothing traded.
    const std::int64_t settle = in.traded ? in.last : in.preClose;
    // New limits need the old settlement, so they are computed before the next line overwrites
    // preSettle.
    in.limits = in.limits.Next(in.preSettle, settle, in.tick);
    in.preSettle = in.preClose = settle;
    in.d.preOpenInterest = in.openInterest;
    in.traded = false;
    in.last = in.open = in.high = in.low = 0;
    in.volume = 0;
    in.turnover = 0;
    in.resting.clear();
    Regenerate(in, in.preSettle);
    in.updated = Now();
  }
  orders.clear();
  ordersByRef.clear();
  ordersBySys.clear();
  dirtyOrders.clear();
  // Order, trade and local ids restart at 1 for the new day.
  nextSysId = nextTradeId = nextLocalId = 1;
  nextSysIdOf.clear();
  data.tradingDay = day;
  wholeSave = persist;
  if (persist) allChangedAt = NextSeq();
  for (auto& kv : sessions) {
    kv.second.orderRefs.clear();
    // Every session, logged in or not, is asked to drop; a pair with a trade sink gets it there
    // rather than on its market-data sink.
    Emit(kv.first, [](const SinkPair& s) {
      if (s.trade)
        s.trade->OnDropRequested();
      else if (s.md)
        s.md->OnDropRequested();
    });
  }
}

namespace {

// passwordMatches: the fund password was checked against `checked`'s hash
// line before the market lock was taken.
template <class Impl>
void Transfer(Impl& m, SessionId sid, Session& s, const CThostFtdcReqTransferField& req, int rid, bool toFuture,
              const std::string& checked, bool passwordMatches) {
  RequestKind kind = toFuture ? RequestKind::BankToFuture : RequestKind::FutureToBank;
  CThostFtdcReqTransferField r = req;
  // The response always goes out; the error return follows only for a nonzero ErrorID. Both
  // lambdas copy r and info.
  auto answer = [&](const CThostFtdcRspInfoField& info) {
    m.EmitTrade(sid, [=](TradeSink& k) {
      if (toFuture)
        k.OnRspFromBankToFutureByFuture(&r, &info, rid, true);
      else
        k.OnRspFromFutureToBankByFuture(&r, &info, rid, true);
    });
    if (info.ErrorID == 0) return;
    m.EmitTrade(sid, [=](TradeSink& k) {
      if (toFuture)
        k.OnErrRtnBankToFutureByFuture(&r, &info);
      else
        k.OnErrRtnFutureToBankByFuture(&r, &info);
    });
  };
  CThostFtdcRspInfoField info;
  // Market-data sessions cannot transfer.
  if (!s.loggedIn || s.md) return answer(Info(kErrNotLoggedIn));
  // A failure queued by FailNextRequest is consumed here and answered in place of the transfer.
  if (m.TakeFailure(s.account, kind, &info)) return answer(info);
  Account& a = m.accounts.at(s.account);
  std::string bankId = GetTrimmed(req.BankID), branch = GetTrimmed(req.BankBranchID);
  const BankAccountData* link = nullptr;
  // An empty branch matches any; when several links match, the last one wins.
  for (const auto& b : m.data.bankAccounts)
    if (b.account == a.d.id && b.bankId == bankId && (branch.empty() || branch == b.branch)) link = &b;
  if (!link) return answer(Info(kErrBankAccountNotRegistered));
  // A session that logged in as another account meanwhile (a caller on
  // another thread) has its password checked here after all.
  if (a.d.id != checked) passwordMatches = VerifyPassword(a.d.passwordLine, Get(req.Password));
  // When the account has not changed, the result of CheckFundPassword is used as it came.
  if (!passwordMatches) return answer(Info(kErrFundPassword));
  double amount = req.TradeAmount;
  // Rejects NaN, infinities, zero, negatives and anything above 1e12.
  if (!std::isfinite(amount) || amount <= 0 || amount > 1e12) return answer(Info(kErrBadAmount));
  // Only withdrawals are limited by available funds, with 1e-6 of slack for rounding.
  if (!toFuture && amount > m.FundsOf(a).available + 1e-6) return answer(Info(kErrInsufficientMoney));
  (toFuture ? a.deposit : a.withdraw) += amount;

  Stamp now = m.Now();
  // One serial feeds the plate and futures serials and the bank serial text: serial 7 gives
  // "100007".
  long long serial = m.nextSerial++;
  auto t = Zeroed<CThostFtdcTransferSerialField>();
  t.PlateSerial = static_cast<int>(serial);
  Put(t.TradeDate, now.date);
  Put(t.TradingDay, m.data.tradingDay);
  Put(t.TradeTime, now.time);
  Put(t.TradeCode, toFuture ? THOST_FTDC_TRADE_CODE_BANK_TO_FUTURE : THOST_FTDC_TRADE_CODE_FUTURE_TO_BANK);
  t.SessionID = sid;
  Put(t.BankID, link->bankId);
  Put(t.BankBranchID, link->branch);
  t.BankAccType = link->accType;
  Put(t.BankAccount, link->bankAccount);
  Put(t.BankSerial, std::to_string(100000 + serial));
  Put(t.BrokerID, m.data.brokerId);
  t.FutureAccType = '1';
  Put(t.AccountID, a.d.id);
  Put(t.InvestorID, a.d.id);
  t.FutureSerial = static_cast<int>(serial);
  t.IdCardType = '1';
  Put(t.IdentifiedCardNo, a.d.idCard);
  Put(t.CurrencyID, "CNY");
  t.TradeAmount = amount;
  t.AvailabilityFlag = '1';
  // Kept only until StartDay clears the account's transfers.
  a.transfers.push_back(t);

  auto rsp = Zeroed<CThostFtdcRspTransferField>();
  std::memcpy(&rsp, &r, sizeof r);  // the request's fields lead the return record
  Put(rsp.BankAccount, link->bankAccount);
  Put(rsp.BankSerial, Get(t.BankSerial));
  Put(rsp.TradeDate, now.date);
  Put(rsp.TradeTime, now.time);
  Put(rsp.TradingDay, m.data.tradingDay);
  rsp.PlateSerial = t.PlateSerial;
  rsp.FutureSerial = t.FutureSerial;
  rsp.SessionID = sid;
  // Both passwords are zeroed before the record reaches any sink.
  std::memset(rsp.Password, 0, sizeof rsp.Password);
  std::memset(rsp.BankPassWord, 0, sizeof rsp.BankPassWord);
  rsp.ErrorID = 0;
  // The response goes before the return notice to the account's sinks.
  answer(Info(0));
  m.EmitAccount(a, [=](TradeSink& k) {
    if (toFuture)
      k.OnRtnFromBankToFutureByFuture(&rsp);
    else
      k.OnRtnFromFutureToBankByFuture(&rsp);
  });
}

}  // namespace

// The fund password's hash costs milliseconds: it is checked before the
// market lock is taken, against the account the session is logged in as.
bool SimExchange::Impl::CheckFundPassword(SessionId sid, const CThostFtdcReqTransferField& req, std::string* account) {
  // The mutex is held only to read the hash line, so the slow hash runs without blocking the
  // market.
  std::string line;
  {
    std::lock_guard<std::mutex> g(mutex);
    auto it = sessions.find(sid);
    // Unknown, logged-out or market-data sessions give false and leave *account unchanged.
    if (it == sessions.end() || !it->second.loggedIn || it->second.md) return false;
    *account = it->second.account;
    line = accounts.at(*account).d.passwordLine;
  }
  return VerifyPassword(line, Get(req.Password));
}

int SimExchange::ReqFromBankToFutureByFuture(SessionId sid, const CThostFtdcReqTransferField& req, int rid) {
  std::string checked;
  // checked stays empty when the session was not logged in; Transfer then refuses it, or
  // re-verifies if it has logged in since.
  const bool matches = impl_->CheckFundPassword(sid, req, &checked);
  return ReqFromBankToFutureByFuture(sid, req, rid, checked, matches);
}

int SimExchange::ReqFromFutureToBankByFuture(SessionId sid, const CThostFtdcReqTransferField& req, int rid) {
  std::string checked;
  const bool matches = impl_->CheckFundPassword(sid, req, &checked);
  return ReqFromFutureToBankByFuture(sid, req, rid, checked, matches);
}

int SimExchange::ReqFromBankToFutureByFuture(SessionId sid, const CThostFtdcReqTransferField& req, int rid,
                                             const std::string& account, bool passwordMatches) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::BankToFuture,
                  [&](Session& s) { Transfer(m, sid, s, req, rid, true, account, passwordMatches); });
}

int SimExchange::ReqFromFutureToBankByFuture(SessionId sid, const CThostFtdcReqTransferField& req, int rid,
                                             const std::string& account, bool passwordMatches) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::FutureToBank,
                  [&](Session& s) { Transfer(m, sid, s, req, rid, false, account, passwordMatches); });
}

}  // namespace sim
