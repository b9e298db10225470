// The client-login dialog driven through its widgets: opening, the account
// buttons and their boxes, logins of sample accounts and of the market data
// against the embedded simulator (states arriving through the main frame),
// the frame's modal run, and a screenshot of the dialog.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "ClientLoginDlg.h"
#include "Config.h"
#include "CoreMessages.h"
#include "LoginWindowsTestSupport.h"
#include "StoreTestAccess.h"

namespace {

// Takes the store's login requests instead of the trading library.
class FakeLink : public ITradeLink {
 public:
  // Records the account number in call order, then returns and removes the front of results; once
  // results is empty every login returns true. With results {true, false}, the first login gets
  // true, the second false, and any later ones true.
  bool LoginToServer(CST::ReqLogin& req) override {
    logins.push_back(req.account_no());
    if (results.empty()) return true;
    const bool ok = results.front();
    results.erase(results.begin());
    return ok;
  }
  // Records each logout in call order and accepts it.
  bool LogOutFromServer(CST::ReqLogOut& req) override {
    logouts.push_back(req.account_no());
    return true;
  }
  // The order and query calls accept everything and record nothing, so a test can observe only
  // logins and logouts through this link.
  bool SendOrder(const CST::OrderData&) override { return true; }
  bool SendDelOrder(const CST::OrderData&) override { return true; }
  bool QueryFund(const CST::ReqQryFund&, int) override { return true; }
  bool QueryPosition(const CST::ReqQryPositon&, int) override { return true; }
  bool QueryContract(const CST::ReqQryContract&, int) override { return true; }
  bool QueryCommiRate(const CST::ReqQryCommiRate&, int) override { return true; }
  bool QueryMarginRate(const CST::ReqQryMarginRate&, int) override { return true; }
  bool QueryAccountInfo(const CST::AccountInfo&, int) override { return true; }
  // Returns the same fixed string whatever account is passed.
  std::string GetTradingDate(const std::string&) override { return "20240105"; }

  // results is consumed front to back, one entry per login call. logins and logouts keep call
  // order, so tests compare whole sequences, including which accounts were skipped.
  std::vector<bool> results;
  std::vector<std::string> logins;
  std::vector<std::string> logouts;
};

// Builds a BatchLoginItem with the server name in the name field. Each strncpy copies at most
// size-1 bytes into a zero-filled item, so every field ends in a terminator even when the input is
// longer.
BatchLoginItem Item(const std::string& account, const std::string& password, const std::string& server) {
  BatchLoginItem item;
  // Zeroing first matters: strncpy writes no terminator when the source fills the limit, so the
  // last byte of each array must already be zero.
  std::memset(&item, 0, sizeof item);
  std::strncpy(item.account_no, account.c_str(), sizeof item.account_no - 1);
  std::strncpy(item.password, password.c_str(), sizeof item.password - 1);
  std::strncpy(item.name, server.c_str(), sizeof item.name - 1);
  return item;
}

class ClientLoginDlgTest : public LoginWindowTest {
 protected:
  // Opens the dialog as the frame does and lets it receive the states.
  std::unique_ptr<CClientLoginDlg> Open() {
    // The frame's pointer is set before show so that states posted to the frame while the dialog
    // is open are routed to it. processEvents lets the work queued at show time finish before a
    // test inspects the widgets.
    auto dlg = std::make_unique<CClientLoginDlg>(Cfg(), Store(), frame.get());
    frame->m_pClientLoginDlg = dlg.get();
    dlg->show();
    QCoreApplication::processEvents();
    return dlg;
  }
  // The frame's pointer is cleared before the dialog is destroyed, so a message handled later
  // never reaches a freed dialog.
  void Close(std::unique_ptr<CClientLoginDlg>& dlg) {
    frame->m_pClientLoginDlg = nullptr;
    dlg.reset();
  }
  template <class T>
  static T* Child(QWidget* dlg, int id) {
    // Widgets are found by an objectName equal to the decimal control id. A missing id yields
    // null, which the callers dereference.
    return dlg->findChild<T*>(QString::number(id));
  }
  static void Click(QWidget* dlg, int id) { QTest::mouseClick(Child<QPushButton>(dlg, id), Qt::LeftButton); }
  static void Type(QWidget* dlg, int id, const QString& text) {
    QLineEdit* edit = Child<QLineEdit>(dlg, id);
    // Clearing first makes keyClicks replace the text instead of appending to it.
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  static QTableView* List(QWidget* dlg) { return Child<QTableView>(dlg, IDC_CL_LIST); }
  static QStringList Column(QWidget* dlg, int column) {
    QStringList out;
    QTableView* view = List(dlg);
    // Reads the column's text row by row from top to bottom, so the list's on-screen order is part
    // of what tests compare.
    for (int r = 0; r < view->model()->rowCount(); ++r) out << Cell(view, r, column);
    return out;
  }
  void AddAccounts(const QStringList& accounts, const std::string& server, const std::string& password = "123456") {
    // Writes straight into the configuration's batch map, keyed by the converted account. The
    // dialog sees these accounts only if it is opened afterwards.
    for (const QString& a : accounts) Cfg().m_mapBatchLogin.Set(G(a), Item(G(a), password, server));
  }
  // Gives the text of the most recent box, or an empty string when no box was recorded.
  QString LastBox() const { return boxes.empty() ? QString() : boxes.back().text; }
};

TEST_F(ClientLoginDlgTest, OpeningListsAccountsStatesAndServers) {
  Cfg().m_mapTradeSvr.Set(G("联通交易"), ServerItem("10.0.0.2", 41206, "9999"));
  Cfg().m_mapTradeSvr.Set(G("电信交易"), ServerItem("10.0.0.1", 41205, "9999"));
  for (const char* q : {"Q1", "Q2", "Q3"}) Cfg().m_mapQuoteSvr.Set(q, ServerItem("10.0.0.3", 41213, "9999"));
  AddAccounts({"8001", "8003", "8002"}, G("电信交易"));
  // 8001 is logged in, 8002 is neither connected nor logged in, and 8003 has no state at all. The
  // state column below shows a different text for each of these three cases.
  SetState("8001", true, true);
  SetState("8002", false, false);
  {
    // The market state is written under its own lock, so the dialog reads logged_in as true when
    // it opens and labels the market-data button accordingly.
    std::lock_guard<std::mutex> guard(StoreTestAccess(Store()).m_MarketStateLock);
    StoreTestAccess(Store()).m_MarketState.logged_in = true;
  }
  Cfg().m_strLastQuote = "Q2";
  auto dlg = Open();

  EXPECT_EQ(QStringLiteral("客户登录"), dlg->windowTitle());
  // Rows come out in descending account order, not insertion order: 8001, 8003, 8002 were added,
  // and the list shows 8003, 8002, 8001.
  EXPECT_EQ((QStringList{"8003", "8002", "8001"}), Column(dlg.get(), 2));
  EXPECT_EQ((QStringList{"尚未登录", "连接断开", "登录成功"}), Column(dlg.get(), 3));
  EXPECT_EQ((QStringList{"", "", ""}), Column(dlg.get(), 4));
  EXPECT_EQ((QStringList{"电信交易", "电信交易", "电信交易"}), Column(dlg.get(), 1));
  // Nothing is chosen when the dialog opens.
  EXPECT_EQ(-1, dlg->CurItem());
  QTableView* view = List(dlg.get());
  // headings and widths are parallel arrays indexed by column, 0 to 4.
  const char* headings[] = {"是否选中", "服务器名称", "客户号", "状态", "登录信息"};
  const int widths[] = {60, 140, 80, 60, 200};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(QString::fromUtf8(headings[c]), view->model()->headerData(c, Qt::Horizontal).toString());
    EXPECT_EQ(widths[c], view->columnWidth(c));
  }
  EXPECT_EQ(Qt::Unchecked, view->model()->index(0, 0).data(Qt::CheckStateRole).toInt());
  EXPECT_TRUE(view->showGrid());
  EXPECT_EQ(QAbstractItemView::SelectRows, view->selectionBehavior());

  QPushButton* quote = Child<QPushButton>(dlg.get(), IDC_CL_QUOTE_LOGIN);
  EXPECT_EQ(QStringLiteral("行情登录成功"), quote->text());
  EXPECT_EQ(16, quote->font().pixelSize());
  EXPECT_TRUE(quote->font().bold());
  for (int id : {IDC_CL_ACCOUNT, IDC_CL_PASSWORD}) {
    QFont f = Child<QLineEdit>(dlg.get(), id)->font();
    EXPECT_EQ(13, f.pixelSize());
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.families().contains(QStringLiteral("宋体")));
  }
  EXPECT_EQ(QLineEdit::Password, Child<QLineEdit>(dlg.get(), IDC_CL_PASSWORD)->echoMode());
  QComboBox* trade = Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER);
  ASSERT_EQ(2, trade->count());
  EXPECT_EQ(0, trade->currentIndex());
  // The trade box starts at the first server in the map's own order, not at the server the
  // accounts use.
  EXPECT_EQ(FromGbk(Cfg().m_mapTradeSvr.Snapshot().begin()->first), trade->currentText());
  EXPECT_EQ(QStringLiteral("Q2"), Child<QComboBox>(dlg.get(), IDC_CL_QUOTE_SERVER)->currentText());
  QLabel* hint = Child<QLabel>(dlg.get(), IDC_CL_HINT);
  EXPECT_EQ(QStringLiteral("修改时如果客户号为空\r\n表示把所有客户登录地址都改为当前所选服务器"), hint->text());
  EXPECT_EQ(QColor(255, 0, 0), hint->palette().color(QPalette::WindowText));
  EXPECT_FALSE(hint->autoFillBackground());
  Close(dlg);

  // The market-data box falls back to its first server.
  for (const char* last : {"", "gone"}) {
    // Both an empty name and one absent from the map select Q1. logged_in is reset on each pass,
    // so the button shows its plain text.
    Cfg().m_strLastQuote = last;
    {
      std::lock_guard<std::mutex> guard(StoreTestAccess(Store()).m_MarketStateLock);
      StoreTestAccess(Store()).m_MarketState.logged_in = false;
    }
    auto again = Open();
    // Streaming last into the failure message shows which of the two cases failed.
    EXPECT_EQ(QStringLiteral("Q1"), Child<QComboBox>(again.get(), IDC_CL_QUOTE_SERVER)->currentText()) << last;
    EXPECT_EQ(QStringLiteral("行情登录"), Child<QPushButton>(again.get(), IDC_CL_QUOTE_LOGIN)->text());
    Close(again);
  }
}

TEST_F(ClientLoginDlgTest, AddShowsItsBoxesAndStoresWhatFits) {
  // Each case is one rejected Add: the inputs, whether a trade server exists, and the single box
  // expected with its flags.
  struct Case {
    const char* account;
    const char* password;
    bool withServer;
    const char* box;
    unsigned type;
  } cases[] = {
      {"", "123456", true, "帐号或密码不能为空！", MB_OK | MB_ICONEXCLAMATION},
      {"80010009", " ", true, "帐号或密码不能为空！", MB_OK | MB_ICONEXCLAMATION},
      {"80010009", "123456", false, "服务器不能为空!", MB_OK},
      {"80010001", "123456", true, "该客户号已经存在！", MB_OK | MB_ICONEXCLAMATION},
      {"80010005", "123456", true, "该客户已经登录！", MB_OK | MB_ICONEXCLAMATION},
  };
  AddAccounts({"80010001"}, "T1");
  SetState("80010005", true, true);
  for (const Case& c : cases) {
    // The server map is rebuilt for each case, so that a case without a server really opens with
    // an empty trade box.
    Cfg().m_mapTradeSvr.Clear();
    if (c.withServer) Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
    auto dlg = Open();
    // Boxes are cleared after Open, so only those raised by Add are counted.
    boxes.clear();
    Type(dlg.get(), IDC_CL_ACCOUNT, QString::fromUtf8(c.account));
    Type(dlg.get(), IDC_CL_PASSWORD, QString::fromUtf8(c.password));
    Click(dlg.get(), IDC_CL_ADD);
    ASSERT_EQ(1u, boxes.size()) << c.box;
    EXPECT_EQ(QString::fromUtf8(c.box), boxes[0].text);
    EXPECT_EQ(QStringLiteral("Kestrum"), boxes[0].caption);
    EXPECT_EQ(c.type, boxes[0].type) << c.box;
    // The only row is the pre-added account; no rejected Add inserted a row. 80010005 is refused
    // because it has a state, even though it is not in the batch map.
    EXPECT_EQ(1, List(dlg.get())->model()->rowCount());
    Close(dlg);
  }
  // The configuration still holds only the one account.
  EXPECT_EQ(1u, Cfg().m_mapBatchLogin.Size());

  // Overlong account, password and server are stored and shown as stored.
  // 70 bytes in GBK, a character across byte 63.
  const QString server = QString(62, QChar('s')) + QStringLiteral("中文abcd");
  // The name is 62 's', two Chinese characters and "abcd". In GBK that is 62+2+2+4 = 70 bytes, so
  // the first Chinese character occupies bytes 62 and 63.
  Cfg().m_mapTradeSvr.Set(G(server), ServerItem("10.0.0.1", 41205, "9999"));
  auto dlg = Open();
  // setCurrentText picks the existing item whose text matches.
  Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER)->setCurrentText(server);
  Type(dlg.get(), IDC_CL_ACCOUNT, QString(40, QChar('8')));
  Type(dlg.get(), IDC_CL_PASSWORD, QString(40, QChar('p')));
  boxes.clear();
  Click(dlg.get(), IDC_CL_ADD);
  // Overlong input raises no box; it is cut to fit and stored.
  EXPECT_TRUE(boxes.empty());
  // The account is cut to 31 characters. It sorts first because, in descending order, its second
  // character '8' beats the '0' of 80010001.
  EXPECT_EQ((QStringList{QString(31, QChar('8')), "80010001"}), Column(dlg.get(), 2));
  // The name kept only the 62 's': the Chinese character that straddles the limit was dropped
  // whole rather than split.
  EXPECT_EQ(QString(62, QChar('s')), Cell(List(dlg.get()), 0, 1));
  EXPECT_EQ(QStringLiteral("尚未登录"), Cell(List(dlg.get()), 0, 3));
  BatchLoginItem item;
  // The entry is keyed by the truncated account, and its password is cut to 31 characters as well.
  ASSERT_TRUE(Cfg().m_mapBatchLogin.Get(std::string(31, '8'), item));
  EXPECT_EQ(std::string(31, 'p'), std::string(item.password));
  EXPECT_EQ(std::string(62, 's'), std::string(item.name));
  Close(dlg);
}

// Delete and modify act on the account the trader chose, also after rows
// were added above it or the chosen one was deleted.
TEST_F(ClientLoginDlgTest, DeleteAndModifyActOnTheChosenRow) {
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  Cfg().m_mapTradeSvr.Set("T2", ServerItem("10.0.0.2", 41206, "9999"));
  AddAccounts({"A1", "A2", "A3", "A4"}, "T1");
  // A4 exists in the state map but has no connection.
  SetState("A4", false, false);  // connection lost
  SetState("A3", true, true);
  auto dlg = Open();
  QTableView* view = List(dlg.get());
  // The same descending order: A4 down to A1.
  ASSERT_EQ((QStringList{"A4", "A3", "A2", "A1"}), Column(dlg.get(), 2));

  // Clicking row 2 (A2) makes it the chosen item.
  ClickRow(view, 2);  // A2
  EXPECT_EQ(2, dlg->CurItem());
  Type(dlg.get(), IDC_CL_ACCOUNT, "B1");
  Type(dlg.get(), IDC_CL_PASSWORD, "123456");
  // B1 sorts above the A accounts and pushes A2 down to row 3.
  Click(dlg.get(), IDC_CL_ADD);
  ASSERT_EQ((QStringList{"B1", "A4", "A3", "A2", "A1"}), Column(dlg.get(), 2));
  // The delete still removes A2 at its new row, so the choice follows the account rather than the
  // row index.
  Click(dlg.get(), IDC_CL_DELETE);
  EXPECT_EQ((QStringList{"B1", "A4", "A3", "A1"}), Column(dlg.get(), 2));
  EXPECT_FALSE(Cfg().m_mapBatchLogin.Contains("A2"));
  EXPECT_TRUE(Cfg().m_mapBatchLogin.Contains("B1"));
  // Nothing is chosen now.
  Click(dlg.get(), IDC_CL_DELETE);
  // With no row chosen, neither the delete above nor this modify changes the list or raises a box.
  Type(dlg.get(), IDC_CL_ACCOUNT, "C1");
  Click(dlg.get(), IDC_CL_MODIFY);
  EXPECT_EQ((QStringList{"B1", "A4", "A3", "A1"}), Column(dlg.get(), 2));
  EXPECT_TRUE(boxes.empty());

  // A logged-in account stays; one whose connection was lost goes.
  ClickRow(view, 2);
  // Row 2 is now A3, which is logged in, so the delete is refused with a box and A3 stays in the
  // configuration.
  Click(dlg.get(), IDC_CL_DELETE);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("该客户号正在登录，无法删除，请先录出再删除"), boxes[0].text);
  EXPECT_TRUE(Cfg().m_mapBatchLogin.Contains("A3"));
  // Row 1 is A4, whose connection was lost; it is deleted without a second box.
  ClickRow(view, 1);
  Click(dlg.get(), IDC_CL_DELETE);
  EXPECT_EQ((QStringList{"B1", "A3", "A1"}), Column(dlg.get(), 2));
  EXPECT_EQ(1u, boxes.size());

  // A ticked box chooses its row too; modify gives it the typed account
  // and server, but never an account another row shows.
  ClickCheck(view, 2);
  // Rows are now B1, A3, A1. Ticking A1's box both checks it and makes it the chosen item.
  EXPECT_EQ(Qt::Checked, view->model()->index(2, 0).data(Qt::CheckStateRole).toInt());
  EXPECT_EQ(2, dlg->CurItem());
  Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER)->setCurrentText("T2");
  Type(dlg.get(), IDC_CL_ACCOUNT, "B1");
  // B1 already belongs to another row, so the modify is refused and nothing changes.
  Click(dlg.get(), IDC_CL_MODIFY);
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(QStringLiteral("该客户号已经存在！"), boxes[1].text);
  Type(dlg.get(), IDC_CL_ACCOUNT, "C1");
  // A1 becomes C1 on T2. It stays at row 2: a modified row keeps its place instead of being sorted
  // again.
  Click(dlg.get(), IDC_CL_MODIFY);
  EXPECT_EQ((QStringList{"B1", "A3", "C1"}), Column(dlg.get(), 2));
  EXPECT_EQ(QStringLiteral("T2"), Cell(view, 2, 1));
  BatchLoginItem item;
  // The configuration is keyed by the new account and stores the new server.
  ASSERT_TRUE(Cfg().m_mapBatchLogin.Get("C1", item));
  EXPECT_STREQ("T2", item.name);
  Close(dlg);
}

TEST_F(ClientLoginDlgTest, ModifyAllStopsAtTheThirdRowLoggedIn) {
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  Cfg().m_mapTradeSvr.Set("T2", ServerItem("10.0.0.2", 41206, "9999"));
  AddAccounts({"A1", "A2", "A3", "A4", "A5"}, "T1");
  SetState("A3", true, true);
  auto dlg = Open();
  // The account field stays empty, so the modify applies to every row.
  Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER)->setCurrentText("T2");
  // Rows A5 to A1 are changed from the top until the first logged-in one. A5 and A4 get T2; A3 is
  // logged in, so A3, A2 and A1 keep T1. Two boxes result: the confirmation, then the stop message
  // naming A3.
  Click(dlg.get(), IDC_CL_MODIFY);
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(QStringLiteral("是否将所有帐号全部切换为登录该交易服务器:T2"), boxes[0].text);
  EXPECT_EQ(QStringLiteral("修改确认框"), boxes[0].caption);
  EXPECT_EQ(unsigned(MB_OKCANCEL | MB_ICONQUESTION), boxes[0].type);
  EXPECT_EQ(QStringLiteral("A3 该客户正在登录中，无法改变该账户及后面帐号的登录服务器地址"), boxes[1].text);
  EXPECT_EQ((QStringList{"T2", "T2", "T1", "T1", "T1"}), Column(dlg.get(), 1));
  BatchLoginItem item;
  // The configuration matches the list: A4 was changed and A2, below the stop, was not.
  ASSERT_TRUE(Cfg().m_mapBatchLogin.Get("A4", item));
  EXPECT_STREQ("T2", item.name);
  ASSERT_TRUE(Cfg().m_mapBatchLogin.Get("A2", item));
  EXPECT_STREQ("T1", item.name);
  Close(dlg);

  // Without a trade server, the plain box.
  Cfg().m_mapTradeSvr.Clear();
  // Reusing dlg is possible because Close only reset it.
  dlg = Open();
  boxes.clear();
  // Without any trade server, only the plain box appears, with no confirmation before it.
  Click(dlg.get(), IDC_CL_MODIFY);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("服务器不能为空!"), boxes[0].text);
  EXPECT_EQ(unsigned(MB_OK), boxes[0].type);
  Close(dlg);
}

TEST_F(ClientLoginDlgTest, LoginStopsAtTheAccountTheStoreRefuses) {
  FakeLink link;
  // The fake link is set before Init, so the store's login requests go to it.
  Store().SetTradeLink(&link);
  ASSERT_TRUE(Store().Init());
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  AddAccounts({"A1", "A2", "A3", "A4"}, "T1");
  SetState("A4", true, true);
  auto dlg = Open();
  Click(dlg.get(), IDC_CL_CHECK_ALL);
  // The check state is compared as a QVariant against Qt::Checked for all four rows.
  for (int r = 0; r < 4; ++r) EXPECT_EQ(Qt::Checked, List(dlg.get())->model()->index(r, 0).data(Qt::CheckStateRole));
  // Rows run A4, A3, A2, A1, and A4 is already logged in.
  link.results = {true, false};
  Click(dlg.get(), IDC_CL_LOGIN_CHECKED);
  // A4 is skipped as already logged in, A3 is accepted, and A2 is refused. After the refusal the
  // loop stops, so A1 is never tried.
  EXPECT_EQ((std::vector<std::string>{"A3", "A2"}), link.logins);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("A2   登录后台失败！"), boxes[0].text);
  EXPECT_EQ(QStringLiteral("Kestrum"), boxes[0].caption);
  // An accepted request does not change A3's row by itself; only the state already stored for A4
  // shows as logged in.
  EXPECT_EQ((QStringList{"登录成功", "尚未登录", "尚未登录", "尚未登录"}), Column(dlg.get(), 3));

  Click(dlg.get(), IDC_CL_UNCHECK_ALL);
  // Row 3 is A1. It is logged out even though it never logged in, and no box is added.
  ClickCheck(List(dlg.get()), 3);
  Click(dlg.get(), IDC_CL_LOGOUT_CHECKED);
  EXPECT_EQ((std::vector<std::string>{"A1"}), link.logouts);
  EXPECT_EQ(1u, boxes.size());
  Close(dlg);
}

TEST_F(ClientLoginDlgTest, AnEmptyListButtonsDoNothing) {
  FakeLink link;
  Store().SetTradeLink(&link);
  ASSERT_TRUE(Store().Init());
  auto dlg = Open();
  // Each button is clicked once on an empty list, with no account to act on.
  for (int id : {IDC_CL_CHECK_ALL, IDC_CL_LOGIN_CHECKED, IDC_CL_LOGOUT_CHECKED, IDC_CL_UNCHECK_ALL, IDC_CL_DELETE})
    Click(dlg.get(), id);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(link.logins.empty());
  EXPECT_TRUE(link.logouts.empty());
  EXPECT_EQ(0, List(dlg.get())->model()->rowCount());
  Close(dlg);
}

// "修改" after a double click (the password left empty) keeps the stored
// password; another account number renames the row's account, unless it is
// in session ("该客户已经登录！").
TEST_F(ClientLoginDlgTest, ModifyKeepsThePasswordAndRenamesTheAccount) {
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  Cfg().m_mapTradeSvr.Set("T2", ServerItem("10.0.0.2", 41206, "9999"));
  AddAccounts({"A1", "A2"}, "T1", "secret");
  SetState("A1", false, false);  // connection lost
  SetState("A2", true, true);
  auto dlg = Open();
  QTableView* view = List(dlg.get());
  ASSERT_EQ((QStringList{"A2", "A1"}), Column(dlg.get(), 2));
  AccountState lost;
  lost.login.set_account_no("A1");
  std::strncpy(lost.status_text, "lost", sizeof lost.status_text - 1);
  // The state travels as a message to the frame, which passes it to the open dialog. The wait is
  // needed because it arrives asynchronously; its status_text then shows in column 4.
  PostWindowMessage<WM_CLIENT_LOGIN_RESULT>(frame->GetSafeHwnd(), lost);
  ASSERT_TRUE(Until([&] { return Cell(view, 1, 4) == QStringLiteral("lost"); }));

  // Another server for A1, the password edit empty.
  Child<QLineEdit>(dlg.get(), IDC_CL_PASSWORD)->clear();
  // The double click fills the account but leaves the cleared password edit empty.
  DoubleClickRow(view, 1);
  EXPECT_EQ(QStringLiteral("A1"), Child<QLineEdit>(dlg.get(), IDC_CL_ACCOUNT)->text());
  EXPECT_TRUE(Child<QLineEdit>(dlg.get(), IDC_CL_PASSWORD)->text().isEmpty());
  Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER)->setCurrentText("T2");
  // With the password edit empty, the stored "secret" is kept and only the server changes.
  Click(dlg.get(), IDC_CL_MODIFY);
  BatchLoginItem item;
  ASSERT_TRUE(Cfg().m_mapBatchLogin.Get("A1", item));
  EXPECT_STREQ("secret", item.password);
  EXPECT_STREQ("T2", item.name);
  EXPECT_EQ(QStringLiteral("T2"), Cell(view, 1, 1));

  // A1 renamed C1: the old entry goes, the row has not logged in.
  Type(dlg.get(), IDC_CL_ACCOUNT, "C1");
  // A1 had only a lost connection, so the rename goes through. The old key is removed, the
  // password carries over, and the row's state and info text reset because they belonged to A1.
  Click(dlg.get(), IDC_CL_MODIFY);
  EXPECT_EQ((QStringList{"A2", "C1"}), Column(dlg.get(), 2));
  EXPECT_EQ(QStringLiteral("尚未登录"), Cell(view, 1, 3));
  EXPECT_TRUE(Cell(view, 1, 4).isEmpty());
  EXPECT_FALSE(Cfg().m_mapBatchLogin.Contains("A1"));
  ASSERT_TRUE(Cfg().m_mapBatchLogin.Get("C1", item));
  EXPECT_STREQ("secret", item.password);
  EXPECT_TRUE(boxes.empty());

  // A2 is logged in: no rename.
  ClickRow(view, 0);
  // Row 0 is A2, which is logged in, so the rename is refused and nothing is stored under D1.
  Type(dlg.get(), IDC_CL_ACCOUNT, "D1");
  Click(dlg.get(), IDC_CL_MODIFY);
  EXPECT_EQ(QStringLiteral("该客户已经登录！"), LastBox());
  EXPECT_EQ((QStringList{"A2", "C1"}), Column(dlg.get(), 2));
  EXPECT_EQ(QStringLiteral("登录成功"), Cell(view, 0, 3));
  EXPECT_TRUE(Cfg().m_mapBatchLogin.Contains("A2"));
  EXPECT_FALSE(Cfg().m_mapBatchLogin.Contains("D1"));
  Close(dlg);
}

TEST_F(ClientLoginDlgTest, DoubleClickFillsAccountAndServer) {
  Cfg().m_mapTradeSvr.Set("T1", ServerItem("10.0.0.1", 41205, "9999"));
  Cfg().m_mapTradeSvr.Set("T2", ServerItem("10.0.0.2", 41206, "9999"));
  AddAccounts({"A1"}, "T2");
  auto dlg = Open();
  // The password typed before the double click must survive it.
  Type(dlg.get(), IDC_CL_PASSWORD, "secret");
  // Before the double click, the trade box shows the first server in the map, T1.
  EXPECT_EQ(QStringLiteral("T1"), Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER)->currentText());
  DoubleClickRow(List(dlg.get()), 0);
  EXPECT_EQ(QStringLiteral("A1"), Child<QLineEdit>(dlg.get(), IDC_CL_ACCOUNT)->text());
  // The double click copies the row's account and switches the trade box to the row's server.
  EXPECT_EQ(QStringLiteral("T2"), Child<QComboBox>(dlg.get(), IDC_CL_TRADE_SERVER)->currentText());
  EXPECT_EQ(QStringLiteral("secret"), Child<QLineEdit>(dlg.get(), IDC_CL_PASSWORD)->text());
  Close(dlg);
}

// Sample accounts log in and out through the simulator; their states reach
// the open dialog through the frame. The dialog is grabbed with a few
// accounts logged in.
TEST_F(ClientLoginDlgTest, SampleAccountsLogInAndOutThroughTheSimulator) {
  sim::SimServer& sim = StartSim();
  // Init runs after the simulator is started.
  ASSERT_TRUE(Store().Init());
  Cfg().m_mapTradeSvr.Set(G(QStringLiteral("模拟交易")), ServerItem("127.0.0.1", sim.TradePort(), "9999"));
  AddAccounts({"80010001", "80010002", "80010003"}, G(QStringLiteral("模拟交易")));
  // 80010004 gets a wrong password, so the simulator refuses that login.
  AddAccounts({"80010004"}, G(QStringLiteral("模拟交易")), "wrong");
  auto dlg = Open();
  QTableView* view = List(dlg.get());
  ASSERT_EQ((QStringList{"80010004", "80010003", "80010002", "80010001"}), Column(dlg.get(), 2));
  Click(dlg.get(), IDC_CL_CHECK_ALL);
  Click(dlg.get(), IDC_CL_LOGIN_CHECKED);
  // Sending the requests raises no box; the results arrive later through the frame.
  EXPECT_TRUE(boxes.empty());
  // The refused account, at row 0, ends up shown as disconnected, while the other three log in.
  // Until polls because each state arrives asynchronously.
  ASSERT_TRUE(Until([&] {
    return Column(dlg.get(), 3) == QStringList({"连接断开", "登录成功", "登录成功", "登录成功"});
  })) << Column(dlg.get(), 3).join(",").toStdString();
  // The rows that logged in carry no info text.
  EXPECT_EQ((QStringList{"", "", ""}), Column(dlg.get(), 4).mid(1));
  AccountState refused;
  ASSERT_TRUE(StoreTestAccess(Store()).m_mapAccount.Get("80010004", refused));
  EXPECT_FALSE(Cell(view, 0, 4).isEmpty());
  // The refused row shows the store's status text for that account, converted from GBK.
  EXPECT_EQ(FromGbk(refused.status_text), Cell(view, 0, 4));

  // Screenshot: the first row selected, three accounts logged in.
  ClickRow(view, 1);
  // Row 1 (80010003) is the selected one; processEvents lets the selection repaint before the
  // grab.
  QCoreApplication::processEvents();
  const QImage shot = dlg->grab().toImage();
  // The image is written next to the test executable.
  const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/client_login_dialog.png");
  EXPECT_TRUE(shot.save(png));
  auto pixel = [&](int row, int column) {
    const QRect cell = view->visualRect(view->model()->index(row, column));
    // Samples a point 4 pixels inside the cell's right edge, at its vertical centre, mapped from
    // viewport to dialog coordinates because the image is of the whole dialog.
    const QPoint at = view->viewport()->mapTo(dlg.get(), QPoint(cell.right() - 4, cell.center().y()));
    return shot.pixelColor(at);
  };
  // Only the selected row shows the selection colour; the rows above and below stay white.
  EXPECT_EQ(QColor(49, 106, 197), pixel(1, 4));
  EXPECT_EQ(QColor(Qt::white), pixel(0, 4));
  EXPECT_EQ(QColor(Qt::white), pixel(2, 4));
  QLabel* hint = Child<QLabel>(dlg.get(), IDC_CL_HINT);
  // The hint label is grabbed on its own, and strongly red pixels are counted (red above 200,
  // green and blue below 80). More than 20 shows that red text was actually painted, not just set
  // in the palette.
  const QImage hintShot = hint->grab().toImage();
  int red = 0;
  for (int y = 0; y < hintShot.height(); ++y)
    for (int x = 0; x < hintShot.width(); ++x) {
      const QColor c = hintShot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
    }
  EXPECT_GT(red, 20);

  // One account logged out.
  Click(dlg.get(), IDC_CL_UNCHECK_ALL);
  // Row 3 is 80010001. Only it goes to the disconnected state, and row 2 stays logged in.
  ClickCheck(view, 3);
  Click(dlg.get(), IDC_CL_LOGOUT_CHECKED);
  ASSERT_TRUE(Until([&] { return Cell(view, 3, 3) == QStringLiteral("连接断开"); }));
  EXPECT_EQ(QStringLiteral("登录成功"), Cell(view, 2, 3));
  Close(dlg);
}

TEST_F(ClientLoginDlgTest, MarketDataLoginAsksBeforeSwitching) {
  sim::SimServer& first = StartSim();
  sim::SimServer& second = StartSim();
  ASSERT_TRUE(Store().Init());
  Cfg().m_mapQuoteSvr.Set("Q1", ServerItem("127.0.0.1", first.MdPort(), "9999"));
  Cfg().m_mapQuoteSvr.Set("Q2", ServerItem("127.0.0.1", second.MdPort(), "9999"));
  Cfg().m_strLastQuote = "Q1";
  auto dlg = Open();
  // The first login asks nothing, because no market session exists yet.
  Click(dlg.get(), IDC_CL_QUOTE_LOGIN);
  EXPECT_TRUE(boxes.empty());
  // The store state, the dialog title and the frame's icon each update asynchronously, so each is
  // awaited in turn.
  ASSERT_TRUE(Until([&] { return Store().GetMarketState().logged_in; }));
  ASSERT_TRUE(Until([&] { return dlg->windowTitle() == QStringLiteral("行情登录成功"); }));
  ASSERT_TRUE(Until([&] { return frame->IconPane()->GetIconID() == IDI_LINK_UP; }));
  EXPECT_EQ("Q1", Cfg().m_strLastQuote);

  QComboBox* servers = Child<QComboBox>(dlg.get(), IDC_CL_QUOTE_SERVER);
  servers->setCurrentText("Q2");
  // Cancelling the switch question leaves the setting and the connection on the first server.
  boxAnswer = IDCANCEL;
  Click(dlg.get(), IDC_CL_QUOTE_LOGIN);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(QStringLiteral("是否切换到行情服务器:Q2 ？"), boxes[0].text);
  EXPECT_EQ(QStringLiteral("提醒"), boxes[0].caption);
  EXPECT_EQ(unsigned(MB_OKCANCEL | MB_ICONQUESTION), boxes[0].type);
  EXPECT_EQ("Q1", Cfg().m_strLastQuote);
  EXPECT_TRUE(Store().GetMarketState().logged_in);
  EXPECT_EQ(first.MdPort(), Store().GetMarketState().login.svr_port());

  boxAnswer = IDOK;
  // The title is cleared so that the wait below passes only on a fresh login state, not on the old
  // title.
  dlg->setWindowTitle(QString());
  Click(dlg.get(), IDC_CL_QUOTE_LOGIN);
  // Exactly one more box, the same question, now answered OK.
  EXPECT_EQ(2u, boxes.size());
  EXPECT_EQ("Q2", Cfg().m_strLastQuote);
  // The relogin request targets the second simulator as the market-data user, with an empty
  // password and the broker id taken from the server item.
  const AccountState relogged = Store().GetMarketState();
  EXPECT_EQ(second.MdPort(), relogged.login.svr_port());
  EXPECT_EQ(kMarketDataUser, relogged.login.account_no());
  EXPECT_EQ("", relogged.login.password());
  EXPECT_EQ("9999", relogged.login.broker_id());
  ASSERT_TRUE(Until([&] { return Store().GetMarketState().logged_in; }));
  ASSERT_TRUE(Until([&] { return dlg->windowTitle() == QStringLiteral("行情登录成功"); }));
  EXPECT_EQ(IDI_LINK_UP, frame->IconPane()->GetIconID());

  // Closing the second server's market-data side must turn the title to failure and the icon to
  // link-down.
  second.Md().Close();
  ASSERT_TRUE(Until([&] { return dlg->windowTitle() == QStringLiteral("行情登录失败"); }));
  EXPECT_EQ(IDI_LINK_DOWN, frame->IconPane()->GetIconID());
  Close(dlg);
}

// Command 32786 runs the dialog modally; while it runs the frame hands it
// the login states, and afterwards it no longer points to it.
TEST_F(ClientLoginDlgTest, TheFrameRunsTheDialogModally) {
  AddAccounts({"A1"}, "T1");
  bool ran = false;
  // trigger below blocks while the dialog runs modally, so this body is queued to run inside that
  // modal event loop. ran stays false if the frame pointer is not set.
  QTimer::singleShot(0, [&] {
    CClientLoginDlg* dlg = frame->m_pClientLoginDlg;
    ran = dlg != nullptr;
    if (!ran) return;
    EXPECT_TRUE(dlg->isModal());
    AccountState state;
    state.login.set_account_no("A1");
    state.connected = true;
    state.logged_in = true;
    PostWindowMessage<WM_CLIENT_LOGIN_RESULT>(frame->GetSafeHwnd(), state);
    AccountState market;
    market.is_market = 1;
    market.connected = true;
    // A market state that is connected but not logged in still makes the title read as a
    // successful market-data login.
    PostWindowMessage<WM_QUOTE_LOGIN_STATE>(frame->GetSafeHwnd(), market);
    EXPECT_TRUE(Until([&] { return Cell(List(dlg), 0, 3) == QStringLiteral("登录成功"); }));
    EXPECT_TRUE(Until([&] { return dlg->windowTitle() == QStringLiteral("行情登录成功"); }));
    QTest::keyClick(dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible()) << "Enter is swallowed";
    QTest::keyClick(dlg, Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible()) << "Esc closes the dialog";
    // reject is the fallback, so that trigger returns even if Escape failed to close the dialog.
    if (dlg->isVisible()) dlg->reject();
  });
  // Returns only after the dialog has closed.
  frame->CommandAction(ID_MENU_CLIENT_LOGIN)->trigger();
  EXPECT_TRUE(ran);
  // After the run, the frame no longer points to the dialog.
  EXPECT_EQ(nullptr, frame->m_pClientLoginDlg);
  EXPECT_TRUE(boxes.empty());

  // A state that arrives after the run reaches no dialog.
  AccountState late;
  late.login.set_account_no("A1");
  PostWindowMessage<WM_CLIENT_LOGIN_RESULT>(frame->GetSafeHwnd(), late);
  // After pumping, nothing is left pending: the frame consumed the late message with no dialog to
  // receive it.
  PumpMessages();
  EXPECT_EQ(0, PendingMessages());
}

}  // namespace
