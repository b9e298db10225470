// The record of a volume figure request, apart from the store, so that the
// order rules can name it without the whole store.
#pragma once

#include <cstdint>
#include <string>

// In/out record of CGlobleData::CalcOrderVolume. The store fills the counts
// (nCan...); the order entry reads them through can_...().
struct OrderVolumeInfo {
  std::string account_no;       // in
  std::string contract;         // in
  std::string bs_flag;          // in: "0" buy, "1" sell
  std::string sh_flag;          // in
  double price = 0;             // in
  double avail_fund = 0;        // out
  int32_t nCanOpen = 0;         // out: lots the available funds can open at price
  int32_t nCanOffset = 0;       // out: the opposite position's total_can_offset
  int32_t nCanOffsetToday = 0;  // out: the opposite position's today_can_offset
  // out: which figures this call worked out (the others keep the caller's
  // values), so that a caller can show and cap on what is known.
  bool fund_filled = false;   // avail_fund
  bool open_filled = false;   // can_open
  bool close_filled = false;  // can_close and can_close_today

  int32_t can_open() const { return nCanOpen; }
  int32_t can_close() const { return nCanOffset; }
  int32_t can_close_today() const { return nCanOffsetToday; }
};
