// The client-login account list without widgets: order of the rows, the row
// that modify and delete act on, what is stored, the modify-all walk, the
// state columns and the checked logins, against a settings store and a
// trading store of the test's own.
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <mutex>

#include "BackProcessThread.h"
#include "ClientLoginList.h"
#include "Config.h"
#include "GbkText.h"
#include "GlobleData.h"
#include "StoreTestAccess.h"
#include "TestTempDir.h"

namespace {

// Converts a UTF-8 literal to the GBK bytes that the config and the list keep, so expected values
// compare byte for byte with stored fields and row texts.
std::string G(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// Keeps every notice and question in call order. Ask returns `answer`, so a test sets it before
// the call to accept or decline a confirmation.
struct RecordingUi : IClientLoginUi {
  void Notify(ClientLoginNotice notice, const std::string& arg) override { notices.push_back({notice, arg}); }
  bool Ask(ClientLoginQuestion question, const std::string& arg) override {
    questions.push_back({question, arg});
    return answer;
  }
  std::vector<std::pair<ClientLoginNotice, std::string>> notices;
  std::vector<std::pair<ClientLoginQuestion, std::string>> questions;
  bool answer = true;
};

// Takes the store's requests instead of the trading library.
class FakeLink : public ITradeLink {
 public:
  // Each login takes the next planned result from the front of `results`. Once the queue is empty,
  // every further login succeeds. With results {true, false}, the first login succeeds, the second
  // fails and the third succeeds.
  bool LoginToServer(CST::ReqLogin& req) override {
    logins.push_back(req);
    if (results.empty()) return true;
    const bool ok = results.front();
    results.erase(results.begin());
    return ok;
  }
  // Records the account and reports failure. The login test shows that a failed logout raises no
  // notice.
  bool LogOutFromServer(CST::ReqLogOut& req) override {
    logouts.push_back(req.account_no());
    return false;
  }
  bool SendOrder(const CST::OrderData&) override { return true; }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  bool QueryFund(const CST::ReqQryFund&, int) override { return true; }
  bool QueryPosition(const CST::ReqQryPositon&, int) override { return true; }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  std::string GetTradingDate(const std::string&) override { return "20240105"; }

  std::vector<bool> results;  // per login, then true
  std::vector<CST::ReqLogin> logins;
  std::vector<std::string> logouts;
};

// The struct is zeroed first, and strncpy copies at most size minus one bytes, so ip and brokerid
// stay terminated even when the input is too long.
ServerAddressItem Server(const char* ip, unsigned short port, const char* broker) {
  ServerAddressItem s;
  std::memset(&s, 0, sizeof s);
  std::strncpy(s.ip, ip, sizeof s.ip - 1);
  s.port = port;
  std::strncpy(s.brokerid, broker, sizeof s.brokerid - 1);
  return s;
}

// Built the same way as Server. `name` holds the name of the trade server that the account logs in
// through.
BatchLoginItem Item(const std::string& account, const std::string& password, const std::string& server) {
  BatchLoginItem item;
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.account_no, account.c_str(), sizeof item.account_no - 1);
  std::strncpy(item.password, password.c_str(), sizeof item.password - 1);
  std::strncpy(item.name, server.c_str(), sizeof item.name - 1);
  return item;
}

// Each test gets a fresh temporary work directory, a config with one trade server and a store that
// is not started. worker and list take store and cfg by reference and are declared after them, so
// they are built later and destroyed earlier.
class ClientLoginListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ready());
    store.SetWorkDir(dir.Path());
    cfg.m_mapTradeSvr.Set(G("电信交易"), Server("10.0.0.1", 41205, "9999"));
  }
  // Exit runs whether or not StartStore was called, so a store that was never started is also
  // stopped here.
  void TearDown() override { store.Exit(); }

  // Writes straight into the store's account map through StoreTestAccess, with no trade link
  // involved, so the list sees connection and login flags without a real login.
  void SetState(const std::string& account, bool connected, bool loggedIn, const char* text = "") {
    AccountState s;
    s.login.set_account_no(account);
    s.connected = connected;
    s.logged_in = loggedIn;
    std::strncpy(s.status_text, text, sizeof s.status_text - 1);
    StoreTestAccess(store).m_mapAccount.Set(account, s);
  }
  // Accounts listed in this order from the top (the store's keys sort the
  // other way round).
  void LoadRows(const std::vector<std::string>& topDown) {
    // Every row gets the password "123456", which the modify tests expect to survive an empty
    // password. Load then reads the config map afresh.
    for (const std::string& a : topDown) cfg.m_mapBatchLogin.Set(a, Item(a, "123456", G("电信交易")));
    list.Load();
  }
  std::vector<std::string> Accounts() const {
    std::vector<std::string> out;
    for (int i = 0; i < list.RowCount(); ++i) out.push_back(list.Row(i).account);
    return out;
  }
  // The link and the worker are attached before Init. Only the login test starts the store; the
  // market-login test relies on it not being started.
  void StartStore() {
    store.SetTradeLink(&link);
    store.AttachBackProcess(&worker);
    ASSERT_TRUE(store.Init());
  }

  testtmp::Dir dir{"client-login-list"};
  CConfig cfg;
  CGlobleData store{false};
  CBackProcessThread worker{store};
  FakeLink link;
  RecordingUi ui;
  CClientLoginList list{cfg, store, ui};
};

// CutGbk keeps at most `max` bytes without splitting a two-byte character. "中文" cut at 3 keeps
// only "中" (2 bytes). "a中" cut at 2 keeps "a", while cut at 3 it fits whole. An empty text stays
// empty.
TEST(GbkCut, KeepsWholeCharactersAndTrimsBlanks) {
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  } cases[] = {
      {"80010001", 4, "8001"},
      {G("中文"), 3, G("中")},
      {G("a中"), 2, "a"},
      {G("a中"), 3, G("a中")},
      {"ab\x81", 3, "ab\x81"},  // a lead byte without its trail counts alone
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CutGbk(c.text, c.max)) << c.text << " " << c.max;
}

// The accounts are stored as 8001, 8003, 8002 and come back as 8003, 8002, 8001. 8003 has no state
// and reads NotLoggedIn. 8002 is disconnected, yet its message stays empty after Load. Load also
// clears the item chosen before it.
TEST_F(ClientLoginListTest, OpeningListsTheAccountsDescendingWithTheirStates) {
  SetState("8001", true, true);
  SetState("8002", false, false, "x");
  for (const char* a : {"8001", "8003", "8002"}) cfg.m_mapBatchLogin.Set(a, Item(a, "p", G("电信交易")));
  list.SetCurItem(0);
  list.Load();
  ASSERT_EQ((std::vector<std::string>{"8003", "8002", "8001"}), Accounts());
  EXPECT_EQ(ClientLoginState::NotLoggedIn, list.Row(0).state);
  EXPECT_EQ(ClientLoginState::Disconnected, list.Row(1).state);
  EXPECT_EQ(ClientLoginState::LoggedIn, list.Row(2).state);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(G("电信交易"), list.Row(i).server);
    EXPECT_TRUE(list.Row(i).message.empty());
    EXPECT_FALSE(list.Row(i).checked);
  }
  EXPECT_EQ(-1, list.CurItem());
}

// The chosen account stays chosen while accounts are added above it, and a
// deleted one leaves nothing chosen.
TEST_F(ClientLoginListTest, ModifyAndDeleteActOnTheChosenAccount) {
  // A2 starts at index 1. B1 sorts above A3 in the descending order, which pushes A2 to index 2,
  // and the chosen index follows it there. The delete then removes A2 from both the rows and the
  // config, and leaves nothing chosen.
  LoadRows({"A3", "A2", "A1"});
  list.SetCurItem(1);  // A2
  list.AddAccount("B1", "123456", G("电信交易"));
  ASSERT_EQ((std::vector<std::string>{"B1", "A3", "A2", "A1"}), Accounts());
  EXPECT_EQ(2, list.CurItem());
  list.DeleteAccount();
  EXPECT_EQ((std::vector<std::string>{"B1", "A3", "A1"}), Accounts());
  EXPECT_FALSE(cfg.m_mapBatchLogin.Contains("A2"));
  EXPECT_EQ(-1, list.CurItem());

  // Nothing chosen: delete and modify with an account change nothing.
  list.DeleteAccount();
  // With nothing chosen, a non-empty account makes ModifyServer a no-op. The modify-all test shows
  // that an empty account means every row.
  list.ModifyServer("C1", "pw", G("电信交易"));
  EXPECT_EQ((std::vector<std::string>{"B1", "A3", "A1"}), Accounts());
  EXPECT_FALSE(cfg.m_mapBatchLogin.Contains("C1"));

  list.SetCurItem(2);  // A1
  // The row is renamed in place: C1 stays at index 2 even though it would sort first. The old key
  // A1 leaves the config and C1 takes its password.
  list.ModifyServer("C1", "", G("联通"));
  EXPECT_EQ((std::vector<std::string>{"B1", "A3", "C1"}), Accounts());
  EXPECT_EQ(G("联通"), list.Row(2).server);
  BatchLoginItem item;
  ASSERT_TRUE(cfg.m_mapBatchLogin.Get("C1", item));
  EXPECT_STREQ("123456", item.password) << "an empty password keeps the stored one";
  EXPECT_EQ(G("联通"), std::string(item.name));
  EXPECT_FALSE(cfg.m_mapBatchLogin.Contains("A1")) << "a rename, not a copy";
  EXPECT_TRUE(ui.notices.empty());
}

TEST_F(ClientLoginListTest, ModifyRefusesAnAccountAnotherRowShows) {
  LoadRows({"A2", "A1"});
  list.SetCurItem(1);
  // The blanks around " A2 " are trimmed before the comparison, so A2, which row 0 shows, is
  // refused. The server of the chosen row is left unchanged.
  list.ModifyServer(" A2 ", "pw", G("联通"));
  ASSERT_EQ(1u, ui.notices.size());
  EXPECT_EQ(ClientLoginNotice::AccountExists, ui.notices[0].first);
  EXPECT_EQ((std::vector<std::string>{"A2", "A1"}), Accounts());
  EXPECT_EQ(G("电信交易"), list.Row(1).server);
  // Its own account: only the server changes.
  list.ModifyServer("A1", "pw", G("联通"));
  EXPECT_EQ(G("联通"), list.Row(1).server);
  EXPECT_EQ(1u, ui.notices.size());
}

TEST_F(ClientLoginListTest, AddStoresAndShowsWhatFitsTheFields) {
  // The account is trimmed of its blanks and cut to 31 bytes, both in the row and in the config.
  // The server's 62 's' fill bytes 1 to 62 and "中" would take bytes 63 and 64, so it is dropped
  // and 62 bytes remain.
  const std::string account(40, '8');
  const std::string password(40, 'p');
  const std::string server = std::string(62, 's') + G("中文");  // a character across byte 63
  list.AddAccount("  " + account + " ", password, server);
  ASSERT_EQ(1, list.RowCount());
  EXPECT_EQ(std::string(31, '8'), list.Row(0).account);
  EXPECT_EQ(std::string(62, 's'), list.Row(0).server);
  EXPECT_EQ(ClientLoginState::NotLoggedIn, list.Row(0).state);
  BatchLoginItem item;
  ASSERT_TRUE(cfg.m_mapBatchLogin.Get(std::string(31, '8'), item));
  EXPECT_EQ(std::string(31, '8'), std::string(item.account_no));
  EXPECT_EQ(std::string(31, 'p'), std::string(item.password));
  EXPECT_EQ(std::string(62, 's'), std::string(item.name));
  // Typed again in full, it is the same account.
  list.AddAccount(account, password, server);
  ASSERT_EQ(1u, ui.notices.size());
  EXPECT_EQ(ClientLoginNotice::AccountExists, ui.notices[0].first);
}

// Each case raises exactly one notice and adds nothing. A password of blanks counts as empty, and
// so does a server of one blank. L1 has no row, but the store shows it logged in, so it is refused
// with its own notice.
TEST_F(ClientLoginListTest, AddRefusals) {
  LoadRows({"A1"});
  SetState("L1", true, true);
  struct Case {
    const char* account;
    const char* password;
    std::string server;
    ClientLoginNotice notice;
  } cases[] = {
      {"", "p", G("电信交易"), ClientLoginNotice::AccountOrPasswordEmpty},
      {"B1", "  ", G("电信交易"), ClientLoginNotice::AccountOrPasswordEmpty},
      {"B1", "p", " ", ClientLoginNotice::ServerEmpty},
      {"A1", "p", G("电信交易"), ClientLoginNotice::AccountExists},
      {"L1", "p", G("电信交易"), ClientLoginNotice::AccountLoggedIn},
  };
  for (const Case& c : cases) {
    ui.notices.clear();
    list.AddAccount(c.account, c.password, c.server);
    ASSERT_EQ(1u, ui.notices.size()) << c.account;
    EXPECT_EQ(c.notice, ui.notices[0].first) << c.account;
  }
  EXPECT_EQ(1, list.RowCount());
  EXPECT_EQ(1u, cfg.m_mapBatchLogin.Size());
}

// A3 is logged in and A2 only carries a disconnected state. The assertion fixes A3 at index 2,
// where the walk is expected to stop.
TEST_F(ClientLoginListTest, ModifyAllStopsAtTheFirstAccountInUse) {
  SetState("A3", true, true);
  SetState("A2", false, false, "lost");
  LoadRows({"A5", "A4", "A3", "A2", "A1"});
  ASSERT_EQ(ClientLoginState::LoggedIn, list.Row(2).state);
  const std::string longName = std::string(70, 'n');

  ui.answer = false;
  // An empty account and password ask about changing all rows. The question carries the name cut
  // to 63 bytes, and declining it changes nothing.
  list.ModifyServer("", "", longName);
  ASSERT_EQ(1u, ui.questions.size());
  EXPECT_EQ(ClientLoginQuestion::ModifyAll, ui.questions[0].first);
  EXPECT_EQ(std::string(63, 'n'), ui.questions[0].second);
  EXPECT_EQ(G("电信交易"), list.Row(0).server);

  ui.answer = true;
  // The walk runs from the top: A5 and A4 are changed, then A3 is logged in, so one AccountBusy
  // naming A3 is raised. From A3 down, nothing changes, A2 and A1 included.
  list.ModifyServer("", "", longName);
  for (int i = 0; i < 5; ++i) {
    BatchLoginItem item;
    ASSERT_TRUE(cfg.m_mapBatchLogin.Get(list.Row(i).account, item));
    const std::string expected = i < 2 ? std::string(63, 'n') : G("电信交易");
    EXPECT_EQ(expected, list.Row(i).server) << i;
    EXPECT_EQ(expected, std::string(item.name)) << i;
  }
  ASSERT_EQ(1u, ui.notices.size());
  EXPECT_EQ(ClientLoginNotice::AccountBusy, ui.notices[0].first);
  EXPECT_EQ("A3", ui.notices[0].second);
}

// The delete is allowed when there is no state or when both flags are false, and refused with
// DeleteRefused when either flag is set. Each case clears the config, the store map and the
// notices so that no case sees the one before.
TEST_F(ClientLoginListTest, DeleteRefusesAnAccountThatIsConnectedOrLoggedIn) {
  struct Case {
    bool hasState, connected, loggedIn, removed;
  } cases[] = {
      {false, false, false, true},
      {true, false, false, true},
      {true, true, false, false},
      {true, false, true, false},
  };
  for (const Case& c : cases) {
    cfg.m_mapBatchLogin.Clear();
    StoreTestAccess(store).m_mapAccount.Clear();
    ui.notices.clear();
    if (c.hasState) SetState("A1", c.connected, c.loggedIn);
    LoadRows({"A1"});
    list.SetCurItem(0);
    list.DeleteAccount();
    EXPECT_EQ(c.removed ? 0 : 1, list.RowCount());
    EXPECT_EQ(!c.removed, cfg.m_mapBatchLogin.Contains("A1"));
    EXPECT_EQ(c.removed ? 0u : 1u, ui.notices.size());
    if (!c.removed) {
      EXPECT_EQ(ClientLoginNotice::DeleteRefused, ui.notices[0].first);
    }
  }
}

TEST_F(ClientLoginListTest, LoginStatesReachOnlyTheirRow) {
  LoadRows({"A2", "A1"});
  // A null state, a market state and an account without a row are all ignored. Both rows stay
  // NotLoggedIn.
  list.UpdateLoginState(nullptr);
  AccountState market;
  market.is_market = 1;
  market.login.set_account_no("A1");
  list.UpdateLoginState(&market);
  AccountState other;
  other.login.set_account_no("ZZ");
  list.UpdateLoginState(&other);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ClientLoginState::NotLoggedIn, list.Row(i).state);

  struct Step {
    bool connected, loggedIn;
    const char* text;
    ClientLoginState state;
    const char* message;
  } steps[] = {
      {false, false, "lost", ClientLoginState::Disconnected, "lost"},
      {true, false, "ignored", ClientLoginState::NotLoggedIn, "lost"},
      {true, true, "ignored", ClientLoginState::LoggedIn, ""},
      {false, true, "down", ClientLoginState::Disconnected, "down"},
  };
  // The steps run in order on A1 only. The status text is shown when disconnected and kept while
  // connected but not logged in, so "ignored" never appears. Logging in clears it. A disconnect
  // shows the new text even with logged_in still set.
  for (const Step& s : steps) {
    AccountState state;
    state.login.set_account_no("A1");
    state.connected = s.connected;
    state.logged_in = s.loggedIn;
    std::strncpy(state.status_text, s.text, sizeof state.status_text - 1);
    list.UpdateLoginState(&state);
    EXPECT_EQ(s.state, list.Row(1).state) << s.text;
    EXPECT_EQ(s.message, list.Row(1).message) << s.text;
    EXPECT_EQ(ClientLoginState::NotLoggedIn, list.Row(0).state);
  }
}

// Six rows: A5 uses server S2, A4 names a server with no entry, A3 has no config entry, A6 is
// logged in and A1 is unchecked. That leaves A5, which succeeds, and A2, which is refused, giving
// one LoginRefused notice naming A2.
TEST_F(ClientLoginListTest, LoginSendsCheckedAccountsUntilOneIsRefused) {
  StartStore();
  cfg.m_mapTradeSvr.Set("S2", Server("10.0.0.2", 41206, "8888"));
  LoadRows({"A6", "A5", "A4", "A3", "A2", "A1"});
  cfg.m_mapBatchLogin.Set("A5", Item("A5", "pw5", "S2"));
  cfg.m_mapBatchLogin.Set("A4", Item("A4", "pw", "gone"));  // unknown server: skipped
  cfg.m_mapBatchLogin.Erase("A3");                          // no entry: skipped
  SetState("A6", true, true);                               // logged in: skipped
  list.CheckAll(true);
  list.SetChecked(5, false);  // A1: not checked
  link.results = {true, false};
  list.LoginChecked();

  ASSERT_EQ(2u, link.logins.size());
  EXPECT_EQ("A5", link.logins[0].account_no());
  EXPECT_EQ("pw5", link.logins[0].password());
  EXPECT_EQ("10.0.0.2", link.logins[0].svr_ip());
  EXPECT_EQ(41206, link.logins[0].svr_port());
  EXPECT_EQ("8888", link.logins[0].broker_id());
  EXPECT_EQ("A2", link.logins[1].account_no());
  ASSERT_EQ(1u, ui.notices.size());
  EXPECT_EQ(ClientLoginNotice::LoginRefused, ui.notices[0].first);
  EXPECT_EQ("A2", ui.notices[0].second);
  for (int i = 0; i < list.RowCount(); ++i) EXPECT_TRUE(list.Row(i).message.empty());

  // Logout goes out for every checked row, whatever its state.
  list.LogoutChecked();
  // The logouts follow list order and include A6, A4 and A3, which login skipped. Unchecked A1
  // gets none. The failed logouts add no notice.
  EXPECT_EQ((std::vector<std::string>{"A6", "A5", "A4", "A3", "A2"}), link.logouts);
  EXPECT_TRUE(ui.notices.size() == 1u);
}

TEST_F(ClientLoginListTest, MarketLoginOfAnUnknownOrRefusedServer) {
  cfg.m_mapQuoteSvr.Set("Q1", Server("10.0.0.3", 41213, "9999"));
  cfg.m_strLastQuote = "Q1";
  // An unknown quote name is still recorded as the last quote, with no notice and no question.
  list.QuoteLogin("nowhere");
  EXPECT_EQ("nowhere", cfg.m_strLastQuote);
  EXPECT_TRUE(ui.notices.empty());
  EXPECT_TRUE(ui.questions.empty());

  // The store refuses while it has not started.
  list.QuoteLogin("Q1");
  ASSERT_EQ(1u, ui.notices.size());
  EXPECT_EQ(ClientLoginNotice::MarketLoginRefused, ui.notices[0].first);
  EXPECT_EQ("nowhere", cfg.m_strLastQuote);
}

// With no rows, checking, login, logout and delete do nothing and raise no notice.
TEST_F(ClientLoginListTest, CheckAllOnAnEmptyListDoesNothing) {
  list.CheckAll(true);
  list.LoginChecked();
  list.LogoutChecked();
  list.DeleteAccount();
  EXPECT_EQ(0, list.RowCount());
  EXPECT_TRUE(ui.notices.empty());
}

}  // namespace
