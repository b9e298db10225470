/*
 * Turns log calls into stamped records and writes them to the console log and the CTLG file,
 * either directly or through a background thread. MakeStamp builds the time and thread stamp from
 * a per-thread cache, and producers push the stamp and text into CLogQueue, which packs records
 * into 64 KB blocks on a front list under a short mutex. CLogWriterThread::svc sleeps in
 * WaitForLines until a line arrives, waits out a 100 ms cycle, swaps front and back with TryTake,
 * and drains the back list into EmitRecord while holding the writer's lock. PackedLine stores
 * typed parts behind a 2-byte size header, and UnpackLine turns them into text when a record
 * carrying kPackedLevel is emitted. Stop sets the deadline and the stop flag, wakes both waits and
 * joins; svc then closes the queue and writes what is left.
 */
#include "LogFront.h"

#include <ace/Log_Msg.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "KSLog.h"

namespace {
// Thread ids are cached per thread; a fork gives every thread a new identity.
std::atomic<unsigned> g_nForkGeneration{0};
// Runs in the child after a fork; raising the generation makes every thread's cached identity
// stale, so the next Identity() call reads pid and tid again.
void OnFork() { g_nForkGeneration.fetch_add(1, std::memory_order_relaxed); }
// Registered during static initialisation; the result is kept only so that the call runs.
[[maybe_unused]] const int g_nAtFork = pthread_atfork(nullptr, nullptr, OnFork);

// generation starts at ~0u so that it differs from the counter's initial 0 on a thread's first
// call; second starts at -1 so that the first stamp formats the clock.
struct ThreadIdentity {
  unsigned generation = ~0u;
  int pid = 0;
  unsigned long tid = 0;
  std::time_t second = -1;
  char clock[32] = {};  // "hh:mm:ss." of that second
  size_t clockLen = 0;
  char tail[48] = {};  // "(pid|tid)"
  size_t tailLen = 0;
};
thread_local ThreadIdentity t_Identity;

// The length snprintf actually stored: 0 on error, and size - 1 on truncation, e.g. r = 60 with
// size 48 gives 47.
size_t Printed(int r, size_t size) {
  if (r < 0) return 0;
  return static_cast<size_t>(r) < size ? static_cast<size_t>(r) : size - 1;
}

ThreadIdentity& Identity() {
  ThreadIdentity& id = t_Identity;
  const unsigned gen = g_nForkGeneration.load(std::memory_order_relaxed);
  // Taken on a thread's first call or after a fork.
  if (id.generation != gen) {
    id.generation = gen;
    id.pid = static_cast<int>(::getpid());
    id.tid = static_cast<unsigned long>(::syscall(SYS_gettid));
    // pid 1234 and tid 1240 give "(1234|1240)", so tailLen is 11.
    id.tailLen = Printed(std::snprintf(id.tail, sizeof(id.tail), "(%d|%lu)", id.pid, id.tid), sizeof(id.tail));
  }
  return id;
}
}  // namespace

namespace logfront {

void FormatLine(char* buf, size_t size, const char* format, va_list ap) {
  // vsnprintf returns the length it needed, so r >= size means the output was cut; e.g. size 1024
  // and r = 1500 keeps 1023 bytes before GbkFit trims them.
  const int r = std::vsnprintf(buf, size, format, ap);
  if (r < 0) {
    buf[0] = '\0';
  } else if (static_cast<size_t>(r) >= size) {
    // The NUL goes at the length GbkFit keeps, so no half of a GBK character is left at the end.
    buf[ctlg::GbkFit(buf, size - 1, size - 1)] = '\0';
  }
}

size_t MakeStamp(char (&stamp)[kStampSize]) {
  ThreadIdentity& id = Identity();
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  // Local time changes only at whole seconds: hh:mm:ss is formatted once per
  // second and thread, the microseconds on every line.
  if (tv.tv_sec != id.second) {
    id.second = tv.tv_sec;
    std::tm local{};
    // localtime_r fills the caller's tm, so threads formatting at the same moment share no state.
    localtime_r(&id.second, &local);
    id.clockLen =
        Printed(std::snprintf(id.clock, sizeof(id.clock), "%02ld:%02ld:%02ld.", static_cast<long>(local.tm_hour),
                              static_cast<long>(local.tm_min), static_cast<long>(local.tm_sec)),
                sizeof(id.clock));
  }
  // Room for the clock (32), a fallback microsecond field (24) and the tail (48), so the copies
  // below stay inside line before the final cut.
  char line[sizeof(id.clock) + 24 + sizeof(id.tail)];
  std::memcpy(line, id.clock, id.clockLen);
  size_t n = id.clockLen;
  long usec = static_cast<long>(tv.tv_usec);
  if (usec >= 0 && usec < 1000000) {
    // Writes six digits right to left: usec 42 gives "000042".
    for (int i = 5; i >= 0; --i) {
      line[n + i] = static_cast<char>('0' + usec % 10);
      usec /= 10;
    }
    n += 6;
  } else {
    // An out-of-range value is printed by snprintf instead.
    n += Printed(std::snprintf(line + n, 24, "%06ld", usec), 24);
  }
  std::memcpy(line + n, id.tail, id.tailLen);
  n += id.tailLen;
  // What "%02ld:%02ld:%02ld.%06ld(%d|%lu)" would leave in the field.
  if (n > kStampSize - 1) n = kStampSize - 1;
  // At most 49 characters plus the NUL fit the 50-byte field.
  std::memcpy(stamp, line, n);
  stamp[n] = '\0';
  return n;
}

size_t RecordTextLength(const char* text) {
  // strnlen reads at most 1023 bytes, enough to tell whether the text exceeds 1022; a
  // 5000-character text measures 1023 and GbkFit then picks the cut.
  const size_t n = strnlen(text, kMaxRecordText + 1);
  // Only a longer text can split a GBK character at the cut.
  return n <= kMaxRecordText ? n : ctlg::GbkFit(text, n, kMaxRecordText);
}

void FillRecord(LogRecord& r, int level, const char* text) {
  // Zeroing leaves text NUL-terminated, since at most 1022 of its 1026 bytes are copied.
  std::memset(&r, 0, sizeof(r));
  r.level = level;
  MakeStamp(r.stamp);
  std::memcpy(r.text, text, RecordTextLength(text));
}

void EmitRecord(const LogRecord& packedOrText, int configuredLevel, CKSLog& writer) {
  LogRecord unpacked;
  const LogRecord* rp = &packedOrText;
  // A packed record has its level bit cleared and its parts expanded to at most 1023 characters,
  // then cut to 1022 the same way RecordTextLength cuts plain text.
  if ((packedOrText.level & kPackedLevel) != 0) {
    unpacked.level = packedOrText.level & ~kPackedLevel;
    std::memcpy(unpacked.stamp, packedOrText.stamp, sizeof unpacked.stamp);
    char text[kMaxFormatted + 1];
    UnpackLine(packedOrText.text, kMaxRecordText, text, sizeof text);
    const size_t n = RecordTextLength(text);
    std::memcpy(unpacked.text, text, n);
    unpacked.text[n] = '\0';
    rp = &unpacked;
  }
  const LogRecord& r = *rp;
  // The larger of the two levels picks the sinks: a level 2 record with configured level 0 goes to
  // both the console and the file.
  const int effective = r.level > configuredLevel ? r.level : configuredLevel;
  if (effective >= 1) ACE_DEBUG((LM_DEBUG, "%s %s\n", r.stamp, r.text));
  if (effective >= 2) {
    writer.Write("%s %s", r.stamp, r.text);
    // Flushed after each record, so the file holds every line written so far.
    writer.Flush();
  }
}

namespace {
enum PartTag : char { kText = 'T', kChar = 'C', kInt = 'I', kFixed = 'F' };
}  // namespace

// Parts: a tag, then a 2-byte length and the bytes (text), the character,
// 4 bytes (int) or 1 byte of digits and 8 (fixed). Lengths and numbers in
// the machine's order: a line never leaves the process that packed it.
// The first two bytes hold the size of the parts that follow (a record's
// text is read back NUL-terminated, and numbers hold zero bytes).
char* PackedLine::Part(char tag, size_t bytes) {
  // The first part reserves the two header bytes.
  if (m_size == 0) m_size = 2;
  // Refused if tag plus payload would pass 1022: at m_size 1015 an Int (5 bytes) fits, a Fixed (10
  // bytes) does not.
  if (m_size + 1 + bytes > kMaxRecordText) return nullptr;
  m_data[m_size] = tag;
  char* part = m_data + m_size + 1;
  m_size += 1 + bytes;
  // The header is rewritten after every part, so Data() always holds a complete line.
  const uint16_t total = static_cast<uint16_t>(m_size - 2);
  std::memcpy(m_data, &total, sizeof total);
  return part;
}

PackedLine& PackedLine::Text(const char* text) {
  const size_t used = m_size == 0 ? 2 : m_size;
  // Leaves three bytes for the tag and the length; with an empty line, room is 1022 - 2 - 3 =
  // 1017.
  const size_t room = used + 3 < kMaxRecordText ? kMaxRecordText - used - 3 : 0;
  const uint16_t n = static_cast<uint16_t>(strnlen(text, std::min(room, kMaxFormatted)));
  // An empty text adds no part.
  if (n == 0) return *this;
  if (char* part = Part(kText, sizeof n + n)) {
    std::memcpy(part, &n, sizeof n);
    std::memcpy(part + sizeof n, text, n);
  }
  return *this;
}

PackedLine& PackedLine::Char(char c) {
  if (char* part = Part(kChar, 1)) *part = c;
  return *this;
}

PackedLine& PackedLine::Int(int32_t value) {
  if (char* part = Part(kInt, sizeof value)) std::memcpy(part, &value, sizeof value);
  return *this;
}

PackedLine& PackedLine::Fixed(double value, int digits) {
  if (char* part = Part(kFixed, 1 + sizeof value)) {
    *part = static_cast<char>(std::clamp(digits, 0, 100));
    std::memcpy(part + 1, &value, sizeof value);
  }
  return *this;
}

size_t PackedLine::ToText(char* out, size_t size) const { return UnpackLine(m_data, m_size, out, size); }

size_t UnpackLine(const char* line, size_t available, char* out, size_t size) {
  // With size 0 nothing is written, not even a NUL.
  if (size == 0) return 0;
  out[0] = '\0';
  uint16_t total;
  if (available < sizeof total) return 0;
  std::memcpy(&total, line, sizeof total);
  const char* packed = line + sizeof total;
  // The header's total is believed only up to the bytes given: a total of 900 with 500 available
  // reads 498.
  const size_t packedSize = std::min<size_t>(total, available - sizeof total);
  size_t n = 0;
  const auto put = [&](const char* text, size_t len) {
    // Caps each copy at what is left of out, so out never exceeds size - 1 characters and later
    // parts add nothing once it is full.
    len = std::min(len, size - 1 - n);
    std::memcpy(out + n, text, len);
    n += len;
  };
  size_t at = 0;
  while (at < packedSize) {
    const char tag = packed[at++];
    // Each branch checks that its payload is all there before reading; a cut-off part falls
    // through to the else and ends the loop.
    if (tag == kText && at + 2 <= packedSize) {
      uint16_t len;
      std::memcpy(&len, packed + at, sizeof len);
      at += sizeof len;
      // A stated length beyond the remaining bytes is shortened to them.
      len = static_cast<uint16_t>(std::min<size_t>(len, packedSize - at));
      put(packed + at, len);
      at += len;
    } else if (tag == kChar && at + 1 <= packedSize) {
      put(packed + at, 1);
      at += 1;
    } else if (tag == kInt && at + 4 <= packedSize) {
      int32_t value;
      std::memcpy(&value, packed + at, sizeof value);
      at += sizeof value;
      char digits[16];
      // An int32 needs at most 11 characters, well inside 16.
      const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
      put(digits, static_cast<size_t>(end.ptr - digits));
    } else if (tag == kFixed && at + 9 <= packedSize) {
      const int digits = static_cast<unsigned char>(packed[at]);
      double value;
      std::memcpy(&value, packed + at + 1, sizeof value);
      at += 9;
      // Correctly rounded, as printf's "%.*f"; a value too long for the
      // buffer is left to printf.
      char text[400];
      const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
      if (end.ec == std::errc()) {
        put(text, static_cast<size_t>(end.ptr - text));
      } else {
        // Reached only when the fixed form needs more than 400 characters; snprintf returns the
        // full length, so the copy is capped at what it stored.
        const int len = std::snprintf(text, sizeof text, "%.*f", digits, value);
        put(text, len < 0 ? 0 : std::min<size_t>(static_cast<size_t>(len), sizeof text - 1));
      }
    } else {
      break;  // not a part this writer packs
    }
  }
  out[n] = '\0';
  return n;
}

}  // namespace logfront

// A limit of 0 means the front count is not capped.
CLogQueue::CLogQueue(uint32_t limit) : m_nLimit(limit) {}

// Layout of one record: 4-byte level, 2-byte stamp length, 2-byte text length, then stamp and text
// with no NUL; a 26-byte stamp and 10-byte text need 42 bytes. A block without room is left
// untouched.
bool CLogQueue::Block::Append(int32_t level, const char* stamp, size_t stampLen, const char* text, size_t textLen) {
  const uint16_t stampLen16 = static_cast<uint16_t>(stampLen);
  const uint16_t textLen16 = static_cast<uint16_t>(textLen);
  const size_t need = sizeof(level) + 2 * sizeof(uint16_t) + stampLen + textLen;
  if (used + need > kBytes) return false;
  char* p = data + used;
  std::memcpy(p, &level, sizeof(level));
  p += sizeof(level);
  std::memcpy(p, &stampLen16, sizeof(stampLen16));
  p += sizeof(stampLen16);
  std::memcpy(p, &textLen16, sizeof(textLen16));
  p += sizeof(textLen16);
  std::memcpy(p, stamp, stampLen);
  std::memcpy(p + stampLen, text, textLen);
  used += need;
  return true;
}

// Appends the NULs Append left out and returns the offset of the next record.
size_t CLogQueue::Block::Read(size_t pos, LogRecord& r) const {
  const char* p = data + pos;
  uint16_t stampLen, textLen;
  std::memcpy(&r.level, p, sizeof(r.level));
  p += sizeof(r.level);
  std::memcpy(&stampLen, p, sizeof(stampLen));
  p += sizeof(stampLen);
  std::memcpy(&textLen, p, sizeof(textLen));
  p += sizeof(textLen);
  std::memcpy(r.stamp, p, stampLen);
  r.stamp[stampLen] = '\0';
  std::memcpy(r.text, p + stampLen, textLen);
  r.text[textLen] = '\0';
  return pos + sizeof(r.level) + 2 * sizeof(uint16_t) + stampLen + textLen;
}

CLogQueue::PushResult CLogQueue::Push(const LogRecord& r) {
  // strnlen stays inside each field, so a field without a NUL is never read past its end.
  return Push(r.level, r.stamp, strnlen(r.stamp, sizeof(r.stamp) - 1), r.text, strnlen(r.text, sizeof(r.text) - 1));
}

CLogQueue::PushResult CLogQueue::Push(int32_t level, const char* stamp, size_t stampLen, const char* text,
                                      size_t textLen) {
  // Read() gives the record back in a LogRecord: no part may outgrow its field.
  if (stampLen > sizeof(LogRecord::stamp) - 1) stampLen = sizeof(LogRecord::stamp) - 1;
  if (textLen > sizeof(LogRecord::text) - 1) textLen = sizeof(LogRecord::text) - 1;
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_bClosed) return PushResult::kClosed;
    // The count before this push is tested: with limit 10 the eleventh line is kept and the
    // twelfth refused. The budget is charged only once the limit passes.
    if ((m_nLimit != 0 && m_nFrontCount > m_nLimit) || !WithinBudget())
      return m_nDropped++ == 0 ? PushResult::kFull : PushResult::kDropped;
    AppendLocked(level, stamp, stampLen, text, textLen);
    // The writer is notified only when it is asleep in WaitForLines, and after the lock is
    // released.
    if (m_bWriterAsleep) {
      m_bWriterAsleep = false;
      wake = true;
    }
  }
  if (wake) m_Queued.notify_one();
  return PushResult::kQueued;
}

void CLogQueue::AppendLocked(int32_t level, const char* stamp, size_t stampLen, const char* text, size_t textLen) {
  // A new block is needed when the front is empty or its last block is full; a spare block is
  // reused before a new one is allocated.
  if (m_Front.empty() || !m_Front.back()->Append(level, stamp, stampLen, text, textLen)) {
    if (m_Spare.empty()) {
      m_Front.push_back(std::unique_ptr<Block>(new Block));
    } else {
      m_Front.push_back(std::move(m_Spare.back()));
      m_Spare.pop_back();
    }
    m_Front.back()->Append(level, stamp, stampLen, text, textLen);
  }
  ++m_nFrontCount;
  // Mirrors the count outside the lock for TryTake's quick check.
  m_nCount.fetch_add(1, std::memory_order_relaxed);
}

void CLogQueue::SetLimit(uint32_t limit) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_nLimit = limit;
}

void CLogQueue::SetBudget(uint32_t perSecond, uint32_t burst) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_nPerSecond = perSecond;
  m_nBurst = burst;
  // The bucket starts full.
  m_dTokens = burst;
  m_LastRefill = std::chrono::steady_clock::now();
}

bool CLogQueue::WithinBudget() {
  if (m_nPerSecond == 0) return true;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - m_LastRefill).count();
  m_LastRefill = now;
  // Token bucket refilled on every call, refused or not: with 100 a second and a burst of 50, 0.2
  // s idle from empty gives 20 tokens.
  m_dTokens = std::min<double>(m_nBurst, m_dTokens + seconds * m_nPerSecond);
  if (m_dTokens < 1) return false;
  m_dTokens -= 1;
  return true;
}

uint64_t CLogQueue::TakeDropped() {
  std::lock_guard<std::mutex> guard(m_Lock);
  const uint64_t n = m_nDropped;
  m_nDropped = 0;
  return n;
}

void CLogQueue::WaitForLines(const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> guard(m_Lock);
  // m_bWoken, set by Wake, is consumed below, so one Wake ends one wait.
  while (m_nFrontCount == 0 && !m_bWoken && !stop.load()) {
    m_bWriterAsleep = true;
    m_Queued.wait(guard);
  }
  m_bWriterAsleep = false;
  m_bWoken = false;
}

void CLogQueue::Wake() {
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_bWoken = true;
  }
  m_Queued.notify_all();
}

CLogQueue::TakeResult CLogQueue::TryTake() {
  // Skips while nothing is queued or the back list still holds records; the relaxed read may miss
  // a line that the next cycle takes.
  if (m_nCount.load(std::memory_order_relaxed) == 0 || !m_Back.empty()) return TakeResult::kEmpty;
  // try_to_lock, so the writer never waits on a producer's lock.
  std::unique_lock<std::mutex> guard(m_Lock, std::try_to_lock);
  if (!guard.owns_lock()) return TakeResult::kBusy;
  // The back list was empty, so the front starts again empty and the back gets every queued block
  // in order.
  m_Front.swap(m_Back);
  m_nFrontCount = 0;
  m_nCount.store(0, std::memory_order_relaxed);
  return TakeResult::kTaken;
}

void CLogQueue::CloseAndTake() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bClosed = true;
  // Appended after anything already in the back list, so order is kept.
  for (auto& block : m_Front) m_Back.push_back(std::move(block));
  m_Front.clear();
  m_nFrontCount = 0;
  m_nCount.store(0, std::memory_order_relaxed);
}

void CLogQueue::Recycle() {
  // Keep a few blocks for the next cycles; a burst's memory goes back.
  constexpr size_t kKeep = 32;
  std::lock_guard<std::mutex> guard(m_Lock);
  for (auto& block : m_Back) {
    if (m_Spare.size() >= kKeep) break;
    // used reset so the block is refilled from its start; blocks past 32 are freed by the clear
    // below.
    block->used = 0;
    m_Spare.push_back(std::move(block));
  }
  m_Back.clear();
}

void CLogQueue::Reopen() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bClosed = false;
}

CLogWriterThread::CLogWriterThread(const char* name, uint32_t queueLimit, std::chrono::milliseconds stopWait)
    : ACE_Task_Base(&m_ThreadManager), m_szName(name), m_nQueueLimit(queueLimit), m_StopWait(stopWait) {}

CLogWriterThread::~CLogWriterThread() { Stop(); }

void CLogWriterThread::Configure(CLogQueue* queue, CKSLog* writer, int level) {
  m_pQueue = queue;
  m_pWriter = writer;
  m_nLevel = level;
}

bool CLogWriterThread::Start() {
  if (m_bRunning || m_pQueue == nullptr || m_pWriter == nullptr) return false;
  m_bStop.store(false);
  // Reopens a queue closed by an earlier stop.
  m_pQueue->Reopen();
  if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0) {
    ACE_ERROR((LM_ERROR, "%T(%P|%t) %s thread cannot start\n", m_szName));
    return false;
  }
  m_bRunning = true;
  return true;
}

void CLogWriterThread::Stop() {
  if (!m_bRunning) return;
  {
    std::lock_guard<std::mutex> guard(m_WakeLock);
    // The deadline is stored before m_bStop, so WriteBack never sees the stop without it;
    // kNoStopWait stores INT64_MAX, which the clock never reaches.
    const auto deadline = std::chrono::steady_clock::now() + m_StopWait;
    m_nStopDeadline.store(
        m_StopWait == kNoStopWait
            ? INT64_MAX
            : std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count());
    m_bStop.store(true);
  }
  // Wakes both the 100 ms cycle and the queue wait, whichever the thread is in.
  m_Wake.notify_all();
  m_pQueue->Wake();
  wait();
  m_bRunning = false;
}

bool CLogWriterThread::SleepCycle() {
  std::unique_lock<std::mutex> guard(m_WakeLock);
  // True when stop is set before or during the 100 ms wait, false when it times out.
  return m_Wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return m_bStop.load(); });
}

void CLogWriterThread::WriteBack() {
  // One hold of the file lock for the whole batch.
  m_pWriter->GetLock().Lock();
  size_t n = 0;
  // The deadline is checked only every 256 records, which limits clock reads.
  const size_t left = m_pQueue->DrainBack([this, &n](const LogRecord& r) {
    // A stop waits for the backlog only so long.
    if (++n % 256 == 0 && m_bStop.load() &&
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count() >= m_nStopDeadline.load())
      return false;
    logfront::EmitRecord(r, m_nLevel, *m_pWriter);
    return true;
  });
  // Records cut off at the deadline are counted with the refusals in one line, written before the
  // file lock is released.
  const uint64_t dropped = m_pQueue->TakeDropped() + left;
  if (dropped != 0) WriteDropped(dropped);
  m_pWriter->GetLock().Unlock();
}

void CLogWriterThread::WriteDropped(uint64_t count) {
  char text[128];
  // The count goes into fixed text; 128 bytes hold any 64-bit number.
  std::snprintf(text, sizeof text, "日志过多, 未写入%llu行", static_cast<unsigned long long>(count));
  LogRecord r;
  logfront::FillRecord(r, m_nLevel, text);
  logfront::EmitRecord(r, m_nLevel, *m_pWriter);
}

int CLogWriterThread::svc() {
  pthread_setname_np(pthread_self(), m_szName);
  ACE_DEBUG((LM_DEBUG, "%T(%P|%t) %s thread start\n", m_szName));
  // Applies this thread's limit to the queue.
  m_pQueue->SetLimit(m_nQueueLimit);
  for (;;) {
    // Asleep while nothing is queued; then the rest of the cycle's lines
    // join the first one's batch.
    m_pQueue->WaitForLines(m_bStop);
    // After the first line arrives, waiting out the cycle lets the lines that follow join its
    // batch; a stop leaves the loop.
    if (SleepCycle()) break;
    switch (m_pQueue->TryTake()) {
      case CLogQueue::TakeResult::kEmpty:
        break;
      case CLogQueue::TakeResult::kBusy:
        // A producer held the lock; the lines are taken on the next cycle.
        ACE_DEBUG((LM_DEBUG, "%T(%P|%t) tryacquire log write mutex failed\n"));
        break;
      case CLogQueue::TakeResult::kTaken:
        WriteBack();
        break;
    }
  }
  // What was queued before the stop is written, within the stop's wait.
  m_pQueue->CloseAndTake();
  // Runs after the queue is closed, so no line can be queued after this last write.
  WriteBack();
  ACE_DEBUG((LM_DEBUG, "%T(%P|%t) %s thread quit\n", m_szName));
  return 0;
}
