// Stand-ins for the stream-write operations (write/db_write.h) until
// write/ is built: no row locks are written, the pending ones are dropped.
// The build drops this file as soon as write/ has its own CMakeLists.txt.
#include "db_guard.h"
#include "db_write.h"
#include "qel_status.h"

extern "C" int DB_row_lock_flush(DB_StreamRecord *stream) try {
  if (stream) stream->row_lock.pending_row_lock_count = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
