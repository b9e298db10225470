// The library's log: ApiWriteLog through CBaseLog and BaseLogThread into its own files.
#include <ace/Log_Msg.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BaseLog.h"
#include "CtlgDecoder.h"
#include "LogTestSupport.h"
#include "SanitizerBuild.h"
#include "TestWait.h"
#include "ThreadWakeups.h"

using ctlgtest::Decode;
using ctlgtest::LoggedTexts;
using ctlgtest::QuietConsole;
using ctlgtest::TempDir;
using ::testing::ElementsAre;

namespace {

TEST(LibraryLog, ApiWriteLogGoesToTheLibrarysOwnFile) {
  QuietConsole();
  TempDir dir;
  {
    CBaseLog log((dir / "log").c_str(), "kestrumapi");
    ApiWriteLog("账户 %s 登录成功", "8001");
    ApiWriteLog("%s", "50% %d");
    ApiWriteLogText("fill 100% at %d %s");
  }
  EXPECT_THAT(ctlgtest::FilesIn(dir / "log"), ElementsAre("kestrumapi" + ctlgtest::Today() + "_0.ctlg"));
  EXPECT_THAT(LoggedTexts(dir / "log"), ElementsAre("CTLG is opened...", "账户 8001 登录成功", "50% %d",
                                                    "fill 100% at %d %s", "CTLG is closed!"));
}

// A line queued as its parts reads in the file as printf would have written
// it, the numbers printed by the writer thread.
TEST(LibraryLog, PackedLinesReadAsPrintfWouldWriteThem) {
  QuietConsole();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    int number;
    char letter;
    double price;
    int digits;
  } cases[] = {
      {"rb2410", 12, '0', 3650.5, 1},
      {"账户", -7, 'b', 104.475, 3},
      {"", std::numeric_limits<int>::min(), ' ', -0.005, 2},
      {"x", std::numeric_limits<int>::max(), 'Z', 1e300, 2},
      {"nan", 0, '1', std::nan(""), 2},
      {"inf", 1, '2', -inf, 0},
      {"round", 3, '3', 2.675, 2},
      {"many", 4, '4', 0.1, 20},
  };
  TempDir dir;
  std::vector<std::string> expected{"CTLG is opened..."};
  {
    CBaseLog log(dir.Path().c_str(), "kestrumapi");
    for (const auto& c : cases) {
      logfront::PackedLine line;
      line.Text("Send ").Text(c.text).Text(", n=").Int(c.number).Char(c.letter).Text(" p=").Fixed(c.price, c.digits);
      ApiWritePackedLog(line);
      char text[1024];
      std::snprintf(text, sizeof text, "Send %s, n=%d%c p=%.*f", c.text, c.number, c.letter, c.digits, c.price);
      expected.push_back(text);
      char unpacked[1024];
      line.ToText(unpacked, sizeof unpacked);
      EXPECT_STREQ(unpacked, text);
    }
    // Parts past what a record holds are left out; the line stays whole text.
    logfront::PackedLine longLine;
    for (int i = 0; i < 200; ++i) longLine.Text("abcdefgh").Int(i);
    ApiWritePackedLog(longLine);
  }
  std::vector<std::string> texts = LoggedTexts(dir.Path());
  ASSERT_EQ(texts.size(), expected.size() + 2);
  const std::string longText = texts[texts.size() - 2];
  texts.erase(texts.end() - 2);
  expected.push_back("CTLG is closed!");
  EXPECT_EQ(texts, expected);
  EXPECT_GT(longText.size(), 500u);
  EXPECT_EQ(longText.rfind("abcdefgh0abcdefgh1abcdefgh2", 0), 0u);
}

TEST(LibraryLog, LongMessageIsKeptCutToWhatARecordHolds) {
  QuietConsole();
  TempDir dir;
  {
    CBaseLog log(dir.Path().c_str(), "kestrumapi");
    ApiWriteLog("%s", std::string(2000, 'z').c_str());
  }
  const auto texts = LoggedTexts(dir.Path());
  ASSERT_EQ(3u, texts.size());
  EXPECT_GT(texts[1].size(), 900u);
  EXPECT_EQ(std::string(texts[1].size(), 'z'), texts[1]);
}

TEST(LibraryLog, WithoutALogLinesAreNotWrittenAndNothingBreaks) {
  QuietConsole();
  TempDir dir;
  ApiWriteLog("no log yet");
  { CBaseLog log(dir.Path().c_str(), "kestrumapi"); }
  ApiWriteLog("log already gone");
  EXPECT_THAT(LoggedTexts(dir.Path()), ElementsAre("CTLG is opened...", "CTLG is closed!"));
}

TEST(LibraryLog, CallersOnOtherThreadsMayRunWhileTheLogIsDeleted) {
  QuietConsole();
  TempDir dir;
  // The end of the log waits kApiLogStopWait for its backlog, then drops the
  // rest: an instrumented build writes slower, so it queues fewer lines.
  const int perThread = 2000 / kSanitizerSlowdown;
  auto* log = new CBaseLog(dir.Path().c_str(), "kestrumapi");
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logged, t, perThread] {
      for (int i = 0; i < perThread; ++i) {
        ApiWriteLog("t%d n%d", t, i);
        logged.fetch_add(1);
      }
    });
  }
  while (logged.load() < perThread / 2) std::this_thread::yield();
  delete log;
  for (auto& th : threads) th.join();

  // Every line that the log took is in its file, each thread's in order.
  const auto texts = LoggedTexts(dir.Path());
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ("CTLG is closed!", texts.back());
  std::vector<int> next(4, 0);
  for (size_t k = 1; k + 1 < texts.size(); ++k) {
    int t, i;
    ASSERT_EQ(2, std::sscanf(texts[k].c_str(), "t%d n%d", &t, &i)) << texts[k];
    ASSERT_EQ(next[t], i);
    ++next[t];
  }
}

std::string LibraryFile(const TempDir& dir) { return dir / ("kestrumapi" + ctlgtest::Today() + "_0.ctlg"); }

// The writer sleeps while nothing is logged, and a line logged after a quiet
// spell still reaches the file within about a cycle: rounds of one line from
// one of four long-lived threads, at random gaps around the moment the
// writer goes back to sleep. A lost wake-up leaves a line waiting for ever:
// the round then fails after a generous bound.
TEST(LibraryLog, IdleWriterSleepsAndWakesForTheNextLine) {
  QuietConsole();
  TempDir dir;
  CBaseLog log(dir.Path().c_str(), "kestrumapi");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(1, wakeups::Count("BaseLogThread"));
  const auto before = wakeups::ByName();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_LE(wakeups::Between(before, wakeups::ByName(), "BaseLogThread"), 1) << "woken with nothing to write";

  constexpr int kThreads = 4, kRounds = 40;
  std::atomic<int> turn{-1};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&turn, t] {
      for (int r = t; r < kRounds; r += kThreads) {
        while (turn.load() != r) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ApiWriteLog("round %d", r);
      }
    });
  }
  std::mt19937 random(7);
  const std::string file = LibraryFile(dir);
  for (int r = 0; r < kRounds; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 130));
    const auto size = std::filesystem::file_size(file);
    turn = r;
    Until([&] { return std::filesystem::file_size(file) != size; });
    ASSERT_GT(std::filesystem::file_size(file), size) << "round " << r << ": the line never reached the file";
  }
  for (auto& th : threads) th.join();
}

// A flood of lines (a front that floods returns) keeps only what the budget
// allows: the rest is counted in lines of their own, nothing is lost without
// a count, and deleting the log does not wait for the flood to be written.
TEST(LibraryLog, FloodIsCutToTheBudgetCountedAndNotWaitedForAtExit) {
  QuietConsole();
  TempDir dir;
  constexpr int kThreads = 4, kLines = 300000;
  auto* log = new CBaseLog(dir.Path().c_str(), "kestrumapi");
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) ApiWriteLog("flood t%d n%d", t, i);
    });
  for (auto& th : threads) th.join();
  const auto stopAt = std::chrono::steady_clock::now();
  delete log;
  const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAt).count();
  const double seconds = std::chrono::duration<double>(stopAt - start).count();

  long written = 0, counted = 0;
  const std::string dropped = "日志过多, 未写入";
  for (const std::string& text : LoggedTexts(dir.Path())) {
    if (text.rfind("flood ", 0) == 0) {
      ++written;
    } else if (text.rfind(dropped, 0) == 0) {
      counted += std::stol(text.substr(dropped.size()));
    }
  }
  EXPECT_EQ(long{kThreads} * kLines, written + counted);
  EXPECT_LE(written, static_cast<long>(kApiLogBurstLines + kApiLogLinesPerSecond * (seconds + stopSeconds + 1)));
  EXPECT_LT(stopSeconds, 2.0 * kApiLogStopWait.count() / 1000) << "exit waited for the flood";
}

}  // namespace
