// The password checks of a front's logins, on a few threads of their own
// (`sim passwords`), so that a check (a few milliseconds of CPU) never holds
// up the thread that asked for it.
//
// A check waits until its due time (the login throttle's delay, held by no
// thread), then for a free checking thread. The peer addresses with checks
// due take the threads in turn, so that one address's held checks, however
// many, delay another address's by at most the checks already running. Within
// one address, checks go by due time, then in the order asked. A check whose
// login is no longer wanted (its connection has gone) is dropped with Drop and
// never checked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

class LoginChecks {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on a checking thread with whether the password matches.
  using Done = std::function<void(bool matches)>;

  explicit LoginChecks(int threads = 2);
  // Waits for the checks running; those not started are dropped, their Done
  // never called.
  ~LoginChecks();
  LoginChecks(const LoginChecks&) = delete;
  LoginChecks& operator=(const LoginChecks&) = delete;

  // Thread-safe. Returns the check's id for Drop (0: dropped at once, the
  // destructor has begun).
  std::uint64_t Add(const std::string& peer, Clock::time_point due, std::string line, std::string password, Done done);
  // The check is not made unless it has started already; false then.
  bool Drop(std::uint64_t id);
  // Checks asked for and not yet finished (waiting or running).
  std::size_t Pending() const;
  // Checks dropped before they started.
  std::uint64_t Dropped() const;

 private:
  struct Check {
    std::string line, password;
    Done done;
  };
  using Key = std::pair<Clock::time_point, std::uint64_t>;  // due, order asked
  using Queue = std::map<Key, Check>;
  void Run();
  // Under m_mutex: the next check due, taken from its queue, or false with
  // *wake the earliest due time of those waiting (max: none).
  bool Next(Clock::time_point now, Check* check, Clock::time_point* wake);

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::string, Queue> m_peers;                          // only peers with checks
  std::map<std::uint64_t, std::pair<std::string, Key>> m_index;  // id -> its peer and key
  std::string m_lastServed;                                      // the peers take turns from after this one
  std::size_t m_pending = 0;  // in m_peers
  std::size_t m_running = 0;
  std::uint64_t m_nextId = 1;
  std::uint64_t m_dropped = 0;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

}  // namespace sim
