// Table privileges of the current user: the ANY TABLE system privileges,
// read once per connection, and the mask on one table, from the owner's
// name, the system privileges, the loaded layer list (the layers' services)
// or the granted privileges, whose statement the connection keeps
// prepared. Names reach the statements only as binds.
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kPrivRows = 4;
constexpr int kPrivBytes = 62;

struct PrivilegeName {
  const char16_t *name;
  int32_t bit;
};
const PrivilegeName kPrivileges[] = {
    {u"SELECT", 2}, {u"UPDATE", 4}, {u"INSERT", 8}, {u"DELETE", 16}, {nullptr, 0}};

int32_t S_get_priv_from_perm_string(const SE_WCHAR *text) {
  for (const PrivilegeName *p = kPrivileges; p->name; p++)
    if (SES_wstrstr(text, p->name)) return p->bit;
  return 0;
}

// Runs a prepared privilege select and ORs the names of up to 4 rows. A
// failure is recorded on the connection: the execute's by the statement
// layer, the define's here.
int S_fetch_privileges(DB_SDA_DEF *sda, int32_t *mask) {
  SE_WCHAR names[kPrivRows][kPrivBytes / 2] = {};
  int rc = db_sda_define_by_pos(sda, 1, names, kPrivBytes, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc != 0) {
    dberr(sda->connection, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  rc = db_sda_execute_and_fetch(sda, kPrivRows);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA && rc != DB_ORA_NULL_IN_AGGREGATE)
    return rc > 0 ? SE_DB_IO_ERROR : rc;
  int rows = sda->rows_processed < kPrivRows ? sda->rows_processed : kPrivRows;
  for (int i = 0; i < rows; i++) *mask |= S_get_priv_from_perm_string(names[i]);
  return SE_SUCCESS;
}

int S_privilege_failed(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const SE_WCHAR *table) {
  SES_print_qelerr(conn->errlog, 0, "Error in db_get_access_info_table (%U)\n", table);
  if (stream) db_copy_dberrno_to_stream(conn, stream);
  db_get_access_info_clear(conn);
  return SE_DB_IO_ERROR;
}

}  // namespace

extern "C" int db_get_global_privileges(DB_ConnectionRecord *conn, int32_t *mask) try {
  if (!conn || !mask) return SE_INVALID_POINTER;
  if (conn->global_privileges_read) {
    *mask = conn->global_privileges;
    return SE_SUCCESS;
  }
  *mask = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(
      &sda,
      u"select privilege from user_sys_privs where privilege in ('SELECT ANY "
      u"TABLE','DELETE ANY TABLE','INSERT ANY TABLE','UPDATE ANY TABLE') UNION select privilege "
      u"from role_sys_privs where privilege in ('SELECT ANY TABLE','DELETE ANY TABLE','INSERT "
      u"ANY TABLE','UPDATE ANY TABLE')");
  if (rc == SE_SUCCESS) {
    rc = S_fetch_privileges(&sda, mask);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(conn->errlog, 0, "Error %d in db_get_global_privileges\n",
                       conn->xerr.dbms_error);
      rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  if (rc == SE_SUCCESS) {
    conn->global_privileges = *mask;
    conn->global_privileges_read = 1;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_get_access_info_clear(DB_ConnectionRecord *conn) try {
  if (!conn || !conn->access_info_prepared) return;
  db_sda_free(&conn->access_info_stmt);
  conn->access_info_prepared = 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_get_access_info_table(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                        const SE_WCHAR *table, int32_t *mask) try {
  if (!conn || !table || !mask) return SE_INVALID_POINTER;
  *mask = 0;
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], name[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, database, owner, name);
  // The table as stored: a quoted part keeps its case without its quotes
  // ("Gs q" is not the table GS Q), a plain one is upper-cased.
  std::u16string stored_owner, stored_table;
  db_table_stored_parts(conn, table, &stored_owner, &stored_table);
  if (name[0]) db_wcopy(name, DB_TABLE_NAME_UNITS, stored_table.c_str());
  if (SES_wstrcasecmp(owner, conn->user_name) == 0) {
    *mask = DB_PRIV_ALL;
    return SE_SUCCESS;
  }
  int32_t global = 0;
  int rc = db_get_global_privileges(conn, &global);
  if (rc != SE_SUCCESS) return rc;
  if ((global & DB_PRIV_ALL) == DB_PRIV_ALL) {
    *mask = global;
    return SE_SUCCESS;
  }
  db_strip_delimiters(owner);
  // A loaded layer list already holds the privileges of its layers.
  int32_t listed = 0;
  if (db_registry_layers_services()->listed_privileges(conn, owner, name, &listed) == 1) {
    *mask = listed | global;
    return *mask == 0 ? SE_NO_PERMISSIONS : SE_SUCCESS;
  }
  if (!conn->access_info_prepared) {
    db_sda_init(conn, &conn->access_info_stmt);
    conn->access_info_stmt.nbind_cols = 2;
    conn->access_info_stmt.ndfn_cols = 1;
    const SE_WCHAR *sql =
        u"SELECT DISTINCT PRIVILEGE FROM ALL_TAB_PRIVS_RECD WHERE OWNER = :owner AND TABLE_NAME = "
        u":table_name AND "
        u"PRIVILEGE IN ('SELECT','UPDATE','INSERT','DELETE')";
    rc = stream ? db_stream_prepare_stmt(stream, &conn->access_info_stmt, sql)
                : db_sda_prepare_stmt(&conn->access_info_stmt, sql);
    if (rc != SE_SUCCESS) {
      db_sda_free(&conn->access_info_stmt);
      return rc;
    }
    conn->access_info_prepared = 1;
  }
  DB_SDA_DEF *sda = &conn->access_info_stmt;
  if (db_sda_bind_by_name(sda, ":owner", owner, 64, SQLT_STR, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(sda, ":table_name", name, 320, SQLT_STR, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return S_privilege_failed(conn, stream, table);
  }
  int32_t found = 0;
  if (S_fetch_privileges(sda, &found) != SE_SUCCESS) return S_privilege_failed(conn, stream, table);
  *mask = found | global;
  return *mask == 0 ? SE_NO_PERMISSIONS : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
