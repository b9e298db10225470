/*
 * Runs the process-wide reactor's event loop on one joinable ACE thread; Start resets the end
 * flag, so a loop ended by Stop can run again.
 */
#include "ReactorThread.h"

#include <ace/Reactor.h>
#include <pthread.h>

int AS_Reactor_Thread::Start() {
  if (m_bStarted) return 0;
  ACE_Reactor::instance()->reset_reactor_event_loop();
  int rc = activate(THR_NEW_LWP | THR_JOINABLE, 1);
  m_bStarted = (rc == 0);
  return rc;
}

void AS_Reactor_Thread::Stop() {
  if (!m_bStarted) return;
  ACE_Reactor::instance()->end_reactor_event_loop();
  wait();
  m_bStarted = false;
}

int AS_Reactor_Thread::svc() {
  pthread_setname_np(pthread_self(), "reactor");
  ACE_Reactor* reactor = ACE_Reactor::instance();
  reactor->owner(ACE_Thread::self());
  reactor->run_reactor_event_loop(ACE_Reactor::check_reconfiguration);
  return 0;
}
