/*
 * Writes CTLG log files: a 560-byte header XOR-scrambled with a random per-file key, whose own key
 * field is scrambled again with the mixing key, followed by records scrambled with the per-file
 * key. SetFileName fixes directory, name and extension and builds the dated path; OpenFile opens
 * or creates that file, taking over its header when it decodes; Write rolls over by size or date
 * and appends. Every file step runs under CMUTEX, which also holds flock on the open file.
 */
#include "KSLog.h"

#include <ace/Log_Msg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {
// Compiled-in mixing key; the same for every build so any build reads any file.
constexpr char kBuiltInMixKey[] = "Kq7#Tlg2x";
static_assert(sizeof(kBuiltInMixKey) - 1 == ctlg::kMixKeyLength, "mixing key is 9 characters");

constexpr char kIdent1[] = "morvane";
constexpr char kIdent2[] = "Log file";
constexpr int kMaxBadFiles = 1000;

void CopyText(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }
}  // namespace

namespace ctlg {

std::string DefaultMixKey() {
  const char* env = std::getenv("KESTRUM_CTLG_KEY");
  // Any other length falls back to the built-in key, so the key field is scrambled with exactly
  // nine bytes.
  if (env != nullptr && std::strlen(env) == kMixKeyLength) return env;
  return kBuiltInMixKey;
}

size_t GbkFit(const char* text, size_t len, size_t limit) {
  size_t i = 0;
  while (i < len) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // A lead byte 0x81 to 0xFE starts a two-byte character unless it is the last byte. For "ab"
    // followed by 0xB0 0xA1 with limit 3: "a" and "b" fit (i=2), the pair would end at 4 > 3, so 2
    // is returned and the character is dropped whole.
    const size_t step = (b >= 0x81 && b <= 0xFE && i + 1 < len) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

void Scramble(void* data, size_t len, const char* key, size_t keyLen) {
  if (keyLen == 0 || key[0] == '\0') return;
  auto* p = static_cast<unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) p[i] ^= static_cast<unsigned char>(key[i % keyLen]);
}

uint64_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace ctlg

void CMUTEX::Lock() {
  m_Mutex.lock();
  // Only the outermost Lock takes the file lock, so a caller holding GetLock across several Write
  // calls does not flock twice; m_nDepth is only touched while m_Mutex is held.
  if (m_nDepth++ == 0 && m_nFd >= 0) ::flock(m_nFd, LOCK_EX);
}

void CMUTEX::Unlock() {
  if (--m_nDepth == 0 && m_nFd >= 0) ::flock(m_nFd, LOCK_UN);
  m_Mutex.unlock();
}

void CMUTEX::AttachFile(int fd) {
  // While held, the file lock moves from the old descriptor to the new one, so a reopen inside
  // Write keeps excluding other processes.
  if (m_nDepth > 0 && m_nFd >= 0) ::flock(m_nFd, LOCK_UN);
  m_nFd = fd;
  if (m_nDepth > 0 && m_nFd >= 0) ::flock(m_nFd, LOCK_EX);
}

namespace {
class CLockGuard {
 public:
  explicit CLockGuard(CMUTEX& m) : m_Mutex(m) { m_Mutex.Lock(); }
  ~CLockGuard() { m_Mutex.Unlock(); }

 private:
  CMUTEX& m_Mutex;
};
}  // namespace

CKSLog::CKSLog() : m_strMixKey(ctlg::DefaultMixKey()) {
  m_bEnabled = 1;
  m_nIndex = 0;
  InitHeader();
}

CKSLog::~CKSLog() {
  if (m_pFile != nullptr) {
    WriteHeader();
    CloseStream();
  }
}

void CKSLog::SetMaxFileSize(uint32_t bytes) { m_nMaxFileSize = bytes; }

void CKSLog::SetClock(std::function<std::time_t()> clock) { m_Clock = std::move(clock); }

std::tm CKSLog::LocalNow() const {
  const std::time_t t = m_Clock ? m_Clock() : std::time(nullptr);
  std::tm tmNow{};
  localtime_r(&t, &tmNow);
  return tmNow;
}

void CKSLog::InitHeader() {
  m_nMode = 0;
  m_pFile = nullptr;
  m_nDate = 0;
  m_szPath[0] = m_szDir[0] = m_szName[0] = m_szExt[0] = '\0';

  std::memset(&m_Header, 0, sizeof(m_Header));
  m_Header.magic = ctlg::kMagic;
  std::memcpy(m_Header.ident1, kIdent1, sizeof(kIdent1));
  std::memcpy(m_Header.ident2, kIdent2, sizeof(kIdent2));
  std::random_device seed;
  std::mt19937 rng(seed());
  // Each key byte is in 32..121, never zero, so Scramble never skips the data for lack of a key.
  for (size_t i = 0; i < ctlg::kKeyLength; ++i) m_Header.key[i] = static_cast<char>(rng() % 90 + 32);
  m_Header.typeCount = 0;
  ResetCounters();
  AddType(0, "日志系统日志");
}

void CKSLog::ResetCounters() {
  m_Header.headerSize = ctlg::kHeaderSize;
  m_Header.endOffset = ctlg::kHeaderSize;
  m_Header.highWater = ctlg::kHeaderSize;
  m_Header.recordCount = 0;
  m_Header.type15Count = 0;
}

bool CKSLog::AddType(int16_t id, const char* name) {
  // Names over 20 characters are refused because the 21-byte name field keeps one byte for the
  // terminator.
  if (id < 0 || std::strlen(name) > 20) return false;
  CLockGuard guard(m_Lock);
  for (int i = 0; i < m_Header.typeCount; ++i) {
    CtlgTypeEntry& e = m_Header.types[i];
    if (e.id == id) {
      // An id already registered under a different name is refused; the same name only enables it
      // again.
      if (std::strcmp(e.name, name) != 0) return false;
      e.enabled = 1;
      return true;
    }
  }
  if (m_Header.typeCount >= 20) return false;
  CtlgTypeEntry& e = m_Header.types[m_Header.typeCount];
  std::memset(&e, 0, sizeof(e));
  e.id = id;
  CopyText(e.name, sizeof(e.name), name);
  e.enabled = 1;
  ++m_Header.typeCount;
  WriteHeader();
  return true;
}

void CKSLog::BuildPath(const std::tm& now) {
  const int date = (now.tm_year + 1900) * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
  // A change of calendar day restarts the sequence number at 0, so the path becomes dir + name +
  // yyyymmdd + "_0" + ext.
  if (date != m_nDate) {
    m_nIndex = 0;
    m_nDate = date;
  }
  const int r = std::snprintf(m_szPath, sizeof(m_szPath), "%s%s%d_%d%s", m_szDir, m_szName, m_nDate, m_nIndex, m_szExt);
  if (r < 0 || static_cast<size_t>(r) >= sizeof(m_szPath)) m_szPath[0] = '\0';
}

bool CKSLog::SetFileName(const char* dir, const char* name, const char* ext) {
  CLockGuard guard(m_Lock);
  // One byte less than the buffer leaves room for the slash appended below; a call passing m_szDir
  // itself skips the copy.
  if (dir != m_szDir) CopyText(m_szDir, sizeof(m_szDir) - 1, dir);
  if (m_szDir[0] == '\0') CopyText(m_szDir, sizeof(m_szDir), ".");
  size_t len = std::strlen(m_szDir);
  if (m_szDir[len - 1] != '/' && m_szDir[len - 1] != '\\') {
    m_szDir[len++] = '/';
    m_szDir[len] = '\0';
  }
  // Create every missing level, outermost first.
  for (size_t i = 1; i < len; ++i) {
    if (m_szDir[i] != '/') continue;
    // Each slash is briefly cut to a terminator for mkdir and put back, so "a/b/" makes "a" and
    // then "a/b"; starting at index 1 never hands "/" alone to mkdir.
    m_szDir[i] = '\0';
    if (::mkdir(m_szDir, 0755) != 0 && errno != EEXIST) {
      ACE_ERROR((LM_ERROR, "CTLG: cannot create directory %s: %s\n", m_szDir, std::strerror(errno)));
    }
    m_szDir[i] = '/';
  }
  CopyText(m_szName, sizeof(m_szName), name);
  CopyText(m_szExt, sizeof(m_szExt), ext);
  BuildPath(LocalNow());
  return true;
}

bool CKSLog::OpenFile() {
  m_nMode = 1;
  bool opened;
  {
    CLockGuard guard(m_Lock);
    opened = Open();
  }
  if (opened) Write("CTLG is opened...");
  return opened;
}

void CKSLog::CloseStream() {
  if (m_pFile == nullptr) return;
  m_Lock.AttachFile(-1);
  std::fclose(m_pFile);
  m_pFile = nullptr;
}

bool CKSLog::WriteHeader() {
  if (m_pFile == nullptr) return false;
  if (m_nMode != 1) return true;
  if (m_Header.highWater < m_Header.endOffset) m_Header.highWater = m_Header.endOffset;
  CtlgHeader copy = m_Header;
  // The whole copy is scrambled with the plain key, then its key field is overwritten with the key
  // scrambled by the mixing key, so the mixing key alone recovers the header.
  ctlg::Scramble(&copy, sizeof(copy), m_Header.key, ctlg::kKeyLength);
  std::memcpy(copy.key, m_Header.key, sizeof(copy.key));
  ctlg::Scramble(copy.key, sizeof(copy.key), m_strMixKey.data(), m_strMixKey.size());
  // The stream is unbuffered: positioned writes leave its position alone.
  return ::pwrite(fileno(m_pFile), &copy, sizeof(copy), 0) == static_cast<ssize_t>(sizeof(copy));
}

bool CKSLog::ReadHeader(bool* recognised) {
  *recognised = false;
  if (m_pFile == nullptr) return false;
  CtlgHeader raw;
  if (::pread(fileno(m_pFile), &raw, sizeof(raw), 0) == static_cast<ssize_t>(sizeof(raw))) {
    char key[sizeof(raw.key)];
    std::memcpy(key, raw.key, sizeof(key));
    ctlg::Scramble(key, sizeof(key), m_strMixKey.data(), m_strMixKey.size());
    // The key field gets XORed here too, which is why the recovered key is copied back once the
    // magic matches; a short read or wrong magic leaves m_Header as it was.
    ctlg::Scramble(&raw, sizeof(raw), key, ctlg::kKeyLength);
    if (raw.magic == ctlg::kMagic) {
      std::memcpy(raw.key, key, sizeof(key));
      m_Header = raw;
      *recognised = true;
    }
  }
  std::fseek(m_pFile, m_Header.endOffset, SEEK_SET);
  return true;
}

bool CKSLog::HeaderUsable() const {
  return m_Header.highWater >= m_Header.endOffset && m_Header.headerSize == ctlg::kHeaderSize &&
         m_Header.magic == ctlg::kMagic && std::strncmp(m_Header.ident1, kIdent1, sizeof(m_Header.ident1)) == 0 &&
         std::strncmp(m_Header.ident2, kIdent2, sizeof(m_Header.ident2)) == 0;
}

bool CKSLog::Open() {
  if (m_szPath[0] == '\0') return false;
  if (m_pFile != nullptr) {
    WriteHeader();
    CloseStream();
  }
  const std::tm now = LocalNow();
  for (int bad = 0; bad < kMaxBadFiles; ++bad) {
    struct stat st;
    // Full files are skipped by raising the sequence number until a missing or smaller file is
    // found.
    while (::stat(m_szPath, &st) == 0 && static_cast<uint64_t>(st.st_size) >= m_nMaxFileSize) {
      ++m_nIndex;
      BuildPath(now);
    }
    if (::stat(m_szPath, &st) != 0) {
      std::FILE* f = std::fopen(m_szPath, "ab");
      if (f == nullptr) {
        ACE_ERROR((LM_ERROR, "CTLG: cannot create %s: %s\n", m_szPath, std::strerror(errno)));
        return false;
      }
      std::fclose(f);
      m_pFile = std::fopen(m_szPath, "r+b");
      bool written = false;
      if (m_pFile != nullptr) {
        std::setvbuf(m_pFile, nullptr, _IONBF, 0);
        written = WriteHeader();
        std::fclose(m_pFile);
        m_pFile = nullptr;
      }
      // A full disk: the next sequence number would fail alike, so no file
      // instead of a trail of empty ones.
      if (!written) {
        ACE_ERROR((LM_ERROR, "CTLG: cannot write the header of %s: %s\n", m_szPath, std::strerror(errno)));
        ::unlink(m_szPath);
        return false;
      }
    }
    m_pFile = std::fopen(m_szPath, "r+b");
    if (m_pFile == nullptr) {
      ACE_ERROR((LM_ERROR, "CTLG: cannot open %s: %s\n", m_szPath, std::strerror(errno)));
      return false;
    }
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    m_Lock.AttachFile(fileno(m_pFile));
    // Kept so that a header ReadHeader copied in from a file HeaderUsable then rejects can be
    // thrown away.
    const CtlgHeader before = m_Header;
    // A file shorter than its header cannot be read back: treated as a bad header.
    const bool complete = ::fstat(fileno(m_pFile), &st) == 0 && st.st_size >= ctlg::kHeaderSize;
    bool recognised = false;
    ReadHeader(&recognised);
    // A file whose header passes all checks lends its key and counters, so appending continues
    // after its last record.
    if (complete && recognised && HeaderUsable()) {
      std::fseek(m_pFile, m_Header.endOffset, SEEK_SET);
      return true;
    }
    // A damaged file is left as it is; logging goes on in the next one.
    ACE_ERROR((LM_ERROR, "CTLG: %s has a bad header; going on with the next file\n", m_szPath));
    CloseStream();
    m_Header = before;
    // The next file starts with this writer's key and type table but empty counters.
    ResetCounters();
    ++m_nIndex;
    BuildPath(now);
  }
  return false;
}

bool CKSLog::AppendRecord(const char* text, size_t n, const std::tm& now) {
  if (m_pFile == nullptr || n == 0 || n + ctlg::kRecordPrefix > ctlg::kMaxRecord) return false;
  unsigned char rec[ctlg::kMaxRecord];
  // The length counts type, stamp and text but not itself: for 5 text bytes it holds 25, and the
  // record takes 27 bytes on disk.
  const int16_t length = static_cast<int16_t>(n + 20);
  const int16_t type = 0;
  std::memcpy(rec, &length, 2);
  std::memcpy(rec + 2, &type, 2);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%08d %02d:%02d:%02d", static_cast<int>(ctlg::TickCount() % 100000000u),
                now.tm_hour, now.tm_min, now.tm_sec);
  std::memset(rec + 4, 0, ctlg::kStampSize);
  std::memcpy(rec + 4, stamp, ctlg::kStampSize - 1);
  std::memcpy(rec + ctlg::kRecordPrefix, text, n);
  // Only bytes from the type onward are scrambled; the two length bytes stay plain.
  ctlg::Scramble(rec + 2, n + 20, m_Header.key, ctlg::kKeyLength);
  const size_t size = n + ctlg::kRecordPrefix;
  // On a short write the counters stay as they were, so the next record is written from the same
  // offset.
  if (::pwrite(fileno(m_pFile), rec, size, m_Header.endOffset) != static_cast<ssize_t>(size)) return false;
  m_Header.endOffset += static_cast<uint32_t>(n + ctlg::kRecordPrefix);
  ++m_Header.recordCount;
  m_Header.highWater = m_Header.endOffset;
  return true;
}

bool CKSLog::Write(const char* format, ...) {
  if (!m_bEnabled) return true;
  CLockGuard guard(m_Lock);
  if (m_pFile == nullptr) return false;
  if (m_nMode != 1) return true;

  const std::tm now = LocalNow();
  char oldPath[sizeof(m_szPath)];
  std::memcpy(oldPath, m_szPath, sizeof(oldPath));
  // A file at or above the size limit moves to the next sequence number; BuildPath resets it to 0
  // when the day has changed.
  if (m_Header.endOffset >= m_nMaxFileSize) ++m_nIndex;
  BuildPath(now);
  // Only a changed path closes the old file with its final header and opens the new one with fresh
  // counters; if that Open fails, m_pFile is null and AppendRecord returns false.
  if (std::strcmp(oldPath, m_szPath) != 0) {
    WriteHeader();
    CloseStream();
    ResetCounters();
    Open();
  }

  char text[1024];
  va_list ap;
  va_start(ap, format);
  const int r = std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  // vsnprintf returns the untruncated length, so it is clamped to the 1023 bytes actually in the
  // buffer.
  size_t n = r < 0 ? 0 : std::min<size_t>(static_cast<size_t>(r), sizeof(text) - 1);
  // An overlong line is kept, cut to what a record holds.
  n = ctlg::GbkFit(text, n, ctlg::kMaxText);
  return AppendRecord(text, n, now);
}

bool CKSLog::Flush() {
  CLockGuard guard(m_Lock);
  return WriteHeader();
}

bool CKSLog::Close() {
  Write("CTLG is closed!");
  CLockGuard guard(m_Lock);
  WriteHeader();
  CloseStream();
  // The fresh header brings a new key and clears the path, so the next OpenFile fails until
  // SetFileName is called again.
  InitHeader();
  return true;
}
