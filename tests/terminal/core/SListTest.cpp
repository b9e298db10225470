/*
 * Tests CSList, which splits a C string at a one-character delimiter into fields counted by
 * m_nCount and held in m_list. Empty fields come back as a single blank, GetAt out of range gives
 * a blank, and Split replaces earlier fields while Add appends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SList.h"

namespace {

// Reads fields through GetAt, up to m_nCount.
std::vector<std::string> Fields(const CSList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.m_nCount; ++i) out.push_back(list.GetAt(i));
  return out;
}

struct SplitCase {
  const char* text;
  std::vector<std::string> fields;
};

// Empty text gives one blank field, and a trailing delimiter adds a blank field.
TEST(SList, SplitsAtTheDelimiterWithBlankEmptyFields) {
  const SplitCase cases[] = {
      {"", {" "}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", " ", "b"}},
      {",a", {" ", "a"}},
      {"a,", {"a", " "}},
      {",", {" ", " "}},
      {"IF1409,IF1410,", {"IF1409", "IF1410", " "}},
      {"上期所,大商所", {"上期所", "大商所"}},
  };
  for (const SplitCase& c : cases) {
    CSList list;
    EXPECT_TRUE(list.Split(c.text, ','));
    EXPECT_EQ(Fields(list), c.fields) << "text \"" << c.text << "\"";
    // The count and the vector size stay in step.
    EXPECT_EQ(list.m_nCount, static_cast<int>(list.m_list.size()));
  }
}

TEST(SList, IndexOutOfRangeGivesBlank) {
  CSList list;
  EXPECT_STREQ(list.GetAt(0), " ");
  list.Split("a|b", '|');
  EXPECT_STREQ(list.GetAt(-1), " ");
  EXPECT_STREQ(list.GetAt(2), " ");
  EXPECT_STREQ(list.GetAt(1), "b");
}

TEST(SList, SplitReplacesThePreviousFieldsAndAddAppends) {
  CSList list;
  list.Split("a,b,c", ',');
  list.Split("x", ',');
  EXPECT_EQ(Fields(list), std::vector<std::string>{"x"});
  EXPECT_TRUE(list.Add("y"));
  EXPECT_EQ(Fields(list), (std::vector<std::string>{"x", "y"}));
}

// Only the first 4095 of 5000 characters are kept. The rest is dropped, and "b" is still the
// second field.
TEST(SList, LongFieldIsCutTo4095Characters) {
  std::string longField(5000, 'z');
  CSList list;
  list.Split((longField + ",b").c_str(), ',');
  ASSERT_EQ(list.m_nCount, 2);
  EXPECT_EQ(std::string(list.GetAt(0)), std::string(4095, 'z'));
  EXPECT_STREQ(list.GetAt(1), "b");
}

}  // namespace
