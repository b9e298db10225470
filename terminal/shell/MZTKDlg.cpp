/*
 * Builds the disclaimer window in the constructor; on its first show it registers itself with the
 * login registry and loads the text file into a read-only edit. Closing by either button or the
 * close box goes through done, which clears the registration, and the destructor clears it again.
 * Each clear takes effect only if this dialog is still the one registered. An event filter on the
 * dialog and its children swallows Enter, Return and Escape, so only the buttons or the close box
 * end it.
 */
#include "MZTKDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "GbkText.h"
#include "LoginWindows.h"
#include "MZTKDlgLogic.h"
#include "UiHelpers.h"

CMZTKDlg::CMZTKDlg(CLoginWindows& windows, QWidget* parent)
    : QDialog(parent), m_strFilePath(CMZTKDlgLogic::DefaultPath()), m_windows(windows) {
  setObjectName(QString::number(IDD_MZTK));
  setWindowTitle(QStringLiteral("免责条款"));
  setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);
  setSizeGripEnabled(true);
  m_editText = new QPlainTextEdit(this);
  m_editText->setObjectName(QString::number(IDC_MZTK_TEXT));
  m_editText->setReadOnly(true);
  m_btnOk = new QPushButton(QStringLiteral("确定"), this);
  m_btnOk->setObjectName(QString::number(IDC_MZTK_OK));
  m_btnExit = new QPushButton(QStringLiteral("退出"), this);
  m_btnExit->setObjectName(QString::number(IDC_MZTK_EXIT));
  for (QPushButton* button : {m_btnOk, m_btnExit}) {
    // No button is auto-default, so focus on a button does not turn Enter into a click.
    button->setAutoDefault(false);
    button->setMinimumSize(90, 28);
  }

  // The edit stretches with the dialog; the buttons stay at the bottom centre.
  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_btnOk);
  buttons->addSpacing(40);
  buttons->addWidget(m_btnExit);
  buttons->addStretch();
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(12, 12, 12, 12);
  top->addWidget(m_editText, 1);
  top->addLayout(buttons);
  resize(780, 580);

  connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_btnExit, &QPushButton::clicked, this, &QDialog::reject);
  installEventFilter(this);
  // Children get the filter too, because a key press reaches the focused widget first; only
  // children that exist at this point are covered.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

// Covers a dialog deleted without passing through done.
CMZTKDlg::~CMZTKDlg() { m_windows.ClearDisclaimer(this); }

void CMZTKDlg::showEvent(QShowEvent* event) {
  // OnInitDialog runs only on the first show, not on later re-shows.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CMZTKDlg::OnInitDialog() {
  // Set whenever the dialog is open, file or not: the auto-lock must not arm
  // over a disclaimer that is not accepted yet.
  m_windows.SetDisclaimer(this);
  std::string text;
  // A missing file leaves the edit empty with its default fonts, but the registration above stays
  // in place.
  if (!CMZTKDlgLogic::ReadText(m_strFilePath, text)) return false;
  m_editText->setPlainText(FromGbk(text));
  m_fontText = SongFont(15, 400);
  m_fontButton = SongFont(15, 700);
  m_editText->setFont(m_fontText);
  m_btnOk->setFont(m_fontButton);
  m_btnExit->setFont(m_fontButton);
  return true;
}

void CMZTKDlg::done(int result) {
  m_windows.ClearDisclaimer(this);
  QDialog::done(result);
}

bool CMZTKDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Returning true consumes the key, so QDialog never turns Enter into accept or Escape into
    // reject.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
  }
  return QDialog::eventFilter(watched, event);
}
