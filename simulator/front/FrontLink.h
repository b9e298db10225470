// Sending answers of the exchange as ctpwire frames on one connection.
#pragma once

#include <mutex>

#include "CtpWire.h"
#include "FramedServer.h"

namespace sim {

class FrontLink {
 public:
  // With holdDelivered, what Send writes waits for SendHeld: the exchange's
  // answers to a burst of requests (several frames each) then leave in one
  // write per run of events instead of one write per frame.
  explicit FrontLink(knet::ConnectionPtr conn, bool holdDelivered = false)
      : m_conn(std::move(conn)), m_holdDelivered(holdDelivered) {}

  template <class R>
  void Rsp(ctpwire::MsgType type, const R* record, const CThostFtdcRspInfoField* info, int requestId, bool last) {
    ctpwire::Envelope env;
    env.set_type(type);
    env.set_request_id(requestId);
    env.set_is_last(last);
    ctpwire::SetRecord(env, record);
    ctpwire::SetError(env, info);
    Send(env);
  }

  template <class R>
  void Rtn(ctpwire::MsgType type, const R* record, const CThostFtdcRspInfoField* info = nullptr) {
    ctpwire::Envelope env;
    env.set_type(type);
    ctpwire::SetRecord(env, record);
    ctpwire::SetError(env, info);
    Send(env);
  }

  void Error(const CThostFtdcRspInfoField* info, int requestId, bool last) {
    ctpwire::Envelope env;
    env.set_type(ctpwire::RSP_ERROR);
    env.set_request_id(requestId);
    env.set_is_last(last);
    ctpwire::SetError(env, info);
    Send(env);
  }

  void MarkLoggedIn() { m_conn->MarkLoggedIn(); }

  void Drop() {
    SendHeld();
    m_conn->Drop();
  }

  void Send(const ctpwire::Envelope& env) {
    std::lock_guard<std::mutex> lock(m_mutex);
    env.SerializeToString(&m_buf);
    if (m_holdDelivered) {
      knet::AppendFrame(m_held, m_buf);
      return;
    }
    m_conn->Send(m_buf);
  }

  // Sends env at once, after anything held (the front's own answers).
  void SendNow(const ctpwire::Envelope& env) {
    std::lock_guard<std::mutex> lock(m_mutex);
    env.SerializeToString(&m_buf);
    knet::AppendFrame(m_held, m_buf);
    WriteHeld();
  }

  // post: the connection's I/O thread writes them, not the caller.
  void SendHeld(bool post = false) {
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteHeld(post);
  }

 private:
  void WriteHeld(bool post = false) {
    if (m_held.empty()) return;
    if (post)
      m_conn->PostFrames(m_held);
    else
      m_conn->SendFrames(m_held);
    m_held.clear();
  }

  std::mutex m_mutex;  // the sink's callers and the front's own refusals

  knet::ConnectionPtr m_conn;
  const bool m_holdDelivered;
  std::string m_buf;
  std::string m_held;  // whole frames
};

}  // namespace sim
