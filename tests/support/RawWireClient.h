// Clients of the simulator's fronts on a plain loopback socket, speaking the
// ctpwire frames the way a hostile or careless client may: requests sent
// without waiting, answers read only when asked. For simulator tests and
// benchmarks.
#pragma once

#include <cstring>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

#include "CtpWire.h"
#include "LoopbackClient.h"
#include "SampleUser.h"
#include "ThostFtdcUserApiStruct.h"
#include "exchange/Records.h"

// ctpwire envelopes in and out of one front connection.
class RawWireClient : public LoopbackClient {
 public:
  using LoopbackClient::LoopbackClient;
  using LoopbackClient::Send;

  bool Send(const ctpwire::Envelope& env) { return Send(env.SerializeAsString()); }
  // The next frame, or false when the link closed or nothing came by the deadline.
  bool Next(ctpwire::Envelope& env, Clock::time_point deadline) {
    std::string payload;
    return NextPayload(payload, deadline) && env.ParseFromString(payload);
  }
  // The next frame of this type (others are skipped).
  bool NextOf(ctpwire::MsgType type, ctpwire::Envelope& env, Clock::time_point deadline) {
    while (Next(env, deadline)) {
      if (env.type() == static_cast<std::uint32_t>(type)) return true;
    }
    return false;
  }
};

class RawTradeClient : public RawWireClient {
 public:
  using RawWireClient::RawWireClient;

  template <class R>
  bool Request(ctpwire::MsgType type, const R& record, int requestId) {
    ctpwire::Envelope env;
    env.set_type(type);
    env.set_request_id(requestId);
    ctpwire::SetRecord(env, &record);
    return Send(env);
  }
  bool Login(const std::string& account, const std::string& password, int requestId, const char* broker = "9999") {
    CThostFtdcReqUserLoginField login;
    std::memset(&login, 0, sizeof login);
    std::strncpy(login.BrokerID, broker, sizeof login.BrokerID - 1);
    std::strncpy(login.UserID, account.c_str(), sizeof login.UserID - 1);
    std::strncpy(login.Password, password.c_str(), sizeof login.Password - 1);
    return Request(ctpwire::REQ_USER_LOGIN, login, requestId);
  }
  bool Confirm(const std::string& account, int requestId) {
    CThostFtdcSettlementInfoConfirmField confirm;
    std::memset(&confirm, 0, sizeof confirm);
    std::strcpy(confirm.BrokerID, "9999");
    std::strncpy(confirm.InvestorID, account.c_str(), sizeof confirm.InvestorID - 1);
    return Request(ctpwire::REQ_SETTLEMENT_INFO_CONFIRM, confirm, requestId);
  }
  // Logs in with the sample accounts' password (123456) and confirms the
  // settlement; false when either answer does not come by the deadline or
  // is an error.
  bool LogInConfirmed(const std::string& account, Clock::time_point deadline) {
    ctpwire::Envelope env;
    return Login(account, "123456", 1) && NextOf(ctpwire::RSP_USER_LOGIN, env, deadline) && env.error_id() == 0 &&
           Confirm(account, 2) && NextOf(ctpwire::RSP_SETTLEMENT_INFO_CONFIRM, env, deadline) && env.error_id() == 0;
  }
  // A buy of one lot far below the market: it works and never fills (at
  // the price given, it may).
  bool Insert(const std::string& account, const std::string& orderRef, int requestId, double price = 3500) {
    CThostFtdcInputOrderField order;
    std::memset(&order, 0, sizeof order);
    std::strcpy(order.BrokerID, "9999");
    std::strncpy(order.InvestorID, account.c_str(), sizeof order.InvestorID - 1);
    std::strcpy(order.InstrumentID, "rb2410");
    std::strncpy(order.OrderRef, orderRef.c_str(), sizeof order.OrderRef - 1);
    order.OrderPriceType = THOST_FTDC_OPT_LimitPrice;
    order.Direction = THOST_FTDC_D_Buy;
    order.CombOffsetFlag[0] = THOST_FTDC_OF_Open;
    order.CombHedgeFlag[0] = THOST_FTDC_HF_Speculation;
    order.LimitPrice = price;
    order.VolumeTotalOriginal = 1;
    order.TimeCondition = THOST_FTDC_TC_GFD;
    order.VolumeCondition = THOST_FTDC_VC_AV;
    order.ContingentCondition = THOST_FTDC_CC_Immediately;
    order.ForceCloseReason = THOST_FTDC_FCC_NotForceClose;
    return Request(ctpwire::REQ_ORDER_INSERT, order, requestId);
  }
  bool QueryAccount(int requestId) {
    CThostFtdcQryTradingAccountField query;
    std::memset(&query, 0, sizeof query);
    return Request(ctpwire::REQ_QRY_TRADING_ACCOUNT, query, requestId);
  }
};

namespace simtest {

#ifdef KESTRUM_SIM_DATA
inline std::string ShippedData() { return KESTRUM_SIM_DATA; }
#endif

// A market-data client as our API speaks to the front.
class RawMdClient : public RawWireClient {
 public:
  explicit RawMdClient(int port, int receiveBuffer = 0) : RawWireClient(port, std::string(), receiveBuffer) {}

  bool Login(int requestId = 1) {
    auto login = sim::Zeroed<CThostFtdcReqUserLoginField>();
    sim::Put(login.BrokerID, "9999");
    sim::Put(login.UserID, kSampleUser);
    ctpwire::Envelope env;
    env.set_type(ctpwire::REQ_USER_LOGIN);
    env.set_request_id(requestId);
    ctpwire::SetRecord(env, &login);
    return Send(env);
  }
  bool LoginAndSubscribe(const std::vector<std::string>& instruments) {
    if (!Login()) return false;
    ctpwire::Envelope env;
    env.set_type(ctpwire::REQ_SUB_MARKET_DATA);
    env.set_request_id(2);
    for (const auto& id : instruments) env.add_instrument(id);
    return Send(env);
  }
};

// Reads a client's depth records on a thread of its own: how many, the
// longest gap between two, and those that came after a later record of
// their contract (a lower day volume or an earlier update stamp).
class DepthReader {
 public:
  explicit DepthReader(RawMdClient& client) : m_client(client), m_thread([this] { Run(); }) {}
  ~DepthReader() { Stop(); }
  DepthReader(const DepthReader&) = delete;
  DepthReader& operator=(const DepthReader&) = delete;

  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  long Depths() const { return m_depths.load(); }
  long Backwards() const { return m_backwards.load(); }
  // Longest gap between depth records since the last call.
  std::chrono::milliseconds TakeLongestGap() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto gap = m_longest;
    m_longest = {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(gap);
  }
  // The first record that went backwards, after Stop.
  const std::string& FirstBackwards() const { return m_first; }

 private:
  using Stamp = std::tuple<std::string, std::string, int>;  // day, time, millisecond
  struct Last {
    int volume = -1;
    Stamp stamp;
  };

  void Run() {
    ctpwire::Envelope env;
    Clock::time_point previous{};
    std::map<std::string, Last> last;
    CThostFtdcDepthMarketDataField d;
    while (!m_stop) {
      if (!m_client.Next(env, Clock::now() + std::chrono::milliseconds(50))) {
        if (m_client.Closed()) return;
        continue;
      }
      if (env.type() != ctpwire::RTN_DEPTH_MARKET_DATA || !ctpwire::DecodeRecord(env.record(), d)) continue;
      const auto now = Clock::now();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (previous != Clock::time_point{} && now - previous > m_longest) m_longest = now - previous;
      }
      previous = now;
      Last& seen = last[d.InstrumentID];
      const Stamp stamp{d.ActionDay, d.UpdateTime, d.UpdateMillisec};
      if (d.Volume < seen.volume || stamp < seen.stamp) {
        if (m_backwards == 0) {
          std::ostringstream s;
          s << d.InstrumentID << ": volume " << seen.volume << " -> " << d.Volume << ", time "
            << std::get<1>(seen.stamp) << '.' << std::get<2>(seen.stamp) << " -> " << d.UpdateTime << '.'
            << d.UpdateMillisec;
          m_first = s.str();
        }
        ++m_backwards;
      } else {
        seen = Last{d.Volume, stamp};
      }
      ++m_depths;
    }
  }

  RawMdClient& m_client;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_depths{0}, m_backwards{0};
  std::mutex m_mutex;
  Clock::duration m_longest{};
  std::string m_first;
  std::thread m_thread;
};

}  // namespace simtest
