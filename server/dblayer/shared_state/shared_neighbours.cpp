// Services of neighbouring subsystems that the shared state calls, as weak
// stand-ins until their owners link their own: the registration of a table
// read straight from the schema owner's TABLE_REGISTRY, and the row-id
// pool, which drops what it is given until the registry keeps a pool.
#include "db_names.h"
#include "shared_state_internal.h"

#define DB_WEAK __attribute__((weak))

extern "C" DB_WEAK int DBS_registration_get_by_name(DB_ConnectionRecord *conn,
                                                    const SE_WCHAR *name,
                                                    SE_Registration *out) {
  if (!conn || !name || !out) return SE_INVALID_POINTER;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  DB_table_parse_name(conn, name, database, owner, table);
  int64_t id = 0;
  int rc = S_query_int(conn,
                       S_sql(conn,
                             "SELECT registration_id FROM %U.table_registry WHERE table_name = "
                             ":table_name AND owner = :owner",
                             conn->schema_owner),
                       {{":table_name", table}, {":owner", owner}}, &id, nullptr, {1403});
  if (rc == 1403) return SE_REGISTRATION_NOEXIST;
  if (rc != 0) return S_query_status(rc);
  out->registration_id = static_cast<int32_t>(id);
  SES_wstrcpy(out->owner, owner);
  SES_wstrcpy(out->table_name, table);
  return SE_SUCCESS;
}

extern "C" DB_WEAK int DBS_registration_return_rowid_range(DB_ConnectionRecord *conn, int32_t,
                                                           uint32_t, uint32_t) {
  return conn ? SE_SUCCESS : SE_INVALID_POINTER;
}
