#include "CrashDump.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Unwinding, dladdr and our buffers need a few KiB; a generous stack costs
// nothing until touched.
const std::size_t kAltStackExtra = 64 * 1024;

// Set by the first faulting thread; later ones leave the dump to it.
std::atomic<bool> g_dumping{false};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

// Everything below runs inside the handler: plain system calls and stack
// buffers only.

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void WriteText(int fd, const char* s) { WriteAll(fd, s, strlen(s)); }

void WriteDecimal(int fd, long long value) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  unsigned long long v =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) *--p = '-';
  WriteAll(fd, p, static_cast<std::size_t>(end - p));
}

void WriteHex(int fd, std::uintptr_t value) {
  char buf[2 + 2 * sizeof value];
  buf[0] = '0';
  buf[1] = 'x';
  for (std::size_t i = 0; i < 2 * sizeof value; ++i) {
    unsigned digit = static_cast<unsigned>(value >> (4 * (2 * sizeof value - 1 - i))) & 0xF;
    buf[2 + i] = "0123456789abcdef"[digit];
  }
  WriteAll(fd, buf, sizeof buf);
}

void CopyFile(int fd, const char* path) {
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    WriteAll(fd, buf, static_cast<std::size_t>(r));
  }
  close(in);
}

void WriteDump(int fd, int sig, const siginfo_t* info) {
  WriteText(fd, "Kestrum crash dump\nsignal: ");
  WriteDecimal(fd, sig);
  WriteText(fd, " ");
  WriteText(fd, SignalName(sig));
  if (info != nullptr) {
    WriteText(fd, "\ncode: ");
    WriteDecimal(fd, info->si_code);
    WriteText(fd, "\naddress: ");
    WriteHex(fd, reinterpret_cast<std::uintptr_t>(info->si_addr));
  }
  WriteText(fd, "\nthread: ");
  WriteDecimal(fd, gettid());
  WriteText(fd, "\nbacktrace:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  backtrace_symbols_fd(frames, count, fd);
  WriteText(fd, "maps:\n");
  CopyFile(fd, "/proc/self/maps");
}

// Default action, signal unblocked, raised again: the process ends exactly as
// it would have without the handler. A hardware fault that somehow survives
// the raise recurs on return and ends the process then.
void DieBy(int sig) {
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
}

void GiveThreadAltStack() {
  long page = sysconf(_SC_PAGESIZE);
  long minimum = sysconf(_SC_SIGSTKSZ);
  if (page <= 0) page = 4096;
  if (minimum < 0) minimum = 0;
  std::size_t size = static_cast<std::size_t>(minimum) + kAltStackExtra;
  size = (size + page - 1) / page * page;
  // One guard page below: an overflow of the handler faults cleanly instead
  // of writing into whatever lies there.
  void* base = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return;
  mprotect(base, page, PROT_NONE);
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = static_cast<char*>(base) + page;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) munmap(base, size + page);
}

void Install() {
  // The first backtrace() loads libgcc_s through dlopen, which allocates.
  void* warm[1];
  backtrace(warm, 1);

  GiveThreadAltStack();

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = WriteCrashDump;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A second fatal signal on the same thread while dumping is then forced to
  // its default action by the kernel instead of re-entering the handler.
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kFatalSignals) sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallCrashHandler() {
  static const bool installed = (Install(), true);
  (void)installed;
}

void WriteCrashDump(int sig, siginfo_t* info, void*) {
  if (g_dumping.exchange(true)) {
    // Another thread is writing the dump and will end the process.
    for (;;) pause();
  }
  int fd = open("DumpFile.dmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    WriteDump(fd, sig, info);
    close(fd);
  }
  DieBy(sig);
}
