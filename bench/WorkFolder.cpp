// Every benchmark program runs in a working folder of its own, so that what the
// store and the library write there (orderbatch.dat, log/, config/) never lands
// in the folder it was started from, a source tree say. KESTRUM_BENCH_DIR names
// a folder to use (kept); otherwise a fresh one under the temporary folder is
// made and removed at exit. The folders a benchmark makes with testtmp::Make
// (TestTempDir.h: market copies, stores' work folders) go at exit too, so a
// run leaves nothing in the temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestTempDir.h"

namespace {

// A program that starts itself again (the large-page heap) keeps its pid, and
// with it the folder and the duty to remove it.
constexpr const char* kDirVar = "KESTRUM_BENCH_DIR";
constexpr const char* kOwnerVar = "KESTRUM_BENCH_DIR_OWNER";

std::string g_ownedDir;

void RemoveOwnedDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_ownedDir, ec);
}

// Registered before main, so it runs after the destructors of the programs'
// static fixtures, which may still write into their folders (and before those
// of the list it reads, made first for that).
void RemoveMadeDirs() { testtmp::RemoveAllBeforeExit(); }

bool EnterWorkFolder() {
  const std::string pid = std::to_string(getpid());
  const char* given = std::getenv(kDirVar);
  const char* owner = std::getenv(kOwnerVar);
  std::string dir;
  if (given != nullptr && *given != '\0') {
    dir = given;
    if (owner != nullptr && pid == owner) g_ownedDir = dir;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrum-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("benchmark working folder");
      std::exit(1);
    }
    dir = g_ownedDir = pattern;
    setenv(kDirVar, dir.c_str(), 1);
    setenv(kOwnerVar, pid.c_str(), 1);
  }
  if (chdir(dir.c_str()) != 0) {
    std::perror(dir.c_str());
    std::exit(1);
  }
  // Qt's runtime folder (it wants one private to the user): in the working
  // folder unless the user names one, not /tmp/runtime-<user>.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') {
    const std::string own = dir + "/runtime";
    if (mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  }
  if (!g_ownedDir.empty()) std::atexit(RemoveOwnedDir);
  testtmp::LiveLock();
  testtmp::Live();
  std::atexit(RemoveMadeDirs);
  return true;
}

const bool g_inWorkFolder = EnterWorkFolder();

}  // namespace
