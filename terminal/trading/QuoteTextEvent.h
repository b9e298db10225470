// A window message between the quote windows (the quote report, the
// add-contract box, the contract picker, the quote tabs and the quote view)
// that carries one text. It travels as a Qt event that owns its text, so a
// message that is never handled, or whose receiver is gone, frees it too.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include "WinApi.h"

class CQuoteTextEvent : public QEvent {
 public:
  CQuoteTextEvent(UINT msg, const QString& text) : QEvent(Type()), m_nMsg(msg), m_strText(text) {}

  static QEvent::Type Type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  UINT Msg() const { return m_nMsg; }
  const QString& Text() const { return m_strText; }

 private:
  UINT m_nMsg;
  QString m_strText;
};

// Queues the message for receiver (PostMessage); nothing when it is null.
inline void PostQuoteMessage(QObject* receiver, UINT msg, const QString& text) {
  if (receiver != nullptr) QCoreApplication::postEvent(receiver, new CQuoteTextEvent(msg, text));
}

// Handles the message at once (SendMessage); nothing when receiver is null.
inline void SendQuoteMessage(QObject* receiver, UINT msg, const QString& text) {
  if (receiver == nullptr) return;
  CQuoteTextEvent event(msg, text);
  QCoreApplication::sendEvent(receiver, &event);
}
