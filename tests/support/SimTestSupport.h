// The simulated exchange for window tests: the library's waits shortened to
// test size, and the sample market on loopback ports.
#ifndef KESTRUM_TESTS_SIM_TEST_SUPPORT_H
#define KESTRUM_TESTS_SIM_TEST_SUPPORT_H

#include <memory>
#include <string>

#include "Hooks.h"
#include "front/SimServer.h"

inline void UseTestLibraryWaits() {
  KestrumTimings t;
  t.poll_ms = 5;
  t.startup_gap_ms = 10;
  t.startup_wait_ms = 5000;
  t.pace_ms = 20;
  t.ping_wait_ms = 500;
  SetKestrumTimings(t);
}

// The sample market, standing still unless the caller lets it run.
inline sim::SimServer::Config SampleMarket() {
  sim::SimServer::Config config;
  config.exchange.dataDir = KESTRUM_SIM_DATA;
  config.exchange.runMarket = false;
  return config;
}

// Shortens the library's waits and starts the market; null, with error set,
// when it cannot start.
inline std::unique_ptr<sim::SimServer> StartTestSim(const sim::SimServer::Config& config, std::string* error) {
  UseTestLibraryWaits();
  return sim::SimServer::Start(config, error);
}

#endif
