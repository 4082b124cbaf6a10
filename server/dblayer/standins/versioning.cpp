// Stand-ins for the versioning subsystem's operations (versioning/
// db_versioning.h) until versioning/ is built: no version selection filters
// anything. The build drops this file as soon as versioning/ has its own
// CMakeLists.txt; the subsystem must then define each operation.
#include "db_guard.h"
#include "db_versioning.h"
#include "qel_status.h"

extern "C" {

int32_t db_state_select_filter_type(const struct DB_StateSelect *) try { return 0; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
