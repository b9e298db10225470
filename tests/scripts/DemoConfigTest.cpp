// kestrum-demo-config run as scripts/demo runs it, its files read back by a
// fresh settings store as the terminal reads them at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Config.h"
#include "ConfigTestUtil.h"
#include "SampleUser.h"

namespace {

using cfgtest::ReadAll;

// The seven configuration files shipped with the terminal; every fixture folder gets a copy of
// each, and the write test expects all but two of them to be left alone.
const char* const kShippedXml[] = {"tradeaddressconfig.xml",     "loginconfig.xml",          "InterfaceSetup.xml",
                                   "OrderParametorSetup.xml",    "SystemParametorSetup.xml", "BatchOrderConfig.xml",
                                   "UserDefinedQuotationSet.xml"};

// The trailing slash lets a bare file name be appended directly, as CopyShipped does.
std::string ShippedDir() { return std::string(KESTRUM_SOURCE_DIR) + "/terminal/res/config/"; }

// Exit status of the program with these arguments, or -1 when it did not
// exit. output, when given, gets what it wrote on stdout and stderr.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
  // execv wants writable char pointers, so the program path and every argument are copied into
  // strings this function owns, and argv points into them. Nothing touches those strings once the
  // pointers are taken.
  std::vector<char*> argv;
  std::string program = KESTRUM_DEMO_CONFIG;
  argv.push_back(&program[0]);
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  // A pipe is made only when output is wanted; if it cannot be made, RunTool returns -1 before any
  // fork.
  if (output != nullptr && pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (output != nullptr) {
      // The child sends stdout and stderr into the pipe, then closes both original ends. The only
      // write end still open is then the child's own, so the parent's read loop ends when the
      // child exits.
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
    }
    execv(argv[0], argv.data());
    // If execv fails, the child leaves with 127, and RunTool returns that as a normal exit status.
    // _exit skips the handlers inherited from the test process.
    _exit(127);
  }
  if (output != nullptr) {
    // The parent closes its write end before reading, or read would never see end of file. It also
    // drains the pipe before waitpid, so a chatty child cannot block on a full pipe.
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(n));
    close(out[0]);
  }
  int status = 0;
  // A failed fork, a failed wait, or a child killed by a signal all give -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Bytes alone would miss a rewrite with identical content, so the modification time is kept as
// well.
struct FileStamp {
  std::string bytes;
  struct timespec mtime;
};

FileStamp Stamp(const std::string& path) {
  FileStamp s;
  s.bytes = ReadAll(path);
  struct stat st;
  // stat's result is not checked; st is zeroed first, so a file that cannot be stat'ed gives a
  // zero mtime.
  memset(&st, 0, sizeof(st));
  stat(path.c_str(), &st);
  s.mtime = st.st_mtim;
  return s;
}

void ExpectSame(const FileStamp& a, const FileStamp& b, const std::string& what) {
  EXPECT_EQ(a.bytes, b.bytes) << what;
  EXPECT_EQ(a.mtime.tv_sec, b.mtime.tv_sec) << what;
  EXPECT_EQ(a.mtime.tv_nsec, b.mtime.tv_nsec) << what;
}

class DemoConfig : public cfgtest::ConfigDirTest {
 protected:
  // The folder as scripts/demo hands it over: the shipped files copied in.
  void CopyShipped() {
    // Each file is read from the source tree and written under the same name into the test folder.
    for (const char* f : kShippedXml) Write(f, ReadAll(ShippedDir() + f));
  }
};

TEST_F(DemoConfig, FreshFolderGetsTheSampleAccountsAndTheGroup) {
  CopyShipped();
  ASSERT_EQ(RunTool({dir_}), 0);

  CConfig cfg;
  Reload(cfg);
  // Twenty accounts are expected, numbered from 80010001: i = 19 gives 80010020.
  ASSERT_EQ(cfg.m_mapBatchLogin.Size(), 20u);
  for (int i = 0; i < 20; ++i) {
    const std::string no = std::to_string(80010001 + i);
    BatchLoginItem item;
    ASSERT_TRUE(cfg.m_mapBatchLogin.Get(no, item)) << no;
    EXPECT_STREQ(item.account_no, no.c_str());
    EXPECT_STREQ(item.password, "123456") << no;
    EXPECT_STREQ(item.name, "模拟交易") << no;
  }
  // The server the accounts name is one the terminal knows.
  EXPECT_TRUE(cfg.m_mapTradeSvr.Contains("模拟交易"));
  // The trader login starts with the simulator's trader filled in.
  EXPECT_STREQ(cfg.m_szLoginName, kSampleUser);
  // Enciphered on disk, as the store always keeps it.
  EXPECT_EQ(Read("batchloginconfig.dat").find("123456"), std::string::npos);

  // One group with three members on SHFE, whose hands are 1, 2 and 3 in member order.
  ASSERT_EQ(cfg.m_mapBatchGroup.size(), 1u);
  const std::vector<GroupCustInfo>& group = cfg.m_mapBatchGroup["演示组"];
  ASSERT_EQ(group.size(), 3u);
  const struct {
    const char* cust;
    int hands;
  } want[] = {{"80010001", 1}, {"80010002", 2}, {"80010003", 3}};
  for (size_t i = 0; i < group.size(); ++i) {
    EXPECT_STREQ(group[i].cust, want[i].cust);
    EXPECT_STREQ(group[i].Exch, "SHFE");
    EXPECT_EQ(group[i].Hands, want[i].hands);
  }
}

TEST_F(DemoConfig, WritesOnlyTheAccountListTheGroupAndTheLoginName) {
  CopyShipped();
  std::vector<FileStamp> before;
  for (const char* f : kShippedXml) before.push_back(Stamp(Path(f)));
  ASSERT_EQ(RunTool({dir_}), 0);
  for (size_t i = 0; i < before.size(); ++i) {
    // loginconfig.xml and BatchOrderConfig.xml are the two shipped files the tool may rewrite. The
    // account list batchloginconfig.dat is not a shipped file, so it is not in this comparison.
    if (strcmp(kShippedXml[i], "BatchOrderConfig.xml") != 0 && strcmp(kShippedXml[i], "loginconfig.xml") != 0)
      ExpectSame(before[i], Stamp(Path(kShippedXml[i])), kShippedXml[i]);
  }
}

TEST_F(DemoConfig, SecondRunChangesNothing) {
  CopyShipped();
  ASSERT_EQ(RunTool({dir_}), 0);
  // Equal mtimes after the second run show the files were not written again, not merely written
  // with the same bytes.
  const FileStamp accounts = Stamp(Path("batchloginconfig.dat"));
  const FileStamp groups = Stamp(Path("BatchOrderConfig.xml"));
  ASSERT_EQ(RunTool({dir_}), 0);
  ExpectSame(accounts, Stamp(Path("batchloginconfig.dat")), "batchloginconfig.dat");
  ExpectSame(groups, Stamp(Path("BatchOrderConfig.xml")), "BatchOrderConfig.xml");
}

// A new folder has no account list: that is what a first run is for, and the
// tool says so without a word of a fault; a later run does not say it again.
TEST_F(DemoConfig, FirstRunReadsAsTheNormalCase) {
  CopyShipped();
  std::string first;
  ASSERT_EQ(RunTool({dir_}, &first), 0);
  EXPECT_NE(first.find("holds no client-account list yet (a first run): a new one is written"), std::string::npos)
      << first;
  // Neither of these words may appear in the first run's output.
  for (const char* fault : {"missing", "starts empty"}) EXPECT_EQ(first.find(fault), std::string::npos) << first;
  EXPECT_NE(first.find("20 client account(s) and 1 customer group(s) added"), std::string::npos) << first;
  std::string second;
  ASSERT_EQ(RunTool({dir_}, &second), 0);
  EXPECT_EQ(second.find("first run"), std::string::npos) << second;
  EXPECT_NE(second.find("0 client account(s) and 0 customer group(s) added"), std::string::npos) << second;
}

TEST_F(DemoConfig, KeepsWhatIsAlreadyOnFile) {
  CopyShipped();
  {
    CConfig mine;
    Reload(mine);
    // 80010005 is already on file with a different password and server, and 90000001 is an extra
    // account. After the run: 19 new sample accounts plus the two already there gives 21.
    mine.m_mapBatchLogin.Set("80010005", cfgtest::Account("80010005", "654321", "其他交易"));
    mine.m_mapBatchLogin.Set("90000001", cfgtest::Account("90000001", "abc", "模拟交易"));
    // The existing 演示组 holds a single different member, and 甲组 is a second group. Both must
    // survive unchanged.
    mine.m_mapBatchGroup["演示组"] = {cfgtest::Member("80010009", "", 7)};
    mine.m_mapBatchGroup["甲组"] = {cfgtest::Member("90000001", "DCE", 2)};
    mine.SaveBatchLoginConfig();
    mine.SaveBatchOrderConfig();
  }
  ASSERT_EQ(RunTool({dir_}), 0);

  CConfig cfg;
  Reload(cfg);
  EXPECT_EQ(cfg.m_mapBatchLogin.Size(), 21u);
  BatchLoginItem item;
  ASSERT_TRUE(cfg.m_mapBatchLogin.Get("80010005", item));
  EXPECT_STREQ(item.password, "654321");
  EXPECT_STREQ(item.name, "其他交易");
  ASSERT_TRUE(cfg.m_mapBatchLogin.Get("90000001", item));
  EXPECT_STREQ(item.password, "abc");
  ASSERT_TRUE(cfg.m_mapBatchLogin.Get("80010006", item));
  EXPECT_STREQ(item.password, "123456");

  ASSERT_EQ(cfg.m_mapBatchGroup.size(), 2u);
  ASSERT_EQ(cfg.m_mapBatchGroup["演示组"].size(), 1u);
  EXPECT_STREQ(cfg.m_mapBatchGroup["演示组"][0].cust, "80010009");
  EXPECT_EQ(cfg.m_mapBatchGroup["演示组"][0].Hands, 7);
  ASSERT_EQ(cfg.m_mapBatchGroup["甲组"].size(), 1u);
}

TEST_F(DemoConfig, RefusesBadArgumentsAndWritesNothing) {
  const std::string missing = dir_ + "absent";
  const std::string file = Path("plain-file");
  Write("plain-file", "x");
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2}, {{""}, 2}, {{dir_, dir_}, 2}, {{missing}, 1}, {{file}, 1},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "'" + a + "' ";
    EXPECT_EQ(RunTool(c.args), c.status) << shown;
  }
  // No failing case may create the folder or either output file.
  EXPECT_FALSE(cfgtest::Exists(missing));
  EXPECT_FALSE(cfgtest::Exists(Path("batchloginconfig.dat")));
  EXPECT_FALSE(cfgtest::Exists(Path("BatchOrderConfig.xml")));
}

// A list the store cannot write is a failure, not a reported success.
TEST_F(DemoConfig, UnwritableListFails) {
  CopyShipped();
  // A directory where the account list should go makes writing that file fail.
  ASSERT_EQ(mkdir(Path("batchloginconfig.dat").c_str(), 0700), 0);
  EXPECT_EQ(RunTool({dir_}), 1);
}

}  // namespace
