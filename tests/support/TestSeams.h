// The process-wide seams the tests turn, each behind a scoped guard: the
// guard sets its seam and puts back what was there before when it goes. A
// fixture holds guards as members, so a test that stops halfway still
// leaves the next one what it found.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Hooks.h"
#include "MarketEngine.h"
#include "TradeEngine.h"

// A guard over one seam: Seam::Value, Seam::Get(), Seam::Set(Value).
template <class Seam>
class ScopedSeam {
 public:
  using Value = typename Seam::Value;

  // Holds nothing until Set.
  ScopedSeam() = default;
  explicit ScopedSeam(Value value) { Set(std::move(value)); }
  ~ScopedSeam() {
    if (m_saved) Seam::Set(std::move(*m_saved));
  }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

  // Sets the seam; what it held before the first Set comes back at the end.
  void Set(Value value) {
    if (!m_saved) m_saved.emplace(Seam::Get());
    Seam::Set(std::move(value));
  }

 private:
  std::optional<Value> m_saved;
};

namespace seams {

struct LibraryTimings {
  using Value = KestrumTimings;
  static Value Get() { return GetKestrumTimings(); }
  static void Set(const Value& v) { SetKestrumTimings(v); }
};

struct TestConnectWait {
  using Value = int;
  static Value Get() { return CMarketEngine::GetTestConnectWait(); }
  static void Set(Value ms) { CMarketEngine::SetTestConnectWait(ms); }
};

struct OrderBatchQuery {
  using Value = OrderBatchQueryHook;
  static Value Get() { return GetOrderBatchQueryHook(); }
  static void Set(Value hook) { SetOrderBatchQueryHook(hook); }
};

}  // namespace seams

// The library's clocks (KestrumTimings).
using ScopedLibraryTimings = ScopedSeam<seams::LibraryTimings>;
// How long a front test waits for the market-data connection.
using ScopedTestConnectWait = ScopedSeam<seams::TestConnectWait>;
// Who asks the back office for the batch numbers of queried orders.
using ScopedOrderBatchQueryHook = ScopedSeam<seams::OrderBatchQuery>;

// The library's waits at test size: a simulated exchange answers at once.
inline KestrumTimings TestLibraryWaits() {
  KestrumTimings t;
  t.poll_ms = 5;
  t.startup_gap_ms = 10;
  t.startup_wait_ms = 5000;
  t.pace_ms = 20;
  t.ping_wait_ms = 500;
  return t;
}

// The window kit's seams, in programs built with it.
#if __has_include("UiHelpers.h") && __has_include("GridLayout.h")
#include "GridLayout.h"
#include "UiHelpers.h"

namespace seams {

struct MessageBoxAnswers {
  using Value = MessageBoxHook;
  static Value Get() { return GetMessageBoxHook(); }
  static void Set(Value hook) { SetMessageBoxHook(std::move(hook)); }
};

struct GuiLogLines {
  using Value = std::function<void(const QString&)>;
  static Value Get() { return GetGuiLogObserver(); }
  static void Set(Value observer) { SetGuiLogObserver(std::move(observer)); }
};

struct GridLayoutDir {
  using Value = std::string;
  static Value Get() { return GetGridLayoutDir(); }
  static void Set(const Value& dir) { SetGridLayoutDir(dir); }
};

struct GridWorkingDir {
  using Value = std::string;
  static Value Get() { return GetGridWorkingDir(); }
  static void Set(const Value& dir) { SetGridWorkingDir(dir); }
};

}  // namespace seams

// Who answers the message boxes (null: real boxes).
using ScopedMessageBoxHook = ScopedSeam<seams::MessageBoxAnswers>;
// Who sees every GuiLog line.
using ScopedGuiLogObserver = ScopedSeam<seams::GuiLogLines>;
// The folder whose config/ holds the grids' layouts.
using ScopedGridLayoutDir = ScopedSeam<seams::GridLayoutDir>;
// The folder whose config/ keeps the user's own layouts.
using ScopedGridWorkingDir = ScopedSeam<seams::GridWorkingDir>;
#endif

// The trading windows' seams, in programs built with them.
#if __has_include("QuoteFormView.h") && __has_include("OrderEntryWidgets.h")
#include "OrderEntryWidgets.h"
#include "QuoteFormView.h"

namespace seams {

// The view keeps no way to read its lock runner back: the guard puts the
// default (null, the real lock screen) back.
struct LockRunner {
  using Value = std::function<int(QWidget*)>;
  static Value Get() { return nullptr; }
  static void Set(Value runner) { CQuoteFormView::SetLockRunner(std::move(runner)); }
};

// Poll and lock periods in ms; {0, 0}, the view's own periods, comes back.
struct TimerPeriods {
  using Value = std::pair<int, int>;
  static Value Get() { return {0, 0}; }
  static void Set(const Value& ms) { CQuoteFormView::SetTimerPeriods(ms.first, ms.second); }
};

struct GroupOrderLog {
  using Value = std::function<void(const QString&)>;
  static Value Get() { return orderentry::GetGroupOrderLogHook(); }
  static void Set(Value hook) { orderentry::SetGroupOrderLogHook(std::move(hook)); }
};

}  // namespace seams

// What locks the screen under the quote view.
using ScopedLockRunner = ScopedSeam<seams::LockRunner>;
// The quote view's timer periods for views made from now on.
using ScopedTimerPeriods = ScopedSeam<seams::TimerPeriods>;
// Who sees the group order's member lines.
using ScopedGroupOrderLogHook = ScopedSeam<seams::GroupOrderLog>;
#endif
