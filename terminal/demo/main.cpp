// kestrum-demo-config DIR
// Adds to the settings folder DIR the client accounts of the simulator's
// sample market and one customer group, through the settings store's own
// loaders and savers, so that the passwords are enciphered exactly as the
// terminal keeps them. Only what is missing is added: an account or a group
// already on file stays as it is, and with nothing to add no file is written.
// Exit status: 0 done, 1 the folder is unusable or a file could not be
// written, 2 bad arguments.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Config.h"
#include "ConfigFileUtil.h"

namespace {

const char kProgram[] = "kestrum-demo-config";

// The simulator's sample accounts and their demo password.
const int kFirstAccount = 80010001;
const int kAccountCount = 20;
const char kPassword[] = "123456";
// The trade server of the shipped tradeaddressconfig.xml.
const char kTradeServer[] = "模拟交易";

const char kGroupName[] = "演示组";
struct DemoMember {
  const char* cust;
  const char* exch;
  int hands;
};
const DemoMember kGroupMembers[] = {
    {"80010001", "SHFE", 1},
    {"80010002", "SHFE", 2},
    {"80010003", "SHFE", 3},
};

// The client-account list: a new folder has none yet.
const char kAccountList[] = "batchloginconfig.dat";
// While set, the store's lines about this file are left out: its note of a
// missing list reads like a fault, and a first run is the normal case.
std::string g_sQuietPath;

void PrintStoreLine(const char* line) {
  if (!g_sQuietPath.empty() && std::strstr(line, g_sQuietPath.c_str()) != nullptr) return;
  std::fprintf(stderr, "%s: %s\n", kProgram, line);
}

std::string AccountNo(int i) { return std::to_string(kFirstAccount + i); }

int AddMissingAccounts(CConfig& cfg) {
  int added = 0;
  for (int i = 0; i < kAccountCount; ++i) {
    const std::string no = AccountNo(i);
    if (cfg.m_mapBatchLogin.Contains(no)) continue;
    BatchLoginItem item;
    configfile::CopyField(item.account_no, sizeof(item.account_no), no.c_str());
    configfile::CopyField(item.password, sizeof(item.password), kPassword);
    configfile::CopyField(item.name, sizeof(item.name), kTradeServer);
    cfg.m_mapBatchLogin.Set(no, item);
    ++added;
  }
  return added;
}

bool AddMissingGroup(CConfig& cfg) {
  if (cfg.m_mapBatchGroup.count(kGroupName) != 0) return false;
  std::vector<GroupCustInfo> members;
  for (const DemoMember& m : kGroupMembers) {
    GroupCustInfo info;
    configfile::CopyField(info.cust, sizeof(info.cust), m.cust);
    configfile::CopyField(info.Exch, sizeof(info.Exch), m.exch);
    info.Hands = m.hands;
    members.push_back(info);
  }
  cfg.m_mapBatchGroup[kGroupName] = members;
  return true;
}

// The savers report no failure, so the files are read back as the terminal
// will read them at its next start.
bool OnFile(const std::string& dir) {
  CConfig check;
  check.SetBaseDir(dir);
  check.LoadBatchLoginConfig();
  check.LoadBatchOrderConfig();
  for (int i = 0; i < kAccountCount; ++i) {
    if (!check.m_mapBatchLogin.Contains(AccountNo(i))) return false;
  }
  return check.m_mapBatchGroup.count(kGroupName) != 0;
}

}  // namespace

const char kTrader[] = "zephtrader";

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s CONFIG-DIR\n", kProgram);
    return 2;
  }
  const std::string dir = argv[1];
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%s: %s is not a folder\n", kProgram, dir.c_str());
    return 1;
  }

  // The store's own lines tell of files it found unreadable or kept aside.
  configfile::SetLogObserver(&PrintStoreLine);
  CConfig cfg;
  cfg.SetBaseDir(dir);
  const std::string accountList = cfg.FilePath(kAccountList);
  const bool firstRun = configfile::StatFile(accountList) == configfile::FILE_MISSING;
  if (firstRun) {
    std::printf("%s: %s holds no client-account list yet (a first run): a new one is written\n", kProgram, dir.c_str());
    g_sQuietPath = accountList;
  }
  cfg.LoadAll();
  g_sQuietPath.clear();
  const int accounts = AddMissingAccounts(cfg);
  const bool group = AddMissingGroup(cfg);
  // The trader login then asks only for the password.
  const bool loginName = cfg.m_szLoginName[0] == '\0';
  if (loginName) {
    LoginNameBlock block{};
    std::snprintf(block.name, sizeof block.name, "%s", kTrader);
    cfg.SetLoginName(block);
    cfg.SaveLoginConfig();
  }
  if (accounts > 0) cfg.SaveBatchLoginConfig();
  if (group) cfg.SaveBatchOrderConfig();
  configfile::SetLogObserver(nullptr);

  if (!OnFile(dir)) {
    std::fprintf(stderr, "%s: the client accounts or the customer group could not be written in %s\n", kProgram,
                 dir.c_str());
    return 1;
  }
  std::printf("%s: %d client account(s) and %d customer group(s) added in %s\n", kProgram, accounts, group ? 1 : 0,
              dir.c_str());
  return 0;
}
