// The version referential-integrity constraints as every connection open
// sees them: the versioning name constants and whether new adds and
// deletes tables carry keys to STATES. The constraint tools that put the
// keys in place are not part of this build, so delta RI is reported off.
#include "db_setup.h"
#include "qel_status.h"

extern "C" void S_version_constraints_init_utf16(void) {}

extern "C" int S_create_deltas_with_RI(DB_StatementHolder *, int32_t *delta_ri_enabled) {
  if (delta_ri_enabled) *delta_ri_enabled = 0;
  return SE_SUCCESS;
}
