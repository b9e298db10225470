// The main frame's arithmetic and rules, without any window: clock texts,
// row and column sizes and the fund-query pacing.
#pragma once

#include <cstdint>
#include <ctime>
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
