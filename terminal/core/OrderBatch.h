// Records of orderbatch.dat: 44 bytes each, no header, integers little-endian.
//   0  9  order_date, zero-padded
//   9 16  account_no, zero-padded (no terminator at 16 characters)
//  25  3  filler (zero)
//  28  4  local_no
//  32  4  batch number
//  36  4  session_id
//  40  4  front_id
// A record without an account number (local_no, session_id and front_id 0)
// is the day's mark: the highest batch number handed out that day, kept
// before the batch's first order is sent. A reader that does not know it
// files it as an order no one has, and still takes its number as known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "StoreKeys.h"

constexpr size_t kOrderBatchRecordSize = 44;

struct OrderBatchRecord {
  OrderKey key;
  int32_t batch_no = 0;
};

// The key of the day's mark record, and whether a record is one.
OrderKey BatchMarkKey(const std::string& trading_date);
bool IsBatchMarkRecord(const OrderBatchRecord& record);

// One record's bytes (texts cut to their field widths).
std::string EncodeOrderBatchRecord(const OrderKey& key, int32_t batch_no);
// Whole records of a file's bytes; a trailing partial record is ignored.
std::vector<OrderBatchRecord> DecodeOrderBatchRecords(const std::string& bytes);
// Reads the whole file; false when it cannot be opened.
bool ReadOrderBatchFile(const std::string& path, std::string& bytes);
