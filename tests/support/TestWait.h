// The one polling wait of the tests. In a Qt test program it also delivers
// Qt events and the window hub's messages; elsewhere it only looks again
// after a short sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#ifdef QT_CORE_LIB
#include <QCoreApplication>

#include "WinApi.h"
#endif

namespace testwait {

// The bound only ends a failing test on a busy machine; a test that means a
// time passes its own.
constexpr std::chrono::milliseconds kLimit{20000};

inline void Deliver() {
#ifdef QT_CORE_LIB
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  PumpMessages();
#endif
}

}  // namespace testwait

// Looks at cond until it holds or limit has passed; returns cond().
inline bool Until(const std::function<bool()>& cond, std::chrono::milliseconds limit = testwait::kLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    testwait::Deliver();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  testwait::Deliver();
  return cond();
}
