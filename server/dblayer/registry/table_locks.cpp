// Table locks of versioned tables, and which table a multiversioned view
// shows.
//   1. An editor takes ROW EXCLUSIVE on the table's deletes table D<id>
//      once per transaction (the connection keeps the registrations locked
//      since the transaction began; the transaction's reset forgets them).
//   2. A trim takes SHARE on D<id>, retrying every 5 seconds while editors
//      hold it (Oracle 54); it never gives up on a busy table.
//   3. A drop or a switch of versioning takes EXCLUSIVE on one table of the
//      registration, waiting as LOCK TABLE waits.
//   4. A multiversioned view is looked up in TABLE_REGISTRY of the
//      connection's repository first, then of every other instance; a
//      repository that cannot be read counts as one without the view.
// The trim-locking setting (1 none, 2 all, 3 compress) decides who locks.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kTrimLockingNone = 1;
constexpr int32_t kTrimLockingCompress = 3;
constexpr int32_t kRetrySeconds = 5;
constexpr int32_t kViewTableUnits = 160;

// The status of a LOCK TABLE that failed with Oracle error ora, the
// statement logged.
int S_lock_status(DB_ConnectionRecord *conn, const std::u16string &sql, int ora) {
  if (ora == 0) return SE_SUCCESS;
  SES_print_qelerr(db_conn_log(conn), 0, "SQL Stmt: <%U>\n", sql.c_str());
  if (ora == DB_ORA_NO_TABLE || ora == DB_ORA_NO_OBJECT) return SE_TABLE_NOEXIST;
  if (ora == DB_ORA_INSUFFICIENT_PRIVILEGES) return SE_NO_PERMISSIONS;
  return SE_DB_IO_ERROR;
}

bool S_locked_already(const DB_ConnectionRecord *conn, int32_t registration_id) {
  for (int32_t i = 0; i < conn->trim_locked_count; i++)
    if (conn->trim_locked_tables[i].registration_id == registration_id) return true;
  return false;
}

}  // namespace

extern "C" int db_table_lock_against_trim(DB_ConnectionRecord *conn,
                                          const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  if (conn->trim_locking_type == kTrimLockingNone) return SE_SUCCESS;
  if (S_locked_already(conn, reg->registration_id)) return SE_SUCCESS;
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, reg->owner, deletes);
  std::u16string sql = u"LOCK TABLE " + std::u16string(deletes) + u" IN ROW EXCLUSIVE MODE";
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) return rc;
  auto *grown = static_cast<SE_Registration *>(std::realloc(
      conn->trim_locked_tables, sizeof(SE_Registration) * size_t(conn->trim_locked_count + 1)));
  if (!grown) return SE_OUT_OF_MEMORY;
  conn->trim_locked_tables = grown;
  conn->trim_locked_tables[conn->trim_locked_count++] = *reg;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_lock_for_trim(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  if (conn->trim_locking_type == kTrimLockingNone) return SE_SUCCESS;
  if (conn->trim_locking_type == kTrimLockingCompress && !conn->compress_log_active)
    return SE_SUCCESS;
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, reg->owner, deletes);
  const std::u16string block = db_wformat(
      "BEGIN    <<lock_loop>> LOOP       BEGIN          LOCK TABLE %U IN SHARE MODE NOWAIT;"
      "          EXIT lock_loop;       EXCEPTION          WHEN OTHERS THEN             IF "
      "SQLCODE = -54 THEN                DBMS_LOCK.SLEEP (%d);             ELSE                "
      ":sql_code := SQLCODE;                :error_string := SQLERRM;                RAISE;"
      "             END IF;       END;    END LOOP lock_loop; END; ",
      deletes, kRetrySeconds);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, block.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  DB_PackageOutcome out{};
  rc = db_package_execute(&sda, nullptr, nullptr, DB_EXEC_PLAIN, &out);
  db_sda_free(&sda);
  if (rc == SE_SUCCESS && out.sql_code == 0) return SE_SUCCESS;
  // The block re-raises what it reports, so its code usually comes back as
  // the failed execution's error, already recorded.
  if (rc != SE_SUCCESS && out.sql_code == 0) return SE_DB_IO_ERROR;
  conn->xerr.status = SE_DB_IO_ERROR;
  conn->xerr.dbms_error = out.sql_code;
  SES_wsnprintf(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, "%s",
                "Error in PL/SQL block to lock  deletes table for compress.");
  if (out.error_string[0]) db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, out.error_string);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_table_lock_for_drop(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      int32_t kind) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  switch (kind) {
    case 0:  // as SQL writes it: "Gsq" is not the table GSQ
      db_wcopy(name, DB_QUALIFIED_NAME_UNITS, db_table_sql(reg->owner, reg->table_name).c_str());
      if (!name[0]) return SE_INVALID_PARAM_VALUE;
      break;
    case 1:
      db_make_adds_table_name(reg->registration_id, reg->owner, name);
      break;
    case 2:
      db_make_deletes_table_name(reg->registration_id, reg->owner, name);
      break;
    case 3: {
      int rc = db_make_history_table_name(conn, reg, name);
      if (rc != SE_SUCCESS) return rc;
      break;
    }
    default:
      return SE_INVALID_PARAM_VALUE;
  }
  // The names are the registration's own, as every table name is written.
  const std::u16string sql = u"LOCK TABLE " + std::u16string(name) + u" IN EXCLUSIVE MODE";
  return S_lock_status(conn, sql, db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_PLAIN));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The table whose multiversioned view is view_name in the registry of the
// repository owner repo; empty when none or when that registry cannot be
// read. 0; -51 with the failing prepare, define or bind recorded.
int S_object_is_mv_view(DB_ConnectionRecord *conn, const SE_WCHAR *view_name, const SE_WCHAR *repo,
                        SE_WCHAR *table) {
  table[0] = 0;
  SE_WCHAR user[DB_OWNER_NAME_UNITS] = {0};
  DB_instance_get_current_user(conn, user);
  SE_WCHAR database[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], view[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, view_name, user, database, owner, view);
  if (!view[0] || !owner[0]) return SE_SUCCESS;
  std::u16string registry;
  int rc = db_quote_table_name(repo, u"TABLE_REGISTRY", &registry);
  if (rc != SE_SUCCESS) return SE_SUCCESS;
  const std::u16string sql = u"SELECT table_name from " + registry +
                             u" WHERE imv_view_name = :imv_view_name \t\t\t\t   and owner = :owner";
  SE_WCHAR found[kViewTableUnits + 1] = {0};
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      (db_sda_define_by_pos(&sda, 1, found, sizeof found, SQLT_STR, nullptr, nullptr, nullptr) ||
       db_bind_wtext(&sda, ":imv_view_name", view) || db_bind_wtext(&sda, ":owner", owner)))
    rc = SE_DB_IO_ERROR;
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  if (db_sda_execute_and_fetch(&sda, 1) == SE_SUCCESS) db_wcopy(table, kViewTableUnits, found);
  db_sda_free(&sda);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_is_mv_view(DB_ConnectionRecord *conn, const SE_WCHAR *view_name,
                             SE_WCHAR *table_name) try {
  if (!conn || !view_name || !table_name) return SE_INVALID_POINTER;
  table_name[0] = 0;
  int rc = S_object_is_mv_view(conn, view_name, conn->schema_owner, table_name);
  if (rc != SE_SUCCESS || table_name[0]) return rc;
  SE_InstanceRecord instance{};
  for (rc = DB_instance_scan(conn, 1, nullptr, &instance); rc == SE_SUCCESS;
       rc = DB_instance_scan(conn, 2, nullptr, &instance)) {
    if (db_compare_wnames(conn, instance.name, conn->schema_owner) == 0) continue;
    rc = S_object_is_mv_view(conn, view_name, instance.name, table_name);
    if (rc != SE_SUCCESS || table_name[0]) {
      DB_instance_scan(conn, 3, nullptr, &instance);
      return rc;
    }
  }
  // The end of the instances (or no instance list at all) leaves the
  // answer empty.
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_get_user_permissions(DB_ConnectionRecord *conn, const SE_WCHAR *grantee,
                                             const SE_WCHAR *table, int32_t *mask) try {
  return db_table_get_granted_permissions(conn, grantee, table, mask);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
