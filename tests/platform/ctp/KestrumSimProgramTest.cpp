// kestrum-sim as shipped: starts from the data folder with one command, says
// where it listens, serves a login and stops cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "SimClients.h"

#ifndef KESTRUM_SIM_PROGRAM
#error "KESTRUM_SIM_PROGRAM must name the built kestrum-sim"
#endif

namespace {

// One line of the child's output, or empty after the time-out.
std::string ReadLine(int fd, int ms)
{
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::string();
}

}  // namespace

TEST(KestrumSimProgram, StartsFromTheShippedDataAndStopsOnSigterm)
{
    char dir[] = "/tmp/kestrum-sim-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string state = std::string(dir) + "/state.txt";
    int out[2];
    ASSERT_EQ(0, pipe(out));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(KESTRUM_SIM_PROGRAM, "kestrum-sim", "--data", KESTRUM_SIM_DATA, "--trade-port", "0", "--md-port", "0",
              "--backoffice-port", "0", "--state", state.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);

    const std::string ready = ReadLine(out[0], 20000);
    std::smatch m;
    const std::regex format("kestrum-sim ready trade=(\\d+) md=(\\d+) backoffice=(\\d+)");
    const bool matched = std::regex_match(ready, m, format);
    EXPECT_TRUE(matched) << "ready line: \"" << ready << "\"";
    if (matched) {
        simtest::Trader trader("tcp://127.0.0.1:" + m[1].str());
        ASSERT_TRUE(trader.WaitConnected());
        EXPECT_EQ(0, trader.Login("80010001"));
        simtest::MdClient md("tcp://127.0.0.1:" + m[2].str());
        EXPECT_TRUE(md.Ready());
    }

    ASSERT_EQ(0, kill(pid, SIGTERM));
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            usleep(50000);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "kestrum-sim did not stop within 10 s of SIGTERM";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    close(out[0]);
    unlink(state.c_str());
    rmdir(dir);
}
