// Parts shared by the terminal's and the library's log front ends: the queued
// record, the double-buffered queue and the writer thread.
#pragma once

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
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
// A packed record (kPackedLevel) is turned into its text first.
void EmitRecord(const LogRecord& r, int configuredLevel, CKSLog& writer);

// A line kept as its parts, queued as they are and turned into text by the
// writer thread: a thread that logs a line per order (a group order's
// caller) copies a few fields instead of printing numbers. Its text is what
// printf would write: %s, %c, %d, %.*f. Held in a record's text field, so
// at most kMaxRecordText bytes: a part that does not fit is left out (a
// short line of a few fields never comes near).
class PackedLine {
 public:
  PackedLine& Text(const char* text);
  PackedLine& Char(char c);
  PackedLine& Int(int32_t value);
  PackedLine& Fixed(double value, int digits);
  const char* Data() const { return m_data; }
  size_t Size() const { return m_size; }
  // The line's text (UnpackLine).
  size_t ToText(char* out, size_t size) const;

 private:
  // Room for a part of tag and bytes after it, or nullptr when it does not fit.
  char* Part(char tag, size_t bytes);
  char m_data[kMaxRecordText];
  size_t m_size = 0;
};
// The level bit of a record whose text is a PackedLine's parts.
constexpr int32_t kPackedLevel = 0x40000000;
// The text of a PackedLine's bytes (at most available of them), NUL-terminated
// in out (at most size - 1 characters); returns its length.
size_t UnpackLine(const char* packed, size_t available, char* out, size_t size);
}  // namespace logfront

// Two FIFO queues: producers append to the front one under a short lock; the
// writer thread swaps them and writes the back one without the lock. Records
// live in reused blocks, so a long queue never moves records around.
class CLogQueue {
 public:
  // kFull: refused, the first refusal since the writer last reported the
  // count (worth telling the caller's console); kDropped: refused and only
  // counted.
  enum class PushResult { kQueued, kFull, kDropped, kClosed };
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
  // A line budget over time: at most burst lines at once, refilled at
  // perSecond lines a second; lines beyond it are refused and counted.
  // 0 lines a second: no budget.
  void SetBudget(uint32_t perSecond, uint32_t burst);
  // Refused lines since the last call (writer side).
  uint64_t TakeDropped();

  // Writer side: sleeps until a line is queued or Wake() is called; returns
  // at once when stop is set or lines are waiting.
  void WaitForLines(const std::atomic<bool>& stop);
  // Ends a WaitForLines (after the caller has set its stop flag).
  void Wake();

  // Writer thread only. Never waits for the lock: kBusy when a producer holds it.
  // On kTaken the records are in the back queue, oldest first.
  TakeResult TryTake();
  // Writer side at the end: refuse further pushes and take what is queued.
  void CloseAndTake();
  void Reopen();
  // Writer thread only: visit the back queue oldest first, then empty it. A
  // visitor that returns false ends the visit: that record and the rest are
  // dropped, and their number is returned.
  template <typename F>
  size_t DrainBack(F&& visit) {
    LogRecord r;
    size_t left = 0;
    bool go = true;
    for (auto& block : m_Back) {
      size_t pos = 0;
      while (pos < block->used) {
        pos = block->Read(pos, r);
        if (!go) {
          ++left;
        } else if constexpr (std::is_same_v<decltype(visit(r)), bool>) {
          go = visit(r);
          left += !go;  // the record it refused is dropped too
        } else {
          visit(r);
        }
      }
    }
    Recycle();
    return left;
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

  // Under m_Lock: whether a line may join now (the budget).
  bool WithinBudget();
  void AppendLocked(int32_t level, const char* stamp, size_t stampLen, const char* text, size_t textLen);

  std::mutex m_Lock;
  std::condition_variable m_Queued;  // a line joined an empty queue, or Wake
  bool m_bWriterAsleep = false;
  bool m_bWoken = false;
  uint64_t m_nDropped = 0;
  uint32_t m_nPerSecond = 0;
  uint32_t m_nBurst = 0;
  double m_dTokens = 0;
  std::chrono::steady_clock::time_point m_LastRefill;
  BlockList m_Front;
  BlockList m_Back;
  BlockList m_Spare;
  size_t m_nFrontCount = 0;
  std::atomic<size_t> m_nCount{0};
  uint32_t m_nLimit;
  bool m_bClosed = false;
};

// The writer thread of a front end. It sleeps while the queue is empty; the
// first line queued wakes it, and it writes that line and those that follow
// within the 100 ms cycle as one batch. Stop() joins it after it has written
// what was queued before the stop; with a stop wait, for at most that long:
// what is left then is dropped and counted in a last line.
class CLogWriterThread : public ACE_Task_Base {
 public:
  static constexpr std::chrono::milliseconds kNoStopWait{0};

  CLogWriterThread(const char* name, uint32_t queueLimit, std::chrono::milliseconds stopWait = kNoStopWait);
  ~CLogWriterThread() override;

  void Configure(CLogQueue* queue, CKSLog* writer, int level);
  bool Start();
  void Stop();
  int svc() override;

 private:
  // Writes the back queue; past the stop's deadline the rest is dropped.
  void WriteBack();
  // A line with the count of lines refused or dropped since the last one.
  void WriteDropped(uint64_t count);
  bool SleepCycle();

  const char* m_szName;
  uint32_t m_nQueueLimit;
  std::chrono::milliseconds m_StopWait;
  CLogQueue* m_pQueue = nullptr;
  CKSLog* m_pWriter = nullptr;
  int m_nLevel = 0;
  bool m_bRunning = false;
  std::atomic<bool> m_bStop{false};
  std::atomic<int64_t> m_nStopDeadline{0};  // steady clock, ns; set before m_bStop
  std::mutex m_WakeLock;
  std::condition_variable m_Wake;
  ACE_Thread_Manager m_ThreadManager;  // own manager: ACE's exit code never waits on this thread
};
