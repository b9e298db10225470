// Helpers shared by the account list of the client login and the server lists:
// GBK texts cut to a fixed field and the row-change
// notifications a list model follows. Qt-free.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// The longest prefix of gbk of at most maxBytes bytes that does not split a
// double-byte character.
std::string CutGbk(const std::string& gbk, size_t maxBytes);

// Zero-fills the field, then copies at most N-1 bytes of text, cut on a
// character boundary, so the field stays terminated.
template <size_t N>
void CopyGbkField(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  const std::string cut = CutGbk(text, N - 1);
  std::memcpy(field, cut.data(), cut.size());
}

// A fixed field's text up to its terminator (or its full size).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// What a list's rows do, told to the model that shows them: "about to"
// before the rows change, the plain call after.
class IListRowsListener {
 public:
  virtual ~IListRowsListener() = default;
  virtual void RowsAboutToBeInserted(int first, int last) = 0;
  virtual void RowsInserted() = 0;
  virtual void RowsAboutToBeRemoved(int first, int last) = 0;
  virtual void RowsRemoved() = 0;
  virtual void RowsChanged(int first, int last) = 0;
  virtual void RowsAboutToBeReset() = 0;
  virtual void RowsReset() = 0;
};
