// Operations of the query streams not written yet.
#include <cstdlib>

#include "db_guard.h"
#include "db_query.h"

extern "C" {

// Nothing of a search statement is defined or bound without the search path.
int db_spatial_bind_select_columns(DB_StreamRecord *stream, int32_t) try {
  return stream ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
