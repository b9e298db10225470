/*
 * Runs each server speed test on its own detached thread and counts workers and jobs.
 * StartSpeedTest counts the worker under the shared lock before its thread exists. The thread runs
 * SpeedTestThread, which hands the job to a WM_SPEED_TEST_DONE message, then uncounts itself and
 * wakes WaitForSpeedTests. NewSpeedTestJob and FreeSpeedTestJob keep the count of live jobs.
 */
#include "SpeedTest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "Config.h"
#include "Log.h"
#include "LoginListSupport.h"
#include "ShellMessages.h"

namespace {

struct Workers {
  std::mutex lock;
  std::condition_variable idle;
  int running = 0;
};

Workers& TheWorkers() {
  static Workers* workers = new Workers;  // outlives a worker that ends during exit
  return *workers;
}

std::atomic<int> g_started{0};
std::atomic<int> g_alive{0};

}  // namespace

SpeedTestJob* NewSpeedTestJob() {
  SpeedTestJob* job = new SpeedTestJob;
  // The zero fill means a server that is not found is reported as not connected, in 0 ms.
  std::memset(job, 0, sizeof(*job));
  ++g_alive;
  return job;
}

void FreeSpeedTestJob(SpeedTestJob* job) {
  if (job == nullptr) return;
  delete job;
  --g_alive;
}

void SpeedTestThread(SpeedTestJob* job, CConfig& cfg, const FrontProbe& probe) {
  const std::string name = FieldText(job->name);
  ServerAddressItem server;
  const bool found = job->is_quote ? cfg.m_mapQuoteSvr.Get(name, server) : cfg.m_mapTradeSvr.Get(name, server);
  if (found) {
    const std::string ip = FieldText(server.ip);
    const DWORD before = GetTickCount();
    // With no probe set, the server is still timed but counts as not connected.
    const bool connected = probe && probe(ip, server.port);
    // The tick difference is taken before the cast, so unsigned subtraction keeps it right when
    // the tick count wraps between the two reads.
    job->elapsed_ms = static_cast<int32_t>(GetTickCount() - before);
    job->connected = connected ? 1 : 0;
  }
  // From here the job belongs to the message.
  PostWindowMessage<WM_SPEED_TEST_DONE>(job->dialog, std::unique_ptr<SpeedTestJob, SpeedTestJobRelease>(job));
}

bool StartSpeedTest(SpeedTestJob* job, CConfig& config, FrontProbe probe) {
  Workers& w = TheWorkers();
  {
    std::lock_guard<std::mutex> guard(w.lock);
    // Counted before the thread starts, so a WaitForSpeedTests running meanwhile cannot return
    // while this worker is about to begin.
    ++w.running;
  }
  try {
    std::thread([job, &config, probe = std::move(probe)] {
      SpeedTestThread(job, config, probe);
      Workers& w = TheWorkers();
      std::lock_guard<std::mutex> guard(w.lock);
      --w.running;
      w.idle.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    PrintLog("speed test: no thread for server %s", job->name);
    FreeSpeedTestJob(job);
    std::lock_guard<std::mutex> guard(w.lock);
    --w.running;
    w.idle.notify_all();
    return false;
  }
  ++g_started;
  return true;
}

bool WaitForSpeedTests(int timeoutMs) {
  Workers& w = TheWorkers();
  std::unique_lock<std::mutex> guard(w.lock);
  // A negative timeout waits 0 ms, which only checks whether none is running.
  return w.idle.wait_for(guard, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                         [&] { return w.running == 0; });
}

int SpeedTestsRunning() {
  Workers& w = TheWorkers();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.running;
}

int SpeedTestsStarted() { return g_started.load(); }

int SpeedTestJobsAlive() { return g_alive.load(); }
