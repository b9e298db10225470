// The simulated exchange's market-data front: serves our CTP market-data API
// over the ctpwire link.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "FramedServer.h"
#include "exchange/SimExchange.h"

namespace sim {

class MdFront : private knet::FramedServer::Handler {
public:
    explicit MdFront(SimExchange& exchange);
    ~MdFront();

    bool Open(int port);
    int Port() const { return m_server.Port(); }
    void Close();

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
