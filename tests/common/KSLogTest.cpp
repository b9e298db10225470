// CTLG files as written by CKSLog, read back with the test decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <regex>

#include "CtlgDecoder.h"
#include "KSLog.h"

using ctlgtest::Decode;
using ctlgtest::TempDir;
using ::testing::ElementsAre;

namespace {

// Fixed local times fed to the log's clock, so names and stamps do not depend on the real date;
// kMarch4 is the next calendar day, used to cross a date.
const std::time_t kMarch3 = ctlgtest::LocalTime(2015, 3, 3, 10, 0, 0);
const std::time_t kMarch4 = ctlgtest::LocalTime(2015, 3, 4, 9, 30, 5);

// The clock lambda reads now through this, so a test moves time by assigning w.now between writes.
// The clock and any size limit are set before SetFileName, and GetPath right after construction
// already carries the clock's date. A limit of 0 leaves CKSLog's own limit.
struct Writer {
  explicit Writer(const std::string& dir, std::time_t when = kMarch3, uint32_t limit = 0) {
    log.SetClock([this] { return now; });
    now = when;
    if (limit != 0) log.SetMaxFileSize(limit);
    log.SetFileName(dir.c_str(), "Kestrum", ".ctlg");
  }
  std::time_t now;
  CKSLog log;
};

TEST(CtlgFile, HeaderCarriesMagicSizesCountsAndTypeTable) {
  TempDir dir;
  Writer w(dir.Path());
  ASSERT_TRUE(w.log.OpenFile());
  // The format arguments are applied: the record reads "报单 3 手".
  ASSERT_TRUE(w.log.Write("报单 %d 手", 3));
  ASSERT_TRUE(w.log.Flush());

  const ctlgtest::File f = Decode(w.log.GetPath());
  ASSERT_TRUE(f.readable);
  EXPECT_EQ(200, f.magic);
  EXPECT_EQ(1, f.typeCount);
  EXPECT_EQ("morvane", f.ident1);
  EXPECT_EQ("Log file", f.ident2);
  EXPECT_EQ(560u, f.headerSize);
  EXPECT_EQ(f.raw.size(), f.endOffset);
  EXPECT_EQ(f.endOffset, f.highWater);
  // Two records: the open marker and the one line. After a flush, endOffset and highWater both
  // equal the file size.
  EXPECT_EQ(2, f.recordCount);
  EXPECT_EQ(0, f.type15Count);
  EXPECT_EQ(0, f.typeId0);
  EXPECT_EQ("日志系统日志", f.typeName0);
  EXPECT_EQ(1, f.typeEnabled0);
  EXPECT_THAT(f.Texts(), ElementsAre("CTLG is opened...", "报单 3 手"));
  for (const auto& r : f.records) EXPECT_EQ(0, r.type);
}

TEST(CtlgFile, HeaderAndRecordsAreScrambledAndKeyNeedsTheMixingKey) {
  TempDir dir;
  Writer w(dir.Path());
  ASSERT_TRUE(w.log.OpenFile());
  ASSERT_TRUE(w.log.Write("上期所 cu1505 买开 10 手"));
  w.log.Flush();

  const ctlgtest::File f = Decode(w.log.GetPath());
  ASSERT_TRUE(f.readable);
  // The plain key is 11 characters, each from ' ' to 'y'.
  ASSERT_EQ(11u, f.plainKey.size());
  for (char c : f.plainKey) {
    EXPECT_GE(c, ' ');
    EXPECT_LE(c, 'y');
  }
  // The 12th byte of the unmixed key field is NUL, following the 11 key characters.
  EXPECT_EQ('\0', f.header[39]);
  EXPECT_NE(f.plainKey, f.raw.substr(28, 11)) << "the key field never holds the plain key";
  // Neither header strings nor record texts appear as plain bytes anywhere in the file.
  EXPECT_EQ(std::string::npos, f.raw.find("morvane"));
  EXPECT_EQ(std::string::npos, f.raw.find("上期所"));
  EXPECT_EQ(std::string::npos, f.raw.find("CTLG"));
  // The record length field is the one part left plain.
  EXPECT_EQ(static_cast<int16_t>(17 + 20), ctlgtest::At<int16_t>(f.raw, 560));

  // Unmixing the key field with another mixing key yields a wrong plain key, so the header does
  // not come out with magic 200.
  const ctlgtest::File wrong = Decode(w.log.GetPath(), "AAAAAAAAA");
  EXPECT_NE(200, wrong.magic);
}

TEST(CtlgFile, RecordStampShowsTickAndLocalTimeOfTheWrite) {
  TempDir dir;
  Writer w(dir.Path());
  ASSERT_TRUE(w.log.OpenFile());
  // 3661 seconds is 1 h 1 min 1 s, so the line written now is stamped 11:01:01, while the open
  // marker keeps 10:00:00 from OpenFile.
  w.now = kMarch3 + 3661;
  ASSERT_TRUE(w.log.Write("x"));
  w.log.Flush();

  const ctlgtest::File f = Decode(w.log.GetPath());
  ASSERT_EQ(2u, f.records.size());
  // The regex accepts any eight digits before the time; only the time of day is fixed here.
  EXPECT_TRUE(std::regex_match(f.records[0].stamp, std::regex(R"(\d{8} 10:00:00)"))) << f.records[0].stamp;
  EXPECT_TRUE(std::regex_match(f.records[1].stamp, std::regex(R"(\d{8} 11:01:01)"))) << f.records[1].stamp;
}

TEST(CtlgFile, NameIsDirectoryNameDateSequenceAndExtension) {
  TempDir dir;
  Writer w(dir / "deep/log");
  // Name is directory, prefix, YYYYMMDD, "_", sequence and extension. OpenFile creates the missing
  // deep/log folders, as the stat below shows.
  EXPECT_EQ(dir / "deep/log/Kestrum20150303_0.ctlg", w.log.GetPath());
  ASSERT_TRUE(w.log.OpenFile());
  struct stat st;
  EXPECT_EQ(0, ::stat((dir / "deep/log/Kestrum20150303_0.ctlg").c_str(), &st));

  CKSLog other;
  other.SetClock([] { return kMarch4; });
  other.SetFileName((dir / "x/").c_str(), "kestrumapi", ".ctlg");
  // A directory given with a trailing slash gives no doubled separator.
  EXPECT_EQ(dir / "x/kestrumapi20150304_0.ctlg", other.GetPath());
}

// written is what Write must return; kept is how many leading bytes of text the record must hold.
struct LengthCase {
  const char* name;
  std::string text;
  bool written;
  size_t kept;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class CtlgRecordLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(CtlgRecordLength, LongTextIsCutOnACharacterBoundary) {
  const LengthCase& c = GetParam();
  TempDir dir;
  Writer w(dir.Path());
  ASSERT_TRUE(w.log.OpenFile());
  // Passed through "%s", so percent signs in the text are stored as they are.
  EXPECT_EQ(c.written, w.log.Write("%s", c.text.c_str()));
  w.log.Flush();

  const ctlgtest::File f = Decode(w.log.GetPath());
  ASSERT_TRUE(f.readable);
  // An empty text is refused and writes no record, leaving only the open marker; the header count
  // must match the records found either way.
  ASSERT_EQ(c.written ? 2u : 1u, f.records.size());
  EXPECT_EQ(static_cast<int>(f.records.size()), f.recordCount);
  if (c.written) {
    EXPECT_EQ(c.text.substr(0, c.kept), f.records[1].text);
  }
}

const std::string kGbkChar = "委";  // two bytes in GBK

// A record keeps at most 1002 text bytes. With 1001 'a' the two-byte character would end at 1003,
// so it is dropped: 1001 kept. With 1000 'a' it ends at exactly 1002 and stays, and the 'b' is
// cut. 600 two-byte characters (1200 bytes) keep 501 whole ones: 1002 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtlgRecordLength,
    ::testing::Values(LengthCase{"Empty", "", false, 0}, LengthCase{"OneByte", "a", true, 1},
                      LengthCase{"Exactly1002", std::string(1002, 'a'), true, 1002},
                      LengthCase{"Of1003CutTo1002", std::string(1003, 'a'), true, 1002},
                      LengthCase{"DoubleByteAcrossTheLimit", std::string(1001, 'a') + kGbkChar, true, 1001},
                      LengthCase{"DoubleByteEndingAtTheLimit", std::string(1000, 'a') + kGbkChar + "b", true, 1002},
                      LengthCase{"BeyondTheFormatBuffer", std::string(3000, 'a'), true, 1002},
                      LengthCase{"AllDoubleByte",
                                 [] {
                                   std::string s;
                                   for (int i = 0; i < 600; ++i) s += kGbkChar;
                                   return s;
                                 }(),
                                 true, 1002},
                      LengthCase{"PercentSignsVerbatim", "100% %d %s", true, 10}),
    [](const ::testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

// Limit 2000. Each full file must end at 2000 bytes or more but under 2000+1024, so a file takes
// one more record after passing the limit. All files share the run's plain key. Read in sequence
// order they give the open marker, the 40 lines in order and the close marker, so rolled files
// carry no open marker of their own.
TEST(CtlgFile, RollsOverToTheNextSequenceAtTheSizeLimit) {
  TempDir dir;
  Writer w(dir.Path(), kMarch3, 2000);
  ASSERT_TRUE(w.log.OpenFile());
  const std::string key = Decode(w.log.GetPath()).plainKey;
  std::vector<std::string> sent;
  for (int i = 0; i < 40; ++i) {
    // "line i" plus 80 dashes: 86 or 87 bytes per record text.
    sent.push_back("line " + std::to_string(i) + std::string(80, '-'));
    ASSERT_TRUE(w.log.Write("%s", sent.back().c_str()));
    w.log.Flush();
  }
  ASSERT_TRUE(w.log.Close());

  const auto names = ctlgtest::FilesIn(dir.Path());
  ASSERT_GE(names.size(), 3u);
  std::vector<std::string> seen;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ("Kestrum20150303_" + std::to_string(i) + ".ctlg", names[i]);
    const ctlgtest::File f = Decode(dir / names[i]);
    ASSERT_TRUE(f.readable) << names[i];
    EXPECT_EQ(key, f.plainKey) << "a new file keeps the key of the run";
    EXPECT_EQ(static_cast<int>(f.records.size()), f.recordCount);
    if (i + 1 < names.size()) {
      EXPECT_GE(f.endOffset, 2000u);
      EXPECT_LT(f.endOffset, 2000u + 1024u);
    }
    for (const auto& r : f.records) seen.push_back(r.text);
  }
  sent.insert(sent.begin(), "CTLG is opened...");
  sent.push_back("CTLG is closed!");
  EXPECT_EQ(sent, seen);
}

TEST(CtlgFile, NewDateStartsANewFileAtSequenceZero) {
  TempDir dir;
  // Limit 700: header 560 plus the 39-byte open record plus 222 bytes for the 200-byte line makes
  // 821. The next line therefore goes to _1, and the date change then starts 20150304_0 holding
  // only "next day".
  Writer w(dir.Path(), kMarch3, 700);
  ASSERT_TRUE(w.log.OpenFile());
  ASSERT_TRUE(w.log.Write("%s", std::string(200, 'a').c_str()));
  ASSERT_TRUE(w.log.Write("rolls to _1"));
  ASSERT_EQ(1, w.log.GetIndex());
  w.now = kMarch4;
  ASSERT_TRUE(w.log.Write("next day"));
  w.log.Flush();
  EXPECT_EQ(dir / "Kestrum20150304_0.ctlg", w.log.GetPath());
  EXPECT_THAT(Decode(dir / "Kestrum20150304_0.ctlg").Texts(), ElementsAre("next day"));
  EXPECT_THAT(Decode(dir / "Kestrum20150303_1.ctlg").Texts(), ElementsAre("rolls to _1"));
}

// The second run reopens the same day's _0: it keeps the first run's plain key and the count goes
// on from 2 to 4, each run adding its own open marker.
TEST(CtlgFile, ReopeningTodaysFileAppendsAndKeepsCounting) {
  TempDir dir;
  std::string key;
  {
    Writer first(dir.Path());
    ASSERT_TRUE(first.log.OpenFile());
    first.log.Write("first run");
    first.log.Flush();
    key = Decode(first.log.GetPath()).plainKey;
  }
  Writer second(dir.Path());
  ASSERT_TRUE(second.log.OpenFile());
  second.log.Write("second run");
  second.log.Flush();

  EXPECT_EQ(dir / "Kestrum20150303_0.ctlg", second.log.GetPath());
  const ctlgtest::File f = Decode(second.log.GetPath());
  ASSERT_TRUE(f.readable);
  EXPECT_EQ(key, f.plainKey);
  EXPECT_EQ(4, f.recordCount);
  EXPECT_THAT(f.Texts(), ElementsAre("CTLG is opened...", "first run", "CTLG is opened...", "second run"));
}

struct BadFileCase {
  const char* name;
  std::string content;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class CtlgUnusableFile : public ::testing::TestWithParam<BadFileCase> {};

// An existing _0 that cannot be appended to is left byte for byte, and logging starts at _1 with
// its own open marker. The cases are garbage, too short for a header, empty, or already at the
// 1000-byte limit.
TEST_P(CtlgUnusableFile, IsLeftAloneAndLoggingGoesOnInTheNextSequence) {
  TempDir dir;
  const std::string first = dir / "Kestrum20150303_0.ctlg";
  {
    std::ofstream out(first, std::ios::binary);
    out << GetParam().content;
  }
  Writer w(dir.Path(), kMarch3, 1000);
  ASSERT_TRUE(w.log.OpenFile());
  ASSERT_TRUE(w.log.Write("still logging"));
  w.log.Flush();

  EXPECT_EQ(dir / "Kestrum20150303_1.ctlg", w.log.GetPath());
  EXPECT_EQ(GetParam().content, ctlgtest::ReadAll(first));
  EXPECT_THAT(Decode(w.log.GetPath()).Texts(), ElementsAre("CTLG is opened...", "still logging"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CtlgUnusableFile,
                         ::testing::Values(BadFileCase{"Garbage", std::string(600, 'G')},
                                           BadFileCase{"ShorterThanAHeader", std::string(100, '\0')},
                                           BadFileCase{"Empty", ""},
                                           BadFileCase{"AtTheSizeLimit", std::string(1000, 'F')}),
                         [](const ::testing::TestParamInfo<BadFileCase>& i) { return std::string(i.param.name); });

TEST(CtlgFile, ValidHeaderWithWrongIdentificationIsNotAppendedTo) {
  TempDir dir;
  std::string path;
  {
    Writer w(dir.Path());
    ASSERT_TRUE(w.log.OpenFile());
    path = w.log.GetPath();
  }
  // Rewrite the identification string inside the scrambled header.
  ctlgtest::File f = Decode(path);
  // Decode's steps run backwards. The whole header is scrambled with the plain key. Then the key
  // field is replaced by the plain field mixed with the mixing key. Only bytes 4 to 10 differ from
  // a good header.
  std::string raw = f.raw;
  std::string plain = f.header;
  plain.replace(4, 7, "xxxxxxx");
  std::string scrambled = plain;
  ctlgtest::Xor(scrambled, 0, 560, f.plainKey, 11);
  std::string keyField = plain.substr(28, 12);
  ctlgtest::Xor(keyField, 0, 12, ctlgtest::kBuiltInMixKey, 9);
  scrambled.replace(28, 12, keyField);
  raw.replace(0, 560, scrambled);
  { std::ofstream(path, std::ios::binary) << raw; }

  Writer again(dir.Path());
  ASSERT_TRUE(again.log.OpenFile());
  // The header reads back correctly but names another identifier, so the file is not appended to
  // and stays unchanged.
  EXPECT_EQ(dir / "Kestrum20150303_1.ctlg", again.log.GetPath());
  EXPECT_EQ(raw, ctlgtest::ReadAll(path));
}

TEST(CtlgFile, CloseWritesTheLastRecordAndStartsAFreshKey) {
  TempDir dir;
  Writer w(dir.Path());
  ASSERT_TRUE(w.log.OpenFile());
  const std::string path = w.log.GetPath();
  // The header's key holds 11 meaningful bytes, compared here as a string.
  const std::string key(w.log.GetHeader().key, 11);
  ASSERT_TRUE(w.log.Close());
  EXPECT_FALSE(w.log.IsOpen());
  EXPECT_FALSE(w.log.Write("after close"));
  // After Close, Write is refused and the header holds a new key, so a later open does not reuse
  // the old one.
  EXPECT_NE(key, std::string(w.log.GetHeader().key, 11));
  EXPECT_THAT(Decode(path).Texts(), ElementsAre("CTLG is opened...", "CTLG is closed!"));
}

TEST(CtlgFile, NoFileWhenTheDirectoryCannotBeMade) {
  TempDir dir;
  { std::ofstream(dir / "file") << "x"; }
  // A regular file named "file" blocks creating file/log, so OpenFile fails and later writes are
  // refused.
  Writer w(dir / "file/log");
  EXPECT_FALSE(w.log.OpenFile());
  EXPECT_FALSE(w.log.Write("lost"));
}

// In the death-test child, RLIMIT_FSIZE of 100 bytes makes the 560-byte header write fail. SIGXFSZ
// is ignored so the write returns an error instead of killing the child. The child exits 0 only if
// OpenFile reports failure, and the parent then finds no file left.
TEST(CtlgFileDeathTest, NewFileWhoseHeaderCannotBeWrittenLeavesNoFilesBehind) {
  TempDir dir;
  // Files may not grow beyond 100 bytes in the child: like a full disk.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small;
        small.rlim_cur = small.rlim_max = 100;
        ::setrlimit(RLIMIT_FSIZE, &small);
        Writer w(dir.Path());
        std::exit(w.log.OpenFile() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(ctlgtest::FilesIn(dir.Path()).empty());
}

TEST(CtlgMixingKey, EnvironmentOverridesTheBuiltInKey) {
  ::setenv("KESTRUM_CTLG_KEY", "ZYXWVUTSR", 1);
  TempDir dir;
  Writer w(dir.Path());
  ::unsetenv("KESTRUM_CTLG_KEY");
  ASSERT_TRUE(w.log.OpenFile());
  w.log.Flush();
  EXPECT_EQ(200, Decode(w.log.GetPath(), "ZYXWVUTSR").magic);
  EXPECT_NE(200, Decode(w.log.GetPath()).magic);
}

TEST(CtlgMixingKey, EnvironmentValueOfAnotherLengthIsIgnored) {
  ::setenv("KESTRUM_CTLG_KEY", "short", 1);
  EXPECT_EQ(ctlgtest::kBuiltInMixKey, ctlg::DefaultMixKey());
  ::unsetenv("KESTRUM_CTLG_KEY");
  EXPECT_EQ(ctlgtest::kBuiltInMixKey, ctlg::DefaultMixKey());
}

TEST(CtlgGbk, FitNeverSplitsADoubleByteCharacter) {
  const std::string s = "a委托b";  // 1 + 2 + 2 + 1 bytes
  // GbkFit returns the longest prefix within the limit that ends on a character boundary. "a委托b"
  // with limit 2: 委 would end at byte 3, so 1. With 3 it fits: 3. With 4, 托 would end at 5: still
  // 3. With 6 the whole string fits.
  EXPECT_EQ(1u, ctlg::GbkFit(s.data(), s.size(), 2));
  EXPECT_EQ(3u, ctlg::GbkFit(s.data(), s.size(), 3));
  EXPECT_EQ(3u, ctlg::GbkFit(s.data(), s.size(), 4));
  EXPECT_EQ(6u, ctlg::GbkFit(s.data(), s.size(), 6));
  // A trail byte in the ASCII range belongs to its character; a lone lead byte at the end counts alone.
  const std::string t = std::string(1, 'a') + "\xB0\x40" + "\x81";
  // Limit 3 takes 'a' and the pair whose second byte is in the ASCII range; limit 4 adds the last
  // byte as a character of its own.
  EXPECT_EQ(3u, ctlg::GbkFit(t.data(), t.size(), 3));
  EXPECT_EQ(4u, ctlg::GbkFit(t.data(), t.size(), 4));
}

}  // namespace
