// One simulated market with its fronts on 127.0.0.1, embeddable in a test or
// run by kestrum-sim.
#pragma once

#include <memory>
#include <string>

#include "exchange/SimExchange.h"
#include "front/MdFront.h"
#include "front/TradeFront.h"

namespace sim {

class SimServer {
 public:
  struct Config {
    Options exchange;
    int tradePort = 0;  // 0 picks a free port
    int mdPort = 0;
    // Flow control of the trade front. Embedded, it is off unless set
    // here (FrontLimits() are the platform's defaults; LoadFrontLimits
    // reads a data folder's limits.txt, as kestrum-sim does).
    FrontLimits limits = FrontLimits::Unlimited();
    // The market-data front's bound on what a client leaves unread, its
    // login deadline and its cap on connections waiting for their login.
    MdFront::Options md;
  };

  // Loads the market and opens both fronts; null with *error set on failure.
  static std::unique_ptr<SimServer> Start(const Config& config, std::string* error);
  ~SimServer();  // closes the fronts, then stops the market

  int TradePort() const { return m_trade->Port(); }
  int MdPort() const { return m_md->Port(); }
  std::string TradeAddress() const;  // "tcp://127.0.0.1:PORT"
  std::string MdAddress() const;

  // Test controls of the market itself (books, refusals, counters, ...).
  SimExchange& Exchange() { return *m_exchange; }
  TradeFront& Trade() { return *m_trade; }
  MdFront& Md() { return *m_md; }
  // Drops every connection of both fronts; the clients reconnect.
  void DropAllConnections();

 private:
  SimServer() = default;
  std::unique_ptr<SimExchange> m_exchange;
  std::unique_ptr<TradeFront> m_trade;
  std::unique_ptr<MdFront> m_md;
};

}  // namespace sim
