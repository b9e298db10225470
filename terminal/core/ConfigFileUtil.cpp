/*
 * Helpers for the settings store: logging, fixed-size text fields, file state, bounded reads,
 * clamped number parsing, atomic writes and a depth check run before XML parsing. Log formats one
 * line and hands it to PrintLog and to an observer that SetLogObserver can swap at any time.
 * XmlNestingWithin uses SkipPast and SkipTag to step over comments, CDATA, declarations and quoted
 * attribute values while it counts open elements. ReadFile caps what it reads at maxSize, and
 * WriteFileAtomic logs atomicfile's reason whenever the old file stays in place.
 */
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

#include "AtomicFile.h"
#include "Log.h"

namespace configfile {

namespace {
std::atomic<LogObserver> g_observer{nullptr};
}

void Log(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts any line longer than 1023 bytes and always terminates it, so observers never
  // see more than the buffer holds.
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  PrintLog("%s", line);
  // The observer is loaded once, so a SetLogObserver running at the same time cannot change it
  // between the null test and the call.
  LogObserver observer = g_observer.load();
  if (observer != nullptr) observer(line);
}

void SetLogObserver(LogObserver observer) { g_observer = observer; }

namespace {

// Past the first occurrence of end at or after p, or at the terminating zero.
const char* SkipPast(const char* p, const char* end) {
  const char* found = strstr(p, end);
  return found != nullptr ? found + strlen(end) : p + strlen(p);
}

// Past the '>' that closes a tag starting at p (quoted values may hold '>').
// Sets selfClosing when the tag ends in "/>".
const char* SkipTag(const char* p, bool* selfClosing) {
  char quote = 0;
  char last = 0;
  for (; *p != '\0'; ++p) {
    if (quote != 0) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == '>') {
      if (selfClosing != nullptr) *selfClosing = last == '/';
      return p + 1;
    }
    // last is the latest non-blank byte outside quotes, so "<a x='1' / >" still counts as
    // self-closing; a closing quote itself becomes last.
    if (quote == 0 && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') last = *p;
  }
  // A tag with no '>' runs to the terminator, and the caller's loop then ends.
  return p;
}

}  // namespace

bool XmlNestingWithin(const char* text, int maxDepth) {
  int depth = 0;
  const char* p = text;
  while (*p != '\0') {
    if (*p != '<') {
      ++p;
      continue;
    }
    if (strncmp(p, "<!--", 4) == 0) {
      // A comment with no "-->" swallows the rest of the text, so nothing after it is counted.
      p = SkipPast(p + 4, "-->");
    } else if (strncmp(p, "<![CDATA[", 9) == 0) {
      p = SkipPast(p + 9, "]]>");
    } else if (p[1] == '!' || p[1] == '?') {
      p = SkipPast(p + 2, ">");
    } else if (p[1] == '/') {
      // Depth never drops below zero, so stray close tags cannot build up credit that lets deeper
      // nesting through later.
      if (depth > 0) --depth;
      p = SkipTag(p + 2, nullptr);
    } else {
      bool selfClosing = false;
      p = SkipTag(p + 1, &selfClosing);
      // An open tag counts even when cut short: the parser descends before it
      // finds the end.
      if (!selfClosing && ++depth > maxDepth) return false;
    }
  }
  return true;
}

void CopyField(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  // The whole field is zeroed before the copy, so no stale bytes stay after a shorter value; with
  // size 0 nothing is written at all.
  memset(dst, 0, size);
  if (src == nullptr) return;
  // strnlen stops at size - 1, so src need not end inside the field. With size 4 and "abcdef", the
  // field holds "abc" followed by a zero.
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
    // The size is checked before appending, so data never grows past maxSize. A file of exactly
    // maxSize passes; a larger one returns false, and data keeps the bytes already read.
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
  // On overflow strtol returns LONG_MAX or LONG_MIN, and the clamps turn those into INT_MAX or
  // INT_MIN. Where long is 64-bit, "3000000000" becomes INT_MAX.
  long value = strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode) {
  std::string reason;
  if (atomicfile::WriteFile(path, data, mode, &reason)) return true;
  Log("cannot write %s; the old file stays", reason.c_str());
  return false;
}

}  // namespace configfile
