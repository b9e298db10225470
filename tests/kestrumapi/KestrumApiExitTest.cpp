// A program that returns from main without Release, run as a separate process
// against the embedded exchange: it exits with status 0, every time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ChildWait.h"
#include "SimExchangeTest.h"

#ifndef KESTRUM_EXIT_PROGRAM
#error "KESTRUM_EXIT_PROGRAM must name the built kestrumapi_exit_without_release"
#endif

namespace {

class ExitWithoutRelease : public SimExchangeTest<RecordingApi> {
 protected:
  ExitWithoutRelease() : SimExchangeTest(SimClocks()) {}

  // Runs the program; its wait status, or -1 when it had to be killed.
  int Run(const std::vector<std::string>& accounts, int orders) {
    // argv[0] is the program's name; the trade port, broker id, each account, a "--" separator and
    // the order count follow.
    std::vector<std::string> args = {"kestrumapi_exit_without_release", std::to_string(server->TradePort()),
                                     server->Exchange().BrokerId()};
    args.insert(args.end(), accounts.begin(), accounts.end());
    args.push_back("--");
    args.push_back(std::to_string(orders));
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> raw;
      // execv needs writable pointers ending in nullptr; &a[0] points into args, which stays alive
      // until execv replaces the child.
      for (std::string& a : args) raw.push_back(&a[0]);
      raw.push_back(nullptr);
      execv(KESTRUM_EXIT_PROGRAM, raw.data());
      // Reached only when execv fails; _exit skips atexit handlers and stdio flushing, so the
      // child never runs on as a copy of the test.
      _exit(127);
    }
    // A failed fork also yields -1, so Describe reports it as "hung".
    if (pid < 0) return -1;
    return WaitOrKill(pid, std::chrono::seconds(60));
  }
};

std::string Describe(int status) {
  // -1 is Run's own marker, not a wait status, so it must be checked before the macros.
  if (status == -1) return "hung";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

TEST_F(ExitWithoutRelease, ExitsCleanlyThreeTimesOutOfThree) {
  std::vector<std::string> accounts;
  for (int i = 1; i <= 20; ++i) {
    char account[16];
    // %02d pads i, so the accounts run from 80010001 to 80010020.
    std::snprintf(account, sizeof account, "800100%02d", i);
    accounts.push_back(account);
  }
  for (int run = 0; run < 3; ++run) {
    const int status = Run(accounts, 60);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "run " << run << ": " << Describe(status);
  }
}
