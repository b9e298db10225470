// Small helpers for the fixed-width text fields of the CTP records.
#ifndef KESTRUM_SIM_RECORDS_H
#define KESTRUM_SIM_RECORDS_H

#include <cstring>
#include <string>

namespace sim {

// Copies at most N-1 bytes and never cuts a GBK double-byte character.
template <std::size_t N>
void Put(char (&dst)[N], const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t step = static_cast<unsigned char>(s[i]) >= 0x81 ? 2 : 1;
    if (i + step > N - 1) break;
    i += step;
  }
  std::memcpy(dst, s.data(), i);
  dst[i] = '\0';
}

template <std::size_t N>
std::string Get(const char (&src)[N]) {
  return std::string(src, strnlen(src, N));
}

// The text without leading and trailing blanks (the platform pads ids).
template <std::size_t N>
std::string GetTrimmed(const char (&src)[N]) {
  std::string s = Get(src);
  std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

template <class T>
T Zeroed() {
  T t;
  std::memset(&t, 0, sizeof t);
  return t;
}

}  // namespace sim

#endif
