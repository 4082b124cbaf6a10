// Release text of the database layer (qel_dblayer_version.h), so the shared
// library has one object of its own besides the subsystem archives.
#include "qel_dblayer_version.h"

#include "db_guard.h"

extern "C" const char *DB_layer_release_text(void) try {
  return "qeldb " QELDB_VERSION;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return "qeldb " QELDB_VERSION;
}
