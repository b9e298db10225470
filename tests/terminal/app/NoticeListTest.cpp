/*
 * These tests cover CNoticeList, which keeps timestamped notices until Seen() clears them and
 * shows short-lived texts from Pass() above them. PaneText() shows whatever came last. Once more
 * than one notice is kept, it adds a count prefix. ToolTip() and ListText() list the kept notices
 * one line each, with time and text. The kept list is capped, and the count of dropped notices is
 * reported.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "FrameLogic.h"

namespace {

class NoticeListTest : public ::testing::Test {
 protected:
  // The times are fixed to UTC, so kNine formats as 09:00:00 in the tooltip whatever zone the
  // machine runs in.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static constexpr time_t kNine = 9 * 3600;  // 09:00:00
  CNoticeList list;
};

TEST_F(NoticeListTest, KeptRefusalsOutliveReturnsAndLinkStatesUntilSeen) {
  list.Keep(kNine, "撤单失败：A");
  EXPECT_EQ(list.PaneText(), "撤单失败：A");
  // Order returns and link states that are no rejection change nothing.
  for (int i = 0; i < 10; ++i) list.EndRejection();
  list.Pass("");
  EXPECT_EQ(list.PaneText(), "撤单失败：A");
  EXPECT_EQ(list.ToolTip(), "09:00:00  撤单失败：A");

  // With three notices kept, the pane shows the total count and only the latest text, while the
  // tooltip lists all three in order.
  list.Keep(kNine + 5, "改价失败：B");
  list.Keep(kNine + 65, "改价失败：C");
  EXPECT_EQ(list.PaneText(), "[共3条] 改价失败：C");
  EXPECT_EQ(list.ToolTip(), "09:00:00  撤单失败：A\n09:00:05  改价失败：B\n09:01:05  改价失败：C");
  EXPECT_EQ(list.ListText(), list.ToolTip());

  list.Seen();
  EXPECT_EQ(list.PaneText(), "");
  EXPECT_EQ(list.ToolTip(), "");
  EXPECT_FALSE(list.HasKept());
}

// The pane shows what came last; a rejection ends with the next return that
// is not one, a link text only with the next link state, and the kept
// notices come back when a passing text goes.
TEST_F(NoticeListTest, PassingTextsShowWhileTheyAreTheLatest) {
  struct Step {
    const char* what;
    const char* pane;
  } steps[] = {
      {"reject", "下单失败"}, {"return", ""},         {"reject", "下单失败"}, {"keep", "撤单失败"},
      {"return", "撤单失败"}, {"reject", "下单失败"}, {"return", "撤单失败"}, {"link", "行情断开"},
      {"return", "行情断开"}, {"linkup", "撤单失败"}, {"reject", "下单失败"}, {"linkup", "撤单失败"},
      {"seen", ""},           {"link", "行情断开"},   {"return", "行情断开"},
  };
  for (const Step& s : steps) {
    const std::string what = s.what;
    // Pass(text, true) marks a rejection that EndRejection() clears. A plain Pass stays until the
    // next Pass, and Pass("") clears it.
    if (what == "reject") list.Pass("下单失败", true);
    if (what == "return") list.EndRejection();
    if (what == "keep") list.Keep(kNine, "撤单失败");
    if (what == "link") list.Pass("行情断开");
    if (what == "linkup") list.Pass("");
    if (what == "seen") list.Seen();
    EXPECT_EQ(list.PaneText(), s.pane) << what;
  }
}

TEST_F(NoticeListTest, ListIsBoundedAndSaysHowManyItLeftOut) {
  const size_t total = CNoticeList::kMaxKept + 5;
  // Keeping kMaxKept + 5 notices drops the oldest five, so n5 is first kept. The pane count still
  // includes the dropped ones.
  for (size_t i = 0; i < total; ++i) list.Keep(kNine + static_cast<time_t>(i), "n" + std::to_string(i));
  EXPECT_EQ(list.Kept().size(), CNoticeList::kMaxKept);
  EXPECT_EQ(list.Dropped(), 5u);
  EXPECT_EQ(list.Kept().front().text, "n5");
  EXPECT_EQ(list.PaneText(), "[共" + std::to_string(total) + "条] n" + std::to_string(total - 1));
  const std::string tip = list.ToolTip();
  // The tooltip shows only the last kMaxTipLines notices and starts by counting every earlier one,
  // dropped or kept.
  EXPECT_EQ(tip.rfind("(更早的" + std::to_string(total - CNoticeList::kMaxTipLines) + "条未列出)\n", 0), 0u) << tip;
  EXPECT_NE(tip.find("n" + std::to_string(total - CNoticeList::kMaxTipLines)), std::string::npos);
  EXPECT_EQ(tip.find("  n" + std::to_string(total - CNoticeList::kMaxTipLines - 1) + "\n"), std::string::npos);
  const std::string all = list.ListText();
  // ListText lists every kept notice, so its leading count is just the five dropped.
  EXPECT_EQ(all.rfind("(更早的5条未列出)\n", 0), 0u);
  EXPECT_NE(all.find("  n5\n"), std::string::npos);
}

}  // namespace
