// Stand-ins for the installation subsystem's operations (setup/db_setup.h)
// until setup/ is built: no versioning names are written and delta RI is
// off. The build drops this file as soon as setup/ has its own
// CMakeLists.txt.
#include "db_setup.h"
#include "qel_status.h"

extern "C" {

void S_version_constraints_init_utf16(void) {}

int S_create_deltas_with_RI(DB_StatementHolder *, int32_t *delta_ri_enabled) {
  if (delta_ri_enabled) *delta_ri_enabled = 0;
  return SE_SUCCESS;
}

}  // extern "C"
