// The benchmarks' simulator. MakeSimMarketCopy: a copy of the simulator's
// sample market in a new temporary folder (removed at the program's exit at
// the latest), with `count` accounts 90000001, 90000002, ... that all share
// the first sample account's password, and no positions or bank accounts.
// Needs KESTRUM_SIM_DATA (kestrum_sim_data in CMake).
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "TestTempDir.h"
#include "front/SimServer.h"

inline std::string SimBenchAccount(int i) { return std::to_string(90000000 + i); }

inline std::string MakeSimMarketCopy(int count) {
  const std::string dir = testtmp::Make("kestrum-bench-market");
  if (dir.empty()) return dir;
  for (const char* file : {"exchange.txt", "instruments.txt", "banks.txt"}) {
    std::ifstream in(std::string(KESTRUM_SIM_DATA) + "/" + file);
    std::ofstream out(dir + "/" + file);
    out << in.rdbuf();
  }
  std::ifstream in(std::string(KESTRUM_SIM_DATA) + "/accounts.txt");
  std::string line, header, sample;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (header.empty()) {
      header = line;
    } else if (sample.empty()) {
      sample = line;
    }
  }
  const std::string rest = sample.substr(sample.find('|'));
  std::ofstream accounts(dir + "/accounts.txt");
  accounts << header << "\n";
  for (int i = 1; i <= count; ++i) accounts << SimBenchAccount(i) << rest << "\n";
  std::ofstream(dir + "/positions.txt") << "account|instrument|direction|hedge|volume\n";
  std::ofstream(dir + "/bank_accounts.txt") << "account|bank_id|branch_id|bank_account|type\n";
  return dir;
}

// The embedded simulator on the market in dataDir, its prices standing still;
// null when it cannot start, the benchmark then skipped with the reason.
inline std::unique_ptr<sim::SimServer> StartStillSim(const std::string& dataDir, benchmark::State& state) {
  sim::SimServer::Config config;
  config.exchange.dataDir = dataDir;
  config.exchange.runMarket = false;
  std::string error;
  std::unique_ptr<sim::SimServer> server = sim::SimServer::Start(config, &error);
  if (!server) state.SkipWithError(error.c_str());
  return server;
}
