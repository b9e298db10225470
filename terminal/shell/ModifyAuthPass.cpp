/*
 * Shows three masked fields for the old, new and repeated password. On Confirm it checks them,
 * sends the change over the back-office link and waits for OnModifyPassResult. The new password is
 * hashed before sending and held until the answer comes: success moves that hash into the lock
 * screen's known password, and failure drops it. Local copies of the passwords are wiped after
 * each press, and the edits are cleared when the dialog ends.
 */
#include "ModifyAuthPass.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "BackOfficeLink.h"
#include "Config.h"
#include "GbkText.h"
#include "LoginDlgLogic.h"
#include "ModifyAuthPassLogic.h"
#include "UiHelpers.h"

namespace {

// A masked edit whose object name is its control id, so it can be looked up by that id.
QLineEdit* MakePasswordEdit(int id, QWidget* parent) {
  QLineEdit* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setEchoMode(QLineEdit::Password);
  edit->setValidator(new CGbkValidator(0, edit));
  edit->setMinimumSize(170, 24);
  return edit;
}

QLabel* MakeLabel(const QString& text, int id, QWidget* parent) {
  QLabel* label = new QLabel(text, parent);
  label->setObjectName(QString::number(id));
  return label;
}

QPushButton* MakeButton(const QString& text, int id, QWidget* parent) {
  QPushButton* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setAutoDefault(false);
  button->setMinimumSize(80, 26);
  return button;
}

}  // namespace

CModifyAuthPass::CModifyAuthPass(const CConfig& config, IBackOfficeLink& link, QWidget* parent,
                                 CPasswordHash* knownPassword)
    : QDialog(parent), m_config(config), m_link(link), m_knownPassword(knownPassword) {
  setObjectName(QString::number(IDD_MODIFY_AUTH_PASS));
  setWindowTitle(QStringLiteral("修改认证密码"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  m_editOld = MakePasswordEdit(IDC_MODIFY_OLD, this);
  m_editNew = MakePasswordEdit(IDC_MODIFY_NEW, this);
  m_editRepeat = MakePasswordEdit(IDC_MODIFY_REPEAT, this);
  m_labelOld = MakeLabel(QStringLiteral("原密码"), IDC_MODIFY_OLD_LABEL, this);
  m_labelNew = MakeLabel(QStringLiteral("新密码"), IDC_MODIFY_NEW_LABEL, this);
  m_labelRepeat = MakeLabel(QStringLiteral("新密码确认"), IDC_MODIFY_REPEAT_LABEL, this);
  m_btnConfirm = MakeButton(QStringLiteral("确认"), IDC_MODIFY_CONFIRM, this);
  m_btnCancel = MakeButton(QStringLiteral("取消"), IDC_MODIFY_CANCEL, this);

  QGridLayout* fields = new QGridLayout;
  fields->setHorizontalSpacing(10);
  fields->setVerticalSpacing(10);
  fields->addWidget(m_labelOld, 0, 0);
  fields->addWidget(m_editOld, 0, 1);
  fields->addWidget(m_labelNew, 1, 0);
  fields->addWidget(m_editNew, 1, 1);
  fields->addWidget(m_labelRepeat, 2, 0);
  fields->addWidget(m_editRepeat, 2, 1);
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_btnConfirm);
  buttons->addSpacing(20);
  buttons->addWidget(m_btnCancel);
  buttons->addStretch();
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(20, 18, 20, 14);
  top->setSpacing(16);
  top->addLayout(fields);
  top->addLayout(buttons);
  // The size is fixed to the layout's hint, so the dialog cannot be resized.
  setFixedSize(sizeHint());

  connect(m_btnConfirm, &QPushButton::clicked, this, &CModifyAuthPass::OnBnClickedConfirm);
  connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  installEventFilter(this);
  // The filter goes on every child as well, since the focused edit receives key presses before the
  // dialog does.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

CModifyAuthPass::~CModifyAuthPass() = default;

void CModifyAuthPass::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CModifyAuthPass::OnInitDialog() {
  m_font = SongFont(12, 700);
  for (QWidget* w : std::initializer_list<QWidget*>{m_editOld, m_editNew, m_editRepeat, m_labelOld, m_labelNew,
                                                    m_labelRepeat, m_btnConfirm, m_btnCancel})
    w->setFont(m_font);
  m_editOld->setFocus();
  return true;
}

void CModifyAuthPass::done(int result) {
  // Passwords are not kept after the dialog.
  for (QLineEdit* edit : {m_editOld, m_editNew, m_editRepeat}) edit->clear();
  QDialog::done(result);
}

void CModifyAuthPass::OnBnClickedConfirm() {
  std::string oldPassword = ToGbk(m_editOld->text());
  std::string newPassword = ToGbk(m_editNew->text());
  std::string repeat = ToGbk(m_editRepeat->text());
  // CheckFields trims the three strings in place, so the trimmed text is what gets hashed and
  // sent. The first empty field decides the refusal; a mismatch is checked only after all three
  // are non-empty.
  const CModifyAuthPassLogic::Check check = CModifyAuthPassLogic::CheckFields(oldPassword, newPassword, repeat);
  const char* refusal = nullptr;
  switch (check) {
    case CModifyAuthPassLogic::Check::EmptyOld:
      refusal = "原密码不能为空！";
      break;
    case CModifyAuthPassLogic::Check::EmptyNew:
      refusal = "新密码不能为空！";
      break;
    case CModifyAuthPassLogic::Check::EmptyRepeat:
      refusal = "新密码确认不能为空！";
      break;
    case CModifyAuthPassLogic::Check::Mismatch:
      refusal = "新密码和新密码确认不一致，请重新输入!";
      break;
    case CModifyAuthPassLogic::Check::Ok:
      break;
  }
  if (refusal == nullptr) {
    const CConfig& cfg = m_config;
    // With no link, or when the run did not log in to the back office, the change is refused
    // without sending anything.
    if (!m_link.HasLink() || !cfg.m_bSvrLogin) {
      refusal = "修改失败！";
    } else {
      // Hashes repeat, which equals the new password after the check, before sending so the hash
      // is ready when the answer arrives; no hash is made without a known-password slot.
      if (m_knownPassword != nullptr) m_sentPassword = CPasswordHash::Make(cfg.GetUserID(), repeat);
      // Sends repeat as the new password; false means nothing went out.
      if (!m_link.RequestPasswordChange(cfg.GetUserID(), oldPassword, repeat)) {
        // The back office went away and the link is logging in again: no
        // answer would come, and the trader should know why.
        refusal = kNotConnectedText;
        // Nothing was sent, so no answer will come to claim the hash.
        m_sentPassword.Clear();
      }
    }
  }
  // Wiped on every path, refusals included, before any message box blocks.
  WipeSecret(oldPassword);
  WipeSecret(newPassword);
  WipeSecret(repeat);
  // A null refusal means a request is in flight; the dialog stays open and waits for the answer.
  if (refusal != nullptr) KMessageBox(this, QString::fromUtf8(refusal));
}

void CModifyAuthPass::OnModifyPassResult(int code, const std::string& text) {
  // Any non-zero code is a refusal: the pending hash is dropped, the back office's GBK text is
  // shown, and the dialog stays open for another try.
  if (code != 0) {
    m_sentPassword.Clear();
    KMessageBox(this, FromGbk(text));
    return;
  }
  // Else the old password would still open the lock screen while the back
  // office cannot be asked.
  if (m_knownPassword != nullptr && !m_sentPassword.Empty()) *m_knownPassword = std::move(m_sentPassword);
  // Leaves no pending hash, whether or not one was moved out.
  m_sentPassword.Clear();
  KMessageBox(this, QStringLiteral("修改密码成功"));
  // accept passes through done, which clears the three edits.
  accept();
}

bool CModifyAuthPass::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter ends the dialog as "OK" and Esc as "cancel"; neither sends.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      accept();
      return true;
    }
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
