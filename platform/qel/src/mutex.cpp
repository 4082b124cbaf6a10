/* mutex.cpp -- host mutexes over pthread mutexes (pthread, not std::mutex,
 * for the recursive type and for use from fork handlers). */
#include "qel_mutex.h"
#include "qel_status.h"

#include <pthread.h>

#include <new>

// The object behind an SE_MUTEX handle, owned by the caller from SES_Mutex_Create until
// SES_Mutex_Destroy succeeds.
struct qel_mutex {
  pthread_mutex_t m;
};

extern "C" {

int SES_Mutex_Create(int type, int flags, SE_MUTEX *out) {
  if (out == nullptr) return SE_INVALID_POINTER;
  *out = nullptr;
  if (flags != 0 ||
      (type != SES_MUTEX_DEFAULT && type != SES_MUTEX_RECURSIVE && type != SES_MUTEX_THREAD))
    return SE_INVALID_PARAM_VALUE;
  auto *mx = new (std::nothrow) qel_mutex;
  if (!mx) return SE_OUT_OF_MEMORY;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Only the recursive type may be locked again by its holder; with the normal type a second lock
  // by the same thread deadlocks.
  pthread_mutexattr_settype(
      &attr, type == SES_MUTEX_RECURSIVE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
  const int rc = pthread_mutex_init(&mx->m, &attr);
  // The attributes can go at once, as an initialized mutex no longer depends on them.
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete mx;
    return SE_FAILURE;
  }
  *out = mx;
  return SE_SUCCESS;
}

int SES_Mutex_Lock(SE_MUTEX m) {
  if (m == nullptr) return SE_INVALID_POINTER;
  return pthread_mutex_lock(&m->m) == 0 ? SE_SUCCESS : SE_FAILURE;
}

int SES_Mutex_UnLock(SE_MUTEX m) {
  if (m == nullptr) return SE_INVALID_POINTER;
  return pthread_mutex_unlock(&m->m) == 0 ? SE_SUCCESS : SE_FAILURE;
}

int SES_Mutex_Destroy(SE_MUTEX m) {
  if (m == nullptr) return SE_SUCCESS;
  // If pthread refuses to destroy the mutex the object stays allocated and the handle remains the
  // caller's; after success it must not be used again.
  if (pthread_mutex_destroy(&m->m) != 0) return SE_FAILURE;
  delete m;
  return SE_SUCCESS;
}

}  // extern "C"
