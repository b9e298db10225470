// Query answers: records of positions, funds, instruments, rates, orders,
// trades, investors and bank links.
#include "exchange/ExchangeImpl.h"

namespace sim {

// Builds the position records for one account, one per position key (instrument index, direction,
// hedge). Shanghai instruments can give two records per key. A non-empty filter must equal the
// instrument id exactly; an empty filter keeps every instrument.
std::vector<CThostFtdcInvestorPositionField> SimExchange::Impl::PositionRecords(const Account& a,
                                                                                const std::string& filter) const {
  std::vector<CThostFtdcInvestorPositionField> out;
  for (const auto& kv : a.positions) {
    // The key's first element is an index into instruments, not an id, so filtering needs this
    // lookup first.
    const Instrument& in = instruments[std::get<0>(kv.first)];
    if (!filter.empty() && filter != in.d.id) continue;
    const Position& p = kv.second;
    char dir = std::get<1>(kv.first);
    // A key whose volumes are all zero now is still reported if it held volume at the start of the
    // day or traded today. For example, ydStart 3 with all 3 closed today leaves yd 0 and today 0,
    // but it stays active, so the client still sees the closed position.
    bool active = p.yd + p.today > 0 || p.ydStart > 0 || p.openVolume > 0 || p.closeVolume > 0;
    if (!active) continue;
    // Sets only the header fields. Every volume and money field starts at zero from Zeroed, so
    // fillYd and fillToday can both add into the same record.
    auto make = [&](char date) {
      auto r = Zeroed<CThostFtdcInvestorPositionField>();
      Put(r.InstrumentID, in.d.id);
      Put(r.BrokerID, data.brokerId);
      Put(r.InvestorID, a.d.id);
      r.PosiDirection = dir;
      r.HedgeFlag = std::get<2>(kv.first);
      r.PositionDate = date;
      // Prices are held in integer units and converted back to a double through in.Price.
      r.PreSettlementPrice = in.Price(in.preSettle);
      r.SettlementPrice = LastPrice(in);
      Put(r.TradingDay, data.tradingDay);
      r.SettlementID = 1;
      r.MarginRateByMoney = MarginRatio(in, dir);
      Put(r.ExchangeID, in.d.exchange);
      return r;
    };
    // YdPosition reports the volume held at the start of the day, while Position gains only what
    // is still held (yd). That volume is valued at the previous settlement price times the
    // multiplier. For example, preSettle 4000, multiple 10 and yd 2 give a cost of 80000, which is
    // added to both PositionCost and OpenCost; PreMargin gets 80000 times the direction's margin
    // ratio.
    auto fillYd = [&](CThostFtdcInvestorPositionField& r) {
      r.YdPosition = p.ydStart;
      r.Position += p.yd;
      (dir == '2' ? r.ShortFrozen : r.LongFrozen) += p.frozenYd;
      double cost = in.Price(in.preSettle) * in.d.multiple * p.yd;
      r.PositionCost += cost;
      r.OpenCost += cost;
      r.PreMargin += cost * MarginRatio(in, dir);
      r.UseMargin += PositionMargin(in, dir, p, true);
      r.PositionProfit += PositionProfit(in, dir, p, true);
    };
    // Today's cost is the amount actually paid to open (todayOpenAmount), not a settlement
    // valuation. The day totals (open and close volumes and amounts, commission, close profit) are
    // assigned rather than added, so they appear on only one record per key.
    auto fillToday = [&](CThostFtdcInvestorPositionField& r) {
      r.Position += p.today;
      r.TodayPosition = p.today;
      (dir == '2' ? r.ShortFrozen : r.LongFrozen) += p.frozenToday;
      r.PositionCost += p.todayOpenAmount;
      r.OpenCost += p.todayOpenAmount;
      r.UseMargin += PositionMargin(in, dir, p, false);
      r.PositionProfit += PositionProfit(in, dir, p, false);
      r.OpenVolume = p.openVolume;
      r.CloseVolume = p.closeVolume;
      r.OpenAmount = p.openAmount;
      r.CloseAmount = p.closeAmount;
      r.Commission = p.commission;
      r.CloseProfit = p.closeProfit;
    };
    // On Shanghai, the History record appears only when there was volume at the start of the day.
    // The Today record appears when something is held or opened today, or when there is no History
    // record. Together these mean every active key yields at least one record.
    if (IsShfe(in)) {
      // Shanghai keeps yesterday's and today's volumes on records of their own.
      if (p.ydStart > 0) {
        auto r = make(THOST_FTDC_PSD_History);
        fillYd(r);
        // Exchange margin is reported equal to the margin in use, copied only after both fill
        // steps have added to UseMargin.
        r.ExchangeMargin = r.UseMargin;
        out.push_back(r);
      }
      if (p.today > 0 || p.openVolume > 0 || p.ydStart == 0) {
        auto r = make(THOST_FTDC_PSD_Today);
        fillToday(r);
        r.ExchangeMargin = r.UseMargin;
        out.push_back(r);
      }
    } else {
      // Other exchanges get a single Today record that merges both days. Position is yd + today,
      // while YdPosition still shows the start-of-day volume.
      auto r = make(THOST_FTDC_PSD_Today);
      fillYd(r);
      fillToday(r);
      r.ExchangeMargin = r.UseMargin;
      out.push_back(r);
    }
  }
  return out;
}

// Builds the one funds record for an account. PreBalance is the account's loaded funds, and the
// margin, frozen, balance and available figures come from FundsOf. WithdrawQuota is available
// clamped at zero, so available -500 gives a quota of 0.
CThostFtdcTradingAccountField SimExchange::Impl::AccountRecord(const Account& a) const {
  Funds f = FundsOf(a);
  auto r = Zeroed<CThostFtdcTradingAccountField>();
  Put(r.BrokerID, data.brokerId);
  Put(r.AccountID, a.d.id);
  r.PreBalance = a.d.funds;
  r.Deposit = a.deposit;
  r.Withdraw = a.withdraw;
  r.FrozenMargin = f.frozenMargin;
  r.FrozenCommission = f.frozenCommission;
  r.CurrMargin = f.margin;
  r.ExchangeMargin = f.margin;
  r.Commission = a.commission;
  r.CloseProfit = a.closeProfit;
  r.PositionProfit = f.positionProfit;
  r.Balance = f.balance;
  r.Available = f.available;
  r.WithdrawQuota = std::max(0.0, f.available);
  Put(r.TradingDay, data.tradingDay);
  r.SettlementID = 1;
  Put(r.CurrencyID, "CNY");
  return r;
}

// Describes every instrument as a tradable futures contract, with its expire date set to the start
// of delivery. The order-volume bounds run from 1 to the instrument's maxVolume.
CThostFtdcInstrumentField SimExchange::Impl::InstrumentRecord(const Instrument& in) const {
  auto r = Zeroed<CThostFtdcInstrumentField>();
  Put(r.InstrumentID, in.d.id);
  Put(r.ExchangeID, in.d.exchange);
  Put(r.InstrumentName, in.d.name);
  Put(r.ExchangeInstID, in.d.id);
  Put(r.ProductID, in.d.product);
  r.ProductClass = THOST_FTDC_PC_Futures;
  r.DeliveryYear = in.d.deliveryYear;
  r.DeliveryMonth = in.d.deliveryMonth;
  r.MaxMarketOrderVolume = in.d.maxVolume;
  r.MinMarketOrderVolume = 1;
  r.MaxLimitOrderVolume = in.d.maxVolume;
  r.MinLimitOrderVolume = 1;
  r.VolumeMultiple = in.d.multiple;
  r.PriceTick = in.d.tick;
  Put(r.ExpireDate, in.d.startDeliv);
  Put(r.StartDelivDate, in.d.startDeliv);
  Put(r.EndDelivDate, in.d.endDeliv);
  r.InstLifePhase = '1';
  r.IsTrading = 1;
  r.PositionType = '2';
  // Shanghai is set apart here just as it is in PositionRecords, which splits history and today
  // volume only for Shanghai.
  r.PositionDateType = IsShfe(in) ? '1' : '2';
  r.LongMarginRatio = in.d.longMargin;
  r.ShortMarginRatio = in.d.shortMargin;
  r.StrikePrice = 0;
  r.OptionsType = '\0';
  r.UnderlyingMultiple = 1;
  return r;
}

// The filter is read and trimmed before Dispatch, and the callbacks capture it by reference. The
// handlers below all follow this shape: Dispatch with the request kind, then Query with the sink
// method the records go to and a builder that receives the Account.
int SimExchange::ReqQryInvestorPosition(SessionId sid, const CThostFtdcQryInvestorPositionField& q, int rid) {
  Impl& m = *impl_;
  std::string filter = GetTrimmed(q.InstrumentID);
  return Dispatch(m, sid, RequestKind::QryPosition, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryPosition, rid, &TradeSink::OnRspQryInvestorPosition,
            [&](const Account& a) { return m.PositionRecords(a, filter); });
  });
}

// The request's fields are ignored, and the answer is always exactly one record.
int SimExchange::ReqQryTradingAccount(SessionId sid, const CThostFtdcQryTradingAccountField&, int rid) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::QryTradingAccount, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryTradingAccount, rid, &TradeSink::OnRspQryTradingAccount,
            [&](const Account& a) { return std::vector<CThostFtdcTradingAccountField>{m.AccountRecord(a)}; });
  });
}

int SimExchange::ReqQryInstrument(SessionId sid, const CThostFtdcQryInstrumentField& q, int rid) {
  Impl& m = *impl_;
  // Each filter that is empty matches anything, and a non-empty filter must match exactly. An
  // instrument is kept only if all three filters match.
  std::string id = GetTrimmed(q.InstrumentID), exch = GetTrimmed(q.ExchangeID), prod = GetTrimmed(q.ProductID);
  return Dispatch(m, sid, RequestKind::QryInstrument, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryInstrument, rid, &TradeSink::OnRspQryInstrument, [&](const Account&) {
      std::vector<CThostFtdcInstrumentField> out;
      for (const auto& in : m.instruments)
        if ((id.empty() || id == in.d.id) && (exch.empty() || exch == in.d.exchange) &&
            (prod.empty() || prod == in.d.product))
          out.push_back(m.InstrumentRecord(in));
      return out;
    });
  });
}

// The id filter matches either an instrument id or a product id. Rates are reported per product:
// the first instrument of each product in instruments order supplies them, and the product goes
// into InstrumentID. For example, two instruments of one product with an empty filter yield a
// single record.
int SimExchange::ReqQryInstrumentCommissionRate(SessionId sid, const CThostFtdcQryInstrumentCommissionRateField& q,
                                                int rid) {
  Impl& m = *impl_;
  std::string id = GetTrimmed(q.InstrumentID);
  return Dispatch(m, sid, RequestKind::QryCommissionRate, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryCommissionRate, rid, &TradeSink::OnRspQryInstrumentCommissionRate,
            [&](const Account& a) {
              std::vector<CThostFtdcInstrumentCommissionRateField> out;
              std::set<std::string> products;
              for (const auto& in : m.instruments) {
                if (!id.empty() && id != in.d.id && id != in.d.product) continue;
                // set::insert returns false for a product already reported, so later instruments
                // of that product are skipped.
                if (!products.insert(in.d.product).second) continue;
                auto r = Zeroed<CThostFtdcInstrumentCommissionRateField>();
                Put(r.InstrumentID, in.d.product);
                r.InvestorRange = THOST_FTDC_IR_Single;
                Put(r.BrokerID, m.data.brokerId);
                Put(r.InvestorID, a.d.id);
                r.OpenRatioByMoney = in.d.openByMoney;
                r.OpenRatioByVolume = in.d.openByVolume;
                r.CloseRatioByMoney = in.d.closeByMoney;
                r.CloseRatioByVolume = in.d.closeByVolume;
                r.CloseTodayRatioByMoney = in.d.closeTodayByMoney;
                r.CloseTodayRatioByVolume = in.d.closeTodayByVolume;
                Put(r.ExchangeID, in.d.exchange);
                out.push_back(r);
              }
              return out;
            });
  });
}

int SimExchange::ReqQryInstrumentMarginRate(SessionId sid, const CThostFtdcQryInstrumentMarginRateField& q, int rid) {
  Impl& m = *impl_;
  std::string id = GetTrimmed(q.InstrumentID);
  // A request with no hedge flag (zero) is treated as speculation. The flag is only echoed on each
  // record, because the margin ratios are the same for every hedge flag.
  char hedge = q.HedgeFlag ? q.HedgeFlag : THOST_FTDC_HF_Speculation;
  return Dispatch(m, sid, RequestKind::QryMarginRate, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryMarginRate, rid, &TradeSink::OnRspQryInstrumentMarginRate, [&](const Account& a) {
      std::vector<CThostFtdcInstrumentMarginRateField> out;
      for (const auto& in : m.instruments) {
        // Unlike the commission query, this filter matches instrument ids only, not product ids.
        if (!id.empty() && id != in.d.id) continue;
        auto r = Zeroed<CThostFtdcInstrumentMarginRateField>();
        Put(r.InstrumentID, in.d.id);
        r.InvestorRange = THOST_FTDC_IR_Single;
        Put(r.BrokerID, m.data.brokerId);
        Put(r.InvestorID, a.d.id);
        r.HedgeFlag = hedge;
        r.LongMarginRatioByMoney = in.d.longMargin;
        r.ShortMarginRatioByMoney = in.d.shortMargin;
        Put(r.ExchangeID, in.d.exchange);
        out.push_back(r);
      }
      return out;
    });
  });
}

int SimExchange::ReqQryOrder(SessionId sid, const CThostFtdcQryOrderField& q, int rid) {
  Impl& m = *impl_;
  std::string id = GetTrimmed(q.InstrumentID), exch = GetTrimmed(q.ExchangeID), sys = GetTrimmed(q.OrderSysID);
  return Dispatch(m, sid, RequestKind::QryOrder, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryOrder, rid, &TradeSink::OnRspQryOrder, [&](const Account& a) {
      std::vector<CThostFtdcOrderField> out;
      // The account holds indices into m.orders, and each matching order is copied as stored. The
      // stored OrderSysID is trimmed before comparing, while the stored instrument and exchange
      // ids are compared as they are.
      for (std::size_t oi : a.orders) {
        const auto& f = m.orders[oi].f;
        if ((id.empty() || id == Get(f.InstrumentID)) && (exch.empty() || exch == Get(f.ExchangeID)) &&
            (sys.empty() || sys == GetTrimmed(f.OrderSysID)))
          out.push_back(f);
      }
      return out;
    });
  });
}

int SimExchange::ReqQryTrade(SessionId sid, const CThostFtdcQryTradeField& q, int rid) {
  Impl& m = *impl_;
  std::string id = GetTrimmed(q.InstrumentID), exch = GetTrimmed(q.ExchangeID), tid = GetTrimmed(q.TradeID);
  return Dispatch(m, sid, RequestKind::QryTrade, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryTrade, rid, &TradeSink::OnRspQryTrade, [&](const Account& a) {
      std::vector<CThostFtdcTradeField> out;
      // The account's own trade records are copied as stored, with the same filter rules as the
      // order query, using TradeID in place of OrderSysID.
      for (const auto& t : a.trades)
        if ((id.empty() || id == Get(t.InstrumentID)) && (exch.empty() || exch == Get(t.ExchangeID)) &&
            (tid.empty() || tid == GetTrimmed(t.TradeID)))
          out.push_back(t);
      return out;
    });
  });
}

int SimExchange::ReqQryInvestor(SessionId sid, const CThostFtdcQryInvestorField&, int rid) {
  Impl& m = *impl_;
  return Dispatch(m, sid, RequestKind::QryInvestor, [&](Session& s) {
    // Always one record, built from the account's data. The group id and open date are fixed, and
    // Mobile repeats the telephone number.
    m.Query(sid, s, RequestKind::QryInvestor, rid, &TradeSink::OnRspQryInvestor, [&](const Account& a) {
      auto r = Zeroed<CThostFtdcInvestorField>();
      Put(r.InvestorID, a.d.id);
      Put(r.BrokerID, m.data.brokerId);
      Put(r.InvestorGroupID, "1");
      Put(r.InvestorName, a.d.name);
      r.IdentifiedCardType = '1';
      Put(r.IdentifiedCardNo, a.d.idCard);
      r.IsActive = 1;
      Put(r.Telephone, a.d.telephone);
      Put(r.Address, a.d.address);
      Put(r.OpenDate, "20200101");
      Put(r.Mobile, a.d.telephone);
      return std::vector<CThostFtdcInvestorField>{r};
    });
  });
}

int SimExchange::ReqQryContractBank(SessionId sid, const CThostFtdcQryContractBankField& q, int rid) {
  Impl& m = *impl_;
  std::string bank = GetTrimmed(q.BankID);
  return Dispatch(m, sid, RequestKind::QryContractBank, [&](Session& s) {
    // The contract banks come from the loaded data and are the same for every account, which is
    // why the Account is not used. An empty BankID lists them all.
    m.Query(sid, s, RequestKind::QryContractBank, rid, &TradeSink::OnRspQryContractBank, [&](const Account&) {
      std::vector<CThostFtdcContractBankField> out;
      for (const auto& b : m.data.banks) {
        if (!bank.empty() && bank != b.id) continue;
        auto r = Zeroed<CThostFtdcContractBankField>();
        Put(r.BrokerID, m.data.brokerId);
        Put(r.BankID, b.id);
        Put(r.BankBrchID, b.branch);
        Put(r.BankName, b.name);
        out.push_back(r);
      }
      return out;
    });
  });
}

int SimExchange::ReqQryAccountregister(SessionId sid, const CThostFtdcQryAccountregisterField& q, int rid) {
  Impl& m = *impl_;
  std::string bank = GetTrimmed(q.BankID);
  return Dispatch(m, sid, RequestKind::QryAccountRegister, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryAccountRegister, rid, &TradeSink::OnRspQryAccountregister, [&](const Account& a) {
      std::vector<CThostFtdcAccountregisterField> out;
      for (const auto& b : m.data.bankAccounts) {
        // Only bank links whose account field equals this account's id are reported, narrowed
        // further to one bank when BankID is given.
        if (b.account != a.d.id || (!bank.empty() && bank != b.bankId)) continue;
        auto r = Zeroed<CThostFtdcAccountregisterField>();
        Put(r.TradeDay, m.data.tradingDay);
        Put(r.BankID, b.bankId);
        Put(r.BankBranchID, b.branch);
        Put(r.BankAccount, b.bankAccount);
        Put(r.BrokerID, m.data.brokerId);
        Put(r.AccountID, a.d.id);
        r.IdCardType = '1';
        Put(r.IdentifiedCardNo, a.d.idCard);
        Put(r.CustomerName, a.d.name);
        Put(r.CurrencyID, "CNY");
        r.OpenOrDestroy = '1';
        Put(r.RegDate, "20200101");
        r.CustType = '0';
        r.BankAccType = b.accType;
        out.push_back(r);
      }
      return out;
    });
  });
}

int SimExchange::ReqQryTransferSerial(SessionId sid, const CThostFtdcQryTransferSerialField& q, int rid) {
  Impl& m = *impl_;
  std::string bank = GetTrimmed(q.BankID);
  return Dispatch(m, sid, RequestKind::QryTransferSerial, [&](Session& s) {
    m.Query(sid, s, RequestKind::QryTransferSerial, rid, &TradeSink::OnRspQryTransferSerial, [&](const Account& a) {
      std::vector<CThostFtdcTransferSerialField> out;
      // Transfer records are kept on the account and copied as they are, optionally limited to one
      // bank id.
      for (const auto& t : a.transfers)
        if (bank.empty() || bank == Get(t.BankID)) out.push_back(t);
      return out;
    });
  });
}

}  // namespace sim
