// Helpers of the settings-store tests: a fresh temp config directory per test,
// whole-file reads and writes, and a watch on the store's log lines.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Config.h"
#include "ConfigFileUtil.h"

namespace cfgtest {

// mkdtemp fills in the six X's in place and creates the directory; if it fails, the test gets a
// non-fatal failure and an empty string comes back. The path ends in '/' so that Path() can append
// a bare file name.
inline std::string MakeTempDir() {
  char tmpl[] = "/tmp/kestrum-config-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  EXPECT_NE(dir, nullptr);
  return dir ? std::string(dir) + "/" : std::string();
}

// An empty dir is skipped, so a failed MakeTempDir does not reach rm -rf with an empty target.
inline void RemoveTree(const std::string& dir) {
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

// Binary mode returns the bytes unchanged. A file that cannot be opened gives an empty string,
// because the stream has nothing to copy.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// trunc drops any earlier content, and the file is created if it is absent, so the file holds
// exactly data afterwards.
inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Log lines seen while a LogWatch lives.
class LogWatch {
 public:
  // The observer is a static function, so lines go to one process-wide vector. Clearing it here
  // means a watch only sees lines logged after it starts. A second live watch would clear the
  // first one's lines, and destroying either watch unhooks the observer for both.
  LogWatch() {
    Lines().clear();
    configfile::SetLogObserver(&LogWatch::Observe);
  }
  ~LogWatch() { configfile::SetLogObserver(nullptr); }
  // This takes the same mutex as Observe, so a line logged from another thread is either wholly
  // included or left out.
  std::string All() const {
    std::lock_guard<std::mutex> lock(Mutex());
    std::string all;
    for (const std::string& line : Lines()) all += line + "\n";
    return all;
  }
  bool Contains(const std::string& text) const { return All().find(text) != std::string::npos; }

 private:
  // The store's logger may call this from any thread, so the push is locked.
  static void Observe(const char* line) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(line);
  }
  // Function-local statics are built on first use, so the vector and mutex exist before any
  // observer call, whatever the order in which statics are initialised.
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
};

// A store whose config directory is a fresh temp dir.
class ConfigDirTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, so files one test stores never reach another test.
  void SetUp() override {
    dir_ = MakeTempDir();
    cfg_.SetBaseDir(dir_);
  }
  void TearDown() override { RemoveTree(dir_); }

  // name is appended to dir_ with no separator, because dir_ already ends in '/'.
  std::string Path(const char* name) const { return dir_ + name; }
  void Write(const char* name, const std::string& data) const { WriteAll(Path(name), data); }
  std::string Read(const char* name) const { return ReadAll(Path(name)); }

  // A second store on the same directory, as the next program start sees it.
  void Reload(CConfig& other) const {
    // The base directory must be set before LoadAll, so that the load reads this test's files.
    other.SetBaseDir(dir_);
    other.LoadAll();
  }

  std::string dir_;
  CConfig cfg_;
};

// Each CopyField call is given the size of its destination field, so the text is bounded by the
// fixed-size member.
inline ServerAddressItem Server(const char* ip, unsigned short port, const char* broker) {
  ServerAddressItem s;
  configfile::CopyField(s.ip, sizeof(s.ip), ip);
  s.port = port;
  configfile::CopyField(s.brokerid, sizeof(s.brokerid), broker);
  return s;
}

inline BatchLoginItem Account(const char* no, const char* password, const char* server) {
  BatchLoginItem a;
  configfile::CopyField(a.account_no, sizeof(a.account_no), no);
  configfile::CopyField(a.password, sizeof(a.password), password);
  configfile::CopyField(a.name, sizeof(a.name), server);
  return a;
}

inline GroupCustInfo Member(const char* cust, const char* exch, int hands) {
  GroupCustInfo m;
  configfile::CopyField(m.cust, sizeof(m.cust), cust);
  configfile::CopyField(m.Exch, sizeof(m.Exch), exch);
  m.Hands = hands;
  return m;
}

}  // namespace cfgtest
