// Process-wide settings of the instance opens:
//   - the environment switches an open reads once: the session trace level
//     (QELSERVERTRACE), held log-file statements (QELDISLOGCUR), the
//     spatial cursor cache (DISABLE_SPATIAL_CACHE) and its per-layer
//     ceiling (MAX_SPATIAL_CURSORS_PER_LAYER);
//   - the one process-wide lock of the library, OCIEnv_mutex, under which
//     each connection's OCI environment is created (access/logon.cpp). It
//     is created once, by the first threaded open, through pthread_once,
//     held across fork() by atfork handlers and never destroyed.
//     Single-threaded opens neither create nor use it.
#include <pthread.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "db_instance.h"
#include "instance_internal.h"
#include "qel_env.h"
#include "qel_mutex.h"

namespace {

constexpr uint16_t kDefaultSpatialCursors = 10;
constexpr uint16_t kMaxSpatialCursors = 250;

}  // namespace

int S_trace_level_from_text(const char *value) {
  int level = 0;
  if (!value || sscanf(value, "%d", &level) != 1 || level < 0) return 1;
  return level > 2 ? 2 : level;
}

// The whole number is judged before it is narrowed to 16 bits.
uint16_t S_spatial_cursors_from_text(const char *value) {
  if (!value) return kDefaultSpatialCursors;
  errno = 0;
  long n = strtol(value, nullptr, 10);
  if (errno == ERANGE) n = n < 0 ? LONG_MIN : LONG_MAX;
  if (n < 0) return kDefaultSpatialCursors;
  if (n > kMaxSpatialCursors) return kMaxSpatialCursors;
  return static_cast<uint16_t>(n);
}

int S_read_environment_switches(DB_ConnectionRecord **conn_ref) {
  DB_ConnectionRecord *conn = *conn_ref;
  const char *trace = SES_getenv("QELSERVERTRACE");
  if (trace) {
    int rc = db_session_trace_init(conn_ref, S_trace_level_from_text(trace));
    if (rc != SE_SUCCESS) return rc;
  }
  conn->log_cursor_disabled = getenv("QELDISLOGCUR") ? 1 : 0;
  conn->spatial_cache_disabled = SES_getenv("DISABLE_SPATIAL_CACHE") ? 1 : 0;
  conn->max_spatial_cursors_per_layer =
      S_spatial_cursors_from_text(SES_getenv("MAX_SPATIAL_CURSORS_PER_LAYER"));
  return SE_SUCCESS;
}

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
