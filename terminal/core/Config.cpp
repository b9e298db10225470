/*
 * Holds the file-independent parts of the settings store: the constructor's defaults and account
 * key, the settings directory, whole-store load and save, the program path, login name, port
 * parsing, the cross-thread members and the hotkey rule texts. LoadAll and SaveAll call the
 * single-file loaders and savers in the same fixed order. The notice list, quote tabs and user ID
 * are each guarded by their own mutex, so no accessor waits on another's lock.
 */
#include "Config.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ConfigFileUtil.h"
#include "Log.h"

namespace {

const char kDefaultBaseDir[] = "./config/";
const char kVersion[] = "1.1.22.901";
// Key of the stored account passwords unless KESTRUM_ACCOUNT_KEY gives another.
const char kDefaultAccountKey[] = "Qm7!pw%K";

// Maps a code onto a table that starts at first: with first 1 and count 6, code 3 gives table[2],
// and codes 0 or 7 give "".
const char* FromTable(const char* const* table, int first, int count, int code) {
  if (code < first || code >= first + count) return "";
  return table[code - first];
}

}  // namespace

CConfig::CConfig()
    : m_nPort(0), m_bExitNoAsk(0), m_strVersion(kVersion), m_bSvrLogin(0), m_strBaseDir(kDefaultBaseDir) {
  // Both name buffers start zeroed, so they read as empty, terminated text until they are set.
  memset(m_szLoginName, 0, sizeof(m_szLoginName));
  memset(m_szAddressAndPort, 0, sizeof(m_szAddressAndPort));
  memcpy(m_AccountKey, kDefaultAccountKey, sizeof(m_AccountKey));
  // The environment variable goes through SetAccountKey, so a key shorter than the 8-byte field
  // leaves the default in place.
  const char* envKey = getenv("KESTRUM_ACCOUNT_KEY");
  if (envKey != nullptr) SetAccountKey(envKey);
}

CConfig::~CConfig() = default;

void CConfig::SetBaseDir(const std::string& dir) {
  m_strBaseDir = dir;
  // Any directory, even an empty one, ends with exactly one added '/': "cfg" becomes "cfg/" and ""
  // becomes "/".
  if (m_strBaseDir.empty() || m_strBaseDir.back() != '/') m_strBaseDir += '/';
}

std::string CConfig::FilePath(const char* fileName) const { return m_strBaseDir + fileName; }

void CConfig::SetAccountKey(const std::string& key) {
  if (key.size() < sizeof(m_AccountKey)) {
    configfile::Log("account key ignored: it needs at least %u bytes; the previous key stays",
                    static_cast<unsigned>(sizeof(m_AccountKey)));
    return;
  }
  // Only the first 8 bytes of a longer key are used.
  memcpy(m_AccountKey, key.data(), sizeof(m_AccountKey));
}

bool CConfig::LoadAll() {
  LoadTradeAddress();
  LoadLoginConfig();
  LoadInterfaceSetup();
  LoadOrderParametorSetup();
  LoadSystemParametorSetup();
  LoadBatchOrderConfig();
  LoadUserDefinedQuotation();
  LoadBatchLoginConfig();
  return true;
}

void CConfig::SaveAll() {
  SaveTradeAddress();
  SaveLoginConfig();
  SaveInterfaceSetup();
  SaveOrderParametorSetup();
  SaveSystemParametorSetup();
  SaveBatchOrderConfig();
  SaveUserDefinedQuotation();
  SaveBatchLoginConfig();
}

int CConfig::GetAppPath(int size, char* buffer) {
  if (buffer == nullptr) return 0;
  char path[PATH_MAX];
  // readlink does not terminate its result, so one byte is kept back for the '\0'; a failure gives
  // an empty path.
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n < 0) n = 0;
  path[n] = '\0';
  // With no room given, only the path's length is reported and nothing is written.
  if (size <= 0) return static_cast<int>(n);
  // The copy is cut to fit: with size 10 and a 20-byte path, 9 bytes are kept, then the
  // terminator.
  size_t keep =
      static_cast<size_t>(n) < static_cast<size_t>(size - 1) ? static_cast<size_t>(n) : static_cast<size_t>(size - 1);
  memcpy(buffer, path, keep);
  buffer[keep] = '\0';
  // Cuts off the program's own name; the return value is still the full path's length, not the
  // directory's.
  char* slash = strrchr(buffer, '/');
  if (slash != nullptr) *slash = '\0';
  return static_cast<int>(n);
}

void CConfig::GetLoginName(void* buffer) const {
  if (buffer != nullptr) memcpy(buffer, m_szLoginName, sizeof(m_szLoginName));
}

void CConfig::SetLoginName(LoginNameBlock block) {
  memcpy(m_szLoginName, block.name, sizeof(m_szLoginName));
  // Forces a terminator even when the block's 64 bytes have none.
  m_szLoginName[sizeof(m_szLoginName) - 1] = '\0';
}

bool CConfig::ParsePort(const char* text, unsigned short& port, std::string* reason) {
  if (text == nullptr) {
    if (reason) *reason = "no port given";
    return false;
  }
  // errno is cleared so that an ERANGE seen below can only come from this strtol.
  errno = 0;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (end == text) {
    if (reason) *reason = std::string("port \"") + text + "\" is not a number";
    return false;
  }
  // "0", "70000" and an overflowing number are each refused with the range as the reason.
  if (errno == ERANGE || value < 1 || value > 65535) {
    if (reason) *reason = std::string("port ") + text + " is outside 1..65535";
    return false;
  }
  port = static_cast<unsigned short>(value);
  return true;
}

void CConfig::AddNotice(const std::string& notice) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_NoticeLock);
  m_vecNotice.push_back(notice);
}

std::vector<std::string> CConfig::GetNotices() const {
  ACE_Guard<ACE_Thread_Mutex> guard(m_NoticeLock);
  // Returns a copy, so the caller reads it after the lock is released.
  return m_vecNotice;
}

void CConfig::ClearNotices() {
  ACE_Guard<ACE_Thread_Mutex> guard(m_NoticeLock);
  m_vecNotice.clear();
}

std::vector<QuoteTabItem> CConfig::GetQuoteTabs() const {
  ACE_Guard<ACE_Thread_Mutex> guard(m_QuoteTabLock);
  return m_vecQuoteTab;
}

void CConfig::SetQuoteTabs(const std::vector<QuoteTabItem>& tabs) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_QuoteTabLock);
  m_vecQuoteTab = tabs;
}

std::string CConfig::GetUserID() const {
  ACE_Guard<ACE_Thread_Mutex> guard(m_UserLock);
  return m_strUserID;
}

void CConfig::SetUserID(const std::string& userId) {
  ACE_Guard<ACE_Thread_Mutex> guard(m_UserLock);
  m_strUserID = userId;
}

std::string CConfig::GetHotkeyPriceText(int code) {
  static const char* const texts[] = {"1-以低于买价N个变动价位生成买单", "2-以高于卖价N个变动价位生成买单",
                                      "3-以低于买价N个变动价位生成卖单", "4-以高于卖价N个变动价位生成卖单",
                                      "5-以高于买价N个变动价位生成买单", "6-以低于卖价N个变动价位生成卖单"};
  return FromTable(texts, 1, 6, code);
}

std::string CConfig::GetHotkeyHandsText(int code) {
  static const char* const texts[] = {"1-默认手数", "2-扫单", "3-自定义手数"};
  return FromTable(texts, 1, 3, code);
}

std::string CConfig::GetHotkeyOffsetText(int code) {
  static const char* const texts[] = {"1-开", "2-平", "3-平今", "4-自动选择"};
  return FromTable(texts, 1, 4, code);
}

std::string CConfig::GetHotkeyCancelText(int code) {
  static const char* const texts[] = {"撤销所有的委托", "撤销选定的委托", "撤销最后一次发出的委托",
                                      "撤选定合约所有买单", "撤选中合约所有卖单"};
  return FromTable(texts, 1, 5, code);
}

std::string CConfig::GetHotkeyConfirmText(int code) {
  static const char* const texts[] = {"确认提示！", "不确认提示！"};
  // Unlike the other tables, this one starts at code 0.
  return FromTable(texts, 0, 2, code);
}

std::string CConfig::GetHotkeyFuncText(int code) {
  static const char* const texts[] = {"下单", "撤单", "批量下单", "改价下单", "多笔撤单"};
  return FromTable(texts, 1, 5, code);
}
