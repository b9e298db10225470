#include "TradeFront.h"

#include "FrontLink.h"

namespace sim {

using namespace ctpwire;
using Info = CThostFtdcRspInfoField;

class TradeFront::Session : public TradeSink {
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
    void OnRspSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField* r, const Info* i, int id,
                                    bool last) override
    {
        m_link.Rsp(RSP_SETTLEMENT_INFO_CONFIRM, r, i, id, last);
    }
    void OnRspOrderInsert(const CThostFtdcInputOrderField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_ORDER_INSERT, r, i, id, last);
    }
    void OnRspOrderAction(const CThostFtdcInputOrderActionField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_ORDER_ACTION, r, i, id, last);
    }
    void OnRspQryOrder(const CThostFtdcOrderField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_ORDER, r, i, id, last);
    }
    void OnRspQryTrade(const CThostFtdcTradeField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_TRADE, r, i, id, last);
    }
    void OnRspQryInvestorPosition(const CThostFtdcInvestorPositionField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_INVESTOR_POSITION, r, i, id, last);
    }
    void OnRspQryTradingAccount(const CThostFtdcTradingAccountField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_TRADING_ACCOUNT, r, i, id, last);
    }
    void OnRspQryInvestor(const CThostFtdcInvestorField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_INVESTOR, r, i, id, last);
    }
    void OnRspQryInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField* r, const Info* i, int id,
                                      bool last) override
    {
        m_link.Rsp(RSP_QRY_INSTRUMENT_MARGIN_RATE, r, i, id, last);
    }
    void OnRspQryInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField* r, const Info* i, int id,
                                          bool last) override
    {
        m_link.Rsp(RSP_QRY_INSTRUMENT_COMMISSION_RATE, r, i, id, last);
    }
    void OnRspQryInstrument(const CThostFtdcInstrumentField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_INSTRUMENT, r, i, id, last);
    }
    void OnRspQryTransferSerial(const CThostFtdcTransferSerialField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_TRANSFER_SERIAL, r, i, id, last);
    }
    void OnRspQryAccountregister(const CThostFtdcAccountregisterField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_ACCOUNTREGISTER, r, i, id, last);
    }
    void OnRspQryContractBank(const CThostFtdcContractBankField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_QRY_CONTRACT_BANK, r, i, id, last);
    }
    void OnRspError(const Info* i, int id, bool last) override { m_link.Error(i, id, last); }
    void OnRtnOrder(const CThostFtdcOrderField* r) override { m_link.Rtn(RTN_ORDER, r); }
    void OnRtnTrade(const CThostFtdcTradeField* r) override { m_link.Rtn(RTN_TRADE, r); }
    void OnErrRtnOrderInsert(const CThostFtdcInputOrderField* r, const Info* i) override
    {
        m_link.Rtn(ERR_RTN_ORDER_INSERT, r, i);
    }
    void OnErrRtnOrderAction(const CThostFtdcOrderActionField* r, const Info* i) override
    {
        m_link.Rtn(ERR_RTN_ORDER_ACTION, r, i);
    }
    void OnRspFromBankToFutureByFuture(const CThostFtdcReqTransferField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_FROM_BANK_TO_FUTURE, r, i, id, last);
    }
    void OnRspFromFutureToBankByFuture(const CThostFtdcReqTransferField* r, const Info* i, int id, bool last) override
    {
        m_link.Rsp(RSP_FROM_FUTURE_TO_BANK, r, i, id, last);
    }
    void OnRtnFromBankToFutureByFuture(const CThostFtdcRspTransferField* r) override
    {
        m_link.Rtn(RTN_FROM_BANK_TO_FUTURE, r);
    }
    void OnRtnFromFutureToBankByFuture(const CThostFtdcRspTransferField* r) override
    {
        m_link.Rtn(RTN_FROM_FUTURE_TO_BANK, r);
    }
    void OnErrRtnBankToFutureByFuture(const CThostFtdcReqTransferField* r, const Info* i) override
    {
        m_link.Rtn(ERR_RTN_BANK_TO_FUTURE, r, i);
    }
    void OnErrRtnFutureToBankByFuture(const CThostFtdcReqTransferField* r, const Info* i) override
    {
        m_link.Rtn(ERR_RTN_FUTURE_TO_BANK, r, i);
    }
    void OnDropRequested() override { m_link.Drop(); }

private:
    FrontLink m_link;
};

namespace {

// Decodes the request's record and hands it to the exchange; false when the
// envelope does not carry a record of the request's type.
template <class R>
bool Forward(SimExchange& ex, int (SimExchange::*req)(SessionId, const R&, int), SessionId id, const Envelope& env)
{
    R record;
    if (!env.has_record() || !DecodeRecord(env.record(), record))
        return false;
    (ex.*req)(id, record, env.request_id());
    return true;
}

}  // namespace

TradeFront::TradeFront(SimExchange& exchange) : m_exchange(exchange), m_server(*this, {}, "trade front") {}

TradeFront::~TradeFront() { Close(); }

bool TradeFront::Open(int port) { return m_server.Open(port); }

void TradeFront::Close() { m_server.Close(); }

void TradeFront::DropAllConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_sessions) {
        if (auto conn = m_server.Find(entry.first))
            conn->Drop();
    }
}

void TradeFront::OnOpen(const knet::ConnectionPtr& conn)
{
    auto session = std::make_unique<Session>(conn);
    session->id = m_exchange.OpenTradeSession(session.get());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sessions[conn->Id()] = std::move(session);
}

void TradeFront::OnClose(const knet::ConnectionPtr& conn)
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

// The one dispatch of requests: a later per-session flow control hooks in here.
bool TradeFront::OnFrame(const knet::ConnectionPtr& conn, std::string& payload)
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
    SimExchange& ex = m_exchange;
    switch (env.type()) {
    case REQ_USER_LOGIN: return Forward(ex, &SimExchange::ReqUserLogin, id, env);
    case REQ_USER_LOGOUT: return Forward(ex, &SimExchange::ReqUserLogout, id, env);
    case REQ_ORDER_INSERT: return Forward(ex, &SimExchange::ReqOrderInsert, id, env);
    case REQ_ORDER_ACTION: return Forward(ex, &SimExchange::ReqOrderAction, id, env);
    case REQ_SETTLEMENT_INFO_CONFIRM: return Forward(ex, &SimExchange::ReqSettlementInfoConfirm, id, env);
    case REQ_QRY_INVESTOR_POSITION: return Forward(ex, &SimExchange::ReqQryInvestorPosition, id, env);
    case REQ_QRY_TRADING_ACCOUNT: return Forward(ex, &SimExchange::ReqQryTradingAccount, id, env);
    case REQ_QRY_INSTRUMENT: return Forward(ex, &SimExchange::ReqQryInstrument, id, env);
    case REQ_QRY_INSTRUMENT_COMMISSION_RATE: return Forward(ex, &SimExchange::ReqQryInstrumentCommissionRate, id, env);
    case REQ_QRY_INSTRUMENT_MARGIN_RATE: return Forward(ex, &SimExchange::ReqQryInstrumentMarginRate, id, env);
    case REQ_QRY_ORDER: return Forward(ex, &SimExchange::ReqQryOrder, id, env);
    case REQ_QRY_TRADE: return Forward(ex, &SimExchange::ReqQryTrade, id, env);
    case REQ_QRY_CONTRACT_BANK: return Forward(ex, &SimExchange::ReqQryContractBank, id, env);
    case REQ_QRY_ACCOUNTREGISTER: return Forward(ex, &SimExchange::ReqQryAccountregister, id, env);
    case REQ_QRY_TRANSFER_SERIAL: return Forward(ex, &SimExchange::ReqQryTransferSerial, id, env);
    case REQ_QRY_INVESTOR: return Forward(ex, &SimExchange::ReqQryInvestor, id, env);
    case REQ_FROM_BANK_TO_FUTURE: return Forward(ex, &SimExchange::ReqFromBankToFutureByFuture, id, env);
    case REQ_FROM_FUTURE_TO_BANK: return Forward(ex, &SimExchange::ReqFromFutureToBankByFuture, id, env);
    default: return false;
    }
}

}  // namespace sim
