// Server speed test: one short-lived worker thread per server times a
// connection to the front and posts its job back to the dialog as
// WM_SPEED_TEST_DONE (wParam = the job). The job is heap-owned by the
// message: the dialog's handler frees it, and the window hub frees it when
// the dialog is gone. Qt-free.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "WinApi.h"

class CConfig;

// Whether a front answers at ip:port (the store's FrontProbe). Blocks.
using FrontProbe = std::function<bool(const std::string& ip, int port)>;

struct SpeedTestJob {
  HWND dialog;         // receives the result
  int32_t is_quote;    // 1 market-data server, 0 trade server
  char name[64];       // the server's name, at most 63 bytes
  int32_t connected;   // set by the worker: 1 when the front answered
  int32_t elapsed_ms;  // set by the worker
};

// A zero-filled job, and its release (also the hub's drop deleter).
SpeedTestJob* NewSpeedTestJob();
void FreeSpeedTestJob(SpeedTestJob* job);
struct SpeedTestJobRelease {
  void operator()(SpeedTestJob* job) const { FreeSpeedTestJob(job); }
};

// The worker's body: looks the server up in config (a copy taken under the
// map's lock), times the probe (none: not connected), and posts the job. A
// server that is gone runs no test.
void SpeedTestThread(SpeedTestJob* job, CConfig& config, const FrontProbe& probe);

// GUI thread: runs SpeedTestThread on a new detached thread, which takes the
// job over. False (job freed) when no thread could be started. config must
// outlive the worker (WaitForSpeedTests).
bool StartSpeedTest(SpeedTestJob* job, CConfig& config, FrontProbe probe);

// Waits until no worker runs, at most timeoutMs; true when none runs. Called
// before the trading store stops, so that no worker uses its engine then.
bool WaitForSpeedTests(int timeoutMs);

// For tests: workers running now, started in this run, jobs not yet freed.
int SpeedTestsRunning();
int SpeedTestsStarted();
int SpeedTestJobsAlive();
