// The trading library's log call.
#pragma once

// printf-style; any thread. The text is cut to 1023 characters.
void ApiWriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
