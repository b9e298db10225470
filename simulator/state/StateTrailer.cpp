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
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, Fnv1a64(text.data(), text.size()));
  return buf;
}

namespace {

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
    if (text.compare(at, 4, "end ") == 0) {
      if (nl == std::string::npos) break;  // cut inside the end line
      const std::string line = text.substr(at, nl - at);
      unsigned long long lines = 0;
      char sum[17] = {};
      int used = 0;
      if (std::sscanf(line.c_str(), "end %llu %16[0-9a-f]%n", &lines, sum, &used) != 2 ||
          static_cast<std::size_t>(used) != line.size()) {
        *why = "the end line is malformed";
        return false;
      }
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
  if (line.size() < 19 || line.compare(0, 2, "+ ") != 0 || line[18] != ' ') return false;
  *change = line.substr(19);
  return Fnv1a64Hex(*change) == line.substr(2, 16);
}

}  // namespace sim
