// The terminal's log writer thread (see Log.h).
#pragma once

#include "LogFront.h"

class LogThread : public CLogWriterThread {
 public:
  LogThread();
};
