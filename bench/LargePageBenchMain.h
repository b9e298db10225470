// The body of main for a benchmark that runs as the terminal and kestrum-sim
// run, on the large-page heap (see LargePageHeap.h).
#pragma once

#include <benchmark/benchmark.h>

#include "LargePageHeap.h"

inline int RunBenchmarksOnLargePages(int argc, char** argv) {
  largepages::RunAgainWithLargePageHeap(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
