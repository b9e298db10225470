#include "LoginDlg.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "BackOfficeLink.h"
#include "Config.h"
#include "DialogLoginConfirm.h"
#include "GbkText.h"
#include "Log.h"
#include "LoginDlgLogic.h"
#include "LoginWindows.h"
#include "ResourceIds.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {

// Button 1025: the server lists, a window of the client-login area.
void RunServerSettingsDialog(CConfig& config, CGlobleData& store, QWidget* parent) {
  CDialogLoginConfirm dlg(config, store, parent);
  dlg.exec();
}

QPushButton* MakeButton(const QString& text, int id, QWidget* parent) {
  QPushButton* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  // Enter is the dialog's own business (PreTranslateMessage), never a default button's.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace

CLockCover::CLockCover(QWidget* window) : QWidget(window), m_title(window->windowTitle()) {
  setObjectName(QStringLiteral("CLockCover"));
  // The window's own background colour, nothing on it.
  setAutoFillBackground(true);
  setGeometry(window->rect());
  window->installEventFilter(this);
  window->setWindowTitle(QString());
  show();
  raise();
}

CLockCover::~CLockCover() {
  if (QWidget* window = parentWidget()) window->setWindowTitle(m_title);
}

bool CLockCover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent()) {
    if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // A control made under the lock would stack above the cover.
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child() != this) raise();
  }
  return QWidget::eventFilter(watched, event);
}

CLoginDlg::CLoginDlg(CConfig& config, CGlobleData& store, CLoginWindows& windows, QWidget* parent)
    : QDialog(parent), m_config(config), m_store(store), m_windows(windows) {
  setObjectName(QString::number(IDD_LOGIN));
  setWindowTitle(QStringLiteral("登录"));
  setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);

  m_labelUser = new QLabel(QStringLiteral("帐号"), this);
  m_labelUser->setObjectName(QString::number(IDC_LOGIN_USER_LABEL));
  m_labelPassword = new QLabel(QStringLiteral("密码"), this);
  m_labelPassword->setObjectName(QString::number(IDC_LOGIN_PASSWORD_LABEL));
  m_editUser = new QLineEdit(this);
  m_editUser->setObjectName(QString::number(IDC_LOGIN_USER));
  m_editUser->setValidator(new CGbkValidator(0, m_editUser));
  m_editPassword = new QLineEdit(this);
  m_editPassword->setObjectName(QString::number(IDC_LOGIN_PASSWORD));
  m_editPassword->setEchoMode(QLineEdit::Password);
  m_editPassword->setValidator(new CGbkValidator(0, m_editPassword));
  m_btnLogin = MakeButton(QStringLiteral("登录"), IDC_LOGIN_OK, this);
  m_btnExit = MakeButton(QStringLiteral("退出"), IDC_LOGIN_EXIT, this);
  m_btnServer = MakeButton(QStringLiteral("通讯设置"), IDC_LOGIN_SERVER, this);

  QGridLayout* fields = new QGridLayout;
  fields->setHorizontalSpacing(10);
  fields->setVerticalSpacing(10);
  fields->addWidget(m_labelUser, 0, 0);
  fields->addWidget(m_editUser, 0, 1);
  fields->addWidget(m_labelPassword, 1, 0);
  fields->addWidget(m_editPassword, 1, 1);
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addWidget(m_btnLogin);
  buttons->addWidget(m_btnExit);
  buttons->addWidget(m_btnServer);
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(24, 20, 24, 16);
  top->setSpacing(16);
  top->addLayout(fields);
  top->addLayout(buttons);
  for (QLineEdit* edit : {m_editUser, m_editPassword}) edit->setMinimumSize(190, 24);
  for (QPushButton* button : {m_btnLogin, m_btnExit, m_btnServer}) button->setMinimumHeight(26);
  setFixedSize(sizeHint().expandedTo(QSize(300, 150)));

  connect(m_btnLogin, &QPushButton::clicked, this, &CLoginDlg::OnBnClickedLogin);
  connect(m_btnExit, &QPushButton::clicked, this, &CLoginDlg::OnBnClickedExit);
  connect(m_btnServer, &QPushButton::clicked, this, &CLoginDlg::OnBnClickedServerSettings);

  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

CLoginDlg::~CLoginDlg() {
  m_windows.ClearLoginDlg(this);
  // Its report is dropped with the object's posted events.
  if (m_hashing.joinable()) m_hashing.join();
}

void CLoginDlg::showEvent(QShowEvent* event) {
  m_bEnded = false;
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CLoginDlg::OnInitDialog() {
  CConfig& cfg = m_config;
  char name[64] = {0};
  cfg.GetLoginName(name);
  // The lock screen shows (and sends) this run's trader, never the stored,
  // possibly cut, name.
  m_editUser->setText(FromGbk(CLoginDlgLogic::ShownName(m_bLockMode != 0, name, cfg.GetUserID())));

  m_font = SongFont(14, 400);
  // One font for the three buttons.
  for (QWidget* w : std::initializer_list<QWidget*>{m_editUser, m_editPassword, m_btnLogin, m_btnExit, m_btnServer,
                                                    m_labelUser, m_labelPassword})
    w->setFont(m_font);

  if (m_bLockMode) {
    // A locked terminal takes the password and nothing else: the server
    // lists would let anyone redirect the next account logins.
    for (QWidget* w : findChildren<QWidget*>())
      if (w != m_editPassword && w != m_btnLogin) w->setEnabled(false);
    m_editPassword->clear();
  }
  m_windows.SetLoginDlg(this);
  m_editPassword->setFocus();
  return true;
}

void CLoginDlg::done(int result) {
  // An answer arriving after the dialog ended goes nowhere.
  m_windows.ClearLoginDlg(this);
  m_editPassword->clear();
  m_bEnded = true;
  QDialog::done(result);
}

void CLoginDlg::OnBnClickedLogin() {
  // Enter on the button reaches here too.
  if (m_bChecking) return;
  CConfig& cfg = m_config;
  const std::string name = ToGbk(m_editUser->text());
  std::string password = ToGbk(m_editPassword->text());
  switch (CLoginDlgLogic::CheckFields(name, password)) {
    case CLoginDlgLogic::FieldCheck::EmptyName:
      KMessageBox(this, QStringLiteral("用户名不能为空！"));
      return;
    case CLoginDlgLogic::FieldCheck::EmptyPassword:
      KMessageBox(this, QStringLiteral("密码不能为空！"));
      return;
    case CLoginDlgLogic::FieldCheck::Ok:
      break;
  }
  // The lock screen logs this run's trader in again, whatever the edit shows.
  const std::string user = m_bLockMode && !cfg.GetUserID().empty() ? cfg.GetUserID() : name;
  m_attempt.Start(m_bLockMode != 0);
  m_bAnswerText = false;
  m_strAnswerText.clear();
  m_bChecking = true;
  m_btnLogin->setEnabled(false);
  IBackOfficeLink* link = m_windows.BackOfficeLink();
  const int result = link != nullptr ? link->RequestLogin(user, password, m_bLockMode != 0) : 0;
  // Kept for the answer, made off this thread: whether it is this run's
  // password, and a hash of it for an accepted login.
  if (m_hashing.joinable()) m_hashing.join();
  m_hashing =
      std::thread([this, known = m_windows.KnownPassword().Copy(), user, typed = std::move(password)]() mutable {
        CLoginAttempt::Hashed hashed = CLoginAttempt::Hash(known, user, typed);
        WipeSecret(typed);
        known.Clear();
        {
          std::lock_guard<std::mutex> guard(m_hashedLock);
          m_hashed = std::move(hashed);
        }
        // Handed over under the lock, the call queued by name: what this thread
        // made would otherwise reach the GUI thread ordered only by Qt's own
        // queue lock, which the race checker cannot see.
        QMetaObject::invokeMethod(this, "OnHashed", Qt::QueuedConnection);
      });
  WipeSecret(password);
  if (result != 0) accept();
}

void CLoginDlg::OnHashed() {
  std::optional<CLoginAttempt::Hashed> hashed;
  {
    std::lock_guard<std::mutex> guard(m_hashedLock);
    hashed.swap(m_hashed);
  }
  if (!hashed) return;
  CLoginAttempt::Clock::time_point due;
  const auto now = CLoginAttempt::Clock::now();
  Act(m_attempt.OnHashed(std::move(*hashed), m_windows.KnownPassword(), m_windows.LocalCheckDelay(), now, &due), due);
}

LRESULT CLoginDlg::OnSvrLoginResult(WPARAM wParam, LPARAM lParam) {
  const auto text = ReadPayload<WM_SVR_LOGIN_RESULT>(wParam, lParam);
  const int error = WParamValue<WM_SVR_LOGIN_RESULT>(wParam);
  const bool forPress = m_attempt.Pending();
  CLoginAttempt::Clock::time_point due;
  const CLoginAttempt::Outcome outcome =
      m_attempt.OnAnswer(error, static_cast<bool>(text), m_windows.KnownPassword(), m_windows.LocalCheckDelay(),
                         CLoginAttempt::Clock::now(), &due);
  // The text is the sender's: a copy waits with the press.
  if (forPress || outcome != CLoginAttempt::Outcome::Waiting) {
    m_bAnswerText = static_cast<bool>(text);
    m_strAnswerText = text ? *text : std::string();
    m_nAnswerError = error;
  }
  Act(outcome, due);
  return 0;
}

void CLoginDlg::Act(CLoginAttempt::Outcome outcome, CLoginAttempt::Clock::time_point due) {
  if (outcome == CLoginAttempt::Outcome::Waiting) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - CLoginAttempt::Clock::now());
  if (wait.count() <= 0) {
    Show(outcome);
    return;
  }
  // Earlier wrong passwords make this verdict wait; the dialog goes on.
  QTimer::singleShot(wait, Qt::PreciseTimer, this, [this, outcome] { Show(outcome); });
}

void CLoginDlg::Show(CLoginAttempt::Outcome outcome) {
  // The dialog ended meanwhile: nothing more to say.
  if (m_bEnded) return;
  m_bChecking = false;
  m_btnLogin->setEnabled(true);
  const bool hasText = m_bAnswerText;
  const std::string text = m_strAnswerText;
  m_strAnswerText.clear();
  m_bAnswerText = false;
  switch (outcome) {
    case CLoginAttempt::Outcome::Waiting:
      break;
    case CLoginAttempt::Outcome::Accept:
      accept();
      break;
    case CLoginAttempt::Outcome::ShowText:
      KMessageBox(this, FromGbk(text));
      break;
    case CLoginAttempt::Outcome::Stay:
      break;
    case CLoginAttempt::Outcome::UnlockedLocally:
    case CLoginAttempt::Outcome::RefusedLocally: {
      const bool opened = outcome == CLoginAttempt::Outcome::UnlockedLocally;
      PrintLog("lock screen: back office gave no answer (%d), password checked locally: %s", m_nAnswerError,
               opened ? "unlocked" : "refused");
      const QString why = hasText && !text.empty() ? FromGbk(text) : QString::fromUtf8(CLoginAttempt::kNoAnswerText);
      KMessageBox(this, why + QString::fromUtf8(opened ? CLoginAttempt::kUnlockedLocallyText
                                                       : CLoginAttempt::kRefusedLocallyText));
      if (opened) accept();
      break;
    }
  }
}

void CLoginDlg::RequestClose() {
  m_config.m_bExitNoAsk = 1;
  PostWindowMessage<WM_CLOSE>(GetMainWnd());
}

void CLoginDlg::OnBnClickedExit() {
  reject();
  RequestClose();
}

void CLoginDlg::closeEvent(QCloseEvent* event) {
  if (!isVisible()) {
    QDialog::closeEvent(event);
    return;
  }
  reject();
  RequestClose();
  event->accept();
}

void CLoginDlg::OnBnClickedServerSettings() {
  if (m_bLockMode) return;
  RunServerSettingsDialog(m_config, m_store, this);
}

bool CLoginDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && PreTranslateMessage(watched, static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

bool CLoginDlg::PreTranslateMessage(QObject* watched, const QKeyEvent* key) {
  if (key->key() == Qt::Key_Escape) return true;
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  const QWidget* target = qobject_cast<const QWidget*>(watched);
  const int id = target != nullptr ? target->objectName().toInt() : 0;
  switch (CLoginDlgLogic::OnEnter(id)) {
    case CLoginDlgLogic::EnterAction::FocusPassword:
      m_editPassword->setFocus();
      break;
    case CLoginDlgLogic::EnterAction::FocusLogin:
      m_btnLogin->setFocus();
      break;
    case CLoginDlgLogic::EnterAction::Login:
      OnBnClickedLogin();
      break;
    case CLoginDlgLogic::EnterAction::None:
      break;
  }
  return true;
}

int RunLockScreen(CConfig& config, CGlobleData& store, CLoginWindows& windows, QWidget* mainWindow) {
  if (windows.IsLocked()) return 0;
  // Cleared however the run ends, also when the program closes from it.
  struct Locked {
    explicit Locked(CLoginWindows& w) : windows(w) { windows.SetLocked(true); }
    ~Locked() { windows.SetLocked(false); }
    CLoginWindows& windows;
  } locked(windows);
  CLoginDlg dlg(config, store, windows);
  dlg.m_bLockMode = TRUE;
  // Funds and orders must not show under the lock: every visible window goes,
  // but a modal one is covered instead (hiding a dialog in its run would end
  // that run).
  QList<QPointer<QWidget>> hidden;
  QList<QPointer<CLockCover>> covers;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == mainWindow || w == &dlg || !w->isVisible()) continue;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop) continue;
    if (w->isModal())
      covers << new CLockCover(w);
    else
      hidden << w;
  }
  if (mainWindow != nullptr) mainWindow->hide();
  for (const QPointer<QWidget>& w : hidden) w->hide();
  const int result = dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  if (mainWindow != nullptr) mainWindow->show();
  for (const QPointer<QWidget>& w : hidden)
    if (w != nullptr) w->show();
  // A dialog that ended meanwhile took its cover with it.
  for (const QPointer<CLockCover>& cover : covers) delete cover.data();
  return result;
}
