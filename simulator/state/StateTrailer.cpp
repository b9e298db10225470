/*
 * Builds and checks the trailer of a state file: an end line giving the line count and FNV-1a 64
 * checksum of everything before it, then change lines that each carry their own checksum, grouped
 * into saves that a closing line seals. EndLine, ChangeLine and SaveLine make the lines.
 * CheckEndLine finds and checks the end line and reports where the appended part starts. ReadSaves
 * takes that offset, checks each save in turn and collects the changes of the whole saves. All
 * checksums go through Fnv1a64Hex, so writer and reader compare the same 16 hex digits.
 */
#include "state/StateTrailer.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

std::uint64_t Fnv1a64(const char* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= 1099511628211ull;
  }
  return h;
}

std::string Fnv1a64Hex(const std::string& text) {
  // Sixteen hex digits and the terminating NUL fit; %016 pads small hashes so every checksum is
  // exactly 16 characters wide.
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, Fnv1a64(text.data(), text.size()));
  return buf;
}

namespace {

// Counts only the newlines among the first size bytes, so CheckEndLine can count the lines before
// the end line without copying them.
std::size_t CountLines(const std::string& text, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) n += text[i] == '\n';
  return n;
}

}  // namespace

std::string EndLine(const std::string& body) {
  return "end " + std::to_string(CountLines(body, body.size())) + " " + Fnv1a64Hex(body) + "\n";
}

bool CheckEndLine(const std::string& text, std::size_t* bodySize, std::size_t* restAt, std::string* why) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    // The first line that begins with "end " is taken as the end line; lines before it are the
    // body.
    if (text.compare(at, 4, "end ") == 0) {
      if (nl == std::string::npos) break;  // cut inside the end line
      const std::string line = text.substr(at, nl - at);
      unsigned long long lines = 0;
      char sum[17] = {};
      int used = 0;
      // %n records how far sscanf got, so trailing text after the checksum makes the line
      // malformed rather than being ignored.
      if (std::sscanf(line.c_str(), "end %llu %16[0-9a-f]%n", &lines, sum, &used) != 2 ||
          static_cast<std::size_t>(used) != line.size()) {
        *why = "the end line is malformed";
        return false;
      }
      // For a body "a\nb\n" the end line starts at offset 4, two newlines precede it, and only
      // "end 2 ..." passes.
      const std::size_t counted = CountLines(text, at);
      if (counted != lines) {
        *why = "cut short or changed: " + std::to_string(counted) + " lines before the end line, which counts " +
               std::to_string(lines);
        return false;
      }
      if (Fnv1a64Hex(text.substr(0, at)) != sum) {
        *why = "changed after it was written: the checksum of the end line does not match";
        return false;
      }
      *bodySize = at;
      *restAt = nl + 1;
      return true;
    }
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  *why = "cut short: the end line is missing";
  return false;
}

std::size_t CountLines(const std::string& text) { return CountLines(text, text.size()); }

std::string ChangeLine(const std::string& line) { return "+ " + Fnv1a64Hex(line) + " " + line + "\n"; }

bool ChangeOf(const std::string& line, std::string* change) {
  // Layout: "+ " at 0-1, sixteen checksum digits at 2-17, a space at 18, the change from 19 on, so
  // 19 bytes is the shortest valid line.
  if (line.size() < 19 || line.compare(0, 2, "+ ") != 0 || line[18] != ' ') return false;
  *change = line.substr(19);
  return Fnv1a64Hex(*change) == line.substr(2, 16);
}

std::string SaveLine(std::uint64_t save, const std::string& changes) {
  return "= " + std::to_string(save) + " " + std::to_string(CountLines(changes)) + " " + Fnv1a64Hex(changes) + "\n";
}

bool ReadSaves(const std::string& text, std::size_t restAt, std::uint64_t first, Saves* saves, std::string* why) {
  saves->changes.clear();
  // With first = 1 and no closing line, last stays 0, which the caller reads as no saves.
  saves->last = first - 1;
  saves->leftOut = 0;
  std::size_t saveAt = restAt, lines = 0, number = 0;
  std::string change;
  for (std::size_t at = restAt; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      // A line without its newline is part of a save cut short and is counted as left out.
      ++lines;  // cut inside its last line
      break;
    }
    const std::string line = text.substr(at, nl - at);
    ++number;
    if (line.compare(0, 2, "+ ") == 0) {
      if (!ChangeOf(line, &change)) {
        *why = "change " + std::to_string(number) + " after the end line is damaged";
        return false;
      }
      ++lines;
    } else if (line.compare(0, 2, "= ") == 0) {
      unsigned long long save = 0, counted = 0;
      char sum[17] = {};
      int used = 0;
      if (std::sscanf(line.c_str(), "= %llu %llu %16[0-9a-f]%n", &save, &counted, sum, &used) != 3 ||
          static_cast<std::size_t>(used) != line.size()) {
        *why = "line " + std::to_string(number) + " after the end line is a malformed closing line";
        return false;
      }
      // Saves must follow one another without a gap: after save 3 only save 4 is accepted.
      if (save != saves->last + 1) {
        *why = "save " + std::to_string(save) + " where save " + std::to_string(saves->last + 1) +
               " was due: saves lost or moved";
        return false;
      }
      // These are exactly the change lines since the previous closing line, newlines included,
      // which is the text SaveLine hashed.
      const std::string written = text.substr(saveAt, at - saveAt);
      if (counted != lines || Fnv1a64Hex(written) != sum) {
        *why = "save " + std::to_string(save) + " does not match its closing line: changes lost, added or moved";
        return false;
      }
      // Each change without its "+ CHECKSUM ".
      for (std::size_t c = 0; c < written.size();) {
        const std::size_t end = written.find('\n', c);
        // Drops the 19-byte "+ CHECKSUM " prefix and keeps the newline: a line of "+ ", 16 hex
        // digits, a space and "x\n" adds "x\n".
        saves->changes.append(written, c + 19, end + 1 - (c + 19));
        c = end + 1;
      }
      saves->last = save;
      saveAt = nl + 1;
      lines = 0;
    } else {
      *why = "lines after the end line that are not changes";
      return false;
    }
    at = nl + 1;
  }
  // Change lines after the last closing line belong to no whole save; they are counted but their
  // changes are not kept.
  saves->leftOut = lines;
  return true;
}

}  // namespace sim
