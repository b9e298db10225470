// kestrum-sim as a separate process for the benchmarks, on a copy of the
// sample market (MakeSimMarketCopy) with its prices frozen. Needs
// KESTRUM_SIM_PROGRAM and KESTRUM_SIM_DATA.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "SimMarketCopy.h"
#include "SimProgram.h"

// The market copy for count accounts; the program also reads what the
// embedded exchange does not (the back office's files): those come from the
// sample as they are.
inline std::string MakeSimProgramMarketCopy(int count) {
  const std::string dir = MakeSimMarketCopy(count);
  for (const auto& entry : std::filesystem::directory_iterator(KESTRUM_SIM_DATA)) {
    std::error_code ec;
    std::filesystem::copy(entry.path(), dir + "/" + entry.path().filename().string(),
                          std::filesystem::copy_options::skip_existing | std::filesystem::copy_options::recursive, ec);
  }
  return dir;
}

// Starts sim on dataDir with free ports and freezes its market; false when
// either fails.
inline bool StartFrozenSim(simtest::SimProgram& sim, const std::string& dataDir) {
  return sim.Start({"--trade-port", "0", "--md-port", "0", "--control-port", "0"}, dataDir) &&
         sim.Control("freeze on").rfind("ok", 0) == 0;
}

// A "key value" line of the market's exchange.txt; empty when it has none.
inline std::string ExchangeValue(const std::string& dataDir, const std::string& key) {
  std::ifstream in(dataDir + "/exchange.txt");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
  return std::string();
}
