/*
 * Checks that LoadMarketData reads the shipped simulator data and refuses broken copies with an
 * error naming the file. The failure tests each work on a DataDir, a private temporary copy of the
 * shipped files that is changed by writing or appending before loading. A fuzz test garbles each
 * shipped file forty ways from a fixed seed. A missing file gives one exact message. Results come
 * back through a MarketData out pointer, with the error text in an out string.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>

#include "SampleUser.h"
#include "auth/PasswordHash.h"
#include "exchange/DataFiles.h"

namespace {

namespace fs = std::filesystem;

// KESTRUM_SIM_DATA is set at build time; tests only read this directory and change DataDir copies
// instead.
std::string ShippedData() { return KESTRUM_SIM_DATA; }

// A fresh copy of the shipped data in its own temporary directory.
class DataDir {
 public:
  DataDir() {
    // mkdtemp rewrites the six X's in place, so the template must be a writable array rather than
    // a string literal; the result is copied into dir_ before tmpl goes out of scope.
    char tmpl[] = "/tmp/simdataXXXXXX";
    dir_ = mkdtemp(tmpl);
    // Only the directory's top-level entries are copied, each under its own file name.
    for (const auto& e : fs::directory_iterator(ShippedData())) fs::copy(e.path(), dir_ / e.path().filename());
  }
  // Removes the copy together with anything a test wrote into it.
  ~DataDir() { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  // Appending keeps every shipped line ahead of the new one, so a case such as account 80010001
  // collides with the shipped entry of that number.
  void Append(const std::string& name, const std::string& text) { std::ofstream(dir_ / name, std::ios::app) << text; }
  std::string path() const { return dir_.string(); }

 private:
  fs::path dir_;
};

TEST(SimDataFiles, ShippedDataLoads) {
  sim::MarketData d;
  std::string err;
  ASSERT_TRUE(sim::LoadMarketData(ShippedData(), &d, &err)) << err;
  EXPECT_EQ(d.brokerId, "9999");
  EXPECT_EQ(d.tradingDay, "20240612");
  EXPECT_EQ(d.mdUser, kSampleUser);
  EXPECT_EQ(d.accounts.size(), 20u);
  // The instrument count is checked as a range, 38 to 45, rather than an exact figure.
  EXPECT_GE(d.instruments.size(), 38u);
  EXPECT_LE(d.instruments.size(), 45u);
  std::map<std::string, int> perExchange;
  for (const auto& i : d.instruments) ++perExchange[i.exchange];
  EXPECT_EQ(perExchange.size(), 4u);
  for (const char* e : {"SHFE", "DCE", "CZCE", "CFFEX"}) EXPECT_GE(perExchange[e], 5) << e;
  EXPECT_FALSE(d.positions.empty());
  EXPECT_FALSE(d.banks.empty());
  std::set<std::string> linked;
  for (const auto& b : d.bankAccounts) linked.insert(b.account);
  // Every account must have at least one bank link; with 20 accounts there must be 20 distinct
  // linked account numbers.
  EXPECT_EQ(linked.size(), d.accounts.size());
  // Names arrive as GBK: "螺纹钢2410" is 3 two-byte characters and 4 digits.
  EXPECT_EQ(d.instruments[0].name, "螺纹钢2410");
  EXPECT_EQ(d.instruments[0].name.size(), 10u);
}

TEST(SimDataFiles, SampleAccountsUseTheDocumentedDemoPassword) {
  sim::MarketData d;
  std::string err;
  ASSERT_TRUE(sim::LoadMarketData(ShippedData(), &d, &err)) << err;
  // passwordLine holds the stored hash line, checked against the plain text; a different password
  // must fail.
  EXPECT_TRUE(sim::VerifyPassword(d.accounts[0].passwordLine, "123456"));
  EXPECT_FALSE(sim::VerifyPassword(d.accounts[0].passwordLine, "654321"));
}

struct BadCase {
  const char* file;
  const char* appended;
  const char* expected;  // part of the error text
};

// Lets gtest name a failing parameter by its file and expected phrase instead of dumping raw
// bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.file << ": " << c.expected; }

class SimDataFilesBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimDataFilesBad, NamesFileLineAndFault) {
  DataDir dir;
  dir.Append(GetParam().file, GetParam().appended);
  sim::MarketData d;
  std::string err;
  EXPECT_FALSE(sim::LoadMarketData(dir.path(), &d, &err));
  // Only the file name and the fault phrase are checked, not the exact wording of the error.
  EXPECT_NE(err.find(GetParam().file), std::string::npos) << err;
  EXPECT_NE(err.find(GetParam().expected), std::string::npos) << err;
}

// The two DCE instrument lines differ only in the fields under test: 90 in place of 120 for the
// limit case, and abc as the tick.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDataFilesBad,
    ::testing::Values(BadCase{"accounts.txt", "80019999|123456|x|1000|1|1|a\n", "not a salted hash"},
                      BadCase{"accounts.txt", "80019999|only|three\n", "expected 7 fields"},
                      BadCase{"accounts.txt",
                              "80010001|pbkdf2-sha256$4096$00$"
                              "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"
                              "|x|1000|1|1|a\n",
                              "listed twice"},
                      BadCase{"instruments.txt",
                              "xx1|NYMEX|xx|x|1|10|0.1|0.1|0|0|0|0|0|0|100|100|120|80|0|202409|20240901|20240902|5\n",
                              "exchange must be"},
                      BadCase{"instruments.txt",
                              "xx1|DCE|xx|x|1|10|0.1|0.1|0|0|0|0|0|0|100|100|90|80|0|202409|20240901|20240902|5\n",
                              "limits must enclose"},
                      BadCase{"instruments.txt",
                              "xx1|DCE|xx|x|abc|10|0.1|0.1|0|0|0|0|0|0|100|100|120|80|0|202409|20240901|20240902|5\n",
                              "tick is not a number"},
                      BadCase{"positions.txt", "80010001|zz999|long|spec|1\n", "unknown instrument"},
                      BadCase{"positions.txt", "80010001|rb2410|up|spec|1\n", "direction must be"},
                      BadCase{"bank_accounts.txt", "80010001|9|0000|123|2\n", "unknown bank"}));

// Garbled copies of each shipped file (bytes changed, lines cut or doubled,
// the file cut short) either still load or are refused with an error that
// names a file (and line where there is one); nothing crashes.
TEST(SimDataFiles, GarbledFilesAreRefusedByName) {
  // A fixed seed makes every run garble the files the same way, so a failure can be replayed.
  std::mt19937 rng(20240612);
  const char* files[] = {"exchange.txt",  "instruments.txt", "accounts.txt",
                         "positions.txt", "banks.txt",       "bank_accounts.txt"};
  int refused = 0;
  for (const char* name : files) {
    std::ifstream in(fs::path(ShippedData()) / name, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(original.empty()) << name;
    // round % 4 chooses the damage, so each file gets ten copies of each of the four kinds.
    for (int round = 0; round < 40; ++round) {
      std::string text = original;
      switch (round % 4) {
        case 0:
          // Round 8 changes 1 + 8 % 7 = 2 random bytes.
          for (int i = 0; i < 1 + round % 7; ++i) text[rng() % text.size()] = static_cast<char>(rng());
          break;
        case 1:
          // The new length is below the old one and may be zero.
          text.resize(rng() % text.size());
          break;
        case 2: {
          const std::size_t at = rng() % text.size();
          // substr stops at the end of the text, so up to 199 bytes are doubled in place.
          text.insert(at, text.substr(at, rng() % 200));
          break;
        }
        default:
          // Index 8 is the literal's terminating NUL, so NUL is picked twice as often as the other
          // characters.
          for (int i = 0; i < 5; ++i) text[rng() % text.size()] = "|\n\r\0#-9e"[rng() % 9];
          break;
      }
      DataDir dir;
      dir.Write(name, text);
      sim::MarketData d;
      std::string err;
      if (sim::LoadMarketData(dir.path(), &d, &err)) continue;
      ++refused;
      // A garbled file may surface as a fault of a file that refers to it.
      EXPECT_TRUE(std::regex_search(err, std::regex("^[a-z_]+\\.txt(:[0-9]+)?: ."))) << err;
    }
  }
  // Of the 6 × 40 = 240 garbled copies, at least 101 must be refused.
  EXPECT_GT(refused, 100);
}

TEST(SimDataFiles, MissingFileIsNamed) {
  DataDir dir;
  fs::remove(fs::path(dir.path()) / "banks.txt");
  sim::MarketData d;
  std::string err;
  EXPECT_FALSE(sim::LoadMarketData(dir.path(), &d, &err));
  // A file that cannot be opened has no line, so the message carries only the file name.
  EXPECT_EQ(err, "banks.txt: cannot open file");
}

}  // namespace
