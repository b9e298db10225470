#include <gtest/gtest.h>

#include <string>

#include "LargePageHeap.h"

namespace {

TEST(LargePageHeap, RunsAgainOnlyWhenTheTunableWouldChangeSomething) {
  struct Case {
    const char* name;
    const char* current;
    const char* mode;
    bool guard;
    const char* expected;  // "" : runs on as it is
  };
  const Case cases[] = {
      {"nothing set", nullptr, "always [madvise] never", false, "glibc.malloc.arena_max=16:glibc.malloc.hugetlb=1"},
      {"empty value", "", "always [madvise] never", false, "glibc.malloc.arena_max=16:glibc.malloc.hugetlb=1"},
      {"other tunables kept", "glibc.malloc.tcache_count=20", "always [madvise] never", false,
       "glibc.malloc.tcache_count=20:glibc.malloc.arena_max=16:glibc.malloc.hugetlb=1"},
      {"the user's arena count kept", "glibc.malloc.arena_max=2", "always [madvise] never", false,
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"the user's own choice", "glibc.malloc.hugetlb=0", "always [madvise] never", false, ""},
      {"already started again", nullptr, "always [madvise] never", true, ""},
      {"every mapping has them", nullptr, "[always] madvise never", false, ""},
      {"the kernel has none", nullptr, "always madvise [never]", false, ""},
      {"no such kernel file", nullptr, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, largepages::TunablesToRunWith(c.current, c.mode, c.guard));
  }
}

}  // namespace
