// The client-login dialog's account list and what its buttons do, without
// widgets: rows of (check, trade server, account, state, message), the
// account list of the settings store (m_mapBatchLogin) and the logins through
// the trading store. The dialog shows the rows and asks the questions.
//
// GUI thread. Texts are GBK bytes; typed texts arrive untrimmed.
#pragma once

#include <string>
#include <vector>

#include "LoginListSupport.h"

class CConfig;
class CGlobleData;
struct AccountState;

// Column 3 of a row.
enum class ClientLoginState {
  NotLoggedIn,   // "尚未登录"
  LoggedIn,      // "登录成功"
  Disconnected,  // "连接断开"
};

struct ClientLoginRow {
  bool checked = false;
  std::string server;   // column 1
  std::string account;  // column 2, the row's key
  ClientLoginState state = ClientLoginState::NotLoggedIn;
  std::string message;  // column 4
};

// The boxes the list raises; arg is the account or server it names.
enum class ClientLoginNotice {
  AccountOrPasswordEmpty,
  ServerEmpty,
  AccountExists,
  AccountLoggedIn,  // add, or rename of a row whose account is connected or logged in
  AccountBusy,      // modify-all stopped at arg
  DeleteRefused,
  LoginRefused,  // arg: the refused account
  MarketLoginRefused,
};

enum class ClientLoginQuestion {
  ModifyAll,    // arg: the server every account is to use
  SwitchQuote,  // arg: the market-data server
};

class IClientLoginUi {
 public:
  virtual ~IClientLoginUi() = default;
  virtual void Notify(ClientLoginNotice notice, const std::string& arg) = 0;
  // True for OK.
  virtual bool Ask(ClientLoginQuestion question, const std::string& arg) = 0;
};

class CClientLoginList {
 public:
  // Field sizes of BatchLoginItem, less the terminator.
  static constexpr size_t kAccountBytes = 31;
  static constexpr size_t kPasswordBytes = 31;
  static constexpr size_t kServerBytes = 63;

  CClientLoginList(CConfig& config, CGlobleData& store, IClientLoginUi& ui);
  void SetListener(IListRowsListener* listener) { m_pListener = listener; }

  // One row per stored account, in descending key order; state from the
  // store's login states. The current row is cleared.
  void Load();

  int RowCount() const { return static_cast<int>(m_rows.size()); }
  const ClientLoginRow& Row(int row) const { return m_rows[static_cast<size_t>(row)]; }
  // First row from the top showing exactly this account, or -1.
  int FindAccountRow(const std::string& account) const;

  // The row of the last selection or check-box change (-1: none). It stays
  // on the same account when rows are inserted above it, and becomes -1
  // when its row is removed.
  int CurItem() const { return m_nCurItem; }
  void SetCurItem(int row);

  void SetChecked(int row, bool checked);
  void CheckAll(bool checked);

  // The buttons.
  void AddAccount(const std::string& account, const std::string& password, const std::string& server);
  // With an account: the chosen row takes the server and the account. A
  // different account is a rename (the former entry goes, the row reads
  // "尚未登录"), refused while the former account is connected or logged in.
  // An empty password keeps the stored one.
  void ModifyServer(const std::string& account, const std::string& password, const std::string& server);
  void DeleteAccount();
  void LoginChecked();
  void LogoutChecked();
  void QuoteLogin(const std::string& server);

  // A login state from the store (read during the call, never kept).
  void UpdateLoginState(const AccountState* state);

 private:
  void InsertTop(const ClientLoginRow& row);
  void Changed(int row);
  bool IsLoggedIn(const std::string& account) const;

  CConfig& m_config;
  CGlobleData& m_store;
  IClientLoginUi& m_ui;
  IListRowsListener* m_pListener = nullptr;
  std::vector<ClientLoginRow> m_rows;  // [0] is the top row
  int m_nCurItem = -1;
};
