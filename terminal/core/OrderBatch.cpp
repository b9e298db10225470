/*
 * Converts order-to-batch-number entries to and from the fixed 44-byte records of orderbatch.dat
 * and keeps CGlobleData's batch counter and map in step with that file. LoadOrderBatch sets the
 * trading day and fills the map and counter from that day's records; NewBatchNo then raises the
 * counter and rewrites the whole file through SaveOrderBatch, which adds the day's mark record.
 * m_OrderBatchLock guards the day string, and m_OrderBatchWriteLock keeps whole writes from
 * overlapping.
 */
#include "OrderBatch.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "AtomicFile.h"
#include "ConfigFileUtil.h"
#include "GlobleData.h"
#include "Log.h"

namespace {

// The shifts give little-endian bytes on any host; the unsigned cast keeps a negative value's
// two's-complement bits.
void PutInt32(char* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xff);
}

int32_t GetInt32(const char* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// Ends at the first zero or at width, so a 16-character account number without a terminator is
// read whole.
std::string TextField(const char* p, size_t width) {
  size_t n = 0;
  while (n < width && p[n] != '\0') ++n;
  return std::string(p, n);
}

}  // namespace

OrderKey BatchMarkKey(const std::string& trading_date) {
  return OrderKey::BySession(std::string(), 0, 0, 0, trading_date);
}

bool IsBatchMarkRecord(const OrderBatchRecord& record) { return record.key.account_no.empty(); }

// Bytes 25 to 27 stay zero from the memset, and longer texts are cut to their field.
std::string EncodeOrderBatchRecord(const OrderKey& key, int32_t batch_no) {
  char rec[kOrderBatchRecordSize];
  std::memset(rec, 0, sizeof(rec));
  std::memcpy(rec, key.trading_day.data(), std::min<size_t>(key.trading_day.size(), 9));
  std::memcpy(rec + 9, key.account_no.data(), std::min<size_t>(key.account_no.size(), 16));
  PutInt32(rec + 28, key.local_no);
  PutInt32(rec + 32, batch_no);
  PutInt32(rec + 36, key.session_id);
  PutInt32(rec + 40, key.front_id);
  return std::string(rec, sizeof(rec));
}

std::vector<OrderBatchRecord> DecodeOrderBatchRecords(const std::string& bytes) {
  std::vector<OrderBatchRecord> records;
  // A trailing partial record is skipped: 100 bytes give two records, and the last 12 bytes are
  // dropped.
  for (size_t off = 0; off + kOrderBatchRecordSize <= bytes.size(); off += kOrderBatchRecordSize) {
    const char* rec = bytes.data() + off;
    OrderBatchRecord r;
    r.key = OrderKey::BySession(TextField(rec + 9, 16), GetInt32(rec + 28), GetInt32(rec + 36), GetInt32(rec + 40),
                                TextField(rec, 9));
    r.batch_no = GetInt32(rec + 32);
    records.push_back(r);
  }
  return records;
}

bool ReadOrderBatchFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Only ever raises the counter; a failed compare_exchange_weak reloads current, so the loop ends
// once the stored value is at least n.
void CGlobleData::RaiseMaxBatchNo(int32_t n) {
  int32_t current = m_nMaxBatchNo.load();
  while (n > current && !m_nMaxBatchNo.compare_exchange_weak(current, n)) {
  }
}

int32_t CGlobleData::NewBatchNo() {
  // The increment comes before the save, so the mark written by SaveOrderBatch already covers this
  // number.
  const int32_t batch = ++m_nMaxBatchNo;
  bool read;
  {
    std::lock_guard<std::mutex> guard(m_OrderBatchLock);
    read = !m_strOrderBatchDay.empty();
  }
  // Before any login there is no day to keep it under, nor an order to send.
  if (read) SaveOrderBatch();
  return batch;
}

void CGlobleData::LoadOrderBatch(const std::string& trading_date) {
  {
    std::lock_guard<std::mutex> guard(m_OrderBatchLock);
    m_strOrderBatchDay = trading_date;
  }
  std::string bytes;
  // The day is set even when the file is missing, so later NewBatchNo calls still save.
  if (trading_date.empty() || !ReadOrderBatchFile(WorkPath("orderbatch.dat"), bytes)) return;
  int loaded = 0;
  for (const OrderBatchRecord& r : DecodeOrderBatchRecords(bytes)) {
    // Records of other days are neither mapped nor counted.
    if (r.key.trading_day != trading_date) continue;
    // The highest number handed out, not an order's.
    if (IsBatchMarkRecord(r)) {
      RaiseMaxBatchNo(r.batch_no);
      continue;
    }
    m_mapOrderBatch.Set(r.key, r.batch_no);
    RaiseMaxBatchNo(r.batch_no);
    ++loaded;
  }
  PrintLog("orderbatch.dat: %d batch numbers of %s loaded, highest batch number %d", loaded, trading_date.c_str(),
           m_nMaxBatchNo.load());
}

void CGlobleData::SaveOrderBatch() {
  std::lock_guard<std::mutex> writing(m_OrderBatchWriteLock);
  std::map<OrderKey, int32_t> records = m_mapOrderBatch.Snapshot();
  std::string day;
  {
    std::lock_guard<std::mutex> guard(m_OrderBatchLock);
    day = m_strOrderBatchDay;
  }
  const bool read = !day.empty();
  // Read after the picture: every number of an entry in it was handed out
  // before, so the mark covers them all.
  int32_t highest = m_nMaxBatchNo.load();
  for (const auto& entry : records)
    if (entry.first.trading_day == day) highest = std::max(highest, entry.second);
  // The mark is written only when a day is known and the highest number is above 1.
  if (read && highest > 1) records[BatchMarkKey(day)] = highest;
  const std::string path = WorkPath("orderbatch.dat");
  if (!read) {
    // Never read in this run: keep the file's records (the map wins).
    std::string bytes;
    if (ReadOrderBatchFile(path, bytes)) {
      // emplace leaves existing keys alone, so a map entry beats a file record with the same key.
      for (const OrderBatchRecord& r : DecodeOrderBatchRecords(bytes)) records.emplace(r.key, r.batch_no);
    }
  }
  std::string data;
  data.reserve(records.size() * kOrderBatchRecordSize);
  for (const auto& entry : records) data += EncodeOrderBatchRecord(entry.first, entry.second);
  // A new file renamed over the old one: a crash or a full disk mid-write
  // keeps the numbers saved before.
  std::string reason;
  if (!atomicfile::WriteFile(path, data, 0644, &reason)) {
    PrintLog("orderbatch.dat 无法写入: %s; 原文件保留", reason.c_str());
  }
}
