// Settings store of the terminal: options, server lists, client accounts,
// customer groups, quote tabs, and the few pieces of state the windows share.
// The windows themselves are registered by the application, never here.
//
// Threads: created, loaded and saved on the GUI thread; the settings pages and
// dialogs read and edit the plain members there, in place. Other threads touch
// only these, each through its own guard:
//   - m_mapTradeSvr, m_mapQuoteSvr, m_mapBatchLogin: CLockMap, the map's lock;
//   - m_vecNotice (appended by the back-office link): m_NoticeLock, or
//     AddNotice / GetNotices / ClearNotices;
//   - m_vecQuoteTab (read by the market-data engine): m_QuoteTabLock, or
//     GetQuoteTabs / SetQuoteTabs; GUI code that edits it in place holds the lock;
//   - m_strUserID (read by the back-office link): m_UserLock, or GetUserID / SetUserID;
//   - m_bSvrLogin: atomic.
// Texts are GBK bytes in std::string.
#pragma once

#include <ace/Null_Mutex.h>
#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Config.pb.h"
#include "LockMap.h"

class TiXmlDocument;
class TiXmlElement;

// The account of every market-data login: the terminal's own, no client's.
constexpr char kMarketDataUser[] = "zephtrader";

// A trade or market-data front; the server's name is the map key.
struct ServerAddressItem {
  char ip[32];          // at most 31 characters, zero-terminated
  unsigned short port;  // 1..65535 once loaded
  char brokerid[16];    // at most 15 characters, zero-terminated
};

// Typed key -> product code; both zero-terminated, at most 7 characters.
struct ContractShortcutItem {
  char key[8];
  char product[8];
};
typedef ContractShortcutItem ShortcutCodeItem;

struct Contract_Default_Item_tag {
  char code[32];  // contract or product code, at most 31 characters
  int hands;
};

// One member of a customer group.
struct GroupCustInfo {
  char cust[32];  // account number, at most 31 characters
  char Exch[8];   // exchange code, at most 7 characters
  int Hands;      // volume per unit of the group order
};

// A customer group as the group file holds it.
struct BatchOrderGroupConfig {
  std::string name;
  std::vector<GroupCustInfo> members;
};

struct QuoteTabItem {
  std::string name;                    // "上期所", "大商所", "郑商所", "中金所" or "自定义"
  std::vector<std::string> contracts;  // contract codes in tab order
};

// One client account of the batch login. Its 128-byte image is the record of
// batchloginconfig.dat. The password is plain in memory, enciphered on disk.
struct BatchLoginItem {
  char account_no[32];
  char password[32];
  char name[64];  // trade server name, a key of m_mapTradeSvr
};

// The 64-byte login-name block of GetLoginName / SetLoginName.
struct LoginNameBlock {
  char name[64];
};

class CConfig {
 public:
  CConfig();
  ~CConfig();
  CConfig(const CConfig&) = delete;
  CConfig& operator=(const CConfig&) = delete;

  // Directory of the settings files, with a trailing '/'. Default "./config/"
  // (relative to the working directory). Tests point it at a temp dir.
  void SetBaseDir(const std::string& dir);
  const std::string& GetBaseDir() const { return m_strBaseDir; }
  std::string FilePath(const char* fileName) const;

  // Key of the password field in batchloginconfig.dat: the first 8 bytes.
  // Default "Qm7!pw%K", overridden by the environment variable
  // KESTRUM_ACCOUNT_KEY (read by the constructor; shorter than 8 is refused).
  void SetAccountKey(const std::string& key);

  // Reads every file in the fixed order; always true.
  bool LoadAll();
  // Writes every file in the same order.
  void SaveAll();

  // Program directory without a trailing '/': 0 when buffer is null, else the
  // length of the program's full path.
  static int GetAppPath(int size, char* buffer);

  void GetLoginName(void* buffer) const;  // copies 64 bytes
  void SetLoginName(LoginNameBlock block);

  // Ports read from files or typed: decimal 1..65535, else false with a reason.
  static bool ParsePort(const char* text, unsigned short& port, std::string* reason = nullptr);

  // Cross-thread members (see the header comment).
  void AddNotice(const std::string& notice);
  std::vector<std::string> GetNotices() const;
  void ClearNotices();
  std::vector<QuoteTabItem> GetQuoteTabs() const;
  void SetQuoteTabs(const std::vector<QuoteTabItem>& tabs);
  std::string GetUserID() const;
  void SetUserID(const std::string& userId);

  // Hotkey rule texts; any other code gives "".
  static std::string GetHotkeyPriceText(int code);
  static std::string GetHotkeyHandsText(int code);
  static std::string GetHotkeyOffsetText(int code);
  static std::string GetHotkeyCancelText(int code);
  static std::string GetHotkeyConfirmText(int code);
  static std::string GetHotkeyFuncText(int code);

  // Single files.
  bool LoadTradeAddress();
  void SaveTradeAddress();
  bool LoadLoginConfig();
  void SaveLoginConfig();
  bool LoadInterfaceSetup();
  void SaveInterfaceSetup();
  bool LoadOrderParametorSetup();
  void SaveOrderParametorSetup();
  bool LoadSystemParametorSetup();
  void SaveSystemParametorSetup();
  bool LoadBatchOrderConfig();
  void SaveBatchOrderConfig();
  bool LoadUserDefinedQuotation();
  void SaveUserDefinedQuotation();
  bool LoadBatchLoginConfig();
  void SaveBatchLoginConfig();

  // Members in the order the windows know them.
  char m_szLoginName[64];
  ConfigPb::ConfigInterFaceSet m_InterFaceSet;
  std::map<std::string, ContractShortcutItem> m_mapShortcut;
  char m_szAddressAndPort[32];
  unsigned short m_nPort;
  CLockMap<std::string, ServerAddressItem> m_mapTradeSvr;
  CLockMap<std::string, ServerAddressItem> m_mapQuoteSvr;
  std::string m_strLastQuote;
  std::vector<std::string> m_vecNotice;  // guarded by m_NoticeLock
  ConfigPb::ConfigOrderParametorSet m_OrderParametorSet;
  ConfigPb::ConfigSystemParametorSet m_SystemParametorSet;
  std::map<std::string, Contract_Default_Item_tag> m_mapContractHands;
  std::map<std::string, Contract_Default_Item_tag> m_mapProductHands;
  std::map<std::string, std::string> m_mapHotkey;
  std::map<std::string, std::vector<GroupCustInfo> > m_mapBatchGroup;
  std::vector<QuoteTabItem> m_vecQuoteTab;  // guarded by m_QuoteTabLock
  CLockMap<std::string, BatchLoginItem> m_mapBatchLogin;
  int m_bExitNoAsk;
  std::string m_strVersion;
  std::string m_strUserID;  // guarded by m_UserLock
  std::atomic<int> m_bSvrLogin;

  mutable ACE_Thread_Mutex m_NoticeLock;
  mutable ACE_Thread_Mutex m_QuoteTabLock;
  mutable ACE_Thread_Mutex m_UserLock;

 private:
  // LoadXml logs a missing, empty or unreadable file; an unreadable one is
  // kept aside as <name>.bad by the next WriteXml of that file.
  bool LoadXml(const char* fileName, TiXmlDocument& doc);
  bool LoadXmlForSave(const char* fileName, TiXmlDocument& doc);
  bool WriteXml(const char* fileName, const TiXmlDocument& doc);
  void PreserveCorrupt(const char* fileName);
  bool LoadServerList(TiXmlElement* list, CLockMap<std::string, ServerAddressItem>& map, const char* what);

  std::string m_strBaseDir;
  unsigned char m_AccountKey[8];
  std::set<std::string> m_setCorrupt;  // files that were present but unreadable at load
};

// The process-wide store, created on first use, destroyed at exit.
typedef ACE_Singleton<CConfig, ACE_Null_Mutex> CConfigManager;
