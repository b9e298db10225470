// Large pages for the heap of a program that touches many accounts' data in
// one go (a customer-group order): each account's caches were allocated at
// its start-up, so a burst over 200 accounts reaches memory spread over many
// pages, and on a virtual machine a TLB miss there costs a nested page walk.
// With glibc's malloc asked for transparent huge pages those pages are 2 MiB
// each. glibc reads the request (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) only
// when a program starts, so a program that wants it runs itself again with
// it, first thing in main, with fewer arenas than glibc's default (each
// arena holds at least one large page).
#pragma once

#include <string>

namespace largepages {

// The GLIBC_TUNABLES value to run again with, or empty to run on as is:
// when the tunable is already named (by the user or by the run before), when
// the kernel gives no transparent huge pages or gives them to every mapping
// anyway, or when this run was already started again (guard set).
// thpMode: the contents of /sys/kernel/mm/transparent_hugepage/enabled, as
// "always [madvise] never".
std::string TunablesToRunWith(const char* current, const std::string& thpMode, bool guard);

// Runs the program's own file again with the heap tunable when
// TunablesToRunWith says so; returns if it does not (or cannot). In the run
// started again it gives the environment back as the user had it (their
// GLIBC_TUNABLES, no guard), so the programs it starts run as usual.
// KESTRUM_LARGE_PAGE_HEAP set to anything (e.g. 0) turns the re-run off.
void RunAgainWithLargePageHeap(char** argv);

}  // namespace largepages
