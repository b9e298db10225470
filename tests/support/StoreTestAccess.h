// Tests and benches only: the trading store's own maps and queues, for
// fixtures that fill them and checks that read them, as
// StoreTestAccess(store).m_mapOrder. The program goes through the store's
// named operations. The store's rules still hold here: a map is read and
// changed through its CLockMap operations or under its m_Lock, the pending
// quotes under m_QuoteLock, the market-data state under m_MarketStateLock.
#pragma once

#include "GlobleData.h"

struct StoreTestAccess {
  explicit StoreTestAccess(CGlobleData& store)
      : m_mapFund(store.m_mapFund),
        m_mapAccount(store.m_mapAccount),
        m_MarketState(store.m_MarketState),
        m_MarketStateLock(store.m_MarketStateLock),
        m_mapVariety(store.m_mapVariety),
        m_mapContract(store.m_mapContract),
        m_mapMarket(store.m_mapMarket),
        m_mapOrder(store.m_mapOrder),
        m_mapSysOrder(store.m_mapSysOrder),
        m_mapDeal(store.m_mapDeal),
        m_DealIndex(store.m_DealIndex),
        m_mapPosition(store.m_mapPosition),
        m_mapOrderBatch(store.m_mapOrderBatch),
        m_mapCommiRate(store.m_mapCommiRate),
        m_mapMarginRate(store.m_mapMarginRate),
        m_QuoteLock(store.m_QuoteLock),
        m_vecQuote(store.m_vecQuote),
        m_mapAccountInfo(store.m_mapAccountInfo) {}

  decltype(CGlobleData::m_mapFund)& m_mapFund;
  decltype(CGlobleData::m_mapAccount)& m_mapAccount;
  AccountState& m_MarketState;
  std::mutex& m_MarketStateLock;
  decltype(CGlobleData::m_mapVariety)& m_mapVariety;
  decltype(CGlobleData::m_mapContract)& m_mapContract;
  decltype(CGlobleData::m_mapMarket)& m_mapMarket;
  decltype(CGlobleData::m_mapOrder)& m_mapOrder;
  decltype(CGlobleData::m_mapSysOrder)& m_mapSysOrder;
  decltype(CGlobleData::m_mapDeal)& m_mapDeal;
  CDealIndex& m_DealIndex;
  decltype(CGlobleData::m_mapPosition)& m_mapPosition;
  decltype(CGlobleData::m_mapOrderBatch)& m_mapOrderBatch;
  decltype(CGlobleData::m_mapCommiRate)& m_mapCommiRate;
  decltype(CGlobleData::m_mapMarginRate)& m_mapMarginRate;
  std::mutex& m_QuoteLock;
  std::vector<CST::MarketData>& m_vecQuote;
  decltype(CGlobleData::m_mapAccountInfo)& m_mapAccountInfo;
};
