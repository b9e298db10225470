#include "LoginDlgLogic.h"

#include <cstring>

size_t CompleteGbkLength(const char* data, size_t size) {
  if (data == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  // GBK is not self-synchronising: walk from the start.
  while (i < size) {
    if (p[i] >= 0x81 && p[i] <= 0xFE) {
      if (i + 1 >= size) return i;
      i += 2;
    } else {
      ++i;
    }
  }
  return size;
}

void WipeSecret(std::string& secret) {
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

std::string CLoginDlgLogic::ShownName(bool lockMode, const char (&loginName)[64], const std::string& userId) {
  if (lockMode && !userId.empty()) return userId;
  const size_t len = strnlen(loginName, sizeof loginName);
  return std::string(loginName, CompleteGbkLength(loginName, len));
}

CLoginDlgLogic::FieldCheck CLoginDlgLogic::CheckFields(const std::string& name, const std::string& password) {
  if (name.empty()) return FieldCheck::EmptyName;
  if (password.empty()) return FieldCheck::EmptyPassword;
  return FieldCheck::Ok;
}

CLoginDlgLogic::EnterAction CLoginDlgLogic::OnEnter(int focusedId) {
  switch (focusedId) {
    case IDC_LOGIN_USER:
      return EnterAction::FocusPassword;
    case IDC_LOGIN_PASSWORD:
      return EnterAction::FocusLogin;
    case IDC_LOGIN_OK:
      return EnterAction::Login;
    default:
      return EnterAction::None;
  }
}

CLoginDlgLogic::AnswerAction CLoginDlgLogic::OnAnswer(int errorId, bool hasText) {
  if (errorId == 0) return AnswerAction::Accept;
  return hasText ? AnswerAction::ShowText : AnswerAction::Stay;
}
