#include "ConfigFileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Log.h"

namespace configfile {

namespace {
std::atomic<LogObserver> g_observer{nullptr};
}

void Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  PrintLog("%s", line);
  LogObserver observer = g_observer.load();
  if (observer != nullptr) observer(line);
}

void SetLogObserver(LogObserver observer) { g_observer = observer; }

void CopyField(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  memset(dst, 0, size);
  if (src == nullptr) return;
  size_t len = strnlen(src, size - 1);
  memcpy(dst, src, len);
}

std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

FileState StatFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FILE_MISSING;
  if (!S_ISREG(st.st_mode)) return FILE_NOT_REGULAR;
  return st.st_size == 0 ? FILE_EMPTY : FILE_PRESENT;
}

bool ReadFile(const std::string& path, std::string& data, size_t maxSize) {
  data.clear();
  if (StatFile(path) == FILE_MISSING || StatFile(path) == FILE_NOT_REGULAR) return false;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[8192];
  size_t n;
  bool ok = true;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
    if (data.size() + n > maxSize) {
      ok = false;
      break;
    }
    data.append(buf, n);
  }
  if (ferror(f)) ok = false;
  fclose(f);
  return ok;
}

int Atoi(const char* text) {
  if (text == nullptr) return 0;
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
  std::string reason;
  if (WriteFileAtomic(path, data, mode, &reason)) return true;
  Log("cannot write %s: %s; the old file stays", path.c_str(), reason.c_str());
  return false;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode, std::string* reason) {
  std::string tmp = path + ".tmpXXXXXX";
  int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    *reason = strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const char* p = data.data();
  size_t left = data.size();
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  int err = errno;
  if (close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    unlink(tmp.c_str());
    *reason = strerror(err != 0 ? err : EIO);
  }
  return ok;
}

}  // namespace configfile
