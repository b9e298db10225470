// Counts the transport's log lines that contain a text, while it lives.
#pragma once

#include <atomic>
#include <string>

#include "Frame.h"

class LogCounter {
 public:
  // Text and count are static because the sink takes a plain function, and each construction
  // resets both, so only one counter can count at a time.
  explicit LogCounter(const char* text) {
    s_text = text;
    s_count = 0;
    knet::SetLogSink(&Count);
  }
  ~LogCounter() { knet::SetLogSink(nullptr); }
  LogCounter(const LogCounter&) = delete;
  LogCounter& operator=(const LogCounter&) = delete;
  int Lines() const { return s_count.load(); }

 private:
  // Runs on whichever thread logs, and counts each line that contains the text.
  static void Count(const char* line) {
    if (std::string(line).find(s_text) != std::string::npos) ++s_count;
  }
  static inline const char* s_text = "";
  static inline std::atomic<int> s_count{0};
};
