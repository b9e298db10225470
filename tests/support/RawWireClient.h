// Clients of the simulator's fronts on a plain blocking socket, speaking the
// ctpwire frames the way a hostile or careless client may: requests sent
// without waiting, answers read only when asked. For simulator tests and
// benchmarks.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "CtpWire.h"
#include "Frame.h"
#include "ThostFtdcUserApiStruct.h"

// Frames in and out of one front connection.
class RawWireClient {
 public:
  using Clock = std::chrono::steady_clock;

  // from: the local address to connect from ("127.0.0.2" is another peer
  // on loopback); empty for any. A small receive buffer makes a client that
  // stops reading fill its link soon.
  explicit RawWireClient(int port, const std::string& from = std::string(), int receiveBuffer = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (!from.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
      ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawWireClient() { ::close(m_fd); }
  RawWireClient(const RawWireClient&) = delete;
  RawWireClient& operator=(const RawWireClient&) = delete;

  bool Connected() const { return m_connected; }

  bool Send(const ctpwire::Envelope& env) {
    std::string payload, frame;
    env.SerializeToString(&payload);
    knet::AppendFrame(frame, payload);
    return SendBytes(frame);
  }
  bool SendBytes(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next frame, or false when the link closed or nothing came by the deadline.
  bool Next(ctpwire::Envelope& env, Clock::time_point deadline) {
    std::string payload;
    for (;;) {
      const auto r = m_decoder.Next(payload);
      if (r == knet::FrameDecoder::Result::Frame) return env.ParseFromString(payload);
      if (r == knet::FrameDecoder::Result::Oversized || m_closed) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      ReadSome(static_cast<int>(std::min<long long>(left, 100)));
    }
  }
  // The next frame of this type (others are skipped).
  bool NextOf(ctpwire::MsgType type, ctpwire::Envelope& env, Clock::time_point deadline) {
    while (Next(env, deadline)) {
      if (env.type() == static_cast<std::uint32_t>(type)) return true;
    }
    return false;
  }
  // Reads what has arrived, waiting up to waitMs; false when nothing came.
  bool ReadSome(int waitMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0) {
      m_closed = true;
      return false;
    }
    m_decoder.Feed(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads and drops everything; true once the front closed the link by the deadline.
  bool ClosedByFront(Clock::time_point deadline) {
    ctpwire::Envelope env;
    while (!m_closed && Clock::now() < deadline) Next(env, deadline);
    return m_closed;
  }
  bool Closed() const { return m_closed; }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_closed = false;
  knet::FrameDecoder m_decoder;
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
  // A buy of one lot far below the market: it works and never fills.
  bool Insert(const std::string& account, const std::string& orderRef, int requestId) {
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
    order.LimitPrice = 3500;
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
