// The one process-wide lock of the library: OCIEnv_mutex, under which each
// connection's OCI environment is created (log-on, access/logon.cpp). It is
// created once, by the first threaded open, through pthread_once, held
// across fork() by atfork handlers and never destroyed. Single-threaded
// opens neither create nor use it.
#include <pthread.h>

#include <cstdlib>

#include "instance_internal.h"
#include "qel_mutex.h"

namespace {

pthread_once_t OCIConnect_once = PTHREAD_ONCE_INIT;

void S_lock_before_fork() { SES_Mutex_Lock(OCIEnv_mutex); }
void S_unlock_after_fork() { SES_Mutex_UnLock(OCIEnv_mutex); }

// A process without the mutex could create environments concurrently; the
// open cannot go on safely, so the process ends as documented.
void S_create_mutex() {
  SE_MUTEX mutex = nullptr;
  int rc = SES_Mutex_Create(SES_MUTEX_THREAD, 0, &mutex);
  if (rc != SE_SUCCESS) {
    SES_print_qelerr(nullptr, 0, "Unable to create connection mutex, error = %d\n", rc);
    exit(1);
  }
  OCIEnv_mutex = mutex;
  pthread_atfork(S_lock_before_fork, S_unlock_after_fork, S_unlock_after_fork);
}

}  // namespace

void S_create_process_mutex_once(void) { pthread_once(&OCIConnect_once, S_create_mutex); }
