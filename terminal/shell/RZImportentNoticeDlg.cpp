/*
 * Builds the notice dialog's read-only text box and a centred default OK button in the
 * constructor, and fills the box only on the first show. showEvent calls OnInitDialog once,
 * guarded by m_bInitDone. OnInitDialog joins every notice of the config into one GBK text,
 * converts it, puts the cursor at the start and sets the fonts. OK and Enter accept the dialog.
 */
#include "RZImportentNoticeDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Config.h"
#include "GbkText.h"
#include "MZTKDlgLogic.h"
#include "UiHelpers.h"

CRZImportentNoticeDlg::CRZImportentNoticeDlg(const CConfig& config, QWidget* parent)
    : QDialog(parent), m_config(config) {
  setObjectName(QString::number(IDD_IMPORTANT_NOTICE));
  setWindowTitle(QStringLiteral("重要通知"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  m_editNotice = new CNoticeBox(this);
  m_editNotice->setObjectName(QString::number(IDC_NOTICE_TEXT));
  m_editNotice->setReadOnly(true);
  m_editNotice->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_editNotice->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_editNotice->setMinimumSize(600, 400);
  m_btnOk = new QPushButton(QStringLiteral("确定"), this);
  m_btnOk->setObjectName(QString::number(IDC_NOTICE_OK));
  m_btnOk->setDefault(true);
  m_btnOk->setMinimumSize(90, 28);

  QHBoxLayout* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_btnOk);
  buttons->addStretch();
  QVBoxLayout* top = new QVBoxLayout(this);
  top->setContentsMargins(12, 12, 12, 12);
  top->addWidget(m_editNotice, 1);
  top->addLayout(buttons);
  connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void CRZImportentNoticeDlg::showEvent(QShowEvent* event) {
  // The notices are read at the first show, not at construction, so notices added in between are
  // shown; later shows keep the first text.
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

bool CRZImportentNoticeDlg::OnInitDialog() {
  // A copy taken under the list's lock: the link's thread may append meanwhile.
  std::string text;
  for (const std::string& notice : m_config.GetNotices()) text += notice;
  m_editNotice->setPlainText(FromGbk(text));
  // Leaves the view at the top of a long text rather than at its end.
  m_editNotice->moveCursor(QTextCursor::Start);
  m_fontText = SongFont(15, 400);
  m_fontButton = SongFont(15, 700);
  m_editNotice->setFont(m_fontText);
  m_btnOk->setFont(m_fontButton);
  return true;
}
