/*
 * Window-free arithmetic and state for the main frame: the exchange clock text, the splitter sizes
 * at creation and after a resize, the per-account pacing of fund queries, and the notice pane's
 * kept and passing texts. Each free function takes plain numbers; the two classes keep their state
 * in their own members.
 */
#include "FrameLogic.h"

#include <algorithm>
#include <cstdio>

// Example: local 09:30:00 with diffSeconds 5 gives "09:30:05". If localtime_r fails, the text is
// "00:00:00".
std::string FormatExchangeClock(time_t t, int diffSeconds) {
  time_t shifted = t + diffSeconds;
  struct tm local {};
  if (localtime_r(&shifted, &local) == nullptr) return "00:00:00";
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Example: compact with H 900 and W 1600 gives rows of 315 and 230 and columns of 780. Normal with
// the same sizes gives rows of 410 and 80 and columns of 800.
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
  // row0 never goes below 250. Compact at Hc 600 gives (600-230)/2 = 185, which is raised to 250,
  // and then row2 = 600-250-230 = 120.
  r.row0 = std::max((clientHeight - middle) / 2, 250);
  r.row1 = middle;
  // Laid out from the top: the last row takes what is left.
  r.row2 = std::max(clientHeight - r.row0 - r.row1, 0);
  r.returnsCol0 = (clientWidth + 100) / 2;
  return r;
}

bool CFundQueryThrottle::Begin(const std::string& account, uint32_t nowMs) {
  auto it = m_mapSent.find(account);
  // The difference is taken in uint32_t, so it stays right across a wrap of the tick counter.
  // Example: for a query sent at 1000, a return at 5000 is refused and marks again, while one at
  // 11000 starts a new query with again cleared.
  if (it != m_mapSent.end() && nowMs - it->second.sentMs < kTimeoutMs) {
    it->second.again = true;
    return false;
  }
  m_mapSent[account] = InFlight{nowMs, false};
  return true;
}

// An account with nothing in flight answers false.
bool CFundQueryThrottle::Answered(const std::string& account) {
  auto it = m_mapSent.find(account);
  if (it == m_mapSent.end()) return false;
  const bool again = it->second.again;
  m_mapSent.erase(it);
  return again;
}

void CNoticeList::Keep(time_t when, const std::string& text) {
  m_kept.push_back(Notice{when, text});
  // Past 200, the oldest notice goes and is counted, so the total the pane shows stays right.
  while (m_kept.size() > kMaxKept) {
    m_kept.pop_front();
    ++m_dropped;
  }
  m_bPassingLast = false;
}

void CNoticeList::Pass(const std::string& text, bool rejection) {
  m_passing = text;
  // An empty text is never a rejection and never counts as the last thing shown.
  m_bRejection = rejection && !text.empty();
  m_bPassingLast = !text.empty();
}

void CNoticeList::EndRejection() {
  if (m_bRejection) Pass(std::string());
}

void CNoticeList::Seen() {
  m_kept.clear();
  m_dropped = 0;
  Pass(std::string());
}

std::string CNoticeList::PaneText() const {
  if (!ShowsKept()) return m_passing;
  // Example: two kept and one dropped give "[共3条] " before the newest text; a single notice is
  // shown alone.
  const size_t count = m_kept.size() + m_dropped;
  if (count == 1) return m_kept.back().text;
  return "[共" + std::to_string(count) + "条] " + m_kept.back().text;
}

std::string CNoticeList::Lines(size_t newest) const {
  std::string out;
  // Example: 50 kept, 5 dropped and newest 30 give 20 skipped and a header counting 25. Times are
  // formatted with a zero offset because KeepNotice stamps them already shifted.
  const size_t skipped = m_kept.size() > newest ? m_kept.size() - newest : 0;
  if (skipped + m_dropped > 0) out = "(更早的" + std::to_string(skipped + m_dropped) + "条未列出)\n";
  for (size_t i = skipped; i < m_kept.size(); ++i) {
    if (i > skipped) out += '\n';
    out += FormatExchangeClock(m_kept[i].when, 0) + "  " + m_kept[i].text;
  }
  return out;
}

std::string CNoticeList::ToolTip() const { return m_kept.empty() ? std::string() : Lines(kMaxTipLines); }

std::string CNoticeList::ListText() const { return m_kept.empty() ? std::string() : Lines(m_kept.size()); }
