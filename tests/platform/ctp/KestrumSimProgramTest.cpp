// kestrum-sim as shipped: starts from the data folder with one command, says
// where it listens, serves a login and stops cleanly on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "LargePageHeap.h"
#include "SimClients.h"
#include "SimProgram.h"

#ifndef KESTRUM_SIM_PROGRAM
#error "KESTRUM_SIM_PROGRAM must name the built kestrum-sim"
#endif

namespace {

// One line of the child's output, or empty after the time-out.
std::string ReadLine(int fd, int ms) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return std::string();
}

}  // namespace

TEST(KestrumSimProgram, StartsFromTheShippedDataAndStopsOnSigterm) {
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
  // It runs on the large-page heap where it would start itself again for
  // it (the kernel gives such pages on request and whoever runs the tests
  // made no choice of their own): what the run started again was given, as
  // /proc shows it.
  std::string mode;
  std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
  if (!largepages::TunablesToRunWith(std::getenv("GLIBC_TUNABLES"), mode,
                                     std::getenv("KESTRUM_LARGE_PAGE_HEAP") != nullptr)
           .empty()) {
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
    std::string all((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, all.find("glibc.malloc.hugetlb=1")) << "kestrum-sim runs on 4 KiB heap pages";
  }
  if (matched) {
    simtest::Trader trader("tcp://127.0.0.1:" + m[1].str());
    ASSERT_TRUE(trader.WaitConnected());
    EXPECT_EQ(0, trader.Login("80010001"));
    simtest::MdClient md("tcp://127.0.0.1:" + m[2].str());
    EXPECT_TRUE(md.Ready());
  }

  ASSERT_EQ(0, kill(pid, SIGTERM));
  const int status = WaitOrKill(pid, std::chrono::seconds(10));
  if (status == -1) FAIL() << "kestrum-sim did not stop within 10 s of SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  close(out[0]);
  unlink(state.c_str());
  rmdir(dir);
}

namespace {

// The last OrderSysID the trader's order returns gave the order ref.
std::string SysOf(simtest::Trader& t, const std::string& ref) {
  std::string sys;
  for (const auto& o : t.spi->Orders(ref))
    if (o.OrderSysID[0] != '\0') sys = o.OrderSysID;
  const std::size_t a = sys.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : sys.substr(a);
}

}  // namespace

// Every test control of a running kestrum-sim, applied through its control
// channel from outside the process and seen by clients of its fronts.
TEST(KestrumSimProgram, EveryControlOverTheControlChannel) {
  char dir[] = "/tmp/kestrum-sim-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  simtest::SimProgram sim;
  ASSERT_TRUE(sim.Start({"--trade-port", "0", "--md-port", "0", "--backoffice-port", "0", "--state",
                         std::string(dir) + "/backoffice.txt", "--control-port", "0", "--tick-ms", "3600000"}))
      << sim.ReadyLine();
  ASSERT_GT(sim.Port("control"), 0) << sim.ReadyLine();
  const std::string front = "tcp://127.0.0.1:" + std::to_string(sim.Port("trade"));

  EXPECT_EQ("ok 20240612", sim.Control("day"));
  EXPECT_EQ(0u, sim.Control("help").rfind("ok commands:", 0));
  EXPECT_EQ(0u, sim.Control("no-such-command").rfind("error: ", 0));

  // book: the book a tester sets is the one orders meet.
  EXPECT_EQ("ok", sim.Control("book rb2410 3650:4 3651:9"));
  EXPECT_EQ("ok bids 3650:4 asks 3651:9", sim.Control("show-book rb2410"));
  EXPECT_EQ("error: a side is PRICE:VOLUME,... (best first, at most 5) or -", sim.Control("book rb2410 x -"));
  simtest::Trader a(front);
  ASSERT_TRUE(a.Ready("80010010"));
  const std::string first = a.Insert(a.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3651, 1));
  ASSERT_TRUE(a.spi->WaitUntil([&] { return a.spi->Trades(first).size() == 1; }));
  EXPECT_EQ(3651, a.spi->Trades(first)[0].Price);

  // trade-before-order: the fill's trade return comes before its order return.
  EXPECT_EQ("ok", sim.Control("trade-before-order 80010010"));
  const std::string second = a.Insert(a.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3651, 1));
  ASSERT_TRUE(a.WaitStatus(second, THOST_FTDC_OST_AllTraded));
  {
    const std::vector<std::string> kinds = a.spi->Kinds();
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ("trade", kinds[kinds.size() - 2]);
    EXPECT_EQ("order", kinds.back());
  }

  // duplicate-trade: the next trade return comes twice.
  EXPECT_EQ("ok", sim.Control("duplicate-trade 80010010"));
  const std::string third = a.Insert(a.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3651, 1));
  ASSERT_TRUE(a.spi->WaitUntil([&] { return a.spi->Trades(third).size() == 2; }));
  EXPECT_STREQ(a.spi->Trades(third)[0].TradeID, a.spi->Trades(third)[1].TradeID);

  // cross: two working orders of one account trade with each other.
  EXPECT_EQ("ok", sim.Control("book rb2410 3640:5 3660:5"));
  const std::string buy = a.Insert(a.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3655, 2));
  const std::string sell = a.Insert(a.Order("rb2410", THOST_FTDC_D_Sell, THOST_FTDC_OF_Open, 3645, 2));
  ASSERT_TRUE(a.WaitStatus(buy, THOST_FTDC_OST_NoTradeQueueing));
  ASSERT_TRUE(a.WaitStatus(sell, THOST_FTDC_OST_NoTradeQueueing));
  EXPECT_EQ("error: no order 999", sim.Control("cross 999 " + SysOf(a, sell)));
  EXPECT_EQ("ok", sim.Control("cross " + SysOf(a, buy) + " " + SysOf(a, sell)));
  ASSERT_TRUE(a.spi->WaitUntil([&] { return a.spi->Trades(buy).size() == 1 && a.spi->Trades(sell).size() == 1; }));
  EXPECT_STREQ(a.spi->Trades(buy)[0].TradeID, a.spi->Trades(sell)[0].TradeID);

  // fail-next: the next query of that kind fails with the tester's error.
  simtest::Trader b(front);
  ASSERT_TRUE(b.Ready("80010011"));
  // The channel speaks UTF-8: "查询未就绪".
  EXPECT_EQ("ok", sim.Control("fail-next 80010011 qry-trading-account 90 "
                              "\xe6\x9f\xa5\xe8\xaf\xa2\xe6\x9c\xaa\xe5\xb0\xb1\xe7\xbb\xaa"));
  auto q = simtest::Zeroed<CThostFtdcQryTradingAccountField>();
  const auto failed = b.Query(&CThostFtdcTraderApi::ReqQryTradingAccount, q, "account");
  ASSERT_EQ(1u, failed.size());
  EXPECT_EQ(90, failed[0].errorId);
  EXPECT_EQ("查询未就绪", failed[0].errorMsg);
  EXPECT_TRUE(failed[0].record.empty());

  // hold-back: the next answer of that kind loses its last record.
  simtest::Trader c(front);
  ASSERT_TRUE(c.Ready("80010001"));  // four position records
  EXPECT_EQ("ok", sim.Control("hold-back 80010001 qry-position"));
  auto qp = simtest::Zeroed<CThostFtdcQryInvestorPositionField>();
  ASSERT_EQ(0, c.api->ReqQryInvestorPosition(&qp, 77));
  ASSERT_TRUE(c.spi->WaitUntil([&] { return c.spi->Answers("position", 77).size() == 3; }));
  for (const auto& p : c.spi->Answers("position", 77)) EXPECT_FALSE(p.last);

  // drop: the account's connections are dropped; the client reconnects.
  EXPECT_EQ("ok", sim.Control("drop 80010011"));
  ASSERT_TRUE(b.spi->WaitCount("disconnected", 1));
  ASSERT_TRUE(b.WaitConnected(2));

  // refuse-login: the next login of the account is refused.
  EXPECT_EQ("ok", sim.Control("refuse-login 80010011 3"));
  EXPECT_EQ(3, b.Login("80010011"));
  EXPECT_EQ(0, b.Login("80010011"));

  // freeze and step: the walk moves only when asked.
  EXPECT_EQ("ok", sim.Control("freeze on"));
  const std::string before = sim.Control("show-book m2409");
  EXPECT_EQ("ok", sim.Control("step 3"));
  EXPECT_NE(before, sim.Control("show-book m2409"));

  // new-day: every connection is dropped; the new day must be confirmed.
  EXPECT_EQ("error: trading day 20240612 does not follow 20240612", sim.Control("new-day 20240612"));
  EXPECT_EQ("ok 20240613", sim.Control("new-day"));
  ASSERT_TRUE(a.spi->WaitCount("disconnected", 1));
  ASSERT_TRUE(a.WaitConnected(2));
  ASSERT_EQ(0, a.Login("80010010"));
  EXPECT_STREQ("20240613", a.login.TradingDay);
  const std::string refused = a.Insert(a.Order("rb2410", THOST_FTDC_D_Buy, THOST_FTDC_OF_Open, 3600, 1));
  ASSERT_TRUE(a.spi->WaitCount("insert", 1));
  EXPECT_EQ(42, a.spi->Answers("insert").back().errorId);
  EXPECT_EQ("ok 20240613", sim.Control("day"));

  EXPECT_EQ(0, sim.Stop(SIGTERM));
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}
