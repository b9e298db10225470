// The pause between a client account's state change and the window's login
// report, kept off the trading library's callback threads: those threads are
// shared by many accounts, so a pause taken there would hold back every
// account behind it. The store queues a copy of the state and returns; one
// thread of this queue hands each copy to the main window once its pause is
// over. One queue, first in first out, so each account's reports reach the
// window in the order of its state changes.
//
// Threads: Push from any thread (the library's callback threads); Stop from
// the GUI thread (the store's exit) or the destructor. The queue's own
// thread only posts (SendWindowMessage from a worker never waits for
// the GUI).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "GlobleData.h"

class CLoginReportQueue {
 public:
  CLoginReportQueue() = default;
  ~CLoginReportQueue();
  CLoginReportQueue(const CLoginReportQueue&) = delete;
  CLoginReportQueue& operator=(const CLoginReportQueue&) = delete;

  // Queues a copy of state for WM_CLIENT_LOGIN_RESULT, due delay_ms from
  // now. Starts the thread on first use (again after Stop).
  void Push(const AccountState& state, int delay_ms);
  // Ends the thread; reports still waiting are dropped (the windows are
  // gone by then). Nothing when the thread does not run.
  void Stop();
  // Reports waiting.
  size_t Pending() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Report {
    Clock::time_point due;
    AccountState state;
  };
  void Run();

  std::mutex m_StopLock;  // one Stop at a time
  mutable std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::deque<Report> m_Queue;
  std::thread m_Thread;
  bool m_bRunning = false;
  bool m_bStop = false;
};
