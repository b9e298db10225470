#include "LargePageHeap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace largepages {
namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb=1";
// Set on the run started again: a loader that drops GLIBC_TUNABLES (a
// set-user-id start) must not make the program start itself over and over.
constexpr char kGuard[] = "KESTRUM_LARGE_PAGE_HEAP";

}  // namespace

std::string TunablesToRunWith(const char* current, const std::string& thpMode, bool guard) {
  if (guard) return std::string();
  if (current != nullptr && std::strstr(current, "glibc.malloc.hugetlb=") != nullptr) return std::string();
  if (thpMode.find("[madvise]") == std::string::npos) return std::string();
  if (current == nullptr || *current == '\0') return kTunable;
  return std::string(current) + ":" + kTunable;
}

void RunAgainWithLargePageHeap(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  std::string mode;
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::getline(enabled, mode);
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string previous = before != nullptr ? before : "";
  const std::string tunables = TunablesToRunWith(before, mode, std::getenv(kGuard) != nullptr);
  if (tunables.empty()) return;
  if (setenv(kGuard, "1", 1) != 0 || setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Not started again: run on as before.
  if (before != nullptr) {
    setenv("GLIBC_TUNABLES", previous.c_str(), 1);
  } else {
    unsetenv("GLIBC_TUNABLES");
  }
}

}  // namespace largepages
