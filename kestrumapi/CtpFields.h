// Copying texts into CTP's fixed-width, zero-terminated record fields.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace kapi {

// Copies at most N-1 bytes of text and terminates the field.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t size) {
  const size_t n = size < N - 1 ? size : N - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  CopyField(field, text.data(), text.size());
}

// A zero-terminated text, read no further than the field can take.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  CopyField(field, text, strnlen(text, N - 1));
}

// Copies text into the field; false (field untouched) when it does not fit.
template <size_t N>
bool FitField(char (&field)[N], const std::string& text) {
  if (text.size() >= N) return false;
  CopyField(field, text);
  return true;
}

}  // namespace kapi
