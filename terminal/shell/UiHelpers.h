// Helpers every window uses once: COLORREF colours, the dialog fonts, message
// boxes (with a hook so that a test can answer them) and the GUI's log call.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

// 0x00BBGGRR to a colour.
QColor ColorFromRef(uint32_t colorRef);

// "宋体" or "Arial" at a pixel height and weight (400 normal, 700 bold), with
// the installed CJK font behind it for characters the face lacks.
QFont MakeFont(const QString& face, int pixelHeight, int weight);
QFont SongFont(int pixelHeight, int weight = 400);

// Message box types, as the windows name them.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
};
// Answers: IDOK 1, IDCANCEL 2 (ResourceIds.h), IDYES 6, IDNO 7.
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxCall {
  QWidget* parent;
  QString text;
  QString caption;
  unsigned type;
};
// A test installs a hook to see and answer every box (null: real boxes).
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);
MessageBoxHook GetMessageBoxHook();

// A modal box with plain text (never read as markup); returns the answer.
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type);
// The usual box: caption "Kestrum", OK, exclamation icon.
int KMessageBox(QWidget* parent, const QString& text);

// Writes one line to the terminal's log, converted to GBK; the text is never
// read as a format.
void GuiLog(const QString& line);
// Tests see every GuiLog line (null: none).
void SetGuiLogObserver(std::function<void(const QString&)> observer);
std::function<void(const QString&)> GetGuiLogObserver();
