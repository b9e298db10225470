/*
 * Implements the add-contract strip: a painted grey band with a drawn plus icon at its left and an
 * edit to its right. Enter in the edit runs OnOK, which asks the trader to confirm the typed code,
 * then clears the edit and sends the code to the receiver given to SetLayout. A left click on the
 * icon opens the picker set by SetPicker. The box and its edit both hold that picker, and the
 * QPointer members read null once the picker or receiver is destroyed.
 */
#include "CTQoTAddContractDlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "CTQoTSelectContractDlg.h"
#include "GbkText.h"
#include "HLAddContractEdit.h"
#include "QuoteGridLogic.h"
#include "QuoteTextEvent.h"
#include "UiHelpers.h"
#include "WinMessages.h"

namespace {

// Icon 20014: a green plus on a light square, magenta around it.
QPixmap AddContractIcon() {
  QPixmap pixmap(16, 16);
  // Transparent outside the drawn square, so the strip's grey shows through there.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  p.setBrush(QColor(0xF4, 0xF4, 0xF4));
  p.drawRect(1, 1, 13, 13);
  // Two green 8-by-2 bars cross at the square's centre to form the plus.
  p.fillRect(QRect(4, 7, 8, 2), QColor(0x18, 0xA0, 0x30));
  p.fillRect(QRect(7, 4, 2, 8), QColor(0x18, 0xA0, 0x30));
  return pixmap;
}

constexpr int kIconSize = 16;
constexpr int kIconTop = 3;

}  // namespace

CCTQoTAddContractDlg::CCTQoTAddContractDlg(QWidget* parent) : QWidget(parent), m_icon(AddContractIcon()) {
  setObjectName(QString::number(IDD));
  setFont(SongFont(12));
  m_pEdit = new CHLAddContractEdit(this);
  m_pEdit->setObjectName(QString::number(IDC_EDIT_CONTRACT));
  m_pEdit->SetTextColor(0x000000);
  m_pEdit->SetBackColor(0xE7E7E7);
  // The box filters the edit's keys so Escape can be swallowed in eventFilter.
  m_pEdit->installEventFilter(this);
  connect(m_pEdit, &QLineEdit::returnPressed, this, &CCTQoTAddContractDlg::OnOK);
}

void CCTQoTAddContractDlg::SetLayout(int height, float factor, QObject* receiver) {
  // The grey prompt until the trader types.
  m_pEdit->ShowPrompt();
  m_pReceiver = receiver;
  // Worked case from the quote grid: height 22 and factor 0.4 give 2 + 88 = 90, so the box is 108
  // wide and the edit is 90 by 17 at x 16, just right of the 16-pixel icon.
  const int editWidth = 2 + static_cast<int>(static_cast<float>(height) * factor * 10.0f);
  setGeometry(0, 0, editWidth + 18, height);
  m_pEdit->setGeometry(16, 2, editWidth, height - 5);
}

void CCTQoTAddContractDlg::SetPicker(CCTQoTSelectContractDlg* picker) {
  m_pPicker = picker;
  // The edit gets the same picker so typing can filter it.
  m_pEdit->m_pPicker = picker;
}

void CCTQoTAddContractDlg::OnOK() {
  const std::string code = QuoteTypedCode(ToGbk(m_pEdit->text()), m_pEdit->IsPromptShown());
  // An empty code from QuoteTypedCode ends the call with no question asked.
  if (code.empty()) return;
  const QString text = FromGbk(code);
  if (ShowMessageBox(this, QStringLiteral("新增合约:") + text, QStringLiteral("Kestrum"), MB_YESNO | MB_ICONQUESTION) !=
      IDYES)
    return;
  // Only after Yes is the edit cleared and the code sent.
  m_pEdit->clear();
  SendQuoteMessage(m_pReceiver.data(), WM_QOT_CONTRACT_ADD, text);
  if (!m_pPicker.isNull()) m_pPicker->SetFilter(QString());
}

void CCTQoTAddContractDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Grey fills all but the bottom pixel row; max keeps a zero height from giving a negative
  // rectangle.
  p.fillRect(QRect(0, 0, width(), std::max(0, height() - 1)), ColorFromRef(0x7C7C7C));
  p.drawPixmap(0, kIconTop, m_icon);
}

void CCTQoTAddContractDlg::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Only a left press inside the icon's 16-pixel square at y 3 opens the picker; every press still
  // reaches the base class.
  if (event->button() == Qt::LeftButton && QRect(0, kIconTop, kIconSize, kIconSize).contains(pos) &&
      !m_pPicker.isNull())
    m_pPicker->ShowAtCursor();
  QWidget::mousePressEvent(event);
}

bool CCTQoTAddContractDlg::eventFilter(QObject* watched, QEvent* event) {
  // The box never closes itself: Escape in the edit does nothing.
  if (watched == m_pEdit && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
    return true;
  return QWidget::eventFilter(watched, event);
}
