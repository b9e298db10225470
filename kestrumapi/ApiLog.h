// Library log lines: formatted once, written through ApiWriteLog verbatim.
#pragma once

#include "Hooks.h"
#include "KestrumApi.h"

namespace kapi {

// printf-style; any thread; the text is cut to 1023 characters.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Current clocks (see Hooks.h).
KestrumTimings Timings();

}  // namespace kapi
