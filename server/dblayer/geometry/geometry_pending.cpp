// Operations of the geometry storage subsystem whose modules are not built
// yet (declared in db_geometry.h). Each body leaves this file when its
// module lands.
#include "db_geometry.h"
#include "db_guard.h"
#include "qel_status.h"

extern "C" {

// No spatial-index fetch path exists yet: nothing to allocate.
int db_stream_spix_buffer_alloc(DB_StreamRecord *stream, int32_t) try {
  return stream ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
