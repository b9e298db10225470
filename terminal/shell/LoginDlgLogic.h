// What the trader login dialog decides, apart from its widgets: the name it
// shows, the checks before a request, where Enter leads, and what a login
// answer does.
#pragma once

#include <cstddef>
#include <string>

// Control ids of dialog 105.
enum : int {
  IDD_LOGIN = 105,
  IDC_LOGIN_USER = 1005,
  IDC_LOGIN_PASSWORD = 1012,
  IDC_LOGIN_OK = 1018,
  IDC_LOGIN_EXIT = 1024,
  IDC_LOGIN_SERVER = 1025,
  IDC_LOGIN_USER_LABEL = 1234,
  IDC_LOGIN_PASSWORD_LABEL = 1239,
};

class CLoginDlgLogic {
 public:
  // The name the dialog shows. Start-up: the stored login name up to its
  // first NUL within the 64 bytes. Lock screen: this run's trader (the stored
  // name may be a cut copy of it), or the stored name when nobody logged in.
  // A double-byte character cut at the end is dropped.
  static std::string ShownName(bool lockMode, const char (&loginName)[64], const std::string& userId);

  enum class FieldCheck { Ok, EmptyName, EmptyPassword };
  // The name is tested first; nothing is trimmed.
  static FieldCheck CheckFields(const std::string& name, const std::string& password);

  enum class EnterAction { None, FocusPassword, FocusLogin, Login };
  // Enter in the control with this id.
  static EnterAction OnEnter(int focusedId);

  enum class AnswerAction { Accept, ShowText, Stay };
  // A login answer: error 0 lets the trader in; a refusal with a text shows
  // it; a refusal without one changes nothing.
  static AnswerAction OnAnswer(int errorId, bool hasText);
};

// Length of the longest prefix of data that ends on a whole GBK character:
// drops a lead byte whose second byte is missing.
size_t CompleteGbkLength(const char* data, size_t size);

// Overwrites a text that held a secret, then empties it.
void WipeSecret(std::string& secret);
