// The record of versioning's services to the registry (registry_versioning_services.h):
// each entry answers a failure until versioning fills it when the library
// is loaded.
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"

namespace {

// Fills both leading slots of kUnfilled, which share this signature.
int S_no_view(DB_ConnectionRecord *, const SE_Registration *) { return SE_FAILURE; }
int S_no_fill_block(DB_ConnectionRecord *, const SE_Registration *, int32_t, int,
                    const SE_COLUMN_DEFW *, int, SE_WCHAR **) {
  return SE_FAILURE;
}
int S_no_version(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *, SE_VersionRecord *) {
  return SE_FAILURE;
}
int S_no_select(DB_ConnectionRecord *, int64_t, int, DB_StateSelectTable *, DB_StateSelect *,
                SE_WCHAR **) {
  return SE_FAILURE;
}
int S_no_clause(DB_ConnectionRecord *, DB_StateSelect *, const SE_WCHAR *, const SE_WCHAR *,
                SE_WCHAR **) {
  return SE_FAILURE;
}

// Initialised by position: the order must follow the members of DB_RegistryVersioningServices, and
// a member added there needs a failing entry here, or its slot would be null.
const DB_RegistryVersioningServices kUnfilled = {S_no_view,    S_no_view,   S_no_fill_block,
                                                 S_no_version, S_no_select, S_no_clause};
// Holds no null: it starts at kUnfilled and the setter puts kUnfilled in place of a null, so a
// caller can use an entry without testing the pointer.
const DB_RegistryVersioningServices *g_services = &kUnfilled;

}  // namespace

// Keeps the pointer, not a copy, so the record must outlive its use here. Null restores the
// failing entries and answers 0; a record answers 1.
extern "C" int db_registry_set_versioning_services(
    const DB_RegistryVersioningServices *services) try {
  g_services = services ? services : &kUnfilled;
  return services ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" const DB_RegistryVersioningServices *db_registry_versioning_services(void) {
  return g_services;
}
