/*
 * Checks the PBKDF2-HMAC-SHA-256 routine against known answers, including a password and salt with
 * zero bytes inside. It also checks that iteration counts below one are refused, and that SameKey
 * compares only the length it is given. Key wraps the call and returns an empty vector when the
 * call is refused; Hex turns that into an empty string that no expected key equals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PasswordKey.h"

namespace {

// Two lowercase hex digits per byte, high half first: 0x5a gives "5a".
std::string Hex(const std::vector<unsigned char>& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::vector<unsigned char> Key(const std::string& password, const std::string& salt, int iterations, std::size_t size) {
  std::vector<unsigned char> key(size);
  if (!passwordkey::Pbkdf2HmacSha256(password.data(), password.size(), salt.data(), salt.size(), iterations, key.data(),
                                     key.size()))
    return {};
  return key;
}

// Published PBKDF2-HMAC-SHA-256 results (RFC 7914, section 11, and the
// SHA-256 counterparts of the RFC 6070 inputs), zero bytes included.
TEST(PasswordKey, MatchesPublishedVectors) {
  struct Case {
    std::string password, salt;
    int iterations;
    std::size_t size;
    const char* key;
  } cases[] = {
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "89b69d0516f829893c696226650a8687"},
  };
  // The std::string lengths 9 and 5 keep the zero bytes inside the password and salt, which a
  // C-string length would cut off, and Key passes size() rather than strlen.
  for (const Case& c : cases)
    EXPECT_EQ(Hex(Key(c.password, c.salt, c.iterations, c.size)), c.key) << c.password << " " << c.iterations;
}

TEST(PasswordKey, RefusesIterationsBelowOne) {
  for (int iterations : {0, -1}) EXPECT_TRUE(Key("pw", "salt", iterations, 32).empty()) << iterations;
}

TEST(PasswordKey, SameKeyComparesEveryByte) {
  const unsigned char a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5}, c[4] = {9, 2, 3, 4};
  EXPECT_TRUE(passwordkey::SameKey(a, a, sizeof a));
  EXPECT_FALSE(passwordkey::SameKey(a, b, sizeof a));
  EXPECT_FALSE(passwordkey::SameKey(a, c, sizeof a));
  // Only the given length is compared, so with 3 the difference in the fourth byte goes unseen.
  EXPECT_TRUE(passwordkey::SameKey(a, b, 3));
}

}  // namespace
