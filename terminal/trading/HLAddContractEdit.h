// The edit field of a quote grid's add-contract box: the grey prompt
// "输入合约" until the trader clicks into the field or types over it, and a
// filter for the contract picker.
//
// Who uses it: the add-contract box creates it (control 20007), calls
// SetBackColor(0xE7E7E7) / SetTextColor(0x000000) and ShowPrompt(), and sets
// m_pPicker to the grid's picker. Every change the trader makes (typing,
// paste, delete; not SetText) sets the picker's filter to the field's text.
// Before reading the text as a code on Enter, the box asks IsPromptShown():
// while it is true the text is the prompt, not a code.
//
// GUI thread.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <cstdint>

class CCTQoTSelectContractDlg;

class CHLAddContractEdit : public QLineEdit {
  Q_OBJECT
 public:
  enum { IDC_EDIT = 20007 };

  explicit CHLAddContractEdit(QWidget* parent = nullptr);

  // COLORREF 0x00BBGGRR; the field repaints.
  void SetBackColor(uint32_t color);
  void SetTextColor(uint32_t color);
  uint32_t GetBackColor() const { return m_clrBack; }
  uint32_t GetTextColor() const { return m_clrText; }

  // The prompt font; the prompt text the first time only, and only while
  // nothing was typed.
  void ShowPrompt();
  // The field shows the prompt (not clicked, not typed over).
  bool IsPromptShown() const;

  bool IsTyped() const { return m_bTyped; }
  const QFont& PromptFont() const { return m_fontPrompt; }
  const QFont& TypingFont() const { return m_fontTyping; }

  static const QString& PromptText();

  QPointer<CCTQoTSelectContractDlg> m_pPicker;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The colours the field draws with: grey text until typed, then the text
  // colour; the background colour behind it.
  void CtlColor();
  void OnUserEdit(const QString& text);

  uint32_t m_clrBack = 0xFFFFFF;
  uint32_t m_clrText = 0x000000;
  QFont m_fontPrompt;
  QFont m_fontTyping;
  bool m_bTyped = false;
  bool m_bPromptShown = false;
};
