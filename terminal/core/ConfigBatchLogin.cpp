// The client-account list "batchloginconfig.dat": an int32 count and 0x0A,
// then per account its 128-byte record and 0x0A; the password field is
// enciphered with DES-ECB. An empty list is an empty file.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Config.h"
#include "ConfigFileUtil.h"
#include "DES.h"
#include "Log.h"

namespace {

const char kBatchLoginFile[] = "batchloginconfig.dat";
const unsigned kRecordSize = 128;
const unsigned kPasswordOffset = 32;
const unsigned kPasswordSize = 32;
const char kSeparator = 0x0A;
// Holds passwords, even enciphered: owner only.
const unsigned kBatchLoginMode = 0600;

static_assert(sizeof(BatchLoginItem) == kRecordSize, "BatchLoginItem is the 128-byte record");

// A password field deciphered with the right key is text followed only by
// zero padding; with another key it is noise. Control bytes never come from
// the password box, which makes a false match of noise very unlikely.
bool IsPasswordField(const unsigned char* field) {
  unsigned i = 0;
  while (i < kPasswordSize && field[i] != 0) {
    if (field[i] < 0x20 || field[i] == 0x7F) return false;
    ++i;
  }
  for (; i < kPasswordSize; ++i) {
    if (field[i] != 0) return false;
  }
  return true;
}

}  // namespace

bool CConfig::LoadBatchLoginConfig() {
  std::string path = FilePath(kBatchLoginFile);
  if (configfile::StatFile(path) == configfile::FILE_NOT_REGULAR) {
    configfile::Log("client-account list %s is not a regular file: the list starts empty", path.c_str());
    return false;
  }
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    configfile::Log("client-account list %s is missing: the list starts empty", path.c_str());
    return false;
  }
  unsigned char header[5];
  size_t got = fread(header, 1, sizeof(header), f);
  if (got == 0) {
    fclose(f);
    return true;
  }
  if (got < 4) {
    configfile::Log("client-account list %s is cut short in its header: the list starts empty", path.c_str());
    m_setCorrupt.insert(kBatchLoginFile);
    fclose(f);
    return true;
  }
  const int32_t count =
      static_cast<int32_t>(static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
                           (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24));
  // The count only checks the records: every whole record in the file is
  // read, since one damaged count must not cost the accounts behind it.
  CDES des;
  int32_t records = 0;
  int32_t refused = 0;
  bool cutRecord = false;
  std::vector<BatchLoginItem> items;
  for (;;) {
    unsigned char record[kRecordSize];
    memset(record, 0, sizeof(record));
    size_t n = fread(record, 1, sizeof(record), f);
    if (n != sizeof(record)) {
      cutRecord = n != 0;
      break;
    }
    ++records;
    des.RunDes(true, false, record + kPasswordOffset, record + kPasswordOffset, kPasswordSize, m_AccountKey,
               sizeof(m_AccountKey));
    if (!IsPasswordField(record + kPasswordOffset)) {
      if (records == 1) {
        // Saving garbage passwords back would lose the good ones for good.
        configfile::Log(
            "client-account list %s was enciphered with another account key "
            "(KESTRUM_ACCOUNT_KEY): the list starts empty and the file is kept as it is",
            path.c_str());
        m_setCorrupt.insert(kBatchLoginFile);
        fclose(f);
        return true;
      }
      ++refused;
    } else {
      BatchLoginItem item;
      memcpy(&item, record, sizeof(item));
      // A field may come without its terminator; it never reads past itself.
      item.account_no[sizeof(item.account_no) - 1] = '\0';
      item.password[sizeof(item.password) - 1] = '\0';
      item.name[sizeof(item.name) - 1] = '\0';
      items.push_back(item);
    }
    unsigned char sep;
    if (fread(&sep, 1, 1, f) != 1) break;
  }
  fclose(f);
  size_t before = m_mapBatchLogin.Size();
  for (const BatchLoginItem& item : items)
    m_mapBatchLogin.Set(configfile::FieldText(item.account_no, sizeof(item.account_no)), item);
  const bool repeated = m_mapBatchLogin.Size() - before < items.size();
  if (count != records || cutRecord || refused != 0 || repeated) {
    if (records < count)
      configfile::Log("client-account list %s holds %d of its %d accounts", path.c_str(), records, count);
    else
      configfile::Log("client-account list %s says %d accounts but holds %d", path.c_str(), count, records);
    configfile::Log(
        "client-account list %s is damaged (%d unreadable, %s cut record, %s repeated account): "
        "its %d readable accounts are loaded; the file is kept as %s.bad when the settings are saved",
        path.c_str(), refused, cutRecord ? "a" : "no", repeated ? "a" : "no", static_cast<int>(items.size()),
        path.c_str());
    m_setCorrupt.insert(kBatchLoginFile);
  }
  return true;
}

void CConfig::SaveBatchLoginConfig() {
  CLockMap<std::string, BatchLoginItem>::Map accounts = m_mapBatchLogin.Snapshot();
  if (m_setCorrupt.count(kBatchLoginFile) != 0) {
    // A list refused or damaged at load is never overwritten: with no
    // accounts to write it stays in place, otherwise it is set aside first.
    if (accounts.empty()) {
      configfile::Log("client-account list %s left unchanged: it was not read", FilePath(kBatchLoginFile).c_str());
      return;
    }
    PreserveCorrupt(kBatchLoginFile);
    if (configfile::StatFile(FilePath(kBatchLoginFile)) != configfile::FILE_MISSING) {
      configfile::Log("client-account list %s could not be set aside: the accounts are not saved",
                      FilePath(kBatchLoginFile).c_str());
      return;
    }
  }
  std::string data;
  if (!accounts.empty()) {
    uint32_t count = static_cast<uint32_t>(accounts.size());
    for (int i = 0; i < 4; ++i) data += static_cast<char>((count >> (8 * i)) & 0xFF);
    data += kSeparator;
    CDES des;
    for (const auto& entry : accounts) {
      // Each field terminated and zero-padded, whatever the dialogs left behind it.
      BatchLoginItem item;
      const BatchLoginItem& from = entry.second;
      using configfile::CopyField;
      using configfile::FieldText;
      CopyField(item.account_no, sizeof(item.account_no), FieldText(from.account_no, sizeof(from.account_no)).c_str());
      CopyField(item.password, sizeof(item.password), FieldText(from.password, sizeof(from.password)).c_str());
      CopyField(item.name, sizeof(item.name), FieldText(from.name, sizeof(from.name)).c_str());
      unsigned char record[kRecordSize];
      memcpy(record, &item, sizeof(record));
      des.RunDes(false, false, record + kPasswordOffset, record + kPasswordOffset, kPasswordSize, m_AccountKey,
                 sizeof(m_AccountKey));
      data.append(reinterpret_cast<const char*>(record), sizeof(record));
      data += kSeparator;
    }
  }
  configfile::WriteFileAtomic(FilePath(kBatchLoginFile), data, kBatchLoginMode);
}
