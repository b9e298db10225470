#include "front/FrontLimits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

bool LoadFrontLimits(const std::string& path, FrontLimits* limits, std::string* error) {
  std::ifstream in(path);
  if (!in) return true;
  const struct {
    const char* name;
    int FrontLimits::*field;
  } keys[] = {
      {"query_in_flight", &FrontLimits::queriesInFlight},         {"query_per_second", &FrontLimits::queriesPerSecond},
      {"message_per_second", &FrontLimits::messagesPerSecond},    {"order_per_second", &FrontLimits::ordersPerSecond},
      {"sessions_per_account", &FrontLimits::sessionsPerAccount},
  };
  FrontLimits result = *limits;
  std::string line;
  for (int lineNo = 1; std::getline(in, line); ++lineNo) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string name, value, extra;
    if (!(words >> name)) continue;
    const auto fail = [&](const std::string& what) {
      if (error) *error = path + ":" + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (!(words >> value) || (words >> extra)) return fail("expected \"name value\"");
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > 1000000)
      return fail("value must be a whole number from 0 to 1000000");
    bool known = false;
    for (const auto& k : keys) {
      if (name == k.name) {
        result.*(k.field) = static_cast<int>(v);
        known = true;
      }
    }
    if (!known) return fail("unknown limit \"" + name + "\"");
  }
  *limits = result;
  return true;
}

constexpr LoginThrottle::Policy LoginThrottle::kPerAccount;
constexpr LoginThrottle::Policy LoginThrottle::kPerPeer;
constexpr std::chrono::seconds LoginThrottle::kForget;

LoginThrottle::Clock::duration LoginThrottle::DelayOf(const Table& table, const std::string& key, const Policy& policy,
                                                      Clock::time_point now) {
  const auto it = table.find(key);
  if (it == table.end() || now - it->second.last >= kForget) return Clock::duration::zero();
  const int over = it->second.count - policy.freeFailures;
  if (over <= 0) return Clock::duration::zero();
  Clock::duration delay = policy.first;
  for (int i = 1; i < over && delay < policy.most; ++i) delay *= 2;
  const Clock::duration most = policy.most;
  return std::min(delay, most);
}

LoginThrottle::Clock::duration LoginThrottle::Delay(const std::string& account, const std::string& peer,
                                                    Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::max(DelayOf(m_accounts, account, kPerAccount, now), DelayOf(m_peers, peer, kPerPeer, now));
}

// Old entries go whenever a table's size reaches a power of two from 1024
// on, so that a flood of made-up names costs memory for the forget time only.
void LoginThrottle::Count(Table& table, const std::string& key, Clock::time_point now) {
  Failures& f = table[key];
  if (now - f.last >= kForget) f.count = 0;
  ++f.count;
  f.last = now;
  if (table.size() < 1024 || (table.size() & (table.size() - 1)) != 0) return;
  for (auto it = table.begin(); it != table.end();) {
    if (now - it->second.last >= kForget)
      it = table.erase(it);
    else
      ++it;
  }
}

void LoginThrottle::Failed(const std::string& account, const std::string& peer, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Count(m_accounts, account, now);
  Count(m_peers, peer, now);
}

void LoginThrottle::Succeeded(const std::string& account) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accounts.erase(account);
}

std::size_t LoginThrottle::Tracked() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_accounts.size() + m_peers.size();
}

}  // namespace sim
