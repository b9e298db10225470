// The crash dump "DumpFile.dmp": a fatal-signal handler that records what a
// person needs to find the fault, then lets the process die by that signal.
//
// On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT, WriteCrashDump creates
// "DumpFile.dmp" in the current working directory (replacing an earlier one)
// and writes, as plain text:
//   the signal number and name, its si_code and fault address,
//   the faulting thread's id (gettid),
//   the faulting thread's backtrace (one line per frame, backtrace_symbols_fd),
//   the process's memory map (a copy of /proc/self/maps).
// It then restores the default action and raises the signal again, so the
// process ends by the original signal (exit status and core dump as without
// the handler). When the file cannot be created nothing is written and the
// process ends all the same.
//
// If several threads fault at once, the first writes the dump and the others
// wait for it to end the process, so the file is never written twice.
#pragma once

#include <signal.h>

// Any thread, once at start-up (calling it again does nothing). Installs
// WriteCrashDump for the five fatal signals, gives the calling thread an
// alternate signal stack (so a stack overflow there is still dumped) and
// loads the unwinder now, since loading it inside the handler could allocate.
// Other threads keep their own stacks: a fault on a worker runs the handler on
// that worker's stack, which is enough for anything but a stack overflow.
void InstallCrashHandler();

// The signal handler itself; async-signal-safe. Installed by
// InstallCrashHandler, never called directly.
void WriteCrashDump(int sig, siginfo_t* info, void* context);
