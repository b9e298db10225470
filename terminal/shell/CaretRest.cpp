/*
 * Puts a filter on the whole application's input and, once a once-a-second Tick finds no input for
 * kIdle, sets the platform's cursor flash time to zero. The next input calls Wake, which puts back
 * the period read at construction. The destructor also calls Wake, so the blink setting is
 * restored.
 */
#include "CaretRest.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

CCaretRest::CCaretRest(QObject* parent)
    : QObject(parent), m_nFlashMs(QGuiApplication::styleHints()->cursorFlashTime()), m_lastInput(Clock::now()) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CCaretRest::~CCaretRest() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  Wake();
}

void CCaretRest::Tick(Clock::time_point now) {
  // A flash period of zero or less leaves nothing to stop, and a resting caret needs no second
  // change.
  if (m_bResting || m_nFlashMs <= 0 || now - m_lastInput < kIdle) return;
  m_bResting = true;
  // The edit fields follow the hint at once: the caret stays shown.
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CCaretRest::Wake() {
  m_lastInput = Clock::now();
  if (!m_bResting) return;
  m_bResting = false;
  QGuiApplication::styleHints()->setCursorFlashTime(m_nFlashMs);
}

bool CCaretRest::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
      Wake();
      break;
    default:
      break;
  }
  // Returning false lets every event reach its target; the filter only watches.
  return false;
}
