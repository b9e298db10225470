// The terminal's log front end. PrintLog formats a line and queues it; LogThread
// writes the queue in batches of up to 100 ms to the console log (ACE_Log_Msg) and to the day's
// CTLG file "log/Kestrum<yyyymmdd>_<n>.ctlg".
#pragma once

class CKSLog;

// printf-style; any thread; returns once the line is queued. The text is cut to
// 1023 characters. Lines logged while no CLog exists go nowhere. Never log a
// password: the file's scrambling is obfuscation, not secrecy.
void PrintLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs text (taken as is, no formatting) at the configured level.
void WriteLogDefault(const char* text);
// Logs text at level: queued in mode 1, written by the caller in mode 0.
void WriteLog(int level, const char* text);

// One per process, made by CGlobleData's constructor ("Kestrum", 3, 1, 0, "log")
// and deleted by its destructor. Construction opens the day's file and starts
// LogThread; destruction stops and joins LogThread, which first writes every
// line queued before, then closes the file. Lines logged afterwards go nowhere.
// The thread flag is kept for callers; the thread is always joined.
class CLog {
 public:
  CLog(const char* name, int level, int mode, int threadFlag, const char* dir);
  virtual ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  bool Init(const char* name, int level, int mode, int threadFlag, const char* dir);

  // The process's CTLG writer (settings such as the roll-over size).
  static CKSLog& Writer();
};
