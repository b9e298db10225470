#include "Log.h"

#include <ace/Log_Msg.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "KSLog.h"
#include "LogThread.h"

namespace {
constexpr uint32_t kQueueLimit = 4294967295u;

// Process-wide state, built before main in this order: writer, thread, queue.
// It is never freed, so a CLog deleted late in exit still finds it; the exit
// guard below stops the thread and closes the file if no CLog did.
struct LogState {
  std::atomic<int> level{0};
  std::atomic<int> mode{0};
  CKSLog writer;
  LogThread thread;
  CLogQueue queue{kQueueLimit};
  std::mutex life;
  bool open = false;
};

LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

void Shutdown() {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.life);
  if (!s.open) return;
  s.open = false;
  s.thread.Stop();
  s.level.store(0);
  s.mode.store(0);
  s.writer.Close();
}

struct ExitGuard {
  ExitGuard() { State(); }
  ~ExitGuard() { Shutdown(); }
} g_ExitGuard;
}  // namespace

LogThread::LogThread() : CLogWriterThread("LogThread", kQueueLimit) {}

void PrintLog(const char* format, ...) {
  LogState& s = State();
  if (s.level.load(std::memory_order_relaxed) < 1) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  logfront::FormatLine(text, sizeof(text), format, ap);
  va_end(ap);
  WriteLogDefault(text);
}

void WriteLogDefault(const char* text) {
  const int level = State().level.load(std::memory_order_relaxed);
  if (level < 1) return;
  WriteLog(level, text);
}

void WriteLog(int level, const char* text) {
  LogState& s = State();
  const int configured = s.level.load(std::memory_order_relaxed);
  if (level > configured) return;
  const int mode = s.mode.load(std::memory_order_relaxed);
  if (mode != 0 && mode != 1) return;
  if (mode == 0) {
    LogRecord r;
    logfront::FillRecord(r, level, text);
    logfront::EmitRecord(r, configured, s.writer);
    return;
  }
  // Queued packed straight from the caller's text: no record is built.
  char stamp[logfront::kStampSize];
  const size_t stampLen = logfront::MakeStamp(stamp);
  const size_t textLen = logfront::RecordTextLength(text);
  if (s.queue.Push(level, stamp, stampLen, text, textLen) == CLogQueue::PushResult::kFull)
    ACE_ERROR((LM_ERROR, "WriteLog error, maybe queue is full(%s %.*s)\n", stamp, static_cast<int>(textLen), text));
}

CLog::CLog(const char* name, int level, int mode, int threadFlag, const char* dir) {
  Init(name, level, mode, threadFlag, dir);
}

CLog::~CLog() { Shutdown(); }

bool CLog::Init(const char* name, int level, int mode, int /*threadFlag*/, const char* dir) {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.life);
  if (s.open) {
    s.thread.Stop();
    s.writer.Close();
  }
  s.open = true;
  s.writer.SetFileName(dir, name, ".ctlg");
  s.writer.OpenFile();
  if (mode == 1) {
    s.thread.Configure(&s.queue, &s.writer, level);
    s.thread.Start();
  }
  // Callers start queueing only once the thread takes the queue.
  s.mode.store(mode);
  s.level.store(level);
  return true;
}

CKSLog& CLog::Writer() { return State().writer; }
