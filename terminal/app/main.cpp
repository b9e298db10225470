#include "LargePageHeap.h"
#include "VantorApp.h"

int main(int argc, char** argv) {
  largepages::RunAgainWithLargePageHeap(argv);
  return RunKestrum(argc, argv);
}
