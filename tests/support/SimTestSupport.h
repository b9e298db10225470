// The simulated exchange of the window tests: the sample market on loopback
// ports, with the library's waits at test size while it runs.
#ifndef KESTRUM_TESTS_SIM_TEST_SUPPORT_H
#define KESTRUM_TESTS_SIM_TEST_SUPPORT_H

#include <QCoreApplication>
#include <memory>
#include <mutex>
#include <string>

#include "Config.h"
#include "GlobleData.h"
#include "Hooks.h"
#include "StoreTestAccess.h"
#include "TestSeams.h"
#include "WinApi.h"
#include "front/SimServer.h"

// The sample market, standing still unless the caller lets it run.
inline sim::SimServer::Config SampleMarket() {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  return config;
}

// The same market with each exchange numbering its orders on its own
// (sim::Options::perExchangeNumbers): SHFE #N and DCE #N at once.
inline sim::SimServer::Config SampleMarketPerExchange() {
  sim::SimServer::Config config = SampleMarket();
  config.exchange.perExchangeNumbers = true;
  return config;
}

// One exchange for a test (or a test program). Stop ends the process's store
// sessions before the exchange goes, so that no session outlives its front;
// the waits come back when the object goes.
class SimulatedExchange {
 public:
  SimulatedExchange() = default;
  SimulatedExchange(const SimulatedExchange&) = delete;
  SimulatedExchange& operator=(const SimulatedExchange&) = delete;

  // Shortens the library's waits and starts the market; false, with error
  // set, when it cannot start.
  bool Start(const sim::SimServer::Config& config = SampleMarket(), std::string* error = nullptr) {
    m_waits.Set(TestLibraryWaits());
    std::string why;
    m_server = sim::SimServer::Start(config, &why);
    if (error != nullptr) *error = why;
    return m_server != nullptr;
  }
  // Starts the store's engines, a login's result handed on at once.
  static bool StartStore() {
    CGlobleData& store = *CGlobleDataManager::instance();
    store.SetLoginResultDelay(0);
    return store.Init();
  }
  // Ends the store's sessions, delivers what they left for the windows,
  // forgets the market login, then stops the exchange.
  void Stop() {
    if (m_server == nullptr) return;
    CGlobleData& store = *CGlobleDataManager::instance();
    store.Exit();
    QCoreApplication::processEvents();
    PumpMessages();
    QCoreApplication::processEvents();
    {
      std::lock_guard<std::mutex> guard(StoreTestAccess(store).m_MarketStateLock);
      StoreTestAccess(store).m_MarketState = AccountState();
    }
    m_server.reset();
  }

  bool Running() const { return m_server != nullptr; }
  sim::SimServer& Server() const { return *m_server; }
  sim::SimServer* operator->() const { return m_server.get(); }

  // The login of a sample account to the trade front.
  CST::ReqLogin TradeLogin(const std::string& account) const {
    CST::ReqLogin req;
    req.set_account_no(account);
    req.set_password("123456");
    req.set_broker_id(m_server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(m_server->TradePort());
    return req;
  }
  // The terminal's login to the market-data front.
  CST::ReqLogin MarketLogin() const {
    CST::ReqLogin req;
    req.set_account_no(kMarketDataUser);
    req.set_password("");
    req.set_broker_id(m_server->Exchange().BrokerId());
    req.set_svr_ip("127.0.0.1");
    req.set_svr_port(m_server->MdPort());
    return req;
  }

 private:
  ScopedLibraryTimings m_waits;
  std::unique_ptr<sim::SimServer> m_server;
};

#endif
