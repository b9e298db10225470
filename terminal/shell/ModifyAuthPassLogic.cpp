#include "ModifyAuthPassLogic.h"

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// In place, so that no second copy of a password is made.
void TrimInPlace(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsBlank(text[begin])) ++begin;
  text.erase(end);
  text.erase(0, begin);
}
}  // namespace

std::string CModifyAuthPassLogic::Trim(const std::string& text) {
  std::string out = text;
  TrimInPlace(out);
  return out;
}

CModifyAuthPassLogic::Check CModifyAuthPassLogic::CheckFields(std::string& oldPassword, std::string& newPassword,
                                                              std::string& repeat) {
  TrimInPlace(oldPassword);
  TrimInPlace(newPassword);
  TrimInPlace(repeat);
  if (oldPassword.empty()) return Check::EmptyOld;
  if (newPassword.empty()) return Check::EmptyNew;
  if (repeat.empty()) return Check::EmptyRepeat;
  if (newPassword != repeat) return Check::Mismatch;
  return Check::Ok;
}
