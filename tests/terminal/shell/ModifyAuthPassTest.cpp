// The trader's password change against the simulator's back office.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "GbkText.h"
#include "LoginTestSupport.h"
#include "ModifyAuthPass.h"
#include "ModifyAuthPassLogic.h"

namespace {

// CheckFields takes the three fields by reference and trims them in place, so each case gives both
// the verdict and what the old and new fields hold afterwards. The checks run old, then new, then
// repeat, and the first failing one wins: the all-empty row gives EmptyOld. The comparison is
// exact, so "abc" and "ABC" mismatch. fullWidthBlank is never trimmed. Leading the new field, it
// makes "n" differ. Trailing it, it stays, and only the ASCII space after it goes.
TEST(ModifyAuthPassLogic, TrimsAsciiBlanksOnlyAndChecksInOrder) {
  using Check = CModifyAuthPassLogic::Check;
  // These bytes stay as written: trimming removes ASCII blanks only, so the cases check that these
  // bytes survive at either end.
  const std::string fullWidthBlank = "\xA1\xA1";
  // sentOld and sentNew are the old and new fields as CheckFields leaves them. The repeat field's
  // trimmed value is not checked.
  const struct {
    std::string oldPw, newPw, repeat;
    Check check;
    std::string sentOld, sentNew;
  } cases[] = {
      {"", "", "", Check::EmptyOld, "", ""},
      {" \t", "n", "n", Check::EmptyOld, "", "n"},
      {"o", "  ", "n", Check::EmptyNew, "o", ""},
      {"o", "n", "\r\n", Check::EmptyRepeat, "o", "n"},
      {"o", "abc", "abd", Check::Mismatch, "o", "abc"},
      {"o", "abc", "ABC", Check::Mismatch, "o", "abc"},
      {" old ", " new", "new\t", Check::Ok, "old", "new"},
      {"o", fullWidthBlank + "n", "n", Check::Mismatch, "o", fullWidthBlank + "n"},
      {"o", "n" + fullWidthBlank, "n" + fullWidthBlank + " ", Check::Ok, "o", "n" + fullWidthBlank},
  };
  for (const auto& c : cases) {
    // Copies are needed because the cases are const and CheckFields rewrites its arguments.
    std::string o = c.oldPw, n = c.newPw, r = c.repeat;
    EXPECT_EQ(CModifyAuthPassLogic::CheckFields(o, n, r), c.check) << c.oldPw << "|" << c.newPw << "|" << c.repeat;
    EXPECT_EQ(o, c.sentOld);
    EXPECT_EQ(n, c.sentNew);
  }
}

// Adds a recording main window so the dialog's messages to the frame can be counted. Every test
// clears window.passwordDialog before its dialog goes out of scope.
class ModifyAuthPassTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    // Routes messages for the window's handle into window, which is what Answers() and Count()
    // read.
    InstallWindowHandler(window.Handle(), &window);
  }
  template <class T>
  static T* Control(QWidget& dlg, int id) {
    return dlg.findChild<T*>(QString::number(id));
  }
  // Opens the dialog as the frame does while it runs: answers reach it.
  void Open(CModifyAuthPass& dlg) {
    window.passwordDialog = &dlg;
    dlg.show();
    dlg.activateWindow();
    // Lets the show and the activation take effect before any typing or clicking.
    QCoreApplication::processEvents();
  }
  // Each edit is cleared first, so a second Fill on the same dialog replaces the text instead of
  // appending to it.
  static void Fill(CModifyAuthPass& dlg, const QString& oldPw, const QString& newPw, const QString& repeat) {
    const std::pair<QLineEdit*, QString> fields[] = {
        {dlg.OldEdit(), oldPw}, {dlg.NewEdit(), newPw}, {dlg.RepeatEdit(), repeat}};
    for (const auto& f : fields) {
      f.first->clear();
      TypeText(f.first, f.second);
    }
  }
  // 1355 is the button whose text ControlsAndFonts checks as "确认".
  static void Confirm(CModifyAuthPass& dlg) { QTest::mouseClick(Control<QPushButton>(dlg, 1355), Qt::LeftButton); }
  // Counts WM_MODIFY_PASS_RESULT messages, that is, the back office's answers reaching the frame.
  int Answers() const { return window.Count(WM_MODIFY_PASS_RESULT); }
  RecordingMainWindow window;
};

// Checks the title and the texts of the three labels and two buttons. The three edits 1353, 1354
// and 1013 must hide their input, and all eight controls must use a 12-pixel bold font.
TEST_F(ModifyAuthPassTest, ControlsAndFonts) {
  CModifyAuthPass dlg(Cfg(), Link());
  Open(dlg);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("修改认证密码"));
  const struct {
    int id;
    const char* text;
  } texts[] = {{1357, "原密码"}, {1358, "新密码"}, {1359, "新密码确认"}, {1355, "确认"}, {1356, "取消"}};
  for (const auto& t : texts) {
    QWidget* w = Control<QWidget>(dlg, t.id);
    ASSERT_NE(w, nullptr) << t.id;
    const QString text =
        qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QPushButton*>(w)->text();
    EXPECT_EQ(text, QString::fromUtf8(t.text));
  }
  for (int id : {1353, 1354, 1013}) EXPECT_EQ(Control<QLineEdit>(dlg, id)->echoMode(), QLineEdit::Password) << id;
  for (int id : {1353, 1354, 1013, 1357, 1358, 1359, 1355, 1356}) {
    const QFont f = Control<QWidget>(dlg, id)->font();
    EXPECT_EQ(f.pixelSize(), 12) << id;
    EXPECT_EQ(f.weight(), QFont::Bold) << id;
  }
  GrabPng(dlg, "password-dialog.png");
}

// Each case fails the local checks while logged in. It gets exactly one exclamation box with the
// application caption, and the dialog stays open. Nothing is sent: no answer arrives and the
// server still holds the old password.
TEST_F(ModifyAuthPassTest, RefusalsBeforeSendingShowTheirBoxes) {
  ASSERT_TRUE(LogInDirectly());
  const struct {
    const char *oldPw, *newPw, *repeat, *box;
  } cases[] = {
      {"", "n", "n", "原密码不能为空！"},
      {"  ", "n", "n", "原密码不能为空！"},
      {"o", "", "n", "新密码不能为空！"},
      {"o", "n", "", "新密码确认不能为空！"},
      {"o", "abc", "abd", "新密码和新密码确认不一致，请重新输入!"},
      {"o", "　n", "n", "新密码和新密码确认不一致，请重新输入!"},  // a full-width blank is no blank
  };
  for (const auto& c : cases) {
    // boxes collects across cases, so it is cleared for the count of one to hold per case.
    boxes.clear();
    CModifyAuthPass dlg(Cfg(), Link());
    Open(dlg);
    Fill(dlg, QString::fromUtf8(c.oldPw), QString::fromUtf8(c.newPw), QString::fromUtf8(c.repeat));
    Confirm(dlg);
    ASSERT_EQ(boxes.size(), 1u) << c.box;
    EXPECT_EQ(boxes[0].text, QString::fromUtf8(c.box));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Kestrum"));
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(dlg.isVisible());
    window.passwordDialog = nullptr;
  }
  // Checked after all cases, so any one of them sending would show here.
  EXPECT_EQ(Answers(), 0) << "nothing was sent";
  EXPECT_TRUE(server.CheckPassword(kTrader, kPassword));
}

// In the first case there is no link at all. In the second, a login was requested but has no
// answer yet. Both must refuse with "修改失败！" and keep the dialog open.
TEST_F(ModifyAuthPassTest, WithoutALoggedInLinkTheChangeFails) {
  const struct { bool link; } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    boxes.clear();
    // The order false then true matters: once a login has been requested g_pSvrSpi exists, so the
    // no-link case must run first.
    if (c.link) Link().RequestLogin(kTrader, "wrong", false);  // a link, but no login answer yet
    // Checks the case's premise: g_pSvrSpi exists exactly when a login was requested.
    ASSERT_EQ(g_pSvrSpi != nullptr, c.link);
    CModifyAuthPass dlg(Cfg(), Link());
    Open(dlg);
    Fill(dlg, QString::fromUtf8(kPassword), QStringLiteral("new1"), QStringLiteral("new1"));
    Confirm(dlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("修改失败！"));
    EXPECT_TRUE(dlg.isVisible());
    window.passwordDialog = nullptr;
  }
  EXPECT_TRUE(server.CheckPassword(kTrader, kPassword));
}

// The back office restarted after the login: while it is down "确认" says at
// once that it is not connected, instead of waiting for an answer that
// cannot come; the link logs in again by itself, silently, and the change
// then goes through.
TEST_F(ModifyAuthPassTest, WhileTheBackOfficeIsDownTheChangeSaysSoThenWorksAgain) {
  ASSERT_TRUE(LogInDirectly());
  // Kept to show later that the link's silent login adds no notice.
  const std::vector<std::string> notices = Cfg().GetNotices();
  // The server reopens on this same port, which is the one the link reconnects to.
  const int port = server.Port();
  server.Close();
  // Until polls the condition. Waiting for IsLinkLost makes the click land while the link already
  // knows it is down, which gives the immediate "not connected" box.
  ASSERT_TRUE(Until([] { return g_pSvrSpi->IsLinkLost(); }));
  CModifyAuthPass dlg(Cfg(), Link());
  Open(dlg);
  Fill(dlg, QString::fromUtf8(kPassword), QStringLiteral("new1"), QStringLiteral("new1"));
  Confirm(dlg);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("未连接后台服务器，修改失败！"));
  EXPECT_TRUE(dlg.isVisible());
  // The fields stay filled, so the second Confirm below retries without refilling.
  EXPECT_EQ(dlg.OldEdit()->text(), QString::fromUtf8(kPassword));
  GrabPng(dlg, "password-dialog-not-connected.png");

  ASSERT_TRUE(server.Open(port));
  ASSERT_TRUE(Until([] { return g_pSvrSpi->IsOnline(); }));
  EXPECT_EQ(window.Count(WM_SVR_LOGIN_RESULT), 0) << "the link's own login shows nothing";
  EXPECT_EQ(Cfg().GetNotices(), notices);
  // The same dialog and fields as before. The second box must be the success.
  Confirm(dlg);
  ASSERT_TRUE(Until([&] { return boxes.size() == 2; }));
  EXPECT_EQ(boxes[1].text, QStringLiteral("修改密码成功"));
  EXPECT_TRUE(server.CheckPassword(kTrader, "new1"));
}

// The wrong old password is sent and refused by the server. The fields and known stay as they
// were. The padded retry succeeds only because its old field, once trimmed, equals the login
// password.
TEST_F(ModifyAuthPassTest, RefusedChangeKeepsTheFieldsThenATrimmedChangeSucceeds) {
  ASSERT_TRUE(LogInDirectly());
  // The lock screen's copy of this run's password follows a confirmed change
  // only: else the old password would open it while the back office is down.
  CPasswordHash known = CPasswordHash::Make(Cfg().GetUserID(), kPassword);
  CModifyAuthPass dlg(Cfg(), Link(), nullptr, &known);
  Open(dlg);
  Fill(dlg, QStringLiteral("not-it"), QStringLiteral("fresh1"), QStringLiteral("fresh1"));
  Confirm(dlg);
  ASSERT_TRUE(Until([&] { return !boxes.empty(); }));
  // Only requires some refusal text, not its wording.
  EXPECT_FALSE(boxes[0].text.isEmpty());
  EXPECT_NE(boxes[0].text, QStringLiteral("修改密码成功"));
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.OldEdit()->text(), QStringLiteral("not-it"));
  EXPECT_EQ(dlg.NewEdit()->text(), QStringLiteral("fresh1"));
  EXPECT_EQ(dlg.RepeatEdit()->text(), QStringLiteral("fresh1"));
  EXPECT_TRUE(known.Matches(Cfg().GetUserID(), kPassword));
  EXPECT_FALSE(known.Matches(Cfg().GetUserID(), "fresh1"));

  // Blanks around the typed passwords are not part of them.
  Fill(dlg, QStringLiteral(" 123456 "), QStringLiteral(" fresh1"), QStringLiteral("fresh1  "));
  Confirm(dlg);
  ASSERT_TRUE(Until([&] { return boxes.size() == 2; }));
  EXPECT_EQ(boxes[1].text, QStringLiteral("修改密码成功"));
  EXPECT_EQ(boxes[1].caption, QStringLiteral("Kestrum"));
  EXPECT_EQ(boxes[1].type, unsigned(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(server.CheckPassword(kTrader, "fresh1"));
  EXPECT_FALSE(server.CheckPassword(kTrader, kPassword));
  EXPECT_TRUE(known.Matches(Cfg().GetUserID(), "fresh1"));
  EXPECT_FALSE(known.Matches(Cfg().GetUserID(), kPassword));
  for (QLineEdit* edit : {dlg.OldEdit(), dlg.NewEdit(), dlg.RepeatEdit()}) EXPECT_TRUE(edit->text().isEmpty());
}

// Return or Enter in an edit or on the confirm button closes the dialog as Accepted, and Escape
// closes it as Rejected, yet none of them sends a request.
TEST_F(ModifyAuthPassTest, EnterAndEscCloseWithoutSending) {
  ASSERT_TRUE(LogInDirectly());
  const struct {
    Qt::Key key;
    int focus;
    int result;
  } cases[] = {{Qt::Key_Return, 1353, QDialog::Accepted},
               {Qt::Key_Enter, 1013, QDialog::Accepted},
               {Qt::Key_Return, 1355, QDialog::Accepted},
               {Qt::Key_Escape, 1354, QDialog::Rejected}};
  for (const auto& c : cases) {
    CModifyAuthPass dlg(Cfg(), Link());
    Open(dlg);
    Fill(dlg, QString::fromUtf8(kPassword), QStringLiteral("other1"), QStringLiteral("other1"));
    // The key goes to the focused widget, so focus is set before each keyClick.
    Control<QWidget>(dlg, c.focus)->setFocus();
    QTest::keyClick(dlg.focusWidget(), c.key);
    EXPECT_FALSE(dlg.isVisible()) << c.focus;
    EXPECT_EQ(dlg.result(), c.result) << c.focus;
    window.passwordDialog = nullptr;
  }
  // Cancel closes it too.
  CModifyAuthPass dlg(Cfg(), Link());
  Open(dlg);
  QTest::mouseClick(Control<QPushButton>(dlg, 1356), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  window.passwordDialog = nullptr;
  // Had anything been sent, its answer would have come before this one's.
  g_pSvrSpi->ReqModifyCustPassword(kTrader, "not-it", "x1");
  // Exactly one answer means only this request reached the server. The empty boxes show that with
  // no dialog registered an answer raises no box.
  ASSERT_TRUE(Until([&] { return Answers() == 1; }));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(server.CheckPassword(kTrader, kPassword));
}

}  // namespace
