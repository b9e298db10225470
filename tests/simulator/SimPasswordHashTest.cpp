/*
 * Checks the simulator's password lines, which take the form "pbkdf2-sha256$iterations$hex
 * salt$hex hash". Known lines must verify their passwords and reject any other. Where the salt is
 * known, making the line again from the same password, salt and iterations must give the same
 * text. A line that only resembles that form is never taken as a password line and never verifies.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "auth/PasswordHash.h"

namespace {

// Lines made by the simulator's earlier, hand-written PBKDF2, with the
// passwords they were made of: each one still verifies, and the same
// password, salt and iterations make the same line again.
TEST(SimPasswordHash, LinesOfEarlierVersionsStillVerify) {
  // The explicit length of 16 is needed because the second byte is zero: built from a C string
  // alone, bin16 would end after its first byte.
  const std::string bin16("\x9c\x00\x41\xff\x10\x7f\x80\x01\xde\xad\xbe\xef\x00\x00\x55\xaa", 16);
  // One known line: the password it verifies, the salt and iteration count that made it, and the
  // full line that MakePasswordLine must give back.
  struct Case {
    std::string password, salt;  // salt empty: a line from a data file
    int iterations;
    const char* line;
  } cases[] = {
      {"123456", bin16, 4096,
       "pbkdf2-sha256$4096$9c0041ff107f8001deadbeef000055aa$"
       "951aee4b9764a0e623d28bd5d2722affd2d04adcb0bb8b35d4f0e2322daf275d"},
      {"", "kestrum-sim unknown account", 4096,
       "pbkdf2-sha256$4096$6b65737472756d2d73696d20756e6b6e6f776e206163636f756e74$"
       "eab511f41325a4388003893baa2aeebb1e21fc7dc9cb6a9048e968951cbd7632"},
      {"-", "kestrum-sim unknown trader", 1000,
       "pbkdf2-sha256$1000$6b65737472756d2d73696d20756e6b6e6f776e20747261646572$"
       "e963445d209d2f6925091df7fc0d375ebc9663ab25360905f0d9850946c6b84e"},
      // GBK bytes
      {"\xc4\xe3\xba\xc3", bin16, 1,
       "pbkdf2-sha256$1$9c0041ff107f8001deadbeef000055aa$"
       "09a9c605d668348eca45d89b5a107aa11f06bc0245a8cf5293332f5e51472ba5"},
      // Longer than HMAC's block (hashed first), and exactly one block.
      {std::string(100, 'k'), "s", 2,
       "pbkdf2-sha256$2$73$db29459a2aa4d79b2b31be9b22d5a0bd4a4a6dfb249e6216b4aacc8d7724dae4"},
      {std::string(64, 'x'), bin16, 3,
       "pbkdf2-sha256$3$9c0041ff107f8001deadbeef000055aa$"
       "358382cad7adbf2ba1873b9cc26dd01d20e2c1f1f386a2e78cbbd0d173e90569"},
      {std::string("a\0b", 3), "salt", 1,
       "pbkdf2-sha256$1$73616c74$84038e0f747874c8b4e5e5592bb548a143a56be6708a151d7de8d609db362d7f"},
      {"p@ss word", std::string(80, 'S'), 10,
       "pbkdf2-sha256$10$"
       "53535353535353535353535353535353535353535353535353535353535353535353535353535353"
       "53535353535353535353535353535353535353535353535353535353535353535353535353535353$"
       "f4214546673505a7e757a0eae90ee7a1cd99aac848a626b267e562f2a0ddb604"},
      // The shipped sample data: account 80010001 and the trader zephtrader.
      {"123456", "", 4096,
       "pbkdf2-sha256$4096$2ac32ceffa06473f5b6cb22449d6456a$"
       "2e077e8a291ef4c07cbdc94e2b2f7f2a6cad873de257d16cacca7b496dbac720"},
      {"123456", "", 4096,
       "pbkdf2-sha256$4096$dba343d824fd79215039cd26c8cb2c90$"
       "d61b2f43c84269f10843563ccf2a9f1c143232e66e8b991427a4f768e4892ada"},
  };
  // Each case is checked three ways: the line accepts its password, rejects that password with "x"
  // appended, and is rebuilt exactly by MakePasswordLine. The rebuild only matches if the salt is
  // written as hex and the iteration count as decimal in the same way.
  for (const Case& c : cases) {
    EXPECT_TRUE(sim::VerifyPassword(c.line, c.password)) << c.line;
    EXPECT_FALSE(sim::VerifyPassword(c.line, c.password + "x")) << c.line;
    // Cases with an empty salt carry their salt only inside the line itself, so they are verified
    // but cannot be rebuilt.
    if (!c.salt.empty()) EXPECT_EQ(sim::MakePasswordLine(c.password, c.salt, c.iterations), c.line);
  }
}

TEST(SimPasswordHash, LineVerifiesOnlyItsPassword) {
  // A new line must keep no copy of its password and must accept only that exact password: one
  // with a trailing space fails, and so does an empty one.
  std::string line = sim::MakePasswordLine("s3cret", "0123456789abcdef", 1000);
  EXPECT_TRUE(sim::IsPasswordLine(line));
  EXPECT_TRUE(sim::VerifyPassword(line, "s3cret"));
  EXPECT_FALSE(sim::VerifyPassword(line, "s3cret "));
  EXPECT_FALSE(sim::VerifyPassword(line, ""));
  EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

// The bad lines are: an empty string, a bare password, an empty iteration field, a salt that is
// not hex, a hash far shorter than SHA-256's 32 bytes, and a full-length hash under an unknown
// scheme name.
TEST(SimPasswordHash, MalformedLinesNeverVerify) {
  for (const char* bad : {"", "123456", "pbkdf2-sha256$$00$00", "pbkdf2-sha256$10$zz$00", "pbkdf2-sha256$10$0011$0011",
                          "sha1$10$0011$"
                          "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}) {
    // IsPasswordLine and VerifyPassword must both reject every one of them, so neither may accept
    // a line that only looks like the right shape.
    EXPECT_FALSE(sim::IsPasswordLine(bad)) << bad;
    EXPECT_FALSE(sim::VerifyPassword(bad, "123456")) << bad;
  }
}

}  // namespace
