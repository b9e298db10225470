/*
 * Tests atomicfile's whole-file replacement. Each table case works in a fresh temporary directory,
 * may swap in a failing write through the replaceable Calls table, and then checks the result, the
 * error text, the mode on disk and that no other file is left. Further tests check three things. A
 * symbolic link at the target is replaced, not written through. A missing folder is named in the
 * error. CreateFresh makes owner-only files, and RemoveLeftovers removes only leftovers formed
 * from the given base name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "TestTempDir.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted, so results can be compared with an expected vector whatever order the directory iterator
// yields.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Installs a Calls table for one scope and puts back the table it found on construction, so a
// failing write hook from one case cannot reach the next case or test.
class ScopedCalls {
 public:
  explicit ScopedCalls(const atomicfile::Calls& calls) : m_saved(atomicfile::GetCalls()) {
    atomicfile::SetCalls(calls);
  }
  ~ScopedCalls() { atomicfile::SetCalls(m_saved); }

 private:
  atomicfile::Calls m_saved;
};

TEST(AtomicFile, ReplacesWholeOrLeavesTheOldFile) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    unsigned mode;
    bool failWrite;
    bool ok;
    const char* after;  // nullptr: no file
  };
  const Case cases[] = {
      {"new file", nullptr, 0600, false, true, "new"},
      {"replaced, others may read", "old", 0644, false, true, "new"},
      {"write fails: old kept", "old", 0600, true, false, "old"},
      {"write fails: none made", nullptr, 0600, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testtmp::Dir dir("atomicfile");
    const std::string path = dir.Path() + "/settings.xml";
    if (c.before != nullptr) std::ofstream(path) << c.before;
    std::string error;
    bool ok = false;
    {
      // Starts from the current table, so only write is replaced and every other call stays as
      // installed.
      atomicfile::Calls calls = atomicfile::GetCalls();
      if (c.failWrite)
        calls.write = [](int, const void*, std::size_t) -> ssize_t {
          errno = ENOSPC;
          return -1;
        };
      // Kept inside this block so the real calls are back before the assertions below read files.
      ScopedCalls scoped(calls);
      struct stat st {};
      ok = atomicfile::WriteFile(path, "new", c.mode, &error, &st);
      if (ok) EXPECT_EQ(c.mode, st.st_mode & 0777);
    }
    EXPECT_EQ(c.ok, ok) << error;
    if (!ok) EXPECT_NE(std::string::npos, error.find(std::strerror(ENOSPC))) << error;
    if (c.after == nullptr) {
      EXPECT_TRUE(Names(dir.Path()).empty());
      continue;
    }
    // Checked after both success and failure: no temporary file may remain next to the target.
    EXPECT_EQ(std::vector<std::string>{"settings.xml"}, Names(dir.Path())) << "nothing left beside it";
    EXPECT_EQ(c.after, Read(path));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // The mode is checked on disk as well as through the stat that WriteFile filled in, e.g. 0644
    // for the case where others may read.
    if (ok) EXPECT_EQ(c.mode, st.st_mode & 0777);
  }
}

// A link planted where the file lives is replaced, never written through.
TEST(AtomicFile, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
  testtmp::Dir dir("atomicfile");
  const std::string victim = dir.Path() + "/victim";
  const std::string path = dir.Path() + "/state.txt";
  std::ofstream(victim) << "root's own";
  // The target path is now a link to victim.
  ASSERT_EQ(0, symlink(victim.c_str(), path.c_str()));
  std::string error;
  ASSERT_TRUE(atomicfile::WriteFile(path, "state", 0600, &error)) << error;
  // An unchanged victim shows WriteFile did not open through the link; the lstat below checks that
  // the path itself is now a regular file.
  EXPECT_EQ("root's own", Read(victim));
  struct stat st {};
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("state", Read(path));
}

TEST(AtomicFile, AFolderThatIsNotThereIsAnErrorNamingIt) {
  std::string error;
  EXPECT_FALSE(atomicfile::WriteFile("/nonexistent-kestrum/x/settings.xml", "x", 0600, &error));
  // The error names the parent folder that could not be used, not just the file.
  EXPECT_NE(std::string::npos, error.find("/nonexistent-kestrum/x")) << error;
}

TEST(AtomicFile, FreshFilesAreOwnerOnlyAndLeftoversOfAKillGo) {
  testtmp::Dir dir("atomicfile");
  // CreateFresh and RemoveLeftovers take a directory descriptor and names relative to it.
  const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::string fresh;
  // Returns an open descriptor and reports the name it created in fresh, which is then stat'ed
  // relative to the same folder.
  const int fd = atomicfile::CreateFresh(folder, "bo.txt", ".tmp", &fresh);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st {};
  ASSERT_EQ(0, fstatat(folder, fresh.c_str(), &st, 0));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  for (const char* name : {"bo.txt", "bo.txt.tmp", "bo.txt.rewrite.0123", "bo.txt.tmpx", "bo.txt.old", "ex.txt.tmp"})
    std::ofstream(dir.Path() + "/" + name) << "x";
  // Of the planted names, bo.txt.tmp and bo.txt.rewrite.0123 go; bo.txt.tmpx, bo.txt.old, another
  // base's ex.txt.tmp, the file itself and the fresh file are kept.
  atomicfile::RemoveLeftovers(folder, "bo.txt", {".tmp", ".rewrite"});
  close(folder);
  EXPECT_EQ((std::vector<std::string>{"bo.txt", "bo.txt.old", "bo.txt.tmpx", "ex.txt.tmp"}), Names(dir.Path()));
}

}  // namespace
