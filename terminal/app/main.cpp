#include "LargePageHeap.h"
#include "VantorApp.h"

int main(int argc, char** argv) {
  // First thing: the program may start itself once more with glibc asked for
  // large heap pages (a customer-group order touches every account's data at
  // once). KESTRUM_LARGE_PAGE_HEAP=0 turns that off; the run started again
  // hands the programs it starts the environment the user gave.
  largepages::RunAgainWithLargePageHeap(argv);
  return RunKestrum(argc, argv);
}
