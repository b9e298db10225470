// File helpers of the settings store.
#pragma once

#include <string>

namespace configfile {

// The settings store's log lines: formatted, then handed to PrintLog and to
// the observer, if one is set (tests watch the lines through it).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
typedef void (*LogObserver)(const char* line);
void SetLogObserver(LogObserver observer);

// Copies at most size - 1 bytes of src (null reads as "") into dst and
// zero-fills the rest, so the field is always terminated.
void CopyField(char* dst, size_t size, const char* src);

// Text of a fixed-size field up to its first zero byte, never past the field.
std::string FieldText(const char* field, size_t size);

enum FileState { FILE_MISSING, FILE_EMPTY, FILE_PRESENT, FILE_NOT_REGULAR };
FileState StatFile(const std::string& path);

// Reads a whole regular file of at most maxSize bytes; false otherwise.
bool ReadFile(const std::string& path, std::string& data, size_t maxSize);

// Decimal text with atoi rules (leading blanks, sign, digits; anything else
// reads as 0), clamped to the int range instead of overflowing.
int Atoi(const char* text);

// Element nesting that any settings or layout file may have. The XML parser
// descends one call per level, so a deeper document is refused before parsing.
const int kMaxXmlDepth = 64;

// True when no element of the document text (read up to its first zero byte,
// as the parser reads it) lies more than maxDepth levels deep. A scan of the
// bytes, no parse: comments, CDATA, declarations and quoted attribute values
// are stepped over. Every byte it looks for is ASCII below 0x40 or ']', which
// the parser, too, reads as single bytes, so GBK and UTF-8 texts do not
// mislead it.
bool XmlNestingWithin(const char* text, int maxDepth);

// path replaced whole by data with the given mode (atomicfile::WriteFile);
// False, with what failed logged, when the old file stays.
bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode);

}  // namespace configfile
