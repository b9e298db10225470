// Placeholder until the CTLG writer lands: lines go to standard error.
#include <cstdarg>
#include <cstdio>

#include "BaseLog.h"
#include "Log.h"

void PrintLog(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}

void ApiWriteLog(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  va_end(ap);
}
