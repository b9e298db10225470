// The trader login dialog and lock screen against the simulator's back office.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "DialogLoginConfirm.h"
#include "GbkText.h"
#include "LoginDlgLogic.h"
#include "LoginTestSupport.h"
#include "Watchdog.h"

namespace {

// --- the dialog's decisions ---

TEST(LoginDlgLogic, ShownNameComesFromTheStoreOrThisRunsTrader) {
  struct Case {
    bool lock;
    std::string stored;  // bytes of m_szLoginName before its NUL
    std::string userId;
    std::string shown;
  } cases[] = {
      {false, "trader1", "", "trader1"},
      {false, "trader1", "someone-else", "trader1"},
      // The lock screen names this run's trader, whose name the store may hold cut.
      {true, "abcdefghijabcdefghijabcdefghija", "abcdefghijabcdefghijabcdefghijabcdefghij",
       "abcdefghijabcdefghijabcdefghijabcdefghij"},
      {true, "trader1", "", "trader1"},
      // A double-byte character cut at the end of the stored name is dropped.
      {false, std::string("ab\xD5\xC5\xC8", 5), "", std::string("ab\xD5\xC5", 4)},
  };
  for (const Case& c : cases) {
    char stored[64] = {0};
    std::memcpy(stored, c.stored.data(), c.stored.size());
    EXPECT_EQ(CLoginDlgLogic::ShownName(c.lock, stored, c.userId), c.shown) << c.stored << " lock " << c.lock;
  }
  char full[64];
  std::memset(full, 'x', sizeof full);  // no NUL at all: the 64 bytes, nothing beyond
  EXPECT_EQ(CLoginDlgLogic::ShownName(false, full, ""), std::string(64, 'x'));
}

TEST(LoginDlgLogic, CompleteGbkLengthDropsOnlyACutLeadByte) {
  struct Case {
    std::string bytes;
    size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xD5\xC5", 2},
      {"a\xD5", 1},
      {"\xD5\xC5\xC8", 2},
      {"\xD5\x41\xD5", 2},  // trail bytes may be ASCII: 0xD5 0x41 is one character
      {"\x80\xFF"
       "a",
       3},  // bytes that start no character stand alone
      {"\xFE\xFE\xFE", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteGbkLength(c.bytes.data(), c.bytes.size()), c.length) << c.bytes;
}

TEST(LoginDlgLogic, PasswordHashMatchesOnlyTheSameUserAndPassword) {
  CPasswordHash empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_FALSE(empty.Matches("", ""));
  CPasswordHash known = CPasswordHash::Make("trader", "123456");
  ASSERT_FALSE(known.Empty());
  EXPECT_TRUE(known.Matches("trader", "123456"));
  const struct {
    const char* user;
    std::string password;
  } wrong[] = {{"trader", "123457"},
               {"trader", "12345"},
               {"trader", "1234567"},
               {"trader", ""},
               {"trader2", "123456"},
               {"trade", "123456"},
               {"trader", std::string("123456\0", 7)}};
  for (const auto& w : wrong) EXPECT_FALSE(known.Matches(w.user, w.password)) << w.user << " " << w.password;
  // A fresh salt each time; a move leaves nothing behind.
  CPasswordHash again = CPasswordHash::Make("trader", "123456");
  EXPECT_TRUE(again.Matches("trader", "123456"));
  CPasswordHash moved = std::move(known);
  EXPECT_TRUE(moved.Matches("trader", "123456"));
  EXPECT_TRUE(known.Empty());
  EXPECT_FALSE(known.Matches("trader", "123456"));
  moved.Clear();
  EXPECT_FALSE(moved.Matches("trader", "123456"));
}

// One press through CLoginAttempt: its hashes and its answer in the given
// order, as the dialog's thread and the link deliver them.
CLoginAttempt::Outcome Press(CLoginAttempt& attempt, bool lock, CPasswordHash& known, CLocalCheckDelay& delay,
                             const std::string& typed, int error, bool hasText, bool answerFirst,
                             CLoginAttempt::Clock::time_point now, CLoginAttempt::Clock::time_point* due) {
  using Outcome = CLoginAttempt::Outcome;
  attempt.Start(lock);
  EXPECT_TRUE(attempt.Pending());
  CLoginAttempt::Hashed hashed = CLoginAttempt::Hash(known.Copy(), "trader", typed);
  if (answerFirst) {
    EXPECT_EQ(attempt.OnAnswer(error, hasText, known, delay, now, due), Outcome::Waiting);
    return attempt.OnHashed(std::move(hashed), known, delay, now, due);
  }
  EXPECT_EQ(attempt.OnHashed(std::move(hashed), known, delay, now, due), Outcome::Waiting);
  return attempt.OnAnswer(error, hasText, known, delay, now, due);
}

TEST(LoginDlgLogic, LockScreenChecksLocallyOnlyWhenTheBackOfficeGaveNoVerdict) {
  using Outcome = CLoginAttempt::Outcome;
  enum Known { None, Right, Old };
  struct Case {
    bool lock;
    Known known;  // the run's password before the press
    const char* typed;
    int error;  // the answer: 0 in, > 0 the back office's refusal, < 0 the link's own
    bool hasText;
    Outcome outcome;
    const char* knownAfter;  // the password the run knows afterwards, or null
  } cases[] = {
      // The back office answers: its verdict, as before.
      {true, Right, "pw", 0, false, Outcome::Accept, "pw"},
      {true, Right, "bad", 1, true, Outcome::ShowText, "pw"},
      // Changed or reset at the back office: the kept one no longer opens.
      {true, Right, "pw", 1, true, Outcome::ShowText, nullptr},
      {true, Right, "pw", 7, false, Outcome::Stay, nullptr},
      {false, Right, "pw", 1, true, Outcome::ShowText, nullptr},
      {true, Old, "pw", 0, false, Outcome::Accept, "pw"},  // its new one is known from now on
      {true, Right, "bad", 7, false, Outcome::Stay, "pw"},
      {false, None, "pw", 0, false, Outcome::Accept, "pw"},
      {false, None, "pw", 1, true, Outcome::ShowText, nullptr},
      // No verdict: unreachable, too slow, link broken, unreadable answer.
      {true, Right, "pw", -1, true, Outcome::UnlockedLocally, "pw"},
      {true, Right, "pw", -2, true, Outcome::UnlockedLocally, "pw"},
      {true, Right, "pw", -3, false, Outcome::UnlockedLocally, "pw"},
      {true, Right, "pw", -4, true, Outcome::UnlockedLocally, "pw"},
      {true, Right, "bad", -1, true, Outcome::RefusedLocally, "pw"},
      {true, Right, "", -1, true, Outcome::RefusedLocally, "pw"},
      {true, Old, "pw", -1, true, Outcome::RefusedLocally, "old"},
      // Nothing known (no login got through this run): the link's text.
      {true, None, "pw", -1, true, Outcome::ShowText, nullptr},
      // The start-up login never opens on a local check.
      {false, Right, "pw", -1, true, Outcome::ShowText, "pw"},
  };
  const auto now = CLoginAttempt::Clock::now();
  for (const Case& c : cases) {
    for (const bool answerFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.lock ? "lock " : "start-up ") + c.typed + " error " + std::to_string(c.error) +
                   (answerFirst ? ", answer first" : ", hashes first"));
      CPasswordHash known = c.known == None    ? CPasswordHash()
                            : c.known == Right ? CPasswordHash::Make("trader", "pw")
                                               : CPasswordHash::Make("trader", "old");
      CLocalCheckDelay delay;
      CLoginAttempt attempt;
      CLoginAttempt::Clock::time_point due;
      EXPECT_EQ(Press(attempt, c.lock, known, delay, c.typed, c.error, c.hasText, answerFirst, now, &due), c.outcome);
      EXPECT_FALSE(attempt.Pending());
      EXPECT_EQ(due, now) << "a first local check waits for nothing";
      if (c.knownAfter == nullptr) {
        EXPECT_TRUE(known.Empty());
      } else {
        EXPECT_TRUE(known.Matches("trader", c.knownAfter));
      }
      // The press is used up: a second answer is never a local verdict, and
      // late hashes decide nothing.
      EXPECT_EQ(attempt.OnAnswer(-1, true, known, delay, now, &due), Outcome::ShowText);
      EXPECT_EQ(attempt.OnHashed(CLoginAttempt::Hashed(), known, delay, now, &due), Outcome::Waiting);
    }
  }
  // An answer without a press: as before.
  CPasswordHash known = CPasswordHash::Make("trader", "pw");
  CLocalCheckDelay delay;
  CLoginAttempt none;
  CLoginAttempt::Clock::time_point due;
  EXPECT_EQ(none.OnAnswer(-1, false, known, delay, now, &due), Outcome::Stay);
  EXPECT_EQ(none.OnAnswer(0, false, known, delay, now, &due), Outcome::Accept);
  EXPECT_TRUE(known.Matches("trader", "pw"));
}

TEST(LoginDlgLogic, WrongLocalPasswordsWaitLongerEachTimeUpToTheMost) {
  using Outcome = CLoginAttempt::Outcome;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // The delay alone: nothing before the first failure, then 1 s doubling
  // from each verdict, at most 30 s.
  CLocalCheckDelay delay;
  CLoginAttempt::Clock::time_point t{};
  t += seconds(1000);
  EXPECT_EQ(delay.Due(t), t);
  const int waits[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (int expected : waits) {
    delay.Failed(t);
    EXPECT_EQ(delay.Due(t), t + seconds(expected)) << delay.Failures();
    EXPECT_EQ(delay.Due(t + seconds(expected) + milliseconds(1)), t + seconds(expected) + milliseconds(1));
    t += seconds(100);
  }
  delay.Succeeded();
  EXPECT_EQ(delay.Due(t), t);

  // Through presses on a clock of the test's own: a wrong password's verdict
  // comes after the wait that the ones before it earned, counted from the
  // last verdict; the right one waits its turn too, then starts afresh.
  CPasswordHash known = CPasswordHash::Make("trader", "pw");
  CLocalCheckDelay guesses;
  CLoginAttempt attempt;
  CLoginAttempt::Clock::time_point now{};
  now += seconds(5000);
  CLoginAttempt::Clock::time_point due;
  const int expectedWait[] = {0, 1, 2, 4};
  for (int wait : expectedWait) {
    EXPECT_EQ(Press(attempt, true, known, guesses, "guess", -1, true, false, now, &due), Outcome::RefusedLocally);
    EXPECT_EQ(due, now + seconds(wait));
    now = due;  // the next press comes as soon as the dialog lets it
  }
  now += milliseconds(500);  // 8 s due, half a second after the last verdict
  EXPECT_EQ(Press(attempt, true, known, guesses, "pw", -1, true, true, now, &due), Outcome::UnlockedLocally);
  EXPECT_EQ(due, now - milliseconds(500) + seconds(8));
  EXPECT_EQ(guesses.Failures(), 0);
  EXPECT_EQ(Press(attempt, true, known, guesses, "guess", -1, true, true, due, &due), Outcome::RefusedLocally);
  EXPECT_EQ(guesses.Failures(), 1);
  // The back office's own refusals and answers are not held up here.
  const auto later = due;
  EXPECT_EQ(Press(attempt, true, known, guesses, "guess", 1, true, false, later, &due), Outcome::ShowText);
  EXPECT_EQ(due, later);
  EXPECT_EQ(guesses.Failures(), 1);
  EXPECT_EQ(Press(attempt, true, known, guesses, "pw", 0, false, false, later, &due), Outcome::Accept);
  EXPECT_EQ(due, later);
  EXPECT_EQ(guesses.Failures(), 0);
}

// --- the dialog ---

class LoginDlgTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    InstallWindowHandler(window.Handle(), &window);
  }
  template <class T>
  static T* Control(QWidget& dlg, int id) {
    return dlg.findChild<T*>(QString::number(id));
  }
  static void Show(CLoginDlg& dlg) {
    dlg.show();
    dlg.activateWindow();
    QCoreApplication::processEvents();
  }
  // Types into an edit as the trader would, after emptying it.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->clear();
    TypeText(edit, text);
  }
  RecordingMainWindow window;
};

TEST_F(LoginDlgTest, ControlsTextsAndFonts) {
  CLoginDlg dlg(Cfg(), Store(), *logins);
  EXPECT_EQ(dlg.m_bLockMode, 0);
  Show(dlg);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("登录"));
  EXPECT_EQ(dlg.parent(), nullptr);
  const struct {
    int id;
    const char* text;
  } texts[] = {{1234, "帐号"}, {1239, "密码"}, {1018, "登录"}, {1024, "退出"}, {1025, "通讯设置"}};
  for (const auto& t : texts) {
    QWidget* w = Control<QWidget>(dlg, t.id);
    ASSERT_NE(w, nullptr) << t.id;
    const QString text =
        qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
    EXPECT_EQ(text, QString::fromUtf8(t.text)) << t.id;
  }
  EXPECT_EQ(Control<QLineEdit>(dlg, 1012)->echoMode(), QLineEdit::Password);
  for (int id : {1005, 1012, 1018, 1024, 1025, 1234, 1239}) {
    const QFont f = Control<QWidget>(dlg, id)->font();
    EXPECT_EQ(f.pixelSize(), 14) << id;
    EXPECT_EQ(f.weight(), QFont::Normal) << id;
    EXPECT_EQ(f.family(), QStringLiteral("宋体")) << id;
  }
  EXPECT_EQ(Control<QWidget>(dlg, 1025)->font(), Control<QWidget>(dlg, 1018)->font());
  // Only GBK text reaches the back office.
  QLineEdit* user = Control<QLineEdit>(dlg, 1005);
  TypeText(user, QStringLiteral("ab😀c"));
  EXPECT_EQ(user->text(), QStringLiteral("abc"));
}

TEST_F(LoginDlgTest, StartupShowsTheStoredNameAndLockModeThisRunsTrader) {
  SetLoginName("trader7");
  {
    CLoginDlg dlg(Cfg(), Store(), *logins);
    EXPECT_EQ(logins->LoginDlg(), nullptr);
    Show(dlg);
    EXPECT_EQ(dlg.UserEdit()->text(), QStringLiteral("trader7"));
    EXPECT_TRUE(dlg.UserEdit()->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(dlg, 1024)->isEnabled());
    EXPECT_EQ(dlg.focusWidget(), dlg.PasswordEdit());
    EXPECT_EQ(logins->LoginDlg(), &dlg);
    GrabPng(dlg, "login-dialog.png");
  }
  EXPECT_EQ(logins->LoginDlg(), nullptr);

  CConfigManager::instance()->SetUserID("trader7-of-this-run");
  CLoginDlg lock(Cfg(), Store(), *logins);
  lock.m_bLockMode = TRUE;
  lock.PasswordEdit()->setText(QStringLiteral("left over"));
  Show(lock);
  EXPECT_EQ(lock.UserEdit()->text(), QStringLiteral("trader7-of-this-run"));
  EXPECT_FALSE(lock.UserEdit()->isEnabled());
  EXPECT_FALSE(Control<QPushButton>(lock, 1024)->isEnabled());
  EXPECT_TRUE(lock.PasswordEdit()->text().isEmpty());
  EXPECT_EQ(lock.focusWidget(), lock.PasswordEdit());
  GrabPng(lock, "lock-screen.png");
  {
    // Another dialog going away leaves the open one registered.
    CLoginDlg other(Cfg(), Store(), *logins);
  }
  EXPECT_EQ(logins->LoginDlg(), &lock);
}

TEST_F(LoginDlgTest, EnterMovesOnOrLogsInAndEscIsDropped) {
  const struct {
    int focus;
    int focusAfter;
    bool logsIn;
  } cases[] = {{1005, 1012, false}, {1012, 1018, false}, {1018, 1018, true}, {1024, 1024, false}, {1025, 1025, false}};
  for (const auto& c : cases) {
    boxes.clear();
    CLoginDlg dlg(Cfg(), Store(), *logins);  // no stored name: a login press ends at the empty-name box
    Show(dlg);
    Control<QWidget>(dlg, c.focus)->setFocus();
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(dlg.focusWidget()->objectName().toInt(), c.focusAfter) << c.focus;
    ASSERT_EQ(boxes.size(), c.logsIn ? 1u : 0u) << c.focus;
    if (c.logsIn) EXPECT_EQ(boxes[0].text, QStringLiteral("用户名不能为空！"));
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Enter);  // the keypad's Enter alike
    EXPECT_EQ(dlg.focusWidget()->objectName().toInt(), c.focusAfter == 1012 ? 1018 : c.focusAfter) << c.focus;
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible()) << c.focus;
    EXPECT_EQ(dlg.result(), 0);
  }
  EXPECT_EQ(g_pSvrSpi, nullptr);
}

TEST_F(LoginDlgTest, EmptyFieldsAreRefusedAndNothingIsSent) {
  const struct {
    const char* name;
    const char* password;
    const char* box;
  } cases[] = {{"", "x", "用户名不能为空！"}, {"a", "", "密码不能为空！"}, {"", "", "用户名不能为空！"}};
  for (const auto& c : cases) {
    boxes.clear();
    CLoginDlg dlg(Cfg(), Store(), *logins);
    Show(dlg);
    Type(dlg.UserEdit(), QString::fromUtf8(c.name));
    Type(dlg.PasswordEdit(), QString::fromUtf8(c.password));
    QTest::mouseClick(Control<QPushButton>(dlg, 1018), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u) << c.name << "/" << c.password;
    EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.box));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(dlg.isVisible());
  }
  EXPECT_EQ(g_pSvrSpi, nullptr);
  EXPECT_EQ(CConfigManager::instance()->GetUserID(), "");
}

TEST_F(LoginDlgTest, RefusedLoginShowsTheServersTextThenTheRightPasswordGetsIn) {
  SetLoginName(kTrader);
  CLoginDlg dlg(Cfg(), Store(), *logins);
  Show(dlg);
  Type(dlg.PasswordEdit(), QStringLiteral("wrong"));
  QTest::mouseClick(Control<QPushButton>(dlg, 1018), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].text, QStringLiteral("用户名或密码错误"));
  EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.UserEdit()->text(), QString::fromUtf8(kTrader));
  EXPECT_EQ(dlg.PasswordEdit()->text(), QStringLiteral("wrong"));
  EXPECT_EQ(CConfigManager::instance()->m_bSvrLogin.load(), 0);

  Type(dlg.PasswordEdit(), QString::fromUtf8(kPassword));
  QTest::keyClick(dlg.PasswordEdit(), Qt::Key_Return);  // to the login button
  QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);   // and log in
  ASSERT_TRUE(Until([&] { return !dlg.isVisible(); }));
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(CConfigManager::instance()->m_bSvrLogin.load(), 1);
  EXPECT_EQ(logins->LoginDlg(), nullptr);
  EXPECT_TRUE(dlg.PasswordEdit()->text().isEmpty()) << "no password kept after the dialog";
}

TEST_F(LoginDlgTest, LongNameIsSentWholeAndStoredCutTo31Bytes) {
  const std::string name = "abcdefghij0123456789ABCDEFGHIJklmnopqrst";
  ASSERT_EQ(name.size(), 40u);
  server.AddTrader(name, "pw40");
  CLoginDlg dlg(Cfg(), Store(), *logins);
  Show(dlg);
  Type(dlg.UserEdit(), QString::fromStdString(name));
  Type(dlg.PasswordEdit(), QStringLiteral("pw40"));
  QTest::mouseClick(Control<QPushButton>(dlg, 1018), Qt::LeftButton);
  // The back office knows only the whole name: getting in proves client_id.
  ASSERT_TRUE(Until([&] { return !dlg.isVisible() || !boxes.empty(); }));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  const CConfig& cfg = *CConfigManager::instance();
  EXPECT_EQ(cfg.GetUserID(), name);
  EXPECT_EQ(std::string(cfg.m_szLoginName), name.substr(0, 31));
}

TEST_F(LoginDlgTest, LockScreenSendsThisRunsWholeNameNotTheStoredCutOne) {
  const std::string name = "abcdefghij0123456789ABCDEFGHIJklmnopqrst";
  server.AddTrader(name, "pw40");
  ASSERT_TRUE(LogInDirectly(name, "pw40"));
  CConfig& cfg = *CConfigManager::instance();
  ASSERT_EQ(std::string(cfg.m_szLoginName), name.substr(0, 31));
  CLoginDlg lock(Cfg(), Store(), *logins);
  lock.m_bLockMode = TRUE;
  Show(lock);
  EXPECT_EQ(lock.UserEdit()->text(), QString::fromStdString(name));
  Type(lock.PasswordEdit(), QStringLiteral("pw40"));
  QTest::mouseClick(Control<QPushButton>(lock, 1018), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !lock.isVisible() || !boxes.empty(); }));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(lock.result(), QDialog::Accepted);
  EXPECT_EQ(cfg.GetUserID(), name);
  EXPECT_EQ(std::string(cfg.m_szLoginName), name.substr(0, 31));
}

TEST_F(LoginDlgTest, LockScreenAsksTheBackOfficeWhileUpAndChecksLocallyWhileItIsDown) {
  SetLoginName(kTrader);
  {
    CLoginDlg startup(Cfg(), Store(), *logins);
    Show(startup);
    Type(startup.PasswordEdit(), QString::fromUtf8(kPassword));
    QTest::mouseClick(Control<QPushButton>(startup, 1018), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return !startup.isVisible(); }));
    ASSERT_EQ(startup.result(), QDialog::Accepted);
  }
  // One press on a fresh lock screen: its result once it closed or said something.
  auto press = [&](const char* password) {
    boxes.clear();
    auto lock = std::make_unique<CLoginDlg>(Cfg(), Store(), *logins);
    lock->m_bLockMode = TRUE;
    Show(*lock);
    Type(lock->PasswordEdit(), QString::fromUtf8(password));
    QTest::mouseClick(Control<QPushButton>(*lock, 1018), Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return !lock->isVisible() || !boxes.empty(); }));
    PumpMessages();
    return lock;
  };

  // Up: the back office decides, also against what the terminal knows.
  server.AddTrader(kTrader, "654321");
  auto lock = press(kPassword);
  EXPECT_TRUE(lock->isVisible());
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("用户名或密码错误")});
  lock = press("654321");
  EXPECT_EQ(lock->result(), QDialog::Accepted);
  EXPECT_TRUE(boxes.empty());

  // Down: the password of the last login the back office took opens, and
  // the box says it was checked here; any other stays out.
  server.Close();
  // The link has seen the close: a press goes to the check here, not out to a closed link.
  ASSERT_TRUE(Until([] { return g_pSvrSpi != nullptr && !g_pSvrSpi->IsOnline(); }));
  for (const char* wrong : {"000000", kPassword}) {
    lock = press(wrong);
    EXPECT_TRUE(lock->isVisible()) << wrong;
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("连接后台服务器失败，已在本机核对：密码错误")}) << wrong;
  }
  GrabPng(*lock, "lock-screen-refused-locally.png");
  lock = press("654321");
  EXPECT_FALSE(lock->isVisible());
  EXPECT_EQ(lock->result(), QDialog::Accepted);
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("连接后台服务器失败，已在本机核对密码，屏幕解锁")});
  EXPECT_TRUE(lock->PasswordEdit()->text().isEmpty());
}

// A password reset at the back office after it was kept: someone at the
// locked desk tries it while the link is up (refused), cuts the link, and
// tries it again.
TEST_F(LoginDlgTest, APasswordTheBackOfficeRefusedNoLongerOpensTheLockWhileItIsDown) {
  ASSERT_TRUE(LogInDirectly());
  CLoginDlg startup(Cfg(), Store(), *logins);
  Show(startup);
  Type(startup.PasswordEdit(), QString::fromUtf8(kPassword));
  QTest::mouseClick(Control<QPushButton>(startup, 1018), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !startup.isVisible(); }));
  ASSERT_EQ(startup.result(), QDialog::Accepted);

  server.AddTrader(kTrader, "654321");  // reset at the back office
  CLoginDlg lock(Cfg(), Store(), *logins);
  lock.m_bLockMode = TRUE;
  Show(lock);
  Type(lock.PasswordEdit(), QString::fromUtf8(kPassword));
  QTest::mouseClick(Control<QPushButton>(lock, 1018), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("用户名或密码错误")});
  ASSERT_TRUE(Until([&] { return Control<QPushButton>(lock, 1018)->isEnabled(); }));

  server.Close();
  for (int i = 0; i < 2; ++i) {
    boxes.clear();
    Type(lock.PasswordEdit(), QString::fromUtf8(kPassword));
    QTest::mouseClick(Control<QPushButton>(lock, 1018), Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
    PumpMessages();
    EXPECT_TRUE(lock.isVisible());
    // The link's own failure, whichever way the press met the closing link
    // (refused at connect, or cut while the request was out); never opened.
    const QStringList linkFailures{QStringLiteral("连接后台服务器失败"), QStringLiteral("与后台服务器的连接已断开")};
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(linkFailures.contains(BoxTexts().front())) << BoxTexts().front().toStdString();
    ASSERT_TRUE(Until([&] { return Control<QPushButton>(lock, 1018)->isEnabled(); }));
  }
  EXPECT_TRUE(logins->KnownPassword().Empty());
}

// The back office down: each wrong password checked here makes the next
// verdict wait longer (the steps shortened for the test), the dialog goes
// on meanwhile with "登录" disabled, and the right password still opens it,
// in its turn.
TEST_F(LoginDlgTest, WrongLocalPasswordsWaitLongerEachTimeWhileTheDialogRuns) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  ASSERT_TRUE(LogInDirectly());
  CLoginDlg startup(Cfg(), Store(), *logins);
  Show(startup);
  Type(startup.PasswordEdit(), QString::fromUtf8(kPassword));
  QTest::mouseClick(Control<QPushButton>(startup, 1018), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !startup.isVisible(); }));
  server.Close();
  // The link has seen the close: a press goes to the check here, not out to a closed link.
  ASSERT_TRUE(Until([] { return g_pSvrSpi != nullptr && !g_pSvrSpi->IsOnline(); }));
  logins->LocalCheckDelay() = CLocalCheckDelay(milliseconds(150), milliseconds(600));

  CLoginDlg lock(Cfg(), Store(), *logins);
  lock.m_bLockMode = TRUE;
  Show(lock);
  QPushButton* ok = Control<QPushButton>(lock, 1018);
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start();

  // The wait before each verdict, from the one before it.
  const struct {
    const char* typed;
    int waitMs;
    bool opens;
  } presses[] = {{"000000", 0, false},   {"111111", 150, false}, {"222222", 300, false},
                 {"333333", 600, false}, {"444444", 600, false}, {kPassword, 600, true}};
  Clock::time_point lastVerdict = Clock::now();
  for (const auto& p : presses) {
    SCOPED_TRACE(p.typed);
    boxes.clear();
    Type(lock.PasswordEdit(), QString::fromUtf8(p.typed));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(ok->isEnabled()) << "disabled while checking";
    const int ticksBefore = ticks;
    // Typing goes on meanwhile; a second press is not taken.
    if (p.waitMs > 0) {
      QTest::qWait(p.waitMs / 3);
      EXPECT_TRUE(boxes.empty());
      TypeText(lock.PasswordEdit(), QStringLiteral("x"));
      EXPECT_TRUE(lock.PasswordEdit()->text().endsWith(QStringLiteral("x")));
      QTest::mouseClick(ok, Qt::LeftButton);
      lock.PasswordEdit()->setText(QString::fromUtf8(p.typed));
    }
    ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
    const Clock::time_point verdict = Clock::now();
    PumpMessages();
    // Seen here a little after it came: the one before too.
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(verdict - lastVerdict).count(), p.waitMs - 30);
    if (p.waitMs > 0) EXPECT_GE(ticks - ticksBefore, p.waitMs / 5 / 4) << "the event loop stood still";
    lastVerdict = verdict;
    ASSERT_EQ(boxes.size(), 1u) << "one verdict per press";
    if (p.opens) {
      EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("连接后台服务器失败，已在本机核对密码，屏幕解锁")});
      EXPECT_FALSE(lock.isVisible());
      EXPECT_EQ(lock.result(), QDialog::Accepted);
    } else {
      EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("连接后台服务器失败，已在本机核对：密码错误")});
      EXPECT_TRUE(lock.isVisible());
      EXPECT_TRUE(ok->isEnabled());
    }
  }
  EXPECT_EQ(logins->LocalCheckDelay().Failures(), 0) << "the right password starts the count afresh";
}

// Lock screens closed while their press is still being hashed, and presses
// whose answer comes before or after the hashes, over many rounds: nothing
// reaches a dialog that has gone, and every press that stays is decided.
TEST_F(LoginDlgTest, PressesHashedBesideTheDialogOverManyRounds) {
  simtest::Watchdog watchdog(std::chrono::seconds(240), "lock screen presses");
  ASSERT_TRUE(LogInDirectly());
  LoginTestWindows().KnownPassword() = CPasswordHash::Make(kTrader, kPassword);
  server.Close();
  // The link has seen the close: a press goes to the check here, not out to a closed link.
  ASSERT_TRUE(Until([] { return g_pSvrSpi != nullptr && !g_pSvrSpi->IsOnline(); }));
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    boxes.clear();
    auto lock = std::make_unique<CLoginDlg>(Cfg(), Store(), *logins);
    lock->m_bLockMode = TRUE;
    Show(*lock);
    Type(lock->PasswordEdit(), QString::fromUtf8(round % 3 == 0 ? kPassword : "wrong"));
    const int answers = window.Count(WM_SVR_LOGIN_RESULT);
    QTest::mouseClick(Control<QPushButton>(*lock, 1018), Qt::LeftButton);
    if (round % 2 == 1) {
      // The link's answer is in (fast: nobody listens), the hashes likely
      // not: the dialog goes with its press under way.
      ASSERT_TRUE(Until([&] { return window.Count(WM_SVR_LOGIN_RESULT) > answers; }));
      lock.reset();
      QTest::qWait(round % 4 == 1 ? 0 : 40);
      PumpMessages();
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
    PumpMessages();
    EXPECT_EQ(lock->isVisible(), round % 3 != 0);
    logins->LocalCheckDelay().Succeeded();  // no growing waits in this test
  }
  QTest::qWait(100);
  PumpMessages();
}

TEST_F(LoginDlgTest, LockScreenWithoutALoginOfThisRunStaysShutWhileTheBackOfficeIsDown) {
  CConfigManager::instance()->SetUserID(kTrader);
  server.Close();
  CLoginDlg lock(Cfg(), Store(), *logins);
  lock.m_bLockMode = TRUE;
  Show(lock);
  Type(lock.PasswordEdit(), QString::fromUtf8(kPassword));
  QTest::mouseClick(Control<QPushButton>(lock, 1018), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
  PumpMessages();
  EXPECT_TRUE(lock.isVisible());
  EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("连接后台服务器失败")});
}

TEST_F(LoginDlgTest, AnswersWithoutTextOrAfterTheDialogAreDropped) {
  CLoginDlg dlg(Cfg(), Store(), *logins);
  Show(dlg);
  PostWindowMessage<WM_SVR_LOGIN_RESULT>(window.Handle(), 5, nullptr);
  PumpMessages();
  EXPECT_EQ(window.Count(WM_SVR_LOGIN_RESULT), 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(dlg.isVisible());

  PostWindowMessage<WM_SVR_LOGIN_RESULT>(window.Handle(), 0, std::string());
  PumpMessages();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);

  // The dialog object still exists, but it has ended: a late refusal shows nothing.
  PostWindowMessage<WM_SVR_LOGIN_RESULT>(window.Handle(), 3, ToGbk(QStringLiteral("迟到的回答")));
  PumpMessages();
  EXPECT_EQ(window.Count(WM_SVR_LOGIN_RESULT), 3);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LoginDlgTest, ExitButtonAndCloseBoxEndTheProgramWithoutTheQuestion) {
  const struct {
    bool lock;
    bool closeBox;
  } cases[] = {{false, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    window.got.clear();
    CConfigManager::instance()->m_bExitNoAsk = 0;
    CLoginDlg dlg(Cfg(), Store(), *logins);
    dlg.m_bLockMode = c.lock;
    Show(dlg);
    if (c.closeBox)
      dlg.close();
    else
      QTest::mouseClick(Control<QPushButton>(dlg, 1024), Qt::LeftButton);
    PumpMessages();
    EXPECT_FALSE(dlg.isVisible()) << c.lock << c.closeBox;
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(CConfigManager::instance()->m_bExitNoAsk, 1);
    EXPECT_EQ(window.Count(WM_CLOSE), 1) << c.lock << c.closeBox;
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(LoginDlgTest, ServerSettingsRunOverTheLoginAndReturnToIt) {
  CLoginDlg dlg(Cfg(), Store(), *logins);
  Show(dlg);
  bool ranOverLogin = false;
  ModalScript script;
  script.On<CDialogLoginConfirm>([&](CDialogLoginConfirm& settings) {
    ranOverLogin = settings.parent() == &dlg && dlg.isVisible();
    settings.reject();
  });
  script.Start();
  QTest::mouseClick(Control<QPushButton>(dlg, 1025), Qt::LeftButton);
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(ranOverLogin);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  PumpMessages();
  EXPECT_EQ(window.Count(WM_CLOSE), 0);
}

TEST_F(LoginDlgTest, LockScreenLeavesOnlyThePasswordAndLoginWorking) {
  CConfigManager::instance()->SetUserID(kTrader);
  CLoginDlg lock(Cfg(), Store(), *logins);
  lock.m_bLockMode = TRUE;
  Show(lock);
  const QList<QWidget*> controls = lock.findChildren<QWidget*>();
  ASSERT_GE(controls.size(), 7);
  for (QWidget* w : controls) {
    const int id = w->objectName().toInt();
    EXPECT_EQ(w->isEnabled(), id == 1012 || id == 1018) << w->objectName().toStdString();
  }
  // The server lists stay shut, whatever reaches the button.
  bool opened = false;
  ModalScript script;
  script.On<CDialogLoginConfirm>([&](CDialogLoginConfirm& settings) {
    opened = true;
    settings.reject();
  });
  script.Start();
  QTest::mouseClick(Control<QPushButton>(lock, 1025), Qt::LeftButton);
  lock.OnBnClickedServerSettings();
  QTest::qWait(50);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(lock.isVisible());
}

TEST_F(LoginDlgTest, LinkPostsTheAnswerOnlyWhileALoginDialogIsOpen) {
  CBackOfficeLinkAdapter state(Cfg(), Store(), *logins);
  CConnectZephSvrSpi link(nullptr, Cfg(), Store(), state);
  const std::string refused = ToGbk(QStringLiteral("用户名或密码错误"));
  auto dlg = std::make_unique<CLoginDlg>(Cfg(), Store(), *logins);
  EXPECT_FALSE(logins->IsLoginDlgOpen()) << "made, not shown";
  Show(*dlg);
  EXPECT_EQ(logins->LoginDlg(), dlg.get());
  EXPECT_TRUE(logins->IsLoginDlgOpen());
  link.OnRspLogin(1, nullptr, &refused);
  ASSERT_TRUE(Until([&] { return boxes.size() == 1; }));
  EXPECT_EQ(boxes[0].text, QStringLiteral("用户名或密码错误"));
  EXPECT_EQ(window.Count(WM_SVR_LOGIN_RESULT), 1);

  // Deleted while open, without ending: the link sees none and posts nothing.
  dlg.reset();
  EXPECT_EQ(logins->LoginDlg(), nullptr);
  EXPECT_FALSE(logins->IsLoginDlgOpen());
  link.OnRspLogin(1, nullptr, &refused);
  PumpMessages();
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Count(WM_SVR_LOGIN_RESULT), 1);
  EXPECT_EQ(boxes.size(), 1u);

  // An answer posted while a dialog was open reaches nobody once it is gone.
  CLoginDlg second(Cfg(), Store(), *logins);
  Show(second);
  second.done(QDialog::Rejected);
  EXPECT_FALSE(logins->IsLoginDlgOpen());
  logins->SetLoginDlg(&second);
  link.OnRspLogin(1, nullptr, &refused);
  logins->ClearLoginDlg(&second);
  PumpMessages();
  EXPECT_EQ(window.Count(WM_SVR_LOGIN_RESULT), 2);
  EXPECT_EQ(boxes.size(), 1u);
}

// Two login dialogs open at once (the newer on top): the answer goes to the
// newer; once it closes, the older one hears the answers again, whichever of
// the two closes first.
TEST_F(LoginDlgTest, AnAnswerReachesTheNewestOpenDialogAndTheOlderOnceTheNewerCloses) {
  CBackOfficeLinkAdapter state(Cfg(), Store(), *logins);
  CConnectZephSvrSpi link(nullptr, Cfg(), Store(), state);
  for (const bool newerClosesFirst : {true, false}) {
    CLoginDlg older(Cfg(), Store(), *logins);
    older.m_bLockMode = TRUE;
    auto newer = std::make_unique<CLoginDlg>(Cfg(), Store(), *logins);
    newer->m_bLockMode = TRUE;
    Show(older);
    Show(*newer);
    EXPECT_EQ(logins->LoginDlg(), newer.get());
    CLoginDlg* left = &older;
    if (newerClosesFirst) {
      newer->done(QDialog::Rejected);
    } else {
      older.done(QDialog::Rejected);
      left = newer.get();
    }
    EXPECT_EQ(logins->LoginDlg(), left);
    EXPECT_TRUE(logins->IsLoginDlgOpen());
    link.OnRspLogin(0, nullptr, nullptr);
    EXPECT_TRUE(Until([&] { return left->result() == QDialog::Accepted; })) << newerClosesFirst;
    EXPECT_FALSE(left->isVisible());
    EXPECT_EQ(logins->LoginDlg(), nullptr);
    EXPECT_FALSE(logins->IsLoginDlgOpen());
    newer.reset();
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LoginDlgTest, LinkThreadAsksWhileDialogsOpenAndGoForManyRounds) {
  CBackOfficeLinkAdapter state(Cfg(), Store(), *logins);
  CConnectZephSvrSpi link(nullptr, Cfg(), Store(), state);
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<int> asked{0};
  std::thread reader([&] {
    // Refusals without a text: an open dialog stays as it is.
    while (!stop.load()) {
      link.OnRspLogin(1, nullptr, nullptr);
      asked.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    finished = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const int kRounds = 200;
  int rounds = 0;
  for (; rounds < kRounds && std::chrono::steady_clock::now() < deadline; ++rounds) {
    auto dlg = std::make_unique<CLoginDlg>(Cfg(), Store(), *logins);
    dlg->m_bLockMode = rounds % 2;
    dlg->show();
    PumpMessages();
    EXPECT_TRUE(logins->IsLoginDlgOpen());
    if (rounds % 4 == 1) {
      // A second dialog over the first, gone first: the first stays registered.
      auto over = std::make_unique<CLoginDlg>(Cfg(), Store(), *logins);
      over->show();
      PumpMessages();
      over.reset();
      EXPECT_TRUE(logins->IsLoginDlgOpen());
      EXPECT_EQ(logins->LoginDlg(), dlg.get());
    }
    if (rounds % 3 == 0) dlg->done(QDialog::Rejected);
    dlg.reset();
    EXPECT_FALSE(logins->IsLoginDlgOpen());
    PumpMessages();
  }
  stop = true;
  const auto joinBy = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!finished.load() && std::chrono::steady_clock::now() < joinBy) std::this_thread::yield();
  ASSERT_TRUE(finished.load()) << "the link's thread hangs";
  reader.join();
  EXPECT_EQ(rounds, kRounds) << "the GUI thread fell behind";
  EXPECT_GT(asked.load(), 0);
  PumpMessages();
  EXPECT_EQ(logins->LoginDlg(), nullptr);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
