// The text caret of the edit fields blinks while the trader works and rests,
// shown and steady, once nobody has touched the terminal for a while: a
// blinking caret wakes the program and redraws its field twice a second for
// nobody. The next key, click, wheel turn or mouse movement brings the blink
// back.
#pragma once

#include <QObject>
#include <chrono>

class CCaretRest : public QObject {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kIdle{10};

  // Watches the application's input from now on.
  explicit CCaretRest(QObject* parent = nullptr);
  // Leaves the caret blinking as it found it.
  ~CCaretRest() override;

  // Called from a timer the owner runs anyway (once a second): the caret
  // stops blinking once there was no input for kIdle.
  void Tick() { Tick(Clock::now()); }
  void Tick(Clock::time_point now);
  bool Resting() const { return m_bResting; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Wake();

  const int m_nFlashMs;  // the platform's blink period (0: it never blinks)
  bool m_bResting = false;
  Clock::time_point m_lastInput;
};
