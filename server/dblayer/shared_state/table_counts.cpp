// Table maxima, row counts and the process_information column check of the
// shared instance state. The largest layer and registration ids, and the
// counts of TABLE_REGISTRY, LAYERS and PROCESS_INFORMATION, keep their
// statements on the connection (the statement caches of the instance
// subsystem decide when one is released); other tables get a statement for
// the one call. The shared-state tables themselves are made in
// shared_tables.cpp.
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_string.h"
#include "shared_state_internal.h"

namespace {

// The kept count entry of a qualified name, or null for a name that keeps
// none. A found entry's count restarts at 0; -12 through *status.
DB_RowCountCursor *S_count_entry(DB_ConnectionRecord *conn, const SE_WCHAR *table, int *status) {
  // The match is exact and includes case: only the schema owner, a dot and one of these names is
  // kept. A bare LAYERS or a lower-case spelling gets no entry and is counted by a one-call
  // statement.
  static const char *const kKept[] = {"TABLE_REGISTRY", "LAYERS", "PROCESS_INFORMATION"};
  bool kept = false;
  SE_WCHAR name[2 * DB_TABLE_NAME_UNITS];
  for (const char *k : kKept) {
    SES_wsnprintf(name, sizeof name / 2, "%U.%s", conn->schema_owner, k);
    kept = kept || SES_wstrcmp(name, table) == 0;
  }
  if (!kept) return nullptr;
  // tail holds the address of a link rather than an entry, so when the search runs off the end it
  // already points at the null link to append to, even for an empty list.
  DB_RowCountCursor **tail = &conn->row_count_cursors;
  for (; *tail; tail = &(*tail)->next) {
    if (SES_wstrcmp((*tail)->table_name, table) == 0) {
      (*tail)->count = 0;
      return *tail;
    }
  }
  auto *entry = static_cast<DB_RowCountCursor *>(calloc(1, sizeof(DB_RowCountCursor)));
  SE_WCHAR *copy = SES_wstrdup(table);
  // Either allocation may have failed alone; free accepts null, so both are released without
  // telling the cases apart.
  if (!entry || !copy) {
    free(entry);
    free(copy);
    *status = SE_OUT_OF_MEMORY;
    return nullptr;
  }
  // The entry owns this copy of the name, since the caller's string may not outlive the call.
  // calloc left prepared, hits, count and next at zero.
  entry->table_name = copy;
  db_sda_init(conn, &entry->sda);
  *tail = entry;
  return entry;
}

// Runs the count on the entry's own statement, which stays prepared after a success. After a
// failed define, execute or fetch the statement is forgotten, so the next call prepares it afresh.
int S_count_kept(DB_ConnectionRecord *conn, DB_RowCountCursor *e, const SE_WCHAR *table,
                 int32_t *count) {
  sb2 indicator = 0;
  // Only reuse counts as a hit; the call that first prepares the statement does not.
  if (e->prepared) e->hits++;
  int rc = db_cache_statement_prepare(conn, &e->sda, &e->prepared,
                                      S_sql(conn, "SELECT COUNT(*) FROM %U", table), 1, 0);
  if (rc != SE_SUCCESS) return rc;
  // e->count lives in the heap entry, but indicator is on this call's stack, so the define must be
  // repeated on each call even when the statement is kept.
  rc = db_sda_define_by_pos(&e->sda, 1, &e->count, 4, SQLT_INT, &indicator, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&e->sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&e->sda, 1);
  if (rc == 0) {
    *count = e->count;
    db_cache_check_max_cursors_by_sda(conn, &e->sda, &e->hits, &e->prepared);
    return SE_SUCCESS;
  }
  // A positive rc is an Oracle error, which is recorded and becomes SE_DB_IO_ERROR; a negative one
  // is already a status and is returned unchanged. The error is read before the statement is
  // forgotten.
  if (rc > 0) dberr(conn, db_sda_oci_error(&e->sda));
  db_cache_statement_forget(conn, &e->sda, &e->prepared, &e->hits);
  return rc < 0 ? rc : SE_DB_IO_ERROR;
}

// Whether a count or id read in 64 bits is one the 32-bit answer holds.
bool S_fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The size of the one column of sql as described; 0, -38 or a status.
int S_describe_column(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t *size) {
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr, *types = nullptr;
  // *size is written only when the describe succeeds with a column, so the caller's value survives
  // a failure. The three arrays belong to this function and are freed on both outcomes.
  int rc = db_describe_sql_stmt(conn, sql, 1, &count, &defs, &sizes, &types);
  if (rc == SE_SUCCESS && count > 0) *size = defs[0].size;
  free(defs);
  free(sizes);
  free(types);
  return rc == DB_ORA_INVALID_IDENTIFIER ? SE_ATTR_NOEXIST : rc;
}

// The arguments after the owner are width and then 256, so a format with two %d takes both: with
// width 32, sysname gets 32 and nodename 256. Formats without %d use neither.
int S_alter(DB_ConnectionRecord *conn, const char *fmt, int width = 0) {
  return db_execute_ddlsql(conn, S_sql(conn, fmt, conn->schema_owner, width, 256), 0,
                           DB_EXEC_RESET);
}

}  // namespace

// LAYERS is recognised as a bare name in either case and ignores column, which may then be null;
// other tables need it. Only the LAYERS query uses a statement slot of the connection.
extern "C" int DBS_table_get_max_id(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *column, int32_t *max) try {
  if (!conn || !table || !max) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *max = 0;
  int64_t value = 0;
  int rc;
  if (SES_wa_strcasecmp(table, "LAYERS") == 0) {
    const SE_WCHAR *sql = S_sql(conn, "SELECT MAX(layer_id) FROM %U.LAYERS", conn->schema_owner);
    rc = S_query_int(conn, &conn->max_layer_id_slot, sql, {}, &value, nullptr,
                     {DB_ORA_NO_DATA, DB_ORA_NULL_FETCHED});
  } else {
    if (!column) return SE_INVALID_POINTER;
    rc = S_query_int(conn, S_sql(conn, "SELECT MAX(%U) FROM %U", column, table), {}, &value,
                     nullptr);
  }
  // MAX over an empty table yields one NULL row, not an absence of rows, so the NULL code counts
  // as success. An id of 3000000000 is refused and *max stays 0, where a plain cast would give
  // -1294967296.
  if ((rc == 0 || rc == DB_ORA_NULL_FETCHED) && !S_fits_int32(value)) return SE_VALUE_TOO_LARGE;
  if (rc == 0 || rc == DB_ORA_NULL_FETCHED) *max = static_cast<int32_t>(value);
  return rc == DB_ORA_NULL_FETCHED ? SE_SUCCESS : S_query_status(rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_registry_table_get_max_id(DB_ConnectionRecord *conn, int32_t *max) try {
  if (!conn || !max) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *max = 0;
  int64_t value = 0;
  const SE_WCHAR *sql =
      S_sql(conn, "SELECT MAX(registration_id) FROM %U.%s", conn->schema_owner, "TABLE_REGISTRY");
  int rc = S_query_int(conn, &conn->max_registration_id_slot, sql, {}, &value, nullptr,
                       {DB_ORA_NO_DATA, DB_ORA_NULL_FETCHED});
  // An empty registry is a normal answer here: both the no-row and the NULL code end in success,
  // with value still as it started.
  if (rc == 0 || rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED) {
    if (!S_fits_int32(value)) return SE_VALUE_TOO_LARGE;
    *max = static_cast<int32_t>(value);
    return SE_SUCCESS;
  }
  return S_query_status(rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_table_get_row_count(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                       int32_t *count) try {
  if (!conn || !table || !count) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *count = 0;
  int status = SE_SUCCESS;
  DB_RowCountCursor *entry = S_count_entry(conn, table, &status);
  // A null entry has two meanings, a name that keeps none or a failed allocation, so status has to
  // be tested before entry.
  if (status != SE_SUCCESS) return status;
  if (entry) return S_count_kept(conn, entry, table, count);
  int64_t value = 0;
  int rc = S_query_int(conn, S_sql(conn, "SELECT COUNT(*) FROM %U", table), {}, &value, nullptr);
  if (rc == 0 && !S_fits_int32(value)) return SE_VALUE_TOO_LARGE;  // more rows than 32 bits count
  if (rc == 0) *count = static_cast<int32_t>(value);
  return S_query_status(rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Probes the columns from newest to oldest and leaves in pinfo_missing_columns what
// DBS_process_information_table_upgrade has to add: 0 for nothing, 8 for proxy_yn only, 4 for
// audsid as well, 5 when nodename is also missing, 6 when nodename is too narrow.
extern "C" int DBS_process_information_table_exists(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  conn->pinfo_missing_columns = 0;
  int32_t size = 0;
  const SE_WCHAR *owner = conn->schema_owner;
  int rc = S_describe_column(
      conn, S_sql(conn, "SELECT proxy_yn FROM %U.process_information", owner), &size);
  if (rc != SE_ATTR_NOEXIST) return rc;
  conn->pinfo_missing_columns = 8;
  int first = rc;
  rc = S_describe_column(conn, S_sql(conn, "SELECT audsid FROM %U.process_information", owner),
                         &size);
  if (rc == SE_SUCCESS) return first;
  if (rc != SE_ATTR_NOEXIST) return rc;
  // This replaces the 8 instead of adding to it, because the upgrade for 4 adds the proxy columns
  // too.
  conn->pinfo_missing_columns = 4;
  rc = S_describe_column(conn, S_sql(conn, "SELECT nodename FROM %U.process_information", owner),
                         &size);
  if (rc == SE_ATTR_NOEXIST) {
    conn->pinfo_missing_columns += 1;
    return SE_ATTR_NOEXIST;
  }
  if (rc != SE_SUCCESS) return rc;
  // A nodename described with size 32 gives 4 + 2 = 6, which makes the upgrade widen it before
  // adding columns.
  if (size < 256) {
    conn->pinfo_missing_columns += 2;
    return SE_ATTR_NOEXIST;
  }
  return SE_ATTR_NOEXIST;  // audsid still missing
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_process_information_table_upgrade(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  static const char kAudsid[] =
      "ALTER TABLE %U.process_information ADD (audsid INTEGER DEFAULT -1 NOT NULL)";
  static const char kProxy[] =
      "ALTER TABLE %U.process_information ADD (proxy_yn VARCHAR2(1),parent_qel_id INTEGER)";
  // The flags come from the last DBS_process_information_table_exists call on this connection, so
  // that check must run first. Bits 1 and 2 are tested before 4 because 5 and 6 contain it.
  int flags = conn->pinfo_missing_columns;
  int rc = SE_SUCCESS;
  // audsid is part of this one statement, so the branch must not go on to kAudsid: adding the
  // column twice would fail.
  if (flags & 1) {
    return S_alter(conn,
                   "ALTER TABLE %U.process_information ADD (sysname NVARCHAR2(%d) DEFAULT "
                   "N'UNKNOWN' NOT NULL,nodename  NVARCHAR2(%d) DEFAULT N'UNKNOWN' NOT "
                   "NULL,xdr_needed VARCHAR2(1) DEFAULT 'N' NOT NULL,audsid  INTEGER DEFAULT -1 "
                   "NOT NULL)",
                   32);
  }
  if (flags & 2) {
    rc = db_execute_ddlsql(
        conn,
        S_sql(conn, "ALTER TABLE %U.process_information MODIFY (nodename  NVARCHAR2(%d))",
              conn->schema_owner, 256),
        0, DB_EXEC_RESET);
    // Oracle commits each DDL statement by itself, so if kProxy fails the audsid column stays.
    // Repeat the check before another try, or the stale flags would add audsid again.
    if (rc == SE_SUCCESS) rc = S_alter(conn, kAudsid);
    if (rc == SE_SUCCESS) rc = S_alter(conn, kProxy);
    return rc;
  }
  if (flags & 4) {
    rc = S_alter(conn, kAudsid);
    if (rc == SE_SUCCESS) rc = S_alter(conn, kProxy);
    return rc;
  }
  if (flags & 8) return S_alter(conn, kProxy);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
