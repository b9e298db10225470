// The library's log: ApiWriteLog through CBaseLog and BaseLogThread into its own files.
#include <ace/Log_Msg.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "BaseLog.h"
#include "CtlgDecoder.h"
#include "LogTestSupport.h"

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
  auto* log = new CBaseLog(dir.Path().c_str(), "kestrumapi");
  std::atomic<int> logged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logged, t] {
      for (int i = 0; i < 2000; ++i) {
        ApiWriteLog("t%d n%d", t, i);
        logged.fetch_add(1);
      }
    });
  }
  while (logged.load() < 1000) std::this_thread::yield();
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

}  // namespace
