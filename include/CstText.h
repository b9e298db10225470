// The texts that the terminal shows for the one-letter values of
// CstValues.h, one table per field (CstText.cpp), so that every list,
// dialog and grid says the same.
//
// The texts are GBK bytes, as the store and the grids keep them: CstText.cpp
// is compiled with a GBK execution charset whatever target calls it. Qt code
// converts them through GbkText.h.
#pragma once

#include <string>

namespace CST {

// The full texts, read by the value's first letter ("a..." reads as "a");
// "未知" for any other value.
std::string StatusText(const std::string& status);
std::string BsFlagText(const std::string& bs_flag);
std::string EoFlagText(const std::string& eo_flag);
std::string ShFlagText(const std::string& sh_flag);

// The one-character texts of the grids: "买" and "卖"; "开", "平" and "今"
// for open, close and close today. Empty for any other value (exact match).
std::string BsFlagBrief(const std::string& bs_flag);
std::string EoFlagBrief(const std::string& eo_flag);

}  // namespace CST
