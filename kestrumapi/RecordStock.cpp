// Blank order records made ahead (RecordStock in TradeDispatcher.h).
#include <pthread.h>

#include "TradeDispatcher.h"

RecordStock::~RecordStock() { Stop(); }

void RecordStock::Stop() {
  // One stop at a time: a second one returns only once the first has joined
  // and reset the flags, so it never clears a stop the thread has yet to see.
  std::lock_guard<std::mutex> stopping_one(m_stopLock);
  std::thread stopping;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_started) return;
    m_stop = true;
    stopping = std::move(m_thread);
  }
  m_wake.notify_all();
  if (stopping.joinable()) stopping.join();
  std::lock_guard<std::mutex> guard(m_lock);
  // The next Take starts a thread again; the blanks made stay.
  m_stop = false;
  m_started = false;
}

RecordStock::Blank RecordStock::Make() {
  Blank blank;
  blank.record = std::make_shared<StoredOrder>();
  // A sent order's wire bytes are under 100; filling them later takes no fresh
  // memory (a longer one grows the buffer).
  blank.record->wire.assign(kWireReserve, ' ');
  blank.record->wire.clear();
  // The cache entry, made in a table of this thread and taken out of it.
  thread_local AccountOrders::Table staging;
  blank.entry = staging.extract(staging.emplace(OrderKey(std::string(15, ' '), 0, 0, 0), OrderCopies()).first);
  return blank;
}

RecordStock::Blank RecordStock::Take() {
  {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_started) {
      m_started = true;
      m_asked = true;
      m_blanks.reserve(kFull);
      m_thread = std::thread([this] { Run(); });
    }
    if (!m_blanks.empty()) {
      Blank blank = std::move(m_blanks.back());
      m_blanks.pop_back();
      const bool wake = m_blanks.size() < kLow && !m_asked;
      if (wake) m_asked = true;
      guard.unlock();
      if (wake) m_wake.notify_one();
      return blank;
    }
  }
  // Out of stock (the thread is at work): made here, as without a stock.
  return Make();
}

void RecordStock::Run() {
  pthread_setname_np(pthread_self(), "record stock");
  std::vector<Blank> made;
  made.reserve(kFull);
  std::unique_lock<std::mutex> guard(m_lock);
  for (;;) {
    m_wake.wait(guard, [this] { return m_stop || m_asked; });
    if (m_stop) return;
    // Made outside the lock and handed over in one go: a group order taking
    // blanks meanwhile meets the lock once, not once per blank (a sleep and
    // a wake-up each time the two threads met).
    const size_t wanted = m_blanks.size() < kFull ? kFull - m_blanks.size() : 0;
    guard.unlock();
    made.clear();
    for (size_t i = 0; i < wanted; ++i) made.push_back(Make());
    guard.lock();
    for (Blank& blank : made) m_blanks.push_back(std::move(blank));
    made.clear();
    m_asked = false;
  }
}
