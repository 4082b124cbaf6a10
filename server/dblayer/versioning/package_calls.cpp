// The way from the library to the repository package version_util: the
// block around each call, its run (kept per connection or prepared for one
// call), the outcome binds every block carries and their mapping to a host
// status, and the growing array cells of the list calls; also the prepare
// of the direct inserts into STATES and VERSIONS and the retired entry
// points of both. The calls themselves, with their values, are
// state_writes.cpp and versions.cpp.
//
// Invariants:
//   1. A kept statement is prepared once per connection in its slot and
//      counted in held_cursors; values are bound again on every call, so
//      cells that move when a list grows are always the bound ones.
//   2. :sql_code and :error_string are cleared before every execution
//      (db_package_execute).
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "versioning_internal.h"

namespace {

constexpr int kBlockBinds = 24;

// The statement of the call: the slot's, prepared on its first use, or a
// new one in own.
int S_statement(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, const std::u16string &block,
                DB_SDA_DEF *own, DB_SDA_DEF **sda) {
  if (slot) {
    int rc = db_cache_slot_prepare(conn, slot, sizeof(S_ListCells), block.c_str(), 0, kBlockBinds);
    *sda = &slot->sda;
    return rc;
  }
  db_sda_init(conn, own);
  own->nbind_cols = kBlockBinds;
  int rc = db_sda_prepare_stmt(own, block.c_str());
  if (rc != SE_SUCCESS) db_sda_free(own);
  *sda = own;
  return rc;
}

}  // namespace

std::u16string S_package_block(DB_ConnectionRecord *conn, const char *call, const char *head) {
  return db_package_block((std::string(head) + call).c_str(), conn->schema_owner);
}

int S_package_call(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot,
                   const std::u16string &block, S_CallBinder binder, void *values,
                   const SE_WCHAR *message) {
  DB_SDA_DEF own;
  DB_SDA_DEF *sda = nullptr;
  int rc = S_statement(conn, slot, block, &own, &sda);
  if (rc != SE_SUCCESS) return rc;
  DB_PackageOutcome outcome;
  rc = db_package_execute(sda, binder, values, DB_EXEC_PLAIN, &outcome);
  if (!slot) db_sda_free(sda);
  if (rc != SE_SUCCESS) return rc;
  if (outcome.sql_code != 0)
    return db_plsql_call_status(conn, outcome.sql_code, outcome.error_string, message);
  if (slot) db_cache_check_max_cursors(conn, &slot);
  return SE_SUCCESS;
}

namespace {

// Grows the cells of a kept list call to count (-12); 0.
int S_list_cells_reserve(DB_ConnectionCursor *slot, int32_t count, size_t cell_bytes,
                         S_ListCells **cells) {
  auto *c = static_cast<S_ListCells *>(slot->bind_buffer);
  *cells = c;
  if (count <= c->capacity) return SE_SUCCESS;
  const size_t sizes[4] = {cell_bytes, sizeof(ub2), sizeof(sb2), sizeof(ub2)};
  for (int i = 0; i < 4; i++) {
    void *grown = std::realloc(c->arrays[i], sizes[i] * static_cast<size_t>(count));
    if (!grown) return SE_OUT_OF_MEMORY;
    c->arrays[i] = grown;
  }
  c->capacity = count;
  return SE_SUCCESS;
}

}  // namespace

int S_bind_list_cells(DB_SDA_DEF *sda, DB_ConnectionCursor *slot, const char *name, const void *ids,
                      int32_t count, size_t cell_bytes, ub4 *bound) {
  S_ListCells *cells = nullptr;
  int rc = S_list_cells_reserve(slot, count > 0 ? count : 1, cell_bytes, &cells);
  if (rc != SE_SUCCESS) return rc;
  auto *length = static_cast<ub2 *>(cells->arrays[1]);
  auto *indicator = static_cast<sb2 *>(cells->arrays[2]);
  if (count > 0) std::memcpy(cells->arrays[0], ids, cell_bytes * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; i++) {
    length[i] = static_cast<ub2>(cell_bytes);
    indicator[i] = 0;
  }
  *bound = static_cast<ub4>(count);
  return db_sda_bind_array_by_name(sda, name, cells->arrays[0], static_cast<sb4>(cell_bytes),
                                   SQLT_INT, indicator, length, static_cast<ub4>(cells->capacity),
                                   bound, 0, static_cast<ub2 *>(cells->arrays[3]));
}

int S_prepare_direct_insert(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const std::u16string &sql,
                            int32_t nbinds, const char *failure) {
  db_sda_init(conn, sda);
  sda->nbind_cols = nbinds;
  int rc = db_sda_prepare_stmt(sda, sql.c_str());
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  db_sda_free(sda);
  int ora = conn->xerr.dbms_error;
  if (ora == DB_ORA_NOT_CONNECTED || ora == DB_ORA_INSTANCE_TERMINATED)
    return conn->xerr.status = SE_CONNECTION_GONE;
  SES_print_qelerr(db_conn_log(conn), 0, "%s", failure);
  return rc;
}

int S_finish_direct_insert(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc) {
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(sda));
    db_sda_free(sda);
    return SE_DB_IO_ERROR;
  }
  db_sda_free(sda);
  // Inside the caller's user transaction the row is the caller's to end.
  return db_commit_unless_user_trans(conn);
}

namespace {

int S_retired_entry(DB_ConnectionRecord *conn, const char *name) {
  if (conn) SES_print_qelerr(db_conn_log(conn), 0, "Obsolete function %s() called!", name);
  return SE_FAILURE;
}

}  // namespace

extern "C" int DB_states_def_delete(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_states_def_delete");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_states_def_trim_lineage(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_states_def_trim_lineage");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_states_def_update(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_states_def_update");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_versions_def_change_state(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_versions_def_change_state");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_versions_def_delete(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_versions_def_delete");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_versions_def_rename(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_versions_def_rename");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_versions_def_update(DB_ConnectionRecord *conn) try {
  return S_retired_entry(conn, "DB_versions_def_update");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
