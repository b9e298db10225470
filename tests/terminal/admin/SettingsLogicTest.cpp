// What the settings dialogs decide without widgets: number reading, GBK cuts,
// the order-entry field letters, hotkey descriptions, shortcut codes and
// default quantities.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "Config.h"
#include "SettingsLogic.h"

namespace {

// Leading spaces and one sign are accepted and digits are read up to the first non-digit; no
// digits gives 0 ("- 3" fails because of the space after the sign), and values beyond the int
// range clamp to INT_MAX or INT_MIN.
TEST(SettingsLogicTest, LenientInt) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"", 0},
               {"abc", 0},
               {"10", 10},
               {" 10", 10},
               {"-1", -1},
               {"+5", 5},
               {"12abc", 12},
               {"007", 7},
               {"- 3", 0},
               {"2147483647", INT_MAX},
               {"99999999999", INT_MAX},
               {"-99999999999", INT_MIN},
               {"-2147483648", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(c.value, LenientInt(c.text)) << c.text;
}

// Each of the two characters takes two bytes, at 2-3 and 4-5.
TEST(SettingsLogicTest, GbkPrefixKeepsWholeCharacters) {
  const std::string mixed = "ab\xb2\xe2\xca\xd4";  // "ab" and two GBK characters
  // A 5-byte limit would split the second character, so the cut falls back to 4 bytes; a limit of
  // 3 splits the first and gives "ab".
  EXPECT_EQ("ab\xb2\xe2", GbkPrefix(mixed, 5));
  EXPECT_EQ("ab\xb2\xe2", GbkPrefix(mixed, 4));
  EXPECT_EQ("ab", GbkPrefix(mixed, 3));
  // A limit longer than the text returns it whole.
  EXPECT_EQ(mixed, GbkPrefix(mixed, 31));
  EXPECT_EQ("1234567", GbkPrefix("12345678", 7));
  char field[8];
  // An 8-byte field keeps 7 bytes plus the terminator.
  CopyGbkField(field, sizeof field, "12345678");
  EXPECT_STREQ("1234567", field);
}

// Letters map to fields in order, a = 0 to d = 3, as "cadb" giving {2, 0, 3, 1} shows; uppercase
// letters are not known.
TEST(SettingsLogicTest, SequenceLetters) {
  const struct {
    const char* stored;
    std::vector<int> fields;
    const char* saved;
  } cases[] = {
      {"cadb", {2, 0, 3, 1}, "cadb"},
      {"", {}, ""},
      {"abc", {0, 1, 2}, "abc"},
      {"axbzc", {0, 1, 2}, "abc"},  // unknown letters are not shown
      {"aab", {0, 1}, "ab"},        // nor repeats
      {"D", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.fields, SequenceFields(c.stored)) << c.stored;
    // Reading then writing back normalises: "axbzc" is saved as "abc".
    EXPECT_EQ(c.saved, FieldsSequence(SequenceFields(c.stored))) << c.stored;
  }
  // Field numbers outside 0 to 3, such as 7 and -1, are dropped when writing.
  EXPECT_EQ("ab", FieldsSequence({0, 7, -1, 1}));
}

// The first number is the kind: 2 gives one function text, 1 gives a cancel text and a confirm
// text, and 0 gives seven items. An unknown code gives an empty item (cancel 9), and a first
// number that is missing, unknown or not a single digit ("00") gives kind -1 with no items.
TEST(SettingsLogicTest, HotkeyDescriptions) {
  const std::string price1 = CConfig::GetHotkeyPriceText(1);
  const struct {
    const char* entry;
    int kind;
    std::vector<std::string> items;
  } cases[] = {
      {"2,3", 2, {CConfig::GetHotkeyFuncText(3)}},
      {"1,9,0", 1, {"", CConfig::GetHotkeyConfirmText(0)}},
      {"1,2,1", 1, {CConfig::GetHotkeyCancelText(2), CConfig::GetHotkeyConfirmText(1)}},
      {"0,1", 0, {"1", "", "", "", "", "", ""}},
      {"0,8001,4,1,5,2,10,1",
       0,
       {"8001", price1, "5", CConfig::GetHotkeyHandsText(2), "10", CConfig::GetHotkeyOffsetText(4),
        CConfig::GetHotkeyConfirmText(1)}},
      {"2", 2, {""}},
      {"7", -1, {}},
      {"", -1, {}},
      {"00,1", -1, {}},
  };
  for (const auto& c : cases) {
    const HotkeyDescription d = DescribeHotkey(c.entry);
    EXPECT_EQ(c.kind, d.kind) << c.entry;
    EXPECT_EQ(c.items, d.items) << c.entry;
  }
}

// Zero-filling first and copying at most size - 1 bytes keeps both fields terminated.
ShortcutCodeItem Code(const char* key, const char* product) {
  ShortcutCodeItem item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.key, key, sizeof item.key - 1);
  std::strncpy(item.product, product, sizeof item.product - 1);
  return item;
}

TEST(SettingsLogicTest, ShortcutCodes) {
  CShortcutCodeList list;
  list.Fill({{"1", Code("1", "rb")}, {"2", Code("2", "cu")}});
  ASSERT_EQ(2u, list.Rows().size());
  // Fill lists "2" before "1" although the map holds "1" first.
  EXPECT_EQ("2", list.Rows()[0].key);
  EXPECT_EQ("1", list.Rows()[1].key);

  // An empty key is reported before an empty code.
  EXPECT_EQ(CShortcutCodeList::kEmptyKey, list.Add("", ""));
  EXPECT_EQ(CShortcutCodeList::kEmptyCode, list.Add("3", ""));
  EXPECT_EQ(CShortcutCodeList::kKeyExists, list.Add("1", "al"));
  EXPECT_EQ(CShortcutCodeList::kOk, list.Add("3", "al"));
  EXPECT_EQ("3", list.Rows()[2].key);
  EXPECT_EQ(CShortcutCodeList::kEmptyCode, list.Remove("3", ""));
  EXPECT_EQ(3u, list.Rows().size());
  // The product given need not match the stored one ("cu") for the row to be removed.
  EXPECT_EQ(CShortcutCodeList::kOk, list.Remove("2", "x"));
  EXPECT_EQ(2u, list.Rows().size());

  // Keys that meet after the cut keep the first.
  EXPECT_EQ(CShortcutCodeList::kOk, list.Add("12345678", "ag"));
  // Both keys are cut to 7 bytes and meet as "1234567".
  EXPECT_EQ(CShortcutCodeList::kOk, list.Add("12345679", "au"));
  const std::map<std::string, ShortcutCodeItem> stored = list.Store();
  // The three keys are "1", "3" and "1234567"; "2" was removed.
  ASSERT_EQ(3u, stored.size());
  EXPECT_STREQ("1234567", stored.at("1234567").key);
  EXPECT_STREQ("ag", stored.at("1234567").product);
  EXPECT_STREQ("al", stored.at("3").product);
}

// Each case presses one button and checks the result and the row count; the cases run in order on
// the same list.
TEST(SettingsLogicTest, DefaultHandsButtons) {
  CDefaultHandsList list;
  Contract_Default_Item_tag rb{};
  std::strcpy(rb.code, "rb2410");
  rb.hands = 5;
  list.Fill({{"rb2410", rb}});
  const struct {
    const char* code;
    const char* hands;
    CDefaultHandsList::Mode mode;
    CDefaultHandsList::Result result;
    size_t rows;
  } cases[] = {
      {"", "3", CDefaultHandsList::kAdd, CDefaultHandsList::kEmptyCode, 1},
      {"cu", "0", CDefaultHandsList::kAdd, CDefaultHandsList::kZeroHands, 1},
      {"cu", "abc", CDefaultHandsList::kAdd, CDefaultHandsList::kZeroHands, 1},
      {"rb2410", "3", CDefaultHandsList::kAdd, CDefaultHandsList::kExists, 1},
      {"cu", "3", CDefaultHandsList::kModify, CDefaultHandsList::kNotListed, 1},
      {"cu", "3", CDefaultHandsList::kDelete, CDefaultHandsList::kNotListed, 1},
      {"cu", "-1", CDefaultHandsList::kAdd, CDefaultHandsList::kOk, 2},
      {"rb2410", "8", CDefaultHandsList::kModify, CDefaultHandsList::kOk, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, list.Press(c.code, c.hands, c.mode)) << c.code << "/" << c.hands << "/" << c.mode;
    EXPECT_EQ(c.rows, list.Rows().size());
  }
  std::map<std::string, Contract_Default_Item_tag> table = list.Store();
  ASSERT_EQ(2u, table.size());
  EXPECT_EQ(8, table.at("rb2410").hands);
  EXPECT_EQ(-1, table.at("cu").hands);
  // A delete ignores the hands text.
  EXPECT_EQ(CDefaultHandsList::kOk, list.Press("rb2410", "1", CDefaultHandsList::kDelete));
  table = list.Store();
  EXPECT_EQ(1u, table.size());
  EXPECT_EQ(0u, table.count("rb2410"));
}

// Codes sort by letters without case first; codes equal but for case put uppercase first, so
// "IF2406" precedes "if2406".
TEST(SettingsLogicTest, SortedCodesIgnoreCaseFirst) {
  EXPECT_EQ((std::vector<std::string>{"a", "B", "c", "IF2406", "if2406"}),
            SortedCodes({"c", "if2406", "B", "IF2406", "a"}));
}

}  // namespace
