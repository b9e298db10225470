/*
 * Builds and checks stored password lines of the form prefix, iteration count, hex salt and hex
 * hash, joined by '$'. Parse accepts a line only with the exact prefix, an iteration count of one
 * to seven digits that is at least 1, a non-empty salt and a 32-byte hash. VerifyPassword derives
 * a key from the password with the parsed salt and iterations and compares it with the stored hash
 * through passwordkey::SameKey.
 */
#include "auth/PasswordHash.h"

#include "PasswordKey.h"

namespace sim {
namespace {

const std::size_t kKeySize = 32;

// The line's key; empty when the derivation is refused.
std::string Key(const std::string& password, const std::string& salt, int iterations) {
  // An empty result, not a zero key, marks a refused derivation, so callers test the size.
  std::string key(kKeySize, '\0');
  if (!passwordkey::Pbkdf2HmacSha256(password.data(), password.size(), salt.data(), salt.size(), iterations,
                                     reinterpret_cast<unsigned char*>(&key[0]), key.size()))
    return std::string();
  return key;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

bool Unhex(const std::string& hex, std::string* out) {
  // Only lowercase hex of even length is read back, which is exactly what Hex writes.
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      char c = hex[i + j];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<char>(v));
  }
  return true;
}

struct ParsedLine {
  int iterations = 0;
  std::string salt, hash;
};

bool Parse(const std::string& line, ParsedLine* p) {
  const std::string prefix = "pbkdf2-sha256$";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t a = prefix.size();
  std::size_t b = line.find('$', a);
  if (b == std::string::npos) return false;
  std::size_t c = line.find('$', b + 1);
  if (c == std::string::npos) return false;
  std::string iter = line.substr(a, b - a);
  // At most seven digits keeps std::stoi well inside int range.
  if (iter.empty() || iter.size() > 7 || iter.find_first_not_of("0123456789") != std::string::npos) return false;
  p->iterations = std::stoi(iter);
  if (p->iterations < 1) return false;
  if (!Unhex(line.substr(b + 1, c - b - 1), &p->salt) || p->salt.empty()) return false;
  if (!Unhex(line.substr(c + 1), &p->hash) || p->hash.size() != kKeySize) return false;
  return true;
}

}  // namespace

std::string MakePasswordLine(const std::string& password, const std::string& salt, int iterations) {
  // When the derivation is refused, the hash field is empty, so Parse rejects the resulting line
  // as its hash is not 32 bytes.
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt) + "$" + Hex(Key(password, salt, iterations));
}

bool IsPasswordLine(const std::string& line) {
  ParsedLine p;
  return Parse(line, &p);
}

bool VerifyPassword(const std::string& line, const std::string& password) {
  ParsedLine p;
  if (!Parse(line, &p)) return false;
  const std::string got = Key(password, p.salt, p.iterations);
  // The size test comes first, so a refused derivation never matches.
  return got.size() == kKeySize &&
         passwordkey::SameKey(reinterpret_cast<const unsigned char*>(got.data()),
                              reinterpret_cast<const unsigned char*>(p.hash.data()), kKeySize);
}

}  // namespace sim
