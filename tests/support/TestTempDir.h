// Folders that the tests make under /tmp. Each goes with its maker, and a
// watchdog that ends a hung test program first removes those still there, so
// a failing or hung test leaves nothing behind either; the next folder of a
// prefix sweeps away those of a program that aborted.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace testtmp {

inline std::mutex& LiveLock() {
  static std::mutex lock;
  return lock;
}
inline std::set<std::string>& Live() {
  static std::set<std::string> live;
  return live;
}

// Folders /tmp/<prefix>-<pid>-* of test programs that are gone: a program
// that aborted (a sanitizer's report, a fatal signal) could not remove its
// own. Those of programs still running, beside this one, stay.
inline void SweepOrphans(const std::string& prefix) {
  const std::string start = prefix + "-";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, start.size(), start) != 0) continue;
    const std::string rest = name.substr(start.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// A fresh folder /tmp/<prefix>-<pid>-XXXXXX, kept in the program's list until
// Remove; "" when it cannot be made.
inline std::string Make(const std::string& prefix) {
  SweepOrphans(prefix);
  std::string pattern = "/tmp/" + prefix + "-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) return std::string();
  std::lock_guard<std::mutex> guard(LiveLock());
  Live().insert(pattern);
  return pattern;
}

// Removes a folder made by Make with all it holds.
inline void Remove(const std::string& dir) {
  if (dir.empty()) return;
  std::lock_guard<std::mutex> guard(LiveLock());
  if (Live().erase(dir) == 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// For a watchdog about to end the program: removes every folder still made.
// Never waits for a lock that a hung thread may hold.
inline void RemoveAllBeforeExit() {
  std::unique_lock<std::mutex> guard(LiveLock(), std::try_to_lock);
  if (!guard.owns_lock()) return;
  for (const std::string& dir : Live()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  Live().clear();
}

// A folder of Make that goes with the object.
class Dir {
 public:
  explicit Dir(const std::string& prefix) : m_path(Make(prefix)) {}
  ~Dir() { Remove(m_path); }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  bool Ready() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace testtmp
