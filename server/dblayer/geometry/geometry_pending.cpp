// Operations of the geometry storage subsystem whose modules are not built
// yet (declared in db_geometry.h): a new stream has no spatial-type fields
// to empty, and the stream extent of the feature-table writes is merged
// here. Each body leaves this file when its module lands.
#include "db_geometry.h"
#include "db_guard.h"
#include "qel_status.h"

extern "C" {

int db_sqltype_init(DB_StreamRecord **) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// No spatial-index fetch path exists yet: nothing to allocate.
int db_stream_spix_buffer_alloc(DB_StreamRecord *stream, int32_t) try {
  return stream ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

extern "C" int db_layer_update_extent(DB_StreamRecord *s, const double *envelope,
                                      const double *zm) try {
  if (!s || !envelope || !zm) return SE_INVALID_POINTER;
  for (int i = 0; i < 2; i++) {
    if (envelope[i] < s->write_extent[i]) s->write_extent[i] = envelope[i];
    if (envelope[i + 2] > s->write_extent[i + 2]) s->write_extent[i + 2] = envelope[i + 2];
    if (zm[i] < s->write_zm_range[i]) s->write_zm_range[i] = zm[i];
    if (zm[i + 2] > s->write_zm_range[i + 2]) s->write_zm_range[i + 2] = zm[i + 2];
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
