/*
 * Tests of the batch-login account list file: a 4-byte little-endian account count and a 0x0A
 * byte, then one 129-byte record per account, made of a 32-byte account field, a 32-byte
 * DES-enciphered password field, a 64-byte name field and a closing 0x0A byte. Each test either
 * saves the list with CConfig or writes the file by hand in the fixture's directory, then reads
 * the bytes back or loads them into a fresh CConfig. Together they pin the exact layout, the order
 * of the accounts, owner-only permissions, and recovery from a damaged count or a cut record. They
 * also cover field termination, the account key taken from the environment, and keeping passwords
 * out of both the file and the log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Config.h"
#include "ConfigTestUtil.h"
#include "DES.h"

namespace {

using cfgtest::Account;
using cfgtest::ConfigDirTest;

const char kFile[] = "batchloginconfig.dat";

// Turns each pair of hex digits into one byte, so "0a1f" gives the bytes 0x0A and 0x1F; a lone
// last digit is dropped, because the loop needs two digits left.
std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string Zeros(size_t n) { return std::string(n, '\0'); }

class AccountList : public ConfigDirTest {
 protected:
  // Clears the account-key variable that some tests set, so a key never carries over to the
  // CConfig objects of the next test.
  void TearDown() override {
    unsetenv("KESTRUM_ACCOUNT_KEY");
    ConfigDirTest::TearDown();
  }
};

TEST_F(AccountList, OneAccountIsWrittenByteForByte) {
  cfg_.m_mapBatchLogin.Set("1", Account("1", "x", "电信"));
  cfg_.SaveBatchLoginConfig();
  // Password field "x" and 31 zero bytes, DES-ECB with the key "Qm7!pw%K", block by block
  // (checked against an independent implementation).
  const std::string password =
      Hex("68eccc3e6455f14c") + Hex("720178940f8fad69") + Hex("720178940f8fad69") + Hex("720178940f8fad69");
  // The count 1 and the 0x0A byte, the account field "1" padded to 32 bytes, four enciphered
  // 8-byte blocks, the name padded with zero bytes to 64, and the record's closing 0x0A byte.
  const std::string expected = std::string("\x01\x00\x00\x00\x0A", 5) + "1" + Zeros(31) + password + "电信" +
                               Zeros(64 - strlen("电信")) + "\x0A";
  std::string file = Read(kFile);
  // 5 header bytes plus one 129-byte record give 134.
  ASSERT_EQ(file.size(), 134u);
  EXPECT_EQ(file, expected);

  // A second CConfig reading the same directory shows that the password deciphers back to "x".
  CConfig next;
  Reload(next);
  BatchLoginItem item;
  ASSERT_TRUE(next.m_mapBatchLogin.Get("1", item));
  EXPECT_STREQ(item.password, "x");
  EXPECT_STREQ(item.name, "电信");
}

TEST_F(AccountList, EmptyListIsAnEmptyFileAndBack) {
  // A stale file is written first, so the check proves the save replaces it: an empty list becomes
  // an empty file with not even a count, and loading that file succeeds with no accounts.
  Write(kFile, "stale");
  cfg_.SaveBatchLoginConfig();
  EXPECT_TRUE(cfgtest::Exists(Path(kFile)));
  EXPECT_EQ(Read(kFile), "");
  EXPECT_TRUE(cfg_.LoadBatchLoginConfig());
  EXPECT_EQ(cfg_.m_mapBatchLogin.Size(), 0u);
}

TEST_F(AccountList, AccountsFollowInAccountOrderAndSurviveWithLongPasswords) {
  const std::string longPassword(31, 'p');
  // "2002" is set before "1001", yet the file starts with 1001: records come in account order, not
  // in the order they were set.
  cfg_.m_mapBatchLogin.Set("2002", Account("2002", longPassword.c_str(), "b"));
  cfg_.m_mapBatchLogin.Set("1001", Account("1001", "pw", "a"));
  cfg_.SaveBatchLoginConfig();
  std::string file = Read(kFile);
  // 5 + 2 × 129 = 263 bytes.
  ASSERT_EQ(file.size(), 5u + 2 * 129u);
  EXPECT_EQ(file.substr(5, 4), "1001");
  EXPECT_EQ(file.substr(5 + 129, 4), "2002");
  EXPECT_EQ(file.find("pw"), std::string::npos) << "no password in clear";
  // The first 8 bytes of the 31-byte password, one DES block, must not appear in the file either.
  EXPECT_EQ(file.find(longPassword.substr(0, 8)), std::string::npos);

  CConfig next;
  Reload(next);
  BatchLoginItem item;
  ASSERT_TRUE(next.m_mapBatchLogin.Get("2002", item));
  EXPECT_EQ(std::string(item.password), longPassword);
}

TEST_F(AccountList, FileIsReadableByItsOwnerOnly) {
  cfg_.m_mapBatchLogin.Set("1", Account("1", "x", "s"));
  cfg_.SaveBatchLoginConfig();
  struct stat st;
  ASSERT_EQ(stat(Path(kFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountList, ShortFileLoadsItsCompleteRecordsAndSaysSo) {
  cfg_.m_mapBatchLogin.Set("1", Account("1", "a", "s"));
  cfg_.m_mapBatchLogin.Set("2", Account("2", "b", "s"));
  cfg_.SaveBatchLoginConfig();
  std::string file = Read(kFile);
  // Only the low byte of the little-endian count changes, so the count reads 3 while the file
  // holds two whole records and 60 bytes of a third, fewer than the 129 a record needs.
  file[0] = 3;                                // the count claims three accounts
  Write(kFile, file + std::string(60, 'x'));  // and a cut third record
  CConfig next;
  next.SetBaseDir(dir_);
  cfgtest::LogWatch log;
  EXPECT_TRUE(next.LoadBatchLoginConfig());
  EXPECT_EQ(next.m_mapBatchLogin.Size(), 2u);
  EXPECT_TRUE(log.Contains("holds 2 of its 3 accounts"));
}

// The demo's list: twenty accounts, 2,585 bytes, its count field then damaged.
// Every account survives the load and the save at exit; the damaged original
// is kept beside the list.
TEST_F(AccountList, DamagedCountKeepsEveryAccountAndTheOriginal) {
  for (int i = 0; i < 20; ++i) {
    const std::string no = std::to_string(80010001 + i);
    cfg_.m_mapBatchLogin.Set(no, Account(no.c_str(), "123456", "模拟交易"));
  }
  cfg_.SaveBatchLoginConfig();
  const std::string good = Read(kFile);
  // 5 + 20 × 129 = 2585 bytes.
  ASSERT_EQ(good.size(), 2585u);

  // Counts above, below and at the true 20, one of them with a low byte that alone reads 20 but
  // with its high bit set; every case must still load the twenty whole records the file holds.
  const struct {
    const char* what;
    uint32_t count;
  } cases[] = {
      {"all ones", 0xFFFFFFFFu}, {"zero", 0}, {"sign bit set", 0x80000014u}, {"three", 3}, {"21", 21}, {"correct", 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = good;
    for (int i = 0; i < 4; ++i) file[i] = static_cast<char>((c.count >> (8 * i)) & 0xFF);
    Write(kFile, file);
    // Removes the copy made by the previous case, so the check below sees only what this case set
    // aside.
    unlink(Path("batchloginconfig.dat.bad").c_str());

    CConfig next;
    Reload(next);
    EXPECT_EQ(next.m_mapBatchLogin.Size(), 20u);
    BatchLoginItem item;
    ASSERT_TRUE(next.m_mapBatchLogin.Get("80010020", item));
    EXPECT_STREQ(item.password, "123456");
    next.SaveAll();

    EXPECT_EQ(Read(kFile), good) << "all twenty written back with their true count";
    // A correct count keeps no copy; any other count keeps the damaged file byte for byte beside
    // the rewritten one.
    if (c.count == 20)
      EXPECT_FALSE(cfgtest::Exists(Path("batchloginconfig.dat.bad")));
    else
      EXPECT_EQ(cfgtest::ReadAll(Path("batchloginconfig.dat.bad")), file) << "the damaged original is kept";
  }
}

TEST_F(AccountList, FieldsWithoutTerminatorAreCutInsideTheField) {
  // A record with no zero byte in any of its 128 bytes, so the loader must cut each field one byte
  // short of its width.
  std::string record(128, 'A');  // no zero byte in any field
  // The password field as the store enciphers it.
  unsigned char* field = reinterpret_cast<unsigned char*>(&record[32]);
  // The password field is enciphered in place at offset 32, 32 bytes long, so the loaded password
  // deciphers back to 'A's.
  ASSERT_TRUE(CDES().RunDes(false, false, field, field, 32, reinterpret_cast<const unsigned char*>("Qm7!pw%K"), 8));
  Write(kFile, std::string("\x01\x00\x00\x00\x0A", 5) + record + "\x0A");
  EXPECT_TRUE(cfg_.LoadBatchLoginConfig());
  auto all = cfg_.m_mapBatchLogin.Snapshot();
  ASSERT_EQ(all.size(), 1u);
  // The account and password come back as 31 characters and the name as 63, each one byte short of
  // its 32-, 32- or 64-byte field.
  EXPECT_EQ(all.begin()->first, std::string(31, 'A'));
  const BatchLoginItem& item = all.begin()->second;
  EXPECT_EQ(strnlen(item.account_no, 32), 31u);
  EXPECT_EQ(strnlen(item.password, 32), 31u);
  EXPECT_EQ(strnlen(item.name, 64), 63u);

  // Saved back with every field terminated and zero-padded.
  BatchLoginItem dirty = Account("9", "pw", "s");
  memset(dirty.name + 2, 'Z', sizeof(dirty.name) - 2);  // garbage after the terminator
  cfg_.m_mapBatchLogin.Set("9", dirty);
  cfg_.SaveBatchLoginConfig();
  std::string file = Read(kFile);
  // "9" sorts before the 31 'A's, so its record comes first; its name field starts at 5 + 32 + 32
  // = 69 and must read "s" and 63 zero bytes, with the 'Z's after the terminator gone.
  EXPECT_EQ(file.substr(5 + 64, 64), "s" + Zeros(63)) << "account 9 comes first";
}

TEST_F(AccountList, KeyComesFromTheEnvironmentWhenSet) {
  // A list saved under an 8-character key from the environment is read back by a CConfig built
  // while the same variable is still set.
  setenv("KESTRUM_ACCOUNT_KEY", "OtherKey", 1);
  CConfig withKey;
  withKey.SetBaseDir(dir_);
  withKey.m_mapBatchLogin.Set("1", Account("1", "secret", "s"));
  withKey.SaveBatchLoginConfig();

  CConfig again;
  Reload(again);
  BatchLoginItem item;
  ASSERT_TRUE(again.m_mapBatchLogin.Get("1", item));
  EXPECT_STREQ(item.password, "secret");

  unsetenv("KESTRUM_ACCOUNT_KEY");
  cfgtest::LogWatch log;
  // A 5-character key is not the 8 bytes the cipher takes: building a CConfig is enough for it to
  // log that the key is ignored, and that log line must not repeat the key.
  setenv("KESTRUM_ACCOUNT_KEY", "short", 1);
  CConfig refused;
  EXPECT_TRUE(log.Contains("account key ignored"));
  EXPECT_FALSE(log.Contains("short"));
}

TEST_F(AccountList, ListOfAnotherKeyIsRefusedAndNeverOverwritten) {
  setenv("KESTRUM_ACCOUNT_KEY", "OtherKey", 1);
  CConfig withKey;
  withKey.SetBaseDir(dir_);
  withKey.m_mapBatchLogin.Set("1", Account("1", "secret", "s"));
  withKey.m_mapBatchLogin.Set("2", Account("2", "", "s"));
  withKey.SaveBatchLoginConfig();
  unsetenv("KESTRUM_ACCOUNT_KEY");
  // Two accounts, one of them with an empty password: 5 + 2 × 129 = 263 bytes.
  const std::string original = Read(kFile);
  ASSERT_EQ(original.size(), 5u + 2 * 129u);

  {
    cfgtest::LogWatch log;
    CConfig defaultKey;
    Reload(defaultKey);
    // Under the default key the whole list is refused, so no account is loaded with a wrongly
    // deciphered password.
    EXPECT_EQ(defaultKey.m_mapBatchLogin.Size(), 0u) << "no garbage passwords";
    EXPECT_TRUE(log.Contains("enciphered with another account key"));
    defaultKey.SaveAll();
    // With nothing loaded and nothing entered, SaveAll leaves the refused file as it was and sets
    // nothing aside.
    EXPECT_EQ(Read(kFile), original) << "nothing to save: the file stays as it was";
    EXPECT_FALSE(cfgtest::Exists(Path("batchloginconfig.dat.bad")));
  }

  // Accounts entered meanwhile are saved; the refused list is kept aside.
  CConfig defaultKey;
  Reload(defaultKey);
  // Once an account is entered, the save writes the new one-account list and moves the refused
  // original to the .bad file.
  defaultKey.m_mapBatchLogin.Set("3", Account("3", "new", "s"));
  defaultKey.SaveAll();
  EXPECT_EQ(cfgtest::ReadAll(Path("batchloginconfig.dat.bad")), original);
  CConfig next;
  Reload(next);
  BatchLoginItem item;
  ASSERT_EQ(next.m_mapBatchLogin.Size(), 1u);
  ASSERT_TRUE(next.m_mapBatchLogin.Get("3", item));
  EXPECT_STREQ(item.password, "new");

  // The right key still reads the list that was set aside.
  rename(Path("batchloginconfig.dat.bad").c_str(), Path(kFile).c_str());
  setenv("KESTRUM_ACCOUNT_KEY", "OtherKey", 1);
  CConfig rightKey;
  Reload(rightKey);
  ASSERT_TRUE(rightKey.m_mapBatchLogin.Get("1", item));
  EXPECT_STREQ(item.password, "secret");
}

TEST_F(AccountList, NoPasswordReachesTheLog) {
  cfgtest::LogWatch log;
  cfg_.m_mapBatchLogin.Set("1001", Account("1001", "Secret77", "s"));
  cfg_.SaveAll();
  std::string file = Read(kFile);
  // A count of 5 over a single record makes both the load and the save write log lines, so the log
  // checked below is not empty.
  file[0] = 5;
  Write(kFile, file);
  CConfig next;
  Reload(next);
  next.SaveAll();
  EXPECT_FALSE(log.All().empty());
  EXPECT_FALSE(log.Contains("Secret77"));
}

}  // namespace
