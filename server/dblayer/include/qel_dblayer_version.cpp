#include "db_guard.h"
// Release text of the database layer, so the shared library has one object
// of its own besides the subsystem archives.
extern "C" const char *DB_layer_release_text(void) try { return "qeldb 1.0"; } catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}
