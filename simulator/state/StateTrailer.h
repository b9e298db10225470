// The end line of the simulator's state files: "end LINES CHECKSUM", written
// after the records. LINES counts the lines before it (header included) and
// CHECKSUM is the FNV-1a 64 of their bytes in hex, so that a file cut at a
// line boundary, or with lines taken out, is told from a whole one. Behind it
// come changes, "+ CHECKSUM LINE" each, in saves that a closing line ends
// ("= SAVE LINES CHECKSUM"): a file cut inside a save reads as it was before
// the save, and one with changes lost or moved is told from a whole one.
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

// The line that closes save number `save` behind the change lines `changes`
// (as written, each with its newline): "= SAVE LINES CHECKSUM", LINES their
// number and CHECKSUM the FNV-1a 64 of their bytes in hex.
std::string SaveLine(std::uint64_t save, const std::string& changes);

// The saves of text behind its end line (from restAt), numbered on from
// `first`: the changes of every whole save, one a line, in *changes; the
// number of the last one in *last (first - 1 when none). Lines behind the
// last closing line are a save cut short while it was written (a kill): left
// out, counted in *leftOut (a last line without its newline included). False
// with *why for any other damage: a change or closing line that does not
// match, a save out of turn, a line that is neither.
struct Saves {
  std::string changes;
  std::uint64_t last = 0;
  std::size_t leftOut = 0;
};
bool ReadSaves(const std::string& text, std::size_t restAt, std::uint64_t first, Saves* saves, std::string* why);

}  // namespace sim
