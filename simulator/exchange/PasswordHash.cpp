/*
 * Implements SHA-256, HMAC-SHA-256 and PBKDF2 on top of them, and builds and checks the stored
 * password lines from those. Sha256Ctx buffers input into 64-byte blocks and compresses each one
 * as it fills. Hmac keeps two contexts already fed the padded key, so each MAC copies them instead
 * of hashing the key again. Pbkdf2HmacSha256 runs one Hmac over the salt plus a block counter and
 * chains the MACs for each iteration. MakePasswordLine writes the result as hex, and Parse decodes
 * a line back for IsPasswordLine and VerifyPassword.
 */
#include "exchange/PasswordHash.h"

#include <cstring>
#include <vector>

namespace sim {
namespace {

const std::uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right by n; every caller passes n between 2 and 25, so neither shift reaches 32.
inline std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Incremental hash state: Update may be called any number of times with any split of the input,
// then Final once; buf_ holds the tail that has not yet filled a block.
class Sha256Ctx {
 public:
  void Update(const std::uint8_t* p, std::size_t n) {
    total_ += n;
    while (n > 0) {
      // take is capped by the free space in buf_, so 100 bytes into an empty buffer go as 64 (one
      // Block) and then 36 left waiting.
      std::size_t take = std::min(n, sizeof(buf_) - used_);
      std::memcpy(buf_ + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
      if (used_ == 64) {
        Block(buf_);
        used_ = 0;
      }
    }
  }
  std::array<std::uint8_t, 32> Final() {
    // The message length in bits is taken before padding, since the padding's own Update calls
    // also grow total_.
    std::uint64_t bits = total_ * 8;
    std::uint8_t pad = 0x80;
    Update(&pad, 1);
    std::uint8_t zero = 0;
    while (used_ != 56) Update(&zero, 1);
    std::uint8_t len[8];
    // The length goes in big-endian; this last Update completes a block, so used_ returns to 0.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(len, 8);
    std::array<std::uint8_t, 32> out;
    // Each of the eight state words is written big-endian, which gives the 32-byte digest.
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(h_[i] >> (24 - 8 * j));
    return out;
  }

 private:
  void Block(const std::uint8_t* b) {
    std::uint32_t w[64];
    // The block's 64 bytes are read as sixteen big-endian words, and the next loop extends them to
    // 64 words built from earlier ones.
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t(b[4 * i]) << 24) | (std::uint32_t(b[4 * i + 1]) << 16) |
             (std::uint32_t(b[4 * i + 2]) << 8) | std::uint32_t(b[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b2 = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    // Each of the 64 rounds mixes one word of w and one constant of kK into the working variables,
    // then shifts them along by one.
    for (int i = 0; i < 64; ++i) {
      std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
      std::uint32_t ch = (e & f) ^ (~e & g);
      std::uint32_t t1 = h + s1 + ch + kK[i] + w[i];
      std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
      std::uint32_t maj = (a & b2) ^ (a & c) ^ (b2 & c);
      std::uint32_t t2 = s0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b2;
      b2 = a;
      a = t1 + t2;
    }
    // The block's result is added into the running state, so the next block starts from it.
    h_[0] += a;
    h_[1] += b2;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
  }

  std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t buf_[64] = {};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

// HMAC-SHA-256 with the key's inner and outer pads prepared once.
class Hmac {
 public:
  // A key longer than the 64-byte block is replaced by its digest; a shorter one is zero-padded to
  // 64 by k's initialiser. Each pad is fed to its context once, here.
  explicit Hmac(const std::string& key) {
    std::uint8_t k[64] = {};
    if (key.size() > 64) {
      auto d = Sha256(key.data(), key.size());
      std::memcpy(k, d.data(), d.size());
    } else {
      std::memcpy(k, key.data(), key.size());
    }
    std::uint8_t ip[64], op[64];
    for (int i = 0; i < 64; ++i) {
      ip[i] = k[i] ^ 0x36;
      op[i] = k[i] ^ 0x5c;
    }
    inner_.Update(ip, 64);
    outer_.Update(op, 64);
  }
  std::array<std::uint8_t, 32> Mac(const std::uint8_t* p, std::size_t n) const {
    // Works on copies of the prepared contexts, so Mac stays const and can be called any number of
    // times with the same key; the result is SHA-256 of the outer pad followed by SHA-256 of the
    // inner pad and the message.
    Sha256Ctx in = inner_;
    in.Update(p, n);
    auto d = in.Final();
    Sha256Ctx out = outer_;
    out.Update(d.data(), d.size());
    return out.Final();
  }

 private:
  Sha256Ctx inner_, outer_;
};

// Writes lowercase, high nibble first; Unhex accepts only lowercase, so a line round-trips.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// Rejects odd lengths and any character outside 0-9 and a-f, uppercase included; on failure out
// may hold the bytes decoded so far. Empty input gives an empty out and true.
bool Unhex(const std::string& hex, std::string* out) {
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

// Splits at the first two '$' after the prefix, so any further '$' lands in the hash part and
// fails Unhex. The iteration count is capped at 7 digits so stoi cannot overflow, and must be at
// least 1. The salt must be non-empty and the hash exactly 32 bytes.
bool Parse(const std::string& line, ParsedLine* p) {
  const std::string prefix = "pbkdf2-sha256$";
  // compare clamps its length to the line, so a line shorter than the prefix simply fails.
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t a = prefix.size();
  std::size_t b = line.find('$', a);
  if (b == std::string::npos) return false;
  std::size_t c = line.find('$', b + 1);
  if (c == std::string::npos) return false;
  std::string iter = line.substr(a, b - a);
  if (iter.empty() || iter.size() > 7 || iter.find_first_not_of("0123456789") != std::string::npos) return false;
  p->iterations = std::stoi(iter);
  if (p->iterations < 1) return false;
  if (!Unhex(line.substr(b + 1, c - b - 1), &p->salt) || p->salt.empty()) return false;
  if (!Unhex(line.substr(c + 1), &p->hash) || p->hash.size() != 32) return false;
  return true;
}

}  // namespace

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t size) {
  Sha256Ctx ctx;
  ctx.Update(static_cast<const std::uint8_t*>(data), size);
  return ctx.Final();
}

std::string Pbkdf2HmacSha256(const std::string& password, const std::string& salt, int iterations,
                             std::size_t keySize) {
  Hmac hmac(password);
  std::string out;
  // Blocks are numbered from 1 and each adds 32 bytes: keySize 32 takes one block, and 40 takes
  // two, trimmed to 40 by the resize. keySize 0 runs no block and returns an empty string.
  for (std::uint32_t block = 1; out.size() < keySize; ++block) {
    std::vector<std::uint8_t> msg(salt.begin(), salt.end());
    // The block index follows the salt as four big-endian bytes.
    for (int i = 3; i >= 0; --i) msg.push_back(static_cast<std::uint8_t>(block >> (8 * i)));
    auto u = hmac.Mac(msg.data(), msg.size());
    auto t = u;
    // The first U is the MAC of the salt and index, each later U is the MAC of the previous one,
    // and t is the XOR of them all; with iterations 1 or less, t stays the first U.
    for (int i = 1; i < iterations; ++i) {
      u = hmac.Mac(u.data(), u.size());
      for (std::size_t j = 0; j < t.size(); ++j) t[j] ^= u[j];
    }
    out.append(reinterpret_cast<const char*>(t.data()), t.size());
  }
  out.resize(keySize);
  return out;
}

// A line made with an empty salt or with iterations below 1 is rejected by Parse, so it never
// verifies.
std::string MakePasswordLine(const std::string& password, const std::string& salt, int iterations) {
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt) + "$" +
         Hex(Pbkdf2HmacSha256(password, salt, iterations, 32));
}

bool IsPasswordLine(const std::string& line) {
  ParsedLine p;
  return Parse(line, &p);
}

// Parse guarantees p.hash has 32 bytes and keySize 32 gives got 32 bytes, so both indexes are in
// range. ORing every byte difference and testing only at the end keeps the loop's time independent
// of where the first mismatch lies.
bool VerifyPassword(const std::string& line, const std::string& password) {
  ParsedLine p;
  if (!Parse(line, &p)) return false;
  std::string got = Pbkdf2HmacSha256(password, p.salt, p.iterations, 32);
  unsigned diff = 0;
  for (std::size_t i = 0; i < 32; ++i) diff |= static_cast<unsigned char>(got[i] ^ p.hash[i]);
  return diff == 0;
}

}  // namespace sim
