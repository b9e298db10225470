// Slows down password guessing, for every server of the simulator that checks
// passwords. Each failed login counts against its user name and against its
// peer address; once either has failed more than its free attempts, the next
// attempt waits before its password is checked, twice as long with each
// further failure up to a most. An address's failures hold up only names
// that have failures of their own (someone is guessing them): every client
// of a simulator on one machine shares 127.0.0.1, and a right password of an
// account no one guesses waits for nobody else's mistakes. A count is
// forgotten a while after its last failure; a login that succeeds forgets
// its name's failures (not its address's). Waiting attempts hold no thread:
// the caller checks a password when Due says. Each server keeps its own
// rules (Policy). Names and addresses are remembered up to kMostRemembered
// each; a name longer than kLongName is remembered by a hash of it.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace sim {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // The wait one kind of count earns: failures up to freeFailures earn
  // none; from the next one on, the attempt after each failure waits first,
  // then twice as long each time, at most most.
  struct Rule {
    int freeFailures;
    std::chrono::milliseconds first, most;
  };
  struct Policy {
    Rule perAccount, perPeer;
    std::chrono::milliseconds forget;  // after the last failure
    // The wait runs from the last failure; otherwise from the attempt.
    bool fromLastFailure;
  };
  // The exchange's fronts: from a name's first failure on, its next attempt
  // waits 1 s; from the 20th failure of an address, the next try of a name
  // that has failed before waits too (250 ms, doubling up to 1 s). They
  // count unknown names as real ones, so that the delays tell nothing about
  // which accounts exist. The checks of a name go one behind the other
  // (LoginChecks), each after its wait, worked out once the one before it
  // has been counted: so a name is guessed at most once a second, the first
  // guess included, and its owner, whose login takes its turn among the
  // guessers' (every local client shares 127.0.0.1), waits about a second
  // per guessing connection that asked before him.
  static constexpr Rule kPerAccount{0, std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
  static constexpr Rule kPerPeer{19, std::chrono::milliseconds(250), std::chrono::milliseconds(1000)};
  static constexpr std::chrono::seconds kForget{60};
  // A wait runs from the last failure: one who mistyped a while ago does
  // not wait again.
  static constexpr Policy kTradeFront{kPerAccount, kPerPeer, kForget, true};
  // Addresses, and names, remembered at most: beyond, those that failed
  // longest ago go.
  static constexpr std::size_t kMostPeers = 10000;
  static constexpr std::size_t kMostRemembered = kMostPeers;
  // Longer names are remembered by a hash, so that a flood of long made-up
  // names costs little memory.
  static constexpr std::size_t kLongName = 64;

  explicit LoginThrottle(const Policy& policy = kTradeFront) : m_policy(policy) {}
  void SetPolicy(const Policy& policy);

  // When an attempt made at now may have its password checked (now: at once).
  Clock::time_point Due(const std::string& account, const std::string& peer, Clock::time_point now) const;
  // How long such an attempt waits.
  Clock::duration Delay(const std::string& account, const std::string& peer, Clock::time_point now) const {
    return Due(account, peer, now) - now;
  }
  void Failed(const std::string& account, const std::string& peer, Clock::time_point now);
  // One count alone: for a name a server does not count, or a peer without
  // an address.
  void AccountFailed(const std::string& account, Clock::time_point now);
  void PeerFailed(const std::string& peer, Clock::time_point now);
  void Succeeded(const std::string& account);
  std::size_t Tracked() const;  // names and addresses with failures remembered

 private:
  struct Failures {
    int count = 0;
    Clock::time_point last{};
  };
  using Table = std::map<std::string, Failures>;
  static std::string NameKey(const std::string& account);
  Clock::time_point DueOf(const Table& table, const std::string& key, const Rule& rule, Clock::time_point now) const;
  bool HasFailed(const std::string& account, Clock::time_point now) const;
  void Count(Table& table, const std::string& key, Clock::time_point now, std::size_t most);

  mutable std::mutex m_mutex;
  Policy m_policy;
  Table m_accounts, m_peers;
};

}  // namespace sim
