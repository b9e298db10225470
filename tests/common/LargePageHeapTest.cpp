/*
 * Tests the large-page heap restart in two parts. TunablesToRunWith takes the current
 * GLIBC_TUNABLES value, the kernel mode text with its bracketed choice, and whether the guard is
 * set. It returns the tunables to start again with, or "" to run on. RunAgainWithLargePageHeap,
 * called in a run already started again, sets the environment back to the user's for that run's
 * children.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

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
  // The arena and hugetlb tunables are appended after the user's own, and a user arena_max is kept
  // with only hugetlb added. A restart comes only from the bracketed madvise choice without a user
  // hugetlb setting or the guard. Bracketed always or never, or no mode text, runs on.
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

// What the run started again inherited, as the first run left it.
struct Env {
  const char* tunables;
  const char* guard;
  const char* saved;
};

// A null value unsets the variable, so each case starts from exactly the listed environment.
void Apply(const Env& e) {
  const std::pair<const char*, const char*> vars[] = {{"GLIBC_TUNABLES", e.tunables},
                                                      {"KESTRUM_LARGE_PAGE_HEAP", e.guard},
                                                      {"KESTRUM_LARGE_PAGE_HEAP_SAVED_TUNABLES", e.saved}};
  for (const auto& v : vars) {
    if (v.second != nullptr) {
      setenv(v.first, v.second, 1);
    } else {
      unsetenv(v.first);
    }
  }
}

// "<unset>" tells an absent variable apart from an empty one.
std::string Get(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "<unset>";
}

// Each case has the guard set, so none starts the test program again.
TEST(LargePageHeap, TheRunStartedAgainGivesItsChildrenTheUsersEnvironment) {
  struct Case {
    const char* name;
    Env before;
    const char* tunables;  // afterwards
    const char* guard;
  };
  // With the guard "started-again", the guard goes and GLIBC_TUNABLES returns to the saved value
  // or is removed. With the guard "0", nothing is changed. In every case the saved-tunables
  // variable is gone afterwards.
  const Case cases[] = {
      {"the user had none",
       {"glibc.malloc.arena_max=16:glibc.malloc.hugetlb=1", "started-again", nullptr},
       "<unset>",
       "<unset>"},
      {"the user's own tunables come back",
       {"glibc.malloc.tcache_count=20:glibc.malloc.arena_max=16:glibc.malloc.hugetlb=1", "started-again",
        "glibc.malloc.tcache_count=20"},
       "glibc.malloc.tcache_count=20",
       "<unset>"},
      {"turned off by the user: left alone",
       {"glibc.malloc.tcache_count=20", "0", nullptr},
       "glibc.malloc.tcache_count=20",
       "0"},
  };
  char program[] = "kestrum";
  char* argv[] = {program, nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apply(c.before);
    largepages::RunAgainWithLargePageHeap(argv);
    EXPECT_EQ(c.tunables, Get("GLIBC_TUNABLES"));
    EXPECT_EQ(c.guard, Get("KESTRUM_LARGE_PAGE_HEAP"));
    EXPECT_EQ("<unset>", Get("KESTRUM_LARGE_PAGE_HEAP_SAVED_TUNABLES"));
  }
  // Clears all three variables so later tests run without them.
  Apply({nullptr, nullptr, nullptr});
}

}  // namespace
