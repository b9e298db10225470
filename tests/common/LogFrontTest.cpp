// The pieces of a queued log line: its stamp, how much of its text is kept,
// and the packed queue that carries it to the writer thread.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LogFront.h"

namespace {

// Seconds since local midnight, through the thread-safe localtime_r: 10:11:12 gives 10*3600 +
// 11*60 + 12 = 36672.
long SecondOfDay(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
}

// The stamp as "%02ld:%02ld:%02ld.%06ld(%d|%lu)" spells a moment of this thread.
std::string Reference(long secondOfDay, long usec) {
  char s[64];
  // 36672 splits back into 10, 611 % 60 = 11 and 12; the pid and the calling thread's id are
  // appended, so this matches MakeStamp's output only on the thread that made the stamp.
  std::snprintf(s, sizeof s, "%02ld:%02ld:%02ld.%06ld(%d|%lu)", secondOfDay / 3600, secondOfDay / 60 % 60,
                secondOfDay % 60, usec, static_cast<int>(::getpid()), static_cast<unsigned long>(::gettid()));
  return s;
}

// Stamps until the second has changed once, checking each stamp's length, its form, its exact
// rebuild from its own parsed fields, and its place between clock readings taken just before and
// after it.
TEST(LogStamp, SpellsTheMomentOfTheCallAcrossASecondBoundary) {
  const std::regex form(R"((\d{2}):(\d{2}):(\d{2})\.(\d{6})\(\d+\|\d+\))");
  timeval start;
  ::gettimeofday(&start, nullptr);
  // The loop stops at the first change of second, so the last check fails only when 50 million
  // calls pass without one.
  int seconds = 0;
  std::time_t last = start.tv_sec;
  // Long enough to see hh:mm:ss change at least once.
  for (int i = 0; seconds < 1 && i < 50000000; ++i) {
    timeval before, after;
    char stamp[logfront::kStampSize];
    ::gettimeofday(&before, nullptr);
    const size_t n = logfront::MakeStamp(stamp);
    ::gettimeofday(&after, nullptr);
    if (before.tv_sec != last) {
      ++seconds;
      last = before.tv_sec;
    }
    ASSERT_EQ(std::strlen(stamp), n);
    std::cmatch m;
    ASSERT_TRUE(std::regex_match(stamp, m, form)) << stamp;
    const long sod = std::stol(m[1]) * 3600 + std::stol(m[2]) * 60 + std::stol(m[3]);
    const long usec = std::stol(m[4]);
    EXPECT_EQ(Reference(sod, usec), stamp);
    // Across a second boundary after.tv_usec can be smaller than before.tv_usec and the stamp may
    // belong to either second, so the bounds are checked only within one second.
    if (before.tv_sec == after.tv_sec) {
      EXPECT_EQ(SecondOfDay(before.tv_sec), sod) << stamp;
      EXPECT_GE(usec, before.tv_usec) << stamp;
      EXPECT_LE(usec, after.tv_usec) << stamp;
    }
    // Stops at the first failure instead of repeating it up to 50 million times.
    if (HasFailure()) return;
  }
  EXPECT_EQ(1, seconds);
}

TEST(LogStamp, EachThreadStampsItsOwnId) {
  char mine[logfront::kStampSize];
  char theirs[logfront::kStampSize];
  logfront::MakeStamp(mine);
  std::thread([&] { logfront::MakeStamp(theirs); }).join();
  const std::string a(mine), b(theirs);
  // The part from '(' is "(pid|tid)"; the other thread's must differ because its thread id
  // differs.
  EXPECT_EQ("(" + std::to_string(::getpid()) + "|" + std::to_string(::gettid()) + ")", a.substr(a.find('(')));
  EXPECT_NE(a.substr(a.find('(')), b.substr(b.find('(')));
}

// At most 1022 bytes are kept, and a two-byte character that would end past byte 1022 is dropped
// whole: 1021 x plus one keeps 1021, while 1020 x plus one keeps 1022 and drops what follows.
TEST(LogRecordText, KeepsUpTo1022CharactersWithoutSplittingAChinese) {
  const std::string zheng = "郑";  // two GBK bytes
  struct Case {
    std::string text;
    size_t kept;
  } cases[] = {
      {"", 0},
      {"Send Order: RequestID=7", 23},
      {std::string(1022, 'x'), 1022},
      {std::string(1023, 'x'), 1022},
      {std::string(1021, 'x') + zheng, 1021},
      {std::string(1020, 'x') + zheng + "y", 1022},
      {std::string(1020, 'x') + zheng, 1022},
      {std::string(5000, 'x'), 1022},
  };
  for (const Case& c : cases) {
    // The text FillRecord stores must be exactly the first bytes RecordTextLength reports, so the
    // two never disagree on the cut.
    EXPECT_EQ(c.kept, logfront::RecordTextLength(c.text.c_str())) << c.text.size();
    LogRecord r;
    logfront::FillRecord(r, 3, c.text.c_str());
    EXPECT_EQ(c.text.substr(0, c.kept), r.text);
  }
}

// TryTake must report kTaken before DrainBack visits both records, in push order, with the
// 1100-byte text cut to 1022 by the length passed in.
TEST(LogQueue, LinesQueuedFromTheirPartsReadBackLikeWholeRecords) {
  CLogQueue queue(logfront::kNoLimit);
  LogRecord whole;
  logfront::FillRecord(whole, 2, "账户 8001 登录成功");
  ASSERT_EQ(CLogQueue::PushResult::kQueued, queue.Push(whole));
  const std::string text(1100, 'z');
  ASSERT_EQ(CLogQueue::PushResult::kQueued,
            queue.Push(3, "10:11:12.000013(1|2)", 20, text.c_str(), logfront::RecordTextLength(text.c_str())));
  ASSERT_EQ(CLogQueue::TakeResult::kTaken, queue.TryTake());
  std::vector<LogRecord> out;
  queue.DrainBack([&](const LogRecord& r) { out.push_back(r); });
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(2, out[0].level);
  EXPECT_STREQ(whole.stamp, out[0].stamp);
  EXPECT_STREQ("账户 8001 登录成功", out[0].text);
  EXPECT_EQ(3, out[1].level);
  EXPECT_STREQ("10:11:12.000013(1|2)", out[1].stamp);
  EXPECT_EQ(std::string(1022, 'z'), out[1].text);
}

// What the queue refuses is counted, never lost without a count: lines over
// the cycle's limit or the budget, and the records a stopped visit leaves.
TEST(LogQueue, RefusedAndLeftLinesAreCounted) {
  CLogQueue queue(3);     // more than 3 waiting: refused
  queue.SetBudget(1, 5);  // 5 at once, then one a second
  LogRecord r;
  logfront::FillRecord(r, 2, "line");
  std::vector<CLogQueue::PushResult> results;
  // With a limit of 3 the fourth push still finds only three waiting and is queued, the fifth is
  // kFull and the sixth kDropped; refused pushes spend no budget, so one of the five remains for
  // later.
  for (int i = 0; i < 6; ++i) results.push_back(queue.Push(r));
  using P = CLogQueue::PushResult;
  EXPECT_EQ((std::vector<P>{P::kQueued, P::kQueued, P::kQueued, P::kQueued, P::kFull, P::kDropped}), results)
      << "the first refusal is reported, the next ones only counted";
  // TakeDropped counts refusals since its last call: 2 here, then 1 below for the budget refusal
  // alone.
  EXPECT_EQ(2u, queue.TakeDropped());
  ASSERT_EQ(CLogQueue::TakeResult::kTaken, queue.TryTake());
  EXPECT_EQ(P::kQueued, queue.Push(r)) << "the fifth line of the budget";
  EXPECT_EQ(P::kFull, queue.Push(r)) << "the budget is spent";
  int seen = 0;
  // The visitor returns true for the first record and false for the second, which stops the visit;
  // the return value counts the records it left.
  EXPECT_EQ(3u, queue.DrainBack([&](const LogRecord&) { return ++seen < 2; }))
      << "of the four taken: the one refused by the visit and the two after it";
  EXPECT_EQ(2, seen);
  EXPECT_EQ(1u, queue.TakeDropped());
}

}  // namespace
