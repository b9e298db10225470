// Context switches of the process's threads, by thread name, from
// /proc/self/task: how often threads went to sleep and were woken (voluntary)
// or were taken off a core (not voluntary).
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace wakeups {

// Switches so far, summed per thread name; threads, if given, gets the
// number of threads.
inline std::map<std::string, long> ByName(int* threads = nullptr) {
  std::map<std::string, long> out;
  if (threads != nullptr) *threads = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (threads != nullptr) ++*threads;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    std::ifstream status(task + "/status");
    long n = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        n += std::atol(line.c_str() + line.find(':') + 1);
    }
    out[name] += n;
  }
  closedir(dir);
  return out;
}

// Switches between two readings of the threads named name ("" for all).
inline long Between(const std::map<std::string, long>& before, const std::map<std::string, long>& after,
                    const std::string& name = "") {
  long n = 0;
  for (const auto& entry : after) {
    if (!name.empty() && entry.first != name) continue;
    auto it = before.find(entry.first);
    n += entry.second - (it == before.end() ? 0 : it->second);
  }
  return n;
}

// Threads of that name now.
inline int Count(const std::string& name) {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string comm;
    std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
    n += comm == name;
  }
  closedir(dir);
  return n;
}

}  // namespace wakeups
