/*
 * Runs password checks on a fixed set of worker threads, each looping in Run. Add files a check in
 * its peer's queue, ordered by due time then id, and records the id in m_index so Drop can find
 * and remove it before it starts. Next, called with the mutex held, serves peers in turn after
 * m_lastServed. Workers release the mutex while checking and calling done, counting the check in
 * m_running meanwhile. The destructor discards waiting checks, then wakes and joins the workers.
 */
#include "front/LoginChecks.h"

#include <pthread.h>

#include "exchange/PasswordHash.h"

namespace sim {

LoginChecks::LoginChecks(int threads) {
  for (int i = 0; i < threads; ++i)
    m_threads.emplace_back([this] {
      pthread_setname_np(pthread_self(), "sim passwords");
      Run();
    });
}

LoginChecks::~LoginChecks() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_peers.clear();
    m_index.clear();
    m_pending = 0;
  }
  m_cv.notify_all();
  for (auto& t : m_threads) t.join();
}

std::uint64_t LoginChecks::Add(const std::string& peer, Clock::time_point due, std::string line, std::string password,
                               Done done) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stop) return 0;
  // Ids start at 1, so a return of 0 can only mean Add was refused.
  const std::uint64_t id = m_nextId++;
  const Key key(due, id);
  m_peers[peer].emplace(key, Check{std::move(line), std::move(password), std::move(done)});
  m_index.emplace(id, std::make_pair(peer, key));
  ++m_pending;
  // Wakes a waiting worker so it recomputes its wake time with this check's due time.
  m_cv.notify_one();
  return id;
}

bool LoginChecks::Drop(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_index.find(id);
  if (it == m_index.end()) return false;
  const auto peer = m_peers.find(it->second.first);
  // m_index and m_peers change together under the mutex, so an indexed id's peer queue exists.
  peer->second.erase(it->second.second);
  if (peer->second.empty()) m_peers.erase(peer);
  m_index.erase(it);
  --m_pending;
  ++m_dropped;
  return true;
}

std::size_t LoginChecks::Pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pending + m_running;
}

std::uint64_t LoginChecks::Dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}

// The peers in turn, from the one after the last served, wrapping around:
// the first whose earliest check is due.
bool LoginChecks::Next(Clock::time_point now, Check* check, Clock::time_point* wake) {
  *wake = Clock::time_point::max();
  if (m_peers.empty()) return false;
  // Starts after m_lastServed even if that peer is gone: with peers a, b, c and b last served, the
  // order is c, a, b.
  auto it = m_peers.upper_bound(m_lastServed);
  for (std::size_t seen = 0; seen < m_peers.size(); ++seen, ++it) {
    if (it == m_peers.end()) it = m_peers.begin();
    Queue& queue = it->second;
    const auto first = queue.begin();
    // Each queue in m_peers holds at least one check, so first is valid.
    if (first->first.first > now) {
      if (first->first.first < *wake) *wake = first->first.first;
      continue;
    }
    *check = std::move(first->second);
    m_index.erase(first->first.second);
    queue.erase(first);
    m_lastServed = it->first;
    if (queue.empty()) m_peers.erase(it);
    --m_pending;
    return true;
  }
  return false;
}

void LoginChecks::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stop) return;
    Check check;
    Clock::time_point wake;
    if (!Next(Clock::now(), &check, &wake)) {
      if (wake == Clock::time_point::max())
        m_cv.wait(lock);
      else
        m_cv.wait_until(lock, wake);
      continue;
    }
    // Another thread may take the next check while this one runs.
    if (m_pending > 0) m_cv.notify_one();
    ++m_running;
    lock.unlock();
    const bool matches = VerifyPassword(check.line, check.password);
    check.done(matches);
    // Destroys done's captures before relocking, so they are never released under the mutex.
    check = Check();
    lock.lock();
    --m_running;
  }
}

}  // namespace sim
