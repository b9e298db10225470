// The main frame's arithmetic and rules, without any window: clock texts,
// row and column sizes, the fund-query pacing and the notice pane's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <string>

// "HH:MM:SS" of local time t + diffSeconds.
std::string FormatExchangeClock(time_t t, int diffSeconds);

// Row heights of the frame's splitter at creation (client height H, screen width W).
struct FrameLayout {
  int row0;         // quote view
  int row1;         // order strip (normal) or trade splitter (compact)
  int returnsCol0;  // order-return view
  int returnsCol1;  // deal-return view
};
FrameLayout InitialLayout(bool compact, int clientHeight, int screenWidth);

// Ideal sizes after a resize of the client area (Wc x Hc).
struct FrameResize {
  int row0;
  int row1;
  int row2;
  int returnsCol0;
};
FrameResize ResizeLayout(bool compact, int clientWidth, int clientHeight);

// At most one fund query in flight per account: an order return of the
// shown account asks again only once the last query was answered or 10 s
// have passed. An order return while a query is out is not lost: one more
// query is wanted, and goes when the answer comes.
class CFundQueryThrottle {
 public:
  static constexpr uint32_t kTimeoutMs = 10000;
  // True when a query for account may go now; marks it as in flight.
  // Otherwise remembers that one more is wanted.
  bool Begin(const std::string& account, uint32_t nowMs);
  // The fund answer of account arrived. True when one more query is wanted:
  // the caller sends it (through Begin) now.
  bool Answered(const std::string& account);
  // The query could not be sent.
  void Failed(const std::string& account) { m_mapSent.erase(account); }

 private:
  struct InFlight {
    uint32_t sentMs = 0;
    bool again = false;
  };
  std::map<std::string, InFlight> m_mapSent;
};

// What the notice pane says. Two kinds of notice:
// - kept: a refusal of the trader's own action (a cancel or a change of
//   price the exchange refused, a change of price that timed out). Each is
//   kept, with its time, until the trader has seen them (Seen); no order
//   return and no link state takes one away.
// - passing: one text that the next event replaces: a new order's rejection,
//   which the next order return that is not a rejection ends, or the
//   market link's state.
// The pane shows whichever came last; kept notices show the latest with
// their count. Texts are UTF-8.
class CNoticeList {
 public:
  // At most this many kept notices; older ones go first, counted.
  static constexpr size_t kMaxKept = 200;
  // The tooltip lists at most this many, the newest.
  static constexpr size_t kMaxTipLines = 30;

  struct Notice {
    time_t when = 0;
    std::string text;
  };

  void Keep(time_t when, const std::string& text);
  // Replaces the passing text (empty: none). rejection: a new order's
  // rejection, which EndRejection ends.
  void Pass(const std::string& text, bool rejection = false);
  // An order return that is not a rejection: a rejection's text goes, any
  // other text stays.
  void EndRejection();
  // The trader has read everything: the pane empties.
  void Seen();

  bool HasKept() const { return !m_kept.empty(); }
  // The pane shows the kept notices (not a passing text).
  bool ShowsKept() const { return !m_kept.empty() && !(m_bPassingLast && !m_passing.empty()); }
  // Kept notices, oldest first; and how many older ones were let go.
  const std::deque<Notice>& Kept() const { return m_kept; }
  size_t Dropped() const { return m_dropped; }

  // The pane's text: "" when there is nothing.
  std::string PaneText() const;
  // The pane's tooltip: the kept notices, oldest first, one "HH:MM:SS text"
  // a line (the newest kMaxTipLines of them); "" without any.
  std::string ToolTip() const;
  // Every kept notice, oldest first, one a line, for the list a click opens.
  std::string ListText() const;

 private:
  std::string Lines(size_t newest) const;

  std::deque<Notice> m_kept;
  size_t m_dropped = 0;
  std::string m_passing;
  bool m_bRejection = false;
  // The passing text came after the latest kept notice.
  bool m_bPassingLast = false;
};
