#include "LargePageHeap.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace largepages {
namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb=1";
// With large pages each of malloc's arenas holds at least one 2 MiB page;
// glibc's default of eight arenas a core cost a 20-account terminal about
// 90 MB more. Sixteen still give the busy threads (the caller, the link
// reactors, the callback threads) an arena each.
constexpr char kArenas[] = "glibc.malloc.arena_max=16";
// Set on the run started again: a loader that drops GLIBC_TUNABLES (a
// set-user-id start) must not make the program start itself over and over.
// Any value set by the user (e.g. 0) turns the re-run off.
constexpr char kGuard[] = "KESTRUM_LARGE_PAGE_HEAP";
constexpr char kStartedAgain[] = "started-again";
// The user's own GLIBC_TUNABLES, handed to the run started again so that it
// can give it back to the programs it starts.
constexpr char kSaved[] = "KESTRUM_LARGE_PAGE_HEAP_SAVED_TUNABLES";

// The run started again: what it inherited was meant for its own heap only,
// not for the programs it starts (the help viewer and the like).
void ForgetTheRequest() {
  const char* saved = std::getenv(kSaved);
  if (saved != nullptr) {
    setenv("GLIBC_TUNABLES", saved, 1);
  } else {
    unsetenv("GLIBC_TUNABLES");
  }
  unsetenv(kSaved);
  unsetenv(kGuard);
}

}  // namespace

std::string TunablesToRunWith(const char* current, const std::string& thpMode, bool guard) {
  if (guard) return std::string();
  if (current != nullptr && std::strstr(current, "glibc.malloc.hugetlb=") != nullptr) return std::string();
  if (thpMode.find("[madvise]") == std::string::npos) return std::string();
  std::string tunables = current != nullptr ? current : "";
  if (tunables.find("glibc.malloc.arena_max=") == std::string::npos) {
    if (!tunables.empty()) tunables += ':';
    tunables += kArenas;
  }
  return tunables + ":" + kTunable;
}

void RunAgainWithLargePageHeap(char** argv) {
  const char* guard = std::getenv(kGuard);
  if (guard != nullptr && std::strcmp(guard, kStartedAgain) == 0) {
    ForgetTheRequest();
    return;
  }
  if (argv == nullptr || argv[0] == nullptr) return;
  std::string mode;
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::getline(enabled, mode);
  const char* before = std::getenv("GLIBC_TUNABLES");
  const std::string previous = before != nullptr ? before : "";
  const std::string tunables = TunablesToRunWith(before, mode, guard != nullptr);
  if (tunables.empty()) return;
  // The program's file itself, read through /proc/self/exe: argv[0] may be a
  // bare name looked up in PATH. argv stays, so the process keeps its name.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return;
  self[length] = '\0';
  if (before != nullptr && setenv(kSaved, previous.c_str(), 1) != 0) return;
  if (setenv(kGuard, kStartedAgain, 1) == 0 && setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0) {
    execv(self, argv);
  }
  // Not started again: run on as before.
  if (before != nullptr) {
    setenv("GLIBC_TUNABLES", previous.c_str(), 1);
  } else {
    unsetenv("GLIBC_TUNABLES");
  }
  unsetenv(kSaved);
  unsetenv(kGuard);
}

}  // namespace largepages
