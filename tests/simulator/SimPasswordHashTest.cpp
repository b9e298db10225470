#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "exchange/PasswordHash.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

TEST(SimPasswordHash, Sha256OfKnownTexts) {
  auto abc = sim::Sha256("abc", 3);
  EXPECT_EQ(Hex(std::string(abc.begin(), abc.end())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  auto d = sim::Sha256(two.data(), two.size());
  EXPECT_EQ(Hex(std::string(d.begin(), d.end())), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(SimPasswordHash, Pbkdf2MatchesPublishedVectors) {
  EXPECT_EQ(Hex(sim::Pbkdf2HmacSha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(Hex(sim::Pbkdf2HmacSha256("password", "salt", 4096, 32)),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(SimPasswordHash, LineVerifiesOnlyItsPassword) {
  std::string line = sim::MakePasswordLine("s3cret", "0123456789abcdef", 1000);
  EXPECT_TRUE(sim::IsPasswordLine(line));
  EXPECT_TRUE(sim::VerifyPassword(line, "s3cret"));
  EXPECT_FALSE(sim::VerifyPassword(line, "s3cret "));
  EXPECT_FALSE(sim::VerifyPassword(line, ""));
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST(SimPasswordHash, MalformedLinesNeverVerify) {
  for (const char* bad : {"", "123456", "pbkdf2-sha256$$00$00", "pbkdf2-sha256$10$zz$00", "pbkdf2-sha256$10$0011$0011",
                          "sha1$10$0011$"
                          "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}) {
    EXPECT_FALSE(sim::IsPasswordLine(bad)) << bad;
    EXPECT_FALSE(sim::VerifyPassword(bad, "123456")) << bad;
  }
}

}  // namespace
