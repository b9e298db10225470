// A mutex that spins briefly before it sleeps. The library's session table
// and order caches are held for well under a microsecond, by the callers'
// threads and the callback threads at once; a sleep and its wake-up cost
// several microseconds (more on a virtual machine), which a short spin saves.
#pragma once

#include <pthread.h>

class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&m_Mutex); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() { pthread_mutex_lock(&m_Mutex); }
  bool try_lock() { return pthread_mutex_trylock(&m_Mutex) == 0; }
  void unlock() { pthread_mutex_unlock(&m_Mutex); }

 private:
  pthread_mutex_t m_Mutex;
};
