// Sending answers of the exchange as ctpwire frames on one connection.
#pragma once

#include <mutex>

#include "CtpWire.h"
#include "FramedServer.h"

namespace sim {

class FrontLink {
public:
    explicit FrontLink(knet::ConnectionPtr conn) : m_conn(std::move(conn)) {}

    template <class R>
    void Rsp(ctpwire::MsgType type, const R* record, const CThostFtdcRspInfoField* info, int requestId, bool last)
    {
        ctpwire::Envelope env;
        env.set_type(type);
        env.set_request_id(requestId);
        env.set_is_last(last);
        ctpwire::SetRecord(env, record);
        ctpwire::SetError(env, info);
        Send(env);
    }

    template <class R>
    void Rtn(ctpwire::MsgType type, const R* record, const CThostFtdcRspInfoField* info = nullptr)
    {
        ctpwire::Envelope env;
        env.set_type(type);
        ctpwire::SetRecord(env, record);
        ctpwire::SetError(env, info);
        Send(env);
    }

    void Error(const CThostFtdcRspInfoField* info, int requestId, bool last)
    {
        ctpwire::Envelope env;
        env.set_type(ctpwire::RSP_ERROR);
        env.set_request_id(requestId);
        env.set_is_last(last);
        ctpwire::SetError(env, info);
        Send(env);
    }

    void Drop() { m_conn->Drop(); }

    void Send(const ctpwire::Envelope& env)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        env.SerializeToString(&m_buf);
        m_conn->Send(m_buf);
    }

private:
    std::mutex m_mutex;  // the delivery thread and the front's own refusals

    knet::ConnectionPtr m_conn;
    std::string m_buf;
};

}  // namespace sim
