#include "KestrumApi.h"

#include <ace/Init_ACE.h>

KestrumApi::KestrumApi() { ACE::init(); }
KestrumApi::KestrumApi(const KestrumApi&) { ACE::init(); }
KestrumApi& KestrumApi::operator=(const KestrumApi&) { return *this; }
KestrumApi::~KestrumApi() = default;

const char* KestrumApi::GetVersion() { return "1.2.623.1"; }

bool KestrumApi::Init(int, const std::string&) { return true; }
bool KestrumApi::Release() { return true; }
bool KestrumApi::LoginToServer(CST::ReqLogin&) { return false; }
bool KestrumApi::LogOutFromServer(CST::ReqLogOut&) { return true; }
bool KestrumApi::SendOrder(const CST::OrderData&) { return false; }
bool KestrumApi::SendDelOrder(const CST::OrderData&) { return false; }
bool KestrumApi::QueryOrder(const CST::ReqQryOrder&, int) { return false; }
bool KestrumApi::QueryDeal(const CST::ReqQryDeal&, int) { return false; }
bool KestrumApi::QueryPosition(const CST::ReqQryPositon&, int) { return false; }
bool KestrumApi::QueryFund(const CST::ReqQryFund&, int) { return false; }
bool KestrumApi::QueryContract(const CST::ReqQryContract&, int) { return false; }
bool KestrumApi::QueryCommiRate(const CST::ReqQryCommiRate&, int) { return false; }
bool KestrumApi::QueryMarginRate(const CST::ReqQryMarginRate&, int) { return false; }
bool KestrumApi::QueryContractBank(const CST::ReqQryContractBank&, int) { return false; }
bool KestrumApi::QueryAccountRegister(const CST::ReqQryAccountRegister&, int) { return false; }
bool KestrumApi::QueryMoneyIo(const CST::ReqQryMoneyIo&, int) { return false; }
bool KestrumApi::QueryAccountInfo(const CST::AccountInfo&, int) { return false; }
bool KestrumApi::ReqMoneyIo(const CST::ReqMoneyIo&) { return false; }
const char* KestrumApi::GetTradingDate(const char*) { return ""; }
bool KestrumApi::SendPingToServer(const char*, int) { return false; }
