#include "FrameLogic.h"

#include <algorithm>
#include <cstdio>

std::string FormatExchangeClock(time_t t, int diffSeconds) {
  time_t shifted = t + diffSeconds;
  struct tm local {};
  if (localtime_r(&shifted, &local) == nullptr) return "00:00:00";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

FrameLayout InitialLayout(bool compact, int clientHeight, int screenWidth) {
  FrameLayout layout{};
  if (compact) {
    layout.row0 = (clientHeight - 270) / 2;
    layout.row1 = 230;
    layout.returnsCol0 = layout.returnsCol1 = (screenWidth - 40) / 2;
  } else {
    layout.row0 = (clientHeight - 80) / 2;
    layout.row1 = 80;
    layout.returnsCol0 = layout.returnsCol1 = screenWidth / 2;
  }
  return layout;
}

FrameResize ResizeLayout(bool compact, int clientWidth, int clientHeight) {
  FrameResize r{};
  const int middle = compact ? 230 : 80;
  r.row0 = std::max((clientHeight - middle) / 2, 250);
  r.row1 = middle;
  // Laid out from the top: the last row takes what is left.
  r.row2 = std::max(clientHeight - r.row0 - r.row1, 0);
  r.returnsCol0 = (clientWidth + 100) / 2;
  return r;
}

bool CFundQueryThrottle::Begin(const std::string& account, uint32_t nowMs) {
  auto it = m_mapSent.find(account);
  if (it != m_mapSent.end() && nowMs - it->second.sentMs < kTimeoutMs) {
    it->second.again = true;
    return false;
  }
  m_mapSent[account] = InFlight{nowMs, false};
  return true;
}

bool CFundQueryThrottle::Answered(const std::string& account) {
  auto it = m_mapSent.find(account);
  if (it == m_mapSent.end()) return false;
  const bool again = it->second.again;
  m_mapSent.erase(it);
  return again;
}
