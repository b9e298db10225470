// Keeps the top of the process's main heap faulted in ahead of use.
//
// A group order takes fresh memory on the sending thread (the library's own
// records come made from RecordStock, but a program's copies of each order,
// the log's and the links' buffers as they grow do not), and each fresh
// page's first touch is a page fault: about a microsecond on bare metal, ten
// on some virtual machines, where 200 orders lose half a millisecond to them. The main heap is the one the
// program's first thread allocates from, where a terminal's windows send
// their orders. While the reserve runs, that heap grows in steps of
// kReserveBytes and a background thread has the kernel fault in the free
// memory at its top in one call (MADV_POPULATE_WRITE, contents untouched).
// The cost: up to kReserveBytes more resident memory, about 15 bursts of 200
// orders. After the heap has moved the thread looks again within 10 ms, then
// at doubling intervals for about a second; then it sleeps until a sender
// finds that the heap has moved (NudgeHeapReserve after each order).
#pragma once

#include <cstddef>

namespace kapi {

constexpr std::size_t kReserveBytes = 2u << 20;

// Starts the reserve once per process; later calls do nothing. Without
// kernel support (before Linux 5.14) it stops after its first try.
void StartHeapReserve();

// Wakes the reserve when the heap's end has moved since it last faulted
// memory in; otherwise a load and a compare. Any thread.
void NudgeHeapReserve();

}  // namespace kapi
