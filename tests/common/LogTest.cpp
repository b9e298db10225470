// The terminal's log front end: PrintLog through LogThread into the CTLG file.
#include <ace/Log_Msg.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <thread>

#include "CtlgDecoder.h"
#include "KSLog.h"
#include "Log.h"
#include "LogTestSupport.h"

using ctlgtest::Decode;
using ctlgtest::LoggedTexts;
using ctlgtest::QuietConsole;
using ctlgtest::TempDir;
using ::testing::ElementsAre;

namespace {

// Path of today's file with the given number in dir; the single-file tests read number 0.
std::string TodaysFile(const TempDir& dir, int index = 0) {
  return dir / ("Kestrum" + ctlgtest::Today() + "_" + std::to_string(index) + ".ctlg");
}

// Eight threads each log 10000 numbered lines; the file must hold each thread's numbers exactly
// once, 0 to 9999 in order, however the threads interleave.
TEST(TerminalLog, LinesFromEightThreadsReachTheFileOnceEachInThreadOrder) {
  QuietConsole();
  TempDir dir;
  constexpr int kThreads = 8;
  constexpr int kLines = 10000;
  // Level 3 and mode 1; the direct-mode test below passes 0 instead.
  auto* log = new CLog("Kestrum", 3, 1, 0, dir.Path().c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) PrintLog("thread %d line %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  // Deleting the log before reading makes every line reach the file, followed by the closed
  // record.
  delete log;

  std::vector<int> next(kThreads, 0);
  int other = 0;
  for (const std::string& text : LoggedTexts(dir.Path())) {
    int t, i;
    if (std::sscanf(text.c_str(), "thread %d line %d", &t, &i) == 2) {
      ASSERT_TRUE(t >= 0 && t < kThreads) << text;
      // next[t] is the number expected next from thread t; a lost, repeated or reordered line
      // fails here.
      ASSERT_EQ(next[t], i) << "thread " << t;
      ++next[t];
    } else {
      ++other;
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kLines, next[t]) << "thread " << t;
  EXPECT_EQ(2, other) << "only the opened and closed records besides";
}

TEST(TerminalLog, LineCarriesTimeProcessAndThreadStamp) {
  QuietConsole();
  TempDir dir;
  {
    CLog log("Kestrum", 3, 1, 0, dir.Path().c_str());
    PrintLog("大商所 %s", "m1505");
  }
  const ctlgtest::File f = Decode(TodaysFile(dir));
  ASSERT_EQ(3u, f.records.size());
  std::smatch m;
  const std::string& text = f.records[1].text;
  // The stamp's two numbers are captured and must be this process's pid and the id of the test's
  // own thread, which made the call.
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\d{2}:\d{2}:\d{2}\.\d{6}\((\d+)\|(\d+)\) 大商所 m1505)")))
      << text;
  EXPECT_EQ(std::to_string(::getpid()), m[1].str());
  EXPECT_EQ(std::to_string(static_cast<long>(::gettid())), m[2].str());
  EXPECT_EQ("CTLG is closed!", f.records[2].text);
}

TEST(TerminalLog, LoggedTextIsNotInterpretedAgain) {
  QuietConsole();
  TempDir dir;
  {
    CLog log("Kestrum", 3, 1, 0, dir.Path().c_str());
    // Only the format argument is formatted: percent signs inside the logged text, and a format
    // string given with no arguments, are expected verbatim in the file.
    PrintLog("%s", "fill 100% at %d %s");
    WriteLogDefault("%n%s");
  }
  EXPECT_THAT(LoggedTexts(dir.Path()),
              ElementsAre("CTLG is opened...", "fill 100% at %d %s", "%n%s", "CTLG is closed!"));
}

TEST(TerminalLog, OverlongLineIsKeptCutOnACharacterBoundary) {
  QuietConsole();
  TempDir dir;
  std::string gbk;
  for (int i = 0; i < 600; ++i) gbk += "郑";
  {
    CLog log("Kestrum", 3, 1, 0, dir.Path().c_str());
    PrintLog("%s", std::string(1100, 'x').c_str());
    PrintLog("%s", gbk.c_str());
  }
  const ctlgtest::File f = Decode(TodaysFile(dir));
  ASSERT_EQ(4u, f.records.size());
  const std::string& ascii = f.records[1].text;
  // The whole record, stamp included, is cut at 1002 bytes whatever the stamp's length, and
  // everything after ") " must be x.
  EXPECT_EQ(1002u, ascii.size());
  EXPECT_EQ(std::string(ascii.size() - ascii.find(") ") - 2, 'x'), ascii.substr(ascii.find(") ") + 2));
  const std::string& chinese = f.records[2].text;
  const std::string body = chinese.substr(chinese.find(") ") + 2);
  // A two-byte character that does not fit is left out whole, so the body has even length and is a
  // prefix of the input, and the record is at least 1001 bytes.
  EXPECT_GE(chinese.size(), 1001u);
  EXPECT_EQ(0u, body.size() % 2);
  EXPECT_EQ(gbk.substr(0, body.size()), body);
}

TEST(TerminalLog, DirectModeWritesOnTheCallersThreadAtOnce) {
  QuietConsole();
  TempDir dir;
  // Mode 0: the line is already in the file while the log still exists, and no closed record has
  // been written yet.
  CLog log("Kestrum", 3, 0, 0, dir.Path().c_str());
  PrintLog("direct %d", 1);
  EXPECT_THAT(LoggedTexts(dir.Path()), ElementsAre("CTLG is opened...", "direct 1"));
}

TEST(TerminalLog, NothingIsLoggedWithoutALogOrAtLevelZero) {
  QuietConsole();
  TempDir dir;
  // PrintLog lines are kept only while a log with a level above 0 exists; WriteLog's level 4
  // exceeds the log's 3 and is dropped.
  PrintLog("before the log");
  {
    CLog log("Kestrum", 0, 1, 0, dir.Path().c_str());
    PrintLog("level zero");
  }
  {
    CLog log("Kestrum", 3, 1, 0, dir.Path().c_str());
    WriteLog(4, "above the configured level");
    PrintLog("kept");
  }
  PrintLog("after the log");
  EXPECT_THAT(LoggedTexts(dir.Path()),
              ElementsAre("CTLG is opened...", "CTLG is closed!", "CTLG is opened...", "kept", "CTLG is closed!"));
}

TEST(TerminalLog, SizeLimitRollsTheFileOverWhileLogging) {
  QuietConsole();
  TempDir dir;
  // Writer() is shared across tests, so the 2000-byte limit is restored once the log closes; the
  // 100 lines must spread over more than two files and still read back once each, in order.
  CLog::Writer().SetMaxFileSize(2000);
  {
    CLog log("Kestrum", 3, 1, 0, dir.Path().c_str());
    for (int i = 0; i < 100; ++i) PrintLog("order %d", i);
  }
  CLog::Writer().SetMaxFileSize(ctlg::kDefaultMaxFileSize);
  EXPECT_GT(ctlgtest::FilesIn(dir.Path()).size(), 2u);
  const auto texts = LoggedTexts(dir.Path());
  ASSERT_EQ(102u, texts.size());
  for (int i = 0; i < 100; ++i) EXPECT_EQ("order " + std::to_string(i), texts[i + 1]);
}

CLog* volatile g_pNeverDeletedLog = nullptr;

TEST(TerminalLogDeathTest, ExitWithoutDeletingTheLogStillWritesEveryLine) {
  TempDir dir;
  // EXPECT_EXIT runs the block in a child process; the parent then reads the files the child left
  // and expects all 1000 lines and the closed record, written by the exit alone.
  EXPECT_EXIT(
      {
        QuietConsole();
        // Kept reachable, never deleted: the exit alone must write every line.
        g_pNeverDeletedLog = new CLog("Kestrum", 3, 1, 0, dir.Path().c_str());
        for (int i = 0; i < 1000; ++i) PrintLog("line %d", i);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto texts = LoggedTexts(dir.Path());
  ASSERT_EQ(1002u, texts.size());
  EXPECT_EQ("line 999", texts[1000]);
  EXPECT_EQ("CTLG is closed!", texts[1001]);
}

}  // namespace
