/*
 * Checks CDES::RunDes, whose first two flags choose deciphering and CBC. A table of known answers
 * is enciphered and then deciphered in place. Separate tests cover refusal of bad arguments with
 * both buffers left untouched, ECB treating each block on its own, and how the key length picks
 * single DES, two-key or three-key operation. Hex and ToHex convert between the table's hex text
 * and byte vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DES.h"

namespace {

// Two hex digits make one byte, so "0AB4" gives {0x0A, 0xB4}. A trailing odd digit is dropped by
// the i + 1 < size test, and std::stoi throws on a non-hex pair.
std::vector<unsigned char> Hex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Upper-case digits let results compare directly with the table's text: 0x85 gives '8' from b >> 4
// and '5' from b & 15.
std::string ToHex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The key's hex length decides the variant: 16 digits give 8 bytes, 32 give 16 and 48 give 24. cbc
// chooses chaining with a zero IV.
struct KnownAnswer {
  const char* name;
  bool cbc;
  const char* key;
  const char* plain;
  const char* cipher;
};

// Checked against an independent implementation.
const KnownAnswer kVectors[] = {
    {"single DES", false, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"three-key TDEA", false, "0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123", "5468652071756663",
     "A826FD8CE53B855F"},
    {"two-key TDEA", false, "0123456789ABCDEFFEDCBA9876543210", "4E6F77206973207468652074696D6520666F7220616C6C20",
     "D80A0D8B2BAE5E4E6A0094171ABCFC2775D2235A706E232C"},
    {"DES CBC, zero IV", true, "0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
     "3FA40E8A984D48150B2E73F88DC5856A70A30640CC76DD8B"},
};

class DesKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(DesKnownAnswer, EnciphersAndDeciphers) {
  const KnownAnswer& v = GetParam();
  // out has the same size as the plain text, because RunDes writes as many bytes as it reads.
  std::vector<unsigned char> key = Hex(v.key), plain = Hex(v.plain), out(plain.size());
  CDES des;
  // The key size is narrowed to unsigned char, which holds every table key, the longest being 24
  // bytes.
  ASSERT_TRUE(des.RunDes(false, v.cbc, plain.data(), out.data(), plain.size(), key.data(),
                         static_cast<unsigned char>(key.size())));
  EXPECT_EQ(ToHex(out), v.cipher);

  // Deciphering in place gives the plain text back.
  ASSERT_TRUE(
      des.RunDes(true, v.cbc, out.data(), out.data(), out.size(), key.data(), static_cast<unsigned char>(key.size())));
  EXPECT_EQ(ToHex(out), v.plain);
}

// gtest accepts only letters, digits and '_' in parameter names, so "DES CBC, zero IV" becomes
// "DES_CBC__zero_IV".
INSTANTIATE_TEST_SUITE_P(Vectors, DesKnownAnswer, ::testing::ValuesIn(kVectors),
                         [](const ::testing::TestParamInfo<KnownAnswer>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Each case breaks one precondition: a length that is not a multiple of the 8-byte block, zero
// length, a 7-byte key, or a null pointer.
TEST(Des, RefusesBadArgumentsAndLeavesOutputAlone) {
  std::vector<unsigned char> key = Hex("133457799BBCDFF1");
  unsigned char in[16] = {1, 2, 3};
  unsigned char out[16];
  CDES des;
  struct Case {
    const char* what;
    const unsigned char* in;
    unsigned char* out;
    unsigned length;
    const unsigned char* key;
    unsigned char keyLength;
  } cases[] = {
      {"length 12", in, out, 12, key.data(), 8},    {"length 0", in, out, 0, key.data(), 8},
      {"key length 7", in, out, 16, key.data(), 7}, {"null in", nullptr, out, 16, key.data(), 8},
      {"null out", in, nullptr, 16, key.data(), 8}, {"null key", in, out, 16, nullptr, 8},
  };
  const std::vector<unsigned char> inBefore(in, in + sizeof(in));
  for (const Case& c : cases) {
    // out is refilled with 0xAA before every call, so any byte RunDes wrote would show.
    memset(out, 0xAA, sizeof(out));
    EXPECT_FALSE(des.RunDes(false, false, c.in, c.out, c.length, c.key, c.keyLength)) << c.what;
    // Neither buffer changes: without an output the input is not
    // enciphered in its place either.
    EXPECT_EQ(std::vector<unsigned char>(in, in + sizeof(in)), inBefore) << c.what;
    for (unsigned char b : out) ASSERT_EQ(b, 0xAA) << c.what;
  }
}

TEST(Des, EcbEnciphersEachBlockOnItsOwn) {
  std::vector<unsigned char> key = Hex("133457799BBCDFF1");
  std::vector<unsigned char> plain = Hex("0123456789ABCDEF0123456789ABCDEF1111111122222222AAAAAAAA00000000");
  std::vector<unsigned char> out(plain.size());
  CDES des;
  // 32 bytes are four blocks. The first two plain blocks are equal and must give equal cipher
  // blocks, which chaining would not produce.
  ASSERT_TRUE(des.RunDes(false, false, plain.data(), out.data(), 32, key.data(), 8));
  EXPECT_EQ(ToHex(out).substr(0, 16), "85E813540F0AB405");
  EXPECT_EQ(ToHex(out).substr(16, 16), "85E813540F0AB405");
  ASSERT_TRUE(des.RunDes(true, false, out.data(), out.data(), 32, key.data(), 8));
  EXPECT_EQ(out, plain);
}

TEST(Des, KeyLengthSelectsTheNumberOfKeys) {
  std::vector<unsigned char> plain = Hex("0123456789ABCDEF");
  std::vector<unsigned char> single(8), twoEqual(8), forty(8), threeKeys(8);
  // The 16-byte key is the same 8-byte key twice, so the encipher, decipher, encipher sequence
  // with K1 = K2 cancels down to one DES pass.
  std::vector<unsigned char> k = Hex("133457799BBCDFF1133457799BBCDFF1");
  // The first 24 bytes are the three-key TDEA table key; the 16 bytes after them must have no
  // effect.
  std::vector<unsigned char> k40 =
      Hex("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123FFFFFFFFFFFFFFFF0000000000000000");
  CDES des;
  ASSERT_TRUE(des.RunDes(false, false, plain.data(), single.data(), 8, k.data(), 8));
  ASSERT_TRUE(des.RunDes(false, false, plain.data(), twoEqual.data(), 8, k.data(), 16));
  EXPECT_EQ(single, twoEqual) << "two-key TDEA with K1 = K2 is single DES";
  ASSERT_TRUE(des.RunDes(false, false, plain.data(), forty.data(), 8, k40.data(), 40));
  ASSERT_TRUE(des.RunDes(false, false, plain.data(), threeKeys.data(), 8, k40.data(), 24));
  EXPECT_EQ(forty, threeKeys) << "bytes beyond the third key are ignored";
  // Key parity bits are ignored.
  std::vector<unsigned char> parity = Hex("133457799BBCDFF1");
  // XOR with 1 flips the lowest bit of each key byte, the bit DES treats as parity and leaves out
  // of the key schedule.
  for (auto& b : parity) b ^= 1;
  std::vector<unsigned char> withParity(8);
  ASSERT_TRUE(des.RunDes(false, false, plain.data(), withParity.data(), 8, parity.data(), 8));
  EXPECT_EQ(withParity, single);
}

}  // namespace
