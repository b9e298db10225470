// The checks of the password change, on the GBK bytes the back office gets.
#pragma once

#include <string>

// Control ids of dialog 151.
enum : int {
  IDD_MODIFY_AUTH_PASS = 151,
  IDC_MODIFY_REPEAT = 1013,
  IDC_MODIFY_OLD = 1353,
  IDC_MODIFY_NEW = 1354,
  IDC_MODIFY_CONFIRM = 1355,
  IDC_MODIFY_CANCEL = 1356,
  IDC_MODIFY_OLD_LABEL = 1357,
  IDC_MODIFY_NEW_LABEL = 1358,
  IDC_MODIFY_REPEAT_LABEL = 1359,
};

class CModifyAuthPassLogic {
 public:
  enum class Check { Ok, EmptyOld, EmptyNew, EmptyRepeat, Mismatch };
  // Trims the three texts in place (ASCII white space, textkit::TrimInPlace),
  // then tests them in this order.
  static Check CheckFields(std::string& oldPassword, std::string& newPassword, std::string& repeat);
};
