/*
 * Passes the dialogs' login and password requests to the terminal's global link g_pSvrSpi, and
 * answers that link's question whether a login dialog is open by asking the CLoginWindows registry
 * it was given.
 */
#include "BackOfficeLinkAdapter.h"

#include "LoginWindows.h"

CBackOfficeLinkAdapter::CBackOfficeLinkAdapter(CConfig& config, CGlobleData& store, const CLoginWindows& windows)
    : m_config(config), m_store(store), m_windows(windows) {}

// The adapter hands itself to SvrLoginRequest along with the config and store, and returns the int
// it gets back unchanged.
int CBackOfficeLinkAdapter::RequestLogin(const std::string& user, const std::string& password, bool lockMode) {
  return SvrLoginRequest(m_config, m_store, *this, user, password, lockMode);
}

bool CBackOfficeLinkAdapter::HasLink() const { return g_pSvrSpi != nullptr; }

bool CBackOfficeLinkAdapter::RequestPasswordChange(const std::string& user, const std::string& oldPassword,
                                                   const std::string& newPassword) {
  // Without a link this returns false and sends nothing.
  return g_pSvrSpi != nullptr &&
         g_pSvrSpi->ReqModifyCustPassword(user.c_str(), oldPassword.c_str(), newPassword.c_str());
}

bool CBackOfficeLinkAdapter::IsLoginDlgOpen() const { return m_windows.IsLoginDlgOpen(); }
