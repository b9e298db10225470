// The trading library's log: its own CTLG files "log/kestrumapi<yyyymmdd>_<n>.ctlg",
// written by BaseLogThread in batches of up to 100 ms.
#pragma once

#include <chrono>
#include <cstdint>

#include "KSLog.h"
#include "LogFront.h"

// printf-style; any thread; returns once the line is queued. The text is cut to
// 1023 characters and goes to the live CBaseLog. Never log a password: the
// file's scrambling is obfuscation, not secrecy. While none exists (before the dispatcher makes it, after it
// is deleted) the line goes to standard error instead.
void ApiWriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for finished text (not a format) of at most 1023 characters: what
// ApiWriteLog("%s", text) does, without formatting the text again.
void ApiWriteLogText(const char* text);
// The same for a line of parts: the log's writer thread turns it into text.
void ApiWritePackedLog(const logfront::PackedLine& line);

// What the library's log keeps, so that a flood of lines (a front that floods
// returns) neither fills the memory nor the disk: at most kApiLogCycleLines
// lines wait per 100 ms cycle (about 11 MB at the longest lines), and lines
// beyond a budget of kApiLogBurstLines at once, refilled at
// kApiLogLinesPerSecond, are refused. Refused lines are counted, and the
// count is written as a line of its own.
constexpr uint32_t kApiLogCycleLines = 10000;
constexpr uint32_t kApiLogLinesPerSecond = 1000;
constexpr uint32_t kApiLogBurstLines = 100000;
// How long the end of the log waits for lines still queued.
constexpr std::chrono::milliseconds kApiLogStopWait{2000};

// The library's writer thread.
class BaseLogThread : public CLogWriterThread {
 public:
  BaseLogThread();
};

// Made once by CTradeDispatcher's constructor and deleted by its destructor.
// The constructor opens the day's file and starts BaseLogThread, then becomes
// the log that ApiWriteLog uses (the first live one, if several are made).
// The destructor detaches it from ApiWriteLog, waits for calls in progress,
// stops and joins the thread after it has written the queued lines (for at
// most kApiLogStopWait), and closes the file.
class CBaseLog {
 public:
  CBaseLog();  // level 3, queued, directory "log", name "kestrumapi"
  CBaseLog(const char* dir, const char* name);
  virtual ~CBaseLog();
  CBaseLog(const CBaseLog&) = delete;
  CBaseLog& operator=(const CBaseLog&) = delete;

  // Logs text (not a format) at this log's level.
  void Log(const char* text);
  void WriteLog(int level, const char* text);
  void LogPacked(const logfront::PackedLine& line);

  CKSLog& Writer() { return m_Writer; }

 private:
  int m_nLevel = 3;
  int m_nMode = 1;
  CKSLog m_Writer;
  CLogQueue m_Queues{kApiLogCycleLines};
  BaseLogThread m_Thread;
};
