/*
 * Push stores a copy of the report with its due time and starts the worker thread if none is
 * running. Run waits for the front report's due time, pops it and posts it with m_Lock released.
 * Stop raises m_bStop, joins the thread, then clears the queue and both flags, so a later Push
 * starts a fresh thread.
 */
#include "LoginReportQueue.h"

#include <pthread.h>

#include "CoreMessages.h"

CLoginReportQueue::~CLoginReportQueue() { Stop(); }

void CLoginReportQueue::Push(const AccountState& state, int delay_ms) {
  const Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay_ms);
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Queue.push_back(Report{due, state});
  if (!m_bRunning) {
    m_bRunning = true;
    m_Thread = std::thread(&CLoginReportQueue::Run, this);
  }
  // Only the front's due time matters: a report behind it waits its turn.
  if (m_Queue.size() == 1) m_Wake.notify_one();
}

void CLoginReportQueue::Stop() {
  std::lock_guard<std::mutex> stopping(m_StopLock);
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_bRunning) return;
    m_bStop = true;
    // The thread is moved out under m_Lock while m_bRunning stays true, so a Push during Stop only
    // queues and starts no second thread. The join happens outside m_Lock because Run needs m_Lock
    // to wake and return.
    thread = std::move(m_Thread);
  }
  m_Wake.notify_one();
  thread.join();
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Queue.clear();
  m_bStop = false;
  m_bRunning = false;
}

size_t CLoginReportQueue::Pending() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Queue.size();
}

void CLoginReportQueue::Run() {
  pthread_setname_np(pthread_self(), "login-report");
  std::unique_lock<std::mutex> guard(m_Lock);
  for (;;) {
    m_Wake.wait(guard, [this] { return m_bStop || !m_Queue.empty(); });
    if (m_bStop) return;
    const Clock::time_point due = m_Queue.front().due;
    if (Clock::now() < due) {
      // Woken early only by Stop; a report pushed meanwhile queues behind.
      m_Wake.wait_until(guard, due, [this] { return m_bStop; });
      continue;
    }
    // The state is copied before pop_front destroys the entry. The lock is dropped around the post
    // so Push callers are not held up meanwhile.
    const AccountState state = m_Queue.front().state;
    m_Queue.pop_front();
    guard.unlock();
    SendWindowMessage<WM_CLIENT_LOGIN_RESULT>(GetMainWnd(), state);
    guard.lock();
  }
}
