#include "MdFront.h"

#include "FrontLink.h"

namespace sim {

using namespace ctpwire;
using Info = CThostFtdcRspInfoField;

class MdFront::Session : public MdSink {
public:
    explicit Session(const knet::ConnectionPtr& conn) : m_link(conn) {}
    SessionId id = 0;

    void OnRspUserLogin(const CThostFtdcRspUserLoginField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_USER_LOGIN, r, i, id, last);
    }
    void OnRspUserLogout(const CThostFtdcUserLogoutField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_USER_LOGOUT, r, i, id, last);
    }
    void OnRspError(const Info* i, int id, bool last) override { m_link.Error(i, id, last); }
    void OnRspSubMarketData(const CThostFtdcSpecificInstrumentField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_SUB_MARKET_DATA, r, i, id, last);
    }
    void OnRspUnSubMarketData(const CThostFtdcSpecificInstrumentField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_UNSUB_MARKET_DATA, r, i, id, last);
    }
    void OnRtnDepthMarketData(const CThostFtdcDepthMarketDataField* r) override { m_link.Rtn(RTN_DEPTH_MARKET_DATA, r); }
    void OnDropRequested() override { m_link.Drop(); }

private:
    FrontLink m_link;
};

MdFront::MdFront(SimExchange& exchange) : m_exchange(exchange), m_server(*this, {}, "md front") {}

MdFront::~MdFront() { Close(); }

bool MdFront::Open(int port) { return m_server.Open(port); }

void MdFront::Close() { m_server.Close(); }

void MdFront::DropAllConnections()
{
    m_server.DropAll();
}

void MdFront::OnOpen(const knet::ConnectionPtr& conn)
{
    auto session = std::make_unique<Session>(conn);
    session->id = m_exchange.OpenMdSession(session.get());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions[conn->Id()] = std::move(session);
}

void MdFront::OnClose(const knet::ConnectionPtr& conn)
{
    std::unique_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_sessions.find(conn->Id());
        if (it == m_sessions.end())
            return;
        session = std::move(it->second);
        m_sessions.erase(it);
    }
    m_exchange.CloseSession(session->id);
}

bool MdFront::OnFrame(const knet::ConnectionPtr& conn, std::string& payload)
{
    Envelope env;
    if (!env.ParseFromString(payload))
        return false;
    SessionId id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_sessions.find(conn->Id());
        if (it == m_sessions.end())
            return false;
        id = it->second->id;
    }
    switch (env.type()) {
    case REQ_USER_LOGIN: {
        CThostFtdcReqUserLoginField r;
        if (!env.has_record() || !DecodeRecord(env.record(), r))
            return false;
        m_exchange.ReqUserLogin(id, r, env.request_id());
        return true;
    }
    case REQ_USER_LOGOUT: {
        CThostFtdcUserLogoutField r;
        if (!env.has_record() || !DecodeRecord(env.record(), r))
            return false;
        m_exchange.ReqUserLogout(id, r, env.request_id());
        return true;
    }
    case REQ_SUB_MARKET_DATA:
    case REQ_UNSUB_MARKET_DATA: {
        std::vector<std::string> ids;
        for (const auto& s : env.instrument())
            ids.emplace_back(s.substr(0, sizeof(CThostFtdcSpecificInstrumentField::InstrumentID) - 1));
        if (env.type() == REQ_SUB_MARKET_DATA)
            m_exchange.SubscribeMarketData(id, ids, env.request_id());
        else
            m_exchange.UnSubscribeMarketData(id, ids, env.request_id());
        return true;
    }
    default: return false;
    }
}

}  // namespace sim
