/*
 * Converts between the core's GBK bytes and Qt text through iconv, with one converter per thread
 * and direction, opened on first use. Convert feeds the input through a 512-byte buffer and resets
 * the shift state first and after each point it cannot convert. At such a point a callback appends
 * the replacement and says how far to skip. FromGbk puts in the replacement character and ToGbk a
 * '?', which also clears its lossless flag; NonGbkChars and CGbkValidator both rely on that flag.
 */
#include "GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

// One converter per thread and direction: iconv handles keep shift state.
class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

iconv_t Decoder() {
  // thread_local gives each thread its own handle, so concurrent conversions never share shift
  // state.
  thread_local Converter c("UTF-8", "GBK");
  return c.get();
}

iconv_t Encoder() {
  thread_local Converter c("GBK", "UTF-8");
  return c.get();
}

// Converts in, calling onBad(in, left) at each unconvertible point; onBad
// returns how many input bytes to skip and appends its own replacement.
template <class OnBad>
void Convert(iconv_t cd, const char* data, size_t size, std::string& out, OnBad onBad) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(data);
  size_t left = size;
  char buffer[512];
  while (left > 0) {
    char* o = buffer;
    size_t room = sizeof buffer;
    // Even when iconv fails, it has advanced in, left and o past the work it did, so the filled
    // part of the buffer is appended in every case.
    size_t rc = iconv(cd, &in, &left, &o, &room);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (rc != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer filled; once it is appended, the loop goes on from where iconv
    // stopped.
    if (errno == E2BIG) continue;
    size_t skip = onBad(in, left, errno == EINVAL);
    if (skip > left) skip = left;
    in += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// A byte that is no valid lead, such as a stray continuation byte, counts as one byte, so a skip
// always moves forward.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

QString FromGbk(const char* data, size_t size) {
  if (data == nullptr || size == 0) return QString();
  std::string utf8;
  utf8.reserve(size * 3 / 2);
  // Without a GBK-to-UTF-8 converter, each byte becomes one character.
  if (Decoder() == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(data, static_cast<int>(size));
  Convert(Decoder(), data, size, utf8, [&](const char*, size_t left, bool cut) {
    utf8 += "\xEF\xBF\xBD";
    return cut ? left : 1;  // a cut character ends the text
  });
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

QString FromGbk(const std::string& gbk) { return FromGbk(gbk.data(), gbk.size()); }

QString FromGbk(const char* zeroTerminated) {
  return zeroTerminated == nullptr ? QString() : FromGbk(zeroTerminated, std::strlen(zeroTerminated));
}

std::string ToGbk(const QString& text, bool* lossless) {
  if (lossless != nullptr) *lossless = true;
  if (text.isEmpty()) return std::string();
  const QByteArray utf8 = text.toUtf8();
  std::string gbk;
  gbk.reserve(static_cast<size_t>(utf8.size()));
  if (Encoder() == reinterpret_cast<iconv_t>(-1))
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
  // The callback skips the character's whole UTF-8 sequence, so a three-byte character becomes a
  // single '?'.
  Convert(Encoder(), utf8.constData(), static_cast<size_t>(utf8.size()), gbk, [&](const char* in, size_t, bool) {
    if (lossless != nullptr) *lossless = false;
    gbk += '?';
    return Utf8Length(static_cast<unsigned char>(*in));
  });
  return gbk;
}

QString NonGbkChars(const QString& text) {
  QString bad;
  for (int i = 0; i < text.size(); ++i) {
    // Surrogate pairs are one character.
    int n = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    // A lone high surrogate at the end of the text is taken as one unit.
    const QString ch = text.mid(i, n);
    bool ok = true;
    ToGbk(ch, &ok);
    if (!ok && !bad.contains(ch)) bad += ch;
    i += n - 1;
  }
  return bad;
}

QValidator::State CGbkValidator::validate(QString& input, int&) const {
  bool ok = true;
  const std::string gbk = ToGbk(input, &ok);
  if (!ok) return Invalid;
  // The limit counts GBK bytes: with maxBytes 4, two double-byte characters (4 bytes) pass, and a
  // third (6 bytes) is refused.
  if (m_nMaxBytes > 0 && gbk.size() > static_cast<size_t>(m_nMaxBytes)) return Invalid;
  return Acceptable;
}
