// Test access to trade receivers and the order cache (Hooks.h).
#include "Hooks.h"
#include "TradeDispatcher.h"
#include "TradeReceiver.h"

// The caller owns the receiver and frees it with DeleteKestrumTradeReceiver, whose cast is valid
// only for a pointer made here.
CThostFtdcTraderSpi* NewKestrumTradeReceiver(const CST::ReqLogin& login) {
  CTradeReceiver* receiver = new CTradeReceiver();
  receiver->m_AccountLogin = login;
  return receiver;
}

void DeleteKestrumTradeReceiver(CThostFtdcTraderSpi* receiver) { delete static_cast<CTradeReceiver*>(receiver); }

int KestrumLiveTradeReceivers() { return CTradeReceiver::LiveCount(); }

// On a miss *order is left untouched; on a hit it receives a copy of the cached order.
bool FindKestrumCachedOrder(const std::string& account_no, const std::string& exch, const std::string& sys_order,
                            CST::OrderData* order) {
  OrderRecord record;
  if (!CTradeDispatcher::Instance()->FindOrderBySys(account_no, exch, sys_order, record)) return false;
  *order = record.order;
  return true;
}
