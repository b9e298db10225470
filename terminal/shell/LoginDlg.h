// The trader's back-office login (dialog 105): at start-up it makes the link
// to the back office; as the lock screen it lets only this run's trader back
// in. Run without parent through exec(): accepted when the trader got in,
// rejected when he left through "退出" or the close box (both end the
// program without the exit question).
#pragma once

#include <QDialog>
#include <QFont>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "LoginDlgLogic.h"
#include "WinApi.h"

class CConfig;
class CGlobleData;
class CLoginWindows;
class QLabel;
class QLineEdit;
class QPushButton;
class QKeyEvent;

class CLoginDlg : public QDialog {
  Q_OBJECT
 public:
  // config: the trader's names; store: the one a new back-office link works
  // on; windows: where the open dialog is registered, which the link asks.
  // All three outlive the dialog.
  CLoginDlg(CConfig& config, CGlobleData& store, CLoginWindows& windows, QWidget* parent = nullptr);
  ~CLoginDlg() override;

  // The lock screen: set before the dialog is shown. Only the password,
  // "登录" and the close box work in it.
  BOOL m_bLockMode = 0;

  // WM_SVR_LOGIN_RESULT: wParam the server's error id, lParam a std::string*
  // (GBK) with its text or 0; the text stays the sender's. The main window
  // hands it on through CLoginWindows::DeliverSvrLoginResult. On the lock
  // screen, when the back office could not answer the press, the password is
  // checked against this run's login instead (CLoginAttempt), after the wait
  // that earlier wrong ones earned, and the box says so. The press's key
  // derivations run on a thread of their own; "登录" stays disabled until
  // the press is decided, while the dialog goes on painting and taking keys.
  LRESULT OnSvrLoginResult(WPARAM wParam, LPARAM lParam);

  void OnBnClickedLogin();
  void OnBnClickedExit();
  void OnBnClickedServerSettings();

  QLineEdit* UserEdit() const { return m_editUser; }
  QLineEdit* PasswordEdit() const { return m_editPassword; }

  void done(int result) override;

 protected:
  // Runs once, when the dialog is first shown.
  virtual bool OnInitDialog();
  void showEvent(QShowEvent* event) override;
  // The close box and Alt+F4, in both modes.
  void closeEvent(QCloseEvent* event) override;
  // Enter and Esc in any control of the dialog.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool PreTranslateMessage(QObject* watched, const QKeyEvent* key);
  void RequestClose();

  CConfig& m_config;
  CGlobleData& m_store;
  CLoginWindows& m_windows;
  QLabel* m_labelUser = nullptr;
  QLabel* m_labelPassword = nullptr;
  QLineEdit* m_editUser = nullptr;
  QLineEdit* m_editPassword = nullptr;
  QPushButton* m_btnLogin = nullptr;
  QPushButton* m_btnExit = nullptr;
  QPushButton* m_btnServer = nullptr;
  QFont m_font;
  bool m_bInitDone = false;
  // Decides a press once its answer and its hashes are in.
  void Act(CLoginAttempt::Outcome outcome, CLoginAttempt::Clock::time_point due);
  void Show(CLoginAttempt::Outcome outcome);

  // The last press, for its answer.
  CLoginAttempt m_attempt;
  // The answer's text (GBK), kept until the press is decided.
  bool m_bAnswerText = false;
  std::string m_strAnswerText;
  int m_nAnswerError = 0;
  // From the press until its outcome is shown: "登录" is disabled.
  bool m_bChecking = false;
  bool m_bEnded = false;  // done() ran
  // The key derivations of the last press (joined before the next and at
  // the end: it reports back through the event loop).
  std::thread m_hashing;
  // Its result, until the event loop hands it to the press.
  std::mutex m_hashedLock;
  std::optional<CLoginAttempt::Hashed> m_hashed;
  Q_INVOKABLE void OnHashed();
};

// A blank cover over a modal window's contents under the lock screen: hiding
// a dialog in its run would end that run, so it stays up showing nothing, not
// even its title. It follows the window's size and stays above controls made
// meanwhile; deleting it gives the window back as it was (title included).
// A child of the window: it goes when the window does.
class CLockCover : public QWidget {
  Q_OBJECT
 public:
  explicit CLockCover(QWidget* window);
  ~CLockCover() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString m_title;
};

// The lock screen: hides the main window and every other visible non-modal
// window of the program, covers every visible modal one (CLockCover), runs a
// lock-mode CLoginDlg, then shows and uncovers them again whatever the
// result. Returns IDOK (unlocked) or IDCANCEL (closed, which also asks the
// main window to close). One lock at a time: while one is up
// (windows.IsLocked()) a second does nothing and returns 0, so the windows
// stay hidden until that one is unlocked. Used by the lock command and the
// quote view's auto-lock.
int RunLockScreen(CConfig& config, CGlobleData& store, CLoginWindows& windows, QWidget* mainWindow);
