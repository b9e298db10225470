// Test-side reader of CTLG files, written from the file layout alone, plus
// temp-directory helpers.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ctlgtest {

// Nine-byte key used to mix the 12-byte key field of a header; Decode uses it by default, and
// KSLogTest passes other keys to see which one a file was written with.
constexpr char kBuiltInMixKey[] = "Kq7#Tlg2x";

struct Record {
  int type = -1;
  std::string stamp;
  std::string text;
};

// Filled by Decode from the unscrambled header at fixed offsets; readable becomes true only when
// the records parse exactly up to endOffset.
struct File {
  bool readable = false;
  std::string raw;       // bytes as on disk
  std::string header;    // 560 bytes unscrambled, key field holding the plain key
  std::string plainKey;  // 11 characters
  int magic = 0;
  int typeCount = 0;
  std::string ident1, ident2;
  uint32_t headerSize = 0, endOffset = 0, highWater = 0;
  int32_t recordCount = 0, type15Count = 0;
  int typeId0 = -1, typeEnabled0 = -1;
  std::string typeName0;
  std::vector<Record> records;

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Record& r : records) out.push_back(r.text);
    return out;
  }
};

// Byte from+i is XORed with key[i % period]: period 9 for the mixing key, 11 for the plain key, so
// with period 11 byte 11 uses key[0] again.
inline void Xor(std::string& s, size_t from, size_t len, const std::string& key, size_t period) {
  if (key.empty() || key[0] == '\0') return;
  for (size_t i = 0; i < len; ++i) s[from + i] ^= key[i % period];
}

// memcpy avoids unaligned reads at odd offsets such as 83; values are taken in host byte order.
template <typename T>
T At(const std::string& s, size_t off) {
  T v;
  std::memcpy(&v, s.data() + off, sizeof(T));
  return v;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline File Decode(const std::string& path, const std::string& mixKey = kBuiltInMixKey) {
  File f;
  f.raw = ReadAll(path);
  // Shorter than a header: readable stays false and no field is filled.
  if (f.raw.size() < 560) return f;
  std::string h = f.raw.substr(0, 560);
  // The key field (offsets 28 to 39) is unmixed with the mixing key; its first 11 bytes are the
  // plain key that scrambles the rest of the header and every record body.
  std::string key = h.substr(28, 12);
  Xor(key, 0, 12, mixKey, 9);
  f.plainKey = key.substr(0, 11);
  Xor(h, 0, 560, f.plainKey, 11);
  h.replace(28, 12, key);
  f.header = h;
  f.magic = At<int16_t>(h, 0);
  f.typeCount = At<int16_t>(h, 2);
  f.ident1 = std::string(h.c_str() + 4);
  f.ident2 = std::string(h.c_str() + 16);
  f.headerSize = At<uint32_t>(h, 40);
  f.endOffset = At<uint32_t>(h, 44);
  f.highWater = At<uint32_t>(h, 48);
  f.recordCount = At<int32_t>(h, 52);
  f.type15Count = At<int32_t>(h, 56);
  f.typeId0 = At<int16_t>(h, 60);
  f.typeName0 = std::string(h.c_str() + 62);
  f.typeEnabled0 = At<int16_t>(h, 83);
  // Records are walked only for magic 200 and an end offset inside the file.
  if (f.magic != 200 || f.endOffset > f.raw.size()) return f;
  size_t pos = 560;
  // Each record is a plain 2-byte length, then that many scrambled bytes: type in bytes 0 and 1, a
  // NUL-ended stamp from byte 2, text from byte 20. Each body is unscrambled from key[0]. A length
  // under 20, or one running past endOffset, stops the walk with readable false. E.g. a 17-byte
  // text gives length 37.
  while (pos + 2 <= f.endOffset) {
    const int16_t len = At<int16_t>(f.raw, pos);
    if (len < 20 || pos + 2 + len > f.endOffset) return f;
    std::string body = f.raw.substr(pos + 2, len);
    Xor(body, 0, body.size(), f.plainKey, 11);
    Record r;
    r.type = At<int16_t>(body, 0);
    r.stamp = std::string(body.c_str() + 2);
    r.text = body.substr(20);
    f.records.push_back(r);
    pos += 2 + len;
  }
  // A final position short of endOffset means a trailing fragment under 2 bytes, which also leaves
  // the file unreadable.
  f.readable = pos == f.endOffset;
  return f;
}

// A fresh directory of its own for one test, removed with its files at the end.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/kestrum-log-XXXXXX";
    path_ = ::mkdtemp(templ);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Names of the regular files in dir, sorted by the sequence number before the extension.
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  // Sequence is the number after the last underscore; atoi stops at the dot, so "_12.ctlg" gives
  // 12 and sorts after "_9". Names without an underscore get -1 and come first.
  auto seq = [](const std::string& n) {
    const size_t us = n.rfind('_');
    return us == std::string::npos ? -1 : std::atoi(n.c_str() + us + 1);
  };
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return seq(a) != seq(b) ? seq(a) < seq(b) : a < b; });
  return names;
}

inline std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // -1 lets mktime decide daylight saving, so the given wall-clock time is kept.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The local date as YYYYMMDD, the date part of the log file names.
inline std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

}  // namespace ctlgtest
