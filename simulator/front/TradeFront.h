// The simulated exchange's trade front: serves our CTP trader API over the
// ctpwire link and forwards every request to the exchange, every answer back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "FramedServer.h"
#include "exchange/SimExchange.h"

namespace sim {

class TradeFront : private knet::FramedServer::Handler {
public:
    explicit TradeFront(SimExchange& exchange);
    ~TradeFront();

    bool Open(int port);  // 127.0.0.1; 0 picks a free port
    int Port() const { return m_server.Port(); }
    void Close();         // closes every connection and its exchange session

    std::size_t ConnectionCount() const { return m_server.ConnectionCount(); }
    void DropAllConnections();

private:
    class Session;
    void OnOpen(const knet::ConnectionPtr& conn) override;
    bool OnFrame(const knet::ConnectionPtr& conn, std::string& payload) override;
    void OnClose(const knet::ConnectionPtr& conn) override;

    SimExchange& m_exchange;
    knet::FramedServer m_server;
    std::mutex m_mutex;
    std::map<std::uint64_t, std::unique_ptr<Session>> m_sessions;
};

}  // namespace sim
