// The rules of the shared login throttle that the servers' own tests do not
// reach: a wait counted from the last failure, an address's failures holding
// up only names that have failed, and the bound on addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "SampleUser.h"
#include "auth/LoginThrottle.h"

namespace {

using namespace std::chrono_literals;
using sim::LoginThrottle;

TEST(LoginThrottle, AWaitFromTheLastFailureShrinksAsTimePasses) {
  const LoginThrottle::Rule rule{0, 200ms, 5000ms};
  const auto t0 = LoginThrottle::Clock::now();
  const struct {
    const char* what;
    int failures;
    std::chrono::milliseconds after, wait;
  } cases[] = {
      {"none", 0, 0ms, 0ms},
      {"one, at once", 1, 0ms, 200ms},
      {"one, 150 ms later", 1, 150ms, 50ms},
      {"one, 300 ms later", 1, 300ms, 0ms},
      {"three, at once", 3, 0ms, 800ms},
      {"many: the most", 20, 1000ms, 4000ms},
      {"many, forgotten", 20, 15min, 0ms},
  };
  for (const auto& c : cases) {
    LoginThrottle t(LoginThrottle::Policy{rule, rule, 15min, true});
    for (int i = 0; i < c.failures; ++i) t.Failed(kSampleUser, "127.0.0.9", t0);
    // A name that failed once, long enough ago for its own wait to be over.
    t.AccountFailed("someone", t0 - 10s);
    EXPECT_EQ(t.Delay(kSampleUser, "127.0.0.8", t0 + c.after), c.wait) << c.what << ", by name";
    EXPECT_EQ(t.Delay("someone", "127.0.0.9", t0 + c.after), c.wait) << c.what << ", by address";
    EXPECT_EQ(t.Delay("no one guesses it", "127.0.0.9", t0 + c.after), 0ms) << c.what << ", a name without failures";
  }
  LoginThrottle throttle(LoginThrottle::Policy{rule, rule, 15min, true});
  throttle.AccountFailed(kSampleUser, t0);
  EXPECT_EQ(throttle.Delay(kSampleUser, "127.0.0.9", t0), 200ms) << "a name alone";
  throttle.AccountFailed("other", t0 - 10s);
  EXPECT_EQ(throttle.Delay("other", "127.0.0.9", t0), 0ms) << "its address did not count";
}

TEST(LoginThrottle, AddressesBeyondTheMostForgetThoseThatFailedLongestAgo) {
  // A name with free failures of its own, so that its addresses' waits show.
  LoginThrottle::Policy policy = LoginThrottle::kTradeFront;
  policy.perAccount = LoginThrottle::Rule{2, std::chrono::milliseconds(250), std::chrono::milliseconds(1000)};
  policy.fromLastFailure = false;
  LoginThrottle throttle(policy);
  const auto t0 = LoginThrottle::Clock::now();
  const auto peer = [](std::size_t i) {
    return "127." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
  };
  const std::size_t n = LoginThrottle::kMostPeers + 1;
  throttle.AccountFailed("x", t0);  // below its own free failures, but guessed: its addresses' count
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k <= LoginThrottle::kPerPeer.freeFailures; ++k)
      throttle.PeerFailed(peer(i), t0 + std::chrono::microseconds(i));
  EXPECT_LE(throttle.Tracked(), LoginThrottle::kMostPeers);
  EXPECT_EQ(throttle.Delay("x", peer(0), t0 + 1s), 0ms) << "the oldest";
  EXPECT_EQ(throttle.Delay("x", peer(n - 1), t0 + 1s), 250ms) << "the newest";
  EXPECT_EQ(throttle.Delay("x", peer(n - 2), t0 + 1s), 250ms) << "the one before";
}

}  // namespace
