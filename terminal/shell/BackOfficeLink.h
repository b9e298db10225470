// What the trader's login, lock and password dialogs ask of the back-office
// link. The application implements it over its link and hands it in: to the
// login and lock dialogs through CLoginWindows, to the password dialog
// directly. GUI thread only; no call waits for the back office.
#pragma once

#include <string>

class IBackOfficeLink {
 public:
  // Sends the trader's login (GBK name and password). Outside the lock screen
  // it makes a new link, in it it uses the one there is. 0: the answer comes
  // as WM_SVR_LOGIN_RESULT to the main window; otherwise the request failed.
  virtual int RequestLogin(const std::string& user, const std::string& password, bool lockMode) = 0;
  // A link was made in this run (it may be down now).
  virtual bool HasLink() const = 0;
  // Sends the trader's password change (GBK); the answer comes as
  // WM_MODIFY_PASS_RESULT. False when the link is down: no answer will come.
  virtual bool RequestPasswordChange(const std::string& user, const std::string& oldPassword,
                                     const std::string& newPassword) = 0;

 protected:
  ~IBackOfficeLink() = default;
};
