// The terminal's trading-library object: every answer of every client
// account's session reaches the store through one of these overrides, on the
// library's callback threads (several accounts' threads at once). Each
// override logs what arrived, makes its few checks and hands the record to
// the store, which copies what it keeps. The engine keeps only the last
// trading date.
#pragma once

#include <mutex>
#include <string>

#include "KestrumApi.h"

class CGlobleData;

// Asks the back office for the batch numbers of one account's orders of one
// trading day. The back-office link registers it while it exists (the core
// does not depend on the link); without one nothing is asked. Any thread.
typedef void (*OrderBatchQueryHook)(const std::string& account_no, const std::string& trade_date);
void SetOrderBatchQueryHook(OrderBatchQueryHook hook);
OrderBatchQueryHook GetOrderBatchQueryHook();

class CTradeEngine : public KestrumApi {
 public:
  // store: the store it reports to; it outlives the engine.
  explicit CTradeEngine(CGlobleData& store) : m_store(store) {}
  ~CTradeEngine() override = default;

  // The trading date of the last successful login answer ("" before one).
  std::string GetTradeDate() const;

  void OnDisconnected(const std::string& account_no) override;
  void OnRspLogin(const CST::RspLogin& rsp, int error_id, const std::string& text) override;
  void OnRspLogOut(const CST::RspLogOut& rsp, int error_id, const std::string& text) override;
  void OnRspOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) override;
  void OnRspDelOrder(const CST::OrderData& order, int error_id, int private_no, const std::string& text) override;
  void OnRspDeal(const CST::DealData& deal, int error_id, int private_no, const std::string& text) override;
  void OnRspQryFund(const CST::FundData& fund, int error_id, int request_id, const std::string& text) override;
  void OnRspQryOrder(const CST::OrderData& order, int error_id, int request_id, const std::string& text,
                     bool is_last) override;
  void OnRspQryDeal(const CST::DealData& deal, int error_id, int private_no, const std::string& text,
                    bool is_last) override;
  void OnRspQryPosition(const CST::PositionData& position, int error_id, int request_id, const std::string& text,
                        bool is_last) override;
  void OnRspQryContract(const CST::ContractData& contract, int error_id, int request_id, const std::string& text,
                        bool is_last) override;
  void OnRspQryCommiRate(const CST::CommiRateData& rate, int error_id, int request_id, const std::string& text,
                         bool is_last) override;
  void OnRspQryMarginRate(const CST::MarginRateData& rate, int error_id, int request_id, const std::string& text,
                          bool is_last) override;
  void OnRspQryContractBank(const CST::ContractBankData&, int, int, const std::string&, bool) override {}
  void OnRspQryAccountRegister(const CST::AccountRegister&, int, int, const std::string&, bool) override {}
  void OnRspQryMoneyIo(const CST::MoneyIoData&, int, int, const std::string&, bool) override {}
  void OnRspQryAccountInfo(const CST::AccountInfo& info, int error_id, int request_id, const std::string& text,
                           bool is_last) override;
  void OnReserved(int) override {}

  // Read by the main window at exit; guarded by m_TradeDateLock.
  std::string m_strTradeDate;
  mutable std::mutex m_TradeDateLock;

 private:
  CGlobleData& Store() const { return m_store; }

  CGlobleData& m_store;
};
