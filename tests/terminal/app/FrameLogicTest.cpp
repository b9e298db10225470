#include <gtest/gtest.h>

#include <cstdlib>

#include "FrameLogic.h"

namespace {

class UtcClock : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(UtcClock, ExchangeClockShowsLocalTimePlusDifference) {
  struct Case {
    time_t t;
    int diff;
    const char* text;
  } cases[] = {
      {0, 0, "00:00:00"},
      {13 * 3600 + 5 * 60 + 9, 0, "13:05:09"},
      {0, 3600, "01:00:00"},      // one hour ahead
      {86399, 1, "00:00:00"},     // wraps at midnight
      {3600, -3601, "23:59:59"},  // behind, across midnight
      {12 * 3600, -12 * 3600, "00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatExchangeClock(c.t, c.diff), c.text) << c.t << " " << c.diff;
}

TEST(FrameLayout, RowsAtCreationAndAfterResize) {
  struct Case {
    bool compact;
    int height;
    FrameResize want;
  } cases[] = {
      {false, 500, {250, 80, 170, 850}},  // (500-80)/2 = 210 is raised to 250
      {false, 900, {410, 80, 410, 850}}, {false, 1200, {560, 80, 560, 850}},
      {true, 500, {250, 230, 20, 850}},  // row 1 stays 230 at every height
      {true, 900, {335, 230, 335, 850}}, {true, 1200, {485, 230, 485, 850}},
  };
  for (const Case& c : cases) {
    FrameResize r = ResizeLayout(c.compact, 1600, c.height);
    EXPECT_EQ(r.row0, c.want.row0) << c.compact << " " << c.height;
    EXPECT_EQ(r.row1, c.want.row1) << c.compact << " " << c.height;
    EXPECT_EQ(r.row2, c.want.row2) << c.compact << " " << c.height;
    EXPECT_EQ(r.returnsCol0, c.want.returnsCol0);
  }
  FrameLayout normal = InitialLayout(false, 901, 1601);
  EXPECT_EQ(normal.row0, 410);  // truncated
  EXPECT_EQ(normal.row1, 80);
  EXPECT_EQ(normal.returnsCol0, 800);
  FrameLayout compact = InitialLayout(true, 900, 1600);
  EXPECT_EQ(compact.row0, 315);
  EXPECT_EQ(compact.row1, 230);
  EXPECT_EQ(compact.returnsCol0, 780);
}

TEST(FundQueryThrottle, OneQueryPerAccountUntilAnsweredOrTimedOut) {
  CFundQueryThrottle throttle;
  EXPECT_TRUE(throttle.Begin("8001", 1000));
  // A 50-order batch cancel: one query, not 50.
  int sent = 0;
  for (int i = 0; i < 50; ++i) sent += throttle.Begin("8001", 1000 + i * 10) ? 1 : 0;
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(throttle.Begin("8002", 1000));  // other accounts are not held back
  EXPECT_TRUE(throttle.Answered("8001"));     // the 50 want one more query, once
  EXPECT_FALSE(throttle.Answered("8002"));    // nothing came while 8002's was out
  EXPECT_FALSE(throttle.Answered("8001"));
  EXPECT_TRUE(throttle.Begin("8001", 2000));
  EXPECT_FALSE(throttle.Begin("8001", 2000 + CFundQueryThrottle::kTimeoutMs - 1));
  EXPECT_TRUE(throttle.Begin("8001", 2000 + CFundQueryThrottle::kTimeoutMs));  // unanswered for 10 s
  // The tick count wraps at 2^32.
  EXPECT_TRUE(throttle.Begin("8003", 0xFFFFFF00u));
  EXPECT_FALSE(throttle.Begin("8003", 0x100u));
}

}  // namespace
