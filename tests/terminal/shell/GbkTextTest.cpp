/*
 * Checks the GBK conversion helpers, the validator built on them and two small UI helpers. FromGbk
 * turns bytes into a QString and replaces bytes it cannot decode, or a character cut short, with
 * U+FFFD instead of failing. ToGbk converts the other way and reports through an optional flag
 * whether every character survived; NonGbkChars lists the characters that would not. CGbkValidator
 * applies the same check to edited text and can also cap its length in encoded bytes. ColorFromRef
 * and the font helpers are tested on their own as pure functions.
 */
#include <gtest/gtest.h>

#include "GbkText.h"
#include "UiHelpers.h"

namespace {

TEST(GbkText, RoundTripsChineseAndAscii) {
  const std::string gbk = "\xC9\xCF\xC6\xDA\xCB\xF9 SHFE";  // 上期所 SHFE
  EXPECT_EQ(FromGbk(gbk), QStringLiteral("上期所 SHFE"));
  bool lossless = false;
  // lossless starts false, so the check below proves that ToGbk sets it to true rather than
  // leaving it alone.
  EXPECT_EQ(ToGbk(QStringLiteral("上期所 SHFE"), &lossless), gbk);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(FromGbk(std::string()), QString());
  // The cast selects the const char* overload. A null pointer must give an empty QString, just
  // like the empty std::string above.
  EXPECT_EQ(FromGbk(static_cast<const char*>(nullptr)), QString());
  EXPECT_EQ(ToGbk(QString()), "");
}

TEST(GbkText, BadBytesAndACutCharacterNeverFail) {
  struct Case {
    std::string bytes;
    QString text;
  } cases[] = {
      {"A\xFF"
       "B",
       QStringLiteral("A\uFFFDB")},                            // no GBK character starts with 0xFF
      {"\xC9\xCF\xC9", QStringLiteral("上\uFFFD")},            // a double-byte character cut at the end
      {std::string("a\0b", 3), QString::fromUtf8("a\0b", 3)},  // zero bytes pass through
  };
  for (const Case& c : cases) EXPECT_EQ(FromGbk(c.bytes), c.text);
}

TEST(GbkText, CharactersGbkCannotHoldAreReported) {
  const QString text = QStringLiteral("买入😀€한");
  // lossless starts true, so only an explicit report of a lost character can turn it false.
  bool lossless = true;
  const std::string gbk = ToGbk(text, &lossless);
  EXPECT_FALSE(lossless);
  // The characters GBK can hold still come out in place: the two leading Chinese characters fill
  // the first four bytes, even though later characters are lost.
  EXPECT_EQ(gbk.substr(0, 4), "\xC2\xF2\xC8\xEB");
  EXPECT_TRUE(NonGbkChars(text).contains(QStringLiteral("😀")));
  EXPECT_FALSE(NonGbkChars(text).contains(QStringLiteral("买")));
  EXPECT_TRUE(NonGbkChars(QStringLiteral("上期所")).isEmpty());
}

TEST(GbkText, ValidatorRefusesForeignCharactersAndOverlongText) {
  CGbkValidator limited(4);
  CGbkValidator open;
  struct Case {
    QString text;
    QValidator::State limitedState;
    QValidator::State openState;
  } cases[] = {
      {QStringLiteral("上期"), QValidator::Acceptable, QValidator::Acceptable},  // 4 bytes
      {QStringLiteral("上期所"), QValidator::Invalid, QValidator::Acceptable},   // 6 bytes
      {QStringLiteral("ab😀"), QValidator::Invalid, QValidator::Invalid},
      {QString(), QValidator::Acceptable, QValidator::Acceptable},
  };
  for (Case& c : cases) {
    int pos = 0;
    // limited counts encoded bytes, not characters. Two Chinese characters are 4 bytes and pass;
    // three are 6 bytes and fail. The emoji fails in both validators because GBK cannot hold it.
    EXPECT_EQ(limited.validate(c.text, pos), c.limitedState) << c.text.toStdString();
    EXPECT_EQ(open.validate(c.text, pos), c.openState) << c.text.toStdString();
  }
}

TEST(ColorRef, ReadsBlueGreenRed) {
  // The low byte is read as red and the high byte as blue, so 0x0000FF is pure red and 0xFF0000
  // pure blue.
  EXPECT_EQ(ColorFromRef(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(ColorFromRef(0x27E727), QColor(0x27, 0xE7, 0x27));
  EXPECT_EQ(ColorFromRef(0xFF0000), QColor(0, 0, 255));
  EXPECT_EQ(ColorFromRef(0), QColor(0, 0, 0));
}

TEST(Fonts, FaceHeightAndWeight) {
  QFont f = MakeFont(QStringLiteral("Arial"), 18, 700);
  // MakeFont's second argument is the cell height, and 18 yields a 16-pixel glyph. SongFont takes
  // its argument as the pixel size directly.
  EXPECT_EQ(f.pixelSize(), 16);  // the glyphs of an 18-pixel cell
  EXPECT_EQ(SongFont(14).pixelSize(), 14);
  EXPECT_EQ(f.weight(), QFont::Bold);
  EXPECT_EQ(f.families().first(), QStringLiteral("Arial"));
  EXPECT_EQ(SongFont(12).weight(), QFont::Normal);
  // SongFont carries more than one family: the first is checked on the next line, and this
  // fallback must be in the list too.
  EXPECT_TRUE(SongFont(12).families().contains(QStringLiteral("WenQuanYi Zen Hei")));
  EXPECT_EQ(SongFont(12).families().first(), QStringLiteral("宋体"));
}

}  // namespace
