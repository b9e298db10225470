// Library log lines: formatted once, written through ApiWriteLog verbatim.
#pragma once

#include <string>

#include "Hooks.h"
#include "KestrumApi.h"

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

// Current clocks (see Hooks.h).
KestrumTimings Timings();

}  // namespace kapi
