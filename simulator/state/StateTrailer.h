// The end line of the simulator's state files: "end LINES CHECKSUM", written
// after the records. LINES counts the lines before it (header included) and
// CHECKSUM is the FNV-1a 64 of their bytes in hex, so that a file cut at a
// line boundary, or with lines taken out, is told from a whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

std::uint64_t Fnv1a64(const char* data, std::size_t size);
std::string Fnv1a64Hex(const std::string& text);

// The end line for the lines in body (which ends with a newline).
std::string EndLine(const std::string& body);

// Finds the end line of text and checks it against the lines before it.
// *bodySize: the bytes before the end line; *restAt: where the text after it
// starts. False with *why when it is missing or does not match.
bool CheckEndLine(const std::string& text, std::size_t* bodySize, std::size_t* restAt, std::string* why);

// The lines of text (its newlines).
std::size_t CountLines(const std::string& text);

// A change appended behind the end line: "+ CHECKSUM LINE\n", CHECKSUM the
// FNV-1a 64 of LINE in hex.
std::string ChangeLine(const std::string& line);
// The change of an appended line (without its newline); false when it is not
// one or its checksum does not match.
bool ChangeOf(const std::string& line, std::string* change);

}  // namespace sim
