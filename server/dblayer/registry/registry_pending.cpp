// Operations of the table registry whose modules are not built yet: no
// spatial metadata exists. Registration lookups and row-id ranges are dbs_registry
// and rowid_ranges, spatial references dbsref_io, the table describe
// dbtable_io, plain table DDL dbtable_ddl.
#include "db_access.h"
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"

extern "C" {

int DB_table_get_coordref(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                          const SE_WCHAR *, void *, struct KvrCoordRefRecord *) try {
  return SE_NO_SDO_METADATA;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_sdo_eflags(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                            const SE_WCHAR *, int32_t *flags) try {
  if (flags) *flags = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

