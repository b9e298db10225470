/*
 * Starts a simulated market and its two fronts on 127.0.0.1. Start creates the exchange first,
 * then the trade front and the market-data front over it, and returns null at the first failure.
 * The destructor closes both fronts and then destroys the exchange last, since both fronts keep a
 * reference to it.
 */
#include "SimServer.h"

namespace sim {

std::unique_ptr<SimServer> SimServer::Start(const Config& config, std::string* error) {
  std::unique_ptr<SimServer> server(new SimServer);
  server->m_exchange = SimExchange::Create(config.exchange, error);
  if (!server->m_exchange) return nullptr;
  server->m_trade = std::make_unique<TradeFront>(*server->m_exchange, config.limits);
  if (!server->m_trade->Open(config.tradePort)) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(config.tradePort) + " (trade front)";
    // Returning here destroys the partly built server, and its destructor closes the trade front
    // that did open.
    return nullptr;
  }
  server->m_md = std::make_unique<MdFront>(*server->m_exchange, config.md);
  if (!server->m_md->Open(config.mdPort)) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(config.mdPort) + " (market-data front)";
    return nullptr;
  }
  return server;
}

SimServer::~SimServer() {
  // The null checks cover a server dropped by Start before both fronts existed.
  if (m_trade) m_trade->Close();
  if (m_md) m_md->Close();
  m_trade.reset();
  m_md.reset();
  m_exchange.reset();
}

std::string SimServer::TradeAddress() const { return "tcp://127.0.0.1:" + std::to_string(TradePort()); }

std::string SimServer::MdAddress() const { return "tcp://127.0.0.1:" + std::to_string(MdPort()); }

void SimServer::DropAllConnections() {
  m_trade->DropAllConnections();
  m_md->DropAllConnections();
}

}  // namespace sim
