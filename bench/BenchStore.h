// The terminal's store over the real library for the benchmarks: its
// back-process worker attached, a fresh work folder that goes with it, no
// login-result pause. The caller ends it with store.Exit().
#pragma once

#include <stdlib.h>

#include <string>

#include "BackProcessThread.h"
#include "GlobleData.h"
#include "StoreTestAccess.h"
#include "TestTempDir.h"

// The benchmarks' contract: rb2410 on SHFE.
inline void AddBenchContract(CGlobleData& store) {
  CST::ContractData c;
  c.set_contract("rb2410");
  c.set_exch("SHFE");
  c.set_product_id("rb");
  StoreTestAccess(store).m_mapContract.Set("rb2410", c);
}

struct BenchStore {
  BenchStore() : work("kestrum-bench-work"), store(false), worker(store) {
    store.SetWorkDir(work.Path());
    store.SetLoginResultDelay(0);
    store.AttachBackProcess(&worker);
    store.Init();
    AddBenchContract(store);
  }

  testtmp::Dir work;  // outlives the store, which writes into it
  CGlobleData store;
  CBackProcessThread worker;
};
