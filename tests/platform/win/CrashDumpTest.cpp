/*
 * Forks children that call InstallCrashHandler, move into a fresh scratch directory and die in a
 * chosen way, then checks from the parent how each child ended and what it left in DumpFile.dmp
 * there. RunCrashingChild does the fork and the wait, and ScratchDir gives each child its
 * directory and removes it afterwards. The parameterized suite runs one child per fatal signal and
 * checks the dump's header, signal lines, backtrace and maps section. The other tests check the
 * thread the dump names, two faults at once, a second install, and working directories where no
 * file can be made.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CrashDump.h"

namespace {

const char kDumpName[] = "DumpFile.dmp";

// A scratch working directory for one crashing child.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty, and each test asserts
    // against that before use.
    char tmpl[] = "/tmp/kestrum-crash-XXXXXX";
    char* made = mkdtemp(tmpl);
    if (made != nullptr) path_ = made;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    // Write permission is given back first, since one test sets the directory to 0555 and no file
    // can be removed from it until then.
    chmod(path_.c_str(), 0700);
    std::remove(DumpPath().c_str());
    std::remove((path_ + "/core").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string DumpPath() const { return path_ + "/" + kDumpName; }

 private:
  std::string path_;
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The lines of the dump between "backtrace:" and "maps:".
std::vector<std::string> BacktraceLines(const std::string& dump) {
  std::vector<std::string> lines;
  // 12 is the length of "\nbacktrace:\n". The substring runs through the newline that starts
  // "\nmaps:\n", so for "\nbacktrace:\nA\nB\nmaps:\n" it is "A\nB\n" and getline yields exactly A
  // and B.
  std::size_t begin = dump.find("\nbacktrace:\n");
  std::size_t end = dump.find("\nmaps:\n");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return lines;
  std::istringstream in(dump.substr(begin + 12, end - begin - 12 + 1));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ProgramName() {
  char buf[PATH_MAX] = {};
  // readlink does not end the text with a zero and gives -1 on failure. In that case path is
  // empty, rfind gives npos, npos + 1 wraps to 0 and the result is empty.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(path.rfind('/') + 1);
}

// --- Ways to die, each run in a child. ---
// The faults are meant: UndefinedBehaviorSanitizer, which would stop the
// child before its signal, is kept out of the two it would catch.
#define KESTRUM_MEANT_FAULT __attribute__((no_sanitize("undefined")))

KESTRUM_MEANT_FAULT void WriteThroughNull() {
  // Both levels are volatile, so the store is really made at address 0, which the NullWrite case
  // checks in the dump's address line.
  volatile int* volatile p = nullptr;
  *p = 1;
}

volatile bool g_stopRecursion = false;

int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (g_stopRecursion) return 0;
  // Adding frame[0] after the call keeps it out of tail position, so each level holds its 1 KiB
  // frame until the stack runs out. Nothing in this file sets g_stopRecursion.
  return Recurse(depth + 1) + frame[0];
}

void OverflowStack() { Recurse(0); }

void Abort() { abort(); }

KESTRUM_MEANT_FAULT void DivideByZero() {
  volatile int one = 1;
  volatile int zero = 0;
  volatile int result = one / zero;
  (void)result;
}

void IllegalInstruction() { __builtin_trap(); }

// Reading a mapped page past the end of its (empty) file.
void ReadPastMappedFile() {
  // A new memfd has size zero, so the mapping succeeds but its page lies past the end of the file,
  // and reading it gives SIGBUS.
  int fd = memfd_create("kestrum-bus", 0);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  volatile char c = *static_cast<volatile char*>(page);
  (void)c;
}

// This signal is sent rather than caused by a fault, so the case expects a code line different
// from NullWrite's.
void RaiseSegv() { raise(SIGSEGV); }

enum ChildExit { kChdirFailed = 90, kSurvived = 91, kAltStackReplaced = 92 };

struct Child {
  pid_t pid;
  int status;  // as waitpid gives it
};

// Forks a child that installs the handler, moves into dir (and removes it when
// asked) and runs crash; waits for it.
Child RunCrashingChild(const std::string& dir, void (*crash)(), bool removeDir = false) {
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    InstallCrashHandler();
    if (chdir(dir.c_str()) != 0) _exit(kChdirFailed);
    // With removeDir, the child deletes its own working directory while inside it, so no file can
    // be created there.
    if (removeDir && rmdir(dir.c_str()) != 0) _exit(kChdirFailed);
    crash();
    // _exit skips the atexit handlers and stdio flushing inherited from the parent. kSurvived
    // means crash returned.
    _exit(kSurvived);
  }
  Child child = {pid, 0};
  waitpid(pid, &child.status, 0);
  return child;
}

std::string Describe(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  return "status " + std::to_string(status);
}

// --- Every fatal signal writes the dump and still ends the process. ---

struct FatalCase {
  const char* name;
  void (*crash)();
  int signal;
  const char* signalLine;
};

class CrashDumpSignalTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(CrashDumpSignalTest, ReplacesDumpAndDiesBySignal) {
  const FatalCase& c = GetParam();
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // "stale" must be gone from the dump afterwards, so the handler has to replace an existing file,
  // not append to it.
  WriteFile(dir.DumpPath(), "stale dump of an earlier run\n");

  int status = RunCrashingChild(dir.path(), c.crash).status;
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(c.signal, WTERMSIG(status));

  std::string dump = ReadFile(dir.DumpPath());
  EXPECT_EQ(0u, dump.find("Kestrum crash dump\n")) << dump.substr(0, 200);
  EXPECT_EQ(std::string::npos, dump.find("stale"));
  EXPECT_NE(std::string::npos, dump.find(c.signalLine)) << dump.substr(0, 200);

  std::vector<std::string> frames = BacktraceLines(dump);
  // There must be at least three frames, each with a [0x address, and at least one must name this
  // test executable.
  ASSERT_GE(frames.size(), 3u) << dump.substr(0, 2000);
  bool ownFrame = false;
  for (const std::string& f : frames) {
    EXPECT_NE(std::string::npos, f.find("[0x")) << f;
    if (f.find(ProgramName()) != std::string::npos) ownFrame = true;
  }
  EXPECT_TRUE(ownFrame) << "no frame of " << ProgramName() << " in\n" << dump.substr(0, 2000);

  std::size_t maps = dump.find("\nmaps:\n");
  ASSERT_NE(std::string::npos, maps);
  EXPECT_NE(std::string::npos, dump.find("r-xp", maps));
  EXPECT_NE(std::string::npos, dump.find("[stack]", maps));
  EXPECT_EQ('\n', dump.back());
}

INSTANTIATE_TEST_SUITE_P(
    FatalSignals, CrashDumpSignalTest,
    ::testing::Values(FatalCase{"NullWrite", WriteThroughNull, SIGSEGV,
                                "\nsignal: 11 SIGSEGV\ncode: 1\naddress: 0x0000000000000000\n"},
                      FatalCase{"StackOverflow", OverflowStack, SIGSEGV, "\nsignal: 11 SIGSEGV\n"},
                      FatalCase{"RaisedSegv", RaiseSegv, SIGSEGV, "\nsignal: 11 SIGSEGV\ncode: -6\n"},
                      FatalCase{"Abort", Abort, SIGABRT, "\nsignal: 6 SIGABRT\n"},
                      FatalCase{"DivideByZero", DivideByZero, SIGFPE, "\nsignal: 8 SIGFPE\n"},
                      FatalCase{"IllegalInstruction", IllegalInstruction, SIGILL, "\nsignal: 4 SIGILL\n"},
                      FatalCase{"ReadPastMappedFile", ReadPastMappedFile, SIGBUS, "\nsignal: 7 SIGBUS\n"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

// --- Which thread. ---

TEST(CrashDumpTest, NamesTheProcessOnItsMainThread) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  Child child = RunCrashingChild(dir.path(), WriteThroughNull);
  ASSERT_TRUE(WIFSIGNALED(child.status)) << Describe(child.status);
  // On the main thread the thread id equals the process id, so the child's pid is expected.
  EXPECT_NE(std::string::npos, ReadFile(dir.DumpPath()).find("\nthread: " + std::to_string(child.pid) + "\n"));
}

int g_tidPipe = -1;

// A worker without an alternate stack of its own faults; it reports its id first.
void CrashOnWorker() {
  std::thread worker([] {
    pid_t tid = gettid();
    // The id is sent before the fault because the worker never returns. A failed write exits with
    // kChdirFailed, which fails the signal assertion.
    if (write(g_tidPipe, &tid, sizeof tid) != sizeof tid) _exit(kChdirFailed);
    WriteThroughNull();
  });
  worker.join();
}

TEST(CrashDumpTest, NamesTheFaultingWorkerThread) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  g_tidPipe = fds[1];
  int status = RunCrashingChild(dir.path(), CrashOnWorker).status;
  // Closing the parent's write end lets read return 0 instead of blocking if the child wrote
  // nothing.
  close(fds[1]);
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(SIGSEGV, WTERMSIG(status));
  pid_t tid = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof tid), read(fds[0], &tid, sizeof tid));
  close(fds[0]);

  std::string dump = ReadFile(dir.DumpPath());
  EXPECT_NE(std::string::npos, dump.find("\nthread: " + std::to_string(tid) + "\n")) << dump.substr(0, 200);
  EXPECT_GE(BacktraceLines(dump).size(), 3u);
}

// Two workers fault together: the process dies once, with one whole dump.
void CrashOnTwoWorkers() {
  pthread_barrier_t start;
  // A barrier of two releases both workers together, so their faults arrive close in time.
  pthread_barrier_init(&start, nullptr, 2);
  auto fault = [&start] {
    pthread_barrier_wait(&start);
    WriteThroughNull();
  };
  std::thread a(fault);
  std::thread b(fault);
  a.join();
  b.join();
}

TEST(CrashDumpTest, FaultsOnTwoThreadsLeaveOneWholeDump) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  int status = RunCrashingChild(dir.path(), CrashOnTwoWorkers).status;
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(SIGSEGV, WTERMSIG(status));
  std::string dump = ReadFile(dir.DumpPath());
  EXPECT_EQ(0u, dump.find("Kestrum crash dump\n"));
  // find equal to rfind means the header, and below it the maps heading, each occur only once.
  EXPECT_EQ(dump.find("Kestrum crash dump"), dump.rfind("Kestrum crash dump"));
  EXPECT_EQ(dump.find("\nmaps:\n"), dump.rfind("\nmaps:\n"));
}

// --- Installing twice. ---

void InstallAgainThenOverflow() {
  stack_t first;
  stack_t second;
  // The alternate stack is read before and after the second install. A changed base or a disabled
  // stack ends the child with kAltStackReplaced. Otherwise the overflow checks that the handler
  // still writes the dump.
  sigaltstack(nullptr, &first);
  InstallCrashHandler();
  sigaltstack(nullptr, &second);
  if (first.ss_sp != second.ss_sp || (second.ss_flags & SS_DISABLE)) _exit(kAltStackReplaced);
  OverflowStack();
}

TEST(CrashDumpTest, SecondInstallKeepsHandlerAndStack) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  int status = RunCrashingChild(dir.path(), InstallAgainThenOverflow).status;
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(SIGSEGV, WTERMSIG(status));
  EXPECT_NE(std::string::npos, ReadFile(dir.DumpPath()).find("\nsignal: 11 SIGSEGV\n"));
}

// --- No file can be made: nothing written, the process dies all the same. ---

TEST(CrashDumpTest, RemovedWorkingDirectoryStillDiesBySignal) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  int status = RunCrashingChild(dir.path(), WriteThroughNull, /*removeDir=*/true).status;
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(SIGSEGV, WTERMSIG(status));
  EXPECT_FALSE(Exists(dir.path()));
  // The relative kDumpName checks that no dump landed in the parent's working directory either.
  EXPECT_FALSE(Exists(kDumpName));
}

TEST(CrashDumpTest, ReadOnlyWorkingDirectoryStillDiesBySignal) {
  // Root is not held back by directory permissions, so the dump would be written and the check
  // below would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // 0555 lets the child enter the directory but not create the dump in it.
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0555));
  int status = RunCrashingChild(dir.path(), Abort).status;
  ASSERT_TRUE(WIFSIGNALED(status)) << Describe(status);
  EXPECT_EQ(SIGABRT, WTERMSIG(status));
  EXPECT_FALSE(Exists(dir.DumpPath()));
}

}  // namespace
