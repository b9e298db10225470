// CTLG log files: a 560-byte scrambled header followed by length-prefixed,
// scrambled records. One writer per deliverable; every file operation runs
// under the writer's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// Process-local re-entrant lock that also holds an advisory lock (flock) on the
// attached log file for as long as it is held, so two processes sharing a log
// directory never interleave their writes to one file.
class CMUTEX {
 public:
  CMUTEX() = default;
  virtual ~CMUTEX() = default;
  CMUTEX(const CMUTEX&) = delete;
  CMUTEX& operator=(const CMUTEX&) = delete;

  void Lock();
  void Unlock();
  // Attach the descriptor of the file now open (-1: none). Call with the lock held
  // or before anyone uses it.
  void AttachFile(int fd);

 private:
  std::recursive_mutex m_Mutex;
  int m_nDepth = 0;
  int m_nFd = -1;
};

#pragma pack(push, 1)
struct CtlgTypeEntry {
  int16_t id;
  char name[21];
  int16_t enabled;
};

struct CtlgHeader {
  int16_t magic;
  int16_t typeCount;
  char ident1[12];
  char ident2[12];
  char key[12];
  uint32_t headerSize;
  uint32_t endOffset;
  uint32_t highWater;
  int32_t recordCount;
  int32_t type15Count;
  CtlgTypeEntry types[20];
};
#pragma pack(pop)
static_assert(sizeof(CtlgTypeEntry) == 25, "CTLG type entry is 25 bytes");
static_assert(sizeof(CtlgHeader) == 560, "CTLG header is 560 bytes");

namespace ctlg {
constexpr int16_t kMagic = 200;
constexpr uint32_t kHeaderSize = 560;
constexpr size_t kKeyLength = 11;     // plain per-file key
constexpr size_t kMixKeyLength = 9;   // fixed mixing key of the key field
constexpr size_t kStampSize = 18;     // "%08d %02d:%02d:%02d" and its zero byte
constexpr size_t kRecordPrefix = 22;  // length, type, stamp
constexpr size_t kMaxRecord = 1024;
constexpr size_t kMaxText = kMaxRecord - kRecordPrefix;  // 1002
constexpr uint32_t kDefaultMaxFileSize = 2000000000u;

// The mixing key: KESTRUM_CTLG_KEY when it holds exactly 9 characters, else the
// compiled-in default. This is obfuscation, not secrecy: never log a password.
std::string DefaultMixKey();

// Longest prefix of text[0, len) that fits in limit bytes without splitting a
// GBK double-byte character.
size_t GbkFit(const char* text, size_t len, size_t limit);

// XOR data[0, len) with key (period keyLen) from the key's first byte; a key
// starting with a zero byte leaves the data as is.
void Scramble(void* data, size_t len, const char* key, size_t keyLen);

// Milliseconds on a steady clock: the tick of the record stamps.
uint64_t TickCount();
}  // namespace ctlg

class CKSLog {
 public:
  CKSLog();
  virtual ~CKSLog();
  CKSLog(const CKSLog&) = delete;
  CKSLog& operator=(const CKSLog&) = delete;

  // Stores directory (created level by level when missing), name base and
  // extension, and builds today's file name. Returns true.
  bool SetFileName(const char* dir, const char* name, const char* ext);
  // Opens (or creates) today's file at its end and writes "CTLG is opened...".
  bool OpenFile();
  // Formats and appends one record. True when written or writing is off; false
  // when no file is open or the record could not be written.
  bool Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Rewrites the header so the counters on disk are current.
  bool Flush();
  // Writes "CTLG is closed!", rewrites the header, closes the file and starts a
  // fresh header (new key, names cleared).
  bool Close();
  bool AddType(int16_t id, const char* name);

  // Settings and seams.
  void SetMaxFileSize(uint32_t bytes);                // roll-over size
  void SetClock(std::function<std::time_t()> clock);  // local date and stamp time

  // The writer's lock, for holding it across several records (re-entrant).
  CMUTEX& GetLock() { return m_Lock; }

  bool IsOpen() const { return m_pFile != nullptr; }
  const char* GetPath() const { return m_szPath; }
  int GetIndex() const { return m_nIndex; }
  const CtlgHeader& GetHeader() const { return m_Header; }

 private:
  void InitHeader();
  bool WriteHeader();
  bool ReadHeader(bool* recognised);
  bool Open();
  bool HeaderUsable() const;
  void ResetCounters();
  void BuildPath(const std::tm& now);
  std::tm LocalNow() const;
  bool AppendRecord(const char* text, size_t n, const std::tm& now);
  void CloseStream();

  int32_t m_nMode = 0;
  CMUTEX m_Lock;
  int32_t m_nIndex = 0;
  int32_t m_nDate = 0;
  char m_szPath[260];
  char m_szDir[260];
  char m_szName[50];
  char m_szExt[22];
  std::FILE* m_pFile = nullptr;
  CtlgHeader m_Header;
  uint8_t m_bEnabled = 1;

  std::string m_strMixKey;
  uint32_t m_nMaxFileSize = ctlg::kDefaultMaxFileSize;
  std::function<std::time_t()> m_Clock;
};
