// Salted password hashes of the simulator's data files.
//
// A stored line is "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX": PBKDF2 with
// HMAC-SHA-256, a 32-byte derived key. Passwords never appear in clear in a
// data file; the tool sim-passwd makes such a line.
#ifndef KESTRUM_SIM_PASSWORD_HASH_H
#define KESTRUM_SIM_PASSWORD_HASH_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

std::array<std::uint8_t, 32> Sha256(const void* data, std::size_t size);

// Derives a key of `keySize` bytes (at most 64).
std::string Pbkdf2HmacSha256(const std::string& password, const std::string& salt, int iterations, std::size_t keySize);

// Makes a stored line for the password with the given salt bytes.
std::string MakePasswordLine(const std::string& password, const std::string& salt, int iterations = 4096);

// True when the line is well-formed (IsPasswordLine) and matches the password.
// Compares in constant time.
bool VerifyPassword(const std::string& line, const std::string& password);
bool IsPasswordLine(const std::string& line);

// Checks passwords on a few threads of their own, so that a check (a few
// milliseconds of CPU) never holds up the thread that asked for it. Each check
// starts no earlier than its due time (a throttled login waits without a
// thread), checks due at once in the order asked. The threads sleep while
// nothing is due.
class PasswordChecks {
 public:
  using Clock = std::chrono::steady_clock;
  // Called on one of the pool's threads with whether the password matches.
  using Done = std::function<void(bool matches)>;

  explicit PasswordChecks(int threads = 2);
  // Waits for the checks running; those not started are dropped, their
  // Done never called.
  ~PasswordChecks();
  PasswordChecks(const PasswordChecks&) = delete;
  PasswordChecks& operator=(const PasswordChecks&) = delete;

  // Thread-safe; after the destructor has begun, the check is dropped.
  void Check(Clock::time_point due, std::string line, std::string password, Done done);
  // Checks asked for and not yet started.
  std::size_t Pending() const;

 private:
  struct Job {
    std::string line, password;
    Done done;
  };
  void Run();

  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<std::pair<Clock::time_point, std::uint64_t>, Job> m_jobs;  // by due time, then order asked
  std::uint64_t m_nextSeq = 0;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

}  // namespace sim

#endif
