/*
 * Keeps the dialog's account rows in step with the stored account list (m_config.m_mapBatchLogin)
 * and the trading store's login states. Every change to m_rows is announced to the listener: a
 * before/after pair around inserts, removals and reloads, and RowsChanged for edits in place. Only
 * after that is the settings store written. The buttons trim the typed texts and cut them to the
 * field sizes, then report each refusal through m_ui.Notify or m_ui.Ask. m_nCurItem, set through
 * SetCurItem, picks the row that ModifyServer and DeleteAccount work on.
 */
#include "ClientLoginList.h"

#include <map>

#include "Config.h"
#include "GlobleData.h"
#include "TextKit.h"

namespace {

// Builds the stored entry for one account; the server's name goes into the item's name field,
// which LoginChecked later uses to find the trade server.
BatchLoginItem MakeItem(const std::string& account, const std::string& password, const std::string& server) {
  BatchLoginItem item;
  CopyGbkField(item.account_no, account);
  CopyGbkField(item.password, password);
  CopyGbkField(item.name, server);
  return item;
}
}  // namespace

CClientLoginList::CClientLoginList(CConfig& config, CGlobleData& store, IClientLoginUi& ui)
    : m_config(config), m_store(store), m_ui(ui) {}

void CClientLoginList::Load() {
  // Iterating the snapshot in reverse gives descending key order: stored accounts A, B, C become
  // rows C, B, A.
  const auto accounts = m_config.m_mapBatchLogin.Snapshot();
  std::vector<ClientLoginRow> rows;
  rows.reserve(accounts.size());
  {
    // Only the flags are read, all under one hold of the store's lock.
    std::map<std::string, bool> states;
    m_store.VisitAccounts(
        [&states](const std::string& account, const AccountState& state) { states[account] = state.logged_in; });
    // Each entry in ascending order goes to the top: the list runs descending.
    for (auto it = accounts.rbegin(); it != accounts.rend(); ++it) {
      ClientLoginRow row;
      row.server = FieldText(it->second.name);
      row.account = it->first;
      const auto state = states.find(it->first);
      // An account the store does not know reads NotLoggedIn. A known account that is not logged
      // in reads Disconnected, not NotLoggedIn.
      if (state == states.end())
        row.state = ClientLoginState::NotLoggedIn;
      else
        row.state = state->second ? ClientLoginState::LoggedIn : ClientLoginState::Disconnected;
      rows.push_back(std::move(row));
    }
  }
  // The swap sits between the reset pair so the view never reads rows it has not been told about.
  // The old current index means nothing after a reload, so it is cleared.
  if (m_pListener) m_pListener->RowsAboutToBeReset();
  m_rows.swap(rows);
  m_nCurItem = -1;
  if (m_pListener) m_pListener->RowsReset();
}

int CClientLoginList::FindAccountRow(const std::string& account) const {
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (m_rows[i].account == account) return static_cast<int>(i);
  }
  return -1;
}

// Any out-of-range row, for example 3 with three rows, clears the current row to -1.
void CClientLoginList::SetCurItem(int row) { m_nCurItem = row >= 0 && row < RowCount() ? row : -1; }

void CClientLoginList::SetChecked(int row, bool checked) {
  // Setting a box to the value it already has changes nothing and sends no notification.
  if (row < 0 || row >= RowCount() || m_rows[static_cast<size_t>(row)].checked == checked) return;
  m_rows[static_cast<size_t>(row)].checked = checked;
  Changed(row);
}

void CClientLoginList::CheckAll(bool checked) {
  // Returning early on an empty list avoids announcing the range (0, -1).
  if (m_rows.empty()) return;
  for (ClientLoginRow& row : m_rows) row.checked = checked;
  if (m_pListener) m_pListener->RowsChanged(0, RowCount() - 1);
}

void CClientLoginList::InsertTop(const ClientLoginRow& row) {
  if (m_pListener) m_pListener->RowsAboutToBeInserted(0, 0);
  m_rows.insert(m_rows.begin(), row);
  // The current row keeps its account.
  if (m_nCurItem >= 0) ++m_nCurItem;
  if (m_pListener) m_pListener->RowsInserted();
}

void CClientLoginList::Changed(int row) {
  if (m_pListener) m_pListener->RowsChanged(row, row);
}

bool CClientLoginList::IsLoggedIn(const std::string& account) const { return m_store.IsLoggedIn(account); }

void CClientLoginList::AddAccount(const std::string& accountText, const std::string& passwordText,
                                  const std::string& serverText) {
  // The texts are limited to 31, 31 and 63 bytes before any check. Two typed accounts that differ
  // only past byte 31 therefore count as the same account.
  const std::string account = CutGbk(textkit::Trim(accountText), kAccountBytes);
  const std::string password = CutGbk(textkit::Trim(passwordText), kPasswordBytes);
  const std::string server = CutGbk(textkit::Trim(serverText), kServerBytes);
  // The checks run in this order, and the first one that fails raises its box and stops: empty
  // account or password, empty server, account already listed, account already logged in.
  if (account.empty() || password.empty()) {
    m_ui.Notify(ClientLoginNotice::AccountOrPasswordEmpty, std::string());
    return;
  }
  if (server.empty()) {
    m_ui.Notify(ClientLoginNotice::ServerEmpty, std::string());
    return;
  }
  if (FindAccountRow(account) >= 0) {
    m_ui.Notify(ClientLoginNotice::AccountExists, account);
    return;
  }
  if (IsLoggedIn(account)) {
    m_ui.Notify(ClientLoginNotice::AccountLoggedIn, account);
    return;
  }
  ClientLoginRow row;
  row.server = server;
  row.account = account;
  // The row is shown before the entry is stored.
  InsertTop(row);
  m_config.m_mapBatchLogin.Set(account, MakeItem(account, password, server));
}

void CClientLoginList::ModifyServer(const std::string& accountText, const std::string& passwordText,
                                    const std::string& serverText) {
  const std::string account = CutGbk(textkit::Trim(accountText), kAccountBytes);
  const std::string password = CutGbk(textkit::Trim(passwordText), kPasswordBytes);
  const std::string server = CutGbk(textkit::Trim(serverText), kServerBytes);
  if (server.empty()) {
    m_ui.Notify(ClientLoginNotice::ServerEmpty, std::string());
    return;
  }
  // An empty account means "every row takes this server" (the branch below). Otherwise only the
  // current row changes, and nothing happens when no row is current.
  if (!account.empty()) {
    if (m_nCurItem < 0 || m_nCurItem >= RowCount()) return;
    // One row per account.
    const int shown = FindAccountRow(account);
    // The typed account may match the current row itself, which is a plain server change.
    if (shown >= 0 && shown != m_nCurItem) {
      m_ui.Notify(ClientLoginNotice::AccountExists, account);
      return;
    }
    ClientLoginRow& row = m_rows[static_cast<size_t>(m_nCurItem)];
    const std::string former = row.account;
    const bool renamed = former != account;
    // A session runs under the former account: renaming it would leave the
    // session's states without a row.
    AccountState state;
    if (renamed && m_store.FindAccount(former, &state) && (state.connected || state.logged_in)) {
      m_ui.Notify(ClientLoginNotice::AccountLoggedIn, former);
      return;
    }
    // A rename onto an account that is already logged in is refused as well.
    if (renamed && IsLoggedIn(account)) {
      m_ui.Notify(ClientLoginNotice::AccountLoggedIn, account);
      return;
    }
    // An empty password (a row filled by a double click) keeps the stored one.
    std::string kept = password;
    BatchLoginItem stored;
    if (kept.empty() && m_config.m_mapBatchLogin.Get(former, stored)) kept = FieldText(stored.password);
    row.server = server;
    row.account = account;
    if (renamed) {
      // A renamed row starts over as NotLoggedIn with no message. States that arrive later for the
      // former account find no row.
      row.state = ClientLoginState::NotLoggedIn;
      row.message.clear();
    }
    Changed(m_nCurItem);
    // The former entry is erased before the new one is set, so a rename leaves exactly one stored
    // entry.
    if (renamed) m_config.m_mapBatchLogin.Erase(former);
    m_config.m_mapBatchLogin.Set(account, MakeItem(account, kept, server));
    return;
  }
  // On Cancel nothing changes.
  if (!m_ui.Ask(ClientLoginQuestion::ModifyAll, server)) return;
  for (int i = 0; i < RowCount(); ++i) {
    ClientLoginRow& row = m_rows[static_cast<size_t>(i)];
    // This check reads the row's shown state, not the store. The loop stops at the first LoggedIn
    // row, and the rows before it keep the new server both on screen and in the stored list.
    if (row.state == ClientLoginState::LoggedIn) {
      m_ui.Notify(ClientLoginNotice::AccountBusy, row.account);
      return;
    }
    row.server = server;
    Changed(i);
    // Update only touches accounts that already have a stored entry; only the server name is
    // rewritten.
    m_config.m_mapBatchLogin.Update(row.account, [&](BatchLoginItem& item) { CopyGbkField(item.name, server); });
  }
}

void CClientLoginList::DeleteAccount() {
  if (m_nCurItem < 0 || m_nCurItem >= RowCount()) return;
  const int current = m_nCurItem;
  const std::string account = m_rows[static_cast<size_t>(current)].account;
  AccountState state;
  // Deletion is refused while the store has the account connected or logged in; the row and its
  // stored entry stay.
  if (m_store.FindAccount(account, &state) && (state.connected || state.logged_in)) {
    m_ui.Notify(ClientLoginNotice::DeleteRefused, account);
    return;
  }
  if (m_pListener) m_pListener->RowsAboutToBeRemoved(current, current);
  m_rows.erase(m_rows.begin() + current);
  // No row is current after a removal.
  m_nCurItem = -1;
  if (m_pListener) m_pListener->RowsRemoved();
  m_config.m_mapBatchLogin.Erase(account);
}

void CClientLoginList::LoginChecked() {
  for (const ClientLoginRow& row : m_rows) {
    // A row is skipped, with no box, when it is unchecked, already logged in, has no stored entry,
    // or names a trade server the settings do not list.
    if (!row.checked || IsLoggedIn(row.account)) continue;
    BatchLoginItem item;
    if (!m_config.m_mapBatchLogin.Get(row.account, item)) continue;
    ServerAddressItem server;
    if (!m_config.m_mapTradeSvr.Get(FieldText(item.name), server)) continue;
    CST::ReqLogin req;
    req.set_account_no(row.account);
    req.set_password(FieldText(item.password));
    req.set_svr_ip(FieldText(server.ip));
    req.set_svr_port(server.port);
    req.set_broker_id(FieldText(server.brokerid));
    std::string text;
    // The first refused login raises its box and ends the loop, so checked rows below it are not
    // tried. Rows change state only later, through UpdateLoginState.
    if (!m_store.Login(req, text)) {
      m_ui.Notify(ClientLoginNotice::LoginRefused, row.account);
      return;
    }
  }
}

void CClientLoginList::LogoutChecked() {
  for (const ClientLoginRow& row : m_rows) {
    // A logout is sent for every checked row, logged in or not, and its result is not read.
    if (!row.checked) continue;
    CST::ReqLogOut req;
    req.set_account_no(row.account);
    std::string text;
    m_store.LogOut(req, text);
  }
}

void CClientLoginList::QuoteLogin(const std::string& name) {
  // The switch question comes only while a market-data session is logged in.
  if (m_store.GetMarketState().logged_in && !m_ui.Ask(ClientLoginQuestion::SwitchQuote, name)) return;
  ServerAddressItem server;
  // When no market-data server has this name, no request is sent, but the name is still stored as
  // the last one.
  if (m_config.m_mapQuoteSvr.Get(name, server)) {
    CST::ReqLogin req;
    req.set_account_no(kMarketDataUser);
    req.set_password(std::string());
    req.set_svr_ip(FieldText(server.ip));
    req.set_svr_port(server.port);
    req.set_broker_id(FieldText(server.brokerid));
    std::string text;
    // After a refused login the last-used name keeps its old value.
    if (!m_store.LoginMarket(req, text)) {
      m_ui.Notify(ClientLoginNotice::MarketLoginRefused, name);
      return;
    }
  }
  m_config.m_strLastQuote = name;
}

void CClientLoginList::UpdateLoginState(const AccountState* state) {
  // Null states and market-data states are ignored, and so is an account with no row.
  if (state == nullptr || state->is_market != 0) return;
  const int row = FindAccountRow(state->login.account_no());
  if (row < 0) return;
  ClientLoginRow& r = m_rows[static_cast<size_t>(row)];
  if (!state->connected) {
    r.state = ClientLoginState::Disconnected;
    r.message = FieldText(state->status_text);
  } else if (state->logged_in) {
    r.state = ClientLoginState::LoggedIn;
    r.message.clear();
  } else {
    r.state = ClientLoginState::NotLoggedIn;
  }
  Changed(row);
}
