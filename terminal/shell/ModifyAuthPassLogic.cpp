#include "ModifyAuthPassLogic.h"

#include "TextKit.h"

CModifyAuthPassLogic::Check CModifyAuthPassLogic::CheckFields(std::string& oldPassword, std::string& newPassword,
                                                              std::string& repeat) {
  // In place, so that no second copy of a password is made.
  textkit::TrimInPlace(oldPassword);
  textkit::TrimInPlace(newPassword);
  textkit::TrimInPlace(repeat);
  if (oldPassword.empty()) return Check::EmptyOld;
  if (newPassword.empty()) return Check::EmptyNew;
  if (repeat.empty()) return Check::EmptyRepeat;
  if (newPassword != repeat) return Check::Mismatch;
  return Check::Ok;
}
