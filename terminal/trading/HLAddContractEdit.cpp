/*
 * Turns a line edit into an add-contract field with two states, prompt and typing, held in
 * m_bTyped and m_bPromptShown. CtlColor rebuilds the palette from the state: grey text while
 * prompting, the set text colour once typed. A left or right click, or an editing key while the
 * text is still the prompt, switches to typing: it sets the typing font, clears the field and
 * recolours it. Every user edit, as reported by textEdited, is forwarded to the picker as its
 * filter.
 */
#include "HLAddContractEdit.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include "CTQoTSelectContractDlg.h"
#include "UiHelpers.h"

namespace {

constexpr uint32_t kPromptColor = 0x919191;

}  // namespace

const QString& CHLAddContractEdit::PromptText() {
  // A function-local static, built once on first use and shared by every field.
  static const QString text = QStringLiteral("输入合约");
  return text;
}

CHLAddContractEdit::CHLAddContractEdit(QWidget* parent)
    : QLineEdit(parent),
      m_fontPrompt(MakeFont(QStringLiteral("Arial"), 14, 600)),
      m_fontTyping(MakeFont(QStringLiteral("Arial"), 16, 400)) {
  setObjectName(QString::number(IDC_EDIT));
  setFrame(false);
  setFont(m_fontTyping);
  CtlColor();
  // textEdited fires only for user edits, so a programmatic setText never reaches the picker's
  // filter.
  connect(this, &QLineEdit::textEdited, this, &CHLAddContractEdit::OnUserEdit);
}

void CHLAddContractEdit::SetBackColor(uint32_t color) {
  m_clrBack = color;
  CtlColor();
}

void CHLAddContractEdit::SetTextColor(uint32_t color) {
  m_clrText = color;
  CtlColor();
}

void CHLAddContractEdit::CtlColor() {
  QPalette palette = this->palette();
  const QColor back = ColorFromRef(m_clrBack);
  // The palette stays grey until m_bTyped becomes true; after that it uses m_clrText.
  const QColor text = ColorFromRef(m_bTyped ? m_clrText : kPromptColor);
  // All three colour groups get the same colours, so the field looks the same when it is unfocused
  // or disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, back);
    palette.setColor(group, QPalette::Window, back);
    palette.setColor(group, QPalette::Text, text);
  }
  setPalette(palette);
  update();
}

void CHLAddContractEdit::ShowPrompt() {
  // The prompt font is set on every call, but the text is set only once, and never after the
  // trader has typed.
  setFont(m_fontPrompt);
  if (!m_bTyped && !m_bPromptShown) {
    m_bPromptShown = true;
    setText(PromptText());
    update();
  }
}

// All three must hold; text that differs from the prompt counts as not prompting, even before any
// typing.
bool CHLAddContractEdit::IsPromptShown() const { return m_bPromptShown && !m_bTyped && text() == PromptText(); }

void CHLAddContractEdit::mousePressEvent(QMouseEvent* event) {
  // Only the first left or right click clears the prompt; later clicks go straight to the base
  // class.
  if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) && !m_bTyped) {
    m_bTyped = true;
    setFont(m_fontTyping);
    clear();
    CtlColor();
  }
  QLineEdit::mousePressEvent(event);
}

void CHLAddContractEdit::keyPressEvent(QKeyEvent* event) {
  // A character typed, pasted or cut over the prompt replaces it; Enter,
  // Escape and Tab belong to the box.
  const QString typed = event->text();
  // Printable characters, backspace, paste and cut count as edits; Enter, Escape and Tab give no
  // printable text and leave the prompt alone.
  const bool edits = (!typed.isEmpty() && (typed.at(0).isPrint() || typed.at(0) == QChar('\b'))) ||
                     event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut);
  // The test compares the text with the prompt, so an edit clears the field only while the prompt
  // is actually showing.
  if (edits && text() == PromptText()) {
    m_bTyped = true;
    setFont(m_fontTyping);
    clear();
    CtlColor();
  }
  QLineEdit::keyPressEvent(event);
}

void CHLAddContractEdit::OnUserEdit(const QString& text) {
  // The QPointer is null when no picker was set or the picker has been destroyed, and then the
  // edit is not forwarded.
  if (!m_pPicker.isNull()) m_pPicker->SetFilter(text);
}
