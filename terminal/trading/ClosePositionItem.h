// The payload of WM_POSITION_TO_ORDER (4143): a held position that the
// compact order panel turns into a closing order. Sent, valid during the call.
#pragma once

#include <cstdint>

struct Close_Position_Item_tag {
  char account_no[32];  // at most 31 bytes, zero-filled
  char contract[32];    // at most 31 bytes, zero-filled
  char bs_flag[8];      // the held side: "0" long, "1" short
  int32_t vol;          // volume to close
};
