// One server list of the communication settings without widgets: what add,
// modify and delete check, store and show.
#include <gtest/gtest.h>

#include <cstring>

#include "Config.h"
#include "ServerList.h"

namespace {

// Zeroes the item first. Copying at most size minus one bytes then leaves the final byte zero, so
// ip and brokerid stay terminated even for long input.
ServerAddressItem Server(const char* ip, unsigned short port, const char* broker) {
  ServerAddressItem s;
  std::memset(&s, 0, sizeof s);
  std::strncpy(s.ip, ip, sizeof s.ip - 1);
  s.port = port;
  std::strncpy(s.brokerid, broker, sizeof s.brokerid - 1);
  return s;
}

// list reads map on Load and writes through to it on add, modify and delete. SetUp inserts "b"
// before "a", so the row order the tests see comes from the list sorting by name.
class ServerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map.Set("b", Server("2.2.2.2", 2002, "B"));
    map.Set("a", Server("1.1.1.1", 1001, "A"));
    // The rows mirror map only from Load on, so map must be filled first.
    list.Load();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 0; i < list.RowCount(); ++i) out.push_back(list.Row(i).name);
    return out;
  }

  CLockMap<std::string, ServerAddressItem> map;
  // list is built from map, so map must be declared before it: members are constructed in
  // declaration order.
  CServerList list{map};
};

TEST_F(ServerListTest, OpeningShowsTheServersInNameOrder) {
  ASSERT_EQ((std::vector<std::string>{"a", "b"}), Names());
  EXPECT_EQ("1.1.1.1", list.Row(0).ip);
  EXPECT_EQ("1001", list.Row(0).port);
  EXPECT_EQ("A", list.Row(0).brokerid);
  EXPECT_EQ(SpeedResult::None, list.Row(0).speed);
  EXPECT_EQ(1, list.FindRow("b"));
  EXPECT_EQ(-1, list.FindRow("c"));
}

// The first empty field, in the order name, address, port, broker id, is
// the one refused; every handler checks the same way.
TEST_F(ServerListTest, EmptyFieldsAreRefusedInOrder) {
  struct Case {
    ServerFields fields;
    ServerCheck check;
  } cases[] = {
      {{"", "", "", ""}, ServerCheck::NameEmpty},
      {{"  ", "9.9.9.9", "1", "X"}, ServerCheck::NameEmpty},
      {{"c", " ", "", ""}, ServerCheck::IpEmpty},
      {{"c", "9.9.9.9", "\t", "X"}, ServerCheck::PortEmpty},
      {{"c", "9.9.9.9", "1", ""}, ServerCheck::BrokerEmpty},
  };
  // The same fields go to all three operations, and none of them may change the row count or the
  // map.
  for (const Case& c : cases) {
    EXPECT_EQ(c.check, list.Add(c.fields)) << c.fields.name << "|" << c.fields.ip;
    EXPECT_EQ(c.check, list.Modify(c.fields));
    EXPECT_EQ(c.check, list.Delete(c.fields));
  }
  EXPECT_EQ(2, list.RowCount());
  EXPECT_EQ(2u, map.Size());
}

// A port is accepted after trimming blanks (" 65535 ") only if it is a number from 1 to 65535.
// Zero, negatives, non-digits, 65536 and 70000 are refused.
TEST_F(ServerListTest, PortsOutsideTheStoredRangeAreNeverStored) {
  struct Case {
    const char* port;
    bool ok;
  } cases[] = {{"41205", true}, {" 65535 ", true}, {"1", true},   {"0", false},
               {"abc", false},  {"70000", false},  {"-1", false}, {"65536", false}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case adds a fresh name, p0, p1 and so on, so NameExists never hides the port check.
    const std::string name = "p" + std::to_string(n++);
    ASSERT_EQ(c.ok ? ServerCheck::Ok : ServerCheck::PortInvalid, list.Add({name, "9.9.9.9", c.port, "X"})) << c.port;
    EXPECT_EQ(c.ok, map.Contains(name)) << c.port;
    EXPECT_EQ(c.ok, list.FindRow(name) >= 0) << c.port;
    // Modify refuses the same ports for a listed server.
    EXPECT_EQ(c.ok ? ServerCheck::Ok : ServerCheck::PortInvalid, list.Modify({"a", "1.1.1.1", c.port, "A"}));
  }
  ServerAddressItem s;
  ASSERT_TRUE(map.Get("p0", s));
  EXPECT_EQ(41205, s.port);
  ASSERT_TRUE(map.Get("a", s));
  // The cases run 41205, 65535, 1, then only invalid ports, which leave "a" at 1.
  EXPECT_EQ(1, s.port) << "the last valid modify";
}

TEST_F(ServerListTest, AddRefusesANameTheMapHolds) {
  // The name is trimmed before the lookup, so " a " collides with "a" and the stored "a" stays
  // untouched.
  EXPECT_EQ(ServerCheck::NameExists, list.Add({" a ", "9.9.9.9", "9", "Z"}));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Names());
  ServerAddressItem s;
  ASSERT_TRUE(map.Get("a", s));
  EXPECT_STREQ("1.1.1.1", s.ip);

  // Every field is trimmed before storing, and the row shows the stored port as text.
  EXPECT_EQ(ServerCheck::Ok, list.Add({" c ", " 3.3.3.3 ", " 3003 ", " C "}));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names());
  ASSERT_TRUE(map.Get("c", s));
  EXPECT_STREQ("3.3.3.3", s.ip);
  EXPECT_EQ(3003, s.port);
  EXPECT_STREQ("C", s.brokerid);
  EXPECT_EQ("3003", list.Row(2).port);
}

// The 40-character address is cut to 31 characters and the 20-character broker id to 15. The row
// shows the cut address.
TEST_F(ServerListTest, AddCutsAddressAndBrokerIdToTheirFields) {
  const std::string ip(40, '1');
  const std::string broker(20, 'B');
  ASSERT_EQ(ServerCheck::Ok, list.Add({"c", ip, "5", broker}));
  ServerAddressItem s;
  ASSERT_TRUE(map.Get("c", s));
  EXPECT_EQ(std::string(31, '1'), std::string(s.ip));
  EXPECT_EQ(std::string(15, 'B'), std::string(s.brokerid));
  EXPECT_EQ(std::string(31, '1'), list.Row(2).ip);
}

// Modifying a name not in the map still returns Ok and adds nothing.
TEST_F(ServerListTest, ModifyChangesTheServerOfThatNameOnly) {
  EXPECT_EQ(ServerCheck::Ok, list.Modify({"zz", "9.9.9.9", "9", "Z"}));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Names());
  EXPECT_FALSE(map.Contains("zz"));

  EXPECT_EQ(ServerCheck::Ok, list.Modify({"b", "8.8.8.8", "8008", "Y"}));
  EXPECT_EQ("8.8.8.8", list.Row(1).ip);
  EXPECT_EQ("8008", list.Row(1).port);
  EXPECT_EQ("Y", list.Row(1).brokerid);
  ServerAddressItem s;
  ASSERT_TRUE(map.Get("b", s));
  EXPECT_STREQ("8.8.8.8", s.ip);
  EXPECT_EQ(8008, s.port);
  EXPECT_STREQ("Y", s.brokerid);
}

// Delete refuses empty fields like Add does but removes by name alone. An unknown name returns Ok
// and removes nothing.
TEST_F(ServerListTest, DeleteNeedsEveryFieldButUsesTheNameOnly) {
  EXPECT_EQ(ServerCheck::PortEmpty, list.Delete({"a", "1.1.1.1", "", "A"}));
  EXPECT_TRUE(map.Contains("a"));
  EXPECT_EQ(ServerCheck::Ok, list.Delete({"zz", "x", "x", "x"}));
  EXPECT_EQ(2, list.RowCount());
  EXPECT_EQ(ServerCheck::Ok, list.Delete({"a", "other", "abc", "other"}));
  EXPECT_EQ((std::vector<std::string>{"b"}), Names());
  EXPECT_FALSE(map.Contains("a"));
}

// SetSpeed returns false for a name with no row. Row 1 is "b" because of the name order.
TEST_F(ServerListTest, SpeedResultsGoToTheRowOfTheirName) {
  EXPECT_TRUE(list.SetSpeed("b", true, 12));
  EXPECT_TRUE(list.SetSpeed("a", false, 3000));
  EXPECT_FALSE(list.SetSpeed("gone", true, 1));
  EXPECT_EQ(SpeedResult::Connected, list.Row(1).speed);
  EXPECT_EQ(12, list.Row(1).elapsed_ms);
  EXPECT_EQ(SpeedResult::Failed, list.Row(0).speed);
}

}  // namespace
