// The one conversion between the core's GBK bytes and the windows' QString.
#pragma once

#include <QString>
#include <QValidator>
#include <string>

// GBK bytes to text. Never fails: a byte that starts no valid GBK character
// and a double-byte character cut at the end each become U+FFFD.
QString FromGbk(const char* data, size_t size);
QString FromGbk(const std::string& gbk);
QString FromGbk(const char* zeroTerminated);

// Text to GBK bytes. A character GBK cannot hold becomes '?', and *lossless
// (when given) turns false.
std::string ToGbk(const QString& text, bool* lossless = nullptr);

// The characters of text that GBK cannot hold, each once, in order.
QString NonGbkChars(const QString& text);

// For edits whose text goes to the core as GBK: refuses characters GBK cannot
// hold and, with maxBytes > 0, texts longer than maxBytes in GBK.
class CGbkValidator : public QValidator {
 public:
  explicit CGbkValidator(int maxBytes = 0, QObject* parent = nullptr) : QValidator(parent), m_nMaxBytes(maxBytes) {}
  State validate(QString& input, int& pos) const override;

 private:
  int m_nMaxBytes;
};
