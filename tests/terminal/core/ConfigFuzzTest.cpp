// Truncated and garbled copies of every settings file fed to the loaders: no
// crash, no hang, every fixed-size field terminated, defaults where the data
// is unusable.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "Config.h"
#include "ConfigTestUtil.h"

namespace {

using cfgtest::ConfigDirTest;

// Every settings file the store writes. Each one is corrupted in turn, and `originals_` keeps the
// clean copy so it can be restored after each variant.
const char* const kFiles[] = {"tradeaddressconfig.xml",      "loginconfig.xml",          "InterfaceSetup.xml",
                              "OrderParametorSetup.xml",     "SystemParametorSetup.xml", "BatchOrderConfig.xml",
                              "UserDefinedQuotationSet.xml", "batchloginconfig.dat"};

// Puts at least one value into each settings section. The copies written by `SaveAll` then carry
// real data to corrupt, and the fuzz test asserts that each saved file is non-empty.
void Fill(CConfig& cfg) {
  cfg.m_mapTradeSvr.Set("电信交易", cfgtest::Server("127.0.0.1", 41205, "9999"));
  cfg.m_mapQuoteSvr.Set("电信行情", cfgtest::Server("127.0.0.1", 41213, "9999"));
  cfg.m_strLastQuote = "电信行情";
  strcpy(cfg.m_szAddressAndPort, "127.0.0.1");
  cfg.m_nPort = 41220;
  strcpy(cfg.m_szLoginName, "交易员");
  cfg.m_InterFaceSet.set_orderctrlsequnce("abcd");
  cfg.m_InterFaceSet.set_taviorderstype(1);
  cfg.m_mapShortcut["if"] = ContractShortcutItem{"if", "IF"};
  cfg.m_OrderParametorSet.set_ordermaxhands(500);
  cfg.m_SystemParametorSet.set_locktime(300);
  cfg.m_mapBatchGroup["甲组"] = {cfgtest::Member("1001", "SHFE", 2)};
  cfg.SetQuoteTabs({{"中金所", {"IF1409", "IF1410"}}});
  cfg.m_mapBatchLogin.Set("1001", cfgtest::Account("1001", "pw", "电信交易"));
  cfg.m_mapBatchLogin.Set("1002", cfgtest::Account("1002", "pw2", "电信交易"));
}

// What must hold after any load, whatever the file held.
void ExpectSound(CConfig& cfg) {
  // If `strnlen` capped at the buffer size returns less than that size, a NUL lies inside the
  // buffer. So each fixed-size text field is terminated, and a kept server also has a port of at
  // least 1.
  for (const auto& s : cfg.m_mapTradeSvr.Snapshot()) {
    ASSERT_LT(strnlen(s.second.ip, sizeof(s.second.ip)), sizeof(s.second.ip));
    ASSERT_LT(strnlen(s.second.brokerid, sizeof(s.second.brokerid)), sizeof(s.second.brokerid));
    ASSERT_GE(s.second.port, 1);
  }
  for (const auto& a : cfg.m_mapBatchLogin.Snapshot()) {
    // The widths are written as literals here, so they must match the field declarations.
    ASSERT_LT(strnlen(a.second.account_no, 32), 32u);
    ASSERT_LT(strnlen(a.second.password, 32), 32u);
    ASSERT_LT(strnlen(a.second.name, 64), 64u);
  }
  for (const auto& g : cfg.m_mapBatchGroup)
    for (const GroupCustInfo& m : g.second) {
      ASSERT_LT(strnlen(m.cust, sizeof(m.cust)), sizeof(m.cust));
      ASSERT_LT(strnlen(m.Exch, sizeof(m.Exch)), sizeof(m.Exch));
    }
  for (const auto& s : cfg.m_mapShortcut) {
    ASSERT_LT(strnlen(s.second.key, 8), 8u);
    ASSERT_LT(strnlen(s.second.product, 8), 8u);
  }
  ASSERT_LT(strnlen(cfg.m_szAddressAndPort, 32), 32u);
  ASSERT_LT(strnlen(cfg.m_szLoginName, 64), 64u);
  // No tab may keep a contract made of a single space.
  for (const QuoteTabItem& tab : cfg.GetQuoteTabs())
    for (const std::string& c : tab.contracts) ASSERT_NE(c, " ");
}

class ConfigFuzz : public ConfigDirTest {
 protected:
  // Loads everything from a fresh store after one file was replaced; every
  // twentieth variant is saved again too (saves flush to disk, so not all of them).
  void LoadVariant(const char* file, const std::string& data) {
    // Overwrites one file and loads into a brand-new `CConfig`, so nothing cached from an earlier
    // variant can hide a failure.
    Write(file, data);
    CConfig cfg;
    Reload(cfg);
    ExpectSound(cfg);
    // `SaveAll` rewrites every file, so after a save every file is restored from `originals_`.
    // Otherwise only the corrupted file needs restoring.
    if (++variants_ % 20 == 0) {
      cfg.SaveAll();
      for (const char* f : kFiles) Write(f, originals_[f]);
    } else {
      Write(file, originals_[file]);
    }
    // Deletes any `.bad` copy left beside the file, so leftovers do not build up across variants.
    RemoveBad(file);
  }

  void RemoveBad(const char* file) { unlink(Path((std::string(file) + ".bad").c_str()).c_str()); }

  std::map<std::string, std::string> originals_;
  int variants_ = 0;
};

TEST_F(ConfigFuzz, TruncatedAndGarbledFilesNeverBreakTheLoaders) {
  // The fixture's store is filled and saved once. Its files become the clean originals that every
  // variant starts from.
  Fill(cfg_);
  cfg_.SaveAll();
  for (const char* f : kFiles) originals_[f] = Read(f);

  // A fixed seed makes the sequence of variants repeatable, so a failing variant can be
  // reproduced.
  std::mt19937 rng(20140901);
  for (const char* f : kFiles) {
    SCOPED_TRACE(f);
    const std::string original = originals_[f];
    ASSERT_FALSE(original.empty());
    // Every cut, up to a step that keeps the run short for longer files.
    size_t step = original.size() / 60 + 1;
    // Example: a 300-byte file gives a step of 300/60+1 = 6, so cuts are made at 0, 6, … 294,
    // which is 50 loads. The empty file is included; the full length is not.
    for (size_t len = 0; len < original.size(); len += step) LoadVariant(f, original.substr(0, len));
    // Garbled: bytes replaced, some by the XML and record separators.
    const char specials[] = {'<', '>', '"', '/', '=', '\0', '\x0A', '\xB5', '\xFF', '&'};
    for (int round = 0; round < 80; ++round) {
      std::string garbled = original;
      // Each round changes 1 to 8 bytes. About half of the changes use the special characters, the
      // rest random bytes.
      int flips = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        // `garbled.size()` is never zero here, because the original was asserted non-empty and the
        // erase below happens only after the flips.
        size_t pos = rng() % garbled.size();
        garbled[pos] = (rng() % 2) ? specials[rng() % sizeof(specials)] : static_cast<char>(rng() & 0xFF);
      }
      // In 8 of the 80 rounds a run of up to 15 bytes is also deleted. `erase` clamps the count at
      // the end of the string.
      if (round % 10 == 0) garbled.erase(rng() % garbled.size(), rng() % 16);
      LoadVariant(f, garbled);
    }
    // Pure noise.
    std::string noise(300, '\0');
    for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
    LoadVariant(f, noise);
  }
}

// Saves a single account, strips the 5-byte header to get its 129-byte record, and puts a header
// claiming a huge count in front of it. The load must succeed and stop at the end of the file with
// just that record.
TEST_F(ConfigFuzz, HugeCountInTheAccountListEndsAtTheEndOfTheFile) {
  CConfig writer;
  writer.SetBaseDir(dir_);
  writer.m_mapBatchLogin.Set("1001", cfgtest::Account("1001", "pw", "s"));
  writer.SaveBatchLoginConfig();
  const std::string record = Read("batchloginconfig.dat").substr(5);
  ASSERT_EQ(record.size(), 129u);
  Write("batchloginconfig.dat", std::string("\xFF\xFF\xFF\x7F\x0A", 5) + record);
  EXPECT_TRUE(cfg_.LoadBatchLoginConfig());
  EXPECT_EQ(cfg_.m_mapBatchLogin.Size(), 1u);
  CConfig negative;
  negative.SetBaseDir(dir_);
  // An all-`0xFF` header is the case the message calls a negative count. The single record behind
  // it must still be read.
  Write("batchloginconfig.dat", std::string("\xFF\xFF\xFF\xFF\x0A", 5) + record);
  EXPECT_TRUE(negative.LoadBatchLoginConfig());
  EXPECT_EQ(negative.m_mapBatchLogin.Size(), 1u) << "a negative count does not hide the record behind it";
}

// Writes the same unusable text into every file, then checks that each section falls back to its
// default. A zero `ByteSizeLong` means no protobuf field is set.
TEST_F(ConfigFuzz, UnusableXmlGivesTheDefaults) {
  const char* bad[] = {
      "", "not xml", "<a", "<a></b>", "<?xml version=\"1.0\"?>", "\xEF\xBB\xBF<", "<a b=\"\xB5\"/>extra<"};
  for (const char* data : bad) {
    SCOPED_TRACE(data);
    for (const char* f : kFiles) Write(f, data);
    CConfig cfg;
    Reload(cfg);
    EXPECT_EQ(cfg.m_mapTradeSvr.Size(), 0u);
    EXPECT_EQ(cfg.m_InterFaceSet.ByteSizeLong(), 0u);
    EXPECT_EQ(cfg.m_OrderParametorSet.ByteSizeLong(), 0u);
    EXPECT_EQ(cfg.m_SystemParametorSet.ByteSizeLong(), 0u);
    EXPECT_TRUE(cfg.m_mapBatchGroup.empty());
    EXPECT_TRUE(cfg.GetQuoteTabs().empty());
    EXPECT_STREQ(cfg.m_szLoginName, "");
  }
}

}  // namespace
