/*
 * Counts failed logins in two maps under one mutex: one keyed by name (through NameKey), one by
 * peer address. Failed, AccountFailed and PeerFailed all add to these through Count, which also
 * removes old entries. Due asks DueOf for the name's wait and adds the peer's wait only while the
 * name itself has a recent failure. Succeeded erases only the name's entry.
 */
#include "auth/LoginThrottle.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace sim {

// Out-of-class definitions of the static constexpr members, so that they can be bound to
// references under language versions before C++17.
constexpr LoginThrottle::Rule LoginThrottle::kPerAccount;
constexpr LoginThrottle::Rule LoginThrottle::kPerPeer;
constexpr std::chrono::seconds LoginThrottle::kForget;
constexpr LoginThrottle::Policy LoginThrottle::kTradeFront;
constexpr std::size_t LoginThrottle::kMostPeers;
constexpr std::size_t LoginThrottle::kMostRemembered;
constexpr std::size_t LoginThrottle::kLongName;

// FNV-1a, 64 bits: a long name's key, which no short name can take.
std::string LoginThrottle::NameKey(const std::string& account) {
  // A longer name's key starts with kLongName + 1 '#' characters, so it is longer than any name
  // kept as it is and cannot equal one.
  if (account.size() <= kLongName) return account;
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const unsigned char c : account) h = (h ^ c) * 0x100000001b3ull;
  char key[64];
  std::snprintf(key, sizeof key, "%zu bytes, hash %016llx", account.size(), static_cast<unsigned long long>(h));
  return std::string(kLongName + 1, '#') + key;
}

void LoginThrottle::SetPolicy(const Policy& policy) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_policy = policy;
}

LoginThrottle::Clock::time_point LoginThrottle::DueOf(const Table& table, const std::string& key, const Rule& rule,
                                                      Clock::time_point now) const {
  const auto it = table.find(key);
  // With no entry, or with the last failure at least forget ago, the attempt may run at once.
  if (it == table.end() || now - it->second.last >= m_policy.forget) return now;
  const int over = it->second.count - rule.freeFailures;
  if (over <= 0) return now;
  Clock::duration delay = rule.first;
  // Doubling stops once delay reaches most, so a large count cannot overflow it. Example:
  // freeFailures 0, first 250 ms, most 1000 ms and count 3 give over 3 and delays 250, 500, then
  // 1000 ms.
  for (int i = 1; i < over && delay < rule.most; ++i) delay *= 2;
  const Clock::duration most = rule.most;
  // With fromLastFailure, the wait runs from the last failure and max keeps a wait already served
  // from lying in the past. Example: a failure 400 ms ago with a 1000 ms delay gives now + 600 ms.
  return std::max(now, (m_policy.fromLastFailure ? it->second.last : now) + std::min(delay, most));
}

bool LoginThrottle::HasFailed(const std::string& account, Clock::time_point now) const {
  const auto it = m_accounts.find(NameKey(account));
  return it != m_accounts.end() && it->second.count > 0 && now - it->second.last < m_policy.forget;
}

LoginThrottle::Clock::time_point LoginThrottle::Due(const std::string& account, const std::string& peer,
                                                    Clock::time_point now) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point byName = DueOf(m_accounts, NameKey(account), m_policy.perAccount, now);
  // The peer's failures hold up only a name that has failed itself within the forget time.
  if (!HasFailed(account, now)) return byName;
  return std::max(byName, DueOf(m_peers, peer, m_policy.perPeer, now));
}

// Forgotten entries go whenever a table's size reaches a power of two from
// 1024 on, so that a flood of made-up names costs memory for the forget time
// only. Beyond most (0: none), the entries that failed longest ago go too,
// down to three quarters of it.
void LoginThrottle::Count(Table& table, const std::string& key, Clock::time_point now, std::size_t most) {
  Failures& f = table[key];
  // A count whose last failure is forgotten starts again from one.
  if (now - f.last >= m_policy.forget) f.count = 0;
  ++f.count;
  f.last = now;
  const std::size_t size = table.size();
  // Pruning runs only at sizes 1024, 2048, 4096 and so on, or while the table is over most.
  if ((size < 1024 || (size & (size - 1)) != 0) && (most == 0 || size <= most)) return;
  for (auto it = table.begin(); it != table.end();) {
    if (now - it->second.last >= m_policy.forget)
      it = table.erase(it);
    else
      ++it;
  }
  if (most == 0 || table.size() <= most) return;
  std::vector<std::pair<Clock::time_point, Table::iterator>> byAge;
  // The key just counted is never a candidate, so the failure just recorded survives the cut.
  for (auto it = table.begin(); it != table.end(); ++it)
    if (it->first != key) byAge.emplace_back(it->second.last, it);
  // Cuts down to three quarters of most. Example: most 10000 and 10001 entries remove 2501 of the
  // oldest, leaving 7500.
  const std::size_t drop = std::min(byAge.size(), table.size() - most * 3 / 4);
  std::nth_element(byAge.begin(), byAge.begin() + drop, byAge.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < drop; ++i) table.erase(byAge[i].second);
}

void LoginThrottle::Failed(const std::string& account, const std::string& peer, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Count(m_accounts, NameKey(account), now, kMostRemembered);
  Count(m_peers, peer, now, kMostPeers);
}

void LoginThrottle::AccountFailed(const std::string& account, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Count(m_accounts, NameKey(account), now, kMostRemembered);
}

void LoginThrottle::PeerFailed(const std::string& peer, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Count(m_peers, peer, now, kMostPeers);
}

void LoginThrottle::Succeeded(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The peer's count stays, so other names guessed from the same address keep their waits.
  m_accounts.erase(NameKey(account));
}

std::size_t LoginThrottle::Tracked() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_accounts.size() + m_peers.size();
}

}  // namespace sim
