// Library log lines: formatted once, written through ApiWriteLog verbatim.
#pragma once

#include <string>

#include "Hooks.h"
#include "KestrumApi.h"
#include "LogFront.h"

namespace kapi {

// printf-style; any thread; the text is cut to 1023 characters.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs why a request call refuses (printf-style, as Log) and keeps the line
// as the calling thread's last refusal (KestrumApi::GetLastRefusal). Returns
// false, for `return Refuse(...)`.
bool Refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A request call begins: the calling thread's last refusal is forgotten.
void ClearRefusal();
const std::string& LastRefusal();

// A log line put together piece by piece, as printf would write it, for the
// lines every order logs on the caller's thread: the parts are queued as
// they are and the log's writer thread prints them (a printf of many fields
// costs several thousand instructions, paid for each order of a burst).
// With a log observer the caller prints the line itself, as Log does.
class LogLine {
 public:
  LogLine& Text(const char* text) {  // %s
    m_line.Text(text);
    return *this;
  }
  LogLine& Char(char c) {  // %c
    m_line.Char(c);
    return *this;
  }
  LogLine& Int(int value) {  // %d
    m_line.Int(value);
    return *this;
  }
  LogLine& Fixed2(double value) { return Fixed(value, 2); }  // %.2f
  LogLine& Fixed(double value, int digits) {                 // %.*f
    m_line.Fixed(value, digits);
    return *this;
  }
  // Logs the line (as Log).
  void Write();

 private:
  logfront::PackedLine m_line;
};

// The price decimals of the contracts the library has answered, so that a
// log line shows a price as the trader sees it ("102.005", "104.600"): the
// contract's decimals once known, the price's own until then (at most
// CST::kMaxPriceDigits). Any thread.
void NoteContractDigits(const std::string& contract, int digits);
int LogPriceDigits(const std::string& contract, double price);

// Current clocks (see Hooks.h).
KestrumTimings Timings();

}  // namespace kapi
