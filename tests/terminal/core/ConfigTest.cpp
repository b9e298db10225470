/*
 * Tests the settings store. It checks defaults from an empty folder along with the log lines
 * naming each missing file, and that `CConfigManager::instance` returns one store across threads.
 * It also covers the program-directory lookup, the copying and truncation of the 64-byte login
 * name, the hotkey code texts, and port parsing limited to 1–65535. The last test runs concurrent
 * writers and readers against notices, quote tabs and the user ID to exercise the store's locking.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Config.h"
#include "ConfigTestUtil.h"

namespace {

using cfgtest::ConfigDirTest;

// The fixture's folder starts empty, so every loader finds its file missing.
class StoreDefaults : public ConfigDirTest {};

TEST_F(StoreDefaults, EmptyConfigFolderGivesAWorkingStoreWithDefaults) {
  cfgtest::LogWatch log;
  EXPECT_TRUE(cfg_.LoadAll());
  // Compares all 64 bytes rather than the string, so the whole buffer must be zeroed, not just its
  // first byte.
  EXPECT_EQ(std::string(64, '\0'), std::string(cfg_.m_szLoginName, 64));
  EXPECT_EQ(std::string(32, '\0'), std::string(cfg_.m_szAddressAndPort, 32));
  EXPECT_EQ(cfg_.m_nPort, 0);
  EXPECT_EQ(cfg_.m_InterFaceSet.ByteSizeLong(), 0u) << "every option field absent";
  EXPECT_EQ(cfg_.m_OrderParametorSet.ByteSizeLong(), 0u);
  EXPECT_EQ(cfg_.m_SystemParametorSet.ByteSizeLong(), 0u);
  EXPECT_EQ(cfg_.m_mapTradeSvr.Size(), 0u);
  EXPECT_EQ(cfg_.m_mapQuoteSvr.Size(), 0u);
  EXPECT_EQ(cfg_.m_mapBatchLogin.Size(), 0u);
  EXPECT_TRUE(cfg_.m_mapBatchGroup.empty());
  EXPECT_TRUE(cfg_.GetQuoteTabs().empty());
  EXPECT_TRUE(cfg_.m_mapShortcut.empty());
  EXPECT_TRUE(cfg_.m_strLastQuote.empty());
  EXPECT_TRUE(cfg_.GetUserID().empty());
  EXPECT_EQ(cfg_.m_bExitNoAsk, 0);
  EXPECT_EQ(cfg_.m_bSvrLogin.load(), 0);
  EXPECT_EQ(cfg_.m_strVersion, "1.1.22.901");
  // Each missing file is named in the log.
  EXPECT_TRUE(log.Contains("tradeaddressconfig.xml is missing"));
  EXPECT_TRUE(log.Contains("batchloginconfig.dat is missing"));
}

TEST(Store, AccessorGivesOneStoreToEveryThread) {
  CConfig* a = CConfigManager::instance();
  ASSERT_NE(a, nullptr);
  // The store is shared by the whole test process, so the previous user ID is saved here and put
  // back at the end.
  const std::string before = a->GetUserID();
  a->SetUserID("one store");
  CConfig* other = nullptr;
  std::string seen;
  // The value is set before the thread starts and read after `join`, so the check is about
  // identity of the store, not about racing.
  std::thread reader([&] {
    other = CConfigManager::instance();
    seen = other->GetUserID();
  });
  reader.join();
  EXPECT_EQ(other, a);
  EXPECT_EQ(seen, "one store");
  EXPECT_EQ(CConfigManager::instance()->GetUserID(), "one store");
  a->SetUserID(before);
}

TEST(Store, AppPathIsTheProgramDirectory) {
  char buffer[PATH_MAX];
  // A null buffer makes the call return 0.
  EXPECT_EQ(CConfig::GetAppPath(sizeof(buffer), nullptr), 0);

  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  // The directory is the executable path up to its last slash, without the slash: for example
  // `/opt/app/bin/term` gives `/opt/app/bin`.
  std::string dir(exe, strrchr(exe, '/') - exe);

  // The expected return value is `n`, the length of the full executable path. The buffer, however,
  // must hold only the directory.
  EXPECT_EQ(CConfig::GetAppPath(sizeof(buffer), buffer), n);
  EXPECT_EQ(std::string(buffer), dir);
  EXPECT_NE(dir.back(), '/');
}

TEST(Store, LoginNameIsA64ByteBlock) {
  CConfig cfg;
  LoginNameBlock block;
  // The block is filled with `x` after its terminator and `out` is pre-filled with `y`. The checks
  // therefore show that `GetLoginName` writes the terminator and that all 64 bytes of `out` equal
  // the stored field.
  memset(&block, 'x', sizeof(block));
  strcpy(block.name, "trader01");
  cfg.SetLoginName(block);
  char out[64];
  memset(out, 'y', sizeof(out));
  cfg.GetLoginName(out);
  EXPECT_STREQ(out, "trader01");
  EXPECT_EQ(0, memcmp(out, cfg.m_szLoginName, 64));

  // A block without a terminator is cut to 63 characters.
  memset(&block, 'z', sizeof(block));
  cfg.SetLoginName(block);
  cfg.GetLoginName(out);
  EXPECT_EQ(std::string(out), std::string(63, 'z'));
}

// Pairs a static text getter with a code and the text it should return.
struct HotkeyCase {
  std::string (*text)(int);
  int code;
  const char* expected;
};

TEST(Store, HotkeyTexts) {
  // Codes outside a getter's table give an empty string, for example price codes 0 and 7, hands
  // code 4 and function code -1.
  const HotkeyCase cases[] = {
      {&CConfig::GetHotkeyPriceText, 1, "1-以低于买价N个变动价位生成买单"},
      {&CConfig::GetHotkeyPriceText, 6, "6-以低于卖价N个变动价位生成卖单"},
      {&CConfig::GetHotkeyPriceText, 0, ""},
      {&CConfig::GetHotkeyPriceText, 7, ""},
      {&CConfig::GetHotkeyHandsText, 2, "2-扫单"},
      {&CConfig::GetHotkeyHandsText, 4, ""},
      {&CConfig::GetHotkeyOffsetText, 3, "3-平今"},
      {&CConfig::GetHotkeyOffsetText, 4, "4-自动选择"},
      {&CConfig::GetHotkeyOffsetText, 0, ""},
      {&CConfig::GetHotkeyCancelText, 3, "撤销最后一次发出的委托"},
      {&CConfig::GetHotkeyCancelText, 5, "撤选中合约所有卖单"},
      {&CConfig::GetHotkeyConfirmText, 0, "确认提示！"},
      {&CConfig::GetHotkeyConfirmText, 1, "不确认提示！"},
      {&CConfig::GetHotkeyConfirmText, 2, ""},
      {&CConfig::GetHotkeyFuncText, 5, "多笔撤单"},
      {&CConfig::GetHotkeyFuncText, -1, ""},
  };
  for (const HotkeyCase& c : cases) EXPECT_EQ(c.text(c.code), c.expected) << "code " << c.code;
}

struct PortCase {
  const char* text;
  bool ok;
  unsigned short port;
};

TEST(Store, PortsOutside1To65535AreRefused) {
  // Only 1 to 65535 is accepted. Zero, values above 65535, negatives, non-digits, empty text and
  // overflowing digits must fail with a non-empty reason.
  const PortCase cases[] = {
      {"41205", true, 41205}, {"1", true, 1},
      {"65535", true, 65535}, {"65536", false, 0},
      {"70000", false, 0},    {"0", false, 0},
      {"-1", false, 0},       {"abc", false, 0},
      {"", false, 0},         {"99999999999999999999", false, 0},
  };
  for (const PortCase& c : cases) {
    unsigned short port = 0;
    std::string reason;
    EXPECT_EQ(CConfig::ParsePort(c.text, port, &reason), c.ok) << c.text;
    // The port is compared only on success, because failures promise only a reason.
    if (c.ok)
      EXPECT_EQ(port, c.port);
    else
      EXPECT_FALSE(reason.empty()) << c.text;
  }
}

TEST(Store, NoticesAndQuoteTabsAreSharedUnderTheirLocks) {
  CConfig cfg;
  // Four writers each add 500 notices, so 2000 notices are expected at the end.
  const int kThreads = 4, kEach = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&cfg, t] {
      for (int i = 0; i < kEach; ++i) {
        cfg.AddNotice("notice " + std::to_string(t) + "/" + std::to_string(i));
        cfg.m_bSvrLogin = 1;
        (void)cfg.GetUserID();
      }
    });
  }
  std::thread reader([&cfg] {
    for (int i = 0; i < kEach; ++i) {
      std::vector<QuoteTabItem> tabs = cfg.GetQuoteTabs();
      // The main thread only ever sets two tabs of two contracts each. Any other size would mean
      // the reader saw a list that was only half written. An empty list can still be seen before
      // the first set.
      for (const QuoteTabItem& tab : tabs) ASSERT_EQ(tab.contracts.size(), 2u);
      (void)cfg.GetNotices();
    }
  });
  // The main thread replaces the tabs and the user ID while the writers and the reader are
  // running.
  for (int i = 0; i < kEach; ++i) {
    QuoteTabItem tab{"自定义", {"IF1409", "IF1410"}};
    cfg.SetQuoteTabs({tab, tab});
    cfg.SetUserID("trader" + std::to_string(i));
  }
  for (auto& w : writers) w.join();
  reader.join();
  EXPECT_EQ(cfg.GetNotices().size(), static_cast<size_t>(kThreads * kEach));
  // `m_bSvrLogin` is atomic, and every writer stores 1 into it.
  EXPECT_EQ(cfg.m_bSvrLogin.load(), 1);
  cfg.ClearNotices();
  EXPECT_TRUE(cfg.GetNotices().empty());
}

}  // namespace
