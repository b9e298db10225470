/*
 * Cuts GBK text to a byte limit one character at a time, counting a lead byte 0x81–0xFE as two
 * bytes only when a byte follows it.
 */
#include "LoginListSupport.h"

std::string CutGbk(const std::string& gbk, size_t maxBytes) {
  size_t end = 0;
  while (end < gbk.size()) {
    const unsigned char lead = static_cast<unsigned char>(gbk[end]);
    const size_t len = (lead >= 0x81 && lead <= 0xFE && end + 1 < gbk.size()) ? 2 : 1;
    if (end + len > maxBytes) break;
    end += len;
  }
  return gbk.substr(0, end);
}
