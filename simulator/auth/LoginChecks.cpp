/*
 * Verifies login passwords on a pool of worker threads, paced by a LoginThrottle and one check at
 * a time per login name. Of each name one check is current (scheduled or running); the others wait
 * by turn, and Promote hands the name on when the current one ends or is dropped. Scheduled checks
 * sit in per-peer sets ordered by the throttle's due time, from which Run takes them through Next
 * and reports through their done outside the mutex. Behind lets wanted checks go first, Drop
 * withdraws one not yet running, and overdue callbacks fire on the worker threads. One mutex
 * guards all state.
 */
#include "auth/LoginChecks.h"

#include <pthread.h>

#include <algorithm>

#include "auth/PasswordHash.h"

namespace sim {

// Each thread runs Run until the destructor sets m_stop; with threads 0 no check is ever run.
LoginChecks::LoginChecks(const LoginThrottle& throttle, int threads) : m_throttle(throttle) {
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
    // Those running finish without their entries.
    m_checks.clear();
    m_names.clear();
    m_due[0].clear();
    m_due[1].clear();
    m_overdue.clear();
  }
  // Waking all workers lets the idle ones see m_stop; a worker still inside done returns, finds
  // its id gone and then stops, so join waits at most for the checks already running.
  m_cv.notify_all();
  for (auto& t : m_threads) t.join();
}

std::uint64_t LoginChecks::Add(const std::string& name, const std::string& peer, std::string line, std::string password,
                               Done done) {
  Ask ask;
  ask.name = name;
  ask.peer = peer;
  // The line is copied into a callable that always returns that copy, so a check added this way
  // sees the stored line as given to Add, not a later one.
  ask.line = [line = std::move(line)] { return line; };
  ask.password = std::move(password);
  ask.done = std::move(done);
  return Add(std::move(ask));
}

std::uint64_t LoginChecks::Add(Ask ask) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Once the destructor has begun, no check is filed and 0 comes back.
  if (m_stop) return 0;
  const std::uint64_t id = m_nextId++;
  Check& check = m_checks[id];
  check.name = std::move(ask.name);
  check.peer = std::move(ask.peer);
  // Without a client of its own, each check is one (above the callers' ids).
  check.client = ask.client != 0 ? ask.client : (std::uint64_t(1) << 63) | id;
  check.line = std::move(ask.line);
  check.password = std::move(ask.password);
  check.done = std::move(ask.done);
  // Only a check with both an overdue callable and a finite overdueAt gets a timer; the notify
  // lets a sleeping worker shorten its wait to that time.
  if (ask.overdue && ask.overdueAt != Clock::time_point::max()) {
    check.overdueAt = ask.overdueAt;
    check.overdue = std::move(ask.overdue);
    m_overdue.emplace(check.overdueAt, id);
    m_cv.notify_one();
  }
  Name& queue = m_names[check.name];
  Client& client = queue.clients[check.client];
  // Turns interleave the clients of one name: with the current check at turn 5, client A's first
  // check gets 5 and its second 6, while client B's first also gets 5 and so runs before A's
  // second; equal turns go to the lower id.
  check.turn = std::max(queue.turn, client.nextTurn);
  client.nextTurn = check.turn + 1;
  ++client.checks;
  // The name is free, so this check becomes current and is scheduled at once; otherwise it waits
  // its turn.
  if (queue.current == 0) {
    queue.current = id;
    queue.turn = check.turn;
    Schedule(id, check, Clock::now());
  } else {
    Wait(queue, id, check);
  }
  return id;
}

void LoginChecks::Schedule(std::uint64_t id, Check& check, Clock::time_point now) {
  // Due may lie after now; m_delayed counts each check the throttle held back.
  check.due = m_throttle.Due(check.name, check.peer, now);
  if (check.due > now) ++m_delayed;
  check.state = State::Due;
  m_due[check.behind][check.peer].emplace(check.due, id);
  m_cv.notify_one();
}

void LoginChecks::Unschedule(std::uint64_t id, const Check& check) {
  DueByPeer& due = m_due[check.behind];
  const auto peer = due.find(check.peer);
  // The check must be in m_due under its current behind, peer and due; an emptied peer set is
  // removed because Next reads begin() of every peer set.
  peer->second.erase(DueKey(check.due, id));
  if (peer->second.empty()) due.erase(peer);
}

// The wanted checks before those gone behind; within each, the earliest turn.
void LoginChecks::Promote(const std::string& name) {
  const auto it = m_names.find(name);
  if (it == m_names.end()) return;
  Name& queue = it->second;
  // Called once the current check is gone; with no waiter left the whole name entry, its clients'
  // turn counters included, is erased.
  queue.current = 0;
  for (std::set<Turn>& line : queue.waiting) {
    if (line.empty()) continue;
    const Turn first = *line.begin();
    line.erase(line.begin());
    queue.current = first.second;
    queue.turn = first.first;
    Schedule(first.second, m_checks.at(first.second), Clock::now());
    return;
  }
  m_names.erase(it);
}

void LoginChecks::Wait(Name& queue, std::uint64_t id, const Check& check) {
  queue.waiting[check.behind].emplace(check.turn, id);
}

void LoginChecks::Unwait(Name& queue, std::uint64_t id, const Check& check) {
  queue.waiting[check.behind].erase(Turn(check.turn, id));
}

void LoginChecks::Leave(Name& queue, std::uint64_t client) {
  const auto it = queue.clients.find(client);
  // A client's record lives while it has checks under the name; when its count reaches 0 its
  // nextTurn is forgotten.
  if (it != queue.clients.end() && --it->second.checks <= 0) queue.clients.erase(it);
}

void LoginChecks::ForgetOverdue(std::uint64_t id, Check& check) {
  if (!check.overdue) return;
  m_overdue.erase(DueKey(check.overdueAt, id));
  check.overdue = nullptr;
}

// Each callback runs with the mutex held, so it must not call back into this object; it is cleared
// from the check so it fires once. Returns the earliest time still pending, for Run's sleep.
LoginChecks::Clock::time_point LoginChecks::CallOverdue(Clock::time_point now) {
  while (!m_overdue.empty()) {
    const DueKey first = *m_overdue.begin();
    if (first.first > now) return first.first;
    m_overdue.erase(m_overdue.begin());
    Check& check = m_checks.at(first.second);
    std::function<void()> overdue = std::move(check.overdue);
    check.overdue = nullptr;
    overdue();
  }
  return Clock::time_point::max();
}

bool LoginChecks::Drop(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_checks.find(id);
  // A running check cannot be dropped; only Run ends it.
  if (it == m_checks.end() || it->second.state == State::Running) return false;
  ForgetOverdue(id, it->second);
  // Moved out before erasing because Leave, Unwait and Unschedule still need its name, client,
  // turn and due.
  const Check check = std::move(it->second);
  m_checks.erase(it);
  ++m_dropped;
  Leave(m_names.at(check.name), check.client);
  // A waiting check only leaves its set; the current one also frees the name, so the next in turn
  // gets scheduled.
  if (check.state == State::Waiting) {
    Unwait(m_names.at(check.name), id, check);
  } else {
    Unschedule(id, check);
    Promote(check.name);
  }
  return true;
}

bool LoginChecks::Behind(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_checks.find(id);
  if (it == m_checks.end() || it->second.state == State::Running) return false;
  Check& check = it->second;
  if (check.behind) return true;
  Name& queue = m_names.at(check.name);
  if (check.state == State::Waiting) {
    Unwait(queue, id, check);
    check.behind = true;
    Wait(queue, id, check);
    return true;
  }
  // The current check leaves the wanted due sets but keeps its due time.
  Unschedule(id, check);
  check.behind = true;
  if (!queue.waiting[0].empty()) {
    // A wanted check of its name goes first: this one waits behind it.
    check.state = State::Waiting;
    Wait(queue, id, check);
    Promote(check.name);
  } else {
    // No wanted check waits, so it stays current, now among the behind peers that Next serves only
    // when no wanted check is due.
    m_due[1][check.peer].emplace(check.due, id);
  }
  return true;
}

bool LoginChecks::Contended(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_names.find(name);
  return it != m_names.end() && (!it->second.waiting[0].empty() || !it->second.waiting[1].empty());
}

std::size_t LoginChecks::Pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_checks.size();
}

std::uint64_t LoginChecks::Dropped() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dropped;
}

std::uint64_t LoginChecks::Delayed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_delayed;
}

// The wanted checks before those gone behind; within each, the peers in
// turn from the one after the last served, wrapping around: the first whose
// earliest check is due.
bool LoginChecks::Next(Clock::time_point now, std::uint64_t* id, Clock::time_point* wake) {
  *wake = Clock::time_point::max();
  for (int kind = 0; kind < 2; ++kind) {
    DueByPeer& due = m_due[kind];
    if (due.empty()) continue;
    auto it = due.upper_bound(m_lastServed[kind]);
    // seen bounds the walk to one pass: with peers a, b and c and a served last, the order is b,
    // c, a. A wanted check not yet due only lowers wake and does not hold back a due behind one.
    for (std::size_t seen = 0; seen < due.size(); ++seen, ++it) {
      if (it == due.end()) it = due.begin();
      const DueKey first = *it->second.begin();
      if (first.first > now) {
        if (first.first < *wake) *wake = first.first;
        continue;
      }
      *id = first.second;
      m_lastServed[kind] = it->first;
      it->second.erase(it->second.begin());
      if (it->second.empty()) due.erase(it);
      return true;
    }
  }
  return false;
}

void LoginChecks::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_stop) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point overdue = CallOverdue(now);
    std::uint64_t id = 0;
    Clock::time_point wake;
    if (!Next(now, &id, &wake)) {
      wake = std::min(wake, overdue);
      // With nothing due and no overdue timer, the worker sleeps until notified.
      if (wake == Clock::time_point::max())
        m_cv.wait(lock);
      else
        m_cv.wait_until(lock, wake);
      continue;
    }
    Check& check = m_checks.at(id);
    // The Running state keeps Drop and Behind off this check while the mutex is released.
    check.state = State::Running;
    ForgetOverdue(id, check);
    const LineOf line = std::move(check.line);
    const std::string password = std::move(check.password);
    Done done = std::move(check.done);
    // Another thread may take the next check while this one runs.
    if (!m_due[0].empty() || !m_due[1].empty() || !m_overdue.empty()) m_cv.notify_one();
    lock.unlock();
    // The stored password as it is now: one replaced while this check
    // waited is not the one checked.
    done(VerifyPassword(line(), password));
    // Destroying done here runs its captures' destructors before relocking, outside the mutex.
    done = Done();
    lock.lock();
    const auto it = m_checks.find(id);
    if (it == m_checks.end()) continue;  // stopped meanwhile
    const std::string name = it->second.name;
    const std::uint64_t client = it->second.client;
    // Ending the check frees its name for the next waiter.
    m_checks.erase(it);
    const auto queue = m_names.find(name);
    if (queue != m_names.end()) Leave(queue->second, client);
    Promote(name);
  }
}

}  // namespace sim
