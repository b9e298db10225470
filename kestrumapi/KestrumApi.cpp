/*
 * Forwards every public call to the one CTradeDispatcher reached through its static accessor, so
 * all KestrumApi objects share its sessions and threads. Each request call first clears the
 * calling thread's refusal text, so GetLastRefusal names only the cause of that call's false
 * result. Init must run before callbacks can arrive: it registers this object as their target and
 * starts the heap reserve.
 */
#include "KestrumApi.h"

#include <ace/Init_ACE.h>

#include "ApiLog.h"
#include "HeapReserve.h"
#include "TradeDispatcher.h"

using kapi::Log;

KestrumApi::KestrumApi() { ACE::init(); }
// A copy initialises ACE too, so every constructed object adds one to the count.
KestrumApi::KestrumApi(const KestrumApi&) { ACE::init(); }
// Nothing is constructed here, so ACE is not initialised again.
KestrumApi& KestrumApi::operator=(const KestrumApi&) { return *this; }
// A caller that never released: its object gets no callback that starts
// from here on (made at exit, the dispatcher is not made here).
KestrumApi::~KestrumApi() {
  if (CTradeDispatcher* dispatcher = CTradeDispatcher::IfMade()) dispatcher->ForgetCallback(this);
}

const char* KestrumApi::GetVersion() { return "1.2.623.1"; }

bool KestrumApi::Init(int, const std::string&) {
  CTradeDispatcher* dispatcher = CTradeDispatcher::Instance();
  dispatcher->SetCallback(this);
  kapi::StartHeapReserve();
  Log("CTradeDispatcher version %s", GetVersion());
  Log("CTradeDispatcher::Init 完成");
  return true;
}

bool KestrumApi::Release() {
  CTradeDispatcher::Instance()->Release();
  return true;
}

std::string KestrumApi::GetLastRefusal() { return kapi::LastRefusal(); }

bool KestrumApi::LoginToServer(CST::ReqLogin& req) {
  // Cleared first, so a true result leaves "" for GetLastRefusal.
  kapi::ClearRefusal();
  return CTradeDispatcher::Instance()->LoginToServer(req);
}

bool KestrumApi::SendOrder(const CST::OrderData& order) {
  kapi::ClearRefusal();
  return CTradeDispatcher::Instance()->SendOrder(order);
}

bool KestrumApi::SendOrder(const CST::OrderData& order, CST::OrderData& sent) {
  kapi::ClearRefusal();
  return CTradeDispatcher::Instance()->SendOrder(order, &sent);
}

bool KestrumApi::SendDelOrder(const CST::OrderData& order) {
  kapi::ClearRefusal();
  return CTradeDispatcher::Instance()->SendDelOrder(order);
}

bool KestrumApi::ReqMoneyIo(const CST::ReqMoneyIo& req) {
  kapi::ClearRefusal();
  return CTradeDispatcher::Instance()->SendMoneyIo(req);
}

const char* KestrumApi::GetTradingDate(const char* account_no) {
  // Not a request call, so the last refusal is left as it was.
  return CTradeDispatcher::Instance()->GetTradingDate(account_no);
}

bool KestrumApi::SendPingToServer(const char* address, int port) {
  return CTradeDispatcher::Instance()->SendPingToServer(address, port);
}
