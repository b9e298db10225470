/*
 * Shared GUI helpers: colour conversion, fonts with fallback families, message boxes that a test
 * hook can answer instead of a real box, and a log call that also feeds an optional observer. The
 * hook and the observer live in function-local statics that are read on every call.
 */
#include "UiHelpers.h"

#include <QMessageBox>
#include <QPushButton>

#include "GbkText.h"
#include "Log.h"
#include "ResourceIds.h"

namespace {
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}
}  // namespace

QColor ColorFromRef(uint32_t colorRef) {
  // Low byte red, then green, then blue; the top byte is dropped. Example: 0x00C56A31 gives 49,
  // 106, 197.
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

QFont MakeFont(const QString& face, int pixelHeight, int weight) {
  QFont font;
  const bool latin = face == QLatin1String("Arial");
  // Liberation Sans has Arial's metrics; WenQuanYi holds the Chinese glyphs.
  if (latin)
    font.setFamilies({face, QStringLiteral("Liberation Sans"), QStringLiteral("WenQuanYi Zen Hei")});
  else
    font.setFamilies({face, QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Liberation Sans")});
  // The height is the character cell's; Arial's glyphs fill 2048/2355 of it,
  // the CJK faces all of it.
  const int cell = pixelHeight > 0 ? pixelHeight : 12;
  // Rounded to nearest: a 12-pixel cell gives (24576 + 1177) / 2355 = 10 pixels for Arial; a
  // height of 0 or less is treated as 12.
  font.setPixelSize(latin ? (cell * 2048 + 2355 / 2) / 2355 : cell);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

QFont SongFont(int pixelHeight, int weight) { return MakeFont(QStringLiteral("宋体"), pixelHeight, weight); }

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }
MessageBoxHook GetMessageBoxHook() { return Hook(); }

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
  // With a hook installed no box is shown, and the hook's answer is returned as is.
  if (Hook()) return Hook()(MessageBoxCall{parent, text, caption, type});
  QMessageBox box(parent);
  box.setWindowTitle(caption);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  // The high nibble picks the icon and the low nibble the buttons; any other value gets no icon or
  // a single OK.
  switch (type & 0xF0) {
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  switch (type & 0x0F) {
    case MB_OKCANCEL: {
      box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
      // Escape or closing the box counts as Cancel.
      box.setEscapeButton(cancel);
      box.exec();
      return box.buttonRole(box.clickedButton()) == QMessageBox::AcceptRole ? IDOK : IDCANCEL;
    }
    case MB_YESNO: {
      box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
      QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
      box.setEscapeButton(no);
      box.exec();
      return box.buttonRole(box.clickedButton()) == QMessageBox::YesRole ? IDYES : IDNO;
    }
    default:
      box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
      box.exec();
      // The single-button box answers OK however it is closed.
      return IDOK;
  }
}

int KMessageBox(QWidget* parent, const QString& text) {
  return ShowMessageBox(parent, text, QStringLiteral("Kestrum"), MB_OK | MB_ICONEXCLAMATION);
}

namespace {
std::function<void(const QString&)>& LogObserver() {
  static std::function<void(const QString&)> observer;
  return observer;
}
}  // namespace

void SetGuiLogObserver(std::function<void(const QString&)> observer) { LogObserver() = std::move(observer); }
std::function<void(const QString&)> GetGuiLogObserver() { return LogObserver(); }

void GuiLog(const QString& line) {
  PrintLog("%s", ToGbk(line).c_str());
  // The observer receives the original text, not the GBK bytes.
  if (LogObserver()) LogObserver()(line);
}
