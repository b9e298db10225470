// A KestrumApi whose callbacks do nothing: test and benchmark programs
// override only the answers they count or wait for.
#pragma once

#include <string>

#include "KestrumApi.h"

// Each callback overridden here has an empty body, so a test or benchmark derives from this class
// and overrides only the answers it counts or waits for, while the others are dropped.
class QuietKestrumApi : public KestrumApi {
 public:
  // A dropped link is ignored here, so a test that must notice a disconnect has to override this
  // callback itself.
  void OnDisconnected(const std::string&) override {}
  void OnRspLogin(const CST::RspLogin&, int, const std::string&) override {}
  void OnRspLogOut(const CST::RspLogOut&, int, const std::string&) override {}
  void OnRspOrder(const CST::OrderData&, int, int, const std::string&) override {}
  void OnRspDelOrder(const CST::OrderData&, int, int, const std::string&) override {}
  void OnRspDeal(const CST::DealData&, int, int, const std::string&) override {}
  void OnRspQryFund(const CST::FundData&, int, int, const std::string&) override {}
  // The query answers take a trailing bool that the other responses lack; it is ignored here like
  // the rest, so a subclass that needs it must read it in its own override.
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
