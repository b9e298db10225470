/*
 * Routes the library's log lines from any thread to the one live CBaseLog, or to standard error
 * while none is registered. A CBaseLog either builds and writes a record at once (mode 0) or, in
 * mode 1, stamps the line and pushes it onto its CLogQueue for BaseLogThread to write through the
 * CKSLog writer. g_InstanceLock ties the two sides: the free functions hold it shared for each
 * call, while construction and destruction take it exclusively to register or detach the instance.
 */
#include "BaseLog.h"

#include <ace/Log_Msg.h>

#include <cstdarg>
#include <cstdio>
#include <shared_mutex>

namespace {
// ApiWriteLog's way to the live log; held shared for the length of one call so
// that the log is never deleted under a caller.
std::shared_mutex g_InstanceLock;
// Set only by the first CBaseLog constructed while none is live, and cleared only by that same
// object's destructor.
CBaseLog* g_pInstance = nullptr;
}  // namespace

BaseLogThread::BaseLogThread() : CLogWriterThread("BaseLogThread", kApiLogCycleLines, kApiLogStopWait) {}

void ApiWriteLog(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  logfront::FormatLine(text, sizeof(text), format, ap);
  va_end(ap);
  ApiWriteLogText(text);
}

void ApiWriteLogText(const char* text) {
  std::shared_lock<std::shared_mutex> guard(g_InstanceLock);
  if (g_pInstance != nullptr) {
    g_pInstance->Log(text);
  } else {
    std::fprintf(stderr, "kestrumapi: %s\n", text);
  }
}

void ApiWritePackedLog(const logfront::PackedLine& line) {
  std::shared_lock<std::shared_mutex> guard(g_InstanceLock);
  if (g_pInstance != nullptr) {
    g_pInstance->LogPacked(line);
    return;
  }
  // No writer thread is reachable here to expand the parts, so the line is rendered to text in
  // place.
  char text[logfront::kMaxFormatted + 1];
  line.ToText(text, sizeof text);
  std::fprintf(stderr, "kestrumapi: %s\n", text);
}

CBaseLog::CBaseLog() : CBaseLog("log", "kestrumapi") {}

CBaseLog::CBaseLog(const char* dir, const char* name) {
  m_nLevel = 3;
  m_nMode = 1;
  m_Writer.SetFileName(dir, name, ".ctlg");
  m_Writer.OpenFile();
  m_Queues.SetBudget(kApiLogLinesPerSecond, kApiLogBurstLines);
  if (m_nMode == 1) {
    m_Thread.Configure(&m_Queues, &m_Writer, m_nLevel);
    m_Thread.Start();
  }
  // Registered last, after the file is open and the thread runs, so a caller that finds the
  // pointer can queue at once.
  std::unique_lock<std::shared_mutex> guard(g_InstanceLock);
  if (g_pInstance == nullptr) g_pInstance = this;
}

CBaseLog::~CBaseLog() {
  {
    // Detached before the thread stops: the exclusive lock waits for every call holding it shared,
    // so no ApiWriteLog call reaches this log after Stop.
    std::unique_lock<std::shared_mutex> guard(g_InstanceLock);
    if (g_pInstance == this) g_pInstance = nullptr;
  }
  if (m_nMode == 1) m_Thread.Stop();
  m_Writer.Close();
}

void CBaseLog::Log(const char* text) {
  if (m_nLevel < 1) return;
  WriteLog(m_nLevel, text);
}

void CBaseLog::LogPacked(const logfront::PackedLine& line) {
  if (m_nLevel < 1 || line.Size() == 0) return;
  if (m_nMode != 1) {
    char text[logfront::kMaxFormatted + 1];
    line.ToText(text, sizeof text);
    WriteLog(m_nLevel, text);
    return;
  }
  char stamp[logfront::kStampSize];
  const size_t stampLen = logfront::MakeStamp(stamp);
  // The packed flag ORed into the level tells the writer thread the payload is parts, not text.
  if (m_Queues.Push(m_nLevel | logfront::kPackedLevel, stamp, stampLen, line.Data(), line.Size()) ==
      CLogQueue::PushResult::kFull)
    ACE_ERROR((LM_ERROR, "WriteLog error, maybe queue is full(%s)\n", stamp));
}

void CBaseLog::WriteLog(int level, const char* text) {
  if (m_nLevel < level) return;
  if (m_nMode == 0) {
    LogRecord r;
    logfront::FillRecord(r, level, text);
    logfront::EmitRecord(r, m_nLevel, m_Writer);
  } else if (m_nMode == 1) {
    // Queued packed straight from the caller's text: no record is built.
    char stamp[logfront::kStampSize];
    const size_t stampLen = logfront::MakeStamp(stamp);
    const size_t textLen = logfront::RecordTextLength(text);
    if (m_Queues.Push(level, stamp, stampLen, text, textLen) == CLogQueue::PushResult::kFull)
      ACE_ERROR((LM_ERROR, "WriteLog error, maybe queue is full(%s %.*s)\n", stamp, static_cast<int>(textLen), text));
  }
}
