// The one polling wait of the window tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "WinApi.h"

// Delivers Qt events and the window hub's messages until cond holds or ms
// have passed; returns cond(). The bound only ends a failing test on a busy
// machine.
inline bool Until(const std::function<bool()>& cond, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PumpMessages();
    if (cond()) return true;
    QThread::msleep(2);
  }
  QCoreApplication::processEvents();
  PumpMessages();
  return cond();
}
