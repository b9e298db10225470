// The dialogs' back-office link over the terminal's real one (the global link
// of ConnectZephSvrSpi.h): the login and lock dialogs log the trader in
// through it, the password dialog sends the change. The link in turn asks it,
// from its own thread, whether a login dialog of the registry is open.
#pragma once

#include <string>

#include "BackOfficeLink.h"
#include "ConnectZephSvrSpi.h"

class CConfig;
class CGlobleData;
class CLoginWindows;

class CBackOfficeLinkAdapter : public IBackOfficeLink, public ILoginDlgState {
 public:
  // config, store and windows outlive the adapter; the adapter outlives every
  // link it makes (the link is released first at exit).
  CBackOfficeLinkAdapter(CConfig& config, CGlobleData& store, const CLoginWindows& windows);
  CBackOfficeLinkAdapter(const CBackOfficeLinkAdapter&) = delete;
  CBackOfficeLinkAdapter& operator=(const CBackOfficeLinkAdapter&) = delete;

  int RequestLogin(const std::string& user, const std::string& password, bool lockMode) override;
  bool HasLink() const override;
  bool RequestPasswordChange(const std::string& user, const std::string& oldPassword,
                             const std::string& newPassword) override;

  // Any thread.
  bool IsLoginDlgOpen() const override;

 private:
  CConfig& m_config;
  CGlobleData& m_store;
  const CLoginWindows& m_windows;
};
