// Built against the installed SDK only.
#include <cstdio>
#include <string>

#include "CST.pb.h"
#include "CstValues.h"
#include "KestrumApi.h"

namespace {

// A caller of the library as the header describes it: every callback given.
class Caller : public KestrumApi {
 public:
  // Each override keyword must match a virtual in the installed header, so a changed callback
  // signature breaks this build.
  void OnDisconnected(const std::string&) override {}
  void OnRspLogin(const CST::RspLogin&, int, const std::string&) override {}
  void OnRspLogOut(const CST::RspLogOut&, int, const std::string&) override {}
  void OnRspOrder(const CST::OrderData&, int, int, const std::string&) override {}
  void OnRspDelOrder(const CST::OrderData&, int, int, const std::string&) override {}
  void OnRspDeal(const CST::DealData&, int, int, const std::string&) override {}
  void OnRspQryFund(const CST::FundData&, int, int, const std::string&) override {}
  void OnRspQryOrder(const CST::OrderData&, int, int, const std::string&, bool) override {}
  void OnRspQryDeal(const CST::DealData&, int, int, const std::string&, bool) override {}
  void OnRspQryPosition(const CST::PositionData&, int, int, const std::string&, bool) override {}
  void OnRspQryContract(const CST::ContractData&, int, int, const std::string&, bool) override {}
  void OnRspQryCommiRate(const CST::CommiRateData&, int, int, const std::string&, bool) override {}
  void OnRspQryMarginRate(const CST::MarginRateData&, int, int, const std::string&, bool) override {}
  void OnRspQryContractBank(const CST::ContractBankData&, int, int, const std::string&, bool) override {}
  void OnRspQryAccountRegister(const CST::AccountRegister&, int, int, const std::string&, bool) override {}
  void OnRspQryMoneyIo(const CST::MoneyIoData&, int, int, const std::string&, bool) override {}
  void OnRspQryAccountInfo(const CST::AccountInfo&, int, int, const std::string&, bool) override {}
  void OnReserved(int) override {}
};

}  // namespace

int main() {
  // Setting these fields and parsing them back checks the installed protobuf types end to end.
  CST::OrderData order;
  order.set_account_no("1001");
  order.set_status(CST::ORDER_STATUS_ENTERED);
  order.set_vol(3);
  CST::OrderData back;
  // status is compared as a string: ORDER_STATUS_ENTERED is expected to set it to "a".
  if (!back.ParseFromString(order.SerializeAsString()) || back.vol() != 3 || back.status() != "a") {
    std::puts("sdk: round trip failed");
    return 1;
  }
  // A cancel of an account that is not logged in is refused, and the caller
  // learns why.
  Caller caller;
  // No login is made between Init and the cancel, so the account has no session.
  caller.Init(0, "");
  CST::OrderData cancel;
  cancel.set_account_no("1001");
  cancel.set_local_no(1);
  // The cancel is expected to be refused, so taken should be false.
  const bool taken = caller.SendDelOrder(cancel);
  // The reason is read through the static GetLastRefusal before Release, and it must name
  // SendDelOrder.
  const std::string why = KestrumApi::GetLastRefusal();
  caller.Release();
  // Any failure prints what was seen and exits 1; only a full pass prints "sdk: ok" and returns 0.
  if (taken || why.find("SendDelOrder") == std::string::npos) {
    std::printf("sdk: refused cancel without its reason (%s)\n", why.c_str());
    return 1;
  }
  std::puts("sdk: ok");
  return 0;
}
