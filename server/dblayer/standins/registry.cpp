// Stand-ins for the table registry's operations (registry/db_registry.h)
// until registry/ is built: no keyset tables or spatial metadata exist, the
// whole-table describe is the statement layer's select describe, a
// registration is read by name from the schema owner's TABLE_REGISTRY, and
// the row-id pool drops what it is given. The
// build drops this file as soon as registry/ has its own CMakeLists.txt.
#include "db_access.h"
#include "db_columns.h"
#include "db_names.h"
#include "qel_printf.h"
#include "qel_string.h"
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"

extern "C" {

int DB_keysettable_remove(DB_ConnectionRecord *, const SE_WCHAR *table) try {
  return table ? SE_SUCCESS : SE_FAILURE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_table_get_coordref(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                          const SE_WCHAR *, void *, struct KvrCoordRefRecord *) try {
  return SE_NO_SDO_METADATA;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_sdo_eflags(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *,
                            const SE_WCHAR *, int32_t *flags) try {
  // Zero flags with success tell the caller that the column has no spatial metadata.
  if (flags) *flags = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_describe_from_dbms(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                const SE_Registration *, int16_t *count, SE_COLUMN_DEFW **defs,
                                int32_t **define_types, int32_t **define_sizes) try {
  return db_describe_table_select(conn, name, count, defs, define_types, define_sizes);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// On success only registration_id, owner and table_name of *out are set; its other fields keep
// what the caller put there. On failure *out is untouched.
int DBS_registration_get_by_name(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                 SE_Registration *out) try {
  if (!conn || !name || !out) return SE_INVALID_POINTER;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  DB_table_parse_name(conn, name, database, owner, table);
  SE_WCHAR sql[256];
  // Oracle can't bind an identifier, so the schema owner is formatted into the text, while the
  // table and owner being looked for are bound as values.
  SES_wsnprintf(sql, 256,
                "SELECT registration_id FROM %U.table_registry WHERE table_name = :table_name AND "
                "owner = :owner",
                conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = 2;
  int32_t id = 0;
  sb2 indicator = 0;
  int rc = db_sda_prepare_stmt(&sda, sql);
  // SQLT_STR expects a terminated string, so the length in bytes includes the terminator: ROADS
  // takes (5 + 1) * 2 = 12. The buffers are bound by address and must stay in scope until the
  // statement has run.
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":table_name", table, static_cast<sb4>((SES_wstrlen(table) + 1) * 2),
                             SQLT_STR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":owner", owner, static_cast<sb4>((SES_wstrlen(owner) + 1) * 2),
                             SQLT_STR, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  // 1403 is Oracle's code for no row found, an ordinary answer for an unregistered table, so it is
  // not recorded as an error. The error is read before db_sda_free releases the statement.
  if (rc > 0 && rc != 1403) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == 1403) return SE_REGISTRATION_NOEXIST;
  // Negative values are already statuses and pass through; remaining Oracle errors become
  // SE_DB_IO_ERROR.
  if (rc != 0) return rc < 0 ? rc : SE_DB_IO_ERROR;
  out->registration_id = id;
  SES_wstrcpy(out->owner, owner);
  SES_wstrcpy(out->table_name, table);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The range is ignored: ids given back are not kept for reuse, and only a null connection is
// refused.
int DBS_registration_return_rowid_range(DB_ConnectionRecord *conn, int32_t, uint32_t, uint32_t) try {
  return conn ? SE_SUCCESS : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
