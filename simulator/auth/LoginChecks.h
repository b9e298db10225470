// The password checks of a server (logins, fund passwords, password
// changes), on a few threads of their own (`sim passwords`), so that a check
// (a few milliseconds of CPU) never holds up the thread that asked for it.
//
// Each check names what it guesses (an account, a trader), the peer address
// it came from and the client (connection) that asked. The checks of one
// name go one at a time, the next waiting behind the one before it: its wait
// (LoginThrottle::Due) is worked out once that one has been checked and
// counted, so that guesses in flight count against their name however many
// connections send them. The clients with checks of a name waiting take their
// turns in it in the order they began to wait, whatever their address or
// connection number (every local client shares 127.0.0.1): the oldest
// waiting first, and a client with more checks waiting goes behind the others
// after each of its turns. So a client's check waits behind at most one check
// of each other client that was waiting before it: new guessing connections
// never get ahead of an owner's check. A check then
// waits until its due time (held by no thread), then for a free checking
// thread. The peer addresses with checks due take the threads in turn; within
// one address, checks go by due time, then in the order asked. A check whose
// answer is no longer wanted (its connection has gone) is dropped with Drop
// and never checked; one whose client left but whose result still counts
// goes Behind the others. The stored password is read when the check runs,
// so that a check never passes a password replaced while it waited.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "auth/LoginThrottle.h"

namespace sim {

class LoginChecks {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on a checking thread with whether the password matches. The
  // caller counts the result in the throttle here: the name's next check
  // is timed after it returns.
  using Done = std::function<void(bool matches)>;
  // The stored password line, read on the checking thread as the check runs.
  using LineOf = std::function<std::string()>;

  struct Ask {
    std::string name, peer;
    // The connection asking (its clients take turns within an address).
    std::uint64_t client = 0;
    LineOf line;
    std::string password;
    Done done;
    // Called once at overdueAt when the check has not started by then. It
    // runs under the checks' lock: it must neither call in here nor take a
    // lock held around Add, Drop or Behind. (The servers' logins keep their
    // connections' login deadlines whatever their turn, and use none.)
    Clock::time_point overdueAt = Clock::time_point::max();
    std::function<void()> overdue;
  };

  // throttle says when each check may start; it must outlive this.
  explicit LoginChecks(const LoginThrottle& throttle, int threads = 2);
  // Waits for the checks running; those not started are dropped, their Done
  // never called.
  ~LoginChecks();
  LoginChecks(const LoginChecks&) = delete;
  LoginChecks& operator=(const LoginChecks&) = delete;

  // Thread-safe. Returns the check's id for Drop and Behind (0: dropped at
  // once, the destructor has begun).
  std::uint64_t Add(Ask ask);
  // A check against a fixed line, each its own client.
  std::uint64_t Add(const std::string& name, const std::string& peer, std::string line, std::string password,
                    Done done);
  // The check is not made unless it has started already; false then.
  bool Drop(std::uint64_t id);
  // The check's client has left, but its result still counts: it goes
  // behind the other checks of its name, and is checked only when no other
  // check is due. False when it has started.
  bool Behind(std::uint64_t id);
  // True while checks of the name wait behind the one due or running: a
  // right password then forgets none of the name's failures, so that an
  // owner's login lets no guesses through at once.
  bool Contended(const std::string& name) const;
  // Checks asked for and not yet finished (waiting or running).
  std::size_t Pending() const;
  // Checks dropped before they started.
  std::uint64_t Dropped() const;
  // Checks that waited for their name's or address's failures.
  std::uint64_t Delayed() const;

 private:
  enum class State { Waiting, Due, Running };
  struct Check {
    std::string name, peer;
    std::uint64_t client = 0;
    LineOf line;
    std::string password;
    Done done;
    State state = State::Waiting;
    bool behind = false;
    std::uint64_t turn = 0;
    Clock::time_point due{};
    Clock::time_point overdueAt = Clock::time_point::max();
    std::function<void()> overdue;  // empty once called or not wanted
  };
  // A name's checks: the one due or running, and those waiting behind it:
  // [0] those wanted, [1] those gone behind, each by its turn, then in the
  // order asked. A check's turn is the later of the turn being served when
  // it was asked and the turn after its client's check before it: a client
  // new to the name comes before the later checks of one already served, and
  // otherwise the oldest waiting comes first.
  using Turn = std::pair<std::uint64_t, std::uint64_t>;  // turn, id
  struct Client {
    std::uint64_t nextTurn = 0;
    int checks = 0;  // waiting, due or running
  };
  struct Name {
    std::uint64_t current = 0;
    std::uint64_t turn = 0;  // the current check's
    std::set<Turn> waiting[2];
    std::map<std::uint64_t, Client> clients;
  };
  using DueKey = std::pair<Clock::time_point, std::uint64_t>;
  using DueByPeer = std::map<std::string, std::set<DueKey>>;

  void Run();
  // Under m_mutex: the next check due and its id, or false with *wake the
  // earliest due time of those waiting (max: none).
  bool Next(Clock::time_point now, std::uint64_t* id, Clock::time_point* wake);
  // Under m_mutex: the name's next waiting check becomes due (after its wait).
  void Promote(const std::string& name);
  void Schedule(std::uint64_t id, Check& check, Clock::time_point now);
  void Unschedule(std::uint64_t id, const Check& check);
  void Wait(Name& queue, std::uint64_t id, const Check& check);
  void Unwait(Name& queue, std::uint64_t id, const Check& check);
  // A check of the client ends (done or dropped).
  static void Leave(Name& queue, std::uint64_t client);
  // Under m_mutex: calls the overdue callbacks due by now; the next one's
  // time (max: none).
  Clock::time_point CallOverdue(Clock::time_point now);
  void ForgetOverdue(std::uint64_t id, Check& check);

  const LoginThrottle& m_throttle;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::uint64_t, Check> m_checks;  // every check not yet finished
  std::map<std::string, Name> m_names;      // only names with checks
  // Checks due or waiting for their due time: [0] those wanted, [1] those
  // gone behind; only peers with such checks.
  DueByPeer m_due[2];
  std::string m_lastServed[2];  // the peers take turns from after this one
  std::set<DueKey> m_overdue;   // checks with an overdue callback not yet called
  std::uint64_t m_nextId = 1;
  std::uint64_t m_dropped = 0;
  std::uint64_t m_delayed = 0;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

}  // namespace sim
