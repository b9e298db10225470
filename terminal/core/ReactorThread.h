// Runs the event loop of the process-wide ACE reactor (and with it the
// timers scheduled on it), on one thread named "reactor".
#pragma once

#include <ace/Task.h>

class AS_Reactor_Thread : public ACE_Task_Base {
 public:
  // Resets the reactor's end flag and starts the one thread.
  int Start();
  // Ends the event loop and waits for the thread; nothing when not started.
  void Stop();
  int svc() override;

 private:
  bool m_bStarted = false;
};
