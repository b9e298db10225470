// Parts shared by the terminal's and the library's log front ends: the queued
// record, the double-buffered queue and the writer thread.
#pragma once

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CKSLog;

struct LogRecord {
  int32_t level;
  char stamp[50];   // "%02ld:%02ld:%02ld.%06ld(%d|%lu)": local time, process and thread id
  char text[1026];  // at most 1022 characters
};
static_assert(sizeof(LogRecord) == 1080, "LogRecord is 1080 bytes");

namespace logfront {
constexpr size_t kMaxFormatted = 1023;  // what a log call keeps of its formatted text
constexpr size_t kMaxRecordText = 1022;
constexpr uint32_t kNoLimit = 0;
constexpr size_t kStampSize = sizeof(LogRecord::stamp);

// Formats into buf (1024 bytes); an overlong result is cut on a GBK character boundary.
void FormatLine(char* buf, size_t size, const char* format, va_list ap);
// Writes the stamp of this moment and this thread (LogRecord::stamp's format,
// at most 49 characters) and returns its length.
size_t MakeStamp(char (&stamp)[kStampSize]);
// How much of text a record keeps: up to 1022 characters, cut on a GBK
// character boundary.
size_t RecordTextLength(const char* text);
// A record with level, stamp of this moment and this thread, and the text
// cut to 1022 characters on a GBK character boundary.
void FillRecord(LogRecord& r, int level, const char* text);
// The console log gets the record from effective level 1, the CTLG file from 2.
void EmitRecord(const LogRecord& r, int configuredLevel, CKSLog& writer);
}  // namespace logfront

// Two FIFO queues: producers append to the front one under a short lock; the
// writer thread swaps them and writes the back one without the lock. Records
// live in reused blocks, so a long queue never moves records around.
class CLogQueue {
 public:
  enum class PushResult { kQueued, kFull, kClosed };
  enum class TakeResult { kEmpty, kBusy, kTaken };

  explicit CLogQueue(uint32_t limit);
  CLogQueue(const CLogQueue&) = delete;
  CLogQueue& operator=(const CLogQueue&) = delete;

  // Any thread. kFull when the front queue already holds more than the limit
  // (0: no limit); kClosed after CloseAndTake() until Reopen().
  PushResult Push(const LogRecord& r);
  // The same record from its parts, without building a LogRecord: stampLen
  // and textLen as MakeStamp and RecordTextLength give them.
  PushResult Push(int32_t level, const char* stamp, size_t stampLen, const char* text, size_t textLen);
  void SetLimit(uint32_t limit);

  // Writer thread only. Never waits for the lock: kBusy when a producer holds it.
  // On kTaken the records are in the back queue, oldest first.
  TakeResult TryTake();
  // Writer side at the end: refuse further pushes and take what is queued.
  void CloseAndTake();
  void Reopen();
  // Writer thread only: visit the back queue oldest first, then empty it.
  template <typename F>
  void DrainBack(F&& visit) {
    LogRecord r;
    for (auto& block : m_Back) {
      size_t pos = 0;
      while (pos < block->used) {
        pos = block->Read(pos, r);
        visit(r);
      }
    }
    Recycle();
  }

 private:
  // Records are kept packed (level, stamp, text without padding), so a long
  // queue takes little fresh memory.
  struct Block {
    static constexpr size_t kBytes = 64 * 1024 - 64;
    size_t used = 0;
    char data[kBytes];
    bool Append(int32_t level, const char* stamp, size_t stampLen, const char* text, size_t textLen);
    size_t Read(size_t pos, LogRecord& r) const;
  };
  using BlockList = std::vector<std::unique_ptr<Block>>;
  void Recycle();

  std::mutex m_Lock;
  BlockList m_Front;
  BlockList m_Back;
  BlockList m_Spare;
  size_t m_nFrontCount = 0;
  std::atomic<size_t> m_nCount{0};
  uint32_t m_nLimit;
  bool m_bClosed = false;
};

// The writer thread of a front end: every 100 ms writes what was queued; Stop()
// joins it after it has written everything queued before the stop.
class CLogWriterThread : public ACE_Task_Base {
 public:
  CLogWriterThread(const char* name, uint32_t queueLimit);
  ~CLogWriterThread() override;

  void Configure(CLogQueue* queue, CKSLog* writer, int level);
  bool Start();
  void Stop();
  int svc() override;

 private:
  void WriteBack();
  bool SleepCycle();

  const char* m_szName;
  uint32_t m_nQueueLimit;
  CLogQueue* m_pQueue = nullptr;
  CKSLog* m_pWriter = nullptr;
  int m_nLevel = 0;
  bool m_bRunning = false;
  std::atomic<bool> m_bStop{false};
  std::mutex m_WakeLock;
  std::condition_variable m_Wake;
  ACE_Thread_Manager m_ThreadManager;  // own manager: ACE's exit code never waits on this thread
};
